#pragma once

// "Show Options": the show's DMX, motion and EDID options, applied as one undo step per OK or
// Apply. The two tabs belong to the device setup view and the video input configuration; they
// register themselves at start-up and a tab not registered is left out.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include "show_objects/objects/project/project_properties.h"

#include <QVector>

#include <functional>

class QTabWidget;

// The five show options the dialog edits.
struct ProjectOptions
{
    uint32_t k2MulticastAddress = 0xEFC30001;
    uint8_t dmxLossBehaviour = 0;
    QVector<ShowObjects::EdidResolution> edidResolutions;
    bool unpatchedDmxOverride = false;
    uint32_t universeBoundaryBehaviour = 0;
    // What the live controller last heard from a K2 system; shown, never edited.
    uint32_t detectedK2ProtocolVersion = 0xFFFF;

    // The committed values of the open show; the defaults without one.
    static ProjectOptions fromShow();
};

struct ProjectOptionsTab
{
    QWidget *widget = nullptr;                             // child of the parent it was made for
    std::function<void(const ProjectOptions &)> load;      // shows the values it edits
    std::function<void(ProjectOptions &)> read;            // writes back only the values it edits
};

namespace ProjectOptionsTabs {
using Factory = std::function<ProjectOptionsTab(QWidget *parent)>;
// An empty factory removes the registration.
void setDmxMotionFactory(Factory factory);
void setEdidFactory(Factory factory);
} // namespace ProjectOptionsTabs

class ProjectOptionsDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    explicit ProjectOptionsDialog(QWidget *parent = nullptr);

    // The "EDID Settings" tab (true) or the "DMX && Motion Settings" tab (false).
    void showTab(bool edid);
    // Applies, then closes.
    void accept() override;
    // One "Set Project Options" step on the undo stack, whether or not anything changed.
    bool apply();

    QTabWidget *tabs() const { return m_tabs; }
    QWidget *dmxMotionTab() const { return m_dmxMotion.widget; }
    QWidget *edidTab() const { return m_edid.widget; }

    void retranslate() override;

private:
    QTabWidget *m_tabs;
    ProjectOptionsTab m_dmxMotion;
    ProjectOptionsTab m_edid;
};
