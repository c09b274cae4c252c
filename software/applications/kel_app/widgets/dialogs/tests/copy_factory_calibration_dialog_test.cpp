/*
 * Drives the copy dialog with real mouse and key events and checks which mode its modeAccepted
 * signal hands over. Both tests open the dialog over a shown window, attach a signal spy before
 * any input, then close it by OK, Cancel or Escape. The dialog deletes itself on close, so the
 * tests hold it in a QPointer and wait for that to turn null.
 */
#include "copy_factory_calibration_dialog.h"
#include "support/hang_deadline.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opened as the fixture adjuster opens it: delete-on-close, window-modal.
QPointer<CopyFactoryCalibrationDialog> openOver(QWidget &window)
{
    auto *dialog = new CopyFactoryCalibrationDialog(&window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

TEST(CopyFactoryCalibrationDialogTest, HandsOverTheChosenModeOnOkOnly)
{
    QWidget window;
    window.show();
    struct Case {
        const char *what;
        int choose; // -1: leave as opened
        bool ok;
        QList<int> handed;
    };
    const Case cases[] = {
        {"OK untouched gives selected panels", -1, true, {CopyFactoryCalibrationDialog::SelectedPanels}},
        {"empty field-adjusted banks", 1, true, {CopyFactoryCalibrationDialog::PanelsWithEmptyFieldAdjustedBank}},
        {"all panels", 2, true, {CopyFactoryCalibrationDialog::AllPanels}},
        {"Cancel hands nothing", 2, false, {}},
    };
    for (const Case &c : cases) {
        QPointer<CopyFactoryCalibrationDialog> dialog = openOver(window);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Copy From Factory to Field Adjusted Bank"));
        EXPECT_EQ(dialog->modes()->checkedId(), 0) << "each use starts at selected panels: " << c.what;
        QSignalSpy handed(dialog.data(), &CopyFactoryCalibrationDialog::modeAccepted);
        // A radio button reacts only around its indicator and label, so a click in the centre of a
        // stretched button could miss; (4, 4) stays near the indicator.
        if (c.choose >= 0)
            QTest::mouseClick(dialog->modes()->button(c.choose), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(c.ok ? QDialogButtonBox::Ok
                                                                                : QDialogButtonBox::Cancel),
                          Qt::LeftButton);
        // Comparing the whole list also catches a mode handed over twice, and Cancel must leave it
        // empty.
        QList<int> got;
        for (const auto &arguments : handed)
            got << arguments.at(0).toInt();
        EXPECT_EQ(got, c.handed) << c.what;
        // Deletion on close is deferred to the event loop, so the pointer turns null only after
        // events have run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!dialog); }, KelTest::kHangDeadlineMs)) << "!dialog";
    }
}

TEST(CopyFactoryCalibrationDialogTest, EscapeHandsNothing)
{
    QWidget window;
    window.show();
    QPointer<CopyFactoryCalibrationDialog> dialog = openOver(window);
    QSignalSpy handed(dialog.data(), &CopyFactoryCalibrationDialog::modeAccepted);
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!dialog); }, KelTest::kHangDeadlineMs)) << "!dialog";
    EXPECT_EQ(handed.count(), 0);
}

} // namespace
