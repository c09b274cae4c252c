#pragma once
// The hub of the show's exchanges with files: MVR import and export, background image,
// mapping mask and control configurations. It only records the card pressed and closes;
// the main window starts the exchange.

#include "tessella_style/templates/translatable_widget.h"
#include "tessella_style/window/dialog.h"

#include <array>
#include <optional>

class QGroupBox;
namespace Tessella {
class CardButton;
}

class ImportExportDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    enum Action {
        ImportMvr,
        ExportMvr,
        ImportBackgroundImage,
        ExportMappingMask,
        ImportControlConfiguration,
        ExportControlConfiguration,
        ActionCount
    };

    // `available` lists the exchanges whose handlers the program has; the others stay off.
    explicit ImportExportDialog(QWidget *parent = nullptr, const std::array<bool, ActionCount> &available = allAvailable());

    std::optional<Action> chosenAction() const { return m_chosen; }
    Tessella::CardButton *card(Action action) const { return m_cards[size_t(action)]; }
    void retranslate() override;

    static std::array<bool, ActionCount> allAvailable();

private:
    std::array<Tessella::CardButton *, ActionCount> m_cards{};
    std::array<QGroupBox *, 3> m_groups{};
    std::optional<Action> m_chosen;
    bool m_oneToOne = false;
    bool m_hasFixtures = false;
    bool m_hasControls = false;
};
