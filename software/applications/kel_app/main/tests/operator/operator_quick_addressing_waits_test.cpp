// Quick Addressing waits for the devices to take their numbers: while the panels of the
// default wall are slow to acknowledge, the operator (or the desktop) does something else:
// Showfiles, Close; Ctrl+A, Delete; Ctrl+Z; a click on another fixture; another window taking the
// focus. The wait takes none of it: the show, the plan's marks and the devices' numbers agree once
// the devices answered, and the program takes input again at once. (The window's close there is
// an ending, not input: AQuickAddressingEndedFromOutsideIsNamedAtTheNextStart.)

#include "composed_program.h"
#include "operator_device_waits.h"
#include "operator_mouse.h"
#include "operator_read_lines.h"
#include "operator_recorded_lines.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/unconfig_confirm_message_box.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "widgets/card_button.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <functional>
#include <vector>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace Operator {
namespace QuickAddressingWaitCases {
namespace {

constexpr int kUnits = 2;
constexpr int kPanelsPerUnit = 4;
// The feature of a "Tile 500" panel that selects its built-in test pattern (0 for none).
constexpr int kPatternFeature = 5;

QString unitText(int unit)
{
    return QStringLiteral("02:00:00:00:0a:%1").arg(unit, 2, 16, QLatin1Char('0'));
}

NodeAddress panel(int unit, int index)
{
    return NodeAddress(MacAddress{0x02, 0, 0, 0, 0x0a, uint8_t(unit)}, uint8_t(index), uint8_t(index));
}

// The value of a feature an emulated panel holds, -1 when its state cannot be read.
int heldFeature(EmulatedDevices &devices, int unit, int index, int feature)
{
    QStringList output;
    if (!devices.command(QStringLiteral("state %1 %2").arg(unitText(unit)).arg(index), &output))
        return -1;
    const QRegularExpression value(QStringLiteral("features=(?:\\S*,)?%1:([0-9a-f]+)").arg(feature));
    for (const QString &line : output) {
        const QRegularExpressionMatch match = value.match(line);
        if (match.hasMatch())
            return match.captured(1).toInt(nullptr, 16);
    }
    return -1;
}

// The number an emulated panel holds, -1 when its state cannot be read.
int heldNumber(EmulatedDevices &devices, int unit, int index)
{
    return heldFeature(devices, unit, index, 0);
}

int fixtureOfNumber(int number)
{
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                             ShowObjects::FixtureDirectoryId);
    if (!directory)
        return -1;
    const auto found = directory->map.find(double(number));
    return found == directory->map.end() ? -1 : int(found->second);
}

int nodeIdOf(NodeAddress device)
{
    NodeController *nodes = program().nodeController();
    return nodes ? nodes->nodeObjectId(device) : -1;
}

// The fixture the program has a device drive, -1 for none.
int drivenFixture(NodeAddress device)
{
    AssociationController *associations = AssociationController::instance();
    const int node = nodeIdOf(device);
    return node >= 0 && associations ? associations->fixtureForNode(node) : -1;
}

// The number the program holds for a device, -1 for none.
int programNumber(NodeAddress device)
{
    const int id = nodeIdOf(device);
    const auto node = id >= 0 ? Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(id))
                              : Archive::TypedObjectPtr<ShowObjects::Node>();
    if (!node)
        return -1;
    const uint32_t number = node->featureUInt16(false);
    return number == 0xFFFFFFFF ? -1 : int(number);
}

// Whether the device tree the controller builds holds the device (Quick Addressing walks it).
bool inTopology(NodeAddress device)
{
    std::shared_ptr<TopologyNode> root;
    if (NodeController *nodes = program().nodeController())
        nodes->buildTopology(root);
    std::vector<const TopologyNode *> stack{root.get()};
    while (!stack.empty()) {
        const TopologyNode *node = stack.back();
        stack.pop_back();
        if (!node)
            continue;
        if (node->address == device.value())
            return true;
        for (const auto &child : node->children)
            stack.push_back(child.get());
    }
    return false;
}

uint32_t fixtureCount()
{
    return Archive::getArray(ShowObjects::FIXTURE_ARRAY_ID) ? Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) : 0;
}

bool isLinked(uint32_t fixture)
{
    return Archive::getArray(ShowObjects::ONLINE_FIXTURE_ARRAY_ID)
        && Archive::getObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, int64_t(fixture));
}

// Keys as the window system queues them: they land when an event loop that takes input runs.
void queueKeys(QWidget *widget, const QKeySequence &keys)
{
    QWindow *window = widget->window()->windowHandle();
    if (!window)
        return;
    using Queued = QWindowSystemInterface::AsynchronousDelivery;
    for (int i = 0; i < keys.count(); ++i) {
        const int combined = keys[uint(i)];
        const int key = combined & ~int(Qt::KeyboardModifierMask);
        const auto modifiers = Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask));
        QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyPress, key, modifiers);
        QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyRelease, key, modifiers);
    }
}

enum class Wait { Unaddress, Assign };
enum class Intruder { ShowfilesClose, SelectAllDelete, Undo, FixtureClicked, FocusTaken };

struct Row
{
    const char *name;
    Wait wait;
    Intruder intruder;
};

std::ostream &operator<<(std::ostream &out, const Row &row)
{
    return out << row.name;
}

class OperatorQuickAddressingWaitsTest : public OperatorTest, public ::testing::WithParamInterface<Row>
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (!program().network())
            return;
        ASSERT_TRUE(devices.start(tileUnits(kUnits, kPanelsPerUnit))) << qPrintable(devices.error());
        ASSERT_TRUE(waitFor(
            [] {
                for (int unit = 1; unit <= kUnits; ++unit)
                    for (int index = 1; index <= kPanelsPerUnit; ++index) {
                        const int fixture = fixtureOfNumber((unit - 1) * kPanelsPerUnit + index);
                        if (fixture < 0 || drivenFixture(panel(unit, index)) != fixture || !inTopology(panel(unit, index)))
                            return false;
                    }
                return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == kUnits * kPanelsPerUnit;
            }, KelTest::kHangDeadlineMs))
            << "the wall's panels did not take their fixtures";
    }
    void TearDown() override
    {
        if (program().network())
            devices.peer().command(QStringLiteral("quit"), nullptr, 200);
        OperatorTest::TearDown();
    }

    void withholdAcknowledgements(bool withhold)
    {
        for (int unit = 1; unit <= kUnits; ++unit)
            ASSERT_TRUE(devices.command(QStringLiteral("withhold-acks %1 all %2")
                                            .arg(unitText(unit), withhold ? QStringLiteral("on") : QStringLiteral("off"))));
    }

    // Ctrl+Alt+A, Yes to unaddressing the running panels, S to confirm (`beforeS` runs just
    // before): returns once the run has started (the unaddressing's wait is inside).
    void startQuickAddressing(KelTest::ScriptedPrompts &prompts, const std::function<void()> &beforeS = {})
    {
        prompts.press(QMessageBox::Yes);
        const auto confirmed = whenShown<UnconfigConfirmMessageBox>([beforeS](UnconfigConfirmMessageBox *box) {
            if (beforeS)
                beforeS();
            QTest::keyClick(box, Qt::Key_S);
        });
        setupView(window())->setFocus();
        sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+Alt+A")));
        ASSERT_TRUE(*confirmed) << "no confirmation box";
    }

    EmulatedDevices devices;
};

// Once the tool waits on the devices, `act` runs once, from inside the wait.
class DuringTheWait
{
public:
    DuringTheWait(QuickAddressingTool *tool, std::function<void()> act) : m_tool(tool), m_act(std::move(act))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (!m_tool || !m_tool->isWaiting())
                return;
            m_poll.stop();
            m_ran = true;
            m_act();
        });
        m_poll.start();
    }
    bool ran() const { return m_ran; }

private:
    QPointer<QuickAddressingTool> m_tool;
    std::function<void()> m_act;
    QTimer m_poll;
    bool m_ran = false;
};

TEST_P(OperatorQuickAddressingWaitsTest, TheWaitTakesNoInputAndTheShowAgreesAfterIt)
{
    OPERATOR_REQUIRE_NETWORK();
    const Row row = GetParam();
    MainWindow *w = window();
    QPointer<QuickAddressingTool> tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    KelTest::ScriptedPrompts prompts;

    // Ctrl+Z has a deletion to bring back: fixture 8, deleted before the run.
    const uint32_t lastFixture = uint32_t(fixtureOfNumber(kUnits * kPanelsPerUnit));
    if (row.intruder == Intruder::Undo) {
        setupView(w)->setFocus();
        click(setupView(w)->viewport(), layerPoint(w, lastFixture));
        sendKeys(w, QKeySequence(QKeySequence::Delete));
        ASSERT_TRUE(waitFor([] { return fixtureCount() == kUnits * kPanelsPerUnit - 1; })) << "fixture 8 stays";
    }
    // The intruder, from inside the wait; then the devices answer again.
    ModalScript closing; // Showfiles' dialog, should it open: Close, clicked
    closing.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
        QWidget *close = dialog->operationButton(FileOperationsDialog::Close);
        QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    });
    QWidget elsewhere;
    uint32_t fixturesAtTheWait = 0;
    int undoIndexAtTheWait = -1;
    QString statusInTheWait;
    int clickedDuringTheWait = -1;
    // The window manager gives the window back its activation once a box closed; the keys
    // then go to the plan, where the operator left the focus.
    const auto typeIntoThePlan = [w] {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        setupView(w)->setFocus();
    };
    const auto intrude = [&] {
        fixturesAtTheWait = fixtureCount();
        undoIndexAtTheWait = w->undoStack()->index();
        statusInTheWait = w->statusBar()->currentMessage();
        switch (row.intruder) {
        case Intruder::ShowfilesClose:
            if (QWidget *button = w->mainToolBar()->widgetForAction(findAction(w, QStringLiteral("Showfiles"))))
                queueClick(button, button->rect().center());
            break;
        case Intruder::SelectAllDelete:
            typeIntoThePlan();
            queueKeys(setupView(w), QKeySequence(QStringLiteral("Ctrl+A")));
            queueKeys(setupView(w), QKeySequence(QKeySequence::Delete));
            break;
        case Intruder::Undo:
            typeIntoThePlan();
            queueKeys(setupView(w), QKeySequence(QKeySequence::Undo));
            break;
        case Intruder::FixtureClicked:
            // A candidate of the run (its first before the run starts), not the one clicked.
            for (uint32_t f = 0; f < kUnits * kPanelsPerUnit && clickedDuringTheWait < 0; ++f) {
                const int fixture = fixtureOfNumber(int(f) + 1);
                PlanFixtureItem *item = fixture >= 0 ? setupScene(w)->layerItem(uint32_t(fixture), 0) : nullptr;
                if (item && (row.wait == Wait::Unaddress || item->highlight() == 2))
                    clickedDuringTheWait = fixture;
            }
            if (clickedDuringTheWait >= 0)
                queueClick(setupView(w)->viewport(), layerPoint(w, uint32_t(clickedDuringTheWait)));
            break;
        case Intruder::FocusTaken:
            elsewhere.setWindowTitle(QStringLiteral("another program"));
            elsewhere.show();
            elsewhere.activateWindow();
            QApplication::setActiveWindow(&elsewhere);
            break;
        }
        // What was queued lands inside the wait; the devices answer again before the
        // controller gives up on its writes (six resends).
        settle(100);
        withholdAcknowledgements(false);
    };

    std::unique_ptr<DuringTheWait> during;
    if (row.wait == Wait::Unaddress) {
        during = std::make_unique<DuringTheWait>(tool, intrude);
        ASSERT_NO_FATAL_FAILURE(startQuickAddressing(prompts, [this] { withholdAcknowledgements(true); }));
    } else {
        ASSERT_NO_FATAL_FAILURE(startQuickAddressing(prompts));
        ASSERT_TRUE(tool && tool->isRunning()) << "quick addressing did not start";
        const NodeAddress lit = tool->currentDevice();
        int litFixture = -1;
        for (int unit = 1; unit <= kUnits; ++unit)
            for (int index = 1; index <= kPanelsPerUnit; ++index)
                if (panel(unit, index) == lit)
                    litFixture = fixtureOfNumber((unit - 1) * kPanelsPerUnit + index);
        ASSERT_GE(litFixture, 0) << "lit: " << std::hex << lit.value();
        settle(QApplication::doubleClickInterval() + 50);
        withholdAcknowledgements(true);
        during = std::make_unique<DuringTheWait>(tool, intrude);
        click(setupView(w)->viewport(), layerPoint(w, uint32_t(litFixture)));
    }
    ASSERT_TRUE(waitFor([&] { return during->ran() && (!tool || !tool->isWaiting()); }))
        << "the devices' wait did not come or did not end";

    // The show did not change under the wait, and the program did not close it.
    ASSERT_TRUE(tool) << "the show was closed during the wait";
    EXPECT_TRUE(w->isVisible()) << "the window was closed during the wait";
    EXPECT_EQ(fixtureCount(), fixturesAtTheWait) << "fixtures deleted or brought back during the wait";
    EXPECT_EQ(w->undoStack()->index(), undoIndexAtTheWait) << "the history moved during the wait";
    EXPECT_FALSE(shownTopLevel<FileOperationsDialog>()) << "Showfiles opened inside the wait";
    EXPECT_EQ(statusInTheWait.toStdString(), "Quick Addressing: waiting for the devices to take their numbers");
    EXPECT_TRUE(tool->isRunning()) << "the run ended: " << (prompts.messages().empty() ? std::string()
                                                                   : prompts.messages().back().text.toStdString());

    // Each panel's number is the one the program holds for it, and it drives the fixture of
    // that number (none when no fixture has it).
    std::string disagreement;
    EXPECT_TRUE(waitFor(
        [&] {
            disagreement.clear();
            for (int unit = 1; unit <= kUnits; ++unit)
                for (int index = 1; index <= kPanelsPerUnit; ++index) {
                    const NodeAddress device = panel(unit, index);
                    const int held = heldNumber(devices, unit, index);
                    if (held < 0 || programNumber(device) != held || drivenFixture(device) != fixtureOfNumber(held))
                        disagreement += "unit " + std::to_string(unit) + " panel " + std::to_string(index) + " holds "
                            + std::to_string(held) + ", the program " + std::to_string(programNumber(device))
                            + ", driving fixture " + std::to_string(drivenFixture(device)) + "; ";
                }
            return disagreement.empty();
        }, KelTest::kHangDeadlineMs))
        << disagreement;
    // A fixture marked addressed on the plan has a device driving it.
    for (uint32_t f = 0; f < kUnits * kPanelsPerUnit; ++f) {
        const int fixture = fixtureOfNumber(int(f) + 1);
        PlanFixtureItem *item = fixture >= 0 ? setupScene(w)->layerItem(uint32_t(fixture), 0) : nullptr;
        if (item && item->highlight() == 1)
            EXPECT_TRUE(isLinked(uint32_t(fixture))) << "fixture " << f + 1 << " is marked addressed, no device drives it";
    }
    if (clickedDuringTheWait >= 0) {
        PlanFixtureItem *item = setupScene(w)->layerItem(uint32_t(clickedDuringTheWait), 0);
        ASSERT_TRUE(item);
        EXPECT_NE(item->highlight(), 1) << "the click during the wait marked its fixture";
    }

    // The program answers at once: Escape, from the window system, closes the run.
    elsewhere.hide();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    queueKeys(w, QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(waitFor([w] { return !w->quickAddressingActive(); }, KelTest::kHangDeadlineMs))
        << "Escape after the wait did not close Quick Addressing";
    EXPECT_TRUE(prompts.allAnswered());
}

const QString kUnconfirmed = QStringLiteral("have not confirmed their new number");

// Whether the status bar still names panels as not having confirmed their number.
bool unconfirmedShown(MainWindow *w)
{
    return w->statusBar()->currentMessage().contains(kUnconfirmed)
        || !shownLines(w).filter(kUnconfirmed).isEmpty();
}

// The panel a device address names: {unit, index}, {0, 0} for none of the wall.
std::pair<int, int> panelOf(NodeAddress device)
{
    for (int unit = 1; unit <= kUnits; ++unit)
        for (int index = 1; index <= kPanelsPerUnit; ++index)
            if (panel(unit, index) == device)
                return {unit, index};
    return {0, 0};
}

// Quick Addressing on the wall while its units are slow or go away. The operator starts the run
// (Yes to unaddressing the running panels, S) and gives each lit panel the fixture whose number
// it held before, with a click on the plan:
// - the acknowledgements withheld past the unaddressing's wait, given again once a panel is lit;
// - the acknowledgements 12 s late, after the wait has ended, while the first click waits;
// - both units silent once the first panel has its number: the run ends as they leave.
// The run never says there was nothing to address: it goes on with the panels it unaddressed,
// and the status line names the panels that had not confirmed, until they have. At the end each panel holds the
// number of the fixture it was clicked for and drives that fixture, and the only box is the one
// the operator's last click asked for; a run that ended because its panels left says so on the
// status line, naming them, with no box, and the panels it had not reached keep the numbers the
// unaddressing gave them.
TEST_F(OperatorQuickAddressingWaitsTest, SlowOrVanishingPanelsAreAddressedOrNamedWithoutABox)
{
    OPERATOR_REQUIRE_NETWORK();
    enum class Slow { WithheldPastTheWait, LateBy12s, SilentMidRun };
    const struct
    {
        const char *name;
        Slow slow;
    } cases[] = {
        {"acknowledgements withheld past the wait", Slow::WithheldPastTheWait},
        {"acknowledgements 12 s late", Slow::LateBy12s},
        {"both units silent mid-run", Slow::SilentMidRun},
    };
    MainWindow *w = window();
    const auto silence = [this](bool on) {
        for (int unit = 1; unit <= kUnits; ++unit)
            devices.command(QStringLiteral("silence %1 %2").arg(unitText(unit), on ? QStringLiteral("on") : QStringLiteral("off")));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QuickAddressingTool> tool = w->quickAddressingTool();
        ASSERT_TRUE(tool);
        // The wall as it was: every panel on the fixture of its number.
        ASSERT_TRUE(waitFor([] {
            for (int unit = 1; unit <= kUnits; ++unit)
                for (int index = 1; index <= kPanelsPerUnit; ++index)
                    if (drivenFixture(panel(unit, index)) != fixtureOfNumber((unit - 1) * kPanelsPerUnit + index))
                        return false;
            return true;
        }, KelTest::kHangDeadlineMs)) << "the wall did not come back from the case before";
        StatusLines status;
        KelTest::ScriptedPrompts prompts;
        QElapsedTimer sinceStart;
        QTimer release;
        release.setSingleShot(true);
        QObject::connect(&release, &QTimer::timeout, [this] { withholdAcknowledgements(false); });
        const bool slowAcks = c.slow != Slow::SilentMidRun;
        ASSERT_NO_FATAL_FAILURE(startQuickAddressing(prompts, [&] {
            if (slowAcks)
                withholdAcknowledgements(true);
            sinceStart.start();
            if (c.slow == Slow::LateBy12s)
                release.start(12000);
        }));
        ASSERT_TRUE(tool && tool->isRunning()) << "the run did not go on with the panels it unaddressed";
        if (slowAcks) {
            const QStringList named = status.lines().filter(kUnconfirmed);
            ASSERT_EQ(named.size(), 1) << qPrintable(status.lines().join(QLatin1Char('\n')));
            EXPECT_TRUE(named[0].startsWith(QLatin1String("Quick Address: ")) && named[0].contains(unitText(1))
                        && named[0].contains(unitText(2)))
                << qPrintable(named[0]);
        }
        if (c.slow == Slow::WithheldPastTheWait)
            withholdAcknowledgements(false);

        // The operator gives each lit panel its fixture.
        std::map<std::pair<int, int>, int> given; // panel -> the number of the fixture clicked
        bool silenced = false;
        for (int step = 0; step < kUnits * kPanelsPerUnit && tool && tool->isRunning(); ++step) {
            const std::pair<int, int> lit = panelOf(tool->currentDevice());
            ASSERT_NE(lit.first, 0) << "no panel of the wall lit";
            if (c.slow == Slow::SilentMidRun && step == 1) {
                silence(true);
                silenced = true;
                break;
            }
            const int number = (lit.first - 1) * kPanelsPerUnit + lit.second;
            settle(QApplication::doubleClickInterval() + 50);
            if (step == kUnits * kPanelsPerUnit - 1)
                prompts.press(QMessageBox::Ok); // the box of the run the operator finished
            click(setupView(w)->viewport(), layerPoint(w, uint32_t(fixtureOfNumber(number))));
            given[lit] = number;
            ASSERT_TRUE(waitFor([&] { return !tool || !tool->isWaiting(); }, KelTest::kHangDeadlineMs));
        }
        if (c.slow == Slow::LateBy12s)
            EXPECT_GE(sinceStart.elapsed(), 12000) << "the panels were addressed before their answers came";
        if (silenced) {
            const QString left = QStringLiteral("Quick Address: Ended: the devices being addressed left the network: ");
            EXPECT_TRUE(waitFor([&] { return !status.lines().filter(left).isEmpty(); }, 3 * KelTest::kHangDeadlineMs))
                << "the run's end is not said: " << qPrintable(status.lines().join(QLatin1Char('\n')));
            const QStringList said = status.lines().filter(left);
            if (!said.isEmpty()) {
                EXPECT_TRUE(said[0].contains(unitText(1)) || said[0].contains(unitText(2))) << qPrintable(said[0]);
            }
            EXPECT_TRUE(waitFor([w] { return !w->quickAddressingActive(); })) << "the run is still shown";
        } else {
            EXPECT_TRUE(waitFor([w] { return !w->quickAddressingActive(); })) << "the run did not end";
        }
        EXPECT_TRUE(prompts.allAnswered());
        for (const Pylon::MessagePrompt &box : prompts.messages())
            EXPECT_EQ(box.text.toStdString().find("No unconfigured devices"), std::string::npos);
        if (!silenced)
            EXPECT_EQ(prompts.messages().size(), 2u) << "a box the operator did not ask for opened: "
                                                     << prompts.messages().back().text.toStdString();
        else
            EXPECT_EQ(prompts.messages().size(), 1u) << "a box opened as the panels left: "
                                                     << prompts.messages().back().text.toStdString();

        // What each panel holds.
        std::string wrong;
        EXPECT_TRUE(waitFor([&] {
            wrong.clear();
            for (int unit = 1; unit <= kUnits; ++unit)
                for (int index = 1; index <= kPanelsPerUnit; ++index) {
                    const auto found = given.find({unit, index});
                    const int held = heldNumber(devices, unit, index);
                    const bool right = found != given.end()
                        ? held == found->second && (silenced || drivenFixture(panel(unit, index)) == fixtureOfNumber(held))
                        : held > kUnits * kPanelsPerUnit;
                    if (!right)
                        wrong += "unit " + std::to_string(unit) + " panel " + std::to_string(index) + " holds "
                            + std::to_string(held) + ", drives fixture " + std::to_string(drivenFixture(panel(unit, index)))
                            + "; ";
                }
            return wrong.empty();
        }, KelTest::kHangDeadlineMs)) << wrong;
        EXPECT_EQ(int(given.size()), silenced ? 1 : kUnits * kPanelsPerUnit);
        // Every panel confirmed its number: no line says otherwise.
        if (slowAcks)
            EXPECT_TRUE(waitFor([w] { return !unconfirmedShown(w); }, KelTest::kHangDeadlineMs))
                << "the line of panels not confirmed stays: " << qPrintable(shownLines(w).join(QLatin1Char('\n')));
        if (silenced) {
            // Back on the wall as it was, for the case after: its numbers given back as they were.
            silence(false);
            break;
        }
    }
}

// Quick Addressing with both units' acknowledgements withheld past the unaddressing's wait (the
// status line names their panels as not confirmed); the unit of the first lit panel answers again,
// and once that panel has its number the other unit goes silent and leaves. The run goes on with
// the first unit's panels: the status line names every panel that left as not addressed, the line
// of panels not confirmed no longer shows (they confirmed or left), and the run ends with the box
// the operator's last click asks for. The panels that left keep the numbers the unaddressing gave.
// (A case of its own, not a row above: it leaves the wall renumbered, and those rows need it whole.)
TEST_F(OperatorQuickAddressingWaitsTest, PanelsThatLeaveAsTheRunGoesOnAreNamed)
{
    OPERATOR_REQUIRE_NETWORK();
    MainWindow *w = window();
    QPointer<QuickAddressingTool> tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    StatusLines status;
    KelTest::ScriptedPrompts prompts;
    ASSERT_NO_FATAL_FAILURE(startQuickAddressing(prompts, [this] { withholdAcknowledgements(true); }));
    ASSERT_TRUE(tool && tool->isRunning()) << "the run did not go on with the panels it unaddressed";
    ASSERT_EQ(status.lines().filter(kUnconfirmed).size(), 1) << qPrintable(status.lines().join(QLatin1Char('\n')));
    const int staying = panelOf(tool->currentDevice()).first;
    ASSERT_NE(staying, 0) << "no panel of the wall lit";
    const int leaving = kUnits + 1 - staying;
    ASSERT_TRUE(devices.command(QStringLiteral("withhold-acks %1 all off").arg(unitText(staying))));

    std::map<std::pair<int, int>, int> given; // panel -> the number of the fixture clicked
    const auto giveLitPanel = [&] {
        const std::pair<int, int> lit = panelOf(tool->currentDevice());
        ASSERT_EQ(lit.first, staying) << "lit: " << std::hex << tool->currentDevice().value();
        const int number = (lit.first - 1) * kPanelsPerUnit + lit.second;
        settle(QApplication::doubleClickInterval() + 50);
        if (tool->pendingDevices().isEmpty())
            prompts.press(QMessageBox::Ok); // the box of the run the operator finished
        click(setupView(w)->viewport(), layerPoint(w, uint32_t(fixtureOfNumber(number))));
        given[lit] = number;
        ASSERT_TRUE(waitFor([&] { return !tool || !tool->isWaiting(); }, KelTest::kHangDeadlineMs));
    };
    ASSERT_NO_FATAL_FAILURE(giveLitPanel());
    ASSERT_TRUE(devices.command(QStringLiteral("silence %1 on").arg(unitText(leaving))));
    const QString left = QStringLiteral("Quick Address: These devices left the network and were not addressed");
    const auto namesAllThatLeft = [&] {
        const QStringList said = status.lines().filter(left);
        if (said.isEmpty())
            return false;
        for (int index = 1; index <= kPanelsPerUnit; ++index)
            if (!said.back().contains(QStringLiteral("%1, %2").arg(unitText(leaving)).arg(index)))
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor(namesAllThatLeft, 3 * KelTest::kHangDeadlineMs))
        << "the panels that left are not named: " << qPrintable(status.lines().join(QLatin1Char('\n')));
    ASSERT_TRUE(tool && tool->isRunning()) << "the run ended as the other unit left";
    for (int step = 1; step < kPanelsPerUnit && tool && tool->isRunning(); ++step)
        ASSERT_NO_FATAL_FAILURE(giveLitPanel());
    EXPECT_TRUE(waitFor([w] { return !w->quickAddressingActive(); })) << "the run did not end";
    EXPECT_EQ(int(given.size()), kPanelsPerUnit);
    EXPECT_TRUE(prompts.allAnswered());
    EXPECT_EQ(prompts.messages().size(), 2u) << "a box the operator did not ask for opened: "
                                             << prompts.messages().back().text.toStdString();
    EXPECT_TRUE(waitFor([w] { return !unconfirmedShown(w); }, KelTest::kHangDeadlineMs))
        << "the line of panels not confirmed stays: " << qPrintable(shownLines(w).join(QLatin1Char('\n')));
    for (int index = 1; index <= kPanelsPerUnit; ++index) {
        EXPECT_EQ(heldNumber(devices, staying, index), (staying - 1) * kPanelsPerUnit + index) << "panel " << index;
        EXPECT_GT(heldNumber(devices, leaving, index), kUnits * kPanelsPerUnit) << "panel " << index << " that left";
    }
    // The panels that left come back once the run is over and are numbered at their unit as the
    // fixtures that still have no panel: the program drives them as the show says, with no test
    // pattern of the run they left.
    ASSERT_TRUE(devices.command(QStringLiteral("silence %1 off").arg(unitText(leaving))));
    for (int index = 1; index <= kPanelsPerUnit; ++index) {
        const int number = (leaving - 1) * kPanelsPerUnit + index;
        ASSERT_TRUE(devices.command(QStringLiteral("feature %1 %2 0 %3 %4 00")
                                        .arg(unitText(leaving))
                                        .arg(index)
                                        .arg(number, 4, 16, QLatin1Char('0'))
                                        .arg(kPatternFeature)));
    }
    EXPECT_TRUE(waitFor([&] {
        for (int index = 1; index <= kPanelsPerUnit; ++index)
            if (drivenFixture(panel(leaving, index)) != fixtureOfNumber((leaving - 1) * kPanelsPerUnit + index))
                return false;
        return true;
    }, 3 * KelTest::kHangDeadlineMs)) << "the panels that came back were not taken for their fixtures";
    const QString ours =
        QNetworkInterface::interfaceFromName(program().network()->controllerLink()).hardwareAddress().toLower();
    std::vector<NodeAddress> returned;
    for (int index = 1; index <= kPanelsPerUnit; ++index)
        returned.push_back(panel(leaving, index));
    ASSERT_TRUE(roundTakenSince(devices, ours, devices.peer().lineCount(), returned))
        << "no round of statuses taken";
    for (int index = 1; index <= kPanelsPerUnit; ++index)
        EXPECT_EQ(heldFeature(devices, leaving, index, kPatternFeature), 0)
            << "panel " << index << " that left shows a test pattern on its return";
}

// Cancel, clicked on the box that asks for "s", ends the run as Cancel on the question before it
// does: no box follows it (not "No unconfigured devices found", as if there were nothing to
// address), no run starts and every panel keeps its number.
TEST_F(OperatorQuickAddressingWaitsTest, CancelOnTheConfirmationEndsTheRunWithoutABox)
{
    OPERATOR_REQUIRE_NETWORK();
    MainWindow *w = window();
    QPointer<QuickAddressingTool> tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Yes);
    const auto cancelled = whenShown<UnconfigConfirmMessageBox>([](UnconfigConfirmMessageBox *box) {
        QAbstractButton *cancel = box->button(QMessageBox::Cancel);
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    });
    setupView(w)->setFocus();
    sendKeys(w, QKeySequence(QStringLiteral("Ctrl+Alt+A")));
    ASSERT_TRUE(*cancelled) << "no confirmation box";
    // The run is over when the key's handling returns: a box after Cancel would have opened in it.
    ASSERT_EQ(prompts.messages().size(), 1u) << "a box followed Cancel: " << prompts.messages().back().text.toStdString();
    EXPECT_TRUE(tool && !tool->isRunning() && !w->quickAddressingActive()) << "a run started";
    for (int unit = 1; unit <= kUnits; ++unit)
        for (int index = 1; index <= kPanelsPerUnit; ++index)
            EXPECT_EQ(heldNumber(devices, unit, index), (unit - 1) * kPanelsPerUnit + index)
                << "unit " << unit << " panel " << index << " lost its number";
}

const Row kRows[] = {
    {"UnaddressShowfilesClose", Wait::Unaddress, Intruder::ShowfilesClose},
    {"UnaddressSelectAllDelete", Wait::Unaddress, Intruder::SelectAllDelete},
    {"UnaddressUndo", Wait::Unaddress, Intruder::Undo},
    {"UnaddressFixtureClicked", Wait::Unaddress, Intruder::FixtureClicked},
    {"UnaddressFocusTaken", Wait::Unaddress, Intruder::FocusTaken},
    {"AssignShowfilesClose", Wait::Assign, Intruder::ShowfilesClose},
    {"AssignSelectAllDelete", Wait::Assign, Intruder::SelectAllDelete},
    {"AssignUndo", Wait::Assign, Intruder::Undo},
    {"AssignFixtureClicked", Wait::Assign, Intruder::FixtureClicked},
    {"AssignFocusTaken", Wait::Assign, Intruder::FocusTaken},
};

INSTANTIATE_TEST_SUITE_P(Rows, OperatorQuickAddressingWaitsTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace
} // namespace QuickAddressingWaitCases
} // namespace Operator
