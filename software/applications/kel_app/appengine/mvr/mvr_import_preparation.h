#pragma once
// What an MVR import decides on before it changes anything: one row per MVR fixture and per
// show fixture (matched by UUID), and one type entry per GDTF spec and mode of the file,
// resolved to a library fixture type and a light-control mode. The coordinate mapping and
// the scaling that place the imported fixtures on the plan live here too.

#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/appengine/mvr/mvr_mapping.h"

#include "show_objects/fixture_library/exact_fixture_type.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVector3D>

#include <map>
#include <optional>

class FixtureLibrary;
class GdtfSpecResolver;
class QWidget;
namespace Gdtf {
class Library;
}

namespace MvrImport {

// The input protocols an imported patch may use: DMX, Art-Net and sACN.
bool isImportProtocol(uint32_t protocol);

// The light-control mode an MVR DMX mode maps to.
struct ModeData
{
    uint8_t kind = 7;
    uint8_t dmxModeIndex = 0xFF;
    FixtureTypeKey typeKey;
    bool segmentsPerFixtureForm = true;
    uint32_t segmentSetting = 0;
    uint32_t segmentsPerFixture = 0;
    bool flipped = false;
    uint32_t universeBoundaryBehaviour = 0;

    bool operator==(const ModeData &o) const;
    bool operator!=(const ModeData &o) const { return !(*this == o); }
    bool operator<(const ModeData &o) const;
};

// Kinds of rows the models show and the importer acts on.
enum RowKind { Add = 0, Update = 1, Remove = 2, Swap = 3 };

struct ShowFixture
{
    ExactFixtureType type;
    // The fixture's light control: its mode, flip and segment settings, and its input protocol.
    std::optional<ModeData> lightControlMode;
    uint32_t lightControlProtocol = 0;
    int32_t number = 0;
    int32_t objectId = -1;
};

struct FixtureData
{
    std::optional<Mvr::SceneFixture> mvrFixture;
    std::optional<ShowFixture> fixtureInT6Showfile;
    bool removeFromShowfile = false;
    bool importPatch = true;
    bool importPosition = true;
    bool updateFixtureNumber = false;
    bool updateFixtureType = true;
    uint32_t protocol = 8; // sACN

    bool isAddOperation() const { return mvrFixture && !fixtureInT6Showfile; }
};

struct TypeEntry
{
    uint64_t count = 0;
    ExactFixtureType type;
    ModeData mode;
    bool hasMode = false;
    bool hasType = false;
    std::optional<QVector3D> headOffset;
    // The head offset earlier versions read from the same file, which their export applied.
    std::optional<QVector3D> earlierHeadOffset;
    bool import = true;
};

using TypeKey = QPair<QString, QString>; // GDTF spec, DMX mode

class ImportPreparation
{
public:
    ImportPreparation(const FixtureLibrary &library, const GdtfSpecResolver *resolver);

    void addMvrFixture(const Mvr::SceneFixture &fixture);
    // Matches every fixture of the open show by UUID; unmatched ones become show-only rows. An
    // Update row of a fixture with a light control starts on that control's protocol.
    void addShowFixtures();

    QList<FixtureData> rows;
    std::map<TypeKey, TypeEntry> types;
    // Fixtures of the file that are further patches of another of its fixtures: no rows of
    // their own, named after the import.
    QList<Mvr::SceneFixture> multipatches;

    const FixtureLibrary &library() const { return m_library; }
    // The key of the row's type entry: the first spelling of the file's spec and mode that the
    // resolver reads as the row's (other tools write one type with other case, space or suffix).
    TypeKey typeKeyOf(const Mvr::SceneFixture &fixture) const;
    TypeEntry *typeOf(const FixtureData &row);
    const TypeEntry *typeOf(const FixtureData &row) const;
    RowKind kindOf(const FixtureData &row) const;

private:
    void resolveMode(TypeEntry &entry, const QString &modeName) const;

    const FixtureLibrary &m_library;
    const GdtfSpecResolver *m_resolver;
    // Each spec and mode as the resolver reads them, to the key of their type entry.
    std::map<TypeKey, TypeKey> m_spellings;
};

// The mode of a fixture type's DMX mode of that GDTF name; none when the type lacks it.
std::optional<ModeData> modeForName(const ExactFixtureType &type, const QString &modeName,
                                    uint32_t universeBoundaryBehaviour);

// The head offset (now and as earlier versions read it) of a yoke type from the installed
// library's GDTF file of the type; other types have none.
void findHeadOffset(TypeEntry &entry, Gdtf::Library &library, const QString &installedFolder);
// findHeadOffset for every type entry, as the wizard does: for tools that plan an import.
void findHeadOffsets(ImportPreparation &preparation, Gdtf::Library &library, const QString &installedFolder);

// The type page's last step: head offsets of the yoke types from the installed library,
// under a progress dialog; false when the operator cancelled.
bool prepareImport(ImportPreparation &preparation, Gdtf::Library &library, const QString &installedFolder,
                   QWidget *parent);

// Plan centre and whole-degree rotation of an MVR fixture of that type entry; its turn read by
// `rotationType`, by default the MVR rotation type of the entry's type.
PlanPlacement placeOnPlan(const Mvr::SceneFixture &fixture, const TypeEntry &entry, uint8_t mappingMode,
                          std::optional<uint8_t> rotationType = std::nullopt);

} // namespace MvrImport

Q_DECLARE_METATYPE(MvrImport::ModeData)
