// The partner list: this controller first, partners added and removed by undoable commands,
// their online state and per-group reductions following the thermal manager while shown.
#include "thermal_views_show.h"

#include "widgets/thermal/thermal_partners_dialog.h"
#include "widgets/thermal/thermal_partners_model.h"

#include "appengine/thermal/protocol/thermal_sync_packet.h"

#include "input/ip_address_edit.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <iterator>
#include <optional>
#include <vector>

using namespace Thermal;
using namespace ThermalTest;
using namespace ShowObjects;

namespace {

constexpr uint32_t kOwn = 0xC0A80A01;     // 192.168.10.1
constexpr uint32_t kPartner = 0xC0A80A02; // 192.168.10.2

// Drives the dialog through its own widgets and reads the result back from its model, with the
// inherited manager as the source of partner states.
class ThermalPartnersDialogTest : public ThermalViewsTest {
protected:
    void SetUp() override
    {
        ThermalViewsTest::SetUp();
        // Set before any dialog exists, since row 0 shows this address and adding it has to be
        // refused.
        manager.setOwnAddress(kOwn);
    }
    // An absent value reads as an empty string, so a check for "" also covers a cell without data.
    QString cell(int row, int column) const { return dialog->model()->index(row, column).data().toString(); }
    void add(uint32_t address)
    {
        dialog->addressEdit()->setAddress(address);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    }

    // Holds a pointer to the inherited manager; as a member of the derived class it is destroyed
    // first.
    std::unique_ptr<ThermalPartnersDialog> dialog;
};

TEST_F(ThermalPartnersDialogTest, ThisControllerComesFirstAndOnlyRealPartnersCanBeAdded)
{
    open();
    dialog = std::make_unique<ThermalPartnersDialog>(&manager);
    QAbstractItemModelTester tester(dialog->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(dialog->model()->rowCount(), 1);
    // Address, state and one column of reductions, which is Global as long as no group mode is
    // set.
    ASSERT_EQ(dialog->model()->columnCount(), 3);
    EXPECT_EQ(cell(0, 0), "192.168.10.1");
    EXPECT_EQ(cell(0, 1), "Ourself");
    EXPECT_EQ(dialog->model()->headerData(2, Qt::Horizontal).toString(), "Global");
    EXPECT_EQ(dialog->model()->headerData(0, Qt::Vertical).toString(), "");

    add(0);
    add(kOwn);
    EXPECT_EQ(dialog->model()->rowCount(), 1) << "nobody and ourselves are refused";
    // A refusal must not leave an undo step behind either.
    EXPECT_EQ(stack.count(), 0);
    add(kPartner);
    ASSERT_EQ(dialog->model()->rowCount(), 2);
    EXPECT_EQ(cell(1, 0), "192.168.10.2");
    EXPECT_EQ(cell(1, 1), "Offline");
    EXPECT_EQ(cell(1, 2), "") << "no values from a silent partner";
    add(kPartner);
    EXPECT_EQ(stack.count(), 1) << "a known partner is refused by the command";

    // The remove button works on the table's current row, so the row is chosen before the click.
    dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
    QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->model()->rowCount(), 2) << "this controller cannot be removed";
    dialog->table()->setCurrentIndex(dialog->model()->index(1, 0));
    QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->model()->rowCount(), 1);
}

TEST_F(ThermalPartnersDialogTest, PartnerValuesShowAsReductionsAndRefreshOnlyWhileShown)
{
    const uint32_t f = addFixture(kPanel);
    const uint32_t stage = addGroup(QStringLiteral("Stage"), {f});
    editSettings([&](UserThermalSettings& s) {
        // In group mode a flagged group gets a column of its own in place of Global.
        s.mode = UserThermalSettings::GroupThrottling;
        s.setGroupFlag(stage, true);
        s.addSyncAddress(kPartner);
    });
    open();
    dialog = std::make_unique<ThermalPartnersDialog>(&manager);
    EXPECT_EQ(dialog->model()->headerData(2, Qt::Horizontal).toString(), "Stage");
    EXPECT_EQ(cell(0, 2), "0%") << "our own limit: none";
    const struct {
        uint16_t limit;
        const char* text;
    } cases[] = {{0xFFFF, "0%"}, {0, "100%"}, {32768, "49%"}};
    // A limit is the intensity that is left, a cell the share taken away. For 32768 that is (65535
    // - 32768) / 65535 = 49.999 %, expected as 49%, so the fraction is cut and not rounded up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // No timer pass runs between the merge and the checks, so the cells have to reflect the
        // manager's state at the moment they are read.
        manager.mergePartnerValues(kPartner, {{{true, QStringLiteral("Stage")}, c.limit}});
        EXPECT_EQ(cell(1, 1), "Online");
        EXPECT_EQ(cell(1, 2), QString::fromLatin1(c.text));
    }

    // Counting starts after the merges, so the signals below come from the timer passes and from
    // showing or hiding.
    QSignalSpy changed(dialog->model(), &QAbstractItemModel::dataChanged);
    manager.onTimer(true);
    EXPECT_EQ(changed.count(), 0) << "hidden";
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    manager.onTimer(true);
    // One pass gives one signal for the table, not one per cell.
    EXPECT_EQ(changed.count(), 1);
    dialog->hide();
    manager.onTimer(true);
    EXPECT_EQ(changed.count(), 1);

    // Forty seconds of silence: at the next full recalculation the partner is offline.
    for (int i = 0; i < 45; ++i) {
        // The clock moves before the pass that reads it. Forty-five steps leave five seconds over
        // the forty, in which a recalculation can come due. The dialog is hidden by now, yet its
        // cells must give the current state when asked.
        env.advance(1000);
        manager.onTimer(false);
    }
    EXPECT_EQ(cell(1, 1), "Offline");
    EXPECT_EQ(cell(1, 2), "");
}

// A partner's datagram names each group as the datagram carries it: cut to 31 Latin-1 bytes, a
// character beyond Latin-1 as '?'. A group whose name comes through cut or as question marks is
// still found by it, unless another group's name reads the same: then neither takes the value.
// Every group that partners built to read whole ASCII names would skip is marked in its header.
TEST_F(ThermalPartnersDialogTest, PartnerValuesReachGroupsByTheirNamesAsSentAndUnsharedNamesAreMarked)
{
    // matched says that the partner's value arrives in the group's column, marked that the header
    // carries an icon and a tooltip.
    struct Row
    {
        const char* name;
        bool matched;
        bool marked;
    };
    const Row rows[] = {
        {"Stage", true, false},
        {"Stage Left Upper Balcony Section A", true, true},
        {"Сцена", true, true},
        {"Stage Right Upper Balcony Section 1", false, true},
        {"Stage Right Upper Balcony Section 2", false, true},
    };
    // Runs parallel to rows, so one index serves both in the name lookup and in the checks below.
    std::vector<uint32_t> groups;
    for (const Row& row : rows)
        groups.push_back(addGroup(QString::fromUtf8(row.name), {addFixture(kPanel)}));
    editSettings([&](UserThermalSettings& s) {
        s.mode = UserThermalSettings::GroupThrottling;
        for (uint32_t group : groups)
            s.setGroupFlag(group, true);
        s.addSyncAddress(kPartner);
    });
    open();
    dialog = std::make_unique<ThermalPartnersDialog>(&manager);
    QAbstractItemModelTester tester(dialog->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The partner holds each group at half intensity and sends the datagram it builds.
    GroupLimits limits;
    for (uint32_t group : groups)
        limits[int32_t(group)] = 32768;
    ThermalSyncPacket sent;
    // The limits carry group numbers, so the packet asks here for the name to write; a number not
    // in the list has none.
    sent.build(limits, [&](int32_t group) -> std::optional<QString> {
        for (size_t i = 0; i < groups.size(); ++i)
            if (int32_t(groups[i]) == group)
                return QString::fromUtf8(rows[i].name);
        return std::nullopt;
    });
    // Comes after build, once the contents that the checksum stands for are final.
    sent.updateChecksum();
    const std::optional<ThermalSyncPacket> received = ThermalSyncPacket::fromDatagram(sent.bytes().data(), ThermalSyncPacket::kSize);
    ASSERT_TRUE(received);
    // Merging the entries parsed back from the bytes, not the limits themselves, puts the names
    // through the cut and the replacement they meet on the wire.
    manager.mergePartnerValues(kPartner, received->entries());

    ASSERT_EQ(dialog->model()->columnCount(), 2 + int(std::size(rows)));
    ASSERT_EQ(cell(1, 1), "Online");
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const int column = 2 + int(i);
        QAbstractItemModel* model = dialog->model();
        ASSERT_EQ(model->headerData(column, Qt::Horizontal).toString(), QString::fromUtf8(rows[i].name));
        // Row 1 is the partner. An unmatched group stays empty although the partner is online, so
        // a value that fits two groups is dropped and not given to the first.
        EXPECT_EQ(cell(1, column), rows[i].matched ? "49%" : "");
        EXPECT_EQ(model->headerData(column, Qt::Horizontal, Qt::DecorationRole).canConvert<QIcon>(), rows[i].marked);
        // Icon and tooltip appear together or not at all. They do not depend on the match: a name
        // that is cut but unique is marked although its value arrives.
        EXPECT_EQ(!model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty(), rows[i].marked);
    }
}

} // namespace
