// The notices that say, without a box, what the operator did not ask for: a console's refused
// preset, a failed autosave, a show file another program replaced, a show's folder gone. In a
// 1280-pixel-wide window each is read whole where the status bar shows it, and it stays as long
// as its cause lasts.

#include "composed_program.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"

#include "kel_app/main/main_window.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "kel_app/main/services/controller_model.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStatusBar>

#include <functional>
#include <memory>

namespace Operator {
namespace NoticeLines {

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;

// Global Control on Art-Net 1 (port-address 0); channel 2 value 51 recalls preset 1.
constexpr int kGlobalUniverse = 1;
constexpr char kPresetOne = char(51);

// How long a cause lasts in each row: past every timer that once took a notice away.
constexpr int kCauseLastsMs = 40000;

enum class Cause { RefusedRecall, FailingAutosave, ReplacedFile, FolderGone };

struct NoticeRow
{
    const char *name;
    Cause cause;
    const char *start; // how the notice's line starts
};

void PrintTo(const NoticeRow &row, std::ostream *out)
{
    *out << row.name;
}

// Preset 1 of a hand-edited show: video wider than this controller captures.
void putOversizedPreset()
{
    const QSize max = Platform::maxCaptureSize();
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 1));
    const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    ShowObjects::VideoCaptureProperties video =
        working && working->getVideoProperties() ? *working->getVideoProperties() : ShowObjects::VideoCaptureProperties();
    video.activeArea = QRect(0, 0, max.width() + 256, std::max(max.height(), 1));
    video.inputArea = video.activeArea;
    preset->setName(QStringLiteral("Far Too Wide"));
    preset->clearGlobalProperties();
    preset->clearSetupProperties();
    preset->clearFeatureProperties();
    preset->setVideoProperties(video);
    context.commit();
}

// Whether the status bar shows a line starting with `start` whole: the line, wrapped where it
// must, fits the room the bar leaves it (its height, left of the widgets it always shows), and
// the bar lies within the window.
::testing::AssertionResult readableWhole(MainWindow *window, const QString &start)
{
    QStatusBar *bar = window->statusBar();
    const QString line = bar->currentMessage();
    if (!line.startsWith(start))
        return ::testing::AssertionFailure() << "the status line reads \"" << qPrintable(line) << "\"";
    if (!bar->isVisible() || !window->rect().contains(bar->geometry()))
        return ::testing::AssertionFailure() << "the status bar is out of sight";
    constexpr int kLeft = 6;
    int right = bar->width();
    for (QObject *child : bar->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow() && widget->isVisible())
            right = std::min(right, widget->x());
    }
    const QRect room(kLeft, 0, right - kLeft, bar->height());
    const QRect needed = bar->fontMetrics().boundingRect(QRect(0, 0, std::max(room.width(), 1), 100000),
                                                          Qt::TextWordWrap | Qt::TextWrapAnywhere, line);
    if (room.width() <= 0 || needed.height() > room.height())
        return ::testing::AssertionFailure()
            << "the line needs " << needed.height() << " px of height in " << room.width() << " px of width; the bar has "
            << bar->height() << " px: \"" << qPrintable(line) << "\"";
    return ::testing::AssertionSuccess();
}

// Notes every box and answers it as the operator who wants none of it (Escape, else No or
// Cancel), and every file dialog with Cancel.
class RefusingBoxes : public Pylon::PromptHandler
{
public:
    RefusingBoxes() : m_install(this) {}
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        m_titles << prompt.title;
        Pylon::PromptAnswer answer;
        answer.button = prompt.escapeButton != QMessageBox::NoButton ? prompt.escapeButton
            : (prompt.buttons & QMessageBox::No)                   ? QMessageBox::No
            : (prompt.buttons & QMessageBox::Cancel)               ? QMessageBox::Cancel
                                                                   : QMessageBox::Ok;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {}; }
    const QStringList &titles() const { return m_titles; }

private:
    QStringList m_titles;
    Pylon::Prompt::ScopedHandler m_install;
};

class OperatorNoticeLinesTest : public OperatorTest, public ::testing::WithParamInterface<NoticeRow>
{
protected:
    void TearDown() override
    {
        m_console.reset();
        OperatorTest::TearDown();
        m_disk.reset();
    }

    // The show of the row, open, its own autosave over; what the cause needs is in place.
    void openShowOfRow(Cause cause)
    {
        WallShow wall;
        wall.globalArtNetUniverse = kGlobalUniverse;
        QString error;
        const QString written = program().writeShow(wall, &error);
        ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
        m_folder = QDir(program().showFolder()).filePath(QStringLiteral("notice-%1").arg(int(cause)));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        if (cause == Cause::FailingAutosave) {
            m_disk = std::make_unique<SmallDisk>(m_folder);
            if (!m_disk->mounted())
                GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
        }
        m_path = QDir(m_folder).filePath(QStringLiteral("noticed.t6show"));
        QFile::remove(m_path);
        ASSERT_TRUE(QFile::copy(written, m_path));
        ASSERT_TRUE(program().openShow(m_path));
        if (cause == Cause::RefusedRecall)
            putOversizedPreset();
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
    }

    // The cause starts: the console chases the refused preset, or the disk fills, another
    // program replaces the file or the folder goes, and the show is changed once.
    void startCause(Cause cause)
    {
        switch (cause) {
        case Cause::RefusedRecall: {
            m_console = std::make_unique<ChasingConsole>(uint16_t(kGlobalUniverse - 1), char(0), char(0), kPresetOne, 300);
            QString error;
            ASSERT_TRUE(m_console->start(&error)) << qPrintable(error);
            return;
        }
        case Cause::FailingAutosave:
            ASSERT_TRUE(fillDisk(m_folder));
            break;
        case Cause::ReplacedFile:
            ASSERT_TRUE(replaceAsAnotherProgramDoes(m_path, QByteArray("another program's file")));
            break;
        case Cause::FolderGone:
            ASSERT_TRUE(QDir(m_folder).removeRecursively());
            break;
        }
        changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groupCount() + 1);
    }

    std::unique_ptr<ChasingConsole> m_console;
    std::unique_ptr<SmallDisk> m_disk;
    QString m_folder;
    QString m_path;
};

TEST_P(OperatorNoticeLinesTest, TheNoticeIsReadWholeWhileItsCauseLasts)
{
    const NoticeRow &row = GetParam();
    if (row.cause == Cause::RefusedRecall)
        OPERATOR_REQUIRE_NETWORK();
    window()->showNormal();
    window()->resize(1280, 800);
    QApplication::setActiveWindow(window());
    ASSERT_NO_FATAL_FAILURE(openShowOfRow(row.cause));
    if (IsSkipped())
        return;
    RefusingBoxes boxes;
    ASSERT_NO_FATAL_FAILURE(startCause(row.cause));
    const QString start = QString::fromLatin1(row.start);
    ASSERT_TRUE(waitFor([&start] { return StatusLines::current().startsWith(start); }))
        << "the notice never came; the status line reads \"" << qPrintable(StatusLines::current()) << "\"";
    ASSERT_EQ(window()->width(), 1280);
    settle(200); // the bar's layout follows the line
    EXPECT_TRUE(readableWhole(window(), start)) << "as the notice came";

    // The cause lasts (the console goes on; nothing is saved) and the operator does nothing.
    settle(kCauseLastsMs);
    EXPECT_TRUE(readableWhole(window(), start)) << "after " << kCauseLastsMs / 1000 << " s of the cause";
    EXPECT_TRUE(boxes.titles().isEmpty()) << "boxes opened: " << qPrintable(boxes.titles().join(QStringLiteral(", ")));
    if (m_console)
        m_console->stop();
    program().closeShow();
}

const NoticeRow kNoticeRows[] = {
    {"RefusedRecall", Cause::RefusedRecall, "Invalid Preset Selected: "},
    {"FailingAutosave", Cause::FailingAutosave, "Failed to save show: "},
    {"ReplacedFile", Cause::ReplacedFile, "Show file changed: The show file "},
    {"FolderGone", Cause::FolderGone, "Show file changed: The folder "},
};

INSTANTIATE_TEST_SUITE_P(Rows, OperatorNoticeLinesTest, ::testing::ValuesIn(kNoticeRows),
                         [](const ::testing::TestParamInfo<NoticeRow> &info) { return std::string(info.param.name); });

} // namespace NoticeLines
} // namespace Operator
