#pragma once

#include "kel_app/archive_commands/selection_services.h"
#include "kel_app/main/plan_services.h"

class KELSelectionManager;

// The program selection behind the commands' selection interface and the geometry
// cache's plan services. Installs itself for the commands while it lives.
class SelectionSeams : public SelectionServices, public PlanServices
{
public:
    explicit SelectionSeams(KELSelectionManager &manager);
    ~SelectionSeams() override;
    SelectionSeams(const SelectionSeams &) = delete;
    SelectionSeams &operator=(const SelectionSeams &) = delete;

    void selectFixtures(const Pylon::bitvector &fixtures, int flags) override;
    void selectLayers(const Pylon::bitvector &layers, int flags) override;
    void deselectFixtures(const Pylon::bitvector &fixtures) override;
    void deselectGroup(uint32_t groupId) override;
    void deselectGroups(const Pylon::bitvector &groups) override;

    // Four bits; with split only the selected layers, and all four when none is.
    Pylon::bitvector layerMask(uint32_t fixtureId, bool split) const override;

private:
    KELSelectionManager &m_manager;
};
