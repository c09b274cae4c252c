#include "kel_app/appengine/mvr/mvr_export_data.h"

#include "kel_app/appengine/mvr/fixture_light_controls.h"
#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_fixture_place.h"
#include "kel_app/appengine/mvr/mvr_mapping.h"
#include "kel_app/main/fixture_geometry.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>

namespace MvrExport {

namespace {

// The fixture type's GDTF mode kind for a light-control mode kind, if it has one.
std::optional<uint8_t> gdtfModeKindFor(uint8_t controlKind)
{
    switch (controlKind) {
    case 0:
    case 1:
    case 2:
        return controlKind;
    case 5:
        return 3;
    case 6:
        return 4;
    default:
        return std::nullopt;
    }
}

// The capture preset that holds the plan's placement of every fixture.
constexpr uint32_t kWorkingPresetId = 0;

// How far the plan turns a layer: its own turn and its group's (groups do not nest), in
// (-180, 180].
int16_t drawnRotation(const ShowObjects::Fixture &fixture, const ShowObjects::CapturePreset *placement, int layer)
{
    if (!placement)
        return 0;
    int rotation = 0;
    const ShowObjects::LayerTransformations list = placement->fixtureTransformations(uint32_t(fixture.objectId()));
    if (layer >= 0 && layer < list.layers.size())
        rotation = list.layers[layer].rotation;
    if (fixture.groupId != ShowObjects::NO_OBJECT_ID)
        rotation += placement->groupTransformation(fixture.groupId).rotation;
    return int16_t(wrapRotation(rotation));
}

// The fixture's plan position as the import reads it back (MvrPlace), read from the first
// layer the plan draws, turned as the plan turns it (with its group); a fixture without a drawn
// layer is placed at the centre of its outline.
QPointF planPosition(const ShowObjects::Fixture &fixture, const ExactFixtureType &type,
                     const ShowObjects::CapturePreset *placement, const FixtureLibrary &library)
{
    for (int layer = 0; layer < type.layerCount(); ++layer) {
        const QRectF rect = fixtureLayerPlanRect(fixture, layer, kWorkingPresetId, &library);
        if (rect.isNull() || !std::isfinite(rect.center().x()) || !std::isfinite(rect.center().y()))
            continue;
        return MvrPlace::positionOfLayer(type, layer, rect.center(), drawnRotation(fixture, placement, layer));
    }
    return fixtureBoundingRect(fixture, kWorkingPresetId, true, true, false, &library).center();
}

// "name number" in one allocation: this runs once per fixture of the show.
QString numberedName(const QString &name, uint32_t number)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    QString out(name.size() + 1 + count, Qt::Uninitialized);
    QChar *at = std::copy(name.cbegin(), name.cend(), out.data());
    *at++ = QLatin1Char(' ');
    while (count > 0)
        *at++ = QLatin1Char(digits[--count]);
    return out;
}

} // namespace

ExportedPlaces::ExportedPlaces(const FixtureLibrary &library)
    : m_library(library),
      m_placement(Archive::objectCast<ShowObjects::CapturePreset>(
          Archive::getContextObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, kWorkingPresetId)))
{
}

ExportedPlace ExportedPlaces::of(const ShowObjects::Fixture &fixture, const ExactFixtureType &type) const
{
    return {planPosition(fixture, type, m_placement.get(), m_library),
            drawnRotation(fixture, m_placement.get(), 0)};
}

bool PatchedMode::operator<(const PatchedMode &o) const
{
    return std::tie(modeKind, dmxModeIndex, typeKey, segmentFlag, segmentValue, pixelFlip, universeBoundaryBehaviour) <
           std::tie(o.modeKind, o.dmxModeIndex, o.typeKey, o.segmentFlag, o.segmentValue, o.pixelFlip,
                    o.universeBoundaryBehaviour);
}

namespace {

// What tells two size choices of one pixel count apart: their kind, and the width and height
// of a pixel size (64x16 and 32x32 are both 1024 pixels).
std::tuple<size_t, int, int> shapeOf(const std::optional<FixtureSizeChoice> &choice)
{
    if (!choice)
        return {0, 0, 0};
    if (const QSize *size = std::get_if<QSize>(&*choice))
        return {choice->index(), size->width(), size->height()};
    return {choice->index(), 0, 0};
}

} // namespace

bool RowKey::operator<(const RowKey &o) const
{
    if (type < o.type)
        return true;
    if (o.type < type)
        return false;
    // The type's order counts pixels only: sizes of another shape are other rows.
    const auto shape = shapeOf(type.sizeChoice), otherShape = shapeOf(o.type.sizeChoice);
    if (shape != otherShape)
        return shape < otherShape;
    return mode < o.mode; // an absent mode first
}

ExportData::ExportData(Gdtf::Library *library, const GdtfSpecResolver *resolver,
                       const FixtureLibrary &fixtureLibrary, QString installedFolder)
    : m_library(library), m_resolver(resolver), m_fixtureLibrary(fixtureLibrary),
      m_installedFolder(std::move(installedFolder))
{
}

const RowKey &ExportData::rowKey(int row) const
{
    return std::next(m_rows.begin(), row)->first;
}

void ExportData::setRowFile(const RowKey &key, const QString &path)
{
    RowData &row = m_rows.at(key);
    row.gdtfFile = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    row.gdtfMode.reset();
}

void ExportData::setRowMode(const RowKey &key, const QString &mode)
{
    m_rows.at(key).gdtfMode = mode;
}

void ExportData::setRowExport(const RowKey &key, bool exportRow)
{
    m_rows.at(key).exportRow = exportRow;
}

void ExportData::fillRowDefaults(const RowKey &key, RowData &row)
{
    const FixtureTemplate *t = key.type.fixtureTemplate;
    std::optional<Gdtf::SpecAndPath> resolved;
    if (m_resolver && m_library)
        resolved = GdtfSpecChoice::resolveSpec(m_resolver->specForTypeRef(key.type.toKey()), *m_library);
    // A file that cannot be read as a GDTF file is not this type's file: it has no modes and
    // another program could not read it either.
    if (!resolved || m_library->problemOfFile(resolved->second) != Gdtf::Problem::None)
        return;
    row.gdtfFile = resolved->second;

    if (t->mvrRotationType == MvrMapping::YokeFixture) {
        if (const std::optional<QString> name = GdtfSpecResolver::librarySpecOf(*t, key.type.customSize());
            name && !name->isEmpty()) {
            const QList<Gdtf::SpecAndPath> installed = m_library->specsWithPrefixInFolder(*name, m_installedFolder);
            if (!installed.isEmpty()) {
                row.headOffset = m_library->headOffsetForSpec(installed.first().first);
                row.hasHeadOffset = true;
            }
        }
    }

    if (key.mode) {
        std::optional<QString> candidate;
        if (key.mode->modeKind == ShowObjects::Control::Colour::FixtureDmxMode) {
            if (const std::optional<DmxMode> mode = t->dmxMode(key.mode->dmxModeIndex))
                candidate = mode->gdtfMode;
        } else if (const std::optional<uint8_t> kind = gdtfModeKindFor(key.mode->modeKind)) {
            std::optional<uint16_t> count;
            if (*kind == 3 || *kind == 4) {
                const uint32_t segments = key.mode->segmentFlag == 1
                                              ? key.mode->segmentValue
                                              : t->segmentCount(key.mode->segmentValue, key.type.customSize());
                count = uint16_t(std::min<uint32_t>(segments, 0xFFFF));
            }
            candidate = t->dmxModes.gdtfModeForLegacy(*kind, count);
        }
        if (candidate && m_library->dmxModesForSpec(resolved->first).contains(*candidate))
            row.gdtfMode = candidate;
    }
    // A fixture no light control drives still needs a mode of its GDTF file for other tools
    // to read it: the file's first.
    const bool needsMode = key.mode && key.mode->modeKind != ShowObjects::Control::Colour::None;
    if (!needsMode) {
        const QStringList &modes = m_library->dmxModesForSpec(resolved->first);
        if (!modes.isEmpty())
            row.gdtfMode = modes.first();
    }
    row.exportRow = row.gdtfFile && row.gdtfMode;
}

ExportData::RowIndexKey ExportData::indexKey(const RowKey &key)
{
    // The fields RowKey's order compares: the template key, the pixel count and shape of the
    // size choice and every field of the patched mode.
    RowIndexKey index{};
    index[0] = key.type.templateKey().toUInt64();
    if (key.type.sizeChoice) {
        const auto [kind, width, height] = shapeOf(key.type.sizeChoice);
        index[1] = 1 | uint64_t(kind) << 1;
        index[2] = pixelCount(*key.type.sizeChoice);
        index[7] = uint64_t(uint32_t(width)) << 32 | uint32_t(height);
    }
    if (const std::optional<PatchedMode> &mode = key.mode) {
        index[3] = 1;
        index[4] = uint64_t(mode->modeKind) | uint64_t(mode->dmxModeIndex) << 8 | uint64_t(mode->segmentFlag) << 16 |
                   uint64_t(mode->pixelFlip) << 24 | uint64_t(uint32_t(mode->universeBoundaryBehaviour)) << 32;
        index[5] = mode->typeKey.toUInt64();
        index[6] = mode->segmentValue;
    }
    return index;
}

void ExportData::reserveFixtures(int count)
{
    m_fixtures.reserve(count);
}

void ExportData::addFixture(const ShowObjects::Fixture &fixture, double number, int16_t planRotation,
                            const ShowObjects::ColourControl *control, int32_t universeBoundaryBehaviour)
{
    RowKey key;
    try {
        key.type = fixture.exactType(&m_fixtureLibrary);
    } catch (const std::out_of_range &) {
        return;
    }
    if (!key.type.isValid())
        return;
    if (control) {
        PatchedMode mode;
        mode.modeKind = control->modeKind;
        mode.dmxModeIndex = control->dmxModeValue;
        mode.typeKey = fixture.fixTypeKey;
        mode.segmentFlag = control->segmentRule;
        mode.segmentValue = control->segmentValue;
        mode.pixelFlip = control->pixelFlip ? 1 : 0;
        mode.universeBoundaryBehaviour = universeBoundaryBehaviour;
        key.mode = mode;
    }
    const RowIndexKey index = indexKey(key);
    auto indexed = m_rowIndex.lower_bound(index);
    if (indexed == m_rowIndex.end() || indexed->first != index) {
        const auto row = m_rows.emplace(key, RowData()).first;
        fillRowDefaults(key, row->second);
        indexed = m_rowIndex.emplace_hint(indexed, index, row);
    }
    const RowMap::iterator row = indexed->second;
    ++row->second.quantity;

    ExportFixture e;
    e.row = row;
    Mvr::SceneFixture &f = e.fixture;
    const uint32_t whole = number >= 0 && number < 4294967296.0 ? uint32_t(number) : 0;
    f.name = numberedName(fixture.name, whole);
    f.uuid = fixture.uuid;
    f.fixtureId = uint64_t(whole);
    const auto placement = Archive::objectCast<ShowObjects::CapturePreset>(
        Archive::getContextObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, kWorkingPresetId));
    const QPointF position = planPosition(fixture, key.type, placement.get(), m_fixtureLibrary);
    f.position = QVector3D(float(position.x()), float(position.y()), 0.0f);
    f.rotation = QVector3D(float(planRotation), 0.0f, 0.0f);
    if (control) {
        f.hasAddress = true;
        // 32 bits: universes past 128 no longer wrap.
        const uint32_t universe = control->inputUniverse;
        f.dmxAddress = control->inputProtocol == 1 || universe == 0 ? uint32_t(control->startAddress)
                                                                    : (universe - 1) * 512u + control->startAddress;
    }
    m_fixtures.append(std::move(e));
}

QList<Mvr::SceneFixture> ExportData::sceneFixtures(uint8_t mappingMode) const
{
    QList<Mvr::SceneFixture> out;
    out.reserve(m_fixtures.size());
    // Fixtures of one row share its spec: the name of the file the archive holds under it,
    // made once per row.
    std::map<const RowData *, std::optional<QString>> specNames;
    for (const ExportFixture &e : m_fixtures) {
        const RowData &row = e.row->second;
        if (!row.exportRow || !row.gdtfFile)
            continue;
        auto spec = specNames.find(&row);
        if (spec == specNames.end()) {
            spec = specNames
                       .emplace(&row, isReadable(*row.gdtfFile) ? std::optional<QString>(QFileInfo(*row.gdtfFile).fileName())
                                                                 : std::nullopt)
                       .first;
        }
        if (!spec->second)
            continue;
        Mvr::SceneFixture f = e.fixture;
        f.gdtfSpec = *spec->second;
        f.gdtfMode = row.gdtfMode.value_or(QString());
        // A row given another file in the wizard lost its mode: without a light control the
        // fixture takes that file's first.
        const std::optional<PatchedMode> &patched = e.row->first.mode;
        if (f.gdtfMode.isEmpty() && m_library && (!patched || patched->modeKind == ShowObjects::Control::Colour::None)) {
            const QStringList &modes = m_library->dmxModesForFile(*row.gdtfFile);
            if (!modes.isEmpty())
                f.gdtfMode = modes.first();
        }
        f.rotation =
            MvrExport::mvrRotation(e.row->first.type.fixtureTemplate->mvrRotationType, e.fixture.rotation.x(), mappingMode);
        f.headOffset = row.headOffset;
        f.hasHeadOffset = row.hasHeadOffset;
        out.append(f);
    }
    return out;
}

QList<QFileInfo> ExportData::gdtfFiles() const
{
    QList<QFileInfo> out;
    for (const auto &[key, row] : m_rows)
        if (row.exportRow && row.gdtfFile && isReadable(*row.gdtfFile))
            out.append(QFileInfo(*row.gdtfFile));
    return out;
}

std::optional<QString> ExportData::missingGdtfFile() const
{
    for (const auto &[key, row] : m_rows)
        if (row.exportRow && row.gdtfFile && !QFileInfo(*row.gdtfFile).isFile())
            return row.gdtfFile;
    return std::nullopt;
}

bool ExportData::isReadable(const QString &gdtfFile) const
{
    return !m_library || m_library->problemOfFile(gdtfFile) == Gdtf::Problem::None;
}

int showFixtureCount()
{
    const Archive::ArchiveArray *fixtures = Archive::getArray(ShowObjects::FIXTURE_ARRAY_ID);
    return fixtures ? int(fixtures->objectCount()) : 0;
}

bool collectShowFixtures(ExportData &data, const std::function<bool(int)> &step)
{
    using namespace ShowObjects;
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    if (!directory || !project)
        return false;
    const Mvr::LightControls controls;
    // The working placement, looked up once rather than once per fixture.
    const auto placement =
        Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, kWorkingPresetId));
    data.reserveFixtures(showFixtureCount());
    int count = 0;
    for (auto it = directory->begin(); !it.atEnd(); ++it) {
        if (!step(++count))
            return false;
        const auto &fixture = it.current();
        if (!fixture)
            continue;
        const uint32_t id = uint32_t(fixture->objectId());
        // The rotation the plan draws the first layer at, its group's turn included.
        data.addFixture(*fixture, it.number(), drawnRotation(*fixture, placement.get(), 0), controls.find(id),
                        int32_t(project->dmxUniverseBoundaryBehaviour));
    }
    return true;
}

} // namespace MvrExport
