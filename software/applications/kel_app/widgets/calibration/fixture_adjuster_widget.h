#pragma once
// The panel of the fixture adjuster view: the level and matrix adjustments of the edited
// panels, the actions on their adjustments, the metadata of their factory and field
// adjusted banks with the choice of the bank adjustments start from, and the comms log of
// the calibration service's reads and writes.
#include "appengine/calibration/service/calibration_tweaker.h"

#include "pylon_widgets/sections/group_section_box.h"
#include "templates/translatable_widget.h"

#include <QStringList>

#include <array>

#include <functional>
#include <vector>

class CalibrationMetadataPreviewWidget;
class EngineeringAdjustmentWidget;
class GroupSubSectionBox;
class ManualAdjustmentWidget;
class QButtonGroup;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class FixtureAdjusterWidget : public TranslatableWidget<GroupSectionBox>
{
    Q_OBJECT

public:
    using SelectedFixtures = std::function<std::vector<uint32_t>()>;
    enum Action { Discard = 0, DiscardAll = 1, ResetToFactory = 2, StoreToFixtures = 3 };
    static constexpr int kLogLines = 256;

    // Without arguments: the program's calibration service and selection.
    explicit FixtureAdjusterWidget(QWidget* parent = nullptr, Calibration::CalibrationTweaker* tweaker = nullptr,
                                   SelectedFixtures selectedFixtures = nullptr);
    ~FixtureAdjusterWidget() override;

    void clearCommsLog();
    // The service's log sink: a new line for an operation, or its outcome added to the newest.
    void logMessage(const QString& text, bool newLine);

    // A text broken into two lines at the space nearest its middle.
    static QString wrapInTwoLines(const QString& text);

    const QStringList& commsLog() const { return m_commsLog; }
    QPlainTextEdit* commsLogView() const { return m_logView; }
    QPushButton* button(Action action) const { return m_buttons.at(size_t(action)); }
    // Bank 0 factory calibrated, 2 field adjusted.
    QCheckBox* startingPointBox(int bank) const;
    ManualAdjustmentWidget* manualAdjustment() const { return m_manual; }
    EngineeringAdjustmentWidget* engineeringAdjustment() const { return m_engineering; }
    bool isInteractive() const { return m_interactive; }

protected:
    void retranslate() override;

private:
    void updateStartingPointAvailability();
    void syncStartingPointBoxes();
    void applyEnabling();
    void confirmDiscardAll();
    void openResetToFactory();

    Calibration::CalibrationTweaker* m_tweaker;
    SelectedFixtures m_selectedFixtures;
    QStringList m_commsLog;
    bool m_interactive = false;
    bool m_startingPointAvailable = false;
    ManualAdjustmentWidget* m_manual = nullptr;
    EngineeringAdjustmentWidget* m_engineering = nullptr;
    std::array<QPushButton*, 4> m_buttons{};
    QButtonGroup* m_startingPoint = nullptr;
    QCheckBox* m_factoryBox = nullptr;
    QCheckBox* m_fieldBox = nullptr;
    QPlainTextEdit* m_logView = nullptr;
    GroupSubSectionBox* m_manualSection = nullptr;
    GroupSubSectionBox* m_engineeringSection = nullptr;
    GroupSubSectionBox* m_actionsSection = nullptr;
    GroupSubSectionBox* m_factorySection = nullptr;
    GroupSubSectionBox* m_fieldSection = nullptr;
    GroupSubSectionBox* m_logSection = nullptr;
};
