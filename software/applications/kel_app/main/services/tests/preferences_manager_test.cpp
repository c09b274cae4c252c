/*
 * Runs PreferencesManager against real INI files in a temporary folder. The usual path is to seed
 * texts, open a VersionedSettings, build a manager on it, and compare its values or, once the
 * settings object is gone, the file itself. Keys are seeded under a version group: 6.1.0 is where
 * the manager's changes arrive, 6.0.2 plays the older version. The interpolation mode in
 * ShowValues is shared by the whole process, so the fixture resets it after each test. The last
 * test checks the enum texts and needs no fixture.
 */
#include "kel_app/main/services/preferences_manager.h"

#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/show_values.h"
#include "settings/versioned_settings.h"
#include "tessella_style/theme/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "support/config_folder.h"

namespace {

using P = PreferencesManager;

// These two names form the path in file() and are passed to VersionedSettings as well; if they
// differed, the seeded values would not be found.
const QString kOrganisation = QStringLiteral("Zephon Rorovedurori");
const QString kApplication = QStringLiteral("R6-UD");

// A settings folder of its own for each test. Values are seeded as the INI file gives them
// back, as texts, so that every read sees the types the store really returns.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The MVR folders default to the documents folder, which is created on first use.
        m_oldHome = qgetenv("HOME");
        // Set before a manager is built, because the defaults of the MVR folders are worked out
        // while it loads.
        qputenv("HOME", m_root.path().toUtf8());
        useFolder(m_root.path() + QStringLiteral("/config"));
    }
    void TearDown() override
    {
        // A "1:1" mode left behind would make the next test read its position units as Pixels.
        ShowValues::reset();
        qputenv("HOME", m_oldHome);
    }

    void useFolder(const QString &folder)
    {
        m_folder = folder;
        m_config.use(folder);
    }
    QString file() const { return m_folder + QLatin1Char('/') + kOrganisation + QLatin1Char('/') + kApplication + ".conf"; }

    // The QSettings object is local, so its destructor has written the text to disk by the time
    // seed() returns.
    void seed(const QString &key, const QString &text)
    {
        QSettings ini(file(), QSettings::IniFormat);
        ini.setValue(key, text);
    }
    // Opens the file anew instead of asking the manager. The tests destroy their VersionedSettings
    // before calling this, so that its changes are in the file.
    QVariant stored(const QString &key) const { return QSettings(file(), QSettings::IniFormat).value(key); }

    std::unique_ptr<VersionedSettings> openSettings() const
    {
        return std::make_unique<VersionedSettings>(kOrganisation, kApplication, Pylon::SoftwareVersion::program());
    }

    // Declared before m_config, whose initialiser uses its path; members are built in the order of
    // their declaration.
    QTemporaryDir m_root;
    KelTest::ConfigFolder m_config{m_root.path()};
    QString m_folder;
    QByteArray m_oldHome;
};

} // namespace

// Runs the same checks on a folder that exists but is empty and on one whose parent is missing
// too, down to the first write.
TEST_F(PreferencesTest, EmptyOrMissingSettingsFolderGivesTheDefaults)
{
    for (const bool createFolder : {true, false}) {
        SCOPED_TRACE(createFolder ? "empty folder" : "missing folder");
        useFolder(m_root.path() + (createFolder ? QStringLiteral("/empty") : QStringLiteral("/missing/deeper")));
        if (createFolder)
            QDir().mkpath(m_folder);
        auto settings = openSettings();
        P prefs(settings.get());
        EXPECT_EQ(prefs.value(P::PlanGridSpacing), QVariant(25));
        EXPECT_EQ(prefs.value(P::PlanShowGrid), QVariant(false));
        EXPECT_EQ(prefs.value(P::PlanPositionUnits), QVariant(uint(Pixels)));
        EXPECT_EQ(prefs.value(P::CrashWait), QVariant(120));
        EXPECT_EQ(prefs.value(P::ShowNetworkInterfaceMenu), QVariant(true));
        EXPECT_EQ(prefs.value(P::Theme).value<Tessella::Theme>(), Tessella::Theme::Dark);
        EXPECT_EQ(prefs.value(P::HighlightColour).value<HighlightColour>(), HighlightColour::White);
        EXPECT_TRUE(prefs.value(P::GdtfSpec).toMap().isEmpty());
        // Three ids without a value: the reserved slot, 27 just past the table, and -1, which
        // turns into a huge number in value()'s unsigned range check.
        EXPECT_FALSE(prefs.value(P::Reserved).isValid());
        EXPECT_FALSE(prefs.value(P::kCount).isValid());
        EXPECT_FALSE(prefs.value(-1).isValid());

        // The first change creates the store.
        prefs.setValue(P::CrashWait, 30);
        // Destroying the settings object brings the change to disk; prefs holds it through a
        // QPointer, which turns null.
        settings.reset();
        EXPECT_EQ(stored(QStringLiteral("6.1.0/Preferences/CrashWait")).toInt(), 30);
    }
}

TEST_F(PreferencesTest, StoredTextsReadBackInTheTablesTypes)
{
    seed(QStringLiteral("6.1.0/Preferences/PlanGridSpacing"), QStringLiteral("10"));
    seed(QStringLiteral("6.1.0/Preferences/PlanShowGrid"), QStringLiteral("true"));
    seed(QStringLiteral("6.1.0/Preferences/PlanPositionUnits"), QStringLiteral("3"));
    // 281474976710655 is 2^48 - 1, the largest number an adapter address can give.
    seed(QStringLiteral("6.1.0/Preferences/T6OutputInterface"), QStringLiteral("281474976710655"));
    seed(QStringLiteral("6.1.0/Preferences/HighlightColour"), QStringLiteral("2"));
    seed(QStringLiteral("6.1.0/Preferences/CrashWait"), QStringLiteral("not a number"));
    auto settings = openSettings();
    P prefs(settings.get());

    // The type is checked besides the number, since a text "10" would also pass toInt().
    EXPECT_EQ(prefs.value(P::PlanGridSpacing).userType(), QMetaType::Int);
    EXPECT_EQ(prefs.value(P::PlanGridSpacing).toInt(), 10);
    EXPECT_EQ(prefs.value(P::PlanShowGrid).userType(), QMetaType::Bool);
    EXPECT_TRUE(prefs.value(P::PlanShowGrid).toBool());
    EXPECT_EQ(prefs.value(P::PlanPositionUnits).userType(), QMetaType::UInt);
    EXPECT_EQ(prefs.value(P::PlanPositionUnits).toUInt(), uint(Feet));
    // A MAC above 2^31 as unsigned 64-bit, not cut to an int.
    EXPECT_EQ(prefs.value(P::T6OutputInterface).toULongLong(), 0xFFFFFFFFFFFFull);
    EXPECT_EQ(prefs.value(P::HighlightColour).value<HighlightColour>(), HighlightColour::Green);
    EXPECT_EQ(prefs.value(P::CrashWait), QVariant(120)) << "a damaged value reads as the default";
}

// Covers the branches of loadPlanGrid: 0 hides the grid whatever the flag says, a spacing from 1
// up is kept, and a negative one is replaced by 25 without touching the flag.
TEST_F(PreferencesTest, GridSpacingZeroMeansDefaultSpacingAndNoGrid)
{
    const struct {
        const char *spacing;
        const char *showGrid;
        int expectedSpacing;
        bool expectedShown;
    } cases[] = {
        {"0", "true", 25, false},
        {"0", "false", 25, false},
        {"40", "true", 40, true},
        {"40", nullptr, 40, false},
        {"-25", "true", 25, true}, // damaged: the default spacing, the grid as stored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.spacing) + "/" + (c.showGrid ? c.showGrid : "-"));
        // Each row starts without a file. Otherwise the fourth row, which seeds no flag, would
        // find the "true" of the third and show the grid.
        QFile::remove(file());
        seed(QStringLiteral("6.1.0/Preferences/PlanGridSpacing"), QLatin1String(c.spacing));
        if (c.showGrid)
            seed(QStringLiteral("6.1.0/Preferences/PlanShowGrid"), QLatin1String(c.showGrid));
        auto settings = openSettings();
        P prefs(settings.get());
        EXPECT_EQ(prefs.value(P::PlanGridSpacing), QVariant(c.expectedSpacing));
        EXPECT_EQ(prefs.value(P::PlanShowGrid), QVariant(c.expectedShown));
    }
}

// Both values exist in the 6.0.2 group alone, so the manager can get them only by reading through
// to the older version.
TEST_F(PreferencesTest, ValueOfAnOlderVersionIsInheritedAndCopiedForward)
{
    seed(QStringLiteral("6.0.2/Preferences/PlanRotationShortcutR"), QStringLiteral("15"));
    seed(QStringLiteral("6.0.2/Preferences/PasteUnderMouse"), QStringLiteral("true"));
    {
        auto settings = openSettings();
        P prefs(settings.get());
        EXPECT_EQ(prefs.value(P::PlanRotationShortcutR), QVariant(15));
        EXPECT_EQ(prefs.value(P::PasteUnderMouse), QVariant(true));
    }
    // The test has not called setValue: loading alone put the value into the 6.1.0 group.
    EXPECT_EQ(stored(QStringLiteral("6.1.0/Preferences/PlanRotationShortcutR")).toInt(), 15);
}

// Follows migrateEdmxInterface over two starts, the first finding just the old key and the second
// just the new one.
TEST_F(PreferencesTest, ArtNetInterfaceMovesToTheEdmxKeyOnce)
{
    const qulonglong mac = 0x0012AABBCCDDull; // above 2^31
    seed(QStringLiteral("6.0.2/Preferences/ArtNetInterface"), QString::number(mac));
    {
        auto settings = openSettings();
        P prefs(settings.get());
        EXPECT_EQ(prefs.value(P::eDMXInterface).toULongLong(), mac);
    }
    EXPECT_EQ(stored(QStringLiteral("6.1.0/Preferences/eDMXInterface")).toULongLong(), mac);
    // The old key has to be gone from the group it was seeded in and must not have been copied
    // into the current one either.
    EXPECT_FALSE(stored(QStringLiteral("6.0.2/Preferences/ArtNetInterface")).isValid());
    EXPECT_FALSE(stored(QStringLiteral("6.1.0/Preferences/ArtNetInterface")).isValid());

    // Later starts read the new key.
    seed(QStringLiteral("6.1.0/Preferences/eDMXInterface"), QStringLiteral("77"));
    // 77 differs from the moved address, so an old key that survived would show up here by
    // bringing that address back.
    auto settings = openSettings();
    P prefs(settings.get());
    EXPECT_EQ(prefs.value(P::eDMXInterface).toULongLong(), 77u);
}

// Takes each value type through three managers: one sets the default again, one makes a real
// change, and one reads it back from the file.
TEST_F(PreferencesTest, OnlyRealChangesAreStoredAndAnnounced)
{
    // "same" equals the default of its preference and "other" differs from it. The 0 for CrashWait
    // also shows that a stored zero is not mistaken for a missing value.
    const struct {
        const char *name;
        int id;
        QVariant same;
        QVariant other;
    } cases[] = {
        {"int", P::CrashWait, 120, 0},
        {"bool", P::PlanShowGrid, false, true},
        {"units", P::PlanPositionUnits, uint(Pixels), uint(Meters)},
        {"highlight colour", P::HighlightColour, QVariant::fromValue(HighlightColour::White),
         QVariant::fromValue(HighlightColour::Blue)},
        {"theme", P::Theme, QVariant::fromValue(Tessella::Theme::Dark), QVariant::fromValue(Tessella::Theme::Light)},
        {"mac", P::T6OutputInterface, qulonglong(0), qulonglong(0xFFFFFFFFFFFFull)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        {
            auto settings = openSettings();
            P prefs(settings.get());
            QSignalSpy spy(&prefs, &P::preferenceValueChanged);
            // The file was just removed, so the current value is the default and setting it must
            // leave neither a signal nor a key.
            prefs.setValue(c.id, c.same);
            EXPECT_EQ(spy.count(), 0);
            settings.reset();
            EXPECT_FALSE(stored(QStringLiteral("6.1.0/") + P::key(c.id)).isValid()) << "nothing written";

            // A new store on the same file; prefs still exists, but its pointer turned null with
            // the reset above and it takes no further part.
            settings = openSettings();
            P writer(settings.get());
            QSignalSpy changes(&writer, &P::preferenceValueChanged);
            writer.setValue(c.id, c.other);
            ASSERT_EQ(changes.count(), 1);
            EXPECT_EQ(changes[0][0].value<P::Preference>(), P::Preference(c.id));
            EXPECT_EQ(changes[0][1], c.same);
            EXPECT_EQ(changes[0][2], c.other);
            // The repeat is compared with the value set a moment ago, no longer with the default,
            // so the count stays at 1.
            writer.setValue(c.id, c.other);
            EXPECT_EQ(changes.count(), 1);
        }
        // A fresh start reads the stored value back with its type.
        auto settings = openSettings();
        // The writer's settings object went out of scope above, so this value comes from the file
        // and has passed through toTypeOf.
        P reader(settings.get());
        EXPECT_EQ(reader.value(c.id).userType(), c.other.userType());
        EXPECT_EQ(reader.value(c.id), c.other);
    }
}

// The mode masks the preference without changing it: Inches, set beforehand, returns under mode 2
// and after the show is closed.
TEST_F(PreferencesTest, PositionUnitsReadAsPixelsWhileAOneToOneShowIsOpen)
{
    auto settings = openSettings();
    P prefs(settings.get());
    prefs.setValue(P::PlanPositionUnits, uint(Inches));

    ShowValues::setCurrentInterpolationMode(1);
    EXPECT_EQ(prefs.value(P::PlanPositionUnits), QVariant(uint(Pixels)));
    ShowValues::setCurrentInterpolationMode(2);
    EXPECT_EQ(prefs.value(P::PlanPositionUnits), QVariant(uint(Inches)));
    // Mode 1 is set again so that reset() has something to clear; coming from mode 2 the last
    // check would prove nothing.
    ShowValues::setCurrentInterpolationMode(1);
    ShowValues::reset(); // show closed
    EXPECT_EQ(prefs.value(P::PlanPositionUnits), QVariant(uint(Inches)));
}

TEST(PreferenceTypesTest, EnumTexts)
{
    EXPECT_EQ(highlightColourName(HighlightColour::Red), QStringLiteral("Red"));
    // 7 lies outside both enums: the colour falls back to "Blue", while the name and suffix of the
    // units are empty.
    EXPECT_EQ(highlightColourName(HighlightColour(7)), QStringLiteral("Blue"));
    EXPECT_EQ(positionUnitsName(Feet), QStringLiteral("Feet"));
    EXPECT_EQ(positionUnitsName(7), QString());
    EXPECT_EQ(positionUnitsSuffix(Inches), QStringLiteral("\""));
    EXPECT_EQ(positionUnitsSuffix(Feet), QStringLiteral("'"));
    EXPECT_EQ(positionUnitsSuffix(7), QString());
}
