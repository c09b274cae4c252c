#pragma once
#include "show_objects/objects/stream_support/stream.h"
#include "show_objects/objects/controls/control_universe.h"

#include "pylon_core/version/software_version.h"
#include "fixture_library/drawable_numbers.h"

#include <QSize>
#include <QSizeF>
#include <optional>
#include <set>

class FixtureTemplate;

namespace ShowObjects {

enum InterpolationMode : uint8_t { RealWorld = 0, OneToOne = 1, FreeScale = 2 };
QString scaleModeName(int mode);

struct BackgroundImageScale {
    double showSize = 100.0;
    double imageSize = 100.0;
    bool operator==(const BackgroundImageScale& o) const { return showSize == o.showSize && imageSize == o.imageSize; }
};

// A resolution offered in the capture input's EDID; ordered like a display mode
// (width, height, lower rate first), the preferred flag takes no part.
struct EdidResolution {
    uint32_t hRes = 0;
    uint32_t vRes = 0;
    float rate = 0;
    bool preferred = false;
    bool operator<(const EdidResolution& o) const
    {
        if (hRes != o.hRes) return hRes < o.hRes;
        if (vRes != o.vRes) return vRes < o.vRes;
        return rate < o.rate;
    }
    bool operator==(const EdidResolution& o) const { return hRes == o.hRes && vRes == o.vRes && rate == o.rate; }
    bool sameIncludingFlag(const EdidResolution& o) const { return *this == o && preferred == o.preferred; }
};

// The choices the main window and the DMX settings page offer, by their place in the
// menus and boxes.
constexpr uint8_t kSetupDisplayModeCount = 3;
constexpr uint8_t kLiveDisplayModeCount = 7;
constexpr uint8_t kDmxLossBehaviourCount = 2;
constexpr uint8_t kUniverseBoundaryBehaviourCount = 2;

// The show-wide settings.
class ProjectProperties : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    std::set<EdidResolution> edidResolutionSet() const;
    void setEdidResolutions(const std::set<EdidResolution>& set);
    void setGlobalControlInput(uint32_t protocol);
    void setMotionControlInput(uint32_t protocol);
    void setGlobalControlUniverse(uint16_t n);
    void setMotionControlUniverse(uint16_t n);

    void setScreenLockPassword(const QString& clear);

    uint8_t interpolationMode = RealWorld;
    // The mode as the file held it where it does not fit the byte above: the open check judges
    // it and a copy writes it as it was, never its low byte.
    std::optional<uint32_t> unreadInterpolationMode;
    double dotPitch = 5.21;
    QSize canvasSize;
    QString backgroundImageName;
    QByteArray backgroundImage;
    double backgroundImageOpacity = 0.5;
    BackgroundImageScale backgroundImageScale;
    bool enableRemoteControl = true;
    bool unpatchedDmxOverride = false;
    uint32_t k2MulticastAddress = 0xEFC30001;
    uint8_t dmxLossBehaviour = 0;
    uint32_t dmxUniverseBoundaryBehaviour = 0;
    QString screenLockPassword;  // stored form: see StoredPasscode
    QVector<EdidResolution> edidResolutions;
    uint32_t lockedGlobalPreset = 0xFFFFFFFF;
    uint32_t lockedVideoPreset = 0xFFFFFFFF;
    uint32_t lockedSetupPreset = 0xFFFFFFFF;
    uint32_t lockedFeaturePreset = 0xFFFFFFFF;
    Control::Universe globalControl = Control::Universe::sacn(1);
    Control::Universe motionControl = Control::Universe::sacn(1);
    uint8_t displayMode = 0;
    uint8_t liveDisplayMode = 0;
    // The K2 header value last reported, 0xFFFF while no K2 data arrives; run time only,
    // never written with the show.
    uint32_t k2ProtocolVersion = 0xFFFF;
    Pylon::SoftwareVersion saveVersion;

    bool operator==(const ProjectProperties& o) const;
};

// The EDID resolutions of an old file's flag word.
std::set<EdidResolution> edidResolutionsFromFlags(uint32_t flags);

// Values the application caches from the current project properties.
struct ProjectCache {
    uint8_t interpolationMode = RealWorld;
    double dotPitch = 5.21;
    QSize canvasSize;
};
ProjectCache& currentProject();

// The pixel pitches (millimetres per workspace pixel) the plans, the geometry and the video
// engine can work with. A show file is outside data: a pitch of 0 or a subnormal one makes
// the plan's scale infinite, a huge one its workspace.
constexpr double kMinimumDotPitch = 0.01;
// The top is the one a device type's pitch has too.
constexpr double kMaximumDotPitch = kMaximumLayerPitch;
bool isUsableDotPitch(double pitch);
// A capture resolution's refresh rate: displays offer a few hundred hertz at most.
constexpr float kMaximumEdidRate = 1000.0f;
// Why the project's own numbers (pitch, background scale and opacity, canvas, capture rates)
// cannot be used, for the operator; empty when they can. A show as a whole is checked by
// unusableShowReason (show_numbers.h).
QString unusableProjectReason(const ProjectProperties& project);

bool fitsPlatformSize(const QSizeF& millimetres, const ProjectCache& project = currentProject());
bool pitchesWithin(const FixtureTemplate& t, double minimum, double maximum);
bool suitsDotPitch(const FixtureTemplate& t, double pitch);
bool suitsShowMode(const FixtureTemplate& t, const ProjectCache& project = currentProject());

// Mapping and scaling choices of the MVR wizards.
class MvrPreferences : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    uint8_t mappingMode = 0;
    uint8_t scalingMode = 0;
    double pixelPitchReference = 10.0;
    bool operator==(const MvrPreferences& o) const
    {
        return mappingMode == o.mappingMode && scalingMode == o.scalingMode && pixelPitchReference == o.pixelPitchReference;
    }
};

QString mvrMappingModeName(int mode);
QString mvrScaleModeName(int mode);
QString mvrExportMappingText(int mode);
QString mvrImportMappingText(int mode);

}  // namespace ShowObjects
