// What the start-up and the opening of a show give the operator and the video engine: the
// engine's capture gets the main window's native window, and the busy notice names the start
// of the video engine.

#include "composed_program.h"

#include "kel_app/gui_common/widgets/popup_progress_widget.h"

#include <QTimer>
#include <QWindow>

#include <dlfcn.h>

namespace Operator {
namespace {

using OperatorStartUpTest = OperatorTest;

// The stand-in media-server capture library (loaded from TESSELLADIR) keeps the window its
// initialisation was given.
struct RudarStandInCounters
{
    int32_t initialiseCalls, cleanupCalls, attachCalls, frameCalls;
    uint32_t lastAdaptor, lastHandle;
    uintptr_t lastWindow;
};

TEST_F(OperatorStartUpTest, TheVideoEngineCapturesWithTheMainWindowsNativeWindow)
{
    const QByteArray library = qgetenv("TESSELLADIR") + "/software/components/rudar_capture/bin/librudar_capture.so";
    void *handle = ::dlopen(library.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        GTEST_SKIP() << "the stand-in capture library is not loaded: " << library.constData();
    using Counters = RudarStandInCounters (*)();
    auto counters = reinterpret_cast<Counters>(::dlsym(handle, "rudarStandInCounters"));
    ASSERT_TRUE(counters);
    ASSERT_TRUE(window()->windowHandle());
    const RudarStandInCounters seen = counters();
    ::dlclose(handle);
    EXPECT_GE(seen.initialiseCalls, 1);
    EXPECT_EQ(seen.lastWindow, uintptr_t(window()->windowHandle()->winId()));
}

TEST_F(OperatorStartUpTest, OpeningAShowShowsTheVideoEngineStarting)
{
    QStringList texts;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = window()->busyPopup()->text();
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
    });
    watch.start(1);
    ASSERT_TRUE(program().openFreshShow());
    watch.stop();
    texts << window()->busyPopup()->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Starting video engine"))) << qPrintable(texts.join('|'));
}

} // namespace
} // namespace Operator
