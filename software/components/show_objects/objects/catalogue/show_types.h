/*
 * Fixes the numbers that identify things in a show: a type code says what an object is, and an
 * array id with an object id says where it sits. registerShowTypes hands the type codes to the
 * registry. The directory aliases in archive_directory.h repeat some of these values as literals,
 * so a change here has to be made there too.
 */
#pragma once
// Archive type codes of the show classes and value records, and the arrays of a show.

#include <cstdint>

namespace ShowObjects {

// The enum is unscoped with an int32_t base, so its values pass straight to the int32_t code of
// addClass and addValue.
enum ShowType : int32_t {
    FixtureTemplateType = 100,
    FixtureType = 101,
    ObsoleteVariableType = 102,
    ObsoleteControlType = 103,
    ObsoleteVariablePropertyType = 104,
    FixtureDirectoryType = 105,
    CapturePresetType = 106,
    GammaSettingType = 107,
    ControllerSettingsType = 108,
    ObsoleteControlDirectoryType = 109,
    DmxControlType = 110,
    ObsoleteVariableDirectoryType = 111,
    ProjectPropertiesType = 112,
    FixtureFeatureType = 113,
    GroupType = 114,
    GroupListType = 115,
    FixtureTemplateCacheType = 116,
    ObsoleteControl2Type = 117,
    ColourGamutType = 118,
    ColourTargetKeyType = 119,
    ColourTargetLookupType = 120,
    ColourStatusType = 121,
    VideoCapturePropertiesType = 122,
    GlobalScreenPropertiesType = 123,
    SetupCapturePropertiesType = 124,
    GroupTransformationType = 125,
    ActivePresetInfoType = 126,
    LayerTransformationsType = 127,
    CustomSizeTemplatesType = 128,
    // The codes jump from 128 to 135 and skip 136, so values are written out and not left to count
    // up.
    FlexibleFixtureInfoType = 135,
    UserThermalSettingsType = 137,
    PixelDataType = 138,
    ThermalGroupSettingsType = 139,
    ThermalPropertyParamsType = 140,
    FixtureTypeKeyType = 141,
    ColourControlType = 142,
    MotionControlType = 143,
    GlobalControlType = 144,
    NodeType = 145,
    OnlineFixtureType = 146,
    FeatureCapturePropertiesType = 147,
    FeatureValueType = 148,
    FixtureFeatureSetType = 149,
    ControlUniverseType = 153,
    EdidResolutionType = 154,
    BackgroundImageScaleType = 155,
    MvrPreferencesType = 156,
};

// Arrays of a show and their capacities.
constexpr uint32_t SINGLETON_ARRAY_ID = 0;
// Ids 1, 2 and 3 also appear as literals in the directory aliases.
constexpr uint32_t FIXTURE_ARRAY_ID = 1;
constexpr uint32_t OBSOLETE_VARIABLE_ARRAY_ID = 2;
constexpr uint32_t OBSOLETE_CONTROL_ARRAY_ID = 3;
constexpr uint32_t GAMMA_ARRAY_ID = 4;
constexpr uint32_t CAPTURE_PRESET_ARRAY_ID = 5;
constexpr uint32_t GROUP_ARRAY_ID = 6;
constexpr uint32_t OBSOLETE_ARRAY_ID = 7;
constexpr uint32_t NODE_ARRAY_ID = 8;
constexpr uint32_t COLOUR_CONTROL_ARRAY_ID = 11;
constexpr uint32_t MOTION_CONTROL_ARRAY_ID = 12;
constexpr uint32_t ONLINE_FIXTURE_ARRAY_ID = 13;

// One more than the highest SingletonId, 12. A new singleton with id 13 would need this raised to
// 14.
constexpr uint32_t MAX_N_SINGLETONS = 13;
constexpr uint32_t MAX_N_FIXTURE_OBJECTS = 2000;
constexpr uint32_t MAX_N_GAMMA_SETTINGS = 100;
constexpr uint32_t MAX_N_CAPTURE_PRESETS = 51;
constexpr uint32_t MAX_N_GROUPS = 100;
constexpr uint32_t MAX_N_NODES = 8192;
constexpr uint32_t MAX_N_COLOUR_CONTROLS = 2000;
constexpr uint32_t MAX_N_MOTION_CONTROLS = 50;

// Object ids of the singletons in array 0.
enum SingletonId : int32_t {
    FixtureDirectoryId = 0,
    ObsoleteDirectory1Id = 1,
    ObsoleteDirectory2Id = 2,
    ProjectPropertiesId = 3,
    GroupListId = 4,
    FixtureTemplateCacheId = 5,
    ColourTargetLookupId = 6,
    ColourStatusId = 7,
    ActivePresetInfoId = 8,
    CustomSizeTemplatesId = 9,
    UserThermalSettingsId = 10,
    GlobalControlId = 11,
    MvrPreferencesId = 12,
};

// Has the same bits as the int32_t -1 of an unstored ObjectBase, so that id converted to uint32_t
// equals it.
constexpr uint32_t NO_OBJECT_ID = 0xFFFFFFFF;

// The version this program writes.
constexpr uint16_t CURRENT_SHOW_VERSION = 281;

}  // namespace ShowObjects
