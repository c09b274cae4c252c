// The partner list: this controller first, partners added and removed by undoable commands,
// their online state and per-group reductions following the thermal manager while shown.
#include "thermal_views_show.h"

#include "widgets/thermal/thermal_partners_dialog.h"
#include "widgets/thermal/thermal_partners_model.h"

#include "input/ip_address_edit.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace Thermal;
using namespace ThermalTest;
using namespace ShowObjects;

namespace {

constexpr uint32_t kOwn = 0xC0A80A01;     // 192.168.10.1
constexpr uint32_t kPartner = 0xC0A80A02; // 192.168.10.2

class ThermalPartnersDialogTest : public ThermalViewsTest {
protected:
    void SetUp() override
    {
        ThermalViewsTest::SetUp();
        manager.setOwnAddress(kOwn);
    }
    QString cell(int row, int column) const { return dialog->model()->index(row, column).data().toString(); }
    void add(uint32_t address)
    {
        dialog->addressEdit()->setAddress(address);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    }

    std::unique_ptr<ThermalPartnersDialog> dialog;
};

TEST_F(ThermalPartnersDialogTest, ThisControllerComesFirstAndOnlyRealPartnersCanBeAdded)
{
    open();
    dialog = std::make_unique<ThermalPartnersDialog>(&manager);
    QAbstractItemModelTester tester(dialog->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(dialog->model()->rowCount(), 1);
    ASSERT_EQ(dialog->model()->columnCount(), 3);
    EXPECT_EQ(cell(0, 0), "192.168.10.1");
    EXPECT_EQ(cell(0, 1), "Ourself");
    EXPECT_EQ(dialog->model()->headerData(2, Qt::Horizontal).toString(), "Global");
    EXPECT_EQ(dialog->model()->headerData(0, Qt::Vertical).toString(), "");

    add(0);
    add(kOwn);
    EXPECT_EQ(dialog->model()->rowCount(), 1) << "nobody and ourselves are refused";
    EXPECT_EQ(stack.count(), 0);
    add(kPartner);
    ASSERT_EQ(dialog->model()->rowCount(), 2);
    EXPECT_EQ(cell(1, 0), "192.168.10.2");
    EXPECT_EQ(cell(1, 1), "Offline");
    EXPECT_EQ(cell(1, 2), "") << "no values from a silent partner";
    add(kPartner);
    EXPECT_EQ(stack.count(), 1) << "a known partner is refused by the command";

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        manager.mergePartnerValues(kPartner, {{{true, QStringLiteral("Stage")}, c.limit}});
        EXPECT_EQ(cell(1, 1), "Online");
        EXPECT_EQ(cell(1, 2), QString::fromLatin1(c.text));
    }

    QSignalSpy changed(dialog->model(), &QAbstractItemModel::dataChanged);
    manager.onTimer(true);
    EXPECT_EQ(changed.count(), 0) << "hidden";
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    manager.onTimer(true);
    EXPECT_EQ(changed.count(), 1);
    dialog->hide();
    manager.onTimer(true);
    EXPECT_EQ(changed.count(), 1);

    // Forty seconds of silence: at the next full recalculation the partner is offline.
    for (int i = 0; i < 45; ++i) {
        env.advance(1000);
        manager.onTimer(false);
    }
    EXPECT_EQ(cell(1, 1), "Offline");
    EXPECT_EQ(cell(1, 2), "");
}

} // namespace
