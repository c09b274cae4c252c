#include "kel_app/appengine/mvr/mvr_importer.h"

#include "kel_app/appengine/mvr/mvr_export_data.h"
#include "kel_app/appengine/mvr/mvr_fixture_place.h"
#include "kel_app/appengine/mvr/mvr_mapping.h"
#include "kel_app/appengine/mvr/mvr_notice_list.h"
#include "kel_app/appengine/mvr/mvr_show_frame.h"
#include "kel_app/archive_commands/operations/colour_control_operations.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>
#include <QRectF>
#include <QRegularExpression>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <set>

namespace MvrImport {

namespace {

constexpr double kNoNumber = std::numeric_limits<double>::infinity();
// Names longer than this are cut in messages.
constexpr int kNameShown = 48;

QString tr(const char *text)
{
    return QCoreApplication::translate("MvrImport", text);
}


// Why an address as the file writes it patches nothing: a universe.address past the last
// address of a universe, or text that is neither.
QString unreadableAddressText(const QString &label, const QString &written)
{
    static const QRegularExpression universeAddress(QStringLiteral("^(\\d{1,9})\\.(\\d{1,9})$"));
    const QRegularExpressionMatch parts = universeAddress.match(written);
    if (parts.hasMatch()) {
        const qulonglong universe = parts.captured(1).toULongLong(), address = parts.captured(2).toULongLong();
        if (universe == 0)
            return tr("%1: \"%2\" names universe 0; universes count from 1").arg(label, written);
        if (address == 0 || address > 512)
            return tr("%1: \"%2\" names address %3 of universe %4; addresses run from 1 to 512")
                .arg(label, written)
                .arg(address)
                .arg(universe);
    }
    if (written.isEmpty() || written.size() > 24)
        return tr("%1: the address is no number and no universe.address").arg(label);
    return tr("%1: the address \"%2\" is no number and no universe.address").arg(label, written);
}

// Whether the patch's channels fit from its start address on a fixture of the entry's type
// with the record's layers, as the import command checks them on the fixture it makes.
bool patchFits(const ColourControlCreateInfo &patch, const TypeEntry &entry,
               const ShowObjects::FixtureCreateInfo &record)
{
    using namespace ShowObjects::Control::Colour;
    const uint32_t start = uint32_t(patch.startAddress);
    if (patch.startAddress < 1 || start > 512)
        return false;
    QVector<uint64_t> pixels;
    for (const ShowObjects::LayerCreateRecord &layer : record.layers)
        pixels.append(uint64_t(std::max(0, layer.size.width())) * uint64_t(std::max(0, layer.size.height())));
    const uint64_t firstLayer = pixels.isEmpty() ? 0 : pixels.first();
    const uint8_t rule = patch.pixelMapMode ? 1 : 0;
    const ShowObjects::DmxFootprintCalculator calculator(FixtureLibrary::instance());
    std::optional<uint32_t> channels;
    switch (patch.modeKind) {
    case FixtureDmxMode:
        channels = calculator.forTemplateMode(patch.dmxModeValue, entry.type.fixtureTemplate, pixels);
        break;
    case Hybrid:
        channels = calculator.hybridForAddress(start, rule, uint16_t(patch.pixelMapValue), firstLayer);
        break;
    case PixelMap:
        channels = calculator.pixelMapForAddress(start, rule, uint16_t(patch.pixelMapValue), firstLayer);
        break;
    default:
        channels = calculator.forKind(patch.modeKind, ShowObjects::ColourControl());
        break;
    }
    if (!channels && (patch.modeKind == Hybrid || patch.modeKind == PixelMap))
        return false;
    return ShowObjects::dmxPatchFits(start, patch.modeKind, uint32_t(patch.inputProtocol), channels.value_or(0), true);
}

} // namespace

std::optional<ShowObjects::FixtureCreateInfo> buildFixtureObject(const TypeEntry &entry, const FixtureData &row,
                                                                 uint8_t mappingMode, std::optional<uint8_t> rotationType)
{
    if (!row.mvrFixture || !entry.import || !entry.hasType || !entry.type.isValid())
        return std::nullopt;
    const Mvr::SceneFixture &mvr = *row.mvrFixture;
    ShowObjects::FixtureCreateInfo info = ShowObjects::FixtureCreateInfo::fromTemplate(*entry.type.fixtureTemplate);
    info.fixtureNumber = mvr.fixtureId ? double(*mvr.fixtureId) : kNoNumber;
    info.uuid = mvr.uuid;
    info.hasUuid = !mvr.uuid.isNull();
    const PlanPlacement place = placeOnPlan(mvr, entry, mappingMode, rotationType);
    // Where the layers lie before the scaling moves the whole layout.
    const QPointF offset = MvrPlace::fixtureOffset(entry.type, place.centre, place.rotation);
    for (int i = 0; i < info.layers.size(); ++i) {
        info.layers[i].offset = offset;
        info.layers[i].rotation = place.rotation;
        info.layers[i].size = MvrPlace::layerPixelSize(entry.type, i);
    }
    // The file places the fixture by its first layer; the others cover its outline with it.
    info.placeLayersBeside(0, *entry.type.fixtureTemplate, ShowValues::currentPixelPitch());
    if (info.layers.size() == 1 && entry.type.fixtureTemplate->layerShape(0) == FixtureTemplate::Shape_FLEXIBLE) {
        ShowObjects::FlexibleLayoutParams flexible;
        flexible.pixelSpacing = 10.0;
        flexible.pixelCount = 1;
        info.flexible = flexible;
    }
    return info;
}

std::optional<ColourControlCreateInfo> buildPatch(const TypeEntry &entry, const FixtureData &row)
{
    if (!row.mvrFixture || !entry.import || !entry.hasType || !entry.type.isValid() || !entry.hasMode)
        return std::nullopt;
    const uint32_t address = row.mvrFixture->dmxAddress;
    if (!row.mvrFixture->hasAddress || address == 0 || address == Mvr::kNoDmxAddress)
        return std::nullopt;
    ColourControlCreateInfo patch;
    patch.targetObject = row.fixtureInT6Showfile ? row.fixtureInT6Showfile->objectId : -1;
    patch.targetArray = int32_t(ShowObjects::FIXTURE_ARRAY_ID);
    patch.inputProtocol = int32_t(row.protocol);
    const uint32_t universe = row.protocol == ShowObjects::Control::DMX ? 0 : (address - 1) / 512 + 1;
    const auto range = ShowObjects::Control::universeRange(row.protocol);
    if (universe < range.first || universe > range.second)
        return std::nullopt; // past the protocol's universes: no patch rather than a wrapped one
    patch.universe = uint16_t(universe);
    patch.startAddress = int32_t((address - 1) % 512 + 1);
    patch.modeKind = entry.mode.kind;
    patch.dmxModeValue = entry.mode.dmxModeIndex;
    // An Update of a fixture with a light control keeps that control's flip and segments: the
    // file carries neither.
    const ShowFixture *show = row.fixtureInT6Showfile ? &*row.fixtureInT6Showfile : nullptr;
    const bool update = show && show->lightControlMode && entry.type.templateKey() == show->type.templateKey();
    const ModeData &settings = update ? *show->lightControlMode : entry.mode;
    patch.pixelMapMode = settings.segmentsPerFixtureForm;
    patch.pixelMapValue = int32_t(settings.segmentSetting);
    patch.pixelFlip = settings.flipped
        && (!update || ShowObjects::modeSupportsPixelFlip(patch.modeKind, entry.type.fixtureTemplate));
    return patch;
}

FixtureRoom fixtureRoom(const ImportPreparation &preparation)
{
    FixtureRoom room;
    for (const FixtureData &row : preparation.rows) {
        if (!row.mvrFixture) {
            if (row.fixtureInT6Showfile && row.removeFromShowfile)
                ++room.removing;
            continue;
        }
        const TypeEntry *entry = preparation.typeOf(row);
        if (!entry || !entry->import || !entry->hasType || !entry->type.isValid())
            continue;
        // A swap makes its fixture anew while the one it replaces is kept for undo: it takes
        // room as an added fixture does, and so a removal makes none.
        const RowKind kind = preparation.kindOf(row);
        if ((kind == Add && row.importPosition && row.mvrFixture->hasTransform) || (kind == Swap && row.updateFixtureType))
            ++room.adding;
    }
    room.room = std::max(0, Platform::maxFixtures() - int(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID)));
    return room;
}

QString removeFirstText(const FixtureRoom &room)
{
    if (room.over() == 0 || room.removing == 0)
        return QString();
    // The removed fixtures are kept for the import's undo, so they take room while it runs.
    return QCoreApplication::translate("MvrImport",
                                       "The %n fixtures this import removes still count against the limit while it "
                                       "runs: delete them from the show first, then import the file with them "
                                       "gone.",
                                       nullptr, room.removing);
}

ControlRoom controlRoom(const ImportPreparation &preparation)
{
    ControlRoom room;
    // The patch of an Update row is set in the fixture's own control; every other makes one.
    std::set<uint32_t> ownControls;
    for (const auto &[fixture, control] : fixtureColourControls())
        if (control.direct && control.controlId >= 0)
            ownControls.insert(fixture);
    std::map<uint32_t, int32_t> groupControls;
    for (const FixtureData &row : preparation.rows) {
        if (!row.mvrFixture || !row.importPatch)
            continue;
        const TypeEntry *entry = preparation.typeOf(row);
        if (!entry || !entry->import || !entry->hasType || !entry->type.isValid())
            continue;
        const RowKind kind = preparation.kindOf(row);
        const int32_t showId = row.fixtureInT6Showfile ? row.fixtureInT6Showfile->objectId : -1;
        if ((kind == Add && !(row.importPosition && row.mvrFixture->hasTransform)) || (kind == Swap && !row.updateFixtureType)
            || (kind == Update && showId >= 0 && ownControls.count(uint32_t(showId))))
            continue;
        const std::optional<ColourControlCreateInfo> patch = buildPatch(*entry, row);
        const std::optional<ShowObjects::FixtureCreateInfo> record =
            patch ? buildFixtureObject(*entry, row, 0) : std::nullopt;
        if (!record || !patchFits(*patch, *entry, *record))
            continue;
        // A replacement in a group with a light control of its own is driven by the group's.
        if (kind == Swap) {
            if (groupControls.empty())
                groupControls = groupColourControls();
            const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, uint32_t(showId));
            if (fixture && fixture->groupId != ShowObjects::NO_OBJECT_ID && groupControls.count(fixture->groupId))
                continue;
        }
        ++room.adding;
    }
    room.limit = Archive::arrayCapacity(ShowObjects::COLOUR_CONTROL_ARRAY_ID);
    const uint64_t held = Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID);
    room.room = room.limit > held ? room.limit - held : 0;
    return room;
}

PlacementPlan planPlacement(ImportPreparation &preparation, const ShowObjects::MvrPreferences &preferences)
{
    // Only Update rows that place their fixtures tie the file to the show.
    const bool placing = std::any_of(preparation.rows.begin(), preparation.rows.end(), [&](const FixtureData &row) {
        return row.mvrFixture && row.fixtureInT6Showfile && row.importPosition && preparation.kindOf(row) == Update;
    });
    if (!placing)
        return {};
    Importer importer(preparation, preferences);
    importer.collect();
    return {importer.placesKept(), importer.moving()};
}

Importer::Importer(ImportPreparation &preparation, const ShowObjects::MvrPreferences &preferences)
    : m_preparation(preparation)
{
    const auto count = [this](const Mvr::SceneFixture &f) {
        ++m_nameCounts[f.name];
        if (f.fixtureId)
            ++m_numberedNameCounts[{f.name, *f.fixtureId}];
    };
    for (const FixtureData &row : preparation.rows)
        if (row.mvrFixture)
            count(*row.mvrFixture);
    for (const Mvr::SceneFixture &f : preparation.multipatches)
        count(f);
    m_preferences.mappingMode = preferences.mappingMode;
    m_preferences.scalingMode = preferences.scalingMode;
    m_preferences.pixelPitchReference = preferences.pixelPitchReference;
}

void Importer::collect()
{
    for (const FixtureData &row : m_preparation.rows) {
        if (row.mvrFixture && row.fixtureInT6Showfile) {
            updateOrSwapFixture(row);
        } else if (row.mvrFixture) {
            if (row.importPosition)
                addFixture(row);
        } else if (row.fixtureInT6Showfile && row.removeFromShowfile) {
            const int32_t id = row.fixtureInT6Showfile->objectId;
            if (id >= 0 && uint64_t(id) < m_changes.removedFixtures.size()) {
                m_changes.removedFixtures.set(uint64_t(id));
                m_validator.releaseNumberOf(id);
            }
        }
    }
    applyScaling();
    placeInGroups();
}

ImportData Importer::finish()
{
    m_numberWarning = m_validator.settle(m_changes);
    return m_changes;
}

ImportData Importer::settle(QString *warning)
{
    m_validator.grantExchanges();
    const bool any = m_validator.hasConflicts();
    if (warning)
        *warning = m_validator.hasWarning() ? m_validator.warningText(any) : QString();
    m_validator.resolveConflicts(m_changes);
    return m_changes;
}

QString Importer::noticeText(int listed) const
{
    QStringList paragraphs;
    if (!m_unpatched.isEmpty())
        paragraphs << tr("These fixtures were imported without a patch, as the DMX address the MVR file gives "
                         "them cannot be used:")
                + QLatin1Char('\n') + listedNames(m_unpatched, listed);
    if (!m_keptPatch.isEmpty())
        paragraphs << tr("These fixtures kept the patch they have in the show, as the DMX address the MVR file "
                         "gives them cannot be used:")
                + QLatin1Char('\n') + listedNames(m_keptPatch, listed);
    if (!m_unpatchedNoMode.isEmpty())
        paragraphs << tr("These fixtures were imported without a patch, as the fixture type chosen for them has no "
                         "DMX mode of the name the MVR file gives:")
                + QLatin1Char('\n') + listedNames(m_unpatchedNoMode, listed);
    if (!m_keptPatchNoMode.isEmpty())
        paragraphs << tr("These fixtures kept the patch they have in the show, as the fixture type chosen for them "
                         "has no DMX mode of the name the MVR file gives:")
                + QLatin1Char('\n') + listedNames(m_keptPatchNoMode, listed);
    if (!m_unplaced.isEmpty())
        paragraphs << tr("These fixtures were not imported, as the MVR file gives them no place that can be "
                         "read:")
                + QLatin1Char('\n') + listedNames(m_unplaced, listed);
    if (!m_heldAtEdge.isEmpty())
        paragraphs << tr("These fixtures would lie outside the workspace where the MVR file places them; they "
                         "were placed at its edge:")
                + QLatin1Char('\n') + listedNames(m_heldAtEdge, listed);
    if (!m_headMoved.empty()) {
        QStringList labels;
        for (const auto &moved : m_headMoved)
            labels << moved.second;
        paragraphs << tr("These fixtures are placed by their head where their GDTF file puts it below the yoke; "
                         "earlier versions of this program took the head's place without the yoke's, so if one "
                         "of them exported this MVR file, these fixtures move by the difference:")
                + QLatin1Char('\n') + listedNames(labels, listed);
    }
    if (!m_preparation.multipatches.isEmpty()) {
        QStringList labels;
        for (const Mvr::SceneFixture &f : m_preparation.multipatches)
            labels << labelOf(f);
        paragraphs << tr("These fixtures of the MVR file are further patches (multipatch) of another of its fixtures "
                         "and were not imported as fixtures of their own:")
                + QLatin1Char('\n') + listedNames(labels, listed);
    }
    if (!m_strayMultipatches.isEmpty())
        paragraphs << tr("These fixtures of the MVR file are further patches (multipatch) of no fixture it holds; "
                         "they were imported as fixtures of their own:")
                + QLatin1Char('\n') + listedNames(m_strayMultipatches, listed);
    if (!m_renamedUuids.isEmpty())
        paragraphs << tr("These fixtures were given a new UUID, as a fixture of the show or an earlier fixture of "
                         "the MVR file has theirs (a later update from the file will not find them):")
                + QLatin1Char('\n') + listedNames(m_renamedUuids, listed);
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString Importer::labelOf(const Mvr::SceneFixture &mvr) const
{
    if (mvr.name.isEmpty())
        return QStringLiteral("\"%1\"").arg(mvr.uuid.toString(QUuid::WithoutBraces));
    // A name of any length another tool wrote is cut to what a line of a message holds.
    const QString name = QStringLiteral("\"%1\"").arg(shortened(mvr.name, kNameShown));
    // Other tools give many fixtures one name: those are told apart by their number, else UUID.
    const auto count = m_nameCounts.find(mvr.name);
    if (count == m_nameCounts.end() || count->second < 2)
        return name;
    const auto numbered =
        mvr.fixtureId ? m_numberedNameCounts.find({mvr.name, *mvr.fixtureId}) : m_numberedNameCounts.end();
    if (numbered != m_numberedNameCounts.end() && numbered->second < 2)
        return tr("%1 (fixture ID %2)").arg(name).arg(qulonglong(*mvr.fixtureId));
    return QStringLiteral("%1 (%2)").arg(name, mvr.uuid.toString(QUuid::WithoutBraces));
}

std::optional<ColourControlCreateInfo> Importer::patchOf(const FixtureData &row, const TypeEntry &entry,
                                                        const ShowObjects::FixtureCreateInfo &record, bool keepsPatch)
{
    std::optional<ColourControlCreateInfo> patch = buildPatch(entry, row);
    // One patch that does not fit leaves its fixture unpatched, not the whole import refused.
    if (patch && !patchFits(*patch, entry, record))
        patch.reset();
    const Mvr::SceneFixture &mvr = *row.mvrFixture;
    if (patch)
        return patch;
    // No address, or address 0, is how this program and other tools write an unpatched
    // fixture: nothing to tell of a new one. A patched fixture of the show keeps its patch (an
    // Update removes none), and the operator is told so.
    const bool unpatchedInFile = !mvr.hasAddress || (!mvr.unreadableAddress && mvr.dmxAddress == 0);
    if (unpatchedInFile && !keepsPatch)
        return patch;
    QString line;
    if (unpatchedInFile)
        line = tr("%1: the MVR file gives it no address").arg(labelOf(mvr));
    else if (mvr.unreadableAddress)
        line = unreadableAddressText(labelOf(mvr), mvr.addressText);
    else if (!entry.hasMode) {
        // Not the address: the type chosen for it has no mode of the file's name.
        (keepsPatch ? m_keptPatchNoMode : m_unpatchedNoMode)
            << tr("%1: mode \"%2\"").arg(labelOf(mvr), shortened(mvr.gdtfMode));
        return patch;
    } else
        line = tr("%1: universe %2, address %3")
                   .arg(labelOf(mvr))
                   .arg((mvr.dmxAddress - 1) / 512 + 1)
                   .arg((mvr.dmxAddress - 1) % 512 + 1);
    // A fixture that keeps the patch it has goes on listening there: the operator is told so,
    // not that it has none.
    (keepsPatch ? m_keptPatch : m_unpatched) << line;
    return patch;
}

void Importer::noteStrayMultipatch(const Mvr::SceneFixture &mvr)
{
    if (mvr.strayMultipatch == Mvr::SceneFixture::StrayMultipatch::Missing)
        m_strayMultipatches << tr("%1: it names a fixture the MVR file does not hold").arg(labelOf(mvr));
    else if (mvr.strayMultipatch == Mvr::SceneFixture::StrayMultipatch::Circle)
        m_strayMultipatches << tr("%1: its multipatches name each other in a circle").arg(labelOf(mvr));
}

void Importer::addFixture(const FixtureData &row)
{
    const TypeEntry *entry = m_preparation.typeOf(row);
    if (!entry)
        return;
    if (!row.mvrFixture->hasTransform) {
        // A fixture without a place in the file is not created, and the operator is told.
        m_unplaced << labelOf(*row.mvrFixture);
        return;
    }
    std::optional<ShowObjects::FixtureCreateInfo> record = buildFixtureObject(*entry, row, m_preferences.mappingMode);
    if (!record)
        return;
    NewFixtureEntry added;
    added.mvrIdentity = row.mvrFixture->uuid.toString();
    added.createInfo = *record;
    // A UUID names one fixture: a new fixture may not take one the show or an earlier
    // fixture of the file already has. The show's are gathered for the first new fixture.
    if (!m_takenUuidsRead) {
        m_takenUuidsRead = true;
        for (auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); it.next();)
            m_takenUuids.insert(static_cast<const ShowObjects::Fixture &>(*it.current()).uuid);
    }
    if (!record->hasUuid || !m_takenUuids.insert(record->uuid).second) {
        added.createInfo.uuid = QUuid::createUuid();
        added.createInfo.hasUuid = true;
        m_takenUuids.insert(added.createInfo.uuid);
        if (record->hasUuid)
            m_renamedUuids << labelOf(*row.mvrFixture);
    }
    if (row.importPatch) {
        if (const std::optional<ColourControlCreateInfo> patch = patchOf(row, *entry, *record)) {
            added.patch = *patch;
            added.importPatch = true;
        }
    }
    m_changes.newFixtureData.append(added);
    noteStrayMultipatch(*row.mvrFixture);
    m_newTypes.append(entry->type);
    m_newLabels.append(labelOf(*row.mvrFixture));
    m_validator.assignAddNumber(m_changes.newFixtureData.size() - 1, m_changes.newFixtureData.last(),
                                labelOf(*row.mvrFixture));
    if (!row.mvrFixture->unusableFixtureId.isEmpty())
        m_validator.noteUnusableId(labelOf(*row.mvrFixture), row.mvrFixture->unusableFixtureId);
}

void Importer::updateOrSwapFixture(const FixtureData &row)
{
    const TypeEntry *entry = m_preparation.typeOf(row);
    if (!entry)
        return;
    const std::optional<ShowObjects::FixtureCreateInfo> record =
        buildFixtureObject(*entry, row, m_preferences.mappingMode);
    if (!record)
        return;
    noteStrayMultipatch(*row.mvrFixture);
    const ExactFixtureType &current = row.fixtureInT6Showfile->type;
    bool update = current.fixtureTemplate && current.templateKey() == record->typeKey;
    if (update && current.customSize() && !record->layers.isEmpty())
        update = *current.customSize() == record->layers.first().size;
    if (update) {
        updateFixture(row, *entry, *record);
        return;
    }
    // The file's turn of a fixture the show holds was written for the type the show holds: read
    // as that type's, the replacement turns as the plan drew the fixture it replaces.
    const std::optional<ShowObjects::FixtureCreateInfo> asDrawn =
        current.fixtureTemplate
            ? buildFixtureObject(*entry, row, m_preferences.mappingMode, current.fixtureTemplate->mvrRotationType)
            : record;
    swapFixture(row, *entry, asDrawn ? *asDrawn : *record);
}

void Importer::updateFixture(const FixtureData &row, const TypeEntry &entry,
                             const ShowObjects::FixtureCreateInfo &record)
{
    FixtureUpdate change;
    std::optional<double> number;
    // The number the fixture has already is asked of the file as well: another fixture of the
    // file asking it too asks it twice.
    if (row.updateFixtureNumber
        || m_validator.currentNumber(row.fixtureInT6Showfile->objectId) == std::optional<double>(record.fixtureNumber))
        number = record.fixtureNumber;
    // A fixture without a place in the file keeps its own.
    const bool place = row.importPosition && row.mvrFixture->hasTransform;
    if (place) {
        change.updatePosition = true;
        noteEarlierHeadOffset(row, entry);
        // A fixture that is not split moves and turns as one by its first layer: its other
        // layers keep their places beside it, as the show holds them.
        const auto placement = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        const ShowObjects::LayerTransformations held =
            placement ? placement->fixtureTransformations(uint32_t(row.fixtureInT6Showfile->objectId))
                      : ShowObjects::LayerTransformations();
        const bool whole = !held.split && held.layers.size() > 1;
        for (int i = 0; i < record.layers.size(); ++i) {
            if (!whole || i == 0)
                change.layerPositions.append({uint32_t(i), record.layers[i].offset});
            change.layerRotations[uint32_t(i)] = int16_t(record.layers[i].rotation);
        }
    }
    if (row.importPatch) {
        const bool patched = row.fixtureInT6Showfile->lightControlMode.has_value();
        if (const std::optional<ColourControlCreateInfo> patch = patchOf(row, entry, record, patched)) {
            change.patch = *patch;
            change.updatePatch = true;
        }
    }
    if (!row.updateFixtureNumber && !place && !row.importPatch)
        return;
    const int32_t id = row.fixtureInT6Showfile->objectId;
    if (m_changes.fixtureUpdates.count(uint32_t(id)))
        return;
    if (const std::optional<double> granted = m_validator.assignUpdateNumber(id, number, labelOf(*row.mvrFixture))) {
        change.number = *granted;
        change.updateNumber = true;
    }
    if (row.updateFixtureNumber && !row.mvrFixture->unusableFixtureId.isEmpty())
        m_validator.noteUnusableId(labelOf(*row.mvrFixture), row.mvrFixture->unusableFixtureId);
    if (!change.updateNumber && !change.updatePosition && !change.updatePatch)
        return;
    m_changes.fixtureUpdates[uint32_t(id)] = change;
    m_updateTypes[uint32_t(id)] = entry.type;
    m_updateLabels[uint32_t(id)] = labelOf(*row.mvrFixture);
}

void Importer::noteEarlierHeadOffset(const FixtureData &row, const TypeEntry &entry)
{
    if (!entry.headOffset || !entry.earlierHeadOffset)
        return;
    // Placed by the offset earlier versions read, the fixture would lie where such a
    // version exported it from.
    TypeEntry earlier = entry;
    earlier.headOffset = entry.earlierHeadOffset;
    const QPointF now = placeOnPlan(*row.mvrFixture, entry, m_preferences.mappingMode).centre;
    const QPointF before = placeOnPlan(*row.mvrFixture, earlier, m_preferences.mappingMode).centre;
    if (std::abs(now.x() - before.x()) > kSamePlace || std::abs(now.y() - before.y()) > kSamePlace)
        m_headMoved.emplace_back(row.fixtureInT6Showfile ? row.fixtureInT6Showfile->objectId : -1,
                                 labelOf(*row.mvrFixture));
}

void Importer::swapFixture(const FixtureData &row, const TypeEntry &entry, const ShowObjects::FixtureCreateInfo &record)
{
    if (!row.updateFixtureType)
        return;
    const ShowFixture &show = *row.fixtureInT6Showfile;
    const uint32_t id = uint32_t(show.objectId);
    if (m_changes.swappedFixtures.count(id))
        return;
    NewFixtureEntry swap;
    swap.mvrIdentity = row.mvrFixture->uuid.toString();
    swap.createInfo = record;
    if (row.updateFixtureNumber) {
        m_validator.assignSwapNumber(show.objectId, swap, labelOf(*row.mvrFixture));
        if (!row.mvrFixture->unusableFixtureId.isEmpty())
            m_validator.noteUnusableId(labelOf(*row.mvrFixture), row.mvrFixture->unusableFixtureId);
    } else
        swap.createInfo.fixtureNumber = m_validator.currentNumber(show.objectId).value_or(double(show.number));
    // The replacement keeps the old fixture's group.
    const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id);
    if (fixture && fixture->groupId != ShowObjects::NO_OBJECT_ID
        && Archive::getObject<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, fixture->groupId))
        swap.groupId = fixture->groupId;
    // A group with a light control of its own drives the replacement as it drove the old
    // fixture; a control of the replacement's own would drive it twice.
    const bool groupPatched = swap.groupId != ShowObjects::NO_OBJECT_ID && groupColourControls().count(swap.groupId);
    if (row.importPatch && !groupPatched) {
        if (std::optional<ColourControlCreateInfo> patch = patchOf(row, entry, record)) {
            // The replacement gets its id when it is created.
            patch->targetObject = -1;
            swap.patch = *patch;
            swap.importPatch = true;
        }
    }
    bool fromMvr = row.importPosition && row.mvrFixture->hasTransform;
    if (!fromMvr && fixture) {
        // Keep the old placement, in the group's frame when it has a group.
        const int n = fixture->layerCount();
        const bool perLayer = n >= 2 && n == swap.createInfo.layers.size() && fixture->split;
        swap.createInfo.split = perLayer;
        for (int k = 0; k < swap.createInfo.layers.size(); ++k) {
            const int from = perLayer ? k : 0;
            swap.createInfo.layers[k].offset = fixture->presetLayerOffset(0, from, false);
            swap.createInfo.layers[k].rotation = int16_t(fixture->presetLayerRotation(0, from));
            swap.createInfo.layers[k].mirrored = fixture->presetLayerMirrored(0, from);
            swap.createInfo.layers[k].scaleFactor = fixture->presetLayerScaleFactor(0, from);
        }
        // One placement for all layers: the new type's layers cover its outline beside layer 0.
        if (!perLayer && entry.type.fixtureTemplate)
            swap.createInfo.placeLayersBeside(0, *entry.type.fixtureTemplate, ShowValues::currentPixelPitch());
    }
    m_changes.swappedFixtures[id] = swap;
    if (fromMvr) {
        m_swapTypes[id] = entry.type;
        m_swapLabels[id] = labelOf(*row.mvrFixture);
    }
}

} // namespace MvrImport
