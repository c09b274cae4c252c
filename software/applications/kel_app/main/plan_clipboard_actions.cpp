// Copy and Paste of the setup plan's fixtures and groups through the plan clipboard record.

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/operations/fixture_directory_ops.h"
#include "kel_app/archive_commands/operations/group_operations.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/plan_edit_actions.h"
#include "kel_app/main/plan_paste.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"
#include "kel_app/widgets/fixtures/fixture_number_search.h"
#include "kel_selection_manager.h"
#include "plan_clipboard.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "pylon_core/log/log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ShowObjects;

namespace {

// Copy reads the placement of fixtures, layers and groups from this preset.
constexpr uint32_t kWorkingPreset = 0;
// The largest workspace a show may have, for a show whose canvas is not known.
const QSize kLargestCanvas(4096, 2160);

// Reads the committed directory, so numbers in a change that is still open do not count as taken.
Archive::TypedObjectPtr<FixtureDirectory> directory()
{
    return Archive::objectCast<FixtureDirectory>(showObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, false));
}

// How a group places its members: the offset, then the turn about its anchor.
struct GroupPlacement
{
    QPointF offset;
    QTransform turn;
    int32_t rotation = 0;
};

// Turns a group's stored transformation into a map for its members' offsets. The anchor is stored
// in plan space while members are relative to the group's offset, so the offset is subtracted
// first. With offset (100, 0), anchor (150, 0) and 90 degrees the relative anchor is (50, 0); a
// member at (0, 0) turns to (50, -50) and lands in the plan at (150, -50).
GroupPlacement placementOf(const GroupTransformation &group)
{
    GroupPlacement placement;
    placement.offset = group.offset;
    placement.rotation = group.rotation;
    const QPointF anchor = group.rotationAnchor - group.offset;
    // QTransform applies the last call first: a point moves by minus the anchor, turns, and then
    // moves back. Another order would turn it about the wrong point.
    placement.turn.translate(anchor.x(), anchor.y());
    placement.turn.rotate(group.rotation);
    placement.turn.translate(-anchor.x(), -anchor.y());
    return placement;
}

// A fixture record in plan space: loose fixtures as placed, group members with their group's
// placement applied, so that pasting them into a new group puts them back where they were.
FixtureCreateInfo recordOf(uint32_t id, const Fixture &fixture, const CapturePreset *preset, double number,
                           const GroupPlacement *group = nullptr)
{
    FixtureCreateInfo record;
    record.typeKey = fixture.fixTypeKey;
    record.fixtureNumber = number;
    record.split = fixture.split;
    // Without a preset the list is empty, and the level block in the loop is then skipped for each
    // layer.
    const LayerTransformations placement =
        preset ? preset->fixtureTransformations(id) : LayerTransformations();
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
    const int layers = fixture.layerCount(&FixtureLibrary::instance());
    for (int layer = 0; layer < layers; ++layer) {
        LayerCreateRecord created;
        // A fixture keeps its own sizes only where its type's are variable.
        if (layer < fixture.pixelSize.size() && !fixture.pixelSize[layer].isEmpty())
            created.size = fixture.pixelSize[layer];
        else if (type && layer < type->layers.size())
            created.size = QSize(int(type->layers[layer].horizontalPixels), int(type->layers[layer].verticalPixels));
        // The group's offset is asked for only when no group placement was passed. The branch
        // below adds it itself, and asking for it here too would count it twice.
        created.offset = fixture.presetLayerOffset(kWorkingPreset, layer, group == nullptr);
        // Stored as a signed 16-bit angle.
        created.rotation = int16_t(fixture.presetLayerRotation(kWorkingPreset, layer));
        // The member's offset is turned about the anchor first and then moved by the group's
        // offset, while the angles add up: a layer at 30 degrees in a group at 90 is recorded at
        // 120.
        if (group) {
            created.offset = group->offset + group->turn.map(created.offset);
            created.rotation = int16_t(created.rotation + group->rotation);
        }
        created.mirrored = fixture.presetLayerMirrored(kWorkingPreset, layer);
        created.scaleFactor = fixture.presetLayerScaleFactor(kWorkingPreset, layer);
        // The preset's list may be shorter than the fixture's layers; a layer past its end keeps
        // the levels a new record starts with.
        if (layer < placement.layers.size()) {
            const LayerTransformation &levels = placement.layers[layer];
            created.intensity = levels.intensity;
            created.red = levels.red;
            created.green = levels.green;
            created.blue = levels.blue;
        }
        record.layers.append(created);
    }
    // The first layer's shape alone decides whether the flexible layout goes into the record.
    if (type && !type->layers.isEmpty() && type->layers[0].shape == FixtureTemplate::Shape_FLEXIBLE)
        record.flexible = FlexibleLayoutParams::fromInfo(fixture.flexiFixInfo);
    return record;
}

QStringList groupNames()
{
    QStringList names;
    const auto list = Archive::objectCast<GroupList>(showObject(SINGLETON_ARRAY_ID, GroupListId, false));
    if (!list)
        return names;
    for (uint32_t id : list->list) {
        // A listed id whose group cannot be found adds no name.
        if (const auto group = Archive::objectCast<Group>(showObject(GROUP_ARRAY_ID, int64_t(id), false)))
            names.append(group->name);
    }
    return names;
}

// The group commands' own record of a group to make with its fixtures.
::PlanClipboardGroup commandRecordOf(const PlanClipboard::PlanClipboardGroup &copied)
{
    ::PlanClipboardGroup record;
    // Paste has already moved the offset, the anchor and the fixtures to their new place, so they
    // are copied unchanged here. Calling this before that shift would create the group at its old
    // position.
    record.offset = copied.offset;
    record.rotationAnchor = copied.rotationAnchor;
    record.rotation = copied.rotation;
    // Pasted groups hold only the fixtures made for them.
    record.fixtureIds = Pylon::bitvector(MAX_N_FIXTURE_OBJECTS);
    record.colour = copied.colour;
    record.name = copied.name;
    record.fixtures = copied.fixtures;
    return record;
}

// The copied fixtures whose type this show does not allow (its pixel pitch does not suit the
// show's), named for the operator; empty when every copy can be placed.
QString unplaceableTypes(const QVector<PlanClipboard::PlanClipboardGroup> &groups)
{
    QStringList names;
    int count = 0;
    for (const PlanClipboard::PlanClipboardGroup &group : groups) {
        for (const FixtureCreateInfo &record : group.fixtures) {
            // A type the library does not know cannot be judged, so it does not stop the paste
            // here.
            const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(record.typeKey);
            if (!type || ShowObjects::suitsShowMode(*type))
                continue;
            // Fixtures are counted but types are named: five fixtures of one refused type give one
            // name and a count of 5.
            ++count;
            if (!names.contains(type->name))
                names.append(type->name);
        }
    }
    if (names.isEmpty())
        return {};
    // translate fills %n from count and picks the plural form; %1 is left for arg.
    return QCoreApplication::translate("MainWindow",
                                       "Nothing was pasted: the pixel pitch of %1 is not allowed for this show "
                                       "(%n of the copied fixtures).",
                                       nullptr, count)
        .arg(names.join(QStringLiteral(", ")));
}

// A paste that places nothing says why, on the status line and in the log.
QString refusedPaste(const QString &reason)
{
    // The reason is passed as an argument rather than as the format, since a type name in it may
    // hold a percent sign.
    Pylon::logPrint(Pylon::LogSystemWarning, "%s", reason.toUtf8().constData());
    return reason;
}

} // namespace

// Gathers the selection into records and puts them on the clipboard. Loose fixtures share one
// record, while each group gets its own with its members inside. Both ways go through addFixtures,
// which also collects the ids for the bounds and the lowest fixture number. The clipboard is
// replaced only at the very end, so an early return leaves its former content.
void PlanEditActions::copy(const QUuid &session)
{
    if (view() != SetupView)
        return;
    const PlanSelection selection = snapshot();
    const auto numbers = directory();
    const bool groups = selection.kind == PlanClipboard::groupKind;
    if ((selection.kind != PlanClipboard::fixtureKind && !groups) || !numbers)
        return;
    const auto preset = Archive::objectCast<CapturePreset>(showObject(CAPTURE_PRESET_ARRAY_ID, kWorkingPreset, false));
    Pylon::bitvector copied(MAX_N_FIXTURE_OBJECTS);
    // Infinity lets the first fixture's number replace it, and if it is still there at the end no
    // fixture was added.
    double lowest = std::numeric_limits<double>::infinity();
    const auto addFixtures = [&](const Pylon::bitvector &ids, PlanClipboard::PlanClipboardGroup &into,
                                 const GroupPlacement *placement) {
        for (uint64_t id : ids) {
            const auto fixture = Archive::objectCast<Fixture>(showObject(FIXTURE_ARRAY_ID, int64_t(id), false));
            // The id set is sized for MAX_N_FIXTURE_OBJECTS, so an id beyond it is passed over
            // before it could be set.
            if (!fixture || id >= MAX_N_FIXTURE_OBJECTS)
                continue;
            const auto number = numbers->reverseMap.find(int32_t(id));
            // A fixture that the directory does not list is recorded with number 0.
            const double value = number == numbers->reverseMap.end() ? 0 : number->second;
            into.fixtures.append(recordOf(uint32_t(id), *fixture, preset.get(), value, placement));
            copied.set(id);
            lowest = std::min(lowest, value);
        }
    };
    QVector<PlanClipboard::PlanClipboardGroup> records;
    if (groups) {
        for (uint64_t id : selection.ids) {
            const auto group = Archive::objectCast<Group>(showObject(GROUP_ARRAY_ID, int64_t(id), false));
            if (!group)
                continue;
            // A group without a preset to read from gets a default transformation, which is used
            // both for the record and for placing its members.
            const GroupTransformation transformation =
                preset ? preset->groupTransformation(uint32_t(id)) : GroupTransformation();
            const GroupPlacement placement = placementOf(transformation);
            PlanClipboard::PlanClipboardGroup record;
            record.offset = transformation.offset;
            record.rotationAnchor = transformation.rotationAnchor;
            record.rotation = transformation.rotation;
            // Sized but left empty: the members travel as fixture records, and paste creates new
            // fixtures from those.
            record.fixtureIds = Pylon::bitvector(PlanClipboard::groupFixtureSetBits);
            const auto &bytes = group->colour.bytes;
            // The first byte ends up highest: 0x11, 0x22, 0x33, 0x44 pack to 0x11223344. The casts
            // come before the shifts because a first byte of 128 or more would otherwise reach the
            // sign bit of an int.
            record.colour = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
            record.name = group->name;
            addFixtures(group->fixtureIds, record, &placement);
            records.append(record);
        }
    } else {
        PlanClipboard::PlanClipboardGroup loose;
        addFixtures(selection.fixtures(), loose, nullptr);
        if (!loose.fixtures.isEmpty())
            records.append(loose);
    }
    if (records.isEmpty() || copied.empty())
        return;
    // The stored bounds sit half a pixel pitch further right and down, 2.5 each way at a pitch of
    // 5. Paste measures its shift from their top left corner, so any change here moves all that is
    // pasted.
    const double half = ShowValues::currentPixelPitch() / 2;
    const QRectF bounds = GeometryCache::instance().fixturesBoundingRect(copied, true).translated(half, half);
    QByteArray bytes;
    // A lowest number that is still infinite is written as the largest double, which paste reads
    // as a base of 0.
    PlanClipboard::write(session, selection.kind, records, bounds,
                         std::isfinite(lowest) ? lowest : std::numeric_limits<double>::max(), bytes);
    // The clipboard takes ownership of the data object, so it is not deleted here.
    auto *data = new QMimeData;
    data->setData(QLatin1String(PlanClipboard::mimeType), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

// Reads the clipboard record, works out one common shift, settles the fixture numbers, and only
// then moves the records and hands them to a create command. The refusals all come before that
// command, so a refused paste changes nothing in the show. The result is the reason for a refusal
// or a note on the numbers; it is empty after a plain success, and also when there is nothing to
// paste, the question is cancelled or nothing was created.
QString PlanEditActions::paste(const QUuid &session, const std::optional<QPointF> &requested,
                               const std::function<bool(const QRectF &)> &areaFree, double nextNumber,
                               const KeepNumbersQuestion &keepNumbers)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const auto numbers = directory();
    if (view() != SetupView || !numbers || !data || !data->hasFormat(QLatin1String(PlanClipboard::mimeType)))
        return {};
    QUuid recordSession;
    int32_t kind = 0;
    QVector<PlanClipboard::PlanClipboardGroup> groups;
    QRectF bounds;
    double lowest = 0;
    if (!PlanClipboard::read(data->data(QLatin1String(PlanClipboard::mimeType)), recordSession, kind, groups, bounds,
                             lowest))
        return refusedPaste(
            QCoreApplication::translate("MainWindow", "Nothing was pasted: the copied fixtures could not be read."));
    if (groups.isEmpty())
        return {};
    const bool pastingGroups = kind == PlanClipboard::groupKind;
    // The largest double is copy's mark for having no lowest number.
    const double base = lowest == std::numeric_limits<double>::max() ? 0 : lowest;

    const double pitch = ShowValues::currentPixelPitch();
    QSize canvas = ShowValues::currentCanvasSize();
    if (!canvas.isValid())
        canvas = kLargestCanvas;
    // The canvas is in pixels and the plan in units of the pitch: 1920 x 1080 at a pitch of 5
    // spans 9600 x 5400.
    const QRectF workspace(0, 0, canvas.width() * pitch, canvas.height() * pitch);
    const QPointF at = PlanPaste::position(bounds, workspace, requested ? &*requested : nullptr, areaFree, pitch);
    QPointF shift = at - bounds.topLeft();
    // The shift is added to each offset and anchor, so a value that is not finite would spoil them
    // all; the records then stay where they were copied.
    if (!std::isfinite(shift.x()) || !std::isfinite(shift.y()))
        shift = QPointF();

    const auto taken = [&numbers](double n) { return numbers->map.count(n) != 0; };
    // The wanted number becomes a whole number of at least 1: 12.7 gives 12, while 0.5, a negative
    // value or NaN gives 1.
    const double from = std::isfinite(nextNumber) && nextNumber >= 1 ? std::trunc(nextNumber) : 1;
    const QString tooFewNumbers =
        QCoreApplication::translate("MainWindow", "Nothing was pasted: too few free fixture numbers are left.");
    const double start = FixtureDirectoryOps::nextFreeNumber(*numbers, from);
    // MAX_DECIMAL here means that the search found no free number.
    if (start == FixtureDirectoryOps::MAX_DECIMAL)
        return refusedPaste(tooFewNumbers);
    // Loose fixtures come in the first record only; groups each bring their own, and a group
    // without fixtures would only leave an empty group behind.
    if (!pastingGroups)
        groups.resize(1);
    else
        groups.erase(std::remove_if(groups.begin(), groups.end(),
                                    [](const PlanClipboard::PlanClipboardGroup &group) { return group.fixtures.isEmpty(); }),
                     groups.end());
    if (groups.isEmpty())
        return {};
    const QString unplaceable = unplaceableTypes(groups);
    if (!unplaceable.isEmpty())
        return refusedPaste(unplaceable);
    // Numbers are collected group by group, fixture by fixture. The loop that writes them back
    // walks the same order with a running index, so both loops must keep the same order.
    QVector<double> copiedNumbers;
    bool clash = false;
    for (const PlanClipboard::PlanClipboardGroup &group : groups) {
        for (const FixtureCreateInfo &record : group.fixtures) {
            copiedNumbers.append(record.fixtureNumber);
            clash = clash || taken(record.fixtureNumber);
        }
    }
    bool keep = false;
    // Numbers can be kept only when the record comes from another session and the caller supplied
    // a question. A paste within the copying session is renumbered without asking. No answer at
    // all cancels the paste, whereas an answer of false goes on with new numbers.
    if (recordSession != session && keepNumbers) {
        const std::optional<bool> answer = keepNumbers(clash);
        if (!answer)
            return {};
        // A number taken here cannot be kept, whatever the answer.
        keep = *answer && !clash;
    }
    bool tookNumbersBelow = false;
    const QVector<double> renumbered = keep
        ? copiedNumbers
        : PlanPaste::renumber(copiedNumbers, base, start, taken, numbers->map.size(), &tookNumbersBelow);
    // A list of another length is the sign that free numbers ran out. The check also keeps the
    // index below within the list.
    if (renumbered.size() != copiedNumbers.size())
        return refusedPaste(tooFewNumbers);
    // Where nothing is free from the next number up, the note names that number, not one past
    // the highest.
    const double named = start > FixtureNumberSearch::kHighestNumber ? from : start;
    // The flag stays false when numbers are kept, so the note is then empty.
    const QString note = tookNumbersBelow
        ? QCoreApplication::translate("MainWindow",
                                      "Too few free fixture numbers from %1 up: some pasted fixtures took free "
                                      "numbers below %1")
              .arg(named, 0, 'f', 0)
        : QString();
    int next = 0;
    // Member layers were recorded in plan space, not relative to their group, so offset, anchor
    // and layers all need the same shift. Leaving one out would pull the group and its fixtures
    // apart.
    for (PlanClipboard::PlanClipboardGroup &group : groups) {
        group.offset += shift;
        group.rotationAnchor += shift;
        for (FixtureCreateInfo &record : group.fixtures) {
            record.fixtureNumber = renumbered[next++];
            for (LayerCreateRecord &layer : record.layers)
                layer.offset += shift;
        }
    }
    KELSelectionManager *manager = KELSelectionManager::instance();
    if (pastingGroups) {
        QStringList used = groupNames();
        QList<::PlanClipboardGroup> commandRecords;
        for (const PlanClipboard::PlanClipboardGroup &group : groups) {
            ::PlanClipboardGroup record = commandRecordOf(group);
            record.name = PlanPaste::uniqueGroupName(group.name, used);
            // Two pasted groups of one name must not end up sharing it either.
            used.append(record.name);
            commandRecords.append(record);
        }
        // The names are settled by now, so one call can create all the groups together with their
        // fixtures.
        const QList<int> created = ArchiveCommands::createGroupsAndFixtures(commandRecords);
        if (created.isEmpty())
            return {};
        // The fixtures exist at this point; without a selection manager only the selecting is
        // skipped, and the note is still returned.
        if (!manager)
            return note;
        Pylon::bitvector selected(MAX_N_GROUPS);
        for (int id : created) {
            // An id that does not fit the set stays unselected, though its group was created.
            if (id >= 0 && uint64_t(id) < MAX_N_GROUPS)
                selected.set(uint64_t(id));
        }
        manager->selectGroups(selected, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
        return note;
    }
    // The resize above left exactly one record, so the first holds all the loose fixtures.
    const QList<uint32_t> created = PlanEditActions::createFixtures(groups.first().fixtures);
    if (created.isEmpty())
        return {};
    if (!manager)
        return note;
    // This set takes ids 0 to 1999, hence the test before each one is set.
    Pylon::bitvector selected(2000);
    for (uint32_t id : created) {
        if (id < 2000)
            selected.set(id);
    }
    manager->selectFixtures(selected, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    return note;
}
