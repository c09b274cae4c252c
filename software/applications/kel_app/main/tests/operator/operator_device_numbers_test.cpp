// Device numbers given from the Setup tools on units whose devices report no port links (as the
// emulated units of tools/try_with_devices report): Quick Addressing re-addresses a running wall
// device by device and leaves it addressed, and "Renumber All Discovered Devices" writes its
// numbers to the devices. Judged by what the emulated devices hold.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/unconfig_confirm_message_box.h"
#include "kel_app/widgets/fixtures/renumber_dialog.h"
#include "widgets/card_button.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <map>
#include <vector>

namespace Operator {
namespace DeviceNumberCases {
namespace {

const QString kNoOwner = QStringLiteral("00:00:00:00:00:00");

// What an emulated device holds: its number (feature 0, hex) and the controller it is joined to.
struct HeldState
{
    QString number;
    QString owner;
    bool operator==(const HeldState &other) const { return number == other.number && owner == other.owner; }
};

std::ostream &operator<<(std::ostream &out, const HeldState &state)
{
    return out << "number " << qPrintable(state.number) << " owner " << qPrintable(state.owner);
}

HeldState heldBy(EmulatedDevices &devices, const QString &unit, int index)
{
    QStringList output;
    if (!devices.command(QStringLiteral("state %1 %2").arg(unit).arg(index), &output))
        return {QStringLiteral("no state"), QString()};
    static const QRegularExpression number(QStringLiteral("features=(?:\\S*,)?0:([0-9a-f]+)"));
    static const QRegularExpression owner(QStringLiteral("owner=(\\S+)"));
    for (const QString &line : output) {
        const QRegularExpressionMatch n = number.match(line);
        const QRegularExpressionMatch o = owner.match(line);
        if (n.hasMatch() && o.hasMatch())
            return {n.captured(1), o.captured(1)};
    }
    return {QStringLiteral("none in: ") + output.join(QLatin1Char('|')), QString()};
}

QString hexNumber(int number)
{
    return QStringLiteral("%1").arg(number, 4, 16, QLatin1Char('0'));
}

QString unitText(int unit)
{
    return QStringLiteral("02:00:00:00:0a:%1").arg(unit, 2, 16, QLatin1Char('0'));
}

NodeAddress deviceAddress(int unit, uint8_t index)
{
    return NodeAddress(MacAddress{0x02, 0, 0, 0, 0x0a, uint8_t(unit)}, index, index);
}

// The fixture a device drives, -1 for none.
int drivenFixture(NodeAddress device)
{
    NodeController *nodes = program().nodeController();
    AssociationController *associations = AssociationController::instance();
    const int node = nodes ? nodes->nodeObjectId(device) : -1;
    return node >= 0 && associations ? associations->fixtureForNode(node) : -1;
}

using OperatorDeviceNumbersTest = OperatorTest;

// The wall of the default show runs on the eight panels of two units (numbers 1 to 8, no port
// links). Ctrl+Alt+A, Yes to unaddressing the running devices, S to confirm: the panels lose
// their numbers and are addressed again one by one, the operator clicking each lit panel's
// fixture. In the end every panel holds its fixture's number and is joined again.
TEST_F(OperatorDeviceNumbersTest, QuickAddressingReaddressesAWallOfDevicesThatReportNoLinks)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(2, 4))) << qPrintable(devices.error());
    std::map<uint64_t, int> numberOf; // the number each panel had, which is its fixture's
    for (int unit = 1; unit <= 2; ++unit)
        for (uint8_t index = 1; index <= 4; ++index)
            numberOf[deviceAddress(unit, index).value()] = (unit - 1) * 4 + index;
    ASSERT_TRUE(waitFor([&] {
        for (const auto &[address, number] : numberOf)
            if (drivenFixture(NodeAddress(address)) != fixtureNumbered(number) || fixtureNumbered(number) < 0)
                return false;
        return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == numberOf.size();
    }, KelTest::kHangDeadlineMs))
        << "the wall's panels did not take their fixtures";

    MainWindow *w = window();
    QuickAddressingTool *tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Yes).press(QMessageBox::Ok);
    const auto confirmed = whenShown<UnconfigConfirmMessageBox>(
        [](UnconfigConfirmMessageBox *box) { QTest::keyClick(box, Qt::Key_S); });
    setupView(w)->setFocus();
    sendKeys(w, QKeySequence(QStringLiteral("Ctrl+Alt+A")));
    ASSERT_TRUE(*confirmed) << "no confirmation box";
    ASSERT_FALSE(prompts.messages().empty()) << "no question about the running devices";
    EXPECT_EQ(prompts.messages().front().text,
              QStringLiteral("Some devices are already addressed and running. "
                             "Would you like to unaddress these and start from scratch?"));
    ASSERT_TRUE(tool->isRunning()) << "quick addressing stopped: "
                                   << qPrintable(prompts.messages().back().text);
    EXPECT_EQ(tool->pendingDevices().size() + 1, 8) << "every panel waits its turn";

    // The operator clicks the fixture of the panel that is lit, until no panel is left.
    for (int step = 0; step < 8 && tool->isRunning(); ++step) {
        const NodeAddress current = tool->currentDevice();
        ASSERT_TRUE(numberOf.count(current.value())) << "lit: " << std::hex << current.value();
        const int fixture = fixtureNumbered(numberOf[current.value()]);
        ASSERT_GE(fixture, 0);
        settle(QApplication::doubleClickInterval() + 50);
        click(setupView(w)->viewport(), layerPoint(w, uint32_t(fixture)));
        ASSERT_TRUE(waitFor([&] { return !tool->isRunning() || tool->currentDevice() != current; }))
            << "the click on fixture " << numberOf[current.value()] << " did not address the panel";
    }
    EXPECT_FALSE(tool->isRunning());
    EXPECT_TRUE(prompts.allAnswered()) << "the run did not report its end";

    for (const auto &[address, number] : numberOf) {
        const NodeAddress device(address);
        const QString unit = unitText(device.mac()[5]);
        HeldState held;
        EXPECT_TRUE(waitFor([&] {
            held = heldBy(devices, unit, device.firstIndex());
            return held.number == hexNumber(number) && held.owner != kNoOwner;
        }, KelTest::kHangDeadlineMs))
            << qPrintable(unit) << " panel " << int(device.firstIndex()) << ": " << held;
        EXPECT_EQ(drivenFixture(device), fixtureNumbered(number));
    }
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

// Four unpatched panels (numbers 101 to 104, no port links) behind their unit. Renumber Tool,
// "Renumber All Discovered Devices" from 20, OK: the panels take 20 to 23; nothing is asked.
TEST_F(OperatorDeviceNumbersTest, RenumberAllDiscoveredDevicesReachesDevicesThatReportNoLinks)
{
    OPERATOR_REQUIRE_NETWORK();
    const char unit[] = "02:00:00:00:0f:01";
    const MacAddress unitMac{0x02, 0, 0, 0, 0x0f, 0x01};
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(fourUnpatchedTiles(unit))) << qPrintable(devices.error());
    NodeController *nodes = program().nodeController();
    ASSERT_TRUE(nodes);
    ASSERT_TRUE(waitFor([&] {
        for (uint8_t index = 0; index <= 4; ++index)
            if (nodes->nodeObjectId(index ? NodeAddress(unitMac, index, index) : NodeAddress::bridge(unitMac)) < 0)
                return false;
        return true;
    }, KelTest::kHangDeadlineMs))
        << "the unit and its panels were not found";

    KelTest::ScriptedPrompts prompts;
    bool offered = false;
    ModalScript script;
    script.when<RenumberDialog>([&](RenumberDialog *dialog) {
        Tessella::CardButton *card = dialog->modeCard(RenumberDialog::DiscoveredDevices);
        offered = card->isEnabled();
        QTest::mouseClick(card, Qt::LeftButton);
        dialog->startBox()->setValue(20);
        if (card->isChecked())
            dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Renumber Tool"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Renumber Tool did not open";
    ASSERT_TRUE(offered) << "\"Renumber All Discovered Devices\" is not offered";

    const std::vector<std::pair<int, QString>> expected{
        {1, hexNumber(20)}, {2, hexNumber(21)}, {3, hexNumber(22)}, {4, hexNumber(23)}};
    for (const auto &[index, number] : expected) {
        QString held;
        EXPECT_TRUE(waitFor([&] {
            held = heldBy(devices, QLatin1String(unit), index).number;
            return held == number;
        }, KelTest::kHangDeadlineMs))
            << "device " << index << " holds " << qPrintable(held) << ", not " << qPrintable(number);
    }
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

} // namespace
} // namespace DeviceNumberCases
} // namespace Operator
