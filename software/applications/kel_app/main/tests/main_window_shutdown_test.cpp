// Closing the main window. It ends the event loop and checks the window's stored geometry,
// so it runs in a process of its own, on a fresh window and fresh settings.

#include "kel_app/main/tests/main_window_fixture.h"

using namespace MainWindowTesting;

namespace {
class MainWindowShutdownTest : public MainWindowTest
{
};
} // namespace

// Last: the window closes, saving the show and its geometry.
TEST_F(MainWindowShutdownTest, ClosingSavesTheShowAndTheGeometryUnlessTheOperatorKeepsAFailedShow)
{
    if (!inOwnProcess())
        return;
    MainWindow *w = window();
    openShow();
    w->setWindowState(Qt::WindowNoState);
    w->setGeometry(QRect(20, 30, 700, 520));
    VersionedSettings *settings = appUnderTest()->settings();
    settings->remove(QStringLiteral("Geometry"));

    // A failed save asks; Cancel keeps the program running with the show open.
    showLifeCycleUnderTest().saveResult = false;
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Cancel);
        EXPECT_FALSE(w->close());
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages()[0].customButtons,
                  (QStringList{QStringLiteral("Save As..."), QStringLiteral("Quit anyway")}));
        EXPECT_EQ(prompts.messages()[0].text, QStringLiteral("Failed to save show."));
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(showLifeCycleUnderTest().hasShow());
    EXPECT_FALSE(settings->value(QStringLiteral("Geometry")).isValid());

    // Quit anyway goes on as a good save does: geometry stored, the event loop told to end.
    {
        KelTest::ScriptedPrompts prompts;
        prompts.pressCustom(1);
        EXPECT_TRUE(w->shutdown());
    }
    const QByteArray stored = settings->value(QStringLiteral("Geometry")).toByteArray();
    ASSERT_FALSE(stored.isEmpty());
    settings->remove(QStringLiteral("Geometry"));

    showLifeCycleUnderTest().saveResult = true;
    showLifeCycleUnderTest().calls.clear();
    EXPECT_TRUE(w->close()) << "a good save asks nothing";
    EXPECT_EQ(showLifeCycleUnderTest().calls, QStringList{QStringLiteral("save")});
    QWidget probe;
    ASSERT_TRUE(probe.restoreGeometry(settings->value(QStringLiteral("Geometry")).toByteArray()));
    EXPECT_EQ(probe.geometry(), QRect(20, 30, 700, 520));

    // The quit then closes the pages and the show.
    showLifeCycleUnderTest().calls.clear();
    w->closeAtQuit();
    EXPECT_EQ(showLifeCycleUnderTest().calls, QStringList{QStringLiteral("close")});
    EXPECT_FALSE(w->pageStack());
}
