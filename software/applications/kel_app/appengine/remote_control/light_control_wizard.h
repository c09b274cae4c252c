/*
 * Declares a modal-style planner whose private state is one plan: a start address per control, one
 * error kind and a set of warning bits. The getters expose that plan together with the child
 * widgets, so callers can read the outcome without going through the layout. The selection and the
 * fixture library are held by reference, while the project properties are held as the wizard's own
 * copy.
 */
#pragma once
// Creates light controls for the selected fixtures or groups, or configures the global
// control: plans every control's start address and checks the plan before OK.

#include "remote_control/colour_control_mode_widget.h"
#include "remote_control/patch_address.h"
#include "remote_control/patched_channel_map.h"
#include "remote_control/patched_universes.h"

#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/project/project_properties.h"

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <QList>

class NotifyLabel;
class QDialogButtonBox;
class QGroupBox;
class QLabel;

namespace RemoteControl {

class InputWidget;
class PatchModeWidget;

class LightControlWizard : public TranslatableWidget<Tessella::Dialog, Ui::NoForm> {
    Q_OBJECT

public:
    enum PatchError { UniverseCapacity = 0, StartAddressTooHigh = 1, PastLastUniverse = 2 };
    // Powers of two, so several can be set in m_warnings at once: ChannelsInUse with
    // TooManyUniverses gives 6. PatchError values are plain numbers instead, since m_errorKind
    // holds one at a time.
    enum Warning { MotionInputMoves = 1, ChannelsInUse = 2, TooManyUniverses = 4 };

    // The selection outlives the wizard.
    LightControlWizard(const ColourControlModeOptions& selection, const FixtureLibrary& library,
                       const ShowObjects::ProjectProperties& project, QWidget* parent = nullptr);

    void accept() override;
    void retranslate() override;
    static void forgetLastInput();

    const QList<Address>& plannedStarts() const { return m_plannedStarts; }
    bool hasError() const { return m_error; }
    // Read this only when hasError() is true: the field starts as UniverseCapacity, which looks
    // the same as a real capacity error.
    PatchError errorKind() const { return m_errorKind; }
    uint32_t warnings() const { return m_warnings; }

    ColourControlModeWidget* modeWidget() const { return m_modeWidget; }
    InputWidget* inputWidget() const { return m_inputWidget; }
    PatchModeWidget* patchModeWidget() const { return m_patchModeWidget; }
    NotifyLabel* errorNotice() const { return m_errorNotice; }
    QLabel* warningLabel() const { return m_warningLabel; }
    QDialogButtonBox* buttons() const { return m_buttons; }

private:
    void initialise();
    void validate();
    uint32_t channelsPerControl(uint32_t address, int32_t id) const;
    int32_t footprintFixture(int32_t id) const;
    void markPlannedUniverses(uint32_t universe, uint32_t address, uint32_t count);
    bool controlChannelsInUse(uint32_t universe, uint32_t address, int32_t id) const;
    void refreshMessages();
    bool isGlobal() const;
    QVector<int32_t> selectedIds() const;

    const ColourControlModeOptions& m_selection;
    // Held by reference like the selection, so the library must also outlive the wizard.
    const FixtureLibrary& m_library;
    ShowObjects::ProjectProperties m_project;
    // Members are initialised in the order declared here, so m_library and m_project already exist
    // when the calculator is built. Keep it below them.
    ShowObjects::DmxFootprintCalculator m_footprints;
    PatchedChannelMap m_channelMap;
    QList<Address> m_plannedStarts;
    Address m_lastChannel;
    uint32_t m_warnings = 0;
    bool m_error = false;
    PatchError m_errorKind = UniverseCapacity;
    UniverseSet m_after;

    QGroupBox* m_modeBox;
    QGroupBox* m_addressBox;
    QGroupBox* m_patchBox;
    ColourControlModeWidget* m_modeWidget;
    InputWidget* m_inputWidget;
    PatchModeWidget* m_patchModeWidget;
    NotifyLabel* m_errorNotice;
    QLabel* m_warningLabel;
    QDialogButtonBox* m_buttons;
};

}  // namespace RemoteControl
