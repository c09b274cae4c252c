// Small links between the window's parts as the operator meets them: the space bar that drags
// a plan holds off the fixture type list, the Video Input Wizard belongs to its view, and the
// quick addressing bar stays at the tool bar's end when the window is resized; the screens and
// keys of the window read and answer as everywhere else.

#include "composed_program.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/quick_addressing_widget.h"
#include "kel_app/widgets/dialogs/project_options_dialog.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/remote_control/remote_controls_spreadsheet.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "input/ip_address_edit.h"
#include "sections/group_section_box.h"
#include "tessella_style/widgets/card_button.h"

#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "plan_view.h"
#include "support/scripted_prompts.h"

#include <QImage>
#include <QListView>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <functional>
#include <set>

namespace Operator {
namespace {

// A bridge cabled to a chain of two "Tile 500" panels numbered 33 and 34, which no fixture of
// the show drives: quick addressing has both to address.
const char kUnaddressedPanels[] = R"({
  "units": [
    { "mac": "02:00:00:00:0e:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [1, 1, 1], "port": 21, "linkA": "0x200", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x201", "linkB": "0x200",
          "features": { "0": "0021", "5": "00", "6": "0000" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 5, "linkB": "0x201",
          "features": { "0": "0022", "5": "00", "6": "0000" } }
      ] }
  ]
})";

using OperatorWindowSeamsTest = OperatorTest;

// The space bar held over either plan drags it; meanwhile no fixture type can be picked.
TEST_F(OperatorWindowSeamsTest, TheSpaceBarHoldsOffTheFixtureTypeListWhileItDragsAPlan)
{
    window()->show();
    auto *dispenser = window()->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser && dispenser->typeList());
    QListView *types = dispenser->typeList();
    const struct
    {
        const char *view;
        MainWindow::View enter;
        MainWindow::Page page;
    } cases[] = {{"Setup", MainWindow::Setup, MainWindow::SetupPage}, {"Live", MainWindow::Live, MainWindow::LivePage}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(trigger(window()->viewAction(c.enter)));
        auto *plan = window()->page(c.page)->findChild<PlanView *>();
        ASSERT_TRUE(plan);
        ASSERT_TRUE(types->isEnabled());
        QTest::keyPress(plan, Qt::Key_Space);
        EXPECT_FALSE(types->isEnabled()) << "held";
        QTest::keyRelease(plan, Qt::Key_Space);
        EXPECT_TRUE(types->isEnabled()) << "released";
    }
}

// The Video Input Wizard is offered in the Video Input view alone.
TEST_F(OperatorWindowSeamsTest, TheVideoInputWizardIsOfferedInItsViewOnly)
{
    QAction *wizard = findAction(window(), QStringLiteral("Video Input Wizard"));
    ASSERT_TRUE(wizard);
    for (MainWindow::View view : {MainWindow::VideoInput, MainWindow::Setup, MainWindow::Live,
                                  MainWindow::RemoteControls, MainWindow::Colour, MainWindow::ThermalThrottling,
                                  MainWindow::VideoInput}) {
        QAction *enter = window()->viewAction(view);
        ASSERT_TRUE(enter);
        if (!enter->isEnabled())
            continue; // a page this program does not build
        ASSERT_TRUE(trigger(enter));
        ASSERT_EQ(window()->currentView(), view);
        EXPECT_EQ(wizard->isEnabled(), view == MainWindow::VideoInput) << "view " << int(view);
    }
}

// Quick addressing runs with its bar below the tool bar's right end; the window narrows and
// widens: the bar keeps its place at that end, inside the window.
TEST_F(OperatorWindowSeamsTest, TheQuickAddressingBarKeepsItsPlaceWhenTheWindowIsResized)
{
    OPERATOR_REQUIRE_NETWORK();
    // A box here ("No more devices were found") fails the case rather than waiting for a click.
    KelTest::ScriptedPrompts prompts;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(kUnaddressedPanels)) << qPrintable(devices.error());
    MainWindow *w = window();
    // However the case ends: no run, the window's size back, the units gone.
    struct Restore
    {
        MainWindow *w;
        QSize size;
        EmulatedDevices &devices;
        ~Restore()
        {
            w->stopQuickAddressing();
            w->resize(size);
            devices.peer().command(QStringLiteral("quit"), nullptr, 200);
        }
    } restore{w, w->size(), devices};
    w->show();
    w->resize(1600, 900);
    QAction *quick = findAction(w, QStringLiteral("Quick Addressing Tool"));
    ASSERT_TRUE(waitFor(
        [&] {
            return quick && quick->isEnabled() && program().nodeController() &&
                program().nodeController()->nodeObjectId(NodeAddress(MacAddress{0x02, 0, 0, 0, 0x0E, 0x01}, 2, 2)) >= 0;
        }, KelTest::kHangDeadlineMs))
        << "the panels were not found";
    // The show's fixtures wait for devices; ones that an earlier case's devices still drive
    // would turn this into another question.
    if (Archive::getArray(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) &&
        Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) != 0)
        GTEST_SKIP() << "devices of an earlier case still drive this show's fixtures";
    ASSERT_TRUE(trigger(quick));
    ASSERT_TRUE(w->quickAddressingActive()) << "quick addressing found nothing to address";
    QuickAddressingWidget *bar = w->quickAddressingBar();
    ASSERT_TRUE(bar);
    settle(700); // the bar slides in
    const auto fromRightEnd = [w, bar] { return w->mainToolBar()->geometry().right() - bar->geometry().right(); };
    const int placed = fromRightEnd();
    const int top = bar->y();

    for (const QSize resized : {QSize(1100, 800), QSize(1800, 950)}) {
        w->resize(resized);
        QCoreApplication::processEvents();
        ASSERT_EQ(w->size(), resized);
        EXPECT_EQ(fromRightEnd(), placed) << resized.width();
        EXPECT_EQ(bar->y(), top);
        EXPECT_TRUE(w->rect().contains(bar->geometry())) << resized.width();
    }
}


// Distinct colours along the middle of a sheet's header row, over its columns.
int headerColours(RemoteControl::RemoteControlsSpreadsheetViewer *viewer)
{
    Spreadsheet *sheet = viewer->spreadsheet();
    const QImage image = sheet->grab().toImage();
    const int y = sheet->headerHeight() / 2;
    const int right = std::min(image.width(), sheet->frozenWidth() + sheet->contentWidth());
    std::set<QRgb> colours;
    for (int x = 2; x < right; ++x)
        colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Presses Escape on the widget with focus in a dialog as it shows (or on `field` of it); whether
// that closed it. A dialog that stays open is closed, so that the case goes on.
template <class Dialog>
bool escapeCloses(QAction *opener, const std::function<QWidget *(Dialog *)> &field)
{
    bool closed = false;
    auto ran = whenShown<Dialog>([&](Dialog *dialog) {
        QWidget *target = field ? field(dialog) : nullptr;
        if (target)
            target->setFocus();
        else
            target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(target, Qt::Key_Escape);
        QCoreApplication::processEvents();
        closed = !dialog->isVisible();
        if (!closed)
            dialog->reject();
    });
    if (!trigger(opener) || !waitFor([&ran] { return *ran; }))
        return false;
    return closed;
}

// What the operator reads and presses across the window: tables draw their headings with no
// rows, sections carry their titles, Escape closes Show Options, tool tips give shortcuts in
// one form.
TEST_F(OperatorWindowSeamsTest, ScreensAndKeysReadAndAnswerAlike)
{
    window()->resize(1280, 800);
    window()->show();
    const struct
    {
        const char *name;
        std::function<void()> check;
    } cases[] = {
        {"the light and motion tables draw their headings without rows",
         [] {
             ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("DMX & Motion Control"))));
             RemoteControl::RemoteControlsPage *page = program().mainWindow()->remoteControlsPage();
             ASSERT_TRUE(page);
             for (int tab : {0, 1}) {
                 page->tabBar()->setCurrentIndex(tab);
                 QCoreApplication::processEvents();
                 RemoteControl::RemoteControlsSpreadsheetViewer *viewer =
                     tab == 0 ? page->patchViewer() : page->motionViewer();
                 ASSERT_TRUE(viewer && viewer->isVisible()) << "tab " << tab;
                 ASSERT_EQ(viewer->spreadsheet()->dataCache().getNumRows(), 0u) << "tab " << tab;
                 EXPECT_GT(headerColours(viewer), 1) << "tab " << tab << " draws no headings";
             }
             page->tabBar()->setCurrentIndex(0);
             ASSERT_TRUE(trigger(program().mainWindow()->viewAction(MainWindow::Setup)));
         }},
        {"the MVR import wizard's type section matches types and modes",
         [] {
             const QByteArray scene =
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                 "<GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><UserData/><Scene><Layers>"
                 "<Layer name=\"None\" uuid=\"00000000-0000-0000-0000-000001000000\"><ChildList>"
                 "<Fixture name=\"Bar\" uuid=\"5B1C0E2A-0D3F-4E52-9A61-7C8D9E0F1A2C\">"
                 "<Matrix>{1,0,0}{0,1,0}{0,0,1}{500,500,0}</Matrix>"
                 "<GDTFSpec>Beam_Bar.gdtf</GDTFSpec><GDTFMode>Basic</GDTFMode>"
                 "<Addresses><Address break=\"0\">1</Address></Addresses>"
                 "<FixtureID>40</FixtureID><UnitNumber>0</UnitNumber><FixtureTypeId>0</FixtureTypeId>"
                 "<CustomId>0</CustomId></Fixture></ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
             QTemporaryDir folder;
             const QString file = folder.filePath(QStringLiteral("bar.mvr"));
             ASSERT_TRUE(
                 MvrTestFiles::writeFile(file, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}})));
             KelTest::ScriptedPrompts prompts;
             prompts.choose(file);
             QStringList titles;
             auto wizardRan = whenShown<MvrImportWizard>([&titles](MvrImportWizard *wizard) {
                 if (auto *page = qobject_cast<TypeAndModePage *>(wizard->currentPage()))
                     for (GroupSectionBox *box : page->findChildren<GroupSectionBox *>())
                         titles << box->title();
                 wizard->reject();
             });
             auto hub = whenShown<ImportExportDialog>([](ImportExportDialog *dialog) {
                 QTest::mousePress(dialog->card(ImportExportDialog::ImportMvr), Qt::LeftButton);
             });
             ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
             ASSERT_TRUE(waitFor([&wizardRan] { return *wizardRan; }));
             EXPECT_TRUE(titles.contains(QStringLiteral("Match Fixture Type & Modes")))
                 << qPrintable(titles.join(QStringLiteral(", ")));
         }},
        {"Escape closes Show Options as it opens",
         [] {
             EXPECT_TRUE(escapeCloses<ProjectOptionsDialog>(findAction(program().mainWindow(), QStringLiteral("Show Options")), {}));
         }},
        {"Escape closes Show Options from its K2 address field",
         [] {
             EXPECT_TRUE(escapeCloses<ProjectOptionsDialog>(
                 findAction(program().mainWindow(), QStringLiteral("Show Options")),
                 [](ProjectOptionsDialog *dialog) -> QWidget * { return dialog->findChild<IPAddressEdit *>(); }));
         }},
        {"tool tips give a shortcut in brackets",
         [] {
             const QRegularExpression shortcut(QStringLiteral("Ctrl\\+"));
             const QRegularExpression bracketed(QStringLiteral("\\((Ctrl|Shift|Alt)\\+[^)]+\\)$"));
             int withShortcut = 0;
             for (QToolBar *bar : program().mainWindow()->findChildren<QToolBar *>()) {
                 for (QAction *action : bar->actions()) {
                     const QString tip = action->toolTip();
                     if (!tip.contains(shortcut))
                         continue;
                     ++withShortcut;
                     EXPECT_TRUE(bracketed.match(tip).hasMatch()) << qPrintable(tip);
                 }
             }
             EXPECT_GE(withShortcut, 4);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

} // namespace
} // namespace Operator
