/*
 * Exports the open show's fixtures to an MVR file, or prints what an MVR import would do to the
 * show, without a wizard. Both commands adopt the show's plan values first, then build the GDTF
 * services, then collect fixtures against the device-type library singleton, which the caller has
 * to load beforehand. The import then runs in fixed steps: file fixtures, type choices, show
 * fixtures, head offsets, limits, plan. Each step works on the same preparation object, so the
 * steps cannot be swapped freely. Results go to out; a failed step writes its reason to err and
 * returns false.
 */
#include "mvr_commands.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_preferences.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/appengine/mvr/mvr_import_notes.h"
#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/project/project_properties.h"

#include <QDir>
#include <QTextStream>

#include <cmath>

namespace {

// What both commands need around the show. The resolver is given the address of preferences, so
// preferences is declared first: members are destroyed in reverse order and the resolver goes
// before what it points to.
struct Services
{
    explicit Services(const MvrToolSetup &setup) : preferences(nullptr)
    {
        // Folders are added in the order given on the command line; the first one also counts as
        // the installed folder below.
        for (const QString &folder : setup.gdtfFolders)
            library.updateFolder(folder);
        resolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), &preferences);
        // first() must not be called on an empty list, and QDir of an empty path would mean the
        // current directory, so no folders gives an empty string.
        installed = setup.gdtfFolders.isEmpty() ? QString() : QDir(setup.gdtfFolders.first()).absolutePath();
    }
    PreferencesManager preferences;
    Gdtf::Library library;
    std::unique_ptr<GdtfSpecResolver> resolver;
    QString installed;
};

// The show's pitch and workspace, where the program keeps them for its plan geometry once it
// opens a show: the places an export reads and an import gives are those the program's are.
void adoptShowValues()
{
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                           ShowObjects::ProjectPropertiesId);
    // Without project properties the values stay as they were. No error is reported here; the
    // export finds the lack itself when it collects fixtures.
    if (!project)
        return;
    ShowValues::setCurrentInterpolationMode(project->interpolationMode);
    ShowValues::setCurrentPixelPitch(project->dotPitch);
    ShowValues::setCurrentCanvasSize(project->canvasSize);
}

ShowObjects::MvrPreferences chosenPreferences(const MvrToolSetup &setup)
{
    // The show's own preferences are the base; a negative mode in the setup, such as the -1 of an
    // option not given, leaves that field alone.
    ShowObjects::MvrPreferences prefs = MvrExport::currentMvrPreferences();
    if (setup.mappingMode >= 0)
        prefs.mappingMode = uint8_t(setup.mappingMode);
    if (setup.scalingMode >= 0)
        prefs.scalingMode = uint8_t(setup.scalingMode);
    return prefs;
}

QString numberText(double number)
{
    // Seventeen significant digits let a double be read back exactly, so 0.1 prints as
    // 0.10000000000000001. A number that is not finite stands for one not chosen yet.
    return std::isfinite(number) ? QString::number(number, 'g', 17) : QStringLiteral("first free");
}

QString patchText(bool has, const ColourControlCreateInfo &patch)
{
    // The patch's fields are not looked at in this case, so they may hold anything.
    if (!has)
        return QStringLiteral("no patch");
    // Segments: the rule (1 segments per fixture, 0 pixels per segment), then its value.
    return QStringLiteral("patch protocol %1 universe %2 start %3 mode %4/%5 flip %6 segments %7/%8")
        .arg(patch.inputProtocol)
        .arg(patch.universe)
        .arg(patch.startAddress)
        .arg(patch.modeKind)
        .arg(patch.dmxModeValue)
        .arg(patch.pixelFlip ? 1 : 0)
        .arg(patch.pixelMapMode ? 1 : 0)
        .arg(patch.pixelMapValue);
}

// An MVR spec as the resolver reads it: without its suffix, case, surrounding space or separators.
QString specReadAs(const QString &spec)
{
    // Trimming comes first so that trailing space cannot hide the file suffix. Both sides of a
    // comparison must pass through here, as a raw name would not match a folded one.
    return GdtfPreferences::normaliseSpecName(Gdtf::specNameOfFile(spec.trimmed())).toCaseFolded();
}

// The type page's choices: every entry of a named spec gets the named device type (and mode)
// and is ticked for import. False, with the reason, for a choice that names nothing.
bool applyTypeChoices(MvrImport::ImportPreparation &preparation, const QStringList &choices, QTextStream &err)
{
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                           ShowObjects::ProjectPropertiesId);
    const uint32_t boundary = project ? project->dmxUniverseBoundaryBehaviour : 0;
    for (const QString &choice : choices) {
        // For "Spot=Wash@Basic", equals is 4 and at is 9: the spec is "Spot", the type is the 9 -
        // 4 - 1 = 4 characters "Wash", and the mode is "Basic". The search for @ starts after the
        // equals sign, so an @ inside the spec stays part of it.
        const int equals = choice.indexOf(QLatin1Char('='));
        const int at = choice.indexOf(QLatin1Char('@'), equals + 1);
        // Catches both a missing equals sign (-1) and an empty spec (0).
        if (equals <= 0) {
            err << "show_tool: --mvr-type \"" << choice << "\" is not SPEC=TYPE or SPEC=TYPE@MODE\n";
            return false;
        }
        const QString spec = specReadAs(choice.left(equals));
        const QString typeName = choice.mid(equals + 1, at < 0 ? -1 : at - equals - 1).trimmed();
        // No @ and an empty mode after @ differ: the first falls back to the mode name in the
        // file, the second is looked up as an empty name.
        const std::optional<QString> modeName =
            at < 0 ? std::nullopt : std::optional<QString>(choice.mid(at + 1).trimmed());
        std::optional<FixtureTypeKey> typeKey;
        // The loop does not stop at a match: of several types with this name, ignoring case, the
        // last one visited is taken.
        for (const auto &[key, t] : preparation.library().templates())
            if (t.name.compare(typeName, Qt::CaseInsensitive) == 0)
                typeKey = key;
        const ExactFixtureType type =
            typeKey ? ExactFixtureTypeKey{*typeKey, std::nullopt}.resolve(preparation.library()) : ExactFixtureType();
        // Reached for an unknown name as well as for a type that does not resolve without further
        // detail, hence the "of one size" in the message.
        if (!type.isValid()) {
            err << "show_tool: --mvr-type \"" << choice << "\": the device-type library has no type \"" << typeName
                << "\" of one size\n";
            return false;
        }
        bool found = false;
        // Entries are keyed by spec and mode name, so one spec can have several entries; all of
        // them get the type.
        for (auto &[key, entry] : preparation.types) {
            if (specReadAs(key.first) != spec)
                continue;
            found = true;
            entry.type = type;
            entry.hasType = true;
            entry.import = true;
            // Without @MODE each entry keeps looking for its own mode name from the file, now in
            // the new type.
            const std::optional<MvrImport::ModeData> mode =
                MvrImport::modeForName(type, modeName.value_or(key.second), boundary);
            entry.hasMode = mode.has_value();
            // A missing mode is an error only if the user named it. Otherwise the entry stays
            // ticked with hasMode false. Entries changed before a failure are not restored, so the
            // caller must drop the preparation.
            if (mode)
                entry.mode = *mode;
            else if (modeName) {
                err << "show_tool: --mvr-type \"" << choice << "\": \"" << typeName << "\" has no DMX mode \""
                    << *modeName << "\"\n";
                return false;
            }
        }
        // A misspelt spec would otherwise pass unnoticed and the import would be printed as if the
        // choice had been made.
        if (!found) {
            err << "show_tool: --mvr-type \"" << choice << "\": the MVR file has no spec \"" << choice.left(equals)
                << "\"\n";
            return false;
        }
    }
    return true;
}

void printLayers(const ShowObjects::FixtureCreateInfo &info, QTextStream &out)
{
    for (int i = 0; i < info.layers.size(); ++i)
        out << "    layer " << i << " at (" << info.layers[i].offset.x() << ", " << info.layers[i].offset.y()
            << ") rotation " << info.layers[i].rotation << "\n";
}

} // namespace

bool exportMvr(const QString &target, const MvrToolSetup &setup, QTextStream &out, QTextStream &err)
{
    adoptShowValues();
    Services services(setup);
    // The export data holds pointers into services, which therefore has to be declared before it
    // and outlive it.
    MvrExport::ExportData data(&services.library, services.resolver.get(), FixtureLibrary::instance(),
                               services.installed);
    // The filter accepts every fixture: there is no selection to narrow the export.
    if (!MvrExport::collectShowFixtures(data, [](int) { return true; })) {
        err << "show_tool: the show has no fixture directory or project properties\n";
        return false;
    }
    // Printed before the check for an empty export, so the rows show which types lack a file or
    // mode.
    for (const auto &[key, row] : data.rows())
        out << "row " << key.type.text() << " x" << row.quantity << " file " << row.gdtfFile.value_or("-") << " mode "
            << row.gdtfMode.value_or("-") << (row.exportRow ? " exported" : " not exported") << "\n";
    // A file without fixtures is no export: nothing is written and the tool says so.
    if (data.sceneFixtures(chosenPreferences(setup).mappingMode).isEmpty()) {
        err << "show_tool: nothing was exported: no fixture's type has a GDTF file and mode to export it with\n";
        return false;
    }
    const Mvr::WriteResult result = MvrExport::writeSceneFile(chosenPreferences(setup), QFileInfo(target), data);
    if (!result.success) {
        err << "show_tool: " << result.message << "\n";
        return false;
    }
    out << "written: " << target << "\n";
    return true;
}

bool printMvrImport(const QString &file, const MvrToolSetup &setup, QTextStream &out, QTextStream &err)
{
    adoptShowValues();
    Services services(setup);
    MvrImport::ImportPreparation preparation(FixtureLibrary::instance(), services.resolver.get());
    {
        // As in the program: a file the reader refuses imports nothing, not "remove all".
        Mvr::FileHandle handle;
        QString error;
        const QList<Mvr::SceneFixture> fixtures = Mvr::readMvrFile(handle, QFileInfo(file), &error);
        // The error text is the sign of failure, not an empty list: a readable file without
        // fixtures goes on.
        if (!error.isEmpty()) {
            err << "show_tool: " << error << "\n";
            return false;
        }
        for (const Mvr::SceneFixture &fixture : fixtures)
            preparation.addMvrFixture(fixture);
    }
    // The type page's choices, then the rows that follow them, as in the wizard.
    if (!applyTypeChoices(preparation, setup.typeChoices, err))
        return false;
    preparation.addShowFixtures();
    // The program's wizard looks up the yokes' head offsets before it plans: so does the tool.
    MvrImport::findHeadOffsets(preparation, services.library, services.installed);
    // Indexed by the value of kindOf, so the order here must follow that enumeration.
    static const char *const kinds[] = {"Add", "Update", "Remove", "Swap"};
    for (const MvrImport::FixtureData &row : preparation.rows) {
        out << kinds[preparation.kindOf(row)];
        // A row can carry a file fixture, a show fixture or both; whichever side is present is
        // printed.
        if (row.mvrFixture)
            out << " \"" << row.mvrFixture->name << "\" " << row.mvrFixture->uuid.toString(QUuid::WithoutBraces)
                << " spec \"" << row.mvrFixture->gdtfSpec << "\" mode \"" << row.mvrFixture->gdtfMode << "\"";
        if (row.fixtureInT6Showfile)
            out << " show fixture " << row.fixtureInT6Showfile->objectId;
        out << "\n";
    }
    for (const auto &[key, entry] : preparation.types)
        out << "type \"" << key.first << "\" / \"" << key.second << "\" x" << entry.count << " -> "
            << (entry.hasType ? entry.type.text() : QStringLiteral("none"))
            << (entry.hasMode ? QStringLiteral(" mode %1").arg(entry.mode.kind) : QStringLiteral(" no mode"))
            << (entry.import ? "" : " not imported") << "\n";
    // What the wizard's page of rows says before Finish, from the same place: an import past a
    // limit is refused there and here, and nothing is planned.
    const MvrImport::ImportNotes notes = MvrImport::importNotes(preparation, chosenPreferences(setup), -1);
    // All refusals are printed before giving up, and the importer is not even created.
    if (!notes.refusals.isEmpty()) {
        for (const QString &refusal : notes.refusals)
            err << "show_tool: refused: " << refusal << "\n";
        return false;
    }
    for (const QString &note : {notes.kept, notes.moving})
        if (!note.isEmpty())
            out << "note: " << note << "\n";
    MvrImport::Importer importer(preparation, chosenPreferences(setup));
    // Collecting has to come before settle, which returns the finished changes; this function
    // prints them and applies none.
    importer.collect();
    QString warning;
    const MvrImport::ImportData changes = importer.settle(&warning);
    for (const MvrImport::NewFixtureEntry &added : changes.newFixtureData) {
        out << "new " << added.createInfo.uuid.toString(QUuid::WithoutBraces) << " number "
            << numberText(added.createInfo.fixtureNumber) << " " << patchText(added.importPatch, added.patch) << "\n";
        printLayers(added.createInfo, out);
    }
    for (const auto &[id, update] : changes.fixtureUpdates) {
        // The number and patch of an update count only where their flags are set; "no patch" here
        // means the update brings none.
        out << "update " << id << " number " << (update.updateNumber ? numberText(update.number) : QStringLiteral("kept"))
            << " " << patchText(update.updatePatch, update.patch) << "\n";
        // Every layer with a position needs a rotation under the same index, since at() requires
        // the entry to exist.
        for (const auto &layer : update.layerPositions)
            out << "    layer " << layer.first << " at (" << layer.second.x() << ", " << layer.second.y() << ") rotation "
                << update.layerRotations.at(layer.first) << "\n";
    }
    // The id is that of the show fixture being replaced, while createInfo describes its successor.
    for (const auto &[id, swap] : changes.swappedFixtures) {
        out << "swap " << id << " to " << swap.createInfo.typeKey.toString() << " number "
            << numberText(swap.createInfo.fixtureNumber) << " " << patchText(swap.importPatch, swap.patch) << "\n";
        printLayers(swap.createInfo, out);
    }
    for (const uint64_t id : changes.removedFixtures)
        out << "remove " << id << "\n";
    // Warnings do not make the command fail: the plan above them stands and the result is still
    // true.
    if (!warning.isEmpty())
        out << "warning: " << warning << "\n";
    if (!importer.noticeText().isEmpty())
        out << "warning: " << importer.noticeText() << "\n";
    return true;
}
