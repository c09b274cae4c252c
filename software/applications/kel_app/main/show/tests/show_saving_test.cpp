// Saving with retries, the rescue copy at close, Save As, closing and the show path the
// crash programs read.

#include "session_test_support.h"

#include "kel_app/main/show/rescued_shows.h"
#include "kel_app/main/show_values.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/fifo_watchdog.h"

#include <sys/stat.h>

using namespace ShowObjects;
using namespace ShowSessionTest;

namespace {

// Makes the next saves of the default database fail, then lets them through.
class FailingSaves
{
public:
    explicit FailingSaves(int failures)
    {
        Archive::getDatabase().setSaveFaultHook([this, failures](uint32_t arrayId, uint32_t slot) {
            if (arrayId != SINGLETON_ARRAY_ID || slot != 0)
                return;
            ++m_attempts;
            if (m_attempts <= failures)
                throw std::runtime_error("disk unplugged");
        });
    }
    ~FailingSaves() { Archive::getDatabase().setSaveFaultHook({}); }
    int attempts() const { return m_attempts; }

private:
    int m_attempts = 0;
};

void editShow()
{
    Archive::ChangeContext context;
    auto gamma = Archive::objectCast<GammaSetting>(Archive::modifyObject(GAMMA_ARRAY_ID, 0));
    gamma->userName = QStringLiteral("Edited");
    context.commit();
}

int failureLines(const QStringList &lines)
{
    return int(lines.filter(QStringLiteral("130 Failed to save show, Archive Exception: ")).size());
}

} // namespace

TEST_F(SessionTest, ASaveThatFailsTwiceSucceedsOnTheThirdAttempt)
{
    const QString file = path(QStringLiteral("show.t6show"));
    m_session->createShow(file, QSize(1920, 1080), RealWorld, 5.21, false);
    editShow();
    FailingSaves saves(2);
    KelTest::ScriptedPrompts prompts;
    EXPECT_TRUE(m_session->saveShow());
    EXPECT_EQ(saves.attempts(), 3);
    EXPECT_EQ(failureLines(logLines()), 2);
    m_session->closeShow();
    EXPECT_TRUE(prompts.messages().empty()) << "no rescue offered";
    EXPECT_TRUE(printed(file).contains(QStringLiteral("Edited")));
}

namespace {

enum class Rescue { Refused, DialogCancelled, Saved, CopyFails };

struct RescueCase
{
    const char *name;
    Rescue rescue;
};

class RescueTest : public SessionTest, public ::testing::WithParamInterface<RescueCase>
{
};

} // namespace

// After three failed saves at close the operator is offered a copy under another name.
TEST_P(RescueTest, IsOfferedAfterThreeFailures)
{
    const Rescue rescue = GetParam().rescue;
    const QString file = path(QStringLiteral("show.t6show"));
    m_session->createShow(file, QSize(1920, 1080), RealWorld, 5.21, false);
    editShow();
    const QString copy = path(QStringLiteral("rescued.t6show"));
    FailingSaves saves(rescue == Rescue::CopyFails ? 4 : 3);
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(rescue == Rescue::Refused ? QMessageBox::No : QMessageBox::Yes);
        if (rescue != Rescue::Refused)
            prompts.choose(rescue == Rescue::DialogCancelled ? QString() : copy);
        if (rescue == Rescue::CopyFails)
            prompts.press(QMessageBox::Ok);
        m_session->closeShow();
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Failed to save show"));
        EXPECT_EQ(prompts.messages()[0].defaultButton, QMessageBox::Yes);
        if (rescue != Rescue::Refused) {
            EXPECT_EQ(prompts.files()[0].caption, QStringLiteral("Save As"));
            EXPECT_EQ(prompts.files()[0].directory, path(QStringLiteral("Copy of show.t6show")));
        }
        if (rescue == Rescue::CopyFails)
            EXPECT_EQ(prompts.messages()[1].text, QStringLiteral("The show could not be backed up, data may be lost"));
    }
    EXPECT_EQ(failureLines(logLines()), 3);
    EXPECT_EQ(QFile::exists(copy), rescue == Rescue::Saved);
    if (rescue == Rescue::Saved)
        EXPECT_TRUE(printed(copy).contains(QStringLiteral("Edited")));
    if (rescue == Rescue::CopyFails)
        EXPECT_EQ(logLines().filter(QStringLiteral("130 Could not save as show on close, ")).size(), 1);
    EXPECT_FALSE(m_session->hasShow());
    EXPECT_TRUE(publishedPath().isEmpty());
    EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, RescueTest,
                         ::testing::Values(RescueCase{"Refused", Rescue::Refused},
                                           RescueCase{"DialogCancelled", Rescue::DialogCancelled},
                                           RescueCase{"Saved", Rescue::Saved},
                                           RescueCase{"CopyFails", Rescue::CopyFails}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionTest, ClosingWithoutAShowDoesNothing)
{
    FailingSaves saves(0);
    KelTest::ScriptedPrompts prompts;
    ShowValues::setCurrentPixelPitch(3.0);
    m_session->closeShow();
    EXPECT_EQ(saves.attempts(), 0) << "not even a save";
    EXPECT_EQ(m_services.stopped, 0);
    EXPECT_EQ(ShowValues::currentPixelPitch(), 3.0);
}

TEST_F(SessionTest, ClosingResetsTheShowValuesAndTheServices)
{
    m_session->createShow(path(QStringLiteral("show.t6show")), QSize(1000, 500), OneToOne, 8.0, false);
    totalPixelCount() = 1234;
    m_session->closeShow();
    EXPECT_EQ(m_services.stopped, 1);
    EXPECT_EQ(ShowValues::currentInterpolationMode(), 0);
    EXPECT_EQ(ShowValues::currentPixelPitch(), 5.21);
    EXPECT_EQ(ShowValues::currentCanvasSize(), QSize(4096, 2160));
    EXPECT_EQ(totalPixelCount(), 0u);
}

TEST_F(SessionTest, SaveAsContinuesUnderTheNewNameAndACopyDoesNot)
{
    const QString file = path(QStringLiteral("show.t6show"));
    m_session->createShow(file, QSize(1920, 1080), RealWorld, 5.21, false);
    const QString copy = path(QStringLiteral("copy.t6show"));
    m_session->saveShowCopy(copy);
    EXPECT_EQ(m_session->showPath(), file);
    EXPECT_THROW(m_session->saveShowCopy(file), std::runtime_error);
    const QString renamed = path(QStringLiteral("renamed.t6show"));
    m_session->saveShowAs(renamed);
    EXPECT_EQ(m_session->showPath(), renamed);
    EXPECT_EQ(publishedPath(), renamed);
    EXPECT_EQ(printed(renamed), printed(copy));
    EXPECT_THROW(m_session->saveShowAs(path(QStringLiteral("no/such/folder/x.t6show"))), std::runtime_error);
    EXPECT_EQ(m_session->showPath(), renamed);
}

// A show kept as a folder holds its own files only: Save As into it, or into a folder below it,
// is refused, writes nothing there, and the session stays on the show it had.
TEST_F(SessionTest, SaveAsIntoTheFolderOfAShowIsRefused)
{
    const QString file = path(QStringLiteral("show.t6show"));
    m_session->createShow(file, QSize(1920, 1080), RealWorld, 5.21, false);
    ASSERT_TRUE(QDir(path(QString())).mkpath(QStringLiteral("foldershow/inner")));
    QFile index(path(QStringLiteral("foldershow/.tessella")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.close();
    for (const char *target : {"foldershow/copy2.t6show", "foldershow/inner/copy3.t6show"}) {
        SCOPED_TRACE(target);
        EXPECT_THROW(m_session->saveShowAs(path(QString::fromLatin1(target))), std::runtime_error);
        EXPECT_FALSE(QFileInfo::exists(path(QString::fromLatin1(target))));
        EXPECT_EQ(m_session->showPath(), file);
    }
}

// The crash programs' block carries the whole show path, also past the 255 bytes of its short
// field, so that the show travels with a crash report whatever its path's length.
TEST_F(SessionTest, TheShowPathIsPublishedWhateverItsLength)
{
    for (int length : {255, 256, 300}) {
        const QString name = QLatin1Char('/') + QString(length - 1, QLatin1Char('a'));
        ASSERT_TRUE(m_session->activateShow(name));
        EXPECT_EQ(publishedPath(), name) << length;
    }
}

// The reporter packs the show from its own working folder: a show opened by a name relative
// to the program's is published by its absolute path.
TEST_F(SessionTest, AShowOpenedByARelativeNameIsPublishedByItsAbsolutePath)
{
    struct WorkingFolder {
        QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(path(QStringLiteral("stage.t6show"))).absolutePath()));
    ASSERT_TRUE(m_session->activateShow(QStringLiteral("stage.t6show")));
    EXPECT_EQ(m_session->showPath(), QStringLiteral("stage.t6show"));
    EXPECT_EQ(publishedPath(), path(QStringLiteral("stage.t6show")));
}

// Opening another show while one is open saves the open one rather than dropping its edits.
TEST_F(SessionTest, OpeningAnotherShowSavesTheOpenOneFirst)
{
    const QString first = path(QStringLiteral("first.t6show"));
    const QString second = path(QStringLiteral("second.t6show"));
    m_session->createShow(second, QSize(1920, 1080), RealWorld, 5.21, false);
    m_session->createShow(first, QSize(1920, 1080), RealWorld, 5.21, false);
    editShow();
    m_session->loadShow(second);
    ASSERT_EQ(m_succeeded->count(), 3);
    EXPECT_EQ(m_session->showPath(), second);
    EXPECT_TRUE(printed(first).contains(QStringLiteral("Edited")));
}

// A start looks for shows saved at the last end; only a rescue makes the folder they go to, so a
// documents folder does not fill with empty folders start after start.
TEST(RescuedShowsFolder, IsMadeOnlyWhenAShowIsRescuedIntoIt)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    struct RestoreHome {
        QByteArray home;
        ~RestoreHome() { qputenv("HOME", home); }
    } restore{ownHome};
    const QString folder = RescuedShows::folder();
    ASSERT_TRUE(folder.startsWith(home.path())) << qPrintable(folder);

    EXPECT_TRUE(RescuedShows::takeNoted().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder)) << "looking for notes made the folder";

    const QString rescued = RescuedShows::unusedPath(QStringLiteral("/gone/show.t6show"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(rescued.startsWith(folder)) << qPrintable(rescued);
    RescuedShows::noteForNextStart(rescued);
    EXPECT_EQ(RescuedShows::takeNoted(), QStringList{rescued});
}

// The note of shows saved at the end as a FIFO, or a link to one: once, the note was opened to
// append and the program waited on it at its end for good. It is left as it stands, unwritten.
TEST(RescuedShowsFolder, ANoteThatIsAFifoOrALinkToOneIsNotWaitedOn)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    struct RestoreHome {
        QByteArray home;
        ~RestoreHome() { qputenv("HOME", home); }
    } restore{ownHome};
    const QString rescued = RescuedShows::unusedPath(QStringLiteral("/gone/show.t6show"));
    const QString note = QDir(RescuedShows::folder()).filePath(QStringLiteral(".saved at the end"));
    const QString fifo = home.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "a link to a FIFO" : "a FIFO");
        QFile::remove(note);
        if (linked)
            ASSERT_TRUE(QFile::link(fifo, note));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(note).constData(), 0600), 0);
        KelTest::FifoWatchdog watchdog(QFile::encodeName(fifo));
        KelTest::FifoWatchdog noteWatchdog(QFile::encodeName(note));
        RescuedShows::noteForNextStart(rescued);
        EXPECT_FALSE(watchdog.fired() || noteWatchdog.fired()) << "the note was waited on";
        EXPECT_TRUE(RescuedShows::takeNoted().isEmpty());
        struct stat standing {};
        ASSERT_EQ(::stat(QFile::encodeName(note).constData(), &standing), 0);
        EXPECT_TRUE(S_ISFIFO(standing.st_mode));
    }
}
