/*
 * Builds the display names of light-control modes and reads such names back into a spec. Built-in
 * kinds, fixture DMX modes and segment settings each have one builder, and the longer names are
 * put together from those. Parsing works by rebuilding the candidate names and comparing them,
 * except for the segment settings, which are matched by pattern. A change to the wording in
 * segmentSuffix() therefore needs the same change in parseSegmentSuffix().
 */
#include "remote_control/light_control_modes.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace RemoteControl {

using namespace ShowObjects::Control::Colour;

QString modeName(uint8_t kind)
{
    return modeDisplayText(kind);
}

QString dmxModeName(const FixtureTemplate& fixtureTemplate, uint8_t dmxModeValue)
{
    // A type file may list a DMX mode that its mode feature gives no label: it is named by
    // its value, never left as "Type - ".
    QString label = fixtureTemplate.dmxModeName(dmxModeValue);
    if (label.isEmpty())
        label = QStringLiteral("DMX Mode %1").arg(dmxModeValue);
    return QStringLiteral("%1 - %2").arg(fixtureTemplate.name, label);
}

// The meaning of count depends on the flag: 10 gives "(10 segments)" when segments were given,
// otherwise "(10 pixels per segment)", or "(17 segments of 10 pixels)" when segments is 17 and
// showSegments is set.
QString segmentSuffix(uint8_t kind, bool segmentCountGiven, uint32_t count, uint32_t segments, bool showSegments)
{
    if (segmentCountGiven)
        return modeName(kind) + QStringLiteral(" (%1 segments)").arg(count);
    if (!showSegments)
        return modeName(kind) + QStringLiteral(" (%1 pixels per segment)").arg(count);
    return modeName(kind) + QStringLiteral(" (%1 segments of %2 pixels)").arg(segments).arg(count);
}

QString exactModeNameFor(const ShowObjects::ColourControl& control, const ExactMode& mode, bool showSegments,
                         const FixtureLibrary& library)
{
    if (mode.kind == FixtureDmxMode) {
        const FixtureTemplate* t = control.fixtureTemplate(&library);
        return t ? dmxModeName(*t, mode.dmxModeValue) : QString();
    }
    if (mode.kind == Hybrid || mode.kind == PixelMap) {
        // The segment count is asked of a copy that carries the requested kind, which may differ
        // from the control's own; the caller's control stays unchanged.
        ShowObjects::ColourControl probe = control;
        probe.modeKind = mode.kind;
        return segmentSuffix(mode.kind, control.segmentRule == 1, control.segmentValue, probe.segmentCount(), showSegments);
    }
    return modeName(mode.kind);
}

QString controlModeName(const ShowObjects::ColourControl& control, bool showSegments, const FixtureLibrary& library)
{
    return exactModeNameFor(control, control.mode(), showSegments, library);
}

// Leaves out the segment settings, so two Hybrid modes with different segment values get the same
// name here.
QString plainModeName(const ShowObjects::ColourControl& control, const ExactMode& mode, const FixtureLibrary& library)
{
    if (mode.kind == FixtureDmxMode) {
        const FixtureTemplate* t = control.fixtureTemplate(&library);
        return t ? dmxModeName(*t, mode.dmxModeValue) : QString();
    }
    return modeName(mode.kind);
}

namespace {

QString plannedModeName(const FixtureTemplate* fixtureTemplate, const PlannedMode& mode)
{
    if (mode.kind == FixtureDmxMode)
        return fixtureTemplate ? dmxModeName(*fixtureTemplate, mode.dmxModeValue) : QString();
    if (mode.kind == Hybrid || mode.kind == PixelMap)
        return segmentSuffix(mode.kind, mode.segmentCountGiven, mode.count, mode.segments, true);
    return modeName(mode.kind);
}

} // namespace

QString exactModeName(const FixtureTemplate* fixtureTemplate, const PlannedMode& mode)
{
    const QString name = plannedModeName(fixtureTemplate, mode);
    // An empty name means the fixture type was not found; it stays empty instead of becoming a
    // bare note about the pixel order.
    if (!mode.pixelFlip || name.isEmpty())
        return name;
    return QCoreApplication::translate("RemoteControl", "%1 (pixel order flipped)").arg(name);
}

bool parseSegmentSuffix(const QString& name, ColourControlSpec& spec)
{
    // The closing bracket must follow the word directly, so "(17 segments of 10 pixels)" matches
    // neither pattern.
    static const QRegularExpression segments(QStringLiteral("\\((\\d+) segments\\)"));
    static const QRegularExpression pixels(QStringLiteral("\\((\\d+) pixels per segment\\)"));
    QRegularExpressionMatch match = segments.match(name);
    bool given = true;
    if (!match.hasMatch()) {
        match = pixels.match(name);
        given = false;
        if (!match.hasMatch())
            return false;
    }
    bool ok = false;
    // Digits beyond the 32-bit range, such as 4294967296, make the conversion fail; spec is
    // written only after this check and so keeps its old settings.
    const uint32_t value = match.captured(1).toUInt(&ok);
    if (!ok)
        return false;
    spec.segmentCountGiven = given;
    spec.segmentValue = value;
    return true;
}

bool parseModeName(const QString& name, const std::optional<FixtureTypeKey>& fixtureType, ColourControlSpec& spec,
                   const FixtureLibrary& library)
{
    for (const uint8_t kind : {Intensity, Rgb, Basic, ShowObjects::Control::Colour::GlobalControl}) {
        if (name == modeName(kind)) {
            spec.mode = ExactMode::of(kind);
            return true;
        }
    }
    for (const uint8_t kind : {Hybrid, PixelMap}) {
        // Only the start is compared because the segment settings follow the kind's name. Once the
        // start matches, a missing suffix fails the whole parse and the fixture modes are not
        // tried.
        if (name.startsWith(modeName(kind))) {
            if (!parseSegmentSuffix(name, spec))
                return false;
            spec.mode = ExactMode::of(kind);
            return true;
        }
    }
    if (!fixtureType || fixtureType->toUInt64() == 0)
        return false;
    const FixtureTemplate* t = library.findTemplate(*fixtureType);
    if (!t || !t->dmxModeFeature().isValid())
        return false;
    // If two modes share a label, the one with the lower value is found first and wins.
    const auto& labels = t->dmxModeFeature().enumLabels;  // ordered by value
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        // The mode value is stored in eight bits; without this check a key of 256 would narrow to
        // 0 and be taken for mode 0.
        if (it.key() < 0 || it.key() > 255)
            continue;
        if (dmxModeName(*t, uint8_t(it.key())) == name) {
            spec.mode = ExactMode::dmx(uint8_t(it.key()));
            return true;
        }
    }
    return false;
}

}  // namespace RemoteControl
