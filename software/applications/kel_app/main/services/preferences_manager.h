#pragma once

#include "kel_app/main/show_values.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>

class VersionedSettings;

// The operator's preferences: values addressed by id, each kept in the settings store
// under "Preferences/<name>". Loaded once at creation, stored at once when changed, and
// every effective change is announced. GUI thread only.
class PreferencesManager : public QObject
{
    Q_OBJECT
public:
    enum Preference {
        PlanGridSpacing = 0,
        PlanShowGrid = 1,
        Reserved = 2, // no key; never loaded or stored
        PlanSnapToFixture = 3,
        PlanSnapFlexibleFixtures = 4,
        PlanFixtureCoordinateToolTip = 5,
        PlanFlexibleFixtureFollow = 6,
        PlanPositionUnits = 7,
        PlanRotationShortcutR = 8,
        PlanRotationShortcutShiftR = 9,
        LibraryCurrentFirmwareVersions = 10,
        GdtfSpec = 11,
        HighlightColour = 12,
        UseIdentifyForHighlight = 13,
        T6NoOutputInterface = 14,
        T6OutputInterface = 15,
        ThermalCommsInterface = 16,
        eDMXInterface = 17,
        CrashWait = 18,
        EnablePresetShortcuts = 19,
        ShowNetworkInterfaceMenu = 20,
        EnableBlackoutFreezeTestpatternShortcut = 21,
        EnableMagnifiedFixtures = 22,
        PasteUnderMouse = 23,
        Theme = 24,
        LastMvrImportPath = 25,
        LastMvrExportPath = 26,
    };
    Q_ENUM(Preference)
    static constexpr int kCount = 27;

    // Loads every value from the store (reading through older versions' groups). Without a
    // store every value is its default and changes are kept in memory only.
    explicit PreferencesManager(VersionedSettings *settings, QObject *parent = nullptr);

    // The process-wide store, created and loaded on first call from the settings handed to
    // setApplicationSettings.
    static PreferencesManager *instance();
    // The application's settings store; also replaces the store of an existing instance.
    static void setApplicationSettings(VersionedSettings *settings);

    // The stored value; PlanPositionUnits reads as Pixels while a "1:1" show is open. An id
    // outside the table gives an invalid value. Inline: the plan reads it on every drag event.
    QVariant value(int id) const
    {
        if (unsigned(id) >= unsigned(kCount))
            return QVariant();
        // Without a branch on the id: the reads of a drag alternate between ids.
        const bool pixels = (id == PlanPositionUnits) & (ShowValues::currentInterpolationMode() == kOneToOneMode);
        return *(pixels ? &m_pixelUnits : &m_values[size_t(id)]);
    }
    // Stores and announces the value unless it equals the current one.
    void setValue(int id, const QVariant &value);

    // "Preferences/<name>", empty for the reserved id and ids outside the table.
    static QString key(int id);
    static QVariant defaultValue(int id);

signals:
    void preferenceValueChanged(PreferencesManager::Preference preference, const QVariant &oldValue,
                                const QVariant &newValue);

private:
    static constexpr uint8_t kOneToOneMode = 1;

    void load();
    void loadPlanGrid();
    void migrateEdmxInterface();
    void loadEntry(int id);
    QVariant read(int id, const QVariant &fallback);

    QPointer<VersionedSettings> m_settings;
    std::array<QVariant, kCount> m_values;
    const QVariant m_pixelUnits;
};

Q_DECLARE_METATYPE(PreferencesManager::Preference)
