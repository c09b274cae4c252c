/*
 * Looks through an opened show in the database for damage and returns a translated sentence about
 * the first fault found, or an empty string. A table pairs each fixed array and object number with
 * a class check, so one loop can walk the places before the capture preset slots are gone through.
 * Two further checks look inside the fixture directory itself, at the marks it carries and at the
 * numbers in its maps. None of the functions keeps anything between calls; what they know comes
 * from Archive each time.
 */
#include "show_objects/objects/project/fixed_places.h"

#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_registry.h"

#include <QCoreApplication>

namespace ShowObjects {

namespace {

// A cast that yields null means the object is of another class. Callers rule out a null object
// first, because an empty place counts as correct.
template <typename T>
bool holdsClass(const Archive::ObjectPtr &object)
{
    return bool(Archive::objectCast<T>(object));
}

// The class check is a plain function pointer, so every row carries its own instance of holdsClass
// and the loop need not know the class.
struct FixedPlace
{
    uint32_t arrayId;
    int64_t objectId;
    // Untranslated source text. QT_TRANSLATE_NOOP only marks it for the translation tools; the
    // lookup happens when a message is built and must use the same "ShowNumbers" context.
    const char *name;
    bool (*holdsItsClass)(const Archive::ObjectPtr &);
};

// Rows are checked from top to bottom, so their order decides which place is named when several
// are wrong.
const FixedPlace kFixedPlaces[] = {
    {SINGLETON_ARRAY_ID, FixtureDirectoryId, QT_TRANSLATE_NOOP("ShowNumbers", "the fixture directory"),
     holdsClass<FixtureDirectory>},
    {SINGLETON_ARRAY_ID, ProjectPropertiesId, QT_TRANSLATE_NOOP("ShowNumbers", "the project properties"),
     holdsClass<ProjectProperties>},
    {SINGLETON_ARRAY_ID, GroupListId, QT_TRANSLATE_NOOP("ShowNumbers", "the group list"), holdsClass<GroupList>},
    {SINGLETON_ARRAY_ID, FixtureTemplateCacheId, QT_TRANSLATE_NOOP("ShowNumbers", "the fixture type cache"),
     holdsClass<FixtureTemplateCache>},
    {SINGLETON_ARRAY_ID, ColourTargetLookupId, QT_TRANSLATE_NOOP("ShowNumbers", "the colour targets"),
     holdsClass<ColourTargetLookup>},
    {SINGLETON_ARRAY_ID, ColourStatusId, QT_TRANSLATE_NOOP("ShowNumbers", "the colour status"),
     holdsClass<ColourStatus>},
    {SINGLETON_ARRAY_ID, ActivePresetInfoId, QT_TRANSLATE_NOOP("ShowNumbers", "the active presets"),
     holdsClass<ActivePresetInfo>},
    {SINGLETON_ARRAY_ID, CustomSizeTemplatesId, QT_TRANSLATE_NOOP("ShowNumbers", "the custom sizes"),
     holdsClass<CustomSizeTemplates>},
    {SINGLETON_ARRAY_ID, UserThermalSettingsId, QT_TRANSLATE_NOOP("ShowNumbers", "the thermal settings"),
     holdsClass<UserThermalSettings>},
    {SINGLETON_ARRAY_ID, GlobalControlId, QT_TRANSLATE_NOOP("ShowNumbers", "the global control"),
     holdsClass<class GlobalControl>},
    {SINGLETON_ARRAY_ID, MvrPreferencesId, QT_TRANSLATE_NOOP("ShowNumbers", "the MVR preferences"),
     holdsClass<MvrPreferences>},
    {GAMMA_ARRAY_ID, 0, QT_TRANSLATE_NOOP("ShowNumbers", "the default gamma setting"), holdsClass<GammaSetting>},
};

QString misplacedText(const QString &place, uint32_t arrayId, int64_t objectId, const Archive::ObjectPtr &object)
{
    // With a known name the sentence ends "holds a GroupList object"; with an empty one it ends
    // "holds another class's object".
    const QString held = Archive::ArchiveRegistry::nameForCode(object->typeId());
    // The four texts go into a single arg call, which fills the markers in one pass, so a %
    // sequence inside a place or class name is not taken for a marker.
    return QCoreApplication::translate("ShowNumbers",
                                       "The showfile is damaged: %1 (array %2, object %3) holds %4 object.")
        .arg(place, QString::number(arrayId), QString::number(objectId),
             held.isEmpty() ? QCoreApplication::translate("ShowNumbers", "another class's")
                           : QCoreApplication::translate("ShowNumbers", "a %1").arg(held));
}

}  // namespace

QString misplacedObjectReason(uint32_t databaseId)
{
    for (const FixedPlace &place : kFixedPlaces) {
        if (!Archive::getArray(place.arrayId, databaseId))
            continue;
        const Archive::ObjectPtr object = Archive::getObject(place.arrayId, place.objectId, databaseId);
        if (object && !place.holdsItsClass(object))
            return misplacedText(QCoreApplication::translate("ShowNumbers", place.name), place.arrayId,
                                 place.objectId, object);
    }
    // The table has passed by now, so a show without this array has nothing left to check.
    if (!Archive::getArray(CAPTURE_PRESET_ARRAY_ID, databaseId))
        return QString();
    for (uint32_t id = 0; id < MAX_N_CAPTURE_PRESETS; ++id) {
        const Archive::ObjectPtr object = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, id, databaseId);
        if (object && !holdsClass<CapturePreset>(object))
            return misplacedText(QCoreApplication::translate("ShowNumbers", "capture preset %1").arg(id),
                                 CAPTURE_PRESET_ARRAY_ID, id, object);
    }
    return QString();
}

// NaN fails the first comparison and infinity the second. 0.5 and 65535 pass, 65535.5 does not.
bool isUsableFixtureNumber(double number)
{
    return number > 0.0 && number <= kMaximumFixtureNumber;
}

QString unusableDirectoryReason(uint32_t databaseId)
{
    if (!Archive::getArray(SINGLETON_ARRAY_ID, databaseId))
        return QString();
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId, databaseId);
    if (!directory)
        return QString();
    // A number the directory has already marked takes precedence over those found in the maps
    // below.
    std::optional<Archive::DirectoryBase::UnusableNumber> unusable = directory->unusableNumber;
    // A number no box or import gives (0, a negative one, one past the highest) is no fixture
    // number either: the pages would show it in three different ways.
    for (const auto &[number, objectId] : directory->map) {
        // Only the first bad number is kept; later rounds change nothing once one is set.
        if (!unusable && !isUsableFixtureNumber(number))
            unusable = Archive::DirectoryBase::UnusableNumber{objectId, number};
    }
    // The reverse map holds object to number and is checked as well, so a bad number present in
    // just one of the two maps is still found.
    for (const auto &[objectId, number] : directory->reverseMap) {
        if (!unusable && !isUsableFixtureNumber(number))
            unusable = Archive::DirectoryBase::UnusableNumber{objectId, number};
    }
    if (!unusable)
        return QString();
    return QCoreApplication::translate("ShowNumbers",
                                       "The showfile is damaged: %1 (array %2, object %3) gives object %4 the number "
                                       "%5, which is not a fixture number.")
        .arg(QCoreApplication::translate("ShowNumbers", "the fixture directory"), QString::number(SINGLETON_ARRAY_ID),
             QString::number(FixtureDirectoryId), QString::number(unusable->objectId),
             QString::number(unusable->number));
}

QString repeatedDirectoryKeyReason(uint32_t databaseId)
{
    if (!Archive::getArray(SINGLETON_ARRAY_ID, databaseId))
        return QString();
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId, databaseId);
    if (!directory || !directory->repeatedKey)
        return QString();
    // Seventeen significant digits tell any two doubles apart, so the key 0.1 is shown as
    // 0.10000000000000001 and not rounded to look like a neighbour.
    return QCoreApplication::translate("ShowNumbers",
                                       "The showfile is damaged: %1 (array %2, object %3) holds the key %4 more than "
                                       "once; only its last entry is read.")
        .arg(QCoreApplication::translate("ShowNumbers", "the fixture directory"), QString::number(SINGLETON_ARRAY_ID),
             QString::number(FixtureDirectoryId), QString::number(*directory->repeatedKey, 'g', 17));
}

}  // namespace ShowObjects
