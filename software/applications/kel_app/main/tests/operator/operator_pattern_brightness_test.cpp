// The shipped panels name their Brightness as the test patterns' intensity. Once Quick Addressing
// or an identify highlight is over, each panel is back at the brightness the show gives it (the
// working preset's value for it) or, where the show gives none, at the one it had: never dark.
// Judged by what the emulated panels hold.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_recorded_lines.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/unconfig_confirm_message_box.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/devices/node_tree_views.h"
#include "node_tree_model.h"
#include "kel_app/widgets/plan/kel_selection_manager.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace Operator {
namespace PatternBrightnessCases {
namespace {

const char kUnit[] = "02:00:00:00:0a:01";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0a, 0x01};
constexpr uint8_t kBrightness = 6;
constexpr uint8_t kIdentify = 9;
// What the panels hold of their brightness on their own, and what the show gives them.
const QString kTheirs = QStringLiteral("8000");
const QString kShows = QStringLiteral("b333");

NodeAddress panel(uint8_t index)
{
    return NodeAddress(kUnitMac, index, index);
}

// A feature as the emulated panel holds it, in hex.
QString featureOf(EmulatedDevices &devices, uint8_t index, uint8_t feature)
{
    QStringList output;
    if (!devices.command(QStringLiteral("state %1 %2").arg(QLatin1String(kUnit)).arg(index), &output))
        return QStringLiteral("no state");
    const QRegularExpression value(QStringLiteral("features=(?:\\S*,)?%1:([0-9a-f]+)").arg(feature));
    for (const QString &line : output) {
        const QRegularExpressionMatch match = value.match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QStringLiteral("none in: ") + output.join(QLatin1Char('|'));
}

// Both panels' brightness, "first second", once it is `expected` (or as it is when time is up).
std::string waitForBrightness(EmulatedDevices &devices, const QString &expected)
{
    QString seen;
    waitFor(
        [&] {
            seen = featureOf(devices, 1, kBrightness) + QLatin1Char(' ') + featureOf(devices, 2, kBrightness);
            return seen == expected + QLatin1Char(' ') + expected;
        }, KelTest::kHangDeadlineMs);
    return seen.toStdString();
}

// The fixture a panel drives, -1 for none.
int drivenFixture(NodeAddress device)
{
    NodeController *nodes = program().nodeController();
    AssociationController *associations = AssociationController::instance();
    const int node = nodes ? nodes->nodeObjectId(device) : -1;
    return node >= 0 && associations ? associations->fixtureForNode(node) : -1;
}

// The show gives the panels numbered 1 and 2 their brightness, as a show whose working preset
// holds the devices' settings does.
::testing::AssertionResult showGivesBrightness(const QString &hex)
{
    using namespace ShowObjects;
    const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, uint32_t(program().nodeController()->nodeObjectId(panel(1))));
    if (!node)
        return ::testing::AssertionFailure() << "panel 1 is not known";
    FeatureCaptureProperties features;
    for (uint16_t number : {1, 2})
        features.fixtureFeatures.push_back({number, node->typeKey, {{kBrightness, QByteArray::fromHex(hex.toLatin1())}}});
    Archive::ChangeContext context;
    const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    if (!preset)
        return ::testing::AssertionFailure() << "the show has no working preset";
    preset->setFeatureProperties(features);
    context.commit();
    return ::testing::AssertionSuccess();
}

// Runs `act` on the first visible box of type T once it shows, after a person's pause.
template <class T>
std::shared_ptr<bool> answerAtAPersonsPace(std::function<void(T *)> act)
{
    return whenShown<T>([act](T *box) {
        settle(300);
        act(box);
    });
}

void clickButton(QMessageBox *box, QMessageBox::StandardButton which)
{
    if (QAbstractButton *button = box->button(which))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        box->reject();
}

// Quick Addressing from its tool bar button, Yes to unaddressing the running panels, S to
// confirm, each lit panel's fixture clicked until the run reports its end, and OK.
void quickAddressBothPanels()
{
    MainWindow *w = program().mainWindow();
    QuickAddressingTool *tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QString question;
    const auto asked = answerAtAPersonsPace<QMessageBox>([&question](QMessageBox *box) {
        question = box->text();
        clickButton(box, QMessageBox::Yes);
    });
    const auto confirmed =
        answerAtAPersonsPace<UnconfigConfirmMessageBox>([](UnconfigConfirmMessageBox *box) { QTest::keyClick(box, Qt::Key_S); });
    QWidget *button = w->mainToolBar()->widgetForAction(toolBarAction(w, QStringLiteral("Quick Addressing Tool")));
    ASSERT_TRUE(button && button->isEnabled()) << "Quick Addressing is not offered";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return *asked && *confirmed; }))
        << "Quick Addressing did not ask and confirm: the first box said \"" << qPrintable(question) << "\"";
    EXPECT_EQ(question, QStringLiteral("Some devices are already addressed and running. "
                                       "Would you like to unaddress these and start from scratch?"));
    ASSERT_TRUE(waitFor([tool] { return tool->isRunning(); })) << "quick addressing did not start";

    std::shared_ptr<bool> finished;
    for (int step = 0; step < 2 && tool->isRunning(); ++step) {
        const NodeAddress current = tool->currentDevice();
        ASSERT_TRUE(current == panel(1) || current == panel(2)) << "lit: " << std::hex << current.value();
        const int fixture = fixtureNumbered(current == panel(1) ? 1 : 2);
        ASSERT_GE(fixture, 0);
        if (step == 1)
            finished = answerAtAPersonsPace<QMessageBox>([](QMessageBox *box) { clickButton(box, QMessageBox::Ok); });
        settle(QApplication::doubleClickInterval() + 50);
        click(setupView(w)->viewport(), layerPoint(w, uint32_t(fixture)));
        ASSERT_TRUE(waitFor([&] { return !tool->isRunning() || tool->currentDevice() != current; }))
            << "the click on fixture " << fixture << " did not address the panel";
    }
    ASSERT_TRUE(finished && waitFor([&finished] { return *finished; })) << "the run did not report its end";
    EXPECT_FALSE(tool->isRunning());
}

// Identify for highlighting, both panels clicked in Configured Devices, H, and H again.
void identifyBothPanels(EmulatedDevices &devices)
{
    MainWindow *w = program().mainWindow();
    PreferencesManager *preferences = PreferencesManager::instance();
    const QVariant before = preferences->value(PreferencesManager::UseIdentifyForHighlight);
    preferences->setValue(PreferencesManager::UseIdentifyForHighlight, true);
    const auto restore = qScopeGuard([&] { preferences->setValue(PreferencesManager::UseIdentifyForHighlight, before); });
    QAction *highlight = program().application()->deviceActions()->highlightSelectedAction();

    auto *tree = showSetupPanel<ConfiguredDevicesWidget>();
    ASSERT_TRUE(tree);
    QTreeView *view = tree->view();
    view->expandAll();
    settle(50);
    const auto rowOf = [view](uint8_t index) {
        const int node = program().nodeController()->nodeObjectId(panel(index));
        QModelIndex row = program().nodeTree()->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, uint32_t(node));
        if (auto *proxy = qobject_cast<QAbstractProxyModel *>(view->model()))
            row = proxy->mapFromSource(row);
        return row;
    };
    ASSERT_TRUE(rowOf(1).isValid() && rowOf(2).isValid()) << "the panels have no rows";
    clickRow(view, rowOf(1));
    settle(QApplication::doubleClickInterval() + 50);
    clickRow(view, rowOf(2), Qt::ControlModifier);
    ASSERT_EQ(KELSelectionManager::instance()->ids(ShowObjects::NODE_ARRAY_ID).count(), 2u)
        << "the clicks did not select both panels";
    settle(300);
    sendKeys(w, QKeySequence(Qt::Key_H));
    ASSERT_TRUE(highlight->isChecked()) << "H did not highlight";
    ASSERT_TRUE(waitFor([&] { return featureOf(devices, 1, kIdentify) == "01" && featureOf(devices, 2, kIdentify) == "01"; },
                        KelTest::kHangDeadlineMs))
        << "the panels do not identify: " << qPrintable(featureOf(devices, 1, kIdentify)) << " "
        << qPrintable(featureOf(devices, 1, 5)) << " " << qPrintable(featureOf(devices, 1, kBrightness));
    settle(300);
    sendKeys(w, QKeySequence(Qt::Key_H));
    ASSERT_FALSE(highlight->isChecked()) << "H did not end the highlight";
    EXPECT_TRUE(waitFor([&] { return featureOf(devices, 1, kIdentify) == "00" && featureOf(devices, 2, kIdentify) == "00"; },
                        KelTest::kHangDeadlineMs))
        << "the panels still identify";
}

enum class Ending { QuickAddressing, IdentifyHighlight };

struct BrightnessCase
{
    const char *name;
    Ending ending;
    bool showGivesOne;
};

class OperatorPatternBrightnessTest : public OperatorTest, public ::testing::WithParamInterface<BrightnessCase>
{
};

// Two panels of the default wall show's type, numbered 1 and 2, running at their own brightness.
TEST_P(OperatorPatternBrightnessTest, PanelsEndAtTheShowsBrightness)
{
    OPERATOR_REQUIRE_NETWORK();
    const BrightnessCase &row = GetParam();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(1, 2, QByteArrayLiteral(R"("5": "00", "6": "8000", "9": "00")"))))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor(
        [] {
            return drivenFixture(panel(1)) == fixtureNumbered(1) && drivenFixture(panel(2)) == fixtureNumbered(2)
                && fixtureNumbered(2) >= 0 && Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 2;
        }, KelTest::kHangDeadlineMs))
        << "the panels did not take their fixtures";
    const QString expected = row.showGivesOne ? kShows : kTheirs;
    if (row.showGivesOne)
        ASSERT_TRUE(showGivesBrightness(kShows));
    const std::string both = (expected + QLatin1Char(' ') + expected).toStdString();
    ASSERT_EQ(waitForBrightness(devices, expected), both)
        << "the panels do not run at the brightness the show gives them";

    window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    if (row.ending == Ending::QuickAddressing)
        quickAddressBothPanels();
    else
        identifyBothPanels(devices);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(waitForBrightness(devices, expected), both)
        << "the panels are not back at the show's brightness";
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

class OperatorPanelOwnChangeTest : public OperatorTest
{
};

// The panels took their fixtures a moment ago and run the show's brightness. Panel 1's own
// controls then change its brightness, and it asks to be read. No other controller is on the
// network and no write number but this program's was applied: the change is the panel's own,
// taken as it is, never written over with the show's pattern state, and said of no controller.
TEST_F(OperatorPanelOwnChangeTest, APanelsOwnChangeJustAfterItsTakeIsKept)
{
    OPERATOR_REQUIRE_NETWORK();
    RecordedLines log;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(1, 2, QByteArrayLiteral(R"("5": "00", "6": "8000", "9": "00")"))))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor(
        [] {
            return drivenFixture(panel(1)) == fixtureNumbered(1) && drivenFixture(panel(2)) == fixtureNumbered(2)
                && fixtureNumbered(2) >= 0 && Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 2;
        }, KelTest::kHangDeadlineMs))
        << "the panels did not take their fixtures";
    ASSERT_TRUE(showGivesBrightness(kShows));
    const std::string both = (kShows + QLatin1Char(' ') + kShows).toStdString();
    ASSERT_EQ(waitForBrightness(devices, kShows), both) << "the panels do not run at the show's brightness";

    const int from = devices.peer().lineCount();
    ASSERT_TRUE(devices.command(QStringLiteral("feature %1 1 %2 4000").arg(QLatin1String(kUnit)).arg(kBrightness)));
    const int node = program().nodeController()->nodeObjectId(panel(1));
    ASSERT_TRUE(waitFor([node] {
        const auto n = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(node));
        return n && n->featureValue(kBrightness, false) == QByteArray::fromHex("4000");
    }, KelTest::kHangDeadlineMs))
        << "the panel's own change was not read";
    QString written;
    EXPECT_FALSE(devices.waitForLine(QStringLiteral("^rx FeatureWrite .*dst=%1 range=1-1 ").arg(QLatin1String(kUnit)), from, 3000, &written))
        << "the panel's own change was written over: " << qPrintable(written);
    EXPECT_EQ(featureOf(devices, 1, kBrightness), QStringLiteral("4000"));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("wrote over it"))) << "said of another controller: " << qPrintable(line);
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, OperatorPatternBrightnessTest,
    ::testing::Values(BrightnessCase{"QuickAddressingWithTheShowsBrightness", Ending::QuickAddressing, true},
                      BrightnessCase{"QuickAddressingWithNoneFromTheShow", Ending::QuickAddressing, false},
                      BrightnessCase{"IdentifyHighlightWithTheShowsBrightness", Ending::IdentifyHighlight, true}),
    [](const ::testing::TestParamInfo<BrightnessCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace PatternBrightnessCases
} // namespace Operator
