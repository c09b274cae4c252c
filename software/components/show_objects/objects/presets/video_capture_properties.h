#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include <QRect>
#include <QSize>
#include <variant>

namespace ShowObjects {

enum CaptureSource : int32_t {
    CaptureSource_DVI = 0,
    OBSOLETE_CaptureSource_COMPONENT = 1,
    OBSOLETE_CaptureSource_SVIDEO = 2,
    OBSOLETE_CaptureSource_CVBS = 3,
    CaptureSource_HDSDI = 4,
    CaptureSource_SCREEN = 5,
    CaptureSource_HDSDI_B = 6,
    CaptureSource_RUDAR = 7,
    CaptureSource_NDI = 8,
    CaptureSource_HDMI = 9,
    CaptureSource_NONE = 10,
};

// Nominal rate and whether the real rate is nominal x 1000 / 1001.
struct FrameRate {
    double nominal = 60.0;
    bool fractional = false;
    double hertz() const { return fractional ? nominal * 1000.0 / 1001.0 : nominal; }
    bool operator==(const FrameRate& o) const { return nominal == o.nominal && fractional == o.fractional; }
};

struct DviSettings { QSize resolution; bool operator==(const DviSettings& o) const { return resolution == o.resolution; } };
struct HdSdiSettings { QSize resolution; bool operator==(const HdSdiSettings& o) const { return resolution == o.resolution; } };
struct RudarSettings { bool invert = false; bool operator==(const RudarSettings& o) const { return invert == o.invert; } };
struct NdiSettings {
    QString name;
    QString address;
    bool operator==(const NdiSettings& o) const { return name == o.name && address == o.address; }
};
struct HdmiSettings { QSize resolution; bool operator==(const HdmiSettings& o) const { return resolution == o.resolution; } };

using CaptureSourceSettings = std::variant<std::monostate, DviSettings, HdSdiSettings, RudarSettings, NdiSettings, HdmiSettings>;

struct GenlockSource {
    int32_t kind = 1;  // 0 internal, 1 DVI, 2 SDI
    uint8_t index = 0;
    bool operator==(const GenlockSource& o) const { return kind == o.kind && index == o.index; }
};

// The video part of a capture preset: source and its settings, areas, image
// controls, scaler aspect, genlock and internal frame rate.
class VideoCaptureProperties {
public:
    VideoCaptureProperties();

    void resetToDvi();
    void setDviSource(uint8_t input, const QSize& resolution);
    void setHdSdiSource(CaptureSource kind, uint8_t input, const QSize& resolution);
    void setScreenSource(uint8_t input);
    void setRudarSource(uint8_t input, bool invert);
    void setNdiSource(const NdiSettings& source);
    void setHdmiSource(uint8_t input, const QSize& resolution);

    // Each requires its source kind (fatal otherwise); a kind whose settings are
    // another alternative throws std::bad_variant_access.
    const DviSettings& dviProperties() const;
    const HdSdiSettings& hdSdiProperties() const;
    const RudarSettings& rudarProperties() const;
    const NdiSettings& ndiProperties() const;
    const HdmiSettings& hdmiProperties() const;

    bool sameSource(const VideoCaptureProperties& other) const;
    bool operator==(const VideoCaptureProperties& other) const;
    bool operator!=(const VideoCaptureProperties& other) const { return !(*this == other); }

    void read(InStream& in);  // content of the group 122
    void write(OutStream& out) const;
    // Files older than 74 store these four with the global part; the preset hands them over.
    void setLegacyImageControls(uint16_t b, uint16_t c, uint16_t l, uint16_t g);

    int32_t sourceType = CaptureSource_DVI;
    uint8_t input = 0;
    CaptureSourceSettings settings;
    QRect activeArea;
    QRect inputArea;
    int32_t scalerAspect = 0;
    uint16_t brightness = 0x8000;
    uint16_t contrast = 0x8000;
    uint16_t lowlight = 0x8000;
    uint16_t gain = 0x8000;
    uint16_t hue = 0;
    uint16_t saturation = 0x7FFF;
    uint16_t sharpness = 0;
    uint16_t tint = 0x8000;
    GenlockSource genlock;
    FrameRate frameRate;

private:
    bool settingsMatter() const;
};

QString captureSourceName(int32_t kind);
QString genlockSourceName(int32_t kind, uint8_t index);
QString scalerAspectName(int32_t value);

}  // namespace ShowObjects
