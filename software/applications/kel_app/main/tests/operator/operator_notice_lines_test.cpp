// The notices that say, without a box, what the operator did not ask for: a console's refused
// preset, a failed autosave, a show file another program replaced, a show's folder gone, writes
// the devices never confirmed, alone
// and two kinds at once, and beside them devices another controller holds. In a window 1280
// pixels wide, and 1024 (its restore size), each is read whole where the status bar shows it,
// beside the other, in a box a few words wide whose count of lines is said, and it stays as long
// as its cause lasts; the held devices' notice is read whole, its holder beside Take Over; the bar
// keeps its height all the while, so that nothing above it moves.

#include "composed_program.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"
#include "operator_other_controllers.h"
#include "operator_read_lines.h"

#include "kel_app/main/main_window.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "kel_app/widgets/device_setup/show_info_widget.h"
#include "kel_app/widgets/fixtures/renumber_dialog.h"
#include "kel_selection_manager.h"
#include "widgets/card_button.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "kel_app/main/services/controller_model.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace Operator {
namespace NoticeLines {

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;

// Global Control on Art-Net 1 (port-address 0); channel 2 value 51 recalls preset 1.
constexpr int kGlobalUniverse = 1;
constexpr char kPresetOne = char(51);

// How long a cause lasts in each row: past every timer that once took a notice away.
constexpr int kCauseLastsMs = 40000;
// How often the operator looks up at the bar meanwhile.
constexpr int kLookMs = 1500;

// Device 2 of the wall's first unit, held by another controller that polls.
const char kHeldUnit[] = "02:00:00:00:0a:01";
// The wall's second unit, which takes writes and never confirms them.
const char kSilentUnit[] = "02:00:00:00:0a:02";
const char kHolder[] = "02:00:00:00:bb:01";
const char kHeldSaid[] = "Device 2 (address 2 of unit 02:00:00:00:0a:01) is held by the controller at 02:00:00:00:bb:01";
// The least room of the bar's lines, in average characters: a few words a line.
constexpr int kFewWords = 25;

// UnconfirmedWrite comes with HeldDevice, part of whose wall it renumbers.
enum class Cause { RefusedRecall, FailingAutosave, ReplacedFile, FolderGone, HeldDevice, UnconfirmedWrite };

struct NoticeRow
{
    const char *name;
    std::vector<Cause> causes;        // all lasting at once
    std::vector<const char *> starts; // how each notice's line starts
    int width = 1280;                 // of the window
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

// Whether the status bar shows a line starting with each of `starts`, all at once, each read
// whole where it is shown.
::testing::AssertionResult noticesReadWhole(MainWindow *window, const std::vector<const char *> &starts)
{
    const QList<QPlainTextEdit *> views = statusLineViews(window);
    const QStringList shown = shownLines(window);
    for (const char *start : starts) {
        const bool there = std::any_of(shown.begin(), shown.end(),
                                       [start](const QString &line) { return line.startsWith(QLatin1String(start)); });
        if (!there)
            return ::testing::AssertionFailure() << "no line starts \"" << start << "\"; the bar shows \""
                                                 << qPrintable(shown.join(QStringLiteral("\" \""))) << "\"";
    }
    if (views.isEmpty())
        return ::testing::AssertionFailure() << "the bar shows no lines";
    for (QPlainTextEdit *view : views) {
        const ::testing::AssertionResult whole = readableWhole(view);
        if (!whole)
            return whole;
        const int fewWords = view->fontMetrics().averageCharWidth() * kFewWords;
        if (view->viewport()->width() < fewWords)
            return ::testing::AssertionFailure() << "the lines are read in a box " << view->viewport()->width()
                                                 << " px wide, less than a few words (" << fewWords << " px)";
    }
    const auto *count = window->statusBar()->findChild<QLabel *>(QStringLiteral("statusLineCount"));
    const QString said = QStringLiteral("%1 notices").arg(shown.size());
    if (shown.size() > 1 && (!count || !count->isVisible() || count->text() != said))
        return ::testing::AssertionFailure() << shown.size() << " lines are shown and the bar says \""
                                             << qPrintable(count && count->isVisible() ? count->text() : QString())
                                             << "\"";
    return ::testing::AssertionSuccess();
}

// The status bar's parts from left to right, as "class width/least", for a failure's message.
std::string barParts(MainWindow *window)
{
    QStringList parts;
    for (QObject *child : window->statusBar()->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->isVisible() && !widget->isWindow())
            parts << QStringLiteral("%1 at %2: %3/%4")
                         .arg(QLatin1String(widget->metaObject()->className()))
                         .arg(widget->x())
                         .arg(widget->width())
                         .arg(widget->minimumSizeHint().width());
    }
    return parts.join(QStringLiteral(", ")).toStdString();
}

// Whether the held devices' notice is read whole in one look (no scrolling), its holder in the
// same view, and Take Over beside it.
::testing::AssertionResult heldNoticeReadWhole(MainWindow *window)
{
    HeldDevicesNotice *notice = window->heldDevicesNotice();
    auto *view = notice ? notice->findChild<QPlainTextEdit *>() : nullptr;
    if (!view || notice->isHidden() || !notice->text().contains(QLatin1String(kHeldSaid)))
        return ::testing::AssertionFailure() << "the held devices' notice says \""
                                             << qPrintable(notice ? notice->text() : QString()) << "\"";
    const ::testing::AssertionResult whole = readableWhole(view);
    if (!whole)
        return whole;
    if (view->verticalScrollBar()->maximum() > view->verticalScrollBar()->minimum())
        return ::testing::AssertionFailure() << "one device's notice needs scrolling in "
                                             << view->viewport()->width() << " px: \"" << qPrintable(notice->text()) << "\"; lines "
                                             << view->document()->blockCount() << "/" << view->document()->lineCount() << ", viewport height "
                                             << view->viewport()->height() << " for lines of "
                                             << view->fontMetrics().lineSpacing() << " px, scrolls to "
                                             << view->verticalScrollBar()->maximum()
                                             << "; the bar: " << barParts(window);
    QPushButton *takeOver = notice->takeOverButton();
    const QRect lines(view->mapTo(window, QPoint(0, 0)), view->size());
    const QRect button(takeOver->mapTo(window, QPoint(0, 0)), takeOver->size());
    if (!takeOver->isVisible() || !window->rect().contains(button) || button.left() < lines.right()
        || button.left() - lines.right() > 3 * view->fontMetrics().averageCharWidth() || button.top() > lines.bottom()
        || button.bottom() < lines.top())
        return ::testing::AssertionFailure() << "Take Over is not beside the notice (notice at " << lines.x() << ","
                                             << lines.y() << " " << lines.width() << "x" << lines.height()
                                             << ", button at " << button.x() << "," << button.y() << ")";
    return ::testing::AssertionSuccess();
}

// Whether the first line of each notice starting with one of `starts`, as wrapped where it is
// shown, is in sight as the bar stands (nothing scrolled).
::testing::AssertionResult firstLinesInSight(MainWindow *window, const std::vector<const char *> &starts)
{
    const QList<QPlainTextEdit *> views = statusLineViews(window);
    for (const char *start : starts) {
        bool found = false;
        for (QPlainTextEdit *view : views) {
            for (QTextBlock block = view->document()->begin(); block.isValid() && !found; block = block.next()) {
                if (!block.text().startsWith(QLatin1String(start)))
                    continue;
                found = true;
                const QRect onWindow(view->mapTo(window, QPoint(0, 0)), view->size());
                if (!window->rect().contains(onWindow))
                    return ::testing::AssertionFailure() << "\"" << start << "\" is out of the window";
                const QTextLine first = block.layout()->lineAt(0);
                const QRect shown = view->viewport()->rect();
                for (int i = 0; first.isValid() && i < first.textLength(); ++i) {
                    if (block.text().at(first.textStart() + i).isSpace())
                        continue;
                    QTextCursor cursor(block);
                    cursor.setPosition(block.position() + first.textStart() + i);
                    const QRect at = view->cursorRect(cursor);
                    if (at.top() < shown.top() || at.bottom() > shown.bottom() || at.left() < shown.left()
                        || at.left() >= shown.right())
                        return ::testing::AssertionFailure()
                            << "the first line of \"" << start << "\" (\""
                            << qPrintable(block.text().mid(first.textStart(), first.textLength()))
                            << "\") is not in sight without scrolling, in a box " << shown.width() << "x"
                            << shown.height() << " px; the bar shows \""
                            << qPrintable(shownLines(window).join(QStringLiteral("\" \""))) << "\"";
                }
            }
        }
        if (!found)
            return ::testing::AssertionFailure() << "no line starts \"" << start << "\"";
    }
    return ::testing::AssertionSuccess();
}

// Whether the show's information lies together: no room between one of its parts and the next.
::testing::AssertionResult showInformationTogether(MainWindow *window)
{
    auto *info = window->statusBar()->findChild<ShowInfoWidget *>();
    if (!info || !info->isVisible())
        return ::testing::AssertionFailure() << "the show's information is not shown";
    QList<QWidget *> parts;
    for (QWidget *part : info->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (part->isVisible())
            parts.append(part);
    std::sort(parts.begin(), parts.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    const int gapAllowed = 2 * info->layout()->spacing() + 8;
    for (int i = 1; i < parts.size(); ++i) {
        const int gap = parts[i]->x() - parts[i - 1]->geometry().right() - 1;
        if (gap > gapAllowed)
            return ::testing::AssertionFailure() << gap << " px of empty room in the show's information, after \""
                                                 << qPrintable(parts[i - 1]->toolTip()) << "\"; the bar: " << barParts(window);
    }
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
        // Closing a show that cannot be saved asks whether to back it up: that box is the row's,
        // however the case ended, and is answered as the rest of the row's boxes.
        if (m_boxes)
            program().closeShow();
        m_boxes.reset();
        m_devices.reset();
        OperatorTest::TearDown();
        m_disk.reset();
    }

    // The show of the row, open, its own autosave over; what the causes need is in place.
    void openShowOfRow(const std::vector<Cause> &causes)
    {
        const auto has = [&causes](Cause cause) { return std::count(causes.begin(), causes.end(), cause) > 0; };
        WallShow wall;
        wall.globalArtNetUniverse = kGlobalUniverse;
        QString error;
        const QString written = program().writeShow(wall, &error);
        ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
        m_folder = QDir(program().showFolder()).filePath(QStringLiteral("notice-%1").arg(int(causes.front())));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        if (has(Cause::FailingAutosave)) {
            m_disk = std::make_unique<SmallDisk>(m_folder);
            if (!m_disk->mounted())
                GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
        }
        m_path = QDir(m_folder).filePath(QStringLiteral("noticed.t6show"));
        QFile::remove(m_path);
        ASSERT_TRUE(QFile::copy(written, m_path));
        ASSERT_TRUE(program().openShow(m_path));
        if (has(Cause::RefusedRecall))
            putOversizedPreset();
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
    }

    // The causes start: the console chases the refused preset, or the disk fills, another
    // program replaces the file or the folder goes, and the show is changed once.
    void startCauses(const std::vector<Cause> &causes)
    {
        bool changeShow = false;
        for (Cause cause : causes) {
            switch (cause) {
            case Cause::RefusedRecall: {
                m_console = std::make_unique<ChasingConsole>(uint16_t(kGlobalUniverse - 1), char(0), char(0), kPresetOne, 300);
                QString error;
                ASSERT_TRUE(m_console->start(&error)) << qPrintable(error);
                continue;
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
            case Cause::HeldDevice:
                m_devices = std::make_unique<EmulatedDevices>();
                ASSERT_TRUE(m_devices->start(tileUnits())) << qPrintable(m_devices->error());
                ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 8; }))
                    << "the show's fixtures did not take their panels";
                ASSERT_TRUE(m_devices->command(QStringLiteral("owner %1 2 %2").arg(QLatin1String(kHeldUnit), QLatin1String(kHolder))));
                ASSERT_TRUE(pollFrom(*m_devices, kHolder));
                continue;
            case Cause::UnconfirmedWrite: {
                // The second unit's fixtures renumbered from 21, as the operator does it, while
                // that unit withholds every acknowledgement: the controller gives those writes
                // up. The held device keeps its fixture, and so its notice.
                ASSERT_TRUE(m_devices) << "the row's wall comes with its held device";
                ASSERT_TRUE(m_devices->command(QStringLiteral("withhold-acks %1 all on").arg(QLatin1String(kSilentUnit))));
                ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
                KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({5, 6, 7, 8}),
                                                                KELSelectionManager::ClearFirst | KELSelectionManager::Select);
                ModalScript script;
                script.when<RenumberDialog>([](RenumberDialog *dialog) {
                    QTest::mouseClick(dialog->modeCard(RenumberDialog::SelectedFixtures), Qt::LeftButton);
                    dialog->startBox()->setValue(21);
                    dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
                });
                ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Renumber Tool"))));
                ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Renumber Tool did not open";
                continue;
            }
            }
            changeShow = true;
        }
        if (changeShow) {
            // The keys go to the window, active again once any box the causes opened has closed
            // (a window manager gives it back in its own time).
            window()->activateWindow();
            waitFor([this] { return QApplication::activeWindow() == window(); });
            changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groupCount() + 1);
        }
    }

    std::unique_ptr<ChasingConsole> m_console;
    std::unique_ptr<RefusingBoxes> m_boxes;
    std::unique_ptr<EmulatedDevices> m_devices;
    std::unique_ptr<SmallDisk> m_disk;
    QString m_folder;
    QString m_path;
};

TEST_P(OperatorNoticeLinesTest, TheNoticesAreReadWholeTogetherWhileTheirCausesLast)
{
    const NoticeRow &row = GetParam();
    const auto has = [&row](Cause cause) { return std::count(row.causes.begin(), row.causes.end(), cause) > 0; };
    if (has(Cause::RefusedRecall) || has(Cause::HeldDevice))
        OPERATOR_REQUIRE_NETWORK();
    window()->showNormal();
    window()->resize(row.width, 800);
    QApplication::setActiveWindow(window());
    ASSERT_NO_FATAL_FAILURE(openShowOfRow(row.causes));
    if (IsSkipped())
        return;
    settle(200);
    const QRect bar = window()->statusBar()->geometry();
    m_boxes = std::make_unique<RefusingBoxes>();
    const RefusingBoxes &boxes = *m_boxes;
    ASSERT_NO_FATAL_FAILURE(startCauses(row.causes));
    const auto shownNow = [this] { return shownLines(window()).join(QStringLiteral("\" \"")); };
    // Writes are given up on only after their retries: that row waits longer.
    const int comesWithin = has(Cause::UnconfirmedWrite) ? 2 * KelTest::kHangDeadlineMs : KelTest::kHangDeadlineMs;
    ASSERT_TRUE(waitFor([&] {
        return noticesReadWhole(window(), row.starts) && (!has(Cause::HeldDevice) || heldNoticeReadWhole(window()));
    }, comesWithin)) << "the notices never came together; the bar shows \"" << qPrintable(shownNow()) << "\": "
        << noticesReadWhole(window(), row.starts).message()
        << (has(Cause::HeldDevice) ? heldNoticeReadWhole(window()).message() : "");
    ASSERT_EQ(window()->width(), row.width);
    settle(200); // the bar's layout follows the lines
    EXPECT_TRUE(noticesReadWhole(window(), row.starts)) << "as the notices came";
    if (has(Cause::HeldDevice))
        EXPECT_TRUE(heldNoticeReadWhole(window())) << "as the notices came";
    EXPECT_EQ(window()->statusBar()->geometry(), bar) << "the status bar moved or changed its height";

    // The causes last (the console goes on; nothing is saved) and the operator does nothing but
    // look up at the bar now and then: every notice is there each time, none in place of another.
    for (int look = 1; look <= kCauseLastsMs / kLookMs && !HasFailure(); ++look) {
        settle(kLookMs);
        EXPECT_TRUE(noticesReadWhole(window(), row.starts)) << "after " << look * kLookMs << " ms of the causes";
        if (has(Cause::HeldDevice))
            EXPECT_TRUE(heldNoticeReadWhole(window())) << "after " << look * kLookMs << " ms of the causes";
        EXPECT_EQ(window()->statusBar()->geometry(), bar) << "after " << look * kLookMs << " ms of the causes";
    }
    EXPECT_TRUE(boxes.titles().isEmpty()) << "boxes opened: " << qPrintable(boxes.titles().join(QStringLiteral(", ")));
    if (m_console)
        m_console->stop();
    program().closeShow();
}

const NoticeRow kNoticeRows[] = {
    {"RefusedRecall", {Cause::RefusedRecall}, {"Invalid Preset Selected: "}},
    {"FailingAutosave", {Cause::FailingAutosave}, {"Failed to save show: "}},
    {"ReplacedFile", {Cause::ReplacedFile}, {"Show file changed: The show file "}},
    {"FolderGone", {Cause::FolderGone}, {"Show file changed: The folder "}},
    // Two kinds at once, the console posting on: each stays in sight beside the other.
    {"FailingAutosaveWithRefusedRecall", {Cause::FailingAutosave, Cause::RefusedRecall},
     {"Failed to save show: ", "Invalid Preset Selected: "}},
    {"FolderGoneWithRefusedRecall", {Cause::FolderGone, Cause::RefusedRecall},
     {"Show file changed: The folder ", "Invalid Preset Selected: "}},
    // At the window's restore size, beside devices another controller holds.
    {"HeldDeviceWithReplacedFileAt1024", {Cause::HeldDevice, Cause::ReplacedFile}, {"Show file changed: The show file "},
     1024},
    {"HeldDeviceWithFailingAutosaveAndRefusedRecallAt1024", {Cause::HeldDevice, Cause::FailingAutosave, Cause::RefusedRecall},
     {"Failed to save show: ", "Invalid Preset Selected: "}, 1024},
    {"HeldDeviceWithRefusedRecallAt1024", {Cause::HeldDevice, Cause::RefusedRecall}, {"Invalid Preset Selected: "}, 1024},
    {"HeldDeviceWithFolderGoneAndRefusedRecallAt1024", {Cause::HeldDevice, Cause::FolderGone, Cause::RefusedRecall},
     {"Show file changed: The folder ", "Invalid Preset Selected: "}, 1024},
    {"HeldDeviceWithUnconfirmedWriteAt1024", {Cause::HeldDevice, Cause::UnconfirmedWrite}, {"Write Not Confirmed: "}, 1024},
    {"HeldDeviceWithUnconfirmedWriteAndFolderGoneAt1024", {Cause::HeldDevice, Cause::UnconfirmedWrite, Cause::FolderGone},
     {"Write Not Confirmed: ", "Show file changed: The folder "}, 1024},
};

INSTANTIATE_TEST_SUITE_P(Rows, OperatorNoticeLinesTest, ::testing::ValuesIn(kNoticeRows),
                         [](const ::testing::TestParamInfo<NoticeRow> &info) { return std::string(info.param.name); });

using OperatorNoticeFirstLinesTest = OperatorNoticeLinesTest;

// Three notices and devices another controller holds, at the window's restore size and at 1280
// pixels: the operator sees, without scrolling, the first line of each notice, the held devices'
// notice whole beside Take Over, and the show's information with no empty room inside it. Also
// run on a real X display with a window manager, as the operator's screen has.
TEST_P(OperatorNoticeFirstLinesTest, EachNoticesFirstLineIsInSightBesideTheHeldDevices)
{
    const NoticeRow &row = GetParam();
    OPERATOR_REQUIRE_NETWORK();
    window()->showNormal();
    window()->resize(row.width, 800);
    QApplication::setActiveWindow(window());
    ASSERT_NO_FATAL_FAILURE(openShowOfRow(row.causes));
    settle(200);
    m_boxes = std::make_unique<RefusingBoxes>();
    ASSERT_NO_FATAL_FAILURE(startCauses(row.causes));
    ASSERT_TRUE(waitFor([&] {
        return noticesReadWhole(window(), row.starts) && heldNoticeReadWhole(window());
    }, 2 * KelTest::kHangDeadlineMs)) << "the notices never came together: "
        << noticesReadWhole(window(), row.starts).message() << heldNoticeReadWhole(window()).message();
    ASSERT_EQ(window()->width(), row.width);
    settle(200); // the bar's layout follows the lines
    EXPECT_TRUE(firstLinesInSight(window(), row.starts));
    EXPECT_TRUE(heldNoticeReadWhole(window()));
    EXPECT_TRUE(noticesReadWhole(window(), row.starts));
    EXPECT_TRUE(showInformationTogether(window()));
    if (m_console)
        m_console->stop();
    program().closeShow();
}

const NoticeRow kFirstLineRows[] = {
    {"ThreeNoticesAndHeldDevicesAt1024", {Cause::HeldDevice, Cause::UnconfirmedWrite, Cause::FolderGone, Cause::RefusedRecall},
     {"Write Not Confirmed: ", "Show file changed: The folder ", "Invalid Preset Selected: "}, 1024},
    {"ThreeNoticesAndHeldDevicesAt1280", {Cause::HeldDevice, Cause::UnconfirmedWrite, Cause::FolderGone, Cause::RefusedRecall},
     {"Write Not Confirmed: ", "Show file changed: The folder ", "Invalid Preset Selected: "}, 1280},
};

INSTANTIATE_TEST_SUITE_P(Rows, OperatorNoticeFirstLinesTest, ::testing::ValuesIn(kFirstLineRows),
                         [](const ::testing::TestParamInfo<NoticeRow> &info) { return std::string(info.param.name); });

} // namespace NoticeLines
} // namespace Operator
