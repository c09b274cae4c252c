/*
 * Tests the output boxes and the network interface editors against three made-up adapters and the
 * application's preferences. The fixture puts a stub in place of the system query, so the results
 * do not depend on the machine's own network, and it saves five preferences and puts them back
 * afterwards. The tests store adapter MACs as numbers before they build the widgets that show
 * them, and look for the editors' choices in the preferences after apply().
 */
#include "network_interfaces_selection_widget.h"
#include "output_selection_widget.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "kel_app/main/services/preferences_manager.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Adapters 0 and 2 share a MAC (a team of ports); adapter 1 has its own.
const MacAddress kShared{0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
const MacAddress kOther{0x00, 0x1B, 0x21, 0x0D, 0x0E, 0x0F};
// The MAC as one integer with its first byte highest, the form in which the preferences hold it:
// 00:1B:21:0A:0B:0C becomes 0x001B210A0B0C.
constexpr qulonglong kSharedValue = 0x001B210A0B0Cull;
constexpr qulonglong kOtherValue = 0x001B210D0E0Full;

class InterfaceSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetworkAdapters::setSystemQuery([](std::vector<SystemInterface>& out) {
            out = {{"eth0", "Port A - 1", 2, 0x0A000001, 0xFFFFFF00, 0, kShared, true},
                   {"eth1", "Uplink [x] spare - 2", 3, 0, 0, 0, kOther, true},
                   {"eth2", "Port B - 3", 4, 0x0A000002, 0xFFFFFF00, 0, kShared, true}};
            return true;
        });
        // The stub has to be installed by now, since enumerate() fills the adapter list through
        // it.
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
        preferences = PreferencesManager::instance();
        saved = {preferences->value(14), preferences->value(15), preferences->value(16), preferences->value(17),
                 preferences->value(20)};
    }
    void TearDown() override
    {
        // Same ids in the same order as in SetUp(): entry i of saved belongs to ids[i], so the two
        // lists must change together.
        const int ids[] = {14, 15, 16, 17, 20};
        for (int i = 0; i < 5; ++i)
            preferences->setValue(ids[i], saved[i]);
        NetworkAdapters::cleanup();
        NetworkAdapters::setSystemQuery({});
    }

    PreferencesManager* preferences = nullptr;
    QVector<QVariant> saved;
};

TEST_F(InterfaceSelectionTest, OutputBoxesFollowTheStoredOutputMac)
{
    preferences->setValue(PreferencesManager::T6OutputInterface, qulonglong(0));
    EXPECT_TRUE(OutputSelectionWidget(0).selectedOutputs().isEmpty()) << "no output adapter, no boxes";

    preferences->setValue(PreferencesManager::T6OutputInterface, kSharedValue);
    OutputSelectionWidget outputs(1);
    // Two of the three adapters carry the stored MAC, hence two boxes.
    ASSERT_EQ(outputs.boxes().size(), 2);
    EXPECT_EQ(outputs.boxes().at(1)->text(), QStringLiteral("OP 2"));
    QSignalSpy changed(&outputs, &OutputSelectionWidget::outputSelectionChanged);
    QTest::mouseClick(outputs.boxes().at(0), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(changed.count(), 1);
    // The same tick in two forms: the first box is output 1, and its adapter, eth0, has index 2 in
    // the stub.
    EXPECT_EQ(outputs.selectedOutputs(), (QVector<uint64_t>{1}));
    EXPECT_EQ(outputs.selectedOutputIds(), (QVector<uint64_t>{2})) << "the adapter index of the ticked box";
    outputs.setOutputEnabled(5, false); // beyond the boxes: nothing
    // Positions count from 0 here, unlike in selectedOutputs(): 1 is the box labelled "OP 2".
    outputs.setOutputEnabled(1, false);
    EXPECT_FALSE(outputs.boxes().at(1)->isEnabled());
}

TEST_F(InterfaceSelectionTest, EditorsListAdaptersAndApplyStoresTheChoices)
{
    preferences->setValue(PreferencesManager::T6OutputInterface, kSharedValue);
    // A value that does not convert to a number selects the offline row, and apply() then replaces
    // it with 0.
    preferences->setValue(PreferencesManager::ThermalCommsInterface, QStringLiteral("not a number"));
    preferences->setValue(PreferencesManager::eDMXInterface, kOtherValue);
    NetworkInterfacesSelectionWidget widget;
    widget.show(); // polishing sets the texts

    NetworkInterfaceEditor* output = widget.editor(PreferencesManager::T6OutputInterface);
    // The offline row comes first, so the adapters fill rows 1 to 3 in stub order, and eth2 is row
    // 3.
    ASSERT_EQ(output->count(), 4);
    EXPECT_EQ(output->itemText(0), QStringLiteral("No network - use offline"));
    EXPECT_EQ(output->itemText(1), QStringLiteral("eth0, Port A ")) << "as the adapter list names it, less its tag"; EXPECT_FALSE(output->itemText(1).startsWith(QLatin1Char('['))) << "the leading tag goes";
    EXPECT_TRUE(output->itemText(2).contains(QStringLiteral("[x]"))) << "a later tag stays";
    EXPECT_EQ(output->currentIndex(), 3) << "of two adapters with the stored MAC the later one";
    EXPECT_EQ(widget.editor(PreferencesManager::ThermalCommsInterface)->currentIndex(), 0) << "a stored text is offline";
    EXPECT_EQ(widget.caption(PreferencesManager::eDMXInterface)->text(), QStringLiteral("Art-Net/sACN:"));

    // Row 0 has to store 0 and also set the no-output flag; row 1 is eth0, so the shared MAC is
    // stored for it.
    output->setCurrentIndex(0);
    widget.editor(PreferencesManager::eDMXInterface)->setCurrentIndex(1);
    widget.startupCheckBox()->setChecked(false);
    widget.apply();
    EXPECT_EQ(preferences->value(PreferencesManager::T6OutputInterface).toULongLong(), 0u);
    EXPECT_TRUE(preferences->value(PreferencesManager::T6NoOutputInterface).toBool());
    EXPECT_EQ(preferences->value(PreferencesManager::ThermalCommsInterface).toULongLong(), 0u);
    EXPECT_EQ(preferences->value(PreferencesManager::eDMXInterface).toULongLong(), kSharedValue);
    EXPECT_FALSE(preferences->value(PreferencesManager::ShowNetworkInterfaceMenu).toBool());

    // Row 2 is eth1. Choosing a real adapter again must also clear the flag that the first apply()
    // set.
    output->setCurrentIndex(2);
    widget.apply();
    EXPECT_EQ(preferences->value(PreferencesManager::T6OutputInterface).toULongLong(), kOtherValue);
    EXPECT_FALSE(preferences->value(PreferencesManager::T6NoOutputInterface).toBool());
}

} // namespace
