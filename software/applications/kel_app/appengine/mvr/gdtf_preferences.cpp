/*
 * Keeps a list of pinned specs in memory and mirrors it to one map in the operator preferences. A
 * reload rebuilds the list from that map, while setting or removing a pin changes the list, emits
 * its signal and then writes the whole map back. The constructor does not load anything, so the
 * owner has to call reload() before the first look-up. Look-ups by key scan the list, and the
 * reverse look-up from spec to keys compares a normalised copy of the name stored beside each
 * spec.
 */
#include "kel_app/appengine/mvr/gdtf_preferences.h"

#include "kel_app/main/services/preferences_manager.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>

GdtfPreferences::GdtfPreferences(PreferencesManager *preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences)
{
    // The signals carry a GDTF spec name: queued connections need its type registered.
    qRegisterMetaType<Gdtf::SpecName>("Gdtf::SpecName");
    connect(m_preferences, &PreferencesManager::preferenceValueChanged, this,
            [this](PreferencesManager::Preference id, const QVariant &, const QVariant &) {
                // A change made elsewhere rebuilds the list; the notice caused by save() itself is
                // skipped, or each pin would rebuild the list and emit preferencesReset.
                if (id == PreferencesManager::GdtfSpec && !m_saving)
                    reload();
            });
}

QString GdtfPreferences::normaliseSpecName(const QString &spec)
{
    // QString::replace edits in place, so it works on a copy of the argument.
    QString out = spec;
    return out.replace(Pylon::nameSeparatorPattern(), QStringLiteral("_"));
}

void GdtfPreferences::reload()
{
    m_entries.clear();
    const QVariantMap map = m_preferences->value(PreferencesManager::GdtfSpec).toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool ok = false;
        const qulonglong value = it.key().toULongLong(&ok, 10);
        // A key that does not parse as a decimal number becomes key 0. When several map keys give
        // one fixture key, the first one read is kept, so the list holds a key at most once.
        const FixtureTypeKey key = FixtureTypeKey::fromUInt64(ok ? value : 0);
        if (find(key))
            continue;
        const QString spec = QString::fromLocal8Bit(it.value().toByteArray());
        m_entries.push_back({key, spec, normaliseSpecName(spec)});
    }
    emit preferencesReset();
}

void GdtfPreferences::save()
{
    QVariantMap map;
    for (const Entry &e : m_entries)
        map.insert(QString::number(e.key.toUInt64(), 10), e.spec.toLocal8Bit());
    // Set around setValue() so that the handler connected in the constructor can tell this write
    // from one made elsewhere.
    m_saving = true;
    m_preferences->setValue(PreferencesManager::GdtfSpec, map);
    m_saving = false;
}

// The pointer goes into m_entries and holds until an entry is added or erased or the list is
// reloaded.
const GdtfPreferences::Entry *GdtfPreferences::find(const FixtureTypeKey &key) const
{
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    return it == m_entries.end() ? nullptr : &*it;
}

std::optional<Gdtf::SpecName> GdtfPreferences::preferredSpec(const FixtureTypeKey &fixtureInstance) const
{
    if (const Entry *e = find(fixtureInstance))
        return e->spec;
    return std::nullopt;
}

bool GdtfPreferences::setPreferredSpec(const Gdtf::SpecName &spec, const FixtureTypeKey &fixtureInstance)
{
    auto *e = const_cast<Entry *>(find(fixtureInstance));
    std::optional<Gdtf::SpecName> current;
    if (e) {
        current = e->spec;
        e->spec = spec;
        e->normalised = normaliseSpecName(spec);
    } else {
        m_entries.push_back({fixtureInstance, spec, normaliseSpecName(spec)});
    }
    // The comparison is exact, so a change of case or of a separator still counts as a new spec. A
    // key that had no pin leaves `current` empty and goes on to the signal.
    if (current && *current == spec)
        return false;
    // Listeners run before the write: they find the new pin in this object, but the stored map is
    // still the old one.
    emit preferredSpecChanged(fixtureInstance, spec);
    save();
    return true;
}

void GdtfPreferences::removePreferredSpec(const FixtureTypeKey &fixtureInstance)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry &e) { return e.key == fixtureInstance; });
    if (it == m_entries.end())
        return;
    m_entries.erase(it);
    emit preferredSpecRemoved(fixtureInstance);
    save();
}

QList<FixtureTypeKey> GdtfPreferences::fixtureInstancesForSpec(const QString &spec) const
{
    // Every match equals the wanted text without regard to case, so they all sort as one
    // and keep the order in which they were pinned.
    const QString wanted = normaliseSpecName(Gdtf::specNameOfFile(spec));
    QList<FixtureTypeKey> out;
    for (const Entry &e : m_entries)
        if (e.normalised.compare(wanted, Qt::CaseInsensitive) == 0)
            out.append(e.key);
    // A match on the full name ends the search, so cut names are tried only when there is none.
    if (!out.isEmpty())
        return out;
    // Earlier versions pinned and exported names cut at their first dot: a revision's full
    // name and its cut form still find each other, two whole revisions do not.
    const QString cutWanted = Gdtf::cutSpecName(wanted);
    for (const Entry &e : m_entries)
        if (e.normalised.compare(cutWanted, Qt::CaseInsensitive) == 0 ||
            Gdtf::cutSpecName(e.normalised).compare(wanted, Qt::CaseInsensitive) == 0)
            out.append(e.key);
    return out;
}
