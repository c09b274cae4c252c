// Panel 3 of the default wall passes to another controller; the operator selects it and types 13
// into Device Properties' Number, or clicks Highlight Selected Fixtures: nothing is sent to the
// panel, and a box where the operator asked says who holds it (the Number box shows the number
// the panel holds again).

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"

#include "kel_app/gui_common/widgets/blankable_spinbox.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/devices/device_properties_widget.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "prompt/prompt.h"

#include <QAction>
#include <QMessageBox>
#include <QToolButton>
#include <QRegularExpression>
#include <QTest>

namespace Operator {
namespace HeldDeviceNumber {
namespace {

// The same addresses stand here as text for the emulator's commands and as bytes for the program's
// own records. Each pair has to be changed together, or the waits below compare two different
// controllers.
const char kUnit[] = "02:00:00:00:0a:01";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0a, 0x01};
const MacAddress kHolderMac{0x02, 0, 0, 0, 0xbb, 0x01};
const char kHolder[] = "02:00:00:00:bb:01";

// What the emulated panel holds: "number owner".
QString heldAt(EmulatedDevices &devices, int index)
{
    // A refused command gives "no state" and an answer without a usable line gives "none". Neither
    // has the shape "0003 02:00:00:00:bb:01", so a comparison with a real state fails and prints
    // the reason.
    QStringList output;
    if (!devices.command(QStringLiteral("state %1 %2").arg(QLatin1String(kUnit)).arg(index), &output))
        return QStringLiteral("no state");
    // The number is entry 0 of the comma-separated list, taken as hex digits. In
    // "features=1:05,0:0003" the optional group swallows "1:05," and the capture is 0003; an entry
    // 10 is not mistaken for entry 0, since a comma or the equals sign must come right before the
    // 0.
    static const QRegularExpression number(QStringLiteral("features=(?:\\S*,)?0:([0-9a-f]+)"));
    static const QRegularExpression owner(QStringLiteral(" owner=(\\S+)"));
    for (const QString &line : output) {
        const QRegularExpressionMatch n = number.match(line);
        const QRegularExpressionMatch o = owner.match(line);
        // Number and owner must come from the same line, so that one panel's number is never
        // paired with another's owner.
        if (n.hasMatch() && o.hasMatch())
            return n.captured(1) + QLatin1Char(' ') + o.captured(1);
    }
    return QStringLiteral("none");
}

class OperatorHeldDeviceNumberTest : public OperatorTest
{
protected:
    const NodeAddress panel3{kUnitMac, 3, 3};

    // The wall lit, and panel 3 passed to the other controller.
    void passPanel3(EmulatedDevices &devices)
    {
        ASSERT_TRUE(devices.start(tileUnits(2, 4))) << qPrintable(devices.error());
        NodeController *nodes = program().nodeController();
        // Joined, and the panel took the Join: one still on its way would take the panel back.
        ASSERT_TRUE(waitFor([&] {
            // The program's record and the panel's own state are compared, because either side may
            // know of the Join before the other. The wait ends when the panel reports number 0003
            // with the very owner the record names.
            const auto record = nodes->discoveredNode(panel3);
            return record && record->joined && record->nodeId >= 0 && record->ownerMac != MacAddress{}
                && heldAt(devices, 3) == QStringLiteral("0003 ") + QString::fromLatin1(macText(record->ownerMac));
        })) << "panel 3 was not joined";
        // This changes the owner only inside the emulator. The wait after it lets the program
        // learn of the change, since both tests are about a refusal made from what the program
        // knows.
        ASSERT_TRUE(devices.command(QStringLiteral("owner %1 3 %2").arg(QLatin1String(kUnit), QLatin1String(kHolder))));
        ASSERT_TRUE(waitFor([&] {
            const auto record = nodes->discoveredNode(panel3);
            return record && record->ownerMac == kHolderMac && record->nodeId >= 0;
        })) << "the program does not see panel 3 held by the other controller; the panel holds "
            << qPrintable(heldAt(devices, 3));
    }
};

// The writes the emulated unit took for panel 3 since line `from`.
int writesToPanel3(EmulatedDevices &devices, int from)
{
    // The blank after "3-3" belongs to the pattern: without it a range such as 3-30 would match
    // too.
    const QRegularExpression write(QStringLiteral("^rx FeatureWrite .*dst=%1 range=3-3 ").arg(QLatin1String(kUnit)));
    const QStringList lines = devices.peer().lines();
    int count = 0;
    // Starting at `from` leaves out the writes that belong to the setup, so the caller takes the
    // line count just before its own click.
    for (int i = from; i < lines.size(); ++i)
        count += write.match(lines.at(i)).hasMatch() ? 1 : 0;
    return count;
}

// Clicks the visible tool button instead of triggering the action, reads the box that follows, and
// then checks from the unit's own log and state that nothing was written.
TEST_F(OperatorHeldDeviceNumberTest, HighlightSelectedOnAHeldPanelIsRefusedWhereItWasClicked)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    passPanel3(devices);
    // An ASSERT inside passPanel3 returns only from that helper, so the test has to stop here
    // itself.
    if (HasFatalFailure())
        return;
    const int panel = program().nodeController()->nodeObjectId(panel3);
    ASSERT_TRUE(DeviceCells::propertiesOf({panel})) << "panel 3 could not be selected";
    auto *configured = showSetupPanel<ConfiguredDevicesWidget>();
    ASSERT_TRUE(configured);
    QAction *highlight = program().application()->deviceActions()->highlightSelectedAction();
    ASSERT_TRUE(waitFor([&] { return highlight->isEnabled(); })) << "Highlight Selected Fixtures is not offered";
    QToolButton *button = nullptr;
    // One action can be the default of several buttons, some of them on hidden pages. Only a
    // visible one can take the mouse click.
    for (QToolButton *candidate : configured->findChildren<QToolButton *>())
        if (candidate->defaultAction() == highlight && candidate->isVisible())
            button = candidate;
    ASSERT_TRUE(button) << "the Devices panel shows no Highlight Selected Fixtures button";

    // Puts the handler that shows real message boxes in place while `showing` lives, so that the
    // script has a QMessageBox to find. `real` is declared first and therefore outlives the scope
    // that points to it.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QStringList seen;
    ModalScript script;
    // The title and text are copied before OK is clicked, because the box need not exist
    // afterwards.
    script.when<QMessageBox>([&](QMessageBox *box) {
        seen << box->windowTitle() + QStringLiteral(" | ") + box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // Taken right before the click, so that only writes caused by the click are counted.
    const int from = devices.peer().lineCount();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(highlight->isChecked()) << "the click did not turn Highlight Selected Fixtures on";
    EXPECT_TRUE(waitFor([&script] { return script.done(); }, 5000)) << "no box said the refusal";
    // An ASSERT, because front() below may not be called on an empty list.
    ASSERT_EQ(seen.size(), 1) << qPrintable(seen.join(QStringLiteral("; ")));
    EXPECT_TRUE(seen.front().startsWith(QStringLiteral("Highlight Selected Fixtures | Not highlighted: ")))
        << qPrintable(seen.front());
    EXPECT_TRUE(seen.front().contains(QStringLiteral("held by the controller at %1").arg(QLatin1String(kHolder))))
        << qPrintable(seen.front());
    // A poll round: whatever the click sent has reached the unit.
    settle(500);
    EXPECT_EQ(writesToPanel3(devices, from), 0) << "the highlight reached the held panel";
    EXPECT_EQ(heldAt(devices, 3), QStringLiteral("0003 %1").arg(QLatin1String(kHolder)));
    // The refused action stayed checked, so a second click switches it off again.
    QTest::mouseClick(button, Qt::LeftButton);
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

// Types over the number as an operator would and checks three places: the box that names the
// holder, the field that returns to 3, and the panel's own state.
TEST_F(OperatorHeldDeviceNumberTest, ANumberTypedForAHeldPanelIsRefusedWhereItWasTyped)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    passPanel3(devices);
    if (HasFatalFailure())
        return;
    const int panel = program().nodeController()->nodeObjectId(panel3);
    DevicePropertiesWidget *properties = DeviceCells::propertiesOf({panel});
    ASSERT_TRUE(properties);
    // The field must show 3 before anything is typed. Otherwise the 3 expected at the end would
    // not prove that the refusal brought the old number back.
    ASSERT_TRUE(waitFor([&] { return properties->isEnabled() && properties->numberField()->value() == 3; }))
        << "Device Properties does not show panel 3";

    // The box the operator sees, read and answered with a click on OK.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QStringList seen;
    ModalScript script;
    script.when<QMessageBox>([&](QMessageBox *box) {
        seen << box->windowTitle() + QStringLiteral(" | ") + box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    DeviceCells::typeOver(properties->numberField(), QStringLiteral("13"));
    EXPECT_TRUE(waitFor([&script] { return script.done(); }, 5000)) << "no box said the refusal";
    ASSERT_EQ(seen.size(), 1) << qPrintable(seen.join(QStringLiteral("; ")));
    EXPECT_TRUE(seen.front().startsWith(QStringLiteral("Number | Not renumbered: "))) << qPrintable(seen.front());
    EXPECT_TRUE(seen.front().contains(QStringLiteral("held by the controller at %1").arg(QLatin1String(kHolder))))
        << qPrintable(seen.front());
    EXPECT_EQ(properties->numberField()->value(), 3) << "the box keeps a number the panel does not hold";
    // Gives a number sent by mistake time to reach the unit before its state is read.
    settle(500);
    EXPECT_EQ(heldAt(devices, 3), QStringLiteral("0003 %1").arg(QLatin1String(kHolder)));
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

} // namespace
} // namespace HeldDeviceNumber
} // namespace Operator
