// A panel of the default wall answers its Brightness (two bytes in its type) with one byte beside
// its other features, as the show starts and while it runs. A value has no length field: read
// from there on, the answer gives the panel the number of a byte of its serial. The panel keeps
// its own number in Discovered Devices and drives its fixture throughout, the record that cannot
// be read is said once per panel, and the Brightness is taken once the panel answers it whole.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_recorded_lines.h"
#include "support/hang_deadline.h"

#include "appengine/node_tree/node_tree_model.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QRegularExpression>

namespace Operator {
namespace MisreadAnswers {
namespace {

const char kUnit[] = "02:00:00:00:0a:01";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0a, 0x01};

NodeAddress panel(uint8_t index)
{
    return NodeAddress(kUnitMac, index, index);
}

// The fixture the panel drives, -1 for none.
int drivenFixture(uint8_t index)
{
    NodeController *nodes = program().nodeController();
    AssociationController *associations = AssociationController::instance();
    const int node = nodes ? nodes->nodeObjectId(panel(index)) : -1;
    return node >= 0 && associations ? associations->fixtureForNode(node) : -1;
}

// The panel's row in Discovered Devices ("number: type"); empty while it has none.
QString treeRow(uint8_t index)
{
    const int node = program().nodeController()->nodeObjectId(panel(index));
    return node < 0 ? QString()
                    : program().nodeTree()->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, uint32_t(node)).data().toString();
}

// The panel's row names no number but its own (a row under its fixture names none).
::testing::AssertionResult rowNumbered(uint8_t index, int number)
{
    const QString row = treeRow(index);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+): ")).match(row);
    if (!row.isEmpty() && (!m.hasMatch() || m.captured(1).toInt() == number))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "panel " << int(index) << "'s row in Discovered Devices: \""
                                         << qPrintable(row) << "\"";
}

// A feature's value as the program holds it for the panel, in hex.
QString heldValue(uint8_t index, uint8_t feature)
{
    const int node = program().nodeController()->nodeObjectId(panel(index));
    const auto n = node < 0 ? Archive::TypedObjectPtr<ShowObjects::Node>()
                            : Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, node);
    return n ? QString::fromLatin1(n->featureValue(feature, false).toHex()) : QString();
}

// The controller the emulated panel is joined to.
QString ownerAt(EmulatedDevices &devices, uint8_t index)
{
    QStringList output;
    if (!devices.command(QStringLiteral("state %1 %2").arg(QLatin1String(kUnit)).arg(index), &output))
        return QStringLiteral("no state");
    static const QRegularExpression owner(QStringLiteral(" owner=(\\S+)"));
    for (const QString &line : output) {
        const QRegularExpressionMatch m = owner.match(line);
        if (m.hasMatch())
            return m.captured(1);
    }
    return QStringLiteral("none");
}

int saidUnreadable(const RecordedLines &log, uint8_t index)
{
    const QString said = QStringLiteral("(device %1 of unit %2").arg(index).arg(QLatin1String(kUnit));
    int count = 0;
    for (const QString &line : log.lines())
        count += line.contains(QStringLiteral("cannot be read")) && line.contains(said);
    return count;
}

using OperatorMisreadAnswersTest = OperatorTest;

TEST_F(OperatorMisreadAnswersTest, APanelAnsweringAFeatureShortKeepsItsNumberAndItsFixture)
{
    OPERATOR_REQUIRE_NETWORK();
    RecordedLines log;
    QByteArray units = tileUnits(2, 4);
    // Panel 1 holds its Brightness as one byte, its serial after it: read on from the short
    // record, the serial's first byte is the number's id and the next two its number, 2304.
    const QByteArray first("\"features\": {\"0\": \"0001\"");
    ASSERT_GE(units.indexOf(first), 0);
    units.replace(units.indexOf(first), first.size(), first + ", \"6\": \"ff\", \"7\": \"0009000000000000\"");
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(units)) << qPrintable(devices.error());

    // As the show starts.
    const int fixture1 = fixtureNumbered(1);
    ASSERT_GE(fixture1, 0);
    EXPECT_TRUE(waitFor([&] {
        return drivenFixture(1) == fixture1 && ownerAt(devices, 1) != QStringLiteral("00:00:00:00:00:00");
    })) << "panel 1 does not drive fixture 1 (Discovered Devices: " << qPrintable(treeRow(1)) << ")";
    EXPECT_TRUE(rowNumbered(1, 1));
    EXPECT_TRUE(waitFor([&] { return saidUnreadable(log, 1) > 0; })) << "panel 1's short record is not said";

    // While it runs, panel 2 answers the same: both features change at once at the device.
    const int fixture2 = fixtureNumbered(2);
    ASSERT_GE(fixture2, 0);
    ASSERT_TRUE(waitFor([&] { return drivenFixture(2) == fixture2; }));
    ASSERT_TRUE(devices.command(QStringLiteral("feature %1 2 6 ff 7 0000000000000000").arg(QLatin1String(kUnit))));
    EXPECT_TRUE(waitFor([&] { return saidUnreadable(log, 2) > 0; })) << "panel 2's short record is not said";
    EXPECT_TRUE(waitFor([&] { return heldValue(2, 7) == QStringLiteral("0000000000000000"); }))
        << "the serial beside the short record is not read";
    EXPECT_TRUE(rowNumbered(2, 2));
    EXPECT_EQ(drivenFixture(2), fixture2) << "panel 2 left its fixture";
    EXPECT_EQ(heldValue(2, 0), QStringLiteral("0002"));

    // Both answer the Brightness whole again: it is taken, and both drive their fixtures still.
    ASSERT_TRUE(devices.command(QStringLiteral("feature %1 1 6 0102").arg(QLatin1String(kUnit))));
    ASSERT_TRUE(devices.command(QStringLiteral("feature %1 2 6 0304").arg(QLatin1String(kUnit))));
    EXPECT_TRUE(waitFor([&] { return heldValue(1, 6) == QStringLiteral("0102") && heldValue(2, 6) == QStringLiteral("0304"); }))
        << "Brightness held: " << qPrintable(heldValue(1, 6)) << ", " << qPrintable(heldValue(2, 6));
    EXPECT_EQ(drivenFixture(1), fixture1);
    EXPECT_EQ(drivenFixture(2), fixture2);
    EXPECT_EQ(heldValue(1, 0), QStringLiteral("0001"));
    EXPECT_EQ(heldValue(2, 0), QStringLiteral("0002"));
    EXPECT_EQ(saidUnreadable(log, 1), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(saidUnreadable(log, 2), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

} // namespace
} // namespace MisreadAnswers
} // namespace Operator
