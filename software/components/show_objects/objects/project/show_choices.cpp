#include "show_objects/objects/project/show_choices.h"

#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/layout/flexible_fixture_info.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>

namespace ShowObjects {

// Named as well, so that the helpers of the show's other checks built with this file stay apart.
namespace {
namespace choices {

QString tr(const char *text)
{
    return QCoreApplication::translate("ShowChoices", text);
}

QString damaged(const QString &where, const char *key, qint64 value, const QString &accepted)
{
    return tr("The showfile is damaged: in %1, \"%2\" holds %3, which is not %4.")
        .arg(where, QString::fromLatin1(key), QString::number(value), accepted);
}

QString fromTo(const char *what, qint64 first, qint64 last)
{
    return tr("%1 from %2 to %3").arg(tr(what), QString::number(first), QString::number(last));
}

// One choice and the last value the control offering it gives; the first is 0.
struct Choice
{
    const char *key;
    uint32_t value;
    uint32_t last;
    const char *what;
};

QString choicesReason(const QString &where, std::initializer_list<Choice> choices)
{
    for (const Choice &choice : choices) {
        if (choice.value > choice.last)
            return damaged(where, choice.key, choice.value, fromTo(choice.what, 0, choice.last));
    }
    return QString();
}

// A preset slot a lock names; none is the largest number. A slot the show no longer fills is
// no damage: the recall of the lock at open says it cannot be made. A lock past every slot
// would hold its kind of preset locked with no button to lift it.
QString presetSlotReason(const QString &where, const char *key, uint32_t slot)
{
    if (slot == NO_OBJECT_ID || slot < MAX_N_CAPTURE_PRESETS)
        return QString();
    return damaged(where, key, slot,
                   tr("a preset slot from 0 to %1, or %2 for none").arg(MAX_N_CAPTURE_PRESETS - 1).arg(NO_OBJECT_ID));
}

bool isInputProtocol(int64_t protocol)
{
    return protocol == Control::DMX || protocol == Control::ArtNet || protocol == Control::K2
           || protocol == Control::sACN;
}

QString protocolsText()
{
    return tr("an input protocol (1 DMX, 2 Art-Net, 4 K2, 8 sACN)");
}

// What a control drives: a fixture or a group its page chose, by an id the show can hold. One
// the show no longer has is met where the control is used.
QString targetReason(const QString &where, uint32_t array, uint32_t object)
{
    if (array != FIXTURE_ARRAY_ID && array != GROUP_ARRAY_ID && array != NO_OBJECT_ID)
        return damaged(where, "controlledArray", array,
                       tr("%1 (fixtures), %2 (groups) or %3 for none").arg(FIXTURE_ARRAY_ID).arg(GROUP_ARRAY_ID).arg(NO_OBJECT_ID));
    const uint32_t count = array == GROUP_ARRAY_ID ? MAX_N_GROUPS : MAX_N_FIXTURE_OBJECTS;
    if (object != NO_OBJECT_ID && object >= count)
        return damaged(where, "controlledObject", object,
                       tr("%1 from 0 to %2, or %3 for none")
                           .arg(array == GROUP_ARRAY_ID ? tr("a group") : tr("a fixture"))
                           .arg(count - 1)
                           .arg(NO_OBJECT_ID));
    return QString();
}

QString colourControlReason(uint32_t id, const ColourControl &control)
{
    const QString where = tr("colour control %1").arg(id);
    if (!isInputProtocol(control.inputProtocol))
        return damaged(where, "inputProtocol", control.inputProtocol, protocolsText());
    const QString target = targetReason(where, control.controlledArray, control.controlledObject);
    if (!target.isEmpty())
        return target;
    const int64_t kind = control.unreadModeKind.value_or(control.modeKind);
    if (kind < 0 || kind > Control::Colour::None)
        return damaged(where, "modeKind", kind,
                       fromTo(QT_TRANSLATE_NOOP("ShowChoices", "a colour control mode"), 0, Control::Colour::None));
    // The pixel map page offers pixels per segment (0) or segments per fixture (1).
    return choicesReason(where, {{"segmentRule", control.segmentRule, 1, QT_TRANSLATE_NOOP("ShowChoices", "a segment rule")}});
}

QString motionControlReason(uint32_t id, const MotionControl &control)
{
    const QString where = tr("motion control %1").arg(id);
    // Its protocol the reader has judged, as it decides what the axes hold.
    const QString target = targetReason(where, control.controlledArray, control.controlledObject);
    if (!target.isEmpty() || !control.isK2())
        return target;
    for (const MotionControl::K2Axis &axis : control.k2Axes) {
        if (axis.axis < MotionControl::X || axis.axis > MotionControl::NegZ)
            return damaged(where, "axis", axis.axis,
                           fromTo(QT_TRANSLATE_NOOP("ShowChoices", "a K2 axis"), MotionControl::X, MotionControl::NegZ));
    }
    return QString();
}

QString projectReason(const ProjectProperties &project)
{
    const QString where = tr("the show settings");
    const QString modes = choicesReason(
        where, {{"interpolationMode", project.unreadInterpolationMode.value_or(project.interpolationMode), FreeScale, QT_TRANSLATE_NOOP("ShowChoices", "a scale mode")},
                {"displayMode", project.displayMode, kSetupDisplayModeCount - 1u,
                 QT_TRANSLATE_NOOP("ShowChoices", "a setup display mode")},
                {"liveDisplayMode", project.liveDisplayMode, kLiveDisplayModeCount - 1u,
                 QT_TRANSLATE_NOOP("ShowChoices", "a live display mode")},
                {"dmxLossBehaviour", project.dmxLossBehaviour, kDmxLossBehaviourCount - 1u,
                 QT_TRANSLATE_NOOP("ShowChoices", "a DMX loss behaviour")},
                {"dmxUniverseBoundaryBehaviour", project.dmxUniverseBoundaryBehaviour,
                 kUniverseBoundaryBehaviourCount - 1u,
                 QT_TRANSLATE_NOOP("ShowChoices", "a universe boundary behaviour")}});
    if (!modes.isEmpty())
        return modes;
    // The address box takes multicast groups only.
    if ((project.k2MulticastAddress >> 28) != 0xE)
        return damaged(where, "k2MulticastAddress", project.k2MulticastAddress,
                       tr("a multicast address (224.0.0.0 to 239.255.255.255, %1 to %2)")
                           .arg(0xE0000000u)
                           .arg(0xEFFFFFFFu));
    // The input boxes offer DMX, Art-Net, K2 and sACN; none is the largest number.
    const std::pair<const char *, Control::Universe> inputs[] = {
        {QT_TRANSLATE_NOOP("ShowChoices", "the show settings' global control input"), project.globalControl},
        {QT_TRANSLATE_NOOP("ShowChoices", "the show settings' motion control input"), project.motionControl}};
    for (const auto &[input, universe] : inputs) {
        if (universe.protocol != 0xFFFFFFFFu && !isInputProtocol(int64_t(universe.protocol)))
            return damaged(tr(input), "protocol", universe.protocol,
                           tr("%1, or %2 for none").arg(protocolsText()).arg(0xFFFFFFFFu));
    }
    const std::pair<const char *, uint32_t> locks[] = {{"lockedGlobalPreset", project.lockedGlobalPreset},
                                                       {"lockedVideoPreset", project.lockedVideoPreset},
                                                       {"lockedSetupPreset", project.lockedSetupPreset},
                                                       {"lockedFeaturePreset", project.lockedFeaturePreset}};
    for (const auto &[key, slot] : locks) {
        const QString reason = presetSlotReason(where, key, slot);
        if (!reason.isEmpty())
            return reason;
    }
    return QString();
}

// The capture areas the video input page stores lie within a 16-bit source, moved by offsets no
// larger than the scaled picture: every edge and side within this, whatever a page did, and all
// the area's arithmetic in an int.
constexpr qint64 kLargestAreaCoordinate = qint64(1) << 24;

QString areaReason(const QString &where, const char *which, const QRect &area)
{
    // Taken apart as the file held them: QRect's own width() would overflow an int.
    const qint64 left = area.left(), top = area.top(), right = area.right(), bottom = area.bottom();
    const qint64 width = right - left + 1, height = bottom - top + 1;
    for (const qint64 value : {left, top, right, bottom, width, height}) {
        if (value < -kLargestAreaCoordinate || value > kLargestAreaCoordinate)
            return tr("The showfile is damaged: in %1, the %2 is at %3,%4 sized %5 x %6, which is not an area with "
                      "edges and sides from %7 to %8.")
                .arg(where, tr(which))
                .arg(left)
                .arg(top)
                .arg(width)
                .arg(height)
                .arg(-kLargestAreaCoordinate)
                .arg(kLargestAreaCoordinate);
    }
    return QString();
}

QString presetReason(uint32_t id, const CapturePreset &preset)
{
    const QString where = tr("preset %1 \"%2\"").arg(id).arg(preset.name());
    constexpr uint8_t parts = CapturePreset::Global | CapturePreset::Video | CapturePreset::Setup
                              | CapturePreset::Feature;
    if (preset.mask() & ~parts)
        return damaged(where, "mask", preset.mask(),
                       tr("a set of preset parts (1 global, 2 video, 4 setup, 8 feature; %1 at most)").arg(parts));
    // Files before the signed field kept at most the largest signed value; none held less
    // than nothing.
    if (preset.fadeTime() < 0)
        return damaged(where, "fadeTime", preset.fadeTime(), tr("a fade time of 0 or more"));
    if (const GlobalScreenProperties *global = preset.getGlobalProperties()) {
        // The brightness scales the gamma curve in percent.
        if (global->maxBrightness > 100)
            return damaged(where, "maxBrightness", global->maxBrightness,
                           fromTo(QT_TRANSLATE_NOOP("ShowChoices", "a brightness in percent"), 0, 100));
    }
    if (const VideoCaptureProperties *video = preset.getVideoProperties()) {
        // As the source and scaler menus offer them (a source of an older file kept as it was).
        constexpr int32_t kLastScalerAspect = 3;
        if (video->sourceType < 0 || video->sourceType > CaptureSource_NONE)
            return damaged(where, "sourceType", video->sourceType,
                           fromTo(QT_TRANSLATE_NOOP("ShowChoices", "a capture source"), 0, CaptureSource_NONE));
        if (video->scalerAspect < 0 || video->scalerAspect > kLastScalerAspect)
            return damaged(where, "scalerAspect", video->scalerAspect,
                           fromTo(QT_TRANSLATE_NOOP("ShowChoices", "a scaler aspect"), 0, kLastScalerAspect));
        for (const auto &[which, area] : {std::pair<const char *, const QRect *>{QT_TRANSLATE_NOOP("ShowChoices", "input area"), &video->inputArea},
                                          std::pair<const char *, const QRect *>{QT_TRANSLATE_NOOP("ShowChoices", "active area"), &video->activeArea}}) {
            const QString reason = areaReason(where, which, *area);
            if (!reason.isEmpty())
                return reason;
        }
        // A resolution from the source's menu or as the source measured it, which a video
        // timing holds in 16 bits; an unknown one (-1 x -1) shows as Full HD.
        const QSize *resolution = nullptr;
        if (const auto *dvi = std::get_if<DviSettings>(&video->settings))
            resolution = &dvi->resolution;
        else if (const auto *sdi = std::get_if<HdSdiSettings>(&video->settings))
            resolution = &sdi->resolution;
        else if (const auto *hdmi = std::get_if<HdmiSettings>(&video->settings))
            resolution = &hdmi->resolution;
        constexpr int kLargestSide = 0xFFFF;
        if (resolution && *resolution != QSize()
            && (resolution->width() < 0 || resolution->height() < 0 || resolution->width() > kLargestSide
                || resolution->height() > kLargestSide))
            return tr("The showfile is damaged: in %1, the capture resolution is %2 x %3, which is not a size from "
                      "0 x 0 to %4 x %4, or -1 x -1 for unknown.")
                .arg(where)
                .arg(resolution->width())
                .arg(resolution->height())
                .arg(kLargestSide);
        // The genlock menu: internal or reference in (0), DVI (1), SDI A or B (2).
        const QString genlock = choicesReason(
            where, {{"genlockSource", uint32_t(video->genlock.kind), 2, QT_TRANSLATE_NOOP("ShowChoices", "a genlock source")},
                    {"genlockIndex", video->genlock.index, 1, QT_TRANSLATE_NOOP("ShowChoices", "a genlock input")}});
        if (!genlock.isEmpty())
            return genlock;
    }
    return QString();
}

QString fixtureReason(const Fixture &fixture)
{
    const QString where = tr("fixture \"%1\"").arg(fixture.name);
    // A group the show no longer has is let go where the fixture is ungrouped; an id past
    // every group cannot be looked up at all.
    if (fixture.groupId != NO_OBJECT_ID && fixture.groupId >= MAX_N_GROUPS)
        return damaged(where, "groupId", fixture.groupId,
                       tr("a group from 0 to %1, or %2 for none").arg(MAX_N_GROUPS - 1).arg(NO_OBJECT_ID));
    // Bit 0 starts a snake at the right, bit 1 at the bottom.
    return choicesReason(where, {{"layout", fixture.flexiFixInfo.layout, FlexibleFixtureInfo::None,
                                  QT_TRANSLATE_NOOP("ShowChoices", "a pixel layout")},
                                 {"zzStartPosition", fixture.flexiFixInfo.zzStartPosition, 3,
                                  QT_TRANSLATE_NOOP("ShowChoices", "a snake's start corner")}});
}

// What the library reader gives a device type.
QString templateReason(const FixtureTemplate &type)
{
    return choicesReason(tr("the show's copy of device type %1").arg(type.name),
                         {{"category", type.category, FixtureTemplate::Category_SUB_FIXTURE,
                           QT_TRANSLATE_NOOP("ShowChoices", "a device category")},
                          {"mvrRotationType", type.mvrRotationType, 2,
                           QT_TRANSLATE_NOOP("ShowChoices", "an MVR rotation type")}});
}

QString thermalReason(const UserThermalSettings &thermal)
{
    const QString where = tr("the thermal settings");
    if (thermal.mode != UserThermalSettings::GlobalThrottling && thermal.mode != UserThermalSettings::GroupThrottling)
        return damaged(where, "mode", thermal.mode,
                       fromTo(QT_TRANSLATE_NOOP("ShowChoices", "a throttling mode"), 0, 1));
    // As the page stores them: an end level up to 100 %, a count of 1 or more, 127 where the
    // type's own value holds. The start temperature is kept below the type's own limit, which
    // puts it below 0 for a type that gives none: any value is one the page can store.
    for (const auto &[group, settings] : thermal.userGroupSettingsMap) {
        for (const auto &[type, params] : settings.fixTypeSettingsMap) {
            const int8_t end = params.values[ThermalPropertyParams::EndLevel];
            if (end != kThermalUnset && !(end >= 1 && end <= 100))
                return damaged(where, "endLevel", end,
                               tr("a level from 1 to 100 %, or %1 for the type's own").arg(kThermalUnset));
            const int8_t ignored = params.values[ThermalPropertyParams::QuantityToIgnore];
            if (ignored < 1)
                return damaged(where, "quantityToIgnore", ignored,
                               tr("a count of 1 or more, or %1 for the type's own").arg(kThermalUnset));
        }
    }
    return QString();
}

// The variable size box offers a type's own range, which a byte holds.
QString customSizesReason(const CustomSizeTemplates &sizes)
{
    constexpr int kLargestSide = 255;
    for (const auto &[key, list] : sizes.customMap()) {
        for (const QSize &size : list) {
            if (size.width() < 0 || size.height() < 0 || size.width() > kLargestSide || size.height() > kLargestSide)
                return tr("The showfile is damaged: in the custom sizes, \"customMap\" holds %1 x %2, which is not "
                          "a size from 0 x 0 to %3 x %3.")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(kLargestSide);
        }
    }
    return QString();
}

QString mvrReason(const MvrPreferences &preferences)
{
    return choicesReason(tr("the MVR preferences"),
                         {{"mappingMode", preferences.mappingMode, 5, QT_TRANSLATE_NOOP("ShowChoices", "an MVR mapping")},
                          {"scalingMode", preferences.scalingMode, 2,
                           QT_TRANSLATE_NOOP("ShowChoices", "an MVR scaling")}});
}

template <typename Object, typename Judge>
QString eachReason(uint32_t arrayId, uint32_t databaseId, Judge judge)
{
    if (!Archive::getArray(arrayId, databaseId))
        return QString();
    auto objects = Archive::iterate(arrayId, databaseId);
    while (objects.next()) {
        if (const auto object = Archive::objectCast<Object>(objects.current())) {
            const QString reason = judge(uint32_t(object->objectId()), *object);
            if (!reason.isEmpty())
                return reason;
        }
    }
    return QString();
}

} // namespace choices
} // namespace

QString unusableChoiceReason(uint32_t databaseId)
{
    QString reason;
    if (const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId, databaseId))
        reason = choices::projectReason(*project);
    if (const auto thermal = Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId,
                                                                     databaseId);
        thermal && reason.isEmpty())
        reason = choices::thermalReason(*thermal);
    if (const auto sizes = Archive::getObject<CustomSizeTemplates>(SINGLETON_ARRAY_ID, CustomSizeTemplatesId,
                                                                   databaseId);
        sizes && reason.isEmpty())
        reason = choices::customSizesReason(*sizes);
    if (const auto mvr = Archive::getObject<MvrPreferences>(SINGLETON_ARRAY_ID, MvrPreferencesId, databaseId);
        mvr && reason.isEmpty())
        reason = choices::mvrReason(*mvr);
    if (const auto cache = Archive::getObject<FixtureTemplateCache>(SINGLETON_ARRAY_ID, FixtureTemplateCacheId,
                                                                    databaseId);
        cache && reason.isEmpty()) {
        for (const auto &[key, entry] : cache->templateMap()) {
            reason = choices::templateReason(entry.fixtureTemplate);
            if (!reason.isEmpty())
                break;
        }
    }
    if (reason.isEmpty())
        reason = choices::eachReason<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, databaseId, choices::presetReason);
    if (reason.isEmpty())
        reason = choices::eachReason<ColourControl>(COLOUR_CONTROL_ARRAY_ID, databaseId, choices::colourControlReason);
    if (reason.isEmpty())
        reason = choices::eachReason<MotionControl>(MOTION_CONTROL_ARRAY_ID, databaseId, choices::motionControlReason);
    if (reason.isEmpty())
        reason = choices::eachReason<Fixture>(FIXTURE_ARRAY_ID, databaseId,
                                     [](uint32_t, const Fixture &fixture) { return choices::fixtureReason(fixture); });
    return reason;
}

}  // namespace ShowObjects
