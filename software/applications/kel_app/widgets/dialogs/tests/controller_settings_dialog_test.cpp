/*
 * Drives the controller settings dialog as an operator would, with key presses and mouse clicks,
 * and checks what reaches the settings cache, the preferences and the application's services. A
 * fixture gives each test its own cache in a temporary folder and replaces the services with
 * callbacks that record their calls. The usual path is to seed() the cache, open() a dialog, edit
 * fields found by object name, press() a button and compare held() with the expected fields.
 * Seeding comes before opening, so that the dialog starts from the seeded values.
 */
#include "controller_settings_dialog.h"
#include "controller_settings_file.h"

#include "input/ip_address_edit.h"
#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/preferences_manager.h"
#include "objects/settings/stored_passcode.h"
#include "support/scripted_prompts.h"
#include "widgets/password_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Packs the first octet into the top byte, so ip(2, 0, 0, 1) is 0x02000001 and adding 1 moves to
// the next address.
constexpr uint32_t ip(int a, int b, int c, int d) { return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d); }

using Fields = ShowObjects::ControllerSettings;

// GoogleTest builds a new fixture for each test, so the folder, the cache and the recorded calls
// start fresh.
class ControllerSettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerPreferenceTypes();
        ASSERT_TRUE(docs.isValid());
        // The folder is empty at this point; the check below requires the cache to provide
        // settings even so, because held() dereferences them.
        cache = std::make_unique<ControllerSettingsCache>(std::make_shared<ArchiveControllerSettingsFile>(), docs.path());
        ASSERT_TRUE(cache->controllerSettings());
    }

    // The settings as the cache holds them.
    Fields held() const { return dynamic_cast<const ArchiveControllerSettings &>(*cache->controllerSettings()).fields(); }
    // Edits a copy and stores it, the way settings are replaced in the cache. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void seed(const std::function<void(Fields &)> &edit)
    {
        ControllerSettingsPtr copy = cache->copy();
        edit(dynamic_cast<ArchiveControllerSettings &>(*copy).fields());
        ASSERT_TRUE(cache->store(copy, ControllerSettingsCache::ArchiveVersion));
    }

    // The callbacks capture the fixture, so it has to outlive the dialog. Those for the time and
    // the show path read the members when called, which lets a test change them between dialogs.
    // The 256 universes are the basis of the final address checked below.
    ControllerSystem system()
    {
        ControllerSystem s;
        s.preferences = &preferences;
        s.showPath = [this] { return showPath; };
        s.formatInternalStorage = [this] { ++formats; return true; };
        s.restartControllerTimers = [this](int index) { timerRestarts.push_back(index); };
        s.applyRemoteSyslog = [this](bool on, uint32_t address) { syslogCalls.push_back({on, address}); };
        s.setDateTime = [this](const QDateTime &when) { clockSets.push_back(when); };
        s.now = [this] { return now; };
        s.webServerAddress = [] { return ip(192, 168, 0, 10); };
        s.defaultEdmxAddress = [] { return ip(2, 10, 20, 30); };
        s.maxControlUniverses = 256;
        return s;
    }

    // Waits for the window to become active, because the address tests depend on real focus
    // changes and an inactive window does not deliver them reliably.
    std::unique_ptr<ControllerSettingsDialog> open()
    {
        auto dialog = std::make_unique<ControllerSettingsDialog>(system(), cache.get());
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    // Looks a widget up by object name, so renaming one in the dialog breaks these tests. A
    // missing widget is reported by name and null is returned; ASSERT cannot be used in a function
    // that returns a value.
    template <typename T>
    static T *child(const QWidget &dialog, const char *name)
    {
        T *found = dialog.findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static void press(ControllerSettingsDialog &dialog, QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(which), Qt::LeftButton);
    }
    // Types into an address field as the operator does, then leaves it.
    static void typeAddress(ControllerSettingsDialog &dialog, IPAddressEdit *edit, const char *keys)
    {
        // Focus is put into the field first and moved to the web port box afterwards, since
        // leaving the field is what updates the mask. Events are processed after each move so that
        // its effects are complete before the test goes on.
        edit->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClicks(edit, QString::fromLatin1(keys));
        dialog.findChild<QSpinBox *>(QStringLiteral("webPortSpinBox"))->setFocus();
        QCoreApplication::processEvents();
    }

    // Declared before the cache and therefore destroyed after it, so the folder outlives the
    // object that works in it.
    QTemporaryDir docs;
    std::unique_ptr<ControllerSettingsCache> cache;
    PreferencesManager preferences{nullptr};
    QString showPath;
    // A fixed time makes the clock tests independent of the real one.
    QDateTime now{QDate(2026, 3, 14), QTime(12, 0, 0)};
    int formats = 0;
    std::vector<int> timerRestarts;
    std::vector<std::pair<bool, uint32_t>> syslogCalls;
    std::vector<QDateTime> clockSets;
};

// Leaving an address field in another class moves its mask to that class's default, unless
// the operator had set a mask of their own; each network has its own pair of fields.
TEST_F(ControllerSettingsDialogTest, SubnetMaskFollowsTheAddressClass)
{
    struct Case {
        const char *what;
        const char *address;
        const char *mask;
        uint32_t from, fromMask;
        const char *keys;
        uint32_t expectedMask;
    };
    // The keys leave out a dot after three digits, so "1921681.1" means 192.168.1.1. "11" and
    // "239" change the first octet only: 11 is still class A, while 239 is a multicast address.
    const Case cases[] = {
        {"A to C with A's default", "ipAddressEdit", "subnetMaskEdit", ip(10, 0, 0, 1), ip(255, 0, 0, 0), "1921681.1",
         ip(255, 255, 255, 0)},
        {"A to C with an own mask", "ipAddressEdit", "subnetMaskEdit", ip(10, 0, 0, 1), ip(255, 255, 0, 0), "1921681.1",
         ip(255, 255, 0, 0)},
        {"empty mask takes the new default", "edmxMainIpAddressEdit", "edmxSubnetMaskEdit", ip(192, 168, 1, 1), 0,
         "17216.1.1", ip(255, 255, 0, 0)},
        {"same class keeps the mask", "ndiIpAddressEdit", "ndiSubnetMaskEdit", ip(10, 0, 0, 1), ip(255, 0, 0, 0),
         "11", ip(255, 0, 0, 0)},
        {"multicast has no default", "ndiIpAddressEdit", "ndiSubnetMaskEdit", ip(10, 0, 0, 1), ip(255, 0, 0, 0),
         "239", ip(255, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        // The three networks start with equal values, and DHCP is off because it would disable the
        // fields. The case then types into one network's address field.
        seed([&](Fields &f) {
            f.dhcpEnabled = f.edmxDhcpEnabled = f.ndiDhcpEnabled = false;
            f.ipAddress = f.edmxIpAddress = f.ndiIpAddress = c.from;
            f.subnetMask = f.edmxSubnetMask = f.ndiSubnetMask = c.fromMask;
        });
        auto dialog = open();
        auto *address = child<IPAddressEdit>(*dialog, c.address);
        auto *mask = child<IPAddressEdit>(*dialog, c.mask);
        typeAddress(*dialog, address, c.keys);
        // Without this check, the cases that expect an unchanged mask would pass even if the keys
        // never reached the field.
        EXPECT_NE(address->address(), c.from) << c.what;
        EXPECT_EQ(mask->address(), c.expectedMask) << c.what;
    }
}

TEST_F(ControllerSettingsDialogTest, FinalAddressCoversTheUniversesOnlyBeforeArtNet4)
{
    seed([](Fields &f) {
        f.edmxIpAddress = ip(2, 0, 0, 1);
        f.artNetProtocolId = 3;
    });
    auto dialog = open();
    auto *value = child<QLabel>(*dialog, "finalIpAddressValue");
    auto *protocol = child<QComboBox>(*dialog, "edmxProtocolEdit");
    EXPECT_EQ(protocol->currentText(), QStringLiteral("Art-Net 1-3"));
    EXPECT_EQ(value->text(), QStringLiteral("2.0.0.64")); // 256 universes, four per address
    EXPECT_TRUE(value->isVisible());

    // Types 2.255.255.250. Adding 63 to the last octet makes 313, that is 57 with a carry of 1,
    // which runs through both 255s and turns the 2 into a 3.
    typeAddress(*dialog, child<IPAddressEdit>(*dialog, "edmxMainIpAddressEdit"), "2.255255250");
    EXPECT_EQ(value->text(), QStringLiteral("3.0.0.57")); // carries into the higher octets

    // Selected by protocol number, which is the item data, and not by position in the list.
    protocol->setCurrentIndex(protocol->findData(4));
    EXPECT_FALSE(value->isVisible());

    // "Default" brings the adapter's own address back with Art-Net 4.
    protocol->setCurrentIndex(protocol->findData(3));
    QTest::mouseClick(child<QPushButton>(*dialog, "resetToDefaultButton"), Qt::LeftButton);
    EXPECT_EQ(child<IPAddressEdit>(*dialog, "edmxMainIpAddressEdit")->address(), ip(2, 10, 20, 30));
    EXPECT_EQ(child<IPAddressEdit>(*dialog, "edmxSubnetMaskEdit")->address(), ip(255, 0, 0, 0));
    EXPECT_EQ(child<IPAddressEdit>(*dialog, "edmxDefaultGatewayEdit")->address(), 0u);
    EXPECT_EQ(protocol->currentData().toInt(), 4);
    // The text is kept up to date while the label is hidden: 30 + 63 = 93.
    EXPECT_EQ(value->text(), QStringLiteral("2.10.20.93"));
    EXPECT_FALSE(value->isVisible());
}

TEST_F(ControllerSettingsDialogTest, AnUnsetProtocolShowsNoneAndIsStoredAsZero)
{
    // 255 matches no item of the protocol box, so nothing is selected, and OK must store 0 and not
    // the seeded 255.
    seed([](Fields &f) { f.artNetProtocolId = 255; });
    auto dialog = open();
    EXPECT_EQ(child<QComboBox>(*dialog, "edmxProtocolEdit")->currentIndex(), -1);
    EXPECT_FALSE(child<QLabel>(*dialog, "finalIpAddressValue")->isVisible());
    press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(held().artNetProtocolId, 0);
}

TEST_F(ControllerSettingsDialogTest, DhcpDisablesItsOwnAddressFields)
{
    // The first two networks start with opposite DHCP states and one click on each swaps them. NDI
    // is not seeded, so the last check relies on its DHCP being on by default.
    seed([](Fields &f) {
        f.dhcpEnabled = true;
        f.edmxDhcpEnabled = false;
    });
    auto dialog = open();
    EXPECT_FALSE(child<IPAddressEdit>(*dialog, "ipAddressEdit")->isEnabled());
    EXPECT_TRUE(child<IPAddressEdit>(*dialog, "edmxMainIpAddressEdit")->isEnabled());
    // The indicator sits at the left end of the wide row.
    for (const char *name : {"dhcpCheckBox", "edmxDhcpCheckBox"}) {
        auto *box = child<QCheckBox>(*dialog, name);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    }
    for (const char *name : {"ipAddressEdit", "subnetMaskEdit", "defaultGatewayEdit"})
        EXPECT_TRUE(child<IPAddressEdit>(*dialog, name)->isEnabled()) << name;
    for (const char *name : {"edmxMainIpAddressEdit", "edmxSubnetMaskEdit", "edmxDefaultGatewayEdit"})
        EXPECT_FALSE(child<IPAddressEdit>(*dialog, name)->isEnabled()) << name;
    EXPECT_FALSE(child<IPAddressEdit>(*dialog, "ndiIpAddressEdit")->isEnabled()); // NDI keeps its DHCP
}

// The clock fields run on from the injected time; an operator's edit stops them, and OK sets
// the clock only when the fields differ from now by more than a second.
TEST_F(ControllerSettingsDialogTest, ClockRollsOverMidnightAndIsSetOnlyWhenEdited)
{
    // Two seconds before midnight on the last day of the year, so three ticks cross the day, the
    // month and the year.
    now = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58));
    auto dialog = open();
    auto *time = child<QTimeEdit>(*dialog, "timeEdit");
    auto *date = child<QDateEdit>(*dialog, "dateEdit");
    EXPECT_TRUE(dialog->clockTimer()->isActive());
    EXPECT_EQ(dialog->clockTimer()->interval(), 1000);
    const QPair<QTime, QDate> expected[] = {{QTime(23, 59, 59), QDate(2026, 12, 31)},
                                            {QTime(0, 0, 0), QDate(2027, 1, 1)},
                                            {QTime(0, 0, 1), QDate(2027, 1, 1)}};
    for (const auto &step : expected) {
        // Emits the timer's signal directly, so the test does not wait for real seconds.
        QMetaObject::invokeMethod(dialog->clockTimer(), "timeout");
        EXPECT_EQ(time->time(), step.first);
        EXPECT_EQ(date->date(), step.second);
    }

    // Running on by itself is no edit: OK leaves the clock alone.
    press(*dialog, QDialogButtonBox::Ok);
    // The fields now show 00:00:01 while the injected time is still 23:59:58. That is more than a
    // second apart, so this shows that an untouched clock is left alone whatever the difference.
    EXPECT_TRUE(clockSets.empty());

    struct Case {
        const char *what;
        QTime typed;
        QDate date;
        bool set;
    };
    now = QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0));
    // A difference of exactly one second does not set the clock, two seconds do. The last case has
    // the same time of day and must still count, so the date is part of the comparison.
    const Case cases[] = {
        {"today within a second", QTime(12, 0, 1), QDate(2026, 3, 14), false},
        {"today two seconds on", QTime(12, 0, 2), QDate(2026, 3, 14), true},
        {"another day, same time", QTime(12, 0, 0), QDate(2026, 3, 15), true},
    };
    for (const Case &c : cases) {
        clockSets.clear();
        auto edited = open();
        auto *t = child<QTimeEdit>(*edited, "timeEdit");
        auto *d = child<QDateEdit>(*edited, "dateEdit");
        // A time edit signals only a real change. In the last case the wanted 12:00:00 is already
        // shown, so the field goes to 11:59:55 first to make sure an edit is seen.
        t->setTime(c.typed.addSecs(-5)); // the operator's edit stops the running clock
        EXPECT_FALSE(edited->clockTimer()->isActive()) << c.what;
        t->setTime(c.typed);
        d->setDate(c.date);
        press(*edited, QDialogButtonBox::Ok);
        // Stops the test on a wrong count, since front() below needs an entry.
        ASSERT_EQ(clockSets.size(), c.set ? 1u : 0u) << c.what;
        if (c.set)
            EXPECT_EQ(clockSets.front(), QDateTime(c.date, c.typed)) << c.what;
    }
}

// The stored web password is a hash and is never put in the field; an empty field keeps it,
// a typed one replaces it, hashed, also in the file on disk.
TEST_F(ControllerSettingsDialogTest, WebPasswordIsNeverShownAndStoredHashed)
{
    seed([](Fields &f) { f.setWebPassword(QStringLiteral("old-secret")); });
    {
        // The block destroys this dialog before the next one is opened on the same cache.
        auto dialog = open();
        EXPECT_TRUE(child<PasswordEdit>(*dialog, "webPasswordEdit")->lineEdit()->text().isEmpty());
        press(*dialog, QDialogButtonBox::Ok);
    }
    // OK with an empty field must leave the old password valid.
    EXPECT_TRUE(held().webPasswordMatches(QStringLiteral("old-secret")));

    auto dialog = open();
    QTest::keyClicks(child<PasswordEdit>(*dialog, "webPasswordEdit")->lineEdit(), QStringLiteral("new-secret"));
    press(*dialog, QDialogButtonBox::Ok);
    EXPECT_TRUE(ShowObjects::StoredPasscode::isHashed(held().webPassword));
    EXPECT_TRUE(held().webPasswordMatches(QStringLiteral("new-secret")));
    EXPECT_FALSE(held().webPasswordMatches(QStringLiteral("old-secret")));

    // Looks at the raw bytes, to show that the typed password is not written in clear text.
    QFile file(cache->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_FALSE(written.contains("new-secret"));
    // The file reads back as the settings the dialog stored.
    const ControllerSettingsPtr back = ArchiveControllerSettingsFile().load(cache->path(), ControllerSettingsCache::ArchiveVersion);
    ASSERT_TRUE(back);
    // Comparing all fields at once also catches a setting that was stored in the cache but lost on
    // the way to the file.
    EXPECT_EQ(static_cast<ArchiveControllerSettings &>(*back).fields(), held());
}

// OK always writes the crash wait time and stores the settings; only the changes with a
// service behind them reach the application. Cancel stores nothing.
TEST_F(ControllerSettingsDialogTest, OkStoresEveryFieldAndAppliesWhatChanged)
{
    // Syslog starts switched off but with an address, so that ticking its box later is the only
    // change needed for the service to be called.
    seed([](Fields &f) {
        f.inactivityTimeout = 1;
        f.enableSyslog = false;
        f.syslogAddress = ip(10, 0, 0, 9);
        f.screenResolution = 3;
    });
    preferences.setValue(PreferencesManager::CrashWait, 30);
    // Created after seeding, so the store made by seed() is not counted.
    QSignalSpy changed(cache.get(), &ControllerSettingsCache::controllerSettingsChanged);
    {
        auto dialog = open();
        EXPECT_EQ(child<QComboBox>(*dialog, "videoResComboBox")->currentText(), QStringLiteral("1280x1024"));
        EXPECT_EQ(child<QComboBox>(*dialog, "videoResComboBox")->findData(1), -1); // 800x600 not offered
        child<QSpinBox>(*dialog, "webPortSpinBox")->setValue(8080);
        press(*dialog, QDialogButtonBox::Cancel);
    }
    // Cancel must neither announce a change nor keep the 8080 typed above.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(held().webPort, 80);

    {
        auto dialog = open();
        press(*dialog, QDialogButtonBox::Ok);
    }
    // OK without an edit still stores, hence one signal, but the inactivity timers and syslog are
    // not touched.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(timerRestarts.empty());
    EXPECT_TRUE(syslogCalls.empty());

    auto dialog = open();
    auto *inactivity = child<QComboBox>(*dialog, "inactivityComboBox");
    // The number is item data. The same 4 is expected later both in the stored field and in the
    // timer restart.
    inactivity->setCurrentIndex(inactivity->findData(4));
    child<QGroupBox>(*dialog, "sysLogGroupBox")->setChecked(true);
    auto *keyboard = child<QComboBox>(*dialog, "keyboardComboBox");
    keyboard->setCurrentIndex(keyboard->findData(3));
    child<QSpinBox>(*dialog, "webPortSpinBox")->setValue(8080);
    QTest::mouseClick(child<QPushButton>(*dialog, "foreverButton"), Qt::LeftButton);
    // The box shows a word for the unlimited wait, and OK writes it to the preferences as -1 in
    // place of the 30 set above.
    EXPECT_EQ(child<QSpinBox>(*dialog, "crashWaitSpinBox")->text(), QStringLiteral("Forever"));
    press(*dialog, QDialogButtonBox::Ok);

    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(timerRestarts, std::vector<int>{4});
    ASSERT_EQ(syslogCalls.size(), 1u);
    // The address was never edited; it comes from the seed and has to be passed along with the
    // switch.
    EXPECT_EQ(syslogCalls.front(), std::make_pair(true, ip(10, 0, 0, 9)));
    EXPECT_EQ(preferences.value(PreferencesManager::CrashWait).toInt(), -1);
    const Fields stored = held();
    EXPECT_EQ(stored.inactivityTimeout, 4);
    EXPECT_EQ(stored.keyboardLayout, 3);
    EXPECT_EQ(stored.webPort, 8080);
    // The resolution was not touched, so its seeded value has to survive the store.
    EXPECT_EQ(stored.screenResolution, 3);
    EXPECT_TRUE(stored.enableSyslog);
}

TEST_F(ControllerSettingsDialogTest, FormatOnlyWithoutAShowAndAfterYes)
{
    showPath = QStringLiteral("/shows/open.t6show");
    // The temporary dialog lives until the end of this statement, so it is gone before the path is
    // cleared and the next dialog is built.
    EXPECT_FALSE(child<QPushButton>(*open(), "formatButton")->isEnabled());

    showPath.clear();
    auto dialog = open();
    auto *format = child<QPushButton>(*dialog, "formatButton");
    ASSERT_TRUE(format->isEnabled());
    KelTest::ScriptedPrompts prompts;
    // The answers are queued before the clicks, because the message box is answered while the
    // click is still being handled. The first click gets No and must not format; the second gets
    // Yes and formats once.
    prompts.press(QMessageBox::No).press(QMessageBox::Yes);
    QTest::mouseClick(format, Qt::LeftButton);
    EXPECT_EQ(formats, 0);
    QTest::mouseClick(format, Qt::LeftButton);
    EXPECT_EQ(formats, 1);
    ASSERT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Format Internal Storage"));
    // With No as the default button, pressing Enter on the question does not start a format.
    EXPECT_EQ(prompts.messages().front().defaultButton, QMessageBox::No);
}

// The button is absent until asked for, and asking twice must still leave one, which is why the
// children are counted by object name.
TEST_F(ControllerSettingsDialogTest, CrashTestButtonOnlyWhenAsked)
{
    auto dialog = open();
    EXPECT_FALSE(dialog->findChild<QPushButton *>(QStringLiteral("crashTestButton")));
    dialog->addCrashReporterTestButton();
    dialog->addCrashReporterTestButton();
    EXPECT_EQ(dialog->findChildren<QPushButton *>(QStringLiteral("crashTestButton")).size(), 1);
    EXPECT_EQ(dialog->crashTestButton()->text(), QStringLiteral("Test Crash Reporter"));
}

// A settings file that cannot be written is reported and the dialog stays open with the
// operator's edits; the cache keeps the settings it had.
TEST_F(ControllerSettingsDialogTest, AFailedStoreIsReportedAndKeepsTheDialogOpen)
{
    // The file has to go first, because a folder cannot be created where a file of the same name
    // exists. This also shows that the cache had already written one.
    ASSERT_TRUE(QFile::remove(cache->path()));
    ASSERT_TRUE(QDir().mkpath(cache->path())); // a folder where the file goes: the write fails
    auto dialog = open();
    child<QSpinBox>(*dialog, "webPortSpinBox")->setValue(8080);
    KelTest::ScriptedPrompts prompts;
    // Queued beforehand, as the error message appears during the click on OK.
    prompts.press(QMessageBox::Ok);
    press(*dialog, QDialogButtonBox::Ok);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Hardware Settings"));
    EXPECT_TRUE(dialog->isVisible());
    // 0 is also the code for a rejected dialog, so it is the visibility check above that shows the
    // dialog is still open.
    EXPECT_EQ(dialog->result(), 0);
    // The cache keeps port 80 while the field still shows 8080, so the operator can try again
    // without retyping.
    EXPECT_EQ(held().webPort, 80);
    EXPECT_EQ(child<QSpinBox>(*dialog, "webPortSpinBox")->value(), 8080);
}

} // namespace
