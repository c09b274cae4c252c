/*
 * Checks that a load manager reads GDTF files one after another in the background and stores their
 * content in a library. The fixture records the manager's two signals as "start X" and "done X" in
 * one list, and the tests compare that list to prove order, repeats and dropped requests.
 * Completions arrive while the event loop runs, so a test requests, waits and only then looks at
 * the results.
 */
#include "kel_app/appengine/mvr/gdtf_load_manager.h"
#include "support/hang_deadline.h"

#include "mvr_test_files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The manager works on the library it is given, so the library is declared first: it exists before
// the manager and outlives it.
class GdtfLoadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each file's only mode carries the file's name, so content stored under the wrong path
        // would show.
        for (const char *name : {"A", "B", "C"})
            ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath(QString::fromLatin1(name) + ".gdtf"),
                                                {QString::fromLatin1(name) + " mode"}));
        ASSERT_TRUE(library.updateFolder(dir.path()));
        QObject::connect(&manager, &GdtfLoadManager::startingLoad,
                         [this](const QString &p) { events << "start " + QFileInfo(p).baseName(); });
        QObject::connect(&manager, &GdtfLoadManager::loadCompleted,
                         [this](const QString &p) { events << "done " + QFileInfo(p).baseName(); });
    }
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name) + ".gdtf"); }
    // Runs the event loop until at least that many loads are done, and returns false at the
    // deadline. Surplus completions do not fail here; comparing the events finds them.
    bool waitFor(int completions)
    {
        return QTest::qWaitFor([&] { return events.filter("done").size() >= completions; }, KelTest::kHangDeadlineMs);
    }

    QTemporaryDir dir;
    Gdtf::Library library;
    GdtfLoadManager manager{&library};
    QStringList events;
};

TEST_F(GdtfLoadManagerTest, ReadsOneFileAtATimeInRequestOrder)
{
    manager.requestLoad(file("A"));
    manager.requestLoad(file("B"));
    manager.requestLoad(file("C"));
    EXPECT_TRUE(manager.dmxModes(file("A")).isEmpty()); // not before its completion
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(events, QStringList({"start A", "done A", "start B", "done B", "start C", "done C"}));
    EXPECT_EQ(manager.dmxModes(file("B")), QStringList({"B mode"}));
    EXPECT_TRUE(manager.isLoaded(file("C")));
}

TEST_F(GdtfLoadManagerTest, LoadedFilesAnswerAtOnce)
{
    // Asking the library directly reads A, so the request is answered within the call: no "start"
    // and no waiting.
    library.dmxModesForFile(file("A"));
    manager.requestLoad(file("A"));
    EXPECT_EQ(events, QStringList({"done A"}));
}

TEST_F(GdtfLoadManagerTest, ClearingTheQueueDropsWaitingFilesOnly)
{
    manager.requestLoad(file("A"));
    manager.requestLoad(file("B"));
    manager.clearQueue();
    manager.requestLoad(file("C"));
    ASSERT_TRUE(waitFor(2));
    // Leaves a wrongly kept B a little time to appear before the events are compared.
    QTest::qWait(20);
    EXPECT_EQ(events, QStringList({"start A", "done A", "start C", "done C"}));
    EXPECT_FALSE(manager.isLoaded(file("B")));
}

// B is requested twice while waiting, and both requests complete. A path the library has not
// indexed still gets its completion, but nothing is stored for it.
TEST_F(GdtfLoadManagerTest, RepeatedRequestsReadAgainAndUnknownPathsAreAnnounced)
{
    const QString unknown = dir.filePath("elsewhere.gdtf");
    manager.requestLoad(file("A"));
    manager.requestLoad(file("B"));
    manager.requestLoad(file("B"));
    manager.requestLoad(unknown);
    ASSERT_TRUE(waitFor(4));
    EXPECT_EQ(events.filter("done B").size(), 2);
    EXPECT_EQ(events.last(), "done elsewhere");
    EXPECT_FALSE(manager.isLoaded(unknown));
}

TEST_F(GdtfLoadManagerTest, DestroyingWhileReadingStoresNothing)
{
    {
        GdtfLoadManager shortLived(&library);
        shortLived.requestLoad(file("C"));
    }
    // The manager is gone while its read may still be running. Waiting for the pool and then
    // delivering pending events gives a late result its chance to reach the library, which must
    // stay without it.
    QThreadPool::globalInstance()->waitForDone(10000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(library.isLoaded(file("C")));
}

} // namespace
