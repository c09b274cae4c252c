#pragma once
// Which GDTF spec a fixture type exports as, and which fixture types an MVR spec imports
// as: the operator's pinned specs first, then the GDTF names of the fixture type library.

#include "kel_app/appengine/mvr/gdtf_library.h"

#include "show_objects/fixture_library/exact_fixture_type.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QList>
#include <QPair>
#include <QSize>

#include <memory>
#include <optional>

class FixtureLibrary;
class FixtureTemplate;
class FixtureTypesModel;
class GdtfPreferences;
class PreferencesManager;

// An exact pinned spec name, or a library GDTF name matched as a prefix.
struct GdtfSpecChoice
{
    std::optional<Gdtf::SpecName> spec;
    bool isPrefix = true;

    // (spec name, file path) of the file the choice stands for; the first found wins
    // among several revisions of a prefix.
    static std::optional<Gdtf::SpecAndPath> resolveSpec(const GdtfSpecChoice &choice, const Gdtf::Library &library);
    static bool isSpecAvailable(const GdtfSpecChoice &choice, const Gdtf::Library &library);
};

class GdtfSpecResolver
{
public:
    GdtfSpecResolver(const FixtureLibrary &library, PreferencesManager *preferences);
    ~GdtfSpecResolver();

    GdtfSpecChoice specForFixtureType(const FixtureTypeKey &fixtureInstance) const;
    GdtfSpecChoice specForTypeRef(const ExactFixtureTypeKey &typeRef) const;
    QList<ExactFixtureTypeKey> fixtureTypesForSpec(const QString &spec) const;
    // The GDTF name the device-type library gives a type (at that size), as the GDTFSpec name of
    // the file it stands for: device-type files name it with or without its ".gdtf".
    static std::optional<Gdtf::SpecName> librarySpecOf(const FixtureTemplate &type, const std::optional<QSize> &size);

    GdtfPreferences *preferences() const { return m_preferences.get(); }
    FixtureTypesModel *fixtureTypes() const { return m_model.get(); }

private:
    QList<ExactFixtureTypeKey> libraryTypeForSpec(const QString &spec) const;

    const FixtureLibrary &m_library;
    std::unique_ptr<FixtureTypesModel> m_model;
    std::unique_ptr<GdtfPreferences> m_preferences;
};
