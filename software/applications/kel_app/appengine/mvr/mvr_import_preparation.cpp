/*
 * Turns the fixtures of an MVR file and those of the show into the rows an import works on, with
 * one type entry shared by the file's fixtures of the same spec and mode. The file's fixtures go
 * in first, through addMvrFixture, which also resolves each new spec to a library type and mode.
 * addShowFixtures then pairs the show's fixtures with those rows by UUID and appends rows for the
 * rest. What a row does is not stored but worked out by kindOf. Head offsets are looked up per
 * type, and have to be there before placeOnPlan can take them into account.
 */
#include "kel_app/appengine/mvr/mvr_import_preparation.h"

#include "kel_app/appengine/mvr/fixture_light_controls.h"
#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_preferences.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/progress/unasked_work_hold.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>
#include <QHash>
#include <QProgressDialog>
#include <QUuid>
#include <QVector>

#include <cmath>
#include <stdexcept>
#include <tuple>

namespace MvrImport {

namespace {

uint32_t universeBoundaryBehaviour()
{
    // Without a project in the archive the behaviour counts as 0.
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                           ShowObjects::ProjectPropertiesId);
    return project ? project->dmxUniverseBoundaryBehaviour : 0;
}

} // namespace

// Compares the same eight members as operator<. A member added to one has to be added to the
// other, or two modes could be unequal while neither sorts before the other.
bool ModeData::operator==(const ModeData &o) const
{
    return std::tie(kind, dmxModeIndex, typeKey, segmentsPerFixtureForm, segmentSetting, segmentsPerFixture, flipped,
                    universeBoundaryBehaviour) == std::tie(o.kind, o.dmxModeIndex, o.typeKey, o.segmentsPerFixtureForm,
                                                           o.segmentSetting, o.segmentsPerFixture, o.flipped,
                                                           o.universeBoundaryBehaviour);
}

bool ModeData::operator<(const ModeData &o) const
{
    // Members are compared from left to right: a later one counts only where all before it are
    // equal.
    return std::tie(kind, dmxModeIndex, typeKey, segmentsPerFixtureForm, segmentSetting, segmentsPerFixture, flipped,
                    universeBoundaryBehaviour) < std::tie(o.kind, o.dmxModeIndex, o.typeKey, o.segmentsPerFixtureForm,
                                                          o.segmentSetting, o.segmentsPerFixture, o.flipped,
                                                          o.universeBoundaryBehaviour);
}

bool isImportProtocol(uint32_t protocol)
{
    using namespace ShowObjects::Control;
    return protocol == DMX || protocol == ArtNet || protocol == sACN;
}

// Gives nothing when the type has no template, when no mode has the name, or when the mode found
// has neither channels nor a legacy code.
std::optional<ModeData> modeForName(const ExactFixtureType &type, const QString &modeName,
                                    uint32_t boundaryBehaviour)
{
    const FixtureTemplate *t = type.fixtureTemplate;
    if (!t)
        return std::nullopt;
    // Other tools pad names with spaces; the library's mode names match without regard to case.
    const std::optional<DmxMode> mode = t->dmxModeByName(modeName.trimmed());
    if (!mode)
        return std::nullopt;
    ModeData data;
    data.typeKey = t->typeKey;
    data.universeBoundaryBehaviour = boundaryBehaviour;
    // A mode with channels is identified by its index within the type, and its segment members
    // stay at their defaults.
    if (mode->hasChannels()) {
        data.kind = ShowObjects::Control::Colour::FixtureDmxMode;
        data.dmxModeIndex = mode->value;
        return data;
    }
    if (!mode->legacyMode)
        return std::nullopt;
    // The codes do not run level with the kinds: code 2 gives kind 2, but code 3 gives 5 and code
    // 4 gives 6. Codes from 5 up give 7 without touching the table, which has five entries.
    static const uint8_t kinds[] = {0, 1, 2, 5, 6};
    const uint8_t code = *mode->legacyMode;
    data.kind = code < 5 ? kinds[code] : 7;
    if ((code == 3 || code == 4) && mode->pixelsPerSegment) {
        data.segmentSetting = *mode->pixelsPerSegment;
        data.segmentsPerFixture = *mode->pixelsPerSegment;
    }
    return data;
}

// The resolver may be null: the file's types then stay unresolved and are not ticked for import.
ImportPreparation::ImportPreparation(const FixtureLibrary &library, const GdtfSpecResolver *resolver)
    : m_library(library), m_resolver(resolver)
{
}

namespace {

// A spec and mode as the resolver reads them: the file's name without its suffix, case,
// surrounding space or separators; the mode without case or surrounding space.
TypeKey readAs(const QString &spec, const QString &mode)
{
    return {GdtfPreferences::normaliseSpecName(Gdtf::specNameOfFile(spec.trimmed())).toCaseFolded(),
            mode.trimmed().toCaseFolded()};
}

} // namespace

// The first spelling met stands for all that read the same: after a fixture with mode "Basic", one
// of the same spec with "basic " gets the key spelt "Basic". A spelling not met before is returned
// as the file has it.
TypeKey ImportPreparation::typeKeyOf(const Mvr::SceneFixture &fixture) const
{
    const auto known = m_spellings.find(readAs(fixture.gdtfSpec, fixture.gdtfMode));
    return known == m_spellings.end() ? TypeKey(fixture.gdtfSpec, fixture.gdtfMode) : known->second;
}

TypeEntry *ImportPreparation::typeOf(const FixtureData &row)
{
    // A row that only the show has names no spec, so it has no type entry.
    if (!row.mvrFixture)
        return nullptr;
    const auto it = types.find(typeKeyOf(*row.mvrFixture));
    return it == types.end() ? nullptr : &it->second;
}

const TypeEntry *ImportPreparation::typeOf(const FixtureData &row) const
{
    // The other overload only looks the entry up, so nothing const is changed through the cast.
    return const_cast<ImportPreparation *>(this)->typeOf(row);
}

RowKind ImportPreparation::kindOf(const FixtureData &row) const
{
    if (!row.mvrFixture)
        return Remove;
    if (!row.fixtureInT6Showfile)
        return Add;
    // An Update needs a resolved type with the same template as the show's fixture. A pair whose
    // file type was not found is therefore a Swap.
    const TypeEntry *entry = typeOf(row);
    return entry && entry->hasType && entry->type.templateKey() == row.fixtureInT6Showfile->type.templateKey()
               ? Update
               : Swap;
}

// A name that matches no mode leaves the entry's mode and hasMode as they were.
void ImportPreparation::resolveMode(TypeEntry &entry, const QString &modeName) const
{
    if (const std::optional<ModeData> mode = modeForName(entry.type, modeName, universeBoundaryBehaviour())) {
        entry.mode = *mode;
        entry.hasMode = true;
    }
}

void ImportPreparation::addMvrFixture(const Mvr::SceneFixture &fixture)
{
    // A further patch of a fixture is no fixture to place: the show's fixture has one patch.
    if (!fixture.multipatchOf.isNull()) {
        // Kept apart from the rows, so it neither counts towards a type nor takes part in the
        // pairing by UUID.
        multipatches.append(fixture);
        return;
    }
    FixtureData row;
    row.mvrFixture = fixture;
    rows.append(row);
    const TypeKey key = typeKeyOf(fixture);
    // emplace leaves an entry that is already there alone, so the first spelling stays the key.
    m_spellings.emplace(readAs(fixture.gdtfSpec, fixture.gdtfMode), key);
    const auto found = types.find(key);
    if (found != types.end()) {
        // The type was resolved when its first fixture came in; later ones only add to the count.
        ++found->second.count;
        return;
    }
    TypeEntry &entry = types[key];
    entry.count = 1;
    const QList<ExactFixtureTypeKey> refs = m_resolver ? m_resolver->fixtureTypesForSpec(fixture.gdtfSpec)
                                                       : QList<ExactFixtureTypeKey>();
    if (refs.isEmpty()) {
        // The entry stays in the map without a type, so typeOf still finds it for the rows that
        // use it.
        entry.import = false;
        return;
    }
    // Where a spec leads to several library types, the first the resolver lists is taken.
    const ExactFixtureType type = refs.first().resolve(m_library);
    if (!type.isValid()) {
        entry.import = false;
        return;
    }
    entry.type = type;
    entry.hasType = true;
    resolveMode(entry, fixture.gdtfMode);
}

// Has to run after the file's fixtures are added: pairing uses an index of the rows made at the
// start, and a file fixture added later would not be paired.
void ImportPreparation::addShowFixtures()
{
    using namespace ShowObjects;
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    if (!directory)
        return;
    const Mvr::LightControls controls;
    const uint32_t boundary = universeBoundaryBehaviour();
    // The rows of the file by UUID, in row order: a show fixture takes the first of its
    // UUID that no show fixture has taken yet.
    QHash<QUuid, QVector<int>> mvrRowsByUuid;
    // The index holds row numbers, not pointers, because rows grows in the loop below and an
    // append may move its elements.
    for (int row = 0; row < rows.size(); ++row)
        if (rows.at(row).mvrFixture)
            mvrRowsByUuid[rows.at(row).mvrFixture->uuid].append(row);
    // The pointer returned is good only until the next append to rows; the loop uses it before any
    // append.
    const auto untakenRowOf = [&](const QUuid &uuid) -> FixtureData * {
        const auto found = mvrRowsByUuid.constFind(uuid);
        if (found == mvrRowsByUuid.constEnd())
            return nullptr;
        // If rows 3 and 7 share a UUID, the first show fixture with it takes row 3 and the second
        // row 7. A third finds none left and gets a row of its own.
        for (const int row : found.value())
            if (!rows.at(row).fixtureInT6Showfile)
                return &rows[row];
        return nullptr;
    };
    for (auto it = directory->begin(); !it.atEnd(); ++it) {
        const auto &fixture = it.current();
        if (!fixture)
            continue;
        ShowFixture show;
        // A fixture whose type cannot be looked up still gets its row, with the type left at its
        // default.
        try {
            show.type = fixture->exactType(&m_library);
        } catch (const std::out_of_range &) {
        }
        show.objectId = int32_t(fixture->objectId());
        // A number with a fraction is cut: 12.7 becomes 12, and it is this whole number the file's
        // id is compared with.
        const double number = std::trunc(it.number());
        // Converting a double outside the 32-bit range is undefined, so such a number becomes 0.
        // So does a NaN, which fails both comparisons.
        show.number = number >= -2147483648.0 && number <= 2147483647.0 ? int32_t(number) : 0;
        // A fixture without a light control leaves the mode unset, and its row then takes over no
        // protocol from the show.
        if (const ColourControl *control = controls.find(uint32_t(show.objectId))) {
            ModeData mode;
            mode.kind = control->modeKind;
            mode.dmxModeIndex = control->dmxModeValue;
            mode.typeKey = fixture->fixTypeKey;
            mode.segmentsPerFixtureForm = control->segmentRule == 1;
            mode.segmentSetting = control->segmentValue;
            mode.segmentsPerFixture = control->segmentCount();
            mode.flipped = control->pixelFlip;
            // Taken from the project, as resolveMode does for the file's modes: the two sides
            // could otherwise compare unequal though the modes are the same.
            mode.universeBoundaryBehaviour = boundary;
            show.lightControlMode = mode;
            show.lightControlProtocol = uint32_t(control->inputProtocol);
        }
        // A null UUID identifies nothing: pairing by it would tie unrelated fixtures together.
        FixtureData *match = fixture->uuid.isNull() ? nullptr : untakenRowOf(fixture->uuid);
        if (match) {
            // Setting this also marks the row as taken for the show fixtures still to come, and
            // kindOf needs it below to tell an Update from a Swap.
            match->fixtureInT6Showfile = show;
            // An id that gives no number asks for a change that cannot be made: ticked, the
            // import names the fixture it leaves at its number.
            match->updateFixtureNumber =
                (match->mvrFixture->fixtureId && *match->mvrFixture->fixtureId != uint64_t(int64_t(show.number)))
                || !match->mvrFixture->unusableFixtureId.isEmpty();
            // An unchanged export imports unchanged: the desk input that drives the fixture now
            // goes on driving it.
            if (show.lightControlMode && kindOf(*match) == Update && isImportProtocol(show.lightControlProtocol))
                match->protocol = show.lightControlProtocol;
        } else {
            // With no file side, kindOf reads this row as a Remove.
            FixtureData row;
            row.fixtureInT6Showfile = show;
            rows.append(row);
        }
    }
}

void findHeadOffset(TypeEntry &entry, Gdtf::Library &library, const QString &installedFolder)
{
    // hasType is tested first because the template is followed right after. Types other than yokes
    // get no offset.
    if (!entry.hasType || entry.type.fixtureTemplate->mvrRotationType != MvrMapping::YokeFixture)
        return;
    // The name comes from the library type the fixture resolved to, not from the spec the file
    // names.
    const std::optional<QString> name =
        GdtfSpecResolver::librarySpecOf(*entry.type.fixtureTemplate, entry.type.customSize());
    if (!name || name->isEmpty())
        return;
    const QList<Gdtf::SpecAndPath> installed = library.specsWithPrefixInFolder(*name, installedFolder);
    // Without an installed file the offsets stay unset, and placeOnPlan maps the fixture without
    // one.
    if (!installed.isEmpty()) {
        entry.headOffset = library.headOffsetForSpec(installed.first().first);
        entry.earlierHeadOffset = library.earlierHeadOffsetForSpec(installed.first().first);
    }
}

// Does the same lookups as prepareImport, but without a dialog and with no way to cancel.
void findHeadOffsets(ImportPreparation &preparation, Gdtf::Library &library, const QString &installedFolder)
{
    for (auto &entry : preparation.types)
        findHeadOffset(entry.second, library, installedFolder);
}

// Returns false when the operator cancels. Types handled by then keep their head offsets and the
// others have none, so the preparation is only partly done.
bool prepareImport(ImportPreparation &preparation, Gdtf::Library &library, const QString &installedFolder,
                   QWidget *parent)
{
    // Nothing a console, a timer or a file starts runs inside the progress dialog's loop.
    const Pylon::UnaskedWorkHold hold;
    // Created after the hold, so it is destroyed before the hold is released.
    QProgressDialog progress(QString(), QCoreApplication::translate("MvrImport", "Cancel"), 0,
                             int(preparation.types.size()), parent);
    progress.setWindowTitle(QCoreApplication::translate("MvrImport", "Preparing Import Fixtures"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setFixedWidth(500);
    progress.setMinimumDuration(500);
    // Lets the window draw first; clicks and keys wait until the next call that accepts them.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    int step = 0;
    bool complete = true;
    for (auto &[key, entry] : preparation.types) {
        progress.setValue(++step);
        // Lets a press of Cancel arrive before the line below asks about it, so the import can be
        // stopped between two types but not within one.
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) {
            complete = false;
            break;
        }
        findHeadOffset(entry, library, installedFolder);
    }
    progress.setValue(progress.maximum());
    return complete;
}

// A rotation type handed in wins over the one of the entry's type. With neither, 0 is used, so an
// unresolved type can still be placed.
PlanPlacement placeOnPlan(const Mvr::SceneFixture &fixture, const TypeEntry &entry, uint8_t mappingMode,
                          std::optional<uint8_t> rotationType)
{
    const QVector3D *head = entry.headOffset ? &*entry.headOffset : nullptr;
    if (!rotationType)
        rotationType = entry.hasType ? entry.type.fixtureTemplate->mvrRotationType : 0;
    return MvrImport::mapPosition(fixture.position, fixture.rotationZyx, *rotationType, mappingMode, head);
}

} // namespace MvrImport
