// The Settings menu's dialogs and the fixture tools as the main window opens them.

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/tests/main_window_fixture.h"
#include "kel_app/widgets/device_setup/dmx_motion_settings_widget.h"
#include "kel_app/widgets/device_setup/network_interfaces_selection_widget.h"
#include "kel_app/widgets/dialogs/about_dialog.h"
#include "kel_app/widgets/dialogs/project_options_dialog.h"
#include "kel_app/widgets/fixtures/align_fixtures_widget.h"
#include "kel_app/widgets/fixtures/fixture_arrangement_dialog.h"
#include "kel_app/widgets/fixtures/paste_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

using namespace MainWindowTesting;

namespace {

QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *entry : menu->actions())
        texts << entry->text();
    return texts;
}

} // namespace

TEST_F(MainWindowTest, TheSettingsMenuOpensItsDialogs)
{
    MainWindow *w = window();
    closeShow();
    EXPECT_EQ(actionTexts(w->settingsMenu()), (QStringList{QStringLiteral("Show Options"), QStringLiteral("Preferences"),
                                                           QStringLiteral("Device && Firmware Library"),
                                                           QStringLiteral("About")}));
    const struct
    {
        const char *action;
        const char *dialog;
    } rows[] = {
        {"Preferences", "PreferencesDialog"},
        {"Show Options", ""}, // needs a show
        {"Hardware Settings", ""}, // in no menu, and this model keeps no controller settings
    };
    for (const auto &row : rows) {
        QAction *entry = w->action(QString::fromLatin1(row.action));
        ASSERT_TRUE(entry) << row.action;
        EXPECT_EQ(answerModal([entry] { entry->trigger(); }), QString::fromLatin1(row.dialog)) << row.action;
    }

    // The adapter choice the device setup view registered at start-up is a row of Preferences.
    bool framed = false;
    answerModal([w] { w->action(QStringLiteral("Preferences"))->trigger(); },
                [&framed](QDialog *dialog) { framed = dialog->findChild<NetworkInterfacesSelectionWidget *>(); });
    EXPECT_TRUE(framed);

    // About opens without blocking and goes when closed.
    w->action(QStringLiteral("About"))->trigger();
    QPointer<AboutDialog> about = w->findChild<AboutDialog *>();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_NE(about->windowModality(), Qt::NonModal);
    about->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(about);
}

// Whatever the operator did in the library dialog, the user fixture library loads again and
// its broken files are named in one box.
TEST_F(MainWindowTest, TheLibraryDialogReloadsTheUserFixtureLibrary)
{
    ASSERT_TRUE(window()->action(QStringLiteral("Device & Firmware Library"))->isEnabled());
    const QString broken = AppPaths::userLibraryFolder() + QStringLiteral("cut_off_user.xml");
    QDir().mkpath(AppPaths::userLibraryFolder());
    QFile::remove(broken);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_TEST_DATA_DIR "/broken_model.xml"), broken));
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    EXPECT_EQ(answerModal([] { window()->action(QStringLiteral("Device & Firmware Library"))->trigger(); }),
              QStringLiteral("DeviceAndFirmwareLibraryDialog"));
    QFile::remove(broken);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("User Fixture Library"));
    EXPECT_TRUE(prompts.messages()[0].text.startsWith(QStringLiteral("Failed to load the following fixtures:\n\n")));
    EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("cut_off_user"))) << prompts.messages()[0].text.toStdString();
}

// Show Options edits the open show through its DMX & K2 page: one undo step per OK, nothing on
// Cancel.
TEST_F(MainWindowEditTest, ShowOptionsStoreTheDmxPageAsOneUndoStep)
{
    MainWindow *w = window();
    QAction *options = w->action(QStringLiteral("Show Options"));
    ASSERT_TRUE(options->isEnabled());
    const int steps = ArchiveCommands::undoStack()->count();
    const auto edit = [](QDialog *dialog) {
        auto *page = qobject_cast<ProjectOptionsDialog *>(dialog)->tabs()->currentWidget();
        auto *dmx = qobject_cast<DmxMotionSettingsWidget *>(page);
        ASSERT_TRUE(dmx) << "the first tab is the DMX & K2 page";
        EXPECT_EQ(dmx->k2MulticastAddress(), 0xEFC30001u) << "the show's value";
        dmx->setK2MulticastAddress(0xEFC30007u);
    };
    const auto k2 = [this] {
        return committed<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                         ShowObjects::ProjectPropertiesId)->k2MulticastAddress;
    };
    EXPECT_EQ(answerModal([options] { options->trigger(); }, edit, false), QStringLiteral("ProjectOptionsDialog"));
    EXPECT_EQ(ArchiveCommands::undoStack()->count(), steps);
    EXPECT_EQ(k2(), 0xEFC30001u);
    answerModal([options] { options->trigger(); }, edit, true);
    EXPECT_EQ(ArchiveCommands::undoStack()->count(), steps + 1);
    EXPECT_EQ(k2(), 0xEFC30007u);
    ArchiveCommands::undo();
    EXPECT_EQ(k2(), 0xEFC30001u);
}

TEST_F(MainWindowEditTest, RenumberToolOpensOnTheSetupPageOnly)
{
    MainWindow *w = window();
    QAction *renumber = w->action(QStringLiteral("Renumber Tool"));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(answerModal([w] { QTest::keyClick(w, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier); }),
              QStringLiteral("RenumberDialog"));
    w->setView(MainWindow::Live);
    EXPECT_FALSE(renumber->isEnabled());
    EXPECT_EQ(answerModal([w] { w->showRenumberDialog(); }), QString());
    w->setView(MainWindow::Setup);
}

// A and S open the arrangement dialog on its page for two unlocked fixtures or groups; a
// locked one among them, or a single one, opens nothing.
TEST_F(MainWindowEditTest, AlignAndSpreadOpenForUnlockedSelectionsOnly)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {300, 0});
    const uint32_t locked = addFixture(3, {600, 0}, SmallShow::kPanelKey, true);
    const auto openedPage = [w](Qt::Key key) {
        // A closed dialog hands the activation back through the window system, which the
        // offscreen platform does not do: the window's shortcuts need it active.
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        QString page;
        const QString dialog = answerModal([w, key] { QTest::keyClick(w, key); }, [&page](QDialog *shown) {
            auto *arrange = qobject_cast<FixtureArrangementDialog *>(shown);
            page = arrange->tabs()->currentWidget() == static_cast<QWidget *>(arrange->alignPage()) ? "align" : "spread";
        });
        return dialog.isEmpty() ? QString() : page;
    };
    select({a, b});
    EXPECT_EQ(openedPage(Qt::Key_A), QStringLiteral("align"));
    EXPECT_EQ(openedPage(Qt::Key_S), QStringLiteral("spread"));
    select({a, locked});
    EXPECT_EQ(openedPage(Qt::Key_A), QString()) << "a locked fixture is not arranged";
    select({a});
    EXPECT_EQ(openedPage(Qt::Key_S), QString());

    const uint32_t group1 = addGroup({a});
    const uint32_t group2 = addGroup({b});
    GeometryCache::instance().processPending(); // the group outlines, as the application's refresh makes them
    KELSelectionManager::instance()->selectGroups(SmallShow::ids(100, {group1, group2}),
                                                  KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    ASSERT_EQ(KELSelectionManager::instance()->kind(), KELSelectionManager::GroupKind);
    EXPECT_EQ(openedPage(Qt::Key_A), QStringLiteral("align"));

    // The plan menu shows the same judgement.
    PlanSelection two;
    two.kind = 1;
    two.ids = SmallShow::ids(2000, {a, b});
    PlanSelection withLocked = two;
    withLocked.ids = SmallShow::ids(2000, {a, locked});
    for (const auto &[selection, enabled] : {std::pair{two, true}, std::pair{withLocked, false}}) {
        QMenu menu;
        w->buildPlanMenu(&menu, selection, std::nullopt);
        EXPECT_EQ(w->action(QStringLiteral("Align..."))->isEnabled(), enabled);
        EXPECT_EQ(w->action(QStringLiteral("Spread..."))->isEnabled(), enabled);
        w->resetPlanMenu();
    }
}

// Fixtures copied in another show ask whether they keep their numbers; a clash leaves only
// renumbering, Cancel pastes nothing, and a copy from this show never asks.
TEST_F(MainWindowEditTest, PastingFromAnotherShowAsksWhetherToKeepNumbers)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(5, {0, 0});
    select({a});
    w->editActions().copy(QUuid::createUuid());
    const auto pastedNumber = [] {
        const Pylon::bitvector selected = KELSelectionManager::instance()->selectedFixtures();
        return selected.count() == 1 ? SmallShow::committedNumber(uint32_t(*selected.begin())) : -1.0;
    };

    bool keepOffered = true;
    QString keepTip;
    const auto clash = [&](QDialog *dialog) {
        auto *paste = qobject_cast<PasteDialog *>(dialog);
        keepOffered = paste->keepNumbersButton()->isEnabled();
        keepTip = paste->keepNumbersButton()->toolTip();
    };
    EXPECT_EQ(answerModal([w] { w->pasteClipboard(); }, clash, true), QStringLiteral("PasteDialog"));
    EXPECT_FALSE(keepOffered);
    EXPECT_EQ(keepTip, QStringLiteral("Cannot keep fixture numbers - clash detected"));
    EXPECT_EQ(pastedNumber(), 1) << "renumbered from the fixture library panel's next number";

    const int steps = stack.count();
    EXPECT_EQ(answerModal([w] { w->pasteClipboard(); }, {}, false), QStringLiteral("PasteDialog"));
    EXPECT_EQ(stack.count(), steps) << "Cancel pastes nothing";

    select({a});
    w->editActions().deleteSelection(nullptr);
    ASSERT_FALSE(exists(a));
    const auto keep = [](QDialog *dialog) { qobject_cast<PasteDialog *>(dialog)->keepNumbersButton()->setChecked(true); };
    EXPECT_EQ(answerModal([w] { w->pasteClipboard(); }, keep, true), QStringLiteral("PasteDialog"));
    EXPECT_EQ(pastedNumber(), 5) << "the number it had in its own show";

    w->copySelection();
    EXPECT_EQ(answerModal([w] { w->pasteClipboard(); }), QString()) << "a copy from this show renumbers unasked";
    EXPECT_EQ(pastedNumber(), 2);
}
