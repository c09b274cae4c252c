#pragma once
// What one MVR export gathers from the show: one row per fixture type and patched DMX mode
// with the GDTF file, mode and export flag the operator may change, and every fixture as
// the MVR record it becomes.

#include "kel_app/appengine/mvr/mvr_file_bridge.h"

#include "pylon_core/archive/object_ptr.h"
#include "show_objects/fixture_library/exact_fixture_type.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QVector3D>

#include <array>
#include <functional>
#include <map>
#include <optional>

class FixtureLibrary;
class GdtfSpecResolver;
namespace Gdtf {
class Library;
}
namespace ShowObjects {
class CapturePreset;
class ColourControl;
class Fixture;
} // namespace ShowObjects

namespace MvrExport {

// The DMX mode a light control drives a fixture with.
struct PatchedMode
{
    uint8_t modeKind = 0;
    uint8_t dmxModeIndex = 0;
    FixtureTypeKey typeKey;
    uint8_t segmentFlag = 0;
    uint32_t segmentValue = 0;
    uint8_t pixelFlip = 0;
    int32_t universeBoundaryBehaviour = 0;

    bool operator<(const PatchedMode &o) const;
    bool operator==(const PatchedMode &o) const { return !(*this < o) && !(o < *this); }
};

// One row per type at one size (by shape, not only by pixel count) and patched mode.
struct RowKey
{
    ExactFixtureType type;
    std::optional<PatchedMode> mode;
    bool operator<(const RowKey &o) const;
};

struct RowData
{
    uint64_t quantity = 0;
    std::optional<QString> gdtfFile;
    std::optional<QString> gdtfMode;
    QVector3D headOffset;
    bool hasHeadOffset = false;
    bool exportRow = false;
};

using RowMap = std::map<RowKey, RowData>;

struct ExportFixture
{
    // The fixture's row; map nodes stay where they are as rows are added.
    RowMap::const_iterator row;
    Mvr::SceneFixture fixture;
};

// Where the export puts show fixtures on the plan, and the plan rotation it writes for each;
// the working placement is looked up once.
struct ExportedPlace
{
    QPointF position;
    int16_t rotation = 0;
};
class ExportedPlaces
{
public:
    explicit ExportedPlaces(const FixtureLibrary &library);
    ExportedPlace of(const ShowObjects::Fixture &fixture, const ExactFixtureType &type) const;

private:
    const FixtureLibrary &m_library;
    Archive::TypedObjectPtr<ShowObjects::CapturePreset> m_placement;
};

class ExportData
{
public:
    // `installedFolder` limits the head-offset lookups to GDTF files of the installed library.
    ExportData(Gdtf::Library *library, const GdtfSpecResolver *resolver, const FixtureLibrary &fixtureLibrary,
               QString installedFolder);
    // The fixtures point into the rows: a copy would point into the original's.
    ExportData(const ExportData &) = delete;
    ExportData &operator=(const ExportData &) = delete;
    ExportData(ExportData &&) = default;

    const RowMap &rows() const { return m_rows; }
    const QVector<ExportFixture> &fixtures() const { return m_fixtures; }
    Gdtf::Library *library() const { return m_library; }
    const FixtureLibrary &fixtureLibrary() const { return m_fixtureLibrary; }
    // The key of row n in key order; rows() must hold n.
    const RowKey &rowKey(int row) const;

    void setRowFile(const RowKey &key, const QString &path);
    void setRowMode(const RowKey &key, const QString &mode);
    void setRowExport(const RowKey &key, bool exportRow);

    // Room for this many fixtures, so that a whole show is added without reallocation.
    void reserveFixtures(int count);
    // Adds one fixture of the show with its number and the plan rotation of its first layer;
    // `control` is its light control, if any. Fixtures whose type the library cannot resolve
    // are left out.
    void addFixture(const ShowObjects::Fixture &fixture, double number, int16_t planRotation,
                    const ShowObjects::ColourControl *control, int32_t universeBoundaryBehaviour);

    // The exported fixtures with their rows' spec, mode, head offset and the MVR rotation of
    // the mapping mode. Rows whose file cannot be read as a GDTF file are left out, here and
    // in gdtfFiles.
    QList<Mvr::SceneFixture> sceneFixtures(uint8_t mappingMode) const;
    // One entry per exported row that has a file, in row order.
    QList<QFileInfo> gdtfFiles() const;
    // The GDTF file of an exported row that is no longer where the row says (moved away while
    // the wizard was open), if any: the export names it and writes nothing.
    std::optional<QString> missingGdtfFile() const;

private:
    // A row's identity in plain integers: equal exactly when the keys are equivalent, and
    // far cheaper to compare than the keys, whose types compare through their templates.
    using RowIndexKey = std::array<uint64_t, 8>;
    static RowIndexKey indexKey(const RowKey &key);
    bool isReadable(const QString &gdtfFile) const;
    void fillRowDefaults(const RowKey &key, RowData &row);

    Gdtf::Library *m_library;
    const GdtfSpecResolver *m_resolver;
    const FixtureLibrary &m_fixtureLibrary;
    QString m_installedFolder;
    RowMap m_rows;
    std::map<RowIndexKey, RowMap::iterator> m_rowIndex;
    QVector<ExportFixture> m_fixtures;
};

// Walks the open show's fixtures in number order, adding each to the data; `step` is called
// before each fixture with its 1-based count and stops the walk by returning false. False
// when the show lacks its fixture directory or project properties, or the walk was stopped.
bool collectShowFixtures(ExportData &data, const std::function<bool(int)> &step);
// The number of fixtures collectShowFixtures visits.
int showFixtureCount();

} // namespace MvrExport
