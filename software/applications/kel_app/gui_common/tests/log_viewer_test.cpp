/*
 * Tests the log viewer against the real logging hub: lines printed with logPrint reach
 * RecentMessageLog through its sink, and the viewer builds its text from there. The log is shared
 * by the whole process, so the fixture empties it around each test. The tests call refresh() or
 * fire the timer's signal themselves, so none has to wait for a tick.
 */
#include "widgets/log_viewer.h"

#include "log/recent_message_log.h"
#include "pylon_core/log/log.h"
#include "theme/apply_theme.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class LogViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tessella::applyTheme(Tessella::Theme::Dark);
        // Emptied before the sink goes in, so that lines left by an earlier test cannot show up in
        // this viewer.
        RecentMessageLog::clear();
        RecentMessageLog::install();
        viewer = std::make_unique<LogViewer>();
        viewer->show();
    }
    void TearDown() override
    {
        viewer.reset();
        RecentMessageLog::remove();
        RecentMessageLog::clear();
    }

    QStringList shownLines() const
    {
        // The date takes 10 characters, the time 8 and the two spaces 2, which makes the 20 cut
        // from each line below.
        QStringList lines = viewer->textView()->toPlainText().split('\n', Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.mid(20); // drop "dd.MM.yyyy hh:mm:ss "
        return lines;
    }

    std::unique_ptr<LogViewer> viewer;
};

} // namespace

TEST_F(LogViewerTest, FiltersBySeverityAndSourceNewestFirst)
{
    // A priority is facility * 8 + severity, so this one is 132: facility 16, severity 4. A lower
    // severity number is more serious.
    Pylon::logPrint(16 * 8 + 4, "system warning\n");
    Pylon::logPrint(16 * 8 + 5, "system notice\n");
    Pylon::logPrint(17 * 8 + 3, "video error\n");
    // Facility 19 belongs to none of the three source boxes (16, 17, 18), so this line must stay
    // hidden even with everything checked.
    Pylon::logPrint(19 * 8 + 3, "other facility\n");
    Pylon::logPrint(18 * 8 + 6, "network info\n");
    viewer->refresh(true);
    EXPECT_EQ(shownLines(), (QStringList{"network info", "video error", "system notice", "system warning"}));

    struct Case
    {
        const char *name;
        int levelData;
        int uncheckedFacility;
        QStringList expected;
    };
    // Level 4 keeps severities up to 4, which drops the notice (5) and the info line (6). An
    // unchecked facility of 0 matches no box, so all three sources stay on.
    const Case cases[] = {
        {"warnings and errors", 4, 0, {"video error", "system warning"}},
        {"all without video", 6, 17, {"network info", "system notice", "system warning"}},
        {"warnings without system", 4, 16, {"video error"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int f : {16, 17, 18})
            viewer->sourceBox(f)->setChecked(f != c.uncheckedFacility);
        viewer->levelBox()->setCurrentIndex(viewer->levelBox()->findData(c.levelData));
        EXPECT_EQ(shownLines(), c.expected);
    }
}

TEST_F(LogViewerTest, TimerTickRebuildsOnlyAfterNewLines)
{
    Pylon::logPrint(Pylon::LogSystemInfo, "first\n");
    viewer->refresh(false);
    EXPECT_EQ(shownLines(), QStringList{"first"});

    viewer->textView()->setPlainText("marker"); // a tick without new lines leaves this
    // Emits the timer's signal directly instead of waiting out the 5000 ms interval.
    QMetaObject::invokeMethod(viewer->refreshTimer(), "timeout");
    EXPECT_EQ(viewer->textView()->toPlainText(), "marker");

    Pylon::logPrint(Pylon::LogSystemInfo, "second\n");
    QMetaObject::invokeMethod(viewer->refreshTimer(), "timeout");
    EXPECT_EQ(shownLines(), (QStringList{"second", "first"}));
    EXPECT_EQ(viewer->refreshTimer()->interval(), 5000);
}

TEST_F(LogViewerTest, ClearEmptiesTheLogAndPauseStopsTheTimer)
{
    Pylon::logPrint(Pylon::LogSystemInfo, "line\n");
    viewer->refresh(true);
    viewer->clearAction()->trigger();
    EXPECT_TRUE(RecentMessageLog::messages().isEmpty());
    // Changing the level makes the viewer filter the log again, which shows that the lines are
    // gone from the log and not just from the view.
    viewer->levelBox()->setCurrentIndex(viewer->levelBox()->findData(4));
    EXPECT_TRUE(viewer->textView()->toPlainText().isEmpty());

    EXPECT_FALSE(viewer->pauseAction()->isVisible());
    viewer->pauseAction()->setChecked(true);
    EXPECT_FALSE(viewer->refreshTimer()->isActive());
    viewer->pauseAction()->setChecked(false);
    EXPECT_TRUE(viewer->refreshTimer()->isActive());

    QSignalSpy saved(viewer.get(), &LogViewer::saveToUSBClicked);
    viewer->saveAction()->trigger();
    EXPECT_EQ(saved.count(), 1);
}

TEST_F(LogViewerTest, RetranslationKeepsTheChosenLevel)
{
    EXPECT_EQ(viewer->title(), "Logging");
    EXPECT_EQ(viewer->levelBox()->currentText(), "All");
    // Index 0 is the "Warnings & Errors" entry with level 4. It differs from the initial "All", so
    // a retranslation that fell back to the default would be noticed.
    viewer->levelBox()->setCurrentIndex(0);
    QSignalSpy changed(viewer->levelBox(), qOverload<int>(&QComboBox::currentIndexChanged));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(viewer.get(), &change);
    EXPECT_EQ(viewer->levelBox()->currentText(), "Warnings & Errors");
    // The entries get their texts anew, but the selection must not be announced as a change, since
    // the operator chose nothing.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(viewer->maximumSeverity(), 4u);
}
