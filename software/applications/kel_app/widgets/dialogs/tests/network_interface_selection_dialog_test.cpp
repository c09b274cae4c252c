/*
 * Checks when the network interface question is put at start-up and what the dialog stores when it
 * is answered. The decision is tested first on made-up adapter lists fed in through a replaceable
 * system query, then on a real veth pair in a separate network namespace, both times by setting
 * three preferences and calling isNeeded. The dialog itself is tested with a small editor supplied
 * through a factory, whose store callback may run on OK but not on Cancel. The adapter query and
 * the factory are process-wide, so the fixture resets them after each test.
 */
#include "network_interface_selection_dialog.h"
#include "preference_editors.h"

#include "kel_app/main/services/preferences_manager.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "network/network_namespaces.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using P = PreferencesManager;

// The first two belong to adapters that exist, both in the made-up lists and on the veth pair;
// kGoneMac is given to no adapter and stands for one that was removed.
constexpr quint64 kFirstMac = 0x020000000001ull;
constexpr quint64 kSecondMac = 0x020000000002ull;
constexpr quint64 kGoneMac = 0x0200000000FFull;

// Makes an adapter that is up, with the MAC split into bytes, highest first: byte 0 is shifted
// down by 40 bits, byte 5 by none, so kSecondMac becomes 02 00 00 00 00 02. Every adapter gets
// index 2, so two of them differ by name, description and MAC alone.
SystemInterface adapter(const char *name, quint64 mac)
{
    SystemInterface out;
    out.name = name;
    out.description = name;
    out.index = 2;
    for (int i = 0; i < 6; ++i)
        out.mac[size_t(i)] = uint8_t(mac >> (8 * (5 - i)));
    out.up = true;
    return out;
}

class NetworkInterfaceSelectionTest : public ::testing::Test
{
protected:
    // The query and the factory outlive the fixture. The factory in the last test captures this,
    // so leaving it installed would give later dialogs a pointer to a destroyed fixture.
    void TearDown() override
    {
        NetworkAdapters::setSystemQuery({});
        NetworkAdapters::cleanup();
        PreferenceEditors::setNetworkInterfacesFactory({});
    }
    // Replaces the adapters that the system reports. The list is captured by value, as the query
    // may run again after this function has returned. Cleaning up before enumerating drops what
    // the previous case left.
    static void useAdapters(std::vector<SystemInterface> adapters)
    {
        NetworkAdapters::setSystemQuery([adapters](std::vector<SystemInterface> &out) {
            out = adapters;
            return true;
        });
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
    }
    P m_preferences{nullptr};
};

// Start-up asks when the operator wants to be asked every time, or when the device network's
// adapter is gone and the operator did not choose to work offline; never without adapters.
TEST_F(NetworkInterfaceSelectionTest, StartUpAsksOnlyWhenNeeded)
{
    // Each row gives the adapters and the three preferences, then whether the question is
    // expected. A stored value of 0 means that no adapter is stored.
    struct Case {
        const char *what;
        bool haveAdapters;
        bool showAlways;
        quint64 stored;
        bool offline;
        bool asks;
    };
    const Case cases[] = {
        {"no adapter at all", false, true, kGoneMac, false, false},
        {"asked every time", true, true, kFirstMac, false, true},
        {"stored adapter present", true, false, kSecondMac, false, false},
        {"stored adapter gone", true, false, kGoneMac, false, true},
        {"offline chosen", true, false, 0, true, false},
        {"offline chosen, asked every time", true, true, 0, true, true},
        {"nothing stored, not offline", true, false, 0, false, true},
        {"a gone adapter outweighs a stale offline flag", true, false, kGoneMac, true, true},
    };
    for (const Case &c : cases) {
        useAdapters(c.haveAdapters ? std::vector<SystemInterface>{adapter("eth0", kFirstMac), adapter("eth1", kSecondMac)}
                                   : std::vector<SystemInterface>{});
        // All three preferences are written for every case because the cases share one preferences
        // object, and a value left from the row before would change the outcome.
        m_preferences.setValue(P::ShowNetworkInterfaceMenu, c.showAlways);
        m_preferences.setValue(P::T6OutputInterface, c.stored);
        m_preferences.setValue(P::T6NoOutputInterface, c.offline);
        EXPECT_EQ(NetworkInterfaceSelectionDialog::isNeeded(m_preferences), c.asks) << c.what;
    }
}

// The same question on real adapters: a veth pair of known MACs in a namespace of its own.
TEST_F(NetworkInterfaceSelectionTest, StartUpAsksOnRealAdapters)
{
    // Namespaces need rights that a test machine may not grant, so the test is skipped with the
    // reason rather than failed.
    KelTest::NetworkNamespaces network;
    if (!network.setUp())
        GTEST_SKIP() << network.skipReason().toStdString();
    const QString ns = network.controllerNamespace();
    // The pair is created first, with both MACs fixed to kFirstMac and kSecondMac, and then each
    // end is brought up.
    for (const QStringList &args :
         {QStringList{"-n", ns, "link", "add", "kelout0", "address", "02:00:00:00:00:01", "type", "veth", "peer",
                      "name", "kelout1", "address", "02:00:00:00:00:02"},
          QStringList{"-n", ns, "link", "set", "kelout0", "up"}, QStringList{"-n", ns, "link", "set", "kelout1", "up"}}) {
        const KelTest::CommandResult result = KelTest::runCommand(QStringLiteral("ip"), args);
        if (result.code != 0)
            GTEST_SKIP() << "ip " << args.join(' ').toStdString() << ": " << result.output.toStdString();
    }
    // The namespace has to be entered before enumerating, or the machine's own adapters would be
    // listed. The cleanup drops whatever list was held before.
    ASSERT_TRUE(network.enterController());
    NetworkAdapters::cleanup();
    ASSERT_TRUE(NetworkAdapters::enumerate());
    ASSERT_GE(NetworkAdapters::count(), 1);

    m_preferences.setValue(P::ShowNetworkInterfaceMenu, false);
    m_preferences.setValue(P::T6OutputInterface, kFirstMac);
    EXPECT_FALSE(NetworkInterfaceSelectionDialog::isNeeded(m_preferences));
    m_preferences.setValue(P::T6OutputInterface, kGoneMac);
    EXPECT_TRUE(NetworkInterfaceSelectionDialog::isNeeded(m_preferences));
    // No adapter stored and offline chosen: no question. The same two values are kept below, where
    // asking every time alone turns the answer round.
    m_preferences.setValue(P::T6OutputInterface, 0);
    m_preferences.setValue(P::T6NoOutputInterface, true);
    EXPECT_FALSE(NetworkInterfaceSelectionDialog::isNeeded(m_preferences));
    m_preferences.setValue(P::ShowNetworkInterfaceMenu, true);
    EXPECT_TRUE(NetworkInterfaceSelectionDialog::isNeeded(m_preferences));
}

// The dialog frames the device setup view's editor: OK stores through it, Cancel stores nothing.
TEST_F(NetworkInterfaceSelectionTest, OkStoresThroughTheEditorCancelDoesNot)
{
    PreferenceEditors::setNetworkInterfacesFactory([this](QWidget *parent) {
        auto *offline = new QCheckBox(parent);
        return PreferenceEditor{offline, [this, offline]() {
                                    m_preferences.setValue(P::T6OutputInterface, offline->isChecked() ? 0 : kFirstMac);
                                    m_preferences.setValue(P::T6NoOutputInterface, offline->isChecked());
                                }};
    });
    for (const auto button : {QDialogButtonBox::Cancel, QDialogButtonBox::Ok}) {
        NetworkInterfaceSelectionDialog dialog;
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Network Interface"));
        EXPECT_EQ(dialog.findChild<QGroupBox *>()->title(), QStringLiteral("Network"));
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        ASSERT_NE(dialog.selectionWidget(), nullptr);
        // Checked before either button is clicked, so Cancel has an unsaved choice to discard.
        static_cast<QCheckBox *>(dialog.selectionWidget())->setChecked(true);
        // Written before the spy is attached, so this change is not counted. The value differs
        // from the 0 that the editor would store, so a store on Cancel would show up as a change.
        m_preferences.setValue(P::T6OutputInterface, kSecondMac);
        QSignalSpy changes(&m_preferences, &P::preferenceValueChanged);
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(button), Qt::LeftButton);
        if (button == QDialogButtonBox::Cancel) {
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_EQ(changes.count(), 0);
        } else {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(m_preferences.value(P::T6OutputInterface).toULongLong(), 0u);
            EXPECT_TRUE(m_preferences.value(P::T6NoOutputInterface).toBool());
        }
    }
}

} // namespace
