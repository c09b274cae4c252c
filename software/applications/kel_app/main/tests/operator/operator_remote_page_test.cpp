// The DMX & Motion Control view as the operator enters it: its device tree shows the controls
// at once, the page keeps the operator's tab and view choices when another show opens, Return
// does not answer its question before deleting every control, a range typed over several
// light-control addresses spreads over them as one undoable step, and the protocol status lists
// the inputs the show's controls use.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/dialogs/edmx_status_widget.h"
#include "kel_app/widgets/dialogs/protocol_status_dialog.h"
#include "kel_app/widgets/devices/node_tree_views.h"
#include "kel_app/widgets/remote_control/colour_controls_data_set.h"
#include "kel_app/widgets/remote_control/control_rows.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/remote_control/remote_controls_spreadsheet.h"
#include "kel_app/archive_commands/archive_command_functions.h"

#include "node_tree_model.h"
#include "node_tree_sort_model.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <functional>
#include <limits>
#include <map>
#include <set>

namespace Operator {
namespace {

using namespace ShowObjects;
using RemoteControl::RemoteControlsPage;

int32_t firstFixtureOfShow()
{
    Archive::ArrayIterator<Fixture> fixtures(Archive::iterate(FIXTURE_ARRAY_ID));
    return fixtures.next() ? int32_t(fixtures.current()->objectId()) : -1;
}

// An RGB control on Art-Net universe 4 for the fixture, as the show commits it.
void patchColourControl(int32_t fixture)
{
    Archive::ChangeContext context;
    Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                       Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::ArtNet), 4, 1,
                                                                          FIXTURE_ARRAY_ID, uint32_t(fixture),
                                                                          Control::Colour::Rgb, 0, 0, 0, false)));
    context.commit();
}

// The first row below `parent`, at any depth, that `match` accepts.
QModelIndex findTreeRow(const QAbstractItemModel *model, const QModelIndex &parent,
                    const std::function<bool(const QModelIndex &)> &match)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (match(index))
            return index;
        const QModelIndex below = findTreeRow(model, index, match);
        if (below.isValid())
            return below;
    }
    return {};
}

void chooseItemData(QComboBox *box, int data)
{
    box->setCurrentIndex(box->findData(data));
}

class OperatorRemotePageTest : public OperatorTest
{
protected:
    // The page outlives the show: the next case finds it as a new operator would.
    void TearDown() override
    {
        if (RemoteControlsPage *page = window()->remoteControlsPage()) {
            page->tabBar()->setCurrentIndex(0);
            chooseItemData(page->lightViewModeBox(), RemoteControlsPage::PatchView);
            chooseItemData(page->displayModeBox(), 0);
            chooseItemData(page->motionViewModeBox(), RemoteControlsPage::MotionPatchView);
        }
        OperatorTest::TearDown();
    }

    // The view entered through its tool-bar action, as the operator enters it.
    RemoteControlsPage *enterRemoteControls()
    {
        if (!trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))))
            return nullptr;
        QCoreApplication::processEvents();
        return window()->currentView() == MainWindow::RemoteControls ? window()->remoteControlsPage() : nullptr;
    }

    void clickTab(RemoteControlsPage *page, int index)
    {
        QTabBar *tabs = page->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
};

// Entering the view from Setup, where the shared device tree shows devices and no controls: the
// page's tree shows the patched fixture with its patch at once, on either tab.
TEST_F(OperatorRemotePageTest, TheDeviceTreeShowsTheControlsOnEnteringTheView)
{
    const int32_t fixture = firstFixtureOfShow();
    ASSERT_GE(fixture, 0);
    patchColourControl(fixture);
    window()->show();

    RemoteControlsPage *page = enterRemoteControls();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->tabBar()->currentIndex(), 0);
    auto *tree = page->findChild<ConfiguredDevicesWidget *>();
    ASSERT_TRUE(tree);
    NodeTreeModel *model = program().nodeTree();
    EXPECT_EQ(model->displayFlags(), NodeTree::HideDevices | NodeTree::ShowColourControls);
    // The tree takes the show's changes in batches.
    QModelIndex patched;
    EXPECT_TRUE(waitFor([&] {
        patched = findTreeRow(tree->sortModel(), tree->view()->rootIndex(), [](const QModelIndex &index) {
            return index.data(NodeTree::ItemTypeRole).value<NodeTree::ItemType>() == NodeTree::ItemType::Fixture &&
                !index.data(NodeTree::PatchIconRole).value<QIcon>().isNull();
        });
        return patched.isValid();
    }));
    ASSERT_TRUE(patched.isValid()) << "no fixture in the page's tree shows its patch";
    EXPECT_EQ(patched.data(Qt::ToolTipRole).toString(), QStringLiteral("Fixture already patched"));

    // The motion tab, then Setup and back: the tree is the motion tab's again.
    clickTab(page, 1);
    ASSERT_EQ(page->currentControlType(), std::optional<int>(1));
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Setup"))));
    EXPECT_EQ(model->displayFlags(), NodeTree::DisplayFlags());
    ASSERT_EQ(enterRemoteControls(), page);
    EXPECT_EQ(model->displayFlags(), NodeTree::HideDevices | NodeTree::ShowMotionControls);
    EXPECT_EQ(tree->sortModel()->mapToSource(tree->view()->rootIndex()), model->controllerIndex());
}

// The operator's tab, view modes and live value display survive opening another show; the
// tables show the new show.
TEST_F(OperatorRemotePageTest, ThePageKeepsTheOperatorsChoicesAcrossAShowChange)
{
    patchColourControl(firstFixtureOfShow());
    window()->show();
    RemoteControlsPage *page = enterRemoteControls();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->patchDataSet()->getNumRows(), 1u);
    chooseItemData(page->lightViewModeBox(), RemoteControlsPage::LiveValuesView);
    chooseItemData(page->displayModeBox(), 1);
    clickTab(page, 1);
    chooseItemData(page->motionViewModeBox(), RemoteControlsPage::MotionConfigureView);
    ASSERT_EQ(page->currentControlType(), std::optional<int>(1));

    WallShow other;
    other.grid = QStringLiteral("2x1");
    QString error;
    const QString path = program().writeShow(other, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    page = enterRemoteControls();
    ASSERT_TRUE(page);

    EXPECT_EQ(page->tabBar()->currentIndex(), 1);
    EXPECT_EQ(page->currentControlType(), std::optional<int>(1));
    EXPECT_EQ(page->lightViewModeBox()->currentData().toInt(), int(RemoteControlsPage::LiveValuesView));
    EXPECT_EQ(page->displayModeBox()->currentData().toInt(), 1);
    EXPECT_EQ(page->motionViewModeBox()->currentData().toInt(), int(RemoteControlsPage::MotionConfigureView));
    EXPECT_EQ(program().nodeTree()->displayFlags(), NodeTree::HideDevices | NodeTree::ShowMotionControls);

    // The first show's control is gone from the tables; the new show's commits reach them.
    EXPECT_EQ(page->patchDataSet()->getNumRows(), 0u);
    patchColourControl(firstFixtureOfShow());
    EXPECT_EQ(page->patchDataSet()->getNumRows(), 1u);
}

// "Delete All Controls" with Return pressed on the real box: No is the button Return presses,
// and every light, motion and global control stays.
TEST_F(OperatorRemotePageTest, ReturnOnDeleteAllControlsKeepsEveryControl)
{
    WallShow wall;
    wall.globalArtNetUniverse = 3;
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    const int32_t fixture = firstFixtureOfShow();
    patchColourControl(fixture);
    {
        Archive::ChangeContext context;
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, -1,
                           Archive::ObjectPtr(std::make_unique<MotionControl>(int32_t(Control::ArtNet), uint16_t(9),
                                                                              FIXTURE_ARRAY_ID, uint32_t(fixture))));
        context.commit();
    }
    const auto globalStart = [] {
        const auto global = Archive::getObject<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
        return global ? int(global->startAddress) : -1;
    };
    const int start = globalStart();
    ASSERT_GT(start, 0) << "the show's global control is not patched";
    ASSERT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 1u);
    ASSERT_EQ(Archive::objectCount(MOTION_CONTROL_ARRAY_ID), 1u);

    window()->show();
    RemoteControlsPage *page = enterRemoteControls();
    ASSERT_TRUE(page);
    auto *deleteAll = findWidget<QToolButton>(page, QStringLiteral("Delete All Controls"));
    ASSERT_TRUE(deleteAll);

    // The box the operator sees, not a scripted answer.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QMessageBox::StandardButton returnPresses = QMessageBox::NoButton;
    const auto answered = whenShown<QMessageBox>([&returnPresses](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons()) {
            if (auto *push = qobject_cast<QPushButton *>(button); push && push->isDefault())
                returnPresses = box->standardButton(button);
        }
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(deleteAll, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&answered] { return *answered; })) << "no box asked";
    settle(50);

    EXPECT_EQ(returnPresses, QMessageBox::No);
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 1u);
    EXPECT_EQ(Archive::objectCount(MOTION_CONTROL_ARRAY_ID), 1u);
    EXPECT_EQ(globalStart(), start);
    EXPECT_FALSE(QApplication::activeModalWidget()) << "the box is still open";
}

// Six "Beam Bar" light controls on sACN 1: the operator selects the Address cells of the first
// six rows, types "21>31" and presses Enter. Each row takes its own value of the range, as the
// controls hold them; one Ctrl+Z puts all six back where they were.
TEST_F(OperatorRemotePageTest, ARangeTypedOverLightAddressesSpreadsOverTheRows)
{
    const FixtureTemplate *bar = FixtureLibrary::instance().findTemplate(FixtureTypeKey{2, 3, 7, 0});
    ASSERT_TRUE(bar);
    QVector<FixtureCreateInfo> bars;
    for (int i = 0; i < 6; ++i) {
        FixtureCreateInfo info = FixtureCreateInfo::fromTemplate(*bar);
        info.fixtureNumber = std::numeric_limits<double>::infinity();
        for (LayerCreateRecord &layer : info.layers)
            layer.offset = QPointF(500 + 400 * i, 6000);
        bars << info;
    }
    const QList<uint32_t> fixtures = ArchiveCommands::createFixtures(bars, false);
    ASSERT_EQ(fixtures.size(), 6);
    std::map<uint32_t, int> before; // control id -> start address
    {
        Archive::ChangeContext context;
        for (int i = 0; i < 6; ++i) {
            const uint32_t id = Archive::addObject(
                COLOUR_CONTROL_ARRAY_ID, -1,
                Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::sACN), 1, 1 + 3 * i, FIXTURE_ARRAY_ID,
                                                                   fixtures[i], Control::Colour::Rgb, 0, 0, 0, false)));
            before[id] = 1 + 3 * i;
        }
        context.commit();
    }
    const auto addresses = [] {
        std::map<uint32_t, int> held;
        Archive::ArrayIterator<ColourControl> controls(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
        while (controls.next())
            held[uint32_t(controls.current()->objectId())] = controls.current()->startAddress;
        return held;
    };
    ASSERT_EQ(addresses(), before) << "the show held other light controls";

    window()->show();
    RemoteControlsPage *page = enterRemoteControls();
    ASSERT_TRUE(page);
    chooseItemData(page->lightViewModeBox(), RemoteControlsPage::PatchView);
    Spreadsheet *sheet = page->patchViewer()->spreadsheet();
    ASSERT_TRUE(waitFor([sheet] { return sheet->dataCache().getNumRows() == 6u; }));
    const int column = sheet->dataCache().columnKeys().indexOf(RemoteControl::ColourControlsDataSet::Address);
    ASSERT_GE(column, 0);
    const auto cell = [sheet, column](int row) {
        return QPoint(sheet->columnX(column) + sheet->columnWidth(column) / 2, sheet->rowY(row) + sheet->rowHeight() / 2);
    };
    QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, cell(0));
    QTest::mouseClick(sheet, Qt::LeftButton, Qt::ShiftModifier, cell(5));
    QTest::keyClick(sheet, Qt::Key_Return);
    auto *editor = qobject_cast<QLineEdit *>(sheet->editor());
    ASSERT_TRUE(editor) << "Return opened no editor on the Address cells";
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("21>31"));
    const int steps = window()->undoStack()->index();
    QTest::keyClick(editor, Qt::Key_Enter);

    // Display row r holds 21 + r * (31 - 21) / 5, as the table spreads the range.
    std::map<uint32_t, int> expected;
    for (int row = 0; row < 6; ++row) {
        RowKey key;
        ASSERT_TRUE(sheet->adapter().getRowKey(uint32_t(row), key));
        const int32_t id = page->patchDataSet()->controlIdAt(uint32_t(RemoteControl::rowIndexOf(key)));
        ASSERT_TRUE(before.count(uint32_t(id))) << "display row " << row;
        expected[uint32_t(id)] = 21 + 2 * row;
    }
    EXPECT_EQ(addresses(), expected);
    EXPECT_EQ(window()->undoStack()->index(), steps + 1) << "the range is not one step";

    QApplication::setActiveWindow(window());
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(addresses(), before) << "one Undo did not put every address back";
}


// The protocol status the operator opens from the page lists the motion-control input from the
// first motion control a control file brings in (the input the receivers then subscribe), and
// nothing again once Ctrl+Z takes the import back.
TEST_F(OperatorRemotePageTest, TheProtocolStatusListsTheMotionInputFromTheFirstMotionControl)
{
    ASSERT_TRUE(program().openFreshShow());
    ASSERT_EQ(Archive::objectCount(MOTION_CONTROL_ARRAY_ID), 0u);
    window()->show();
    RemoteControlsPage *page = enterRemoteControls();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->protocolStatusButton());

    // "<protocol> <universe>" for every row of every tab of the dialog, opened with a click and
    // closed again.
    const auto listed = [page] {
        std::set<std::string> rows;
        const auto read = whenShown<ProtocolStatusDialog>([&rows](ProtocolStatusDialog *dialog) {
            for (int tab = 0; tab < dialog->tabs()->count(); ++tab) {
                const QAbstractItemModel *table = dialog->page(tab)->table()->model();
                for (int row = 0; row < table->rowCount(); ++row)
                    rows.insert(dialog->tabs()->tabText(tab).toStdString() + " "
                                + table->index(row, 0).data().toString().toStdString());
            }
            dialog->reject();
        });
        QTest::mouseClick(page->protocolStatusButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&read] { return *read; })) << "the protocol status did not open";
        return rows;
    };
    EXPECT_EQ(listed(), std::set<std::string>{}) << "a fresh show uses no input";

    const auto project = [] { return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId); };
    ASSERT_EQ(project()->motionControl, Control::Universe::sacn(1));
    QTemporaryDir files;
    const int steps = window()->undoStack()->index();
    KelTest::ScriptedPrompts prompts;
    importControls(prompts, 1,
                   "Motion Control Input, sACN 1\n"
                   "Name,Start Address,X Min Value,Y Min Value,Rotation Min Value,X Max Value,Y Max Value,"
                   "Rotation Max Value,X Min Position,Y Min Position,Rotation Min Position,X Max Position,"
                   "Y Max Position,Rotation Max Position\n"
                   "1,1,0,0,0,65535,65535,65535,-32768,-32768,-32768,32767,32767,32767\n",
                   files.filePath(QStringLiteral("motion.csv")));
    ASSERT_EQ(Archive::objectCount(MOTION_CONTROL_ARRAY_ID), 1u);
    ASSERT_EQ(window()->undoStack()->index(), steps + 1) << "the import is one step";
    EXPECT_EQ(listed(), std::set<std::string>{"sACN 1"});

    window()->activateWindow();
    QApplication::setActiveWindow(window());
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(MOTION_CONTROL_ARRAY_ID) == 0; })) << "Ctrl+Z took nothing back";
    EXPECT_EQ(listed(), std::set<std::string>{}) << "the last motion control left";
}

} // namespace
} // namespace Operator
