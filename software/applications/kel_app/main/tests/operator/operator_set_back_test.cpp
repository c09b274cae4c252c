// A value set at a device that the show refuses is set back while the device keeps reporting:
// a pixel flip turned on at a Beam Bar whose light control (T6 - RGB) cannot take one. However
// the device's statuses fall between the program's read, its set-back and the acknowledgement,
// the unit ends holding the control's setting and Device Properties shows what the unit holds.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/devices/node.h"
#include "support/scripted_prompts.h"

#include <QAbstractItemModel>
#include <QTableView>
#include <QTemporaryDir>

namespace Operator {
// Named apart: the unity build shares unnamed namespaces between case files.
namespace SetBack {
namespace {

using DeviceCells::featureOf;
using DeviceCells::nodeIdOf;
using DeviceCells::propertiesOf;
using DeviceCells::unitMac;
using DeviceCells::unitOf;

const char kUnit[] = "02:00:00:00:0c:01";
constexpr int kFlip = 53; // the Beam Bar's Pixel Flip, Off (0) or On (1)

// Beam Bars 1 to 3 of the shipped library on one unit, in their Basic mode, unflipped.
QByteArray beamBars()
{
    QList<QByteArray> devices;
    for (int number = 1; number <= 3; ++number)
        devices << QStringLiteral(R"({"typeKey": [2, 3, 7], "flags": 3, "features": {"0": "%1", "51": "01", "52": "00", "53": "00"}})")
                       .arg(number, 4, 16, QLatin1Char('0'))
                       .toLatin1();
    return unitOf(devices);
}

// The text of a feature's Value cell in Device Properties.
QString shownValue(DevicePropertiesWidget *panel, const QString &name)
{
    QAbstractItemModel *model = panel->featureTable()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, 1).data().toString();
    return QStringLiteral("no row %1").arg(name);
}

class OperatorSetBackTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_files.isValid());
        WallShow bars;
        bars.type = QStringLiteral("2.3.7");
        bars.grid = QStringLiteral("3x1");
        QString error;
        const QString path = program().writeShow(bars, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    QTemporaryDir m_files;
};

// Bar 1 gets a light control of its own in T6 - RGB from a control file, and Device Properties
// is opened on its device. Five times the flip is turned on at the device, which then reports
// again and again, before and after the program reads it: the program refuses the flip, sets
// the device back, and at the end the device holds Off, the controller holds it with nothing
// left to confirm, and Device Properties shows Off.
TEST_F(OperatorSetBackTest, AFlipTheControlRefusesIsSetBackWhileTheDeviceKeepsReporting)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(beamBars())) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the devices";
    {
        KelTest::ScriptedPrompts prompts;
        importControls(prompts, 0, "Name,Mode,Universe,Address,Pixel Flip\n1,T6 - RGB,Art-Net 4,1,Off\n",
                       m_files.filePath(QStringLiteral("controls.csv")));
        ASSERT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().informativeText);
    }
    ASSERT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 1u) << "bar 1's control was not imported";
    int node = -1;
    ASSERT_TRUE(waitFor([&] { return (node = nodeIdOf(unitMac(1), 1)) >= 0; })) << "bar 1's device was not found";
    DevicePropertiesWidget *panel = propertiesOf({node});
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return shownValue(panel, QStringLiteral("Pixel Flip")) == QLatin1String("Off"); }))
        << "Device Properties shows " << qPrintable(shownValue(panel, QStringLiteral("Pixel Flip")));

    const QString reportNow = QStringLiteral("status %1").arg(QLatin1String(kUnit));
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const int from = devices.peer().lineCount();
        ASSERT_TRUE(devices.command(QStringLiteral("feature %1 1 %2 01").arg(QLatin1String(kUnit)).arg(kFlip)));
        // The device keeps reporting while the program reads it and sets it back.
        for (int report = 0; report < 6; ++report)
            ASSERT_TRUE(devices.command(reportNow));
        ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx FeatureWrite .*range=1-1 .*records=(?:.*,)?%1:00").arg(kFlip),
                                        from, KelTest::kHangDeadlineMs))
            << "the flip the control refuses was not set back";
        for (int report = 0; report < 6; ++report)
            ASSERT_TRUE(devices.command(reportNow));
    }

    // Settled: the unit, the controller and Device Properties all hold Off.
    QString held, shown, controller;
    const auto agree = [&] {
        devices.command(reportNow);
        held = featureOf(devices, 1, kFlip);
        shown = shownValue(panel, QStringLiteral("Pixel Flip"));
        const auto n = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(node));
        controller = !n ? QStringLiteral("no node")
                        : QString::fromLatin1(n->featureValue(kFlip, false).toHex())
                + (n->pendingFeatureValues.empty() ? QString() : QStringLiteral(" and writes to confirm"));
        return held == QLatin1String("00") && shown == QLatin1String("Off") && controller == QLatin1String("00");
    };
    EXPECT_TRUE(waitFor(agree, KelTest::kHangDeadlineMs))
        << "the unit holds " << qPrintable(held) << ", the controller " << qPrintable(controller)
        << ", Device Properties shows " << qPrintable(shown);
    settle(500);
    EXPECT_TRUE(agree()) << "later the unit holds " << qPrintable(held) << ", the controller " << qPrintable(controller)
                         << ", Device Properties shows " << qPrintable(shown);
    Archive::ArrayIterator<ShowObjects::ColourControl> controls(Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID));
    ASSERT_TRUE(controls.next());
    EXPECT_FALSE(controls.current()->pixelFlip) << "the control took the flip it cannot take";
}

} // namespace
} // namespace SetBack
} // namespace Operator
