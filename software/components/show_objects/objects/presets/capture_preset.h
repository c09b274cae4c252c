#pragma once
#include "show_objects/objects/stream_support/stream.h"
#include "show_objects/objects/presets/transformations.h"
#include "show_objects/objects/presets/video_capture_properties.h"

#include "show_objects/fixture_library/fixture_type_key.h"

#include <optional>
#include <vector>

namespace ShowObjects {

struct GlobalScreenProperties {
    uint32_t gammaCurve = 0;
    uint8_t maxBrightness = 100;
    uint16_t colourTemp = 6500;
    bool operator==(const GlobalScreenProperties& o) const
    {
        return gammaCurve == o.gammaCurve && maxBrightness == o.maxBrightness && colourTemp == o.colourTemp;
    }
};

struct FeatureValue {
    uint8_t featureId = 0;
    QByteArray value;
    bool operator==(const FeatureValue& o) const { return featureId == o.featureId && value == o.value; }
};

struct FixtureFeatureSet {
    uint16_t fixtureNumber = 0;
    FixtureTypeKey type;
    std::vector<FeatureValue> features;
    bool operator==(const FixtureFeatureSet& o) const
    {
        return fixtureNumber == o.fixtureNumber && type == o.type && features == o.features;
    }
};

struct FeatureCaptureProperties {
    std::vector<FixtureFeatureSet> fixtureFeatures;
    bool operator==(const FeatureCaptureProperties& o) const { return fixtureFeatures == o.fixtureFeatures; }
};

// A recallable state of the video input and the screen. Preset 0 is the working
// state; each of the four parts is optional and marked in the mask.
class CapturePreset : public ObjectBase {
public:
    enum Kind : uint8_t { Global = 1, Video = 2, Setup = 4, Feature = 8 };

    CapturePreset() = default;
    // Copies follow the source: a part the source lacks is dropped from the target.
    CapturePreset(const CapturePreset& other);
    CapturePreset& operator=(const CapturePreset& other);

    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    int32_t fadeTime() const { return m_fadeTime; }
    void setFadeTime(int32_t t)
    {
        m_fadeTime = t;
        m_fadeTimeLimited = false;
    }
    // True when the file held a longer fade time than a show holds now and reading set it to the
    // longest one; never stored, so the show's opening can say so.
    bool fadeTimeLimited() const { return m_fadeTimeLimited; }
    uint8_t mask() const { return m_mask; }

    void setGlobalProperties(const GlobalScreenProperties& p);
    void setVideoProperties(const VideoCaptureProperties& p);
    void setSetupProperties(const SetupCaptureProperties& p);
    void setFeatureProperties(const FeatureCaptureProperties& p);
    void clearGlobalProperties();
    void clearVideoProperties();
    void clearSetupProperties();
    void clearFeatureProperties();

    const GlobalScreenProperties* getGlobalProperties() const { return m_global ? &*m_global : nullptr; }
    const VideoCaptureProperties* getVideoProperties() const { return m_video ? &*m_video : nullptr; }
    const SetupCaptureProperties* getSetupProperties() const { return m_setup ? &*m_setup : nullptr; }
    const FeatureCaptureProperties* getFeatureProperties() const { return m_feature ? &*m_feature : nullptr; }

    const DviSettings& dviProperties() const;
    const RudarSettings& rudarProperties() const;
    QString sourceName() const;

    LayerTransformations fixtureTransformations(uint32_t fixtureId) const;
    GroupTransformation groupTransformation(uint32_t groupId) const;
    bool hasFixtureTransformation(uint32_t fixtureId) const;
    bool hasGroupTransformation(uint32_t groupId) const;
    bool setFixtureTransformation(uint32_t fixtureId, const LayerTransformations& list);
    bool setGroupTransformation(uint32_t groupId, const GroupTransformation& record);
    // False when the preset has no set-up part or no entry for the object.
    bool removeFixtureTransformation(uint32_t fixtureId);
    bool removeGroupTransformation(uint32_t groupId);
    void setFixtureSplit(uint32_t fixtureId, bool split);

    bool operator==(const CapturePreset& o) const;
    bool operator!=(const CapturePreset& o) const { return !(*this == o); }

private:
    void checkMask() const;

    QString m_name;
    int32_t m_fadeTime = 0;
    bool m_fadeTimeLimited = false;
    uint8_t m_mask = 0;
    std::optional<GlobalScreenProperties> m_global;
    std::optional<VideoCaptureProperties> m_video;
    std::optional<SetupCaptureProperties> m_setup;
    std::optional<FeatureCaptureProperties> m_feature;
};

// Which stored preset each part of preset 0 last came from.
class ActivePresetInfo : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    uint32_t globalPropsPresetId = 0xFFFFFFFF;
    uint32_t videoPropsPresetId = 0xFFFFFFFF;
    uint32_t setupPropsPresetId = 0xFFFFFFFF;

    bool operator==(const ActivePresetInfo& o) const
    {
        return globalPropsPresetId == o.globalPropsPresetId && videoPropsPresetId == o.videoPropsPresetId
            && setupPropsPresetId == o.setupPropsPresetId;
    }
};

void readFixtureTypeKey(InStream& in, FixtureTypeKey& key, const QString& name);
void writeFixtureTypeKey(OutStream& out, const FixtureTypeKey& key, const QString& name);

}  // namespace ShowObjects
