#pragma once
// The "Calibration Bank" strip over the plan: shows the bank the edited fixture layers run
// (empty when they differ or are not read yet) and switches the selected fixtures' bank.
#include "appengine/calibration/service/calibration_tweaker.h"

#include "templates/enum_combo.h"
#include "templates/translatable_widget.h"

#include <QFrame>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QStandardItem;

class CalibrationBankWidget : public TranslatableWidget<QFrame>
{
    Q_OBJECT

public:
    using SelectedFixtures = std::function<std::vector<uint32_t>()>;

    // Without arguments: the program's calibration service and selection.
    explicit CalibrationBankWidget(QWidget* parent = nullptr, Calibration::CalibrationTweaker* tweaker = nullptr,
                                   SelectedFixtures selectedFixtures = nullptr);

    QComboBox* combo() const { return m_combo; }

    static QString bankText(FixtureTemplate::CalibrationBank::Type type);

protected:
    void retranslate() override;

private:
    void applyEnabling();
    void updateUnsavedItem();
    void refresh();
    void onUserChoice(int index);

    Calibration::CalibrationTweaker* m_tweaker;
    SelectedFixtures m_selectedFixtures;
    QLabel* m_label;
    QComboBox* m_combo;
    QStandardItem* m_unsavedItem = nullptr;
};
