#pragma once
// The GDTF spec the operator pinned per fixture instance (a fixture type at one size),
// kept in the operator preferences from one run to the next.

#include "kel_app/appengine/mvr/gdtf_library.h"

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>
#include <vector>

class PreferencesManager;

class GdtfPreferences : public QObject
{
    Q_OBJECT
public:
    explicit GdtfPreferences(PreferencesManager *preferences, QObject *parent = nullptr);

    // Runs of space, underscore and hyphen become one "_".
    static QString normaliseSpecName(const QString &spec);

    void reload();
    void save();
    std::optional<Gdtf::SpecName> preferredSpec(const FixtureTypeKey &fixtureInstance) const;
    // False when the key already had exactly this spec.
    bool setPreferredSpec(const Gdtf::SpecName &spec, const FixtureTypeKey &fixtureInstance);
    void removePreferredSpec(const FixtureTypeKey &fixtureInstance);
    // Keys whose normalised GDTF spec name equals the given one's, without regard to case, ordered by
    // that text and then by when they were pinned.
    QList<FixtureTypeKey> fixtureInstancesForSpec(const QString &spec) const;

signals:
    void preferredSpecChanged(FixtureTypeKey fixtureInstance, Gdtf::SpecName spec);
    void preferredSpecRemoved(FixtureTypeKey fixtureInstance);
    void preferencesReset();

private:
    struct Entry
    {
        FixtureTypeKey key;
        Gdtf::SpecName spec;
        QString normalised;
    };
    const Entry *find(const FixtureTypeKey &key) const;

    PreferencesManager *m_preferences;
    bool m_saving = false;
    std::vector<Entry> m_entries; // insertion order
};
