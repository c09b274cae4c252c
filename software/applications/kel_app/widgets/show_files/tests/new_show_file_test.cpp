// From the operations dialog through the wizard to the show file, as the main window runs
// them: the open show is closed (and saved), then the new one is created at the chosen path.

#include "file_operations_dialog.h"
#include "new_show_pages.h"
#include "new_show_wizard.h"
#include "settings_fixture.h"
#include "show_file_operations.h"

#include "kel_app/main/show/tests/session_test_support.h"
#include "show_support/full_show.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "widgets/card_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>


#include <functional>

#include <sys/mount.h>

namespace {

// Acts on the next modal dialog of the given class once it is up.
template <class Dialog>
void whenShown(std::function<void(Dialog &)> act)
{
    // An open modal dialog keeps its caller waiting, so the action has to be armed beforehand and
    // run from a timer inside the dialog's own event loop. The timer has no parent and frees
    // itself once a matching dialog is visible; until then it keeps polling every 5 ms.
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before acting, because the action can open further dialogs whose event loops
        // would otherwise fire this timer again.
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start();
}

// Takes the wizard from the name page to Finish with every page after the mode page left at its
// defaults. Leaving the name page can raise the overwrite question, so the caller must have
// scripted an answer by then. The loop also ends on -1, the id QWizard reports when it has no
// current page.
void walkWizard(NewShowWizard &wizard, const QString &name, int mode)
{
    QTest::keyClicks(qobject_cast<NewShow::NameAndPathPage *>(wizard.page(0))->nameEdit(), name);
    wizard.next();
    QComboBox *modes = qobject_cast<NewShow::InterpolationModePage *>(wizard.page(1))->modeCombo();
    // Looked up by the mode value stored with the item, so the order of the entries in the combo
    // box does not matter.
    modes->setCurrentIndex(modes->findData(mode));
    while (wizard.currentId() != NewShowWizard::DmxPage && wizard.currentId() != -1)
        wizard.next();
    wizard.button(QWizard::FinishButton)->click();
}

struct ModeCase
{
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    int mode;
    double pitch; // 0: the smallest pitch the library lists
    int showSize; // background image scale: show size per image size 100
};

class NewShowFileTest : public ShowSessionTest::SessionTest, public ::testing::WithParamInterface<ModeCase>
{
protected:
    // What the main window does with the operator's choices.
    bool createThroughTheDialogs(const QString &name, int mode)
    {
        ShowFileOperations dialogs(settings.store.get(), [this] { return m_session->showPath(); });
        // Must come before chooseOperation(), which returns only after the dialog has been
        // answered.
        whenShown<FileOperationsDialog>([](FileOperationsDialog &d) {
            d.operationButton(FileOperationsDialog::New)->click();
        });
        ShowFileDialogs::Choice choice;
        if (!dialogs.chooseOperation(nullptr, false, choice) || choice.operation != ShowFileDialogs::Create)
            return false;
        whenShown<NewShowWizard>([name, mode](NewShowWizard &w) { walkWizard(w, name, mode); });
        ShowFileDialogs::NewShow chosen;
        if (!dialogs.runNewShowWizard(nullptr, chosen))
            return false;
        // A wrong canvas is reported without ending the function, so the show is still created and
        // the later checks still run.
        EXPECT_EQ(chosen.canvas, QSize(1920, 1080));
        // Up to here the dialogs have only gathered choices. A cancelled dialog has already
        // returned false, with the open show left as it was.
        m_session->closeShow();
        m_session->createShow(chosen.path, chosen.canvas, chosen.interpolationMode, chosen.dotPitch,
                              chosen.unpatchedDmxOverride);
        // True means that the dialogs were completed, not that the show was written. Callers read
        // the outcome from the m_succeeded and m_createFailed counts.
        return true;
    }
    // Reads the number before "objects" on the fixture array's line, so "...: 12 objects" gives
    // 12. A print without that line gives -1, which keeps a missing array apart from an empty one.
    static int fixtureCount(const QString &printed)
    {
        const QRegularExpression array(QStringLiteral("array %1[^:]*: (\\d+) objects").arg(ShowObjects::FIXTURE_ARRAY_ID));
        const QRegularExpressionMatch match = array.match(printed);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    // The value of the first element of that name, as show_tool prints it.
    static QString value(const QString &printed, const QString &field)
    {
        // The part before the closing bracket skips whatever attributes follow the name. Without a
        // match the captured text is empty.
        const QRegularExpression element(QStringLiteral("name=\"%1\"[^>]*>([^<]*)<").arg(field));
        return element.match(printed).captured(1).trimmed();
    }

    PrivateSettings settings;
};

TEST_P(NewShowFileTest, TheWizardsChoicesReachTheFileOverTheOpenShow)
{
    const ModeCase &c = GetParam();
    developmentLibrary();
    // The wizard starts in this folder, so typing just "Stage" leads to the same path as the file
    // below.
    settings.store->setValue(NewShow::NameAndPathPage::kLastFolderKey, path(QString()));
    const QString file = path(QStringLiteral("Stage.t6show"));
    // The open show lives in the very file the new show goes to, and holds fixtures.
    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = 12;
    counts.groups = 1;
    ShowObjectsTest::populateFullShow(counts);
    // Populating fills the global database, saving writes it out and clearing empties it, so
    // whatever loadShow() brings back can only come from the file.
    Archive::saveDatabaseAs(file, ShowObjects::CURRENT_SHOW_VERSION, 0, 0);
    Archive::clearDatabase();
    // Shows that the count can be read from such a file, which gives the 0 expected after the
    // creation its meaning.
    ASSERT_EQ(fixtureCount(SessionTest::printed(file)), 12);
    m_session->loadShow(file);
    // The count covers loads and creations alike: 1 after this load, 2 once the new show is there.
    ASSERT_EQ(m_succeeded->count(), 1);

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Yes); // "Show exists"
    ASSERT_TRUE(createThroughTheDialogs(QStringLiteral("Stage"), c.mode));
    ASSERT_EQ(m_succeeded->count(), 2) << (m_createFailed->isEmpty() ? "" : m_createFailed->at(0).at(0).toString().toStdString());
    EXPECT_EQ(m_session->showPath(), file);

    const QString printed = SessionTest::printed(file);
    EXPECT_EQ(fixtureCount(printed), 0) << "no fixture of the old show survives";
    // Real World has no fixed pitch to expect, as its value depends on the fixture library, so it
    // is looked up while the test runs.
    const double pitch = c.pitch > 0 ? c.pitch : smallestRectangularPitch();
    EXPECT_NEAR(value(printed, "dotPitch").toDouble(), pitch, 1e-9) << value(printed, "dotPitch").toStdString();
    EXPECT_EQ(value(printed, "interpolationMode").toInt(), c.mode) << printed.toStdString();
    EXPECT_EQ(value(printed, "showSize").toInt(), c.showSize);
    EXPECT_EQ(value(printed, "imageSize").toInt(), 100);
    EXPECT_EQ(value(printed, "unpatchedDmxOverride").toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, NewShowFileTest,
                         ::testing::Values(ModeCase{"RealWorld", 0, 0.0, 100}, ModeCase{"OneToOne", 1, 8.0, 800},
                                           ModeCase{"FreeScale", 2, 10000.0 / 1920.0, 100}),
                         [](const auto &info) { return std::string(info.param.name); });

// The open show's own file keeps it; the other show's file holds only the new show.
TEST_F(NewShowFileTest, ANewShowOverAnotherShowKeepsNoneOfItsFixtures)
{
    // This test runs without a parameter, so GetParam() must not be called in it.
    developmentLibrary();
    settings.store->setValue(NewShow::NameAndPathPage::kLastFolderKey, path(QString()));
    const QString open = path(QStringLiteral("Open.t6show"));
    const QString other = path(QStringLiteral("Other.t6show"));
    for (const QString &file : {open, other}) {
        ShowObjectsTest::FullShowCounts counts;
        // Different counts tell the two files apart: a 5 or a 9 in the wrong place shows which
        // show leaked.
        counts.fixtures = file == open ? 5 : 9;
        counts.groups = 1;
        ShowObjectsTest::populateFullShow(counts);
        Archive::saveDatabaseAs(file, ShowObjects::CURRENT_SHOW_VERSION, 0, 0);
        Archive::clearDatabase();
    }
    m_session->loadShow(open);
    ASSERT_EQ(m_succeeded->count(), 1);

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Yes); // "Show exists"
    ASSERT_TRUE(createThroughTheDialogs(QStringLiteral("Other"), 2));
    ASSERT_EQ(m_succeeded->count(), 2);
    EXPECT_EQ(m_session->showPath(), other);
    EXPECT_EQ(fixtureCount(SessionTest::printed(other)), 0);
    EXPECT_EQ(fixtureCount(SessionTest::printed(open)), 5) << "the closed show was saved as it was";
}

// A disk too full for the new show: the creation fails and the old show keeps its file.
TEST_F(NewShowFileTest, AFailedCreationLeavesTheOldShowsFile)
{
    developmentLibrary();
    const QString disk = path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    if (::mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
    // Unmounts on every way out of the test, including the early return of a failed ASSERT.
    // MNT_DETACH lets this succeed even while something still has a file open on the disk.
    struct Unmount
    {
        QString folder;
        ~Unmount() { ::umount2(folder.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{disk};

    const QString file = disk + QStringLiteral("/Stage.t6show");
    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = 12;
    counts.groups = 1;
    ShowObjectsTest::populateFullShow(counts);
    Archive::saveDatabaseAs(file, ShowObjects::CURRENT_SHOW_VERSION, 0, 0);
    Archive::clearDatabase();
    // Taken before the disk is filled, as the reference for the byte comparison at the end.
    const QByteArray before = SessionTest::bytes(file);
    ASSERT_FALSE(before.isEmpty());
    {
        // Fill what is left of the disk.
        QFile filler(disk + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        // QFile buffers its writes, so a full disk may show only on flush(); both results are
        // checked. With 4 MiB in blocks of 64 KiB the loop ends after 64 rounds at the latest. The
        // filler file stays behind when the block closes, which keeps the disk full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    settings.store->setValue(NewShow::NameAndPathPage::kLastFolderKey, disk);
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Yes); // "Show exists"
    // The dialogs still go through here; the failure comes later, from the session.
    ASSERT_TRUE(createThroughTheDialogs(QStringLiteral("Stage"), 1));
    // Stays 0 because this test never loads a show first, unlike the two above.
    EXPECT_EQ(m_succeeded->count(), 0);
    EXPECT_EQ(m_createFailed->count(), 1);
    EXPECT_EQ(SessionTest::bytes(file), before) << "the old show is untouched";
    EXPECT_EQ(fixtureCount(SessionTest::printed(file)), 12);
}

} // namespace
