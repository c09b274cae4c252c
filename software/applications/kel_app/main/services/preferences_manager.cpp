/*
 * Loads the preferences into a table in memory and writes changes through to the settings store.
 * Loading runs through read(), which fetches the key and lets toTypeOf bring the answer to the
 * type of defaultValue(id), so the defaults also fix the types. Two entries take their own path:
 * the grid spacing, which can decide whether the grid shows, and the eDMX interface, which may
 * move from an older key. The shared instance takes its store from setApplicationSettings, which
 * must be called before instance() for stored values to be loaded.
 */
#include "kel_app/main/services/preferences_manager.h"

#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/show_values.h"
#include "settings/versioned_settings.h"
#include "tessella_style/theme/theme.h"

#include <QVariantMap>

namespace {

// Indexed by Preference, so the order must match the enum; the nullptr fills slot 2, Reserved. A
// name is part of the stored key: after renaming one, values kept under the old name are no longer
// found.
constexpr const char *kNames[PreferencesManager::kCount] = {
    "PlanGridSpacing",
    "PlanShowGrid",
    nullptr,
    "PlanSnapToFixture",
    "PlanSnapFlexibleFixtures",
    "PlanFixtureCoordinateToolTip",
    "PlanFlexibleFixtureFollow",
    "PlanPositionUnits",
    "PlanRotationShortcutR",
    "PlanRotationShortcutShiftR",
    "LibraryCurrentFirmwareVersions",
    "GdtfSpec",
    "HighlightColour",
    "UseIdentifyForHighlight",
    "T6NoOutputInterface",
    "T6OutputInterface",
    "ThermalCommsInterface",
    "eDMXInterface",
    "CrashWait",
    "EnablePresetShortcuts",
    "ShowNetworkInterfaceMenu",
    "EnableBlackoutFreezeTestpatternShortcut",
    "EnableMagnifiedFixtures",
    "PasteUnderMouse",
    "Theme",
    "LastMvrImportPath",
    "LastMvrExportPath",
};

const QString kOldEdmxKey = QStringLiteral("Preferences/ArtNetInterface");

bool validId(int id) { return id >= 0 && id < PreferencesManager::kCount; }

// The INI store gives back texts for numbers and flags; a value is turned into the type of
// its default before anyone compares it. What does not convert reads as the default.
QVariant toTypeOf(const QVariant &stored, const QVariant &fallback)
{
    if (stored.isNull() || !fallback.isValid())
        return fallback;
    const int type = fallback.userType();
    if (stored.userType() == type)
        return stored;
    bool ok = false;
    // QVariant cannot turn a text into these enums by itself, so the way goes through a number:
    // "2" becomes Green.
    if (type == qMetaTypeId<HighlightColour>()) {
        const int number = stored.toInt(&ok);
        return ok ? QVariant::fromValue(HighlightColour(number)) : fallback;
    }
    if (type == qMetaTypeId<Tessella::Theme>()) {
        const uint number = stored.toUInt(&ok);
        // The theme is streamed as one byte, in which 256 would become 0; larger numbers therefore
        // read as the default.
        return ok && number <= 0xFF ? QVariant::fromValue(Tessella::Theme(number)) : fallback;
    }
    if (type == QMetaType::Bool) {
        // QVariant's own conversion takes nearly any text as true, even "maybe". Here a text that
        // is neither a clear yes nor a clear no gives the default.
        if (stored.userType() == QMetaType::QString) {
            const QString text = stored.toString().trimmed().toLower();
            if (text == QLatin1String("true") || text == QLatin1String("1"))
                return true;
            if (text == QLatin1String("false") || text == QLatin1String("0"))
                return false;
            return fallback;
        }
    }
    // convert() changes its object in place, hence the copy. "10" becomes the int 10, while "not a
    // number" fails and gives the default.
    QVariant converted = stored;
    if (!converted.convert(type))
        return fallback;
    return converted;
}

// Returned by reference so that instance() can fill the slot, while setApplicationSettings can
// look into it without creating the instance.
PreferencesManager *&processInstance()
{
    static PreferencesManager *instance = nullptr;
    return instance;
}

// The QPointer turns null when the settings object is destroyed, so a dangling store is not handed
// to a new instance.
QPointer<VersionedSettings> &applicationSettings()
{
    static QPointer<VersionedSettings> settings;
    return settings;
}

} // namespace

PreferencesManager::PreferencesManager(VersionedSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_pixelUnits(uint(Pixels))
{
    registerPreferenceTypes();
    qRegisterMetaType<PreferencesManager::Preference>("PreferencesManager::Preference");
    load();
}

PreferencesManager *PreferencesManager::instance()
{
    PreferencesManager *&instance = processInstance();
    if (!instance)
        instance = new PreferencesManager(applicationSettings());
    return instance;
}

void PreferencesManager::setApplicationSettings(VersionedSettings *settings)
{
    applicationSettings() = settings;
    // The values already loaded stay as they are; the new store receives later changes.
    if (PreferencesManager *existing = processInstance())
        existing->m_settings = settings;
}

QString PreferencesManager::key(int id)
{
    if (!validId(id) || !kNames[id])
        return QString();
    return QStringLiteral("Preferences/") + QLatin1String(kNames[id]);
}

QVariant PreferencesManager::defaultValue(int id)
{
    switch (id) {
    case PlanGridSpacing: return 25;
    case PlanShowGrid: return false;
    case PlanSnapToFixture: return true;
    case PlanSnapFlexibleFixtures: return false;
    case PlanFixtureCoordinateToolTip: return true;
    case PlanFlexibleFixtureFollow: return true;
    // Unsigned like m_pixelUnits, so that value() gives the same type whether or not a "1:1" show
    // is open.
    case PlanPositionUnits: return QVariant(uint(Pixels));
    case PlanRotationShortcutR: return 90;
    case PlanRotationShortcutShiftR: return 45;
    case LibraryCurrentFirmwareVersions:
    case GdtfSpec: return QVariantMap();
    // Inside the class the enumerator HighlightColour hides the enum type of that name, hence the
    // leading "::".
    case HighlightColour: return QVariant::fromValue(::HighlightColour::White);
    case UseIdentifyForHighlight: return false;
    case T6NoOutputInterface: return false;
    // Adapter MACs sit in the low 48 bits; they are kept unsigned 64-bit so that a MAC
    // above 2^31 survives the round trip through the store.
    case T6OutputInterface:
    case ThermalCommsInterface:
    case eDMXInterface: return QVariant(qulonglong(0));
    case CrashWait: return 120;
    case EnablePresetShortcuts: return false;
    case ShowNetworkInterfaceMenu: return true;
    case EnableBlackoutFreezeTestpatternShortcut: return false;
    case EnableMagnifiedFixtures: return true;
    case PasteUnderMouse: return false;
    case Theme: return QVariant::fromValue(Tessella::Theme::Dark);
    case LastMvrImportPath:
    case LastMvrExportPath: return AppPaths::defaultFileFolder();
    default: return QVariant();
    }
}

QVariant PreferencesManager::read(int id, const QVariant &fallback)
{
    if (!m_settings)
        return fallback;
    // The invalid QVariant marks a missing key, which toTypeOf then answers with the fallback.
    return toTypeOf(m_settings->value(key(id), QVariant(), true), fallback);
}

void PreferencesManager::loadEntry(int id)
{
    m_values[id] = read(id, defaultValue(id));
}

// Together with the two special loaders these lists cover the whole enum except Reserved. A new
// preference has to be added here too, or its value stays invalid until it is set.
void PreferencesManager::load()
{
    loadPlanGrid();
    for (int id : {PlanSnapToFixture, PlanSnapFlexibleFixtures, PlanFlexibleFixtureFollow, PlanPositionUnits,
                   PlanFixtureCoordinateToolTip, PlanRotationShortcutR, PlanRotationShortcutShiftR,
                   EnableMagnifiedFixtures, LibraryCurrentFirmwareVersions, GdtfSpec, HighlightColour,
                   UseIdentifyForHighlight, T6NoOutputInterface, T6OutputInterface, ThermalCommsInterface})
        loadEntry(id);
    migrateEdmxInterface();
    for (int id : {ShowNetworkInterfaceMenu, EnablePresetShortcuts, EnableBlackoutFreezeTestpatternShortcut,
                   CrashWait, PasteUnderMouse, Theme, LastMvrExportPath, LastMvrImportPath})
        loadEntry(id);
}

// A stored spacing of 0 came from versions that hid the grid that way; one below 0 is damage
// (the plan would step by it as an unsigned number) and reads as the default.
void PreferencesManager::loadPlanGrid()
{
    const QVariant spacing = read(PlanGridSpacing, defaultValue(PlanGridSpacing));
    // The stored PlanShowGrid is not consulted here: a spacing of 0 with the flag "true" still
    // gives spacing 25 and a hidden grid.
    if (spacing.toInt() == 0) {
        m_values[PlanGridSpacing] = defaultValue(PlanGridSpacing);
        m_values[PlanShowGrid] = false;
        return;
    }
    m_values[PlanGridSpacing] = spacing.toInt() < 1 ? defaultValue(PlanGridSpacing) : spacing;
    loadEntry(PlanShowGrid);
}

// Older versions kept the eDMX input adapter under another name.
void PreferencesManager::migrateEdmxInterface()
{
    const QVariant old = m_settings ? toTypeOf(m_settings->value(kOldEdmxKey, QVariant(), true),
                                               QVariant(qulonglong(0)))
                                    : QVariant(qulonglong(0));
    // Zero stands for no store, no old key or no adapter. A number other than 0 can come only from
    // a store, so m_settings needs no further check below.
    if (old.toULongLong() != 0) {
        m_values[eDMXInterface] = old;
        m_settings->setValue(key(eDMXInterface), old);
        // Removed after the new key is written, so the value is under at least one key throughout.
        // If the old key stayed, it would override a later choice at the next start.
        m_settings->remove(kOldEdmxKey, true);
        return;
    }
    loadEntry(eDMXInterface);
}

void PreferencesManager::setValue(int id, const QVariant &value)
{
    if (!validId(id) || id == Reserved)
        return;
    // Compared with the table and not with value(), which could answer Pixels for the units while
    // a "1:1" show is open. Nothing is converted, so callers pass the type of the default.
    const QVariant oldValue = m_values[id];
    if (value == oldValue)
        return;
    m_values[id] = value;
    if (m_settings)
        m_settings->setValue(key(id), value);
    // Comes last, so that a slot reading the preference already gets the new value.
    emit preferenceValueChanged(Preference(id), oldValue, value);
}
