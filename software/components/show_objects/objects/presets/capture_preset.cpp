/*
 * Holds, edits and streams a preset made of four optional parts: global, video, setup and feature.
 * A mask byte has one bit per part, and the setters, the clearers and read keep the bit set for
 * each part that is present; copying checks this rule. Writing puts out each part or an empty
 * group in its place, so reading can tell by the next tag which one follows. Reading also converts
 * older versions, which had untagged parts, image controls among the global fields and an unsigned
 * fade time.
 */
#include "show_objects/objects/presets/capture_preset.h"

#include "show_objects/objects/stream_support/checks.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <stdexcept>

namespace ShowObjects {

namespace {

void readNull(InStream& in, const QString& key)
{
    in.beginTag(TypeCode::Null, key);
    in.endTag(TypeCode::Null);
    in.checkStatus();
}

// Stands in for an absent part, so that every position in the stream is filled and partFollows
// finds a tag to look at.
void writeNull(OutStream& out, const QString& key)
{
    out.beginTag(TypeCode::Null, key, false);
    out.endTag(TypeCode::Null);
    out.checkStatus();
}

// True when a part follows; false (and consumed) for the empty group.
bool partFollows(InStream& in, const QString& key, int32_t expectedCode)
{
    // Peeking leaves the tag in the stream, so after true the caller must still open it with
    // beginTag.
    const uint16_t code = in.peekTag();
    if (code == TypeCode::Null) {
        readNull(in, key);
        return false;
    }
    // Any other tag means the stream is out of step, and reading on would fill the wrong fields.
    if (code != expectedCode)
        throw std::runtime_error("Unexpected tag in capture preset");
    return true;
}

// Carries the image controls of versions before 74 from the global fields, where they were stored,
// to the video part.
struct OldImageControls {
    uint16_t brightness = 0x8000, contrast = 0x8000, lowlight = 0x8000, gain = 0x8000;
};

// Serves both the tagged and the untagged layout, so it opens no tag itself. Version 4 yields just
// the four image controls, version 30 those and the three global fields, and version 80 the three
// global fields alone. A skipped field keeps the value it had.
void readGlobalFields(InStream& in, GlobalScreenProperties& g, OldImageControls& old, uint16_t v)
{
    if (v < 74) {
        in.read(old.brightness, QStringLiteral("brightness"));
        in.read(old.contrast, QStringLiteral("contrast"));
        in.read(old.lowlight, QStringLiteral("lowlight"));
        in.read(old.gain, QStringLiteral("gain"));
    }
    if (v != 4)
        in.read(g.gammaCurve, QStringLiteral("gammaCurve"));
    if (v >= 5)
        in.read(g.maxBrightness, QStringLiteral("maxBrightness"));
    if (v >= 20)
        in.read(g.colourTemp, QStringLiteral("colourTemp"));
}

// Reads a vector of fixtures, each with its own vector of feature values. Entries are appended, so
// f has to be empty on entry, as it is when read has just created it.
void readFeatureProperties(InStream& in, FeatureCaptureProperties& f)
{
    in.beginTag(FeatureCapturePropertiesType, QStringLiteral("featureProperties"));
    const uint32_t n = beginReadContainer(in, TypeCode::Vector, QStringLiteral("fixtureFeatures"));
    for (uint32_t i = 0; i < n; ++i) {
        FixtureFeatureSet set;
        in.beginTag(FixtureFeatureSetType, indexKey(i));
        in.read(set.fixtureNumber, QStringLiteral("fixtureNumber"));
        readFixtureTypeKey(in, set.type, QStringLiteral("type"));
        const uint32_t m = beginReadContainer(in, TypeCode::Vector, QStringLiteral("features"));
        for (uint32_t j = 0; j < m; ++j) {
            FeatureValue fv;
            in.beginTag(FeatureValueType, indexKey(j));
            in.read(fv.featureId, QStringLiteral("featureId"));
            in.read(fv.value, QStringLiteral("value"));
            in.endTag(FeatureValueType);
            in.checkStatus();
            set.features.push_back(fv);
        }
        endContainer(in, TypeCode::Vector);
        in.endTag(FixtureFeatureSetType);
        in.checkStatus();
        // The set is complete and not used again, so its feature list can be moved instead of
        // copied.
        f.fixtureFeatures.push_back(std::move(set));
    }
    endContainer(in, TypeCode::Vector);
    in.endTag(FeatureCapturePropertiesType);
    in.checkStatus();
}

// Must open and close the same nested tags in the same order as readFeatureProperties.
void writeFeatureProperties(OutStream& out, const FeatureCaptureProperties& f)
{
    out.beginTag(FeatureCapturePropertiesType, QStringLiteral("featureProperties"), true);
    beginWriteContainer(out, TypeCode::Vector, QStringLiteral("fixtureFeatures"), uint32_t(f.fixtureFeatures.size()));
    for (size_t i = 0; i < f.fixtureFeatures.size(); ++i) {
        const FixtureFeatureSet& set = f.fixtureFeatures[i];
        out.beginTag(FixtureFeatureSetType, indexKey(uint32_t(i)), true);
        out.write(set.fixtureNumber, QStringLiteral("fixtureNumber"));
        writeFixtureTypeKey(out, set.type, QStringLiteral("type"));
        beginWriteContainer(out, TypeCode::Vector, QStringLiteral("features"), uint32_t(set.features.size()));
        for (size_t j = 0; j < set.features.size(); ++j) {
            out.beginTag(FeatureValueType, indexKey(uint32_t(j)), true);
            out.write(set.features[j].featureId, QStringLiteral("featureId"));
            out.write(set.features[j].value, QStringLiteral("value"));
            out.endTag(FeatureValueType);
            out.checkStatus();
        }
        endContainer(out, TypeCode::Vector);
        out.endTag(FixtureFeatureSetType);
        out.checkStatus();
    }
    endContainer(out, TypeCode::Vector);
    out.endTag(FeatureCapturePropertiesType);
    out.checkStatus();
}

}  // namespace

// The key travels as one 64-bit number inside its own tag and is unpacked only after the status
// check.
void readFixtureTypeKey(InStream& in, FixtureTypeKey& key, const QString& name)
{
    uint64_t value = 0;
    in.beginTag(FixtureTypeKeyType, name);
    in.read(value, QString());
    in.endTag(FixtureTypeKeyType);
    in.checkStatus();
    key = FixtureTypeKey::fromUInt64(value);
}

void writeFixtureTypeKey(OutStream& out, const FixtureTypeKey& key, const QString& name)
{
    out.beginTag(FixtureTypeKeyType, name, true);
    out.write(key.toUInt64(), QString());
    out.endTag(FixtureTypeKeyType);
    out.checkStatus();
}

// The assignment fills the members and checks the source's mask, but it leaves the object id
// alone, so the id is copied separately.
CapturePreset::CapturePreset(const CapturePreset& other) : ObjectBase(other)
{
    *this = other;
    setObjectId(other.objectId());
}

// Copies the content only: the target keeps its own object id.
CapturePreset& CapturePreset::operator=(const CapturePreset& other)
{
    if (this == &other)
        return *this;
    // Checked before the first member changes, so a bad source is caught while the target is still
    // whole.
    other.checkMask();
    m_name = other.m_name;
    m_fadeTime = other.m_fadeTime;
    m_fadeTimeLimited = other.m_fadeTimeLimited;
    m_mask = other.m_mask;
    m_global = other.m_global;
    m_video = other.m_video;
    m_setup = other.m_setup;
    m_feature = other.m_feature;
    return *this;
}

// The rule runs one way: a part that is present needs its bit, but a bit may be set without its
// part, as can happen when the mask was read from a stream.
void CapturePreset::checkMask() const
{
    if (m_global)
        SHOW_ASSERT_MSG(m_mask & Kind::Global, "mask & Kind::Global");
    if (m_video)
        SHOW_ASSERT_MSG(m_mask & Kind::Video, "mask & Kind::Video");
    if (m_setup)
        SHOW_ASSERT_MSG(m_mask & Kind::Setup, "mask & Kind::Setup");
    if (m_feature)
        SHOW_ASSERT_MSG(m_mask & Kind::Feature, "mask & Kind::Feature");
}

int32_t CapturePreset::typeId() const { return CapturePresetType; }

// Each setter and clearer changes the part and its bit together; changing only one could make
// checkMask fail at the next copy. The cast is there because ~ yields an int.
void CapturePreset::setGlobalProperties(const GlobalScreenProperties& p) { m_global = p; m_mask |= Global; }
void CapturePreset::setVideoProperties(const VideoCaptureProperties& p) { m_video = p; m_mask |= Video; }
void CapturePreset::setSetupProperties(const SetupCaptureProperties& p) { m_setup = p; m_mask |= Setup; }
void CapturePreset::setFeatureProperties(const FeatureCaptureProperties& p) { m_feature = p; m_mask |= Feature; }
void CapturePreset::clearGlobalProperties() { m_global.reset(); m_mask &= uint8_t(~Global); }
void CapturePreset::clearVideoProperties() { m_video.reset(); m_mask &= uint8_t(~Video); }
void CapturePreset::clearSetupProperties() { m_setup.reset(); m_mask &= uint8_t(~Setup); }
void CapturePreset::clearFeatureProperties() { m_feature.reset(); m_mask &= uint8_t(~Feature); }

// Needs a video part, as do the next two accessors; the assertion comes before the part is
// dereferenced.
const DviSettings& CapturePreset::dviProperties() const
{
    SHOW_ASSERT_MSG(m_video, "pVideoProperties");
    return m_video->dviProperties();
}

const RudarSettings& CapturePreset::rudarProperties() const
{
    SHOW_ASSERT_MSG(m_video, "pVideoProperties");
    return m_video->rudarProperties();
}

QString CapturePreset::sourceName() const
{
    SHOW_ASSERT_MSG(m_video, "pVideoProperties");
    return captureSourceName(m_video->sourceType);
}

// Returns a copy, or a default value when there is no setup part or no entry. Use
// hasFixtureTransformation to tell a missing entry from a default one.
LayerTransformations CapturePreset::fixtureTransformations(uint32_t fixtureId) const
{
    if (!m_setup)
        return {};
    const auto it = m_setup->fixtureTransformations.find(fixtureId);
    return it == m_setup->fixtureTransformations.end() ? LayerTransformations() : it->second;
}

GroupTransformation CapturePreset::groupTransformation(uint32_t groupId) const
{
    return m_setup ? findGroupTransformation(m_setup->transformations, groupId) : GroupTransformation();
}

bool CapturePreset::hasFixtureTransformation(uint32_t fixtureId) const { return m_setup && m_setup->hasFixture(fixtureId); }
bool CapturePreset::hasGroupTransformation(uint32_t groupId) const { return m_setup && m_setup->hasGroup(groupId); }

// Replaces an existing entry or adds a new one. It does not create a setup part: without one
// nothing is stored and the result is false.
bool CapturePreset::setFixtureTransformation(uint32_t fixtureId, const LayerTransformations& list)
{
    if (!m_setup)
        return false;
    m_setup->fixtureTransformations[fixtureId] = list;
    return true;
}

bool CapturePreset::setGroupTransformation(uint32_t groupId, const GroupTransformation& record)
{
    if (!m_setup)
        return false;
    m_setup->transformations[groupId] = record;
    return true;
}

// The result is false both without a setup part and when the fixture had no entry.
bool CapturePreset::removeFixtureTransformation(uint32_t fixtureId)
{
    return m_setup && m_setup->fixtureTransformations.erase(fixtureId) != 0;
}

bool CapturePreset::removeGroupTransformation(uint32_t groupId)
{
    return m_setup && m_setup->transformations.erase(groupId) != 0;
}

// Joining a split fixture gives all its layers the first layer's values with a scale factor of 1.
// Layers with factors 0.5 and 2 both end as copies of the first with factor 1. Splitting only sets
// the flag.
void CapturePreset::setFixtureSplit(uint32_t fixtureId, bool split)
{
    if (!m_setup)
        return;
    // The lookup adds an entry for a fixture that has none, so the flag is kept even where there
    // are no layers yet.
    LayerTransformations& list = m_setup->fixtureTransformations[fixtureId];
    list.split = split;
    if (split || list.layers.isEmpty())
        return;
    // Taken by value because the loop also overwrites element 0.
    const LayerTransformation first = list.layers[0];
    for (LayerTransformation& t : list.layers) {
        t = first;
        t.scaleFactor = 1.0;
    }
}

// The order is fixed: name, mask, global, video, setup, fade time, feature. m_fadeTimeLimited is
// not stored.
void CapturePreset::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    out.write(m_name, QStringLiteral("name"));
    out.write(m_mask, QStringLiteral("mask"));
    if (m_global) {
        out.beginTag(GlobalScreenPropertiesType, QStringLiteral("globalProperties"), true);
        out.write(m_global->gammaCurve, QStringLiteral("gammaCurve"));
        out.write(m_global->maxBrightness, QStringLiteral("maxBrightness"));
        out.write(m_global->colourTemp, QStringLiteral("colourTemp"));
        out.endTag(GlobalScreenPropertiesType);
        out.checkStatus();
    } else {
        writeNull(out, QStringLiteral("globalProperties"));
    }
    if (m_video) {
        out.beginTag(VideoCapturePropertiesType, QStringLiteral("videoProperties"), true);
        m_video->write(out);
        out.endTag(VideoCapturePropertiesType);
        out.checkStatus();
    } else {
        writeNull(out, QStringLiteral("videoProperties"));
    }
    if (m_setup) {
        out.beginTag(SetupCapturePropertiesType, QStringLiteral("setupProperties"), true);
        m_setup->write(out);
        out.endTag(SetupCapturePropertiesType);
        out.checkStatus();
    } else {
        writeNull(out, QStringLiteral("setupProperties"));
    }
    out.write(m_fadeTime, QStringLiteral("fadeTime"));
    if (m_feature)
        writeFeatureProperties(out, *m_feature);
    else
        writeNull(out, QStringLiteral("featureProperties"));
}

// Versions from 70 on have a mask and tagged optional parts; older ones hold the video and global
// fields directly. Both ways then meet for the legacy conversions, the fade time and the feature
// part.
void CapturePreset::read(InStream& in)
{
    const uint16_t v = in.getVersion();
    const QVariant ownId = in.getUserData(0);
    // An invalid QVariant also converts to 0, so without the isValid test a preset with no id
    // given would pass for preset zero.
    const bool isPresetZero = ownId.isValid() && ownId.toInt() == 0;
    // An object may be read into more than once; parts from before must not survive when the
    // stream lacks them.
    m_global.reset();
    m_video.reset();
    m_setup.reset();
    m_feature.reset();

    readBaseObject(in, *this);
    in.read(m_name, QStringLiteral("name"));
    OldImageControls old;
    if (v >= 70) {
        in.read(m_mask, QStringLiteral("mask"));
        if (partFollows(in, QStringLiteral("globalProperties"), GlobalScreenPropertiesType)) {
            in.beginTag(GlobalScreenPropertiesType, QStringLiteral("globalProperties"));
            m_global.emplace();
            readGlobalFields(in, *m_global, old, v);
            in.endTag(GlobalScreenPropertiesType);
            in.checkStatus();
        }
        if (partFollows(in, QStringLiteral("videoProperties"), VideoCapturePropertiesType)) {
            in.beginTag(VideoCapturePropertiesType, QStringLiteral("videoProperties"));
            m_video.emplace();
            m_video->read(in);
            in.endTag(VideoCapturePropertiesType);
            in.checkStatus();
        }
        if (partFollows(in, QStringLiteral("setupProperties"), SetupCapturePropertiesType)) {
            in.beginTag(SetupCapturePropertiesType, QStringLiteral("setupProperties"));
            m_setup.emplace();
            m_setup->read(in);
            in.endTag(SetupCapturePropertiesType);
            in.checkStatus();
            m_mask |= Setup;
        }
    } else {
        // No mask is stored here, so it is set to the two parts that are always present. The video
        // fields come first, the reverse of the tagged layout.
        m_mask = Global | Video;
        m_video.emplace();
        m_video->read(in);
        m_global.emplace();
        readGlobalFields(in, *m_global, old, v);
        // Only preset zero gets a setup part, which starts out empty and is filled by
        // takeOverLegacy below.
        if (isPresetZero) {
            m_setup.emplace();
            m_mask |= Setup;
        }
    }
    // This has to wait until both parts are read, since the values arrive with the global fields
    // but belong to the video part. When either part is absent they are dropped.
    if (v < 74 && m_global && m_video)
        m_video->setLegacyImageControls(old.brightness, old.contrast, old.lowlight, old.gain);
    if (v < 76 && isPresetZero && m_setup)
        m_setup->takeOverLegacy(v);

    m_fadeTimeLimited = false;
    if (v >= 190) {
        in.read(m_fadeTime, QStringLiteral("fadeTime"));
    } else if (v >= 21) {
        uint32_t t = 0;
        in.read(t, QStringLiteral("fadeTime"));
        // The unsigned value may exceed the signed member. A stored 3000000000 becomes 2147483647
        // with the flag set; 500 stays 500 with the flag clear.
        m_fadeTimeLimited = t > 0x7FFFFFFF;
        m_fadeTime = int32_t(std::min<uint32_t>(t, 0x7FFFFFFF));
    } else {
        // Versions before 21 have no fade time, so one left from an earlier read is cleared.
        m_fadeTime = 0;
    }
    // The version test must come first, because partFollows consumes an empty group and throws on
    // an unexpected tag.
    if (v >= 132 && partFollows(in, QStringLiteral("featureProperties"), FeatureCapturePropertiesType)) {
        m_feature.emplace();
        readFeatureProperties(in, *m_feature);
    }
    // Parts present in the file mark themselves, so the invariant holds for any mask byte.
    if (m_global) m_mask |= Global;
    if (m_video) m_mask |= Video;
    if (m_feature) m_mask |= Feature;
}

// The object id and m_fadeTimeLimited are not compared, so a preset whose fade time was capped can
// equal one that stored the maximum itself.
bool CapturePreset::operator==(const CapturePreset& o) const
{
    return m_name == o.m_name && m_fadeTime == o.m_fadeTime && m_mask == o.m_mask && m_global == o.m_global
        && m_video == o.m_video && m_setup == o.m_setup && m_feature == o.m_feature;
}

int32_t ActivePresetInfo::typeId() const { return ActivePresetInfoType; }

// Before version 71 one preset covered all three kinds, so a stored id of 5 becomes 5 in each
// member.
void ActivePresetInfo::read(InStream& in)
{
    if (in.getVersion() >= 71) {
        in.read(globalPropsPresetId, QStringLiteral("globalPropsPresetId"));
        in.read(videoPropsPresetId, QStringLiteral("videoPropsPresetId"));
        in.read(setupPropsPresetId, QStringLiteral("setupPropsPresetId"));
    } else {
        uint32_t id = 0xFFFFFFFF;
        in.read(id, QStringLiteral("id"));
        globalPropsPresetId = videoPropsPresetId = setupPropsPresetId = id;
    }
}

void ActivePresetInfo::write(OutStream& out) const
{
    out.write(globalPropsPresetId, QStringLiteral("globalPropsPresetId"));
    out.write(videoPropsPresetId, QStringLiteral("videoPropsPresetId"));
    out.write(setupPropsPresetId, QStringLiteral("setupPropsPresetId"));
}

}  // namespace ShowObjects
