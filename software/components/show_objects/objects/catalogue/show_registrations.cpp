/*
 * Fills the archive registry with the type codes of a show, so that a code can be matched to a
 * name and, for classes, to a C++ type. registerShowTypes runs the whole list once per process,
 * passing each entry to addClass or addValue. Both leave a code alone if the registry already has
 * it. The codes come mainly from ShowType, and a few are given as plain numbers.
 */
#include "show_objects/objects/catalogue/show_registrations.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/obsolete/obsolete_classes.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/settings/controller_settings.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive_registry.h"
#include "show_objects/fixture_library/show_template_stores.h"

#include <mutex>

namespace ShowObjects {

namespace {

// For types that the registry must know as a C++ class, since T is handed on along with the code
// and name. The contains test means the first registration of a code stands and a later one is
// dropped without a message, so a reused code would leave the second class unregistered.
template <typename T>
void addClass(int32_t code, const char* name)
{
    if (!Archive::ArchiveRegistry::contains(code))
        Archive::ArchiveRegistry::addClass<T>(code, QString::fromLatin1(name));
}

// For records that need only a code and a name. No C++ type is passed on, so the registry learns
// none from this call.
void addValue(int32_t code, const char* name)
{
    if (!Archive::ArchiveRegistry::contains(code))
        Archive::ArchiveRegistry::add(code, QString::fromLatin1(name));
}

}  // namespace

void registerShowTypes()
{
    // Concurrent callers wait here until the first has finished, so none returns with a
    // half-filled registry. If the lambda throws, the flag stays unset and the next call starts
    // again from the top; the contains tests then skip the codes that were already added.
    static std::once_flag once;
    std::call_once(once, [] {
        addValue(FixtureTemplateType, "FixtureTemplate");
        addClass<Fixture>(FixtureType, "Fixture");
        addClass<ObsoleteVariable>(ObsoleteVariableType, "ObsoleteVariable");
        addClass<ObsoleteControl>(ObsoleteControlType, "ObsoleteControl");
        addValue(ObsoleteVariablePropertyType, "ObsoleteVariableProperty");
        // The alias FixtureDirectory has 105 written into it as its last template argument, the
        // same number as FixtureDirectoryType. The other two directories pair up likewise with 109
        // and 111, so alias and enumerator must change together.
        addClass<FixtureDirectory>(FixtureDirectoryType, "ArchiveDirectoryFixtureFIXTURE_ARRAY_ID");
        addClass<CapturePreset>(CapturePresetType, "CapturePreset");
        addClass<GammaSetting>(GammaSettingType, "GammaSetting");
        addClass<ControllerSettings>(ControllerSettingsType, "ControllerSettings");
        addClass<ObsoleteControlDirectory>(ObsoleteControlDirectoryType, "ArchiveDirectoryObsoleteControlOBSOLETE_CONTROL_ARRAY_ID");
        addClass<DmxControl>(DmxControlType, "DmxControl");
        addClass<ObsoleteVariableDirectory>(ObsoleteVariableDirectoryType, "ArchiveDirectoryObsoleteVariableOBSOLETE_VARIABLE_ARRAY_ID");
        addClass<ProjectProperties>(ProjectPropertiesType, "ProjectProperties");
        addValue(FixtureFeatureType, "FixtureFeature");
        addClass<Group>(GroupType, "Group");
        addClass<GroupList>(GroupListType, "GroupList");
        addClass<FixtureTemplateCache>(FixtureTemplateCacheType, "FixtureTemplateCache");
        addClass<ObsoleteControl2>(ObsoleteControl2Type, "ObsoleteControl2");
        addValue(ColourGamutType, "ColourGamut");
        addValue(ColourTargetKeyType, "ColourTargetKey");
        addClass<ColourTargetLookup>(ColourTargetLookupType, "ColourTargetLookup");
        addClass<ColourStatus>(ColourStatusType, "ColourStatus");
        addValue(VideoCapturePropertiesType, "VideoCaptureProperties");
        addValue(GlobalScreenPropertiesType, "GlobalScreenProperties");
        addValue(SetupCapturePropertiesType, "SetupCaptureProperties");
        addValue(GroupTransformationType, "SetupCaptureProperties");
        addClass<ActivePresetInfo>(ActivePresetInfoType, "ActivePresetInfo");
        addValue(LayerTransformationsType, "SetupCaptureProperties");
        addClass<CustomSizeTemplates>(CustomSizeTemplatesType, "CustomSizeTemplates");
        addValue(FlexibleFixtureInfoType, "FlexibleFixtureInfo");
        addClass<UserThermalSettings>(UserThermalSettingsType, "UserThermalSettings");
        addValue(PixelDataType, "PixelData");
        addValue(ThermalGroupSettingsType, "UserThermalSettings");
        addValue(ThermalPropertyParamsType, "ThermalPropertyParams");
        addValue(FixtureTypeKeyType, "FixtureTypeKey");
        addClass<ColourControl>(ColourControlType, "ColourControl");
        addClass<MotionControl>(MotionControlType, "MotionControl");
        addClass<GlobalControl>(GlobalControlType, "GlobalControl");
        addClass<Node>(NodeType, "Node");
        addClass<OnlineFixture>(OnlineFixtureType, "OnlineFixture");
        addValue(FeatureCapturePropertiesType, "FeatureCaptureProperties");
        // Names need not be unique: codes 147, 148 and 149 share this one. The code is what tells
        // entries apart, and it is what the contains test looks at.
        addValue(FeatureValueType, "FeatureCaptureProperties");
        addValue(FixtureFeatureSetType, "FeatureCaptureProperties");
        // Codes 150 to 152, and 157 and 158 below, have no enumerator in ShowType. Look here as
        // well as there before choosing a number for a new type.
        addValue(150, "FixtureTemplateData");
        addValue(151, "FixtureTemplateData");
        addValue(152, "FixtureTemplateData");
        addValue(ControlUniverseType, "Control");
        addValue(BackgroundImageScaleType, "ShowObjects");
        addClass<MvrPreferences>(MvrPreferencesType, "MvrPreferences");
        addValue(157, "FixtureTemplateData");
        addValue(158, "FixtureTemplateData");
    });
}

}  // namespace ShowObjects
