// A flexible run whose only devices on the network run another pixel count (spares, or another
// wall's runs after a power cut): the window names the fixture, the units and the counts, and
// nothing is written to them until the operator takes one over; that device alone is then given
// the run's count and drives the run.

#include "composed_program.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "network_comms/codec/node_address.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "operator_device_waits.h"
#include "operator_other_controllers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace Operator {
namespace SpareCount {
namespace {

using namespace ShowObjects;

using OperatorSpareCountTest = OperatorTest;

const char kSpare6[] = "02:00:00:00:0c:01";
const char kSpare5[] = "02:00:00:00:0c:02";

// A unit of one "Strip 100" run numbered 1 that runs `count` pixels (feature 20, two bytes).
QByteArray stripUnit(const char *mac, int count)
{
    return QStringLiteral("{\"mac\": \"%1\", \"statusVersion\": \"1.0\", "
                          "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, "
                          "\"devices\": [{\"typeKey\": [1, 20, 1], \"flags\": 3, "
                          "\"features\": {\"0\": \"0001\", \"20\": \"%2\", \"21\": \"0a\"}}]}")
        .arg(QLatin1String(mac))
        .arg(count, 4, 16, QLatin1Char('0'))
        .toLatin1();
}

QStringList countWritesTo(EmulatedDevices &devices, const char *mac)
{
    return devices.peer().lines().filter(
        QRegularExpression(QStringLiteral("^rx FeatureWrite .* dst=%1 .*records=20:").arg(QLatin1String(mac))));
}

// The unit of the device that drives the fixture; empty while it is offline.
QString drivingUnit(uint32_t fixture)
{
    const auto online = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, fixture);
    const auto node = online ? Archive::getObject<Node>(NODE_ARRAY_ID, int32_t(online->nodeId))
                             : Archive::TypedObjectPtr<Node>();
    return node ? QString::fromLatin1(macText(NodeAddress(node->address).mac())) : QString();
}

TEST_F(OperatorSpareCountTest, ARunOfAnotherCountIsNamedAndGivenTheCountOnlyWhenTakenOver)
{
    OPERATOR_REQUIRE_NETWORK();
    QString error;
    const std::optional<uint32_t> shown = openShowOfOneRun(&error);
    ASSERT_TRUE(shown) << qPrintable(error);
    const uint32_t run = *shown;
    const int pixels = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, run)->flexiFixInfo.pixels.size();
    ASSERT_GT(pixels, 6);

    EmulatedDevices devices;
    ASSERT_TRUE(devices.start("{\"units\": [" + stripUnit(kSpare6, 6) + ", " + stripUnit(kSpare5, 5) + "]}"))
        << qPrintable(devices.error());
    HeldDevicesNotice *notice = window()->heldDevicesNotice();
    ASSERT_TRUE(notice);
    const QString said = QStringLiteral("Fixture 1 waits: the devices on units %1, %2 run 6, 5 pixels, the fixture %3")
                             .arg(QLatin1String(kSpare6), QLatin1String(kSpare5))
                             .arg(pixels);
    EXPECT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text() == said; }))
        << "the window says \"" << qPrintable(notice->isHidden() ? QString() : notice->text()) << "\"";
    // A whole round of statuses taken after the notice: nothing is written to a run unasked.
    const QString ours =
        QNetworkInterface::interfaceFromName(program().network()->controllerLink()).hardwareAddress().toLower();
    ASSERT_TRUE(roundTakenSince(devices, ours, devices.peer().lineCount(),
                                {deviceAddress(kSpare6, 1), deviceAddress(kSpare5, 1)}));
    EXPECT_TRUE(drivingUnit(run).isEmpty()) << "taken unasked: " << qPrintable(drivingUnit(run));
    for (const char *unit : {kSpare6, kSpare5}) {
        const QStringList written = countWritesTo(devices, unit);
        EXPECT_TRUE(written.isEmpty()) << "a count reached " << unit << " unasked:\n" << qPrintable(written.join('\n'));
    }

    // The operator reads the question and names the unit of 5 pixels.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QString asked;
    bool clicked = false;
    const auto answered = whenShown<QMessageBox>([&](QMessageBox *box) {
        asked = box->text();
        QTest::qWait(300); // the operator reads before the click
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Unit %1").arg(QLatin1String(kSpare5))) {
                clicked = true;
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center(), 120);
                return;
            }
        }
        box->reject();
    });
    ASSERT_TRUE(notice->takeOverButton()->isVisible()) << "Take Over is not offered";
    QTest::mouseClick(notice->takeOverButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&answered] { return *answered; })) << "Take Over asked nothing";
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); })) << "the box is still open";
    EXPECT_TRUE(asked.startsWith(said + QLatin1Char('.'))) << qPrintable(asked);
    EXPECT_TRUE(
        asked.contains(QStringLiteral("A device taken that runs another pixel count is given its fixture's count.")))
        << qPrintable(asked);
    ASSERT_TRUE(clicked) << "the question offers no button for " << kSpare5 << ":\n" << qPrintable(asked);

    const QString count = QStringLiteral("%1").arg(pixels, 4, 16, QLatin1Char('0'));
    EXPECT_TRUE(devices.waitForLine(
        QStringLiteral("^rx FeatureWrite .* dst=%1 .*records=20:%2").arg(QLatin1String(kSpare5), count), 0,
        KelTest::kHangDeadlineMs))
        << "the unit named was not given the run's count";
    EXPECT_TRUE(waitFor([&] { return drivingUnit(run) == QLatin1String(kSpare5); }))
        << "the run is driven by \"" << qPrintable(drivingUnit(run)) << "\"";
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); })) << "the notice stays: " << qPrintable(notice->text());
    // A round more: the unit not named is not written either.
    ASSERT_TRUE(roundTakenSince(devices, ours, devices.peer().lineCount(),
                                {deviceAddress(kSpare6, 1), deviceAddress(kSpare5, 1)}));
    const QStringList other = countWritesTo(devices, kSpare6);
    EXPECT_TRUE(other.isEmpty()) << "the unit not named was written:\n" << qPrintable(other.join('\n'));
    EXPECT_EQ(drivingUnit(run), QLatin1String(kSpare5));
}

// The count written to the unit named is lost each time it is sent until the write is given
// up: the fixture stays named as waiting, and Take Over names the unit again once it takes writes.
TEST_F(OperatorSpareCountTest, ARunWhoseCountWasLostStaysNamedUntilItReportsTheCount)
{
    OPERATOR_REQUIRE_NETWORK();
    QString error;
    const std::optional<uint32_t> shown = openShowOfOneRun(&error);
    ASSERT_TRUE(shown) << qPrintable(error);
    const uint32_t run = *shown;
    const int pixels = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, run)->flexiFixInfo.pixels.size();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start("{\"units\": [" + stripUnit(kSpare5, 5) + "]}")) << qPrintable(devices.error());
    HeldDevicesNotice *notice = window()->heldDevicesNotice();
    const QString said = QStringLiteral("Fixture 1 waits: the device on unit %1 runs 5 pixels, the fixture %2")
                             .arg(QLatin1String(kSpare5))
                             .arg(pixels);
    ASSERT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text() == said; }))
        << "the window says \"" << qPrintable(notice->isHidden() ? QString() : notice->text()) << "\"";
    ASSERT_TRUE(devices.command(QStringLiteral("drop-writes %1 1 on").arg(QLatin1String(kSpare5))));
    takeOverAnswering(QStringLiteral("Unit %1").arg(QLatin1String(kSpare5)));
    // Written and lost until the program gives the write up and reads the device again.
    const int device = program().nodeController()->nodeObjectId(deviceAddress(kSpare5, 1));
    const auto givenUp = [&] {
        const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, device);
        return node && (node->statusFlags & Node::Flag_WRITE_NOT_TAKEN);
    };
    ASSERT_TRUE(waitFor(givenUp, 3 * KelTest::kHangDeadlineMs)) << "the lost count was not given up";
    devices.command(QStringLiteral("state %1 1").arg(QLatin1String(kSpare5))); // its lines before its answer
    const QStringList lost = devices.peer().lines().filter(
        QRegularExpression(QStringLiteral("^rx FeatureWrite .* dst=%1 .* dropped").arg(QLatin1String(kSpare5))));
    EXPECT_GE(lost.size(), 2) << "the count was not sent again before it was given up: "
                              << qPrintable(devices.peer().lines().filter(QStringLiteral("FeatureWrite")).join('\n'));
    EXPECT_TRUE(drivingUnit(run).isEmpty()) << qPrintable(drivingUnit(run));
    EXPECT_FALSE(notice->isHidden()) << "the fixture waits unsaid";
    EXPECT_EQ(notice->text().toStdString(), said.toStdString());
    EXPECT_TRUE(notice->takeOverButton()->isVisible()) << "Take Over is not offered";

    // The unit takes writes again: the operator names it once more and the count lands.
    ASSERT_TRUE(devices.command(QStringLiteral("drop-writes %1 1 off").arg(QLatin1String(kSpare5))));
    const int again = devices.peer().lineCount();
    takeOverAnswering(QStringLiteral("Unit %1").arg(QLatin1String(kSpare5)));
    const QString count = QStringLiteral("%1").arg(pixels, 4, 16, QLatin1Char('0'));
    EXPECT_TRUE(devices.waitForLine(
        QStringLiteral("^rx FeatureWrite .* dst=%1 .*records=20:%2").arg(QLatin1String(kSpare5), count), again,
        KelTest::kHangDeadlineMs))
        << "the count was not written again";
    EXPECT_TRUE(waitFor([&] { return drivingUnit(run) == QLatin1String(kSpare5); }))
        << "the run is driven by \"" << qPrintable(drivingUnit(run)) << "\"";
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); })) << "the notice stays: " << qPrintable(notice->text());
}

} // namespace
} // namespace SpareCount
} // namespace Operator
