#include "ndi/ndi_source_discoverer.h"
#include "platform/ndi_runtime.h"
#include "support/hang_deadline.h"

#include "api/video_event.h"
#include "video_source_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

struct StandInCounters {
    int findersCreated, findersDestroyed, destroyCalls;
    bool lastShowLocal;
};

// The stand-in runtime's controls, reached through the same loaded copy the runtime uses.
class NdiStandIn
{
public:
    NdiStandIn()
    {
        const QByteArray path = QByteArray(KEL_NDI_STAND_IN_DIR) + "/" + NdiRuntime::kLibraryFile;
        // Loading the same file again gives the copy already in the process and raises its
        // reference count. This handle therefore keeps the library and its counters in place after
        // a runtime has unloaded. With RTLD_LOCAL the functions have to be looked up through the
        // handle.
        m_handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            return;
        setSources = reinterpret_cast<decltype(setSources)>(::dlsym(m_handle, "ndiStandInSetSources"));
        configure = reinterpret_cast<decltype(configure)>(::dlsym(m_handle, "ndiStandInConfigure"));
        counters = reinterpret_cast<decltype(counters)>(::dlsym(m_handle, "ndiStandInCounters"));
        reset = reinterpret_cast<decltype(reset)>(::dlsym(m_handle, "ndiStandInReset"));
        // The library can stay loaded between tests, so its state is cleared before each one
        // counts from zero.
        reset();
    }
    ~NdiStandIn()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    bool loaded() const { return m_handle && setSources && configure && counters && reset; }
    // Both lists must have the same length, because only the number of names is passed on. A null
    // entry is allowed and stands for a source without a name.
    void sources(std::vector<const char *> names, std::vector<const char *> urls)
    {
        setSources(names.data(), urls.data(), int(names.size()));
    }

    void (*setSources)(const char *const *, const char *const *, int) = nullptr;
    // The tests pass false for a runtime that reports itself incompatible, and 1 as the second
    // argument for a finder that cannot be made at first.
    void (*configure)(bool, int) = nullptr;
    StandInCounters (*counters)() = nullptr;
    void (*reset)() = nullptr;

private:
    void *m_handle = nullptr;
};

// Runs the event loop until `done` holds (bounded).
bool runUntil(const std::function<bool()> &done, int timeoutMs = KelTest::kHangDeadlineMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition that became true in the last turn still counts after the time
    // is up.
    return done();
}

class NdiDiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef __SANITIZE_THREAD__
        // The discovery thread hands its lists over through Qt's queued signals, whose locks
        // (futexes inside QtCore) ThreadSanitizer cannot see.
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Load") != 0)
            GTEST_SKIP() << "Qt's cross-thread signal delivery is invisible to ThreadSanitizer";
#endif
        qputenv("NDI_RUNTIME_DIR_V6", KEL_NDI_STAND_IN_DIR);
        ASSERT_TRUE(standIn.loaded()) << "the stand-in runtime was not built";
    }
    // Removed here rather than in the tests, so that it also happens when a fatal check ends a
    // test early.
    void TearDown() override { qunsetenv("NDI_RUNTIME_DIR_V6"); }

    NdiStandIn standIn;
};

} // namespace

TEST(NdiRuntimeTest, EachLoadFailureHasItsMessage)
{
    struct Case {
        const char *what;
        const char *folder; // null: variable unset
        std::string message;
    };
    // The cases fail at successive steps: finding the folder, loading the library and finding its
    // entry.
    const Case cases[] = {
        {"unset", nullptr, "132 Failed to initialise NDI: Runtime install directory not found"},
        {"no library", "/nonexistent/ndi", "132 Failed to initialise NDI: Runtime dll failed to load"},
        {"no load entry", KEL_NDI_WITHOUT_ENTRY_DIR, "132 Failed to initialise NDI: Runtime load function not found"},
    };
    for (const Case &c : cases) {
        // A null folder must remove the variable, since an earlier case or the environment may
        // have set it.
        if (c.folder)
            qputenv("NDI_RUNTIME_DIR_V6", c.folder);
        else
            qunsetenv("NDI_RUNTIME_DIR_V6");
        VideoSourceTest::LogRecorder log;
        NdiRuntime runtime;
        runtime.load();
        EXPECT_FALSE(runtime.isLoaded()) << c.what;
        EXPECT_EQ(log.take(), std::vector<std::string>{c.message}) << c.what;
        // Callers need no special case for a failed runtime: the dummy can be started and just has
        // an empty list.
        const auto discoverer = createNdiSourceDiscoverer(runtime);
        EXPECT_NE(dynamic_cast<DummyNdiSourceDiscoverer *>(discoverer.get()), nullptr) << c.what;
        discoverer->start();
        EXPECT_TRUE(discoverer->sources().empty());
    }
    qunsetenv("NDI_RUNTIME_DIR_V6");
}

// The name has to begin with Load: SetUp skips the other tests of this fixture under
// ThreadSanitizer, while this one uses no discovery thread.
TEST_F(NdiDiscoveryTest, LoadsChecksCompatibilityAndUnloads)
{
    VideoSourceTest::LogRecorder log;
    standIn.configure(false, 0);
    {
        NdiRuntime runtime;
        runtime.load();
        EXPECT_FALSE(runtime.isLoaded());
        // Read while the runtime still exists, so the call comes from the failed load and not from
        // the destructor.
        EXPECT_EQ(standIn.counters().destroyCalls, 1) << "an incompatible runtime is destroyed";
    }
    EXPECT_EQ(log.take(), std::vector<std::string>{"132 Failed to initialise NDI: Runtime reports not compatible"});

    standIn.configure(true, 0);
    // A folder that already ends in a separator gets a second one, which names the same file.
    qputenv("NDI_RUNTIME_DIR_V6", QByteArray(KEL_NDI_STAND_IN_DIR) + "/");
    NdiRuntime runtime;
    runtime.load();
    ASSERT_TRUE(runtime.isLoaded());
    EXPECT_NE(runtime.table(), nullptr);
    runtime.unload();
    // The second call does nothing, as the single cleanup message and the counter below show.
    runtime.unload();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"132 Successfully initialised NDI Runtime 5.9.9 stand-in",
                                                    "132 Cleaned up NDI Runtime"}));
    // One call from the incompatible runtime and one from the first unload. The destructor of the
    // first runtime and the repeated unload add none.
    EXPECT_EQ(standIn.counters().destroyCalls, 2);
}

TEST_F(NdiDiscoveryTest, ListsSourcesKeepsSizesAndPostsOnlyChanges)
{
    VideoSourceTest::VideoEventRecorder events;
    NdiRuntime runtime;
    runtime.load();
    ASSERT_TRUE(runtime.isLoaded());
    // Four entries give three sources, because the two equal Cam A entries share one key. The null
    // name remains a source of its own.
    standIn.sources({"Cam B", "Cam A", "Cam A", nullptr}, {"10.0.0.2:5961", "10.0.0.1:5961", "10.0.0.1:5961", "x:1"});
    auto discoverer = createNdiSourceDiscoverer(runtime);
    ASSERT_NE(dynamic_cast<NetworkNdiSourceDiscoverer *>(discoverer.get()), nullptr);
    discoverer->setAdapterIndex(3);
    discoverer->start();
    // Qt calls the filter installed last first, so the discoverer sees size reports ahead of
    // filters installed earlier.
    QCoreApplication::instance()->installEventFilter(discoverer.get());

    // The list is built on the discovery thread and reaches this one through the event loop, so it
    // has to be waited for.
    ASSERT_TRUE(runUntil([&] { return discoverer->sources().size() == 3; }));
    const NdiSource camA{"Cam A", "10.0.0.1:5961"};
    const NdiSource unnamed{QString(), "x:1"};
    auto sources = discoverer->sources();
    EXPECT_EQ(sources.begin()->first, unnamed) << "a null name is a null string, sorted first";
    EXPECT_TRUE(sources.begin()->first.name.isNull());
    EXPECT_EQ(sources.at(camA), QSize(1920, 1080)) << "new sources have the default size";
    EXPECT_TRUE(standIn.counters().lastShowLocal);
    // One event covers the whole list, not one for each source.
    EXPECT_EQ(events.takeKinds(), std::vector<int>{VideoEvent::NdiSourcesChanged});

    // The capture device reports the real size: kept, answered with the capture size event.
    QCoreApplication::postEvent(QCoreApplication::instance(),
                                new VideoEvent(VideoEvent::NdiDiscovery,
                                               QVariant::fromValue(NdiSourceResolution{camA, QSize(1280, 720)})));
    QCoreApplication::postEvent(
        QCoreApplication::instance(),
        new VideoEvent(VideoEvent::NdiDiscovery,
                       QVariant::fromValue(NdiSourceResolution{{"Nobody", "0.0.0.0:1"}, QSize(640, 480)})));
    const auto answered = events.take();
    ASSERT_EQ(answered.size(), 1u) << "both kind-14 events are consumed; the unknown source posts nothing";
    EXPECT_EQ(answered[0].kind, VideoEvent::CaptureInputSize);
    EXPECT_EQ(answered[0].payload.toSize(), QSize(1280, 720));

    // The same list again: nothing posted, the stored size stays.
    standIn.sources({"Cam B", "Cam A", nullptr}, {"10.0.0.2:5961", "10.0.0.1:5961", "x:1"});
    const int before = standIn.counters().findersCreated;
    QElapsedTimer settle;
    settle.start();
    // That nothing happens cannot be waited for as a condition, so the loop runs for a fixed 300
    // ms to let polls take place.
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(events.takeKinds().empty());
    EXPECT_EQ(discoverer->sources().at(camA), QSize(1280, 720));
    EXPECT_EQ(standIn.counters().findersCreated, before) << "one finder, polled continuously";

    standIn.sources({"Cam A"}, {"10.0.0.1:5961"});
    ASSERT_TRUE(runUntil([&] { return discoverer->sources().size() == 1; }));
    EXPECT_EQ(events.takeKinds(), std::vector<int>{VideoEvent::NdiSourcesChanged});
    // The reported size survives a change of the list as long as the source itself stays in it.
    EXPECT_EQ(discoverer->sources().at(camA), QSize(1280, 720));

    // The addresses differ from before, and the address is part of the key, so this Cam A is not
    // the one whose size was stored.
    standIn.sources({"Cam A", "Cam B", "Cam C"}, {"a", "b", "c"});
    ASSERT_TRUE(runUntil([&] { return discoverer->sources().size() == 3; }));
    // Drops the event of the new list, so that the one checked below can only come from the
    // shutdown.
    events.take();
    discoverer->shutdown();
    EXPECT_TRUE(discoverer->sources().empty());
    EXPECT_EQ(events.takeKinds(), std::vector<int>{VideoEvent::NdiSourcesChanged});
    EXPECT_EQ(standIn.counters().findersDestroyed, 1);
    discoverer.reset(); // shutting down twice is harmless
    EXPECT_TRUE(events.takeKinds().empty());
    // The runtime is unloaded last, after the discoverer that was created from it is gone.
    runtime.unload();
}

TEST_F(NdiDiscoveryTest, FinderThatCannotBeMadeIsAskedAgainLater)
{
    NdiRuntime runtime;
    runtime.load();
    ASSERT_TRUE(runtime.isLoaded());
    standIn.configure(true, 1);
    standIn.sources({"Cam A"}, {"a"});
    auto discoverer = createNdiSourceDiscoverer(runtime);
    discoverer->start();
    // Succeeds only if the discoverer tries again after the failed attempt; the count of 1 below
    // does not include that attempt.
    ASSERT_TRUE(runUntil([&] { return discoverer->sources().size() == 1; }));
    EXPECT_EQ(standIn.counters().findersCreated, 1);
    discoverer.reset();
    runtime.unload();
}
