// The wall grouped, its panels withholding every acknowledgement, and Renumber All Fixtures from
// 21: the controller gives up on the writes. The status line says so, once, and the group's row
// in the Devices panel (collapsed, as after every opening) says how many of its devices did not
// confirm, its icon still showing them online; the panels' own rows carry the marker.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_recorded_lines.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "icon_registry.h"
#include "kel_app/gui_common/widgets/node_tree_item_delegate.h"

#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/fixtures/renumber_dialog.h"
#include "network_comms/controller/node_controller.h"
#include "node_tree_views.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/groups/group.h"
#include "widgets/card_button.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <algorithm>

namespace Operator {
namespace UnconfirmedWrites {

constexpr int kUnits = 2;
constexpr int kGroupOnlineOverlay = 70;
const QString kLine = QStringLiteral("Write Not Confirmed: ");

// The row of the view's model showing `name`, searched depth first; invalid when none does.
QModelIndex rowNamed(const QAbstractItemModel *model, const QString &name, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
        const QModelIndex below = rowNamed(model, name, index);
        if (below.isValid())
            return below;
    }
    return {};
}

// The row of the view's model whose text starts with `prefix`, searched depth first.
QModelIndex rowStartingWith(const QAbstractItemModel *model, const QString &prefix, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString().startsWith(prefix))
            return index;
        const QModelIndex below = rowStartingWith(model, prefix, index);
        if (below.isValid())
            return below;
    }
    return {};
}

int unconfirmedDevices()
{
    int count = 0;
    for (auto nodes = Archive::iterate(ShowObjects::NODE_ARRAY_ID); nodes.next();) {
        const auto node = Archive::objectCast<ShowObjects::Node>(nodes.current());
        count += node && (node->statusFlags & ShowObjects::Node::Flag_WRITE_NOT_TAKEN) ? 1 : 0;
    }
    return count;
}

using OperatorUnconfirmedWritesTest = OperatorTest;

TEST_F(OperatorUnconfirmedWritesTest, ARenumberingTheDevicesNeverConfirmIsSaidAndShownOnTheGroupRow)
{
    OPERATOR_REQUIRE_NETWORK();
    window()->show();
    QApplication::setActiveWindow(window());
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(kUnits, 4))) << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 8; }, KelTest::kHangDeadlineMs))
        << "the wall's panels did not take their fixtures";
    setupView(window())->setFocus();
    changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, 1);
    auto groups = Archive::iterate(ShowObjects::GROUP_ARRAY_ID);
    ASSERT_TRUE(groups.next());
    const QString groupName = Archive::objectCast<ShowObjects::Group>(groups.current())->name;
    for (int unit = 1; unit <= kUnits; ++unit)
        ASSERT_TRUE(devices.command(QStringLiteral("withhold-acks 02:00:00:00:0a:%1 all on").arg(unit, 2, 10, QLatin1Char('0'))));
    const StatusLines status;

    ModalScript script;
    script.when<RenumberDialog>([](RenumberDialog *dialog) {
        QTest::mouseClick(dialog->modeCard(RenumberDialog::AllFixtures), Qt::LeftButton);
        dialog->startBox()->setValue(21);
        dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Renumber Tool"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Renumber Tool did not open";

    // The controller gives the writes up and marks the devices.
    ASSERT_TRUE(waitFor([] { return unconfirmedDevices() == 8; }, 60000))
        << unconfirmedDevices() << " devices are marked as not confirming";
    EXPECT_TRUE(waitFor([] { return StatusLines::current().startsWith(kLine); }, 5000))
        << "the status line reads \"" << qPrintable(StatusLines::current()) << "\"";
    EXPECT_EQ(status.count(kLine), 1) << qPrintable(status.lines().join(QLatin1Char('\n')));

    auto *panel = showSetupPanel<ConfiguredDevicesWidget>();
    ASSERT_TRUE(panel);
    const QAbstractItemModel *shown = panel->view()->model();
    // The row as the view shows it now (the tree's rows move as its devices change).
    const auto groupTip = [&] {
        const QModelIndex group = rowNamed(shown, groupName);
        return group.isValid() ? group.data(Qt::ToolTipRole).toString() : QStringLiteral("(no row for the group)");
    };
    const QString expected =
        QStringLiteral("8 out of 8 devices did not confirm a value written to them; they were read again");
    EXPECT_TRUE(waitFor([&] { return groupTip() == expected; }, 30000))
        << "the group's row says \"" << qPrintable(groupTip()) << "\"; "
        << Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) << " fixtures have their device, "
        << unconfirmedDevices() << " devices are marked";
    // The devices answer all along: the overlay the row's icon is painted with says online.
    ASSERT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 8u) << "a panel went offline";
    const QIcon overlay = rowNamed(shown, groupName).data(NodeTreeItemDelegate::OverlayIconRole).value<QIcon>();
    EXPECT_FALSE(overlay.isNull());
    EXPECT_EQ(overlay.cacheKey(), Icons::icon(kGroupOnlineOverlay).cacheKey())
        << "the group's icon shows it offline though every device is online";
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

// Renumber All Fixtures from 21 while the first panel of the first unit loses what it is sent:
// its new number is lost, its neighbours take theirs after it, and the unit's status
// acknowledges their later numbers only. Its read back still brings its old number: the number
// is written again, and reaches the panel once it takes writes again, never taken back without
// a word. (A panel that never takes it marks its curves as given up as well, so the notice alone
// would not tell the two apart: the protocol rows show the number given up and said.)
class OperatorLostNumberTest : public OperatorTest
{
protected:
    const QString kFirstUnit = QStringLiteral("02:00:00:00:0a:01");

    // `keepLosing`: the panel goes on losing what it is sent.
    void renumberLosingTheFirstPanel(EmulatedDevices &devices, bool keepLosing = false)
    {
        window()->show();
        QApplication::setActiveWindow(window());
        ASSERT_TRUE(devices.start(tileUnits(kUnits, 4))) << qPrintable(devices.error());
        ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 8; },
                            KelTest::kHangDeadlineMs))
            << "the wall's panels did not take their fixtures";
        ASSERT_TRUE(devices.command(QStringLiteral("drop-writes %1 1 on").arg(kFirstUnit)));
        const int from = devices.peer().lineCount();

        ModalScript script;
        script.when<RenumberDialog>([](RenumberDialog *dialog) {
            QTest::mouseClick(dialog->modeCard(RenumberDialog::AllFixtures), Qt::LeftButton);
            dialog->startBox()->setValue(21);
            dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
        });
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Renumber Tool"))));
        ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Renumber Tool did not open";

        // Lost, then a later number taken by a neighbour.
        const QString unit = QStringLiteral("rx FeatureWrite .*dst=%1 range=").arg(kFirstUnit);
        QString lost;
        ASSERT_TRUE(devices.waitForLine(unit + QStringLiteral("1-1 .* seq=\\d+ dropped"), from, KelTest::kHangDeadlineMs,
                                        &lost));
        const int lostAt = int(devices.peer().lines().lastIndexOf(lost));
        ASSERT_TRUE(devices.waitForLine(unit + QStringLiteral("[2-4]-[2-4] .* records=0:"), lostAt + 1,
                                        KelTest::kHangDeadlineMs))
            << "no neighbour took its number after the first panel lost its own";
        // Its read back, with no resend of the lost write to come: it was acknowledged.
        const QString read = QStringLiteral("rx FeatureReadRequest .*dst=%1 range=1-1 ").arg(kFirstUnit);
        ASSERT_TRUE(devices.waitForLine(read, lostAt + 1, KelTest::kHangDeadlineMs))
            << "the panel's number was not read back";
        if (!keepLosing)
            ASSERT_TRUE(devices.command(QStringLiteral("drop-writes %1 1 off").arg(kFirstUnit)));
    }

    // The panel's number as it holds it, in hex.
    QString numberHeld(EmulatedDevices &devices)
    {
        QStringList output;
        if (!devices.command(QStringLiteral("state %1 1").arg(kFirstUnit), &output) || output.isEmpty())
            return QStringLiteral("(no state)");
        const QRegularExpression number(QStringLiteral(" features=(?:[^ ]*,)?0:([0-9a-f]+)"));
        const QRegularExpressionMatch match = number.match(output.join(QLatin1Char(' ')));
        return match.hasMatch() ? match.captured(1) : output.join(QLatin1Char(' '));
    }
};

TEST_F(OperatorLostNumberTest, ReachesThePanelOnceItTakesWritesAgain)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    renumberLosingTheFirstPanel(devices);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitFor([&] { return numberHeld(devices) == QLatin1String("0015"); }, KelTest::kHangDeadlineMs))
        << "the first panel holds number " << qPrintable(numberHeld(devices)) << ", not the 21 (0015) the operator set";
    EXPECT_EQ(unconfirmedDevices(), 0);
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

// The panel never takes its new number. Once its read back brought its old number, and all the
// while it is written again, the Node the Devices panel shows holds the number the panel holds
// with 21 pending, and fixture 21 keeps the panel (its row in the Devices panel has it). Given
// up, it holds 1 alone, fixture 21 lets it go, and the warning names the panel by the number it
// holds; no line from the first read back on names it by the number it never took.
TEST_F(OperatorLostNumberTest, ShowsTheNumberHeldWhileTheNewOneIsWrittenAgain)
{
    OPERATOR_REQUIRE_NETWORK();
    const RecordedLines log;
    EmulatedDevices devices;
    renumberLosingTheFirstPanel(devices, true);
    if (HasFatalFailure())
        return;
    const auto shown = [] {
        NodeController *nodes = program().nodeController();
        const int id = nodes ? nodes->nodeObjectId(NodeAddress(MacAddress{2, 0, 0, 0, 0x0a, 1}, 1, 1)) : -1;
        const auto node = id < 0 ? Archive::TypedObjectPtr<ShowObjects::Node>()
                                 : Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, id);
        return node ? QString::fromLatin1(node->featureValue(0, false).toHex() + " pending "
                                          + node->featureValue(0, true).toHex())
                    : QStringLiteral("(no Node)");
    };
    const QString heldWithPending = QStringLiteral("0001 pending 0015");
    ASSERT_TRUE(waitFor([&] { return shown() == heldWithPending; }, KelTest::kHangDeadlineMs))
        << "the panel's Node shows " << qPrintable(shown()) << " while the panel holds " << qPrintable(numberHeld(devices));
    const int readBackAt = int(log.lines().size());

    // Fixture 21's row in the Devices panel still has its device.
    auto *panel = showSetupPanel<ConfiguredDevicesWidget>();
    ASSERT_TRUE(panel);
    const QAbstractItemModel *rows = panel->view()->model();
    const auto fixtureRowHasDevice = [rows] {
        const QModelIndex fixture = rowStartingWith(rows, QStringLiteral("21: "));
        for (int row = 0; fixture.isValid() && row < rows->rowCount(fixture); ++row)
            if (rows->index(row, 0, fixture).data().toString().contains(QLatin1String("S/N")))
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(fixtureRowHasDevice, KelTest::kHangDeadlineMs)) << "fixture 21's row has no device";

    QStringList lines;
    const auto givenUpLine = [&lines] {
        return std::find_if(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QLatin1String("did not take what was written to it"))
                || line.contains(QLatin1String("did not confirm what was written to it"));
        });
    };
    // Until it is given up, each look finds the number held with 21 pending, on fixture 21.
    QStringList seen;
    size_t withoutDevice = 0;
    EXPECT_TRUE(waitFor([&] {
        lines = log.lines();
        if (givenUpLine() != lines.end())
            return true;
        const QString now = shown();
        if (now != heldWithPending && !seen.contains(now))
            seen << now;
        if (Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) != 8)
            ++withoutDevice;
        return false;
    }, 120000)) << "the number was not given up";
    // The look that found the last read back taken may come just before its line.
    seen.removeAll(QStringLiteral("0001 pending 0001"));
    EXPECT_TRUE(seen.isEmpty()) << "while written again the Node showed " << qPrintable(seen.join(QStringLiteral(", ")));
    EXPECT_EQ(withoutDevice, 0u) << "a fixture lost its device while the number was written again";
    lines = log.lines();
    EXPECT_EQ(numberHeld(devices), QLatin1String("0001"));
    const auto givenUp = givenUpLine();
    ASSERT_NE(givenUp, lines.end()) << "not said:\n" << qPrintable(lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(givenUp->startsWith(QLatin1String("Device 1 ("))) << qPrintable(*givenUp);
    for (int i = readBackAt; i < lines.size(); ++i)
        EXPECT_FALSE(lines[i].contains(QLatin1String("Device 21 ("))) << "named by a number it never held: "
                                                                      << qPrintable(lines[i]);
    // Given up, the panel is what it holds: number 1 alone, and fixture 21 has no device.
    EXPECT_TRUE(waitFor([&] { return shown() == QLatin1String("0001 pending 0001"); }, KelTest::kHangDeadlineMs))
        << "the panel's Node shows " << qPrintable(shown());
    EXPECT_TRUE(waitFor([&] { return !fixtureRowHasDevice(); }, KelTest::kHangDeadlineMs))
        << "fixture 21 keeps a device that holds number 1";
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

} // namespace UnconfirmedWrites
} // namespace Operator
