/*
 * Tests how VideoCaptureProperties is written, read and compared, with lists of tokens in place of
 * a file. Tests of the present form write an object to a TokenOutStream and read its tokens back
 * as version 280. Tests of older versions put the tokens together by hand: source kind, input and
 * source settings first, then tail() for the common part. The order of these tokens must match the
 * reader's version limits, so a limit changed there has to change here too.
 */
#include "show_objects/objects/presets/video_capture_properties.h"

#include "support/token_stream.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// Leftover tokens throw, so a field the reader fails to consume is noticed even when the values it
// did read look right.
VideoCaptureProperties readVideo(const Tokens& tokens, uint16_t version)
{
    TokenInStream in(tokens, version);
    VideoCaptureProperties p;
    p.read(in);
    if (!in.atEnd())
        throw std::runtime_error("tokens left");
    return p;
}

// The common tail of a file of the given version after the source settings.
void tail(TokenWriter& w, uint16_t v, uint16_t hue = 0x1000, uint8_t rateIndex = 2)
{
    w.put("", QRect(1, 2, 30, 40));
    // The input area is a whole rectangle from version 7 on and only a size before that.
    if (v > 6)
        w.put("", QRect(0, 0, 1280, 720));
    else
        w.put("", QSize(1280, 720));
    if (v >= 3)
        w.put("", int32_t(2));
    // Four different numbers, so that a test can tell which one it got: the third is the lowlight
    // of 13 in the version-79 test.
    if (v > 73)
        w.put("", uint16_t(11)).put("", uint16_t(12)).put("", uint16_t(13)).put("", uint16_t(14));
    // The HDMI row at version 200 expects its tint from this hue: 0x1000 + 0x8000 = 0x9000.
    if (v >= 80)
        w.put("", hue).put("", uint16_t(0x1234));
    if (v > 246)
        w.put("", uint16_t(0x4444));
    if (v > 130)
        w.put("", uint8_t(2)).put("", uint8_t(1));
    // The rate is a double in hertz from version 239 and a table index from 131 to 238, where 2
    // gives 25 Hz. Earlier files hold no rate and the reader keeps 60.
    if (v >= 239)
        w.put("", 50.0);
    else if (v >= 131)
        w.put("", rateIndex);
}

}  // namespace

TEST(VideoCapture, DefaultWritesTheDocumentedSequence)
{
    TokenOutStream out;
    VideoCaptureProperties().write(out);
    QVariantList values;
    for (const Token& t : out.tokens())
        values.push_back(t.value);
    // In order: source kind, input, DVI size, two areas, scaler aspect, four controls, hue,
    // saturation, tint, the genlock pair and the rate in hertz.
    const QVariantList expected{0, 0u, QSize(1920, 1080), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), 0,
                                0x8000u, 0x8000u, 0x8000u, 0x8000u, 0u, 0x7FFFu, 0x8000u, 1u, 0u, 60.0};
    EXPECT_EQ(values, expected);
}

// Rate, genlock and tint are moved off their defaults so that a lost field shows up as inequality.
// The rate is not fractional because that flag does not survive reading, and HDSDI_B is absent
// because it never compares equal.
TEST(VideoCapture, RoundTripOfEverySourceKind)
{
    std::vector<VideoCaptureProperties> values(6);
    values[0].setDviSource(2, {1280, 1024});
    values[1].setHdSdiSource(CaptureSource_HDSDI, 1, {1280, 720});
    values[2].setScreenSource(3);
    values[3].setRudarSource(4, true);
    values[4].setNdiSource({"Studio (Cam 1)", "10.0.0.5:5961"});
    values[5].setHdmiSource(1, {3840, 2160});
    for (auto& v : values) {
        v.frameRate = {30, false};
        v.genlock = {2, 1};
        v.tint = 0x1111;
        TokenOutStream out;
        v.write(out);
        EXPECT_EQ(readVideo(out.tokens(), 280), v) << v.sourceType;
    }
}

// The resolution passed to the setter does not come back: after reading, the settings hold
// std::monostate and hdSdiProperties() throws, whereas asking for another kind's settings aborts.
TEST(VideoCapture, HdSdiBHasNoStoredSettings)
{
    VideoCaptureProperties b;
    b.setHdSdiSource(CaptureSource_HDSDI_B, 0, {1920, 1080});
    TokenOutStream out;
    b.write(out);
    const VideoCaptureProperties back = readVideo(out.tokens(), 280);
    EXPECT_EQ(back.sourceType, CaptureSource_HDSDI_B);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(back.settings));
    EXPECT_THROW(back.hdSdiProperties(), std::bad_variant_access);
    EXPECT_FALSE(back == back);  // kind 6 never compares equal
    EXPECT_FALSE(back.sameSource(back));
}

// The stream holds one number for the rate. 60 with the fractional flag is written as 60 * 1000 /
// 1001, about 59.94, and comes back as that nominal rate without the flag, so compare hertz() and
// not nominal.
TEST(VideoCapture, FractionalRateReadsBackAsNominalWithTheSameHertz)
{
    VideoCaptureProperties p;
    p.frameRate = {60, true};
    TokenOutStream out;
    p.write(out);
    const VideoCaptureProperties back = readVideo(out.tokens(), 280);
    EXPECT_FALSE(back.frameRate.fractional);
    EXPECT_DOUBLE_EQ(back.frameRate.nominal, 60 * 1000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(back.frameRate.hertz(), p.frameRate.hertz());
}

TEST(VideoCapture, OlderVersionTable)
{
    // storedKind goes into the tokens and kind is what the reader must make of it; they differ for
    // HDMI and NDI at version 150. An empty resolution is not checked.
    struct Case {
        const char* what;
        uint16_t v;
        int32_t storedKind;
        int32_t kind;
        uint8_t input;
        QSize resolution;  // for kinds with a resolution
        uint16_t tint;
        double rate;
    };
    // Up to version 242 DVI and SDI store a mode number, where DVI mode 6 gives 1280 x 720 and SDI
    // mode 3 gives 720 x 576; from 243 they store the size itself.
    const Case cases[] = {
        {"HDMI v200 takes tint from hue", 200, 9, 9, 3, {1920, 1080}, 0x9000, 25},
        {"HDMI v150 becomes media server", 150, 9, 7, 3, {}, 0x8000, 25},
        {"NDI v150 becomes media server", 150, 8, 7, 3, {}, 0x8000, 25},
        {"DVI v242 mode 6", 242, 0, 0, 3, {1280, 720}, 0x8000, 50},
        {"DVI v84 has no input, extra values", 84, 0, 0, 0, {1280, 720}, 0x8000, 60},
        {"SDI v200 mode 3", 200, 4, 4, 3, {720, 576}, 0x8000, 25},
        {"SDI v243 size", 243, 4, 4, 3, {1024, 512}, 0x8000, 50},
        {"v130 keeps 60 Hz and genlock", 130, 0, 0, 3, {1280, 720}, 0x8000, 60},
        {"rate index past table keeps 60", 200, 5, 5, 3, {}, 0x8000, 60},
        {"v5 input area stored as a size", 5, 0, 0, 0, {1280, 720}, 0x8000, 60},
        {"v2 has no scaler aspect", 2, 0, 0, 0, {1280, 720}, 0x8000, 60},
        {"v50 screen skips an old value", 50, 5, 5, 0, {}, 0x8000, 60},
    };
    for (const Case& c : cases) {
        const uint16_t v = c.v;
        TokenWriter w;
        w.put("", c.storedKind);
        if (v >= 85)
            w.put("", uint8_t(3));
        switch (c.storedKind) {
        case 0:
            if (v > 242) {
                w.put("", QSize(1024, 512));
            } else {
                w.put("", int32_t(6));
                if (v < 88)
                    w.put("", uint32_t(0));
                if (v > 1 && v < 237)
                    w.put("", int32_t(0)).put("", int32_t(0));
            }
            break;
        case 4:
            if (v > 242)
                w.put("", QSize(1024, 512));
            else
                w.put("", int32_t(3));
            break;
        case 5:
            if (v > 40 && v < 102)
                w.put("", uint32_t(0));
            if (v > 102 && v < 191)
                w.put("", int32_t(0x103));
            break;
        case 8:
            if (v >= 190)
                w.put("", QString("n")).put("", QString("a"));
            else if (v > 102)  // read as media server: an int32 input, no invert flag yet
                w.put("", int32_t(0x203));
            break;
        case 9:
            // From 190 to 241 HDMI stores no size, and the version-200 row expects 1920 x 1080.
            if (v >= 190) {
                if (v > 241)
                    w.put("", QSize(1024, 512));
            } else if (v > 102) {
                w.put("", int32_t(0x203));
            }
            break;
        }
        // The row's text picks the index: the one containing "past table" gets 9 and must stay at
        // 60 Hz, so keep those words when rewording it.
        tail(w, v, 0x1000, std::string(c.what).find("past table") != std::string::npos ? 9 : 2);
        VideoCaptureProperties p;
        ASSERT_NO_THROW(p = readVideo(w.tokens(), v)) << c.what;
        EXPECT_EQ(p.sourceType, c.kind) << c.what;
        EXPECT_EQ(p.input, c.input) << c.what;
        if (c.kind == CaptureSource_DVI) {
            EXPECT_EQ(p.dviProperties().resolution, c.resolution) << c.what;
        }
        if (c.kind == CaptureSource_HDSDI) {
            EXPECT_EQ(p.hdSdiProperties().resolution, c.resolution) << c.what;
        }
        if (c.kind == CaptureSource_HDMI) {
            EXPECT_EQ(p.hdmiProperties().resolution, c.resolution) << c.what;
        }
        EXPECT_EQ(p.tint, c.tint) << c.what;
        EXPECT_DOUBLE_EQ(p.frameRate.nominal, c.rate) << c.what;
        // Genlock is stored from version 131 on; before that the reader must leave {1, 0}.
        if (v <= 130) {
            EXPECT_EQ(p.genlock, (GenlockSource{1, 0})) << c.what;
        }
    }
}

TEST(VideoCapture, OldAnalogueSourcesBecomeDviAndKeepTheirControls)
{
    // Component input in a version-79 file: brightness, contrast and saturation
    // come from the source settings, not from the common part.
    TokenWriter w;
    w.put("", int32_t(1));  // no input number before version 85
    w.put("", int32_t(0)).put("", int32_t(100)).put("", int32_t(200)).put("", int32_t(300)).put("", int32_t(400));
    tail(w, 79);
    const VideoCaptureProperties p = readVideo(w.tokens(), 79);
    EXPECT_EQ(p.sourceType, CaptureSource_DVI);
    EXPECT_EQ(p.dviProperties().resolution, QSize(1920, 1080));
    EXPECT_EQ(p.brightness, 100);
    EXPECT_EQ(p.contrast, 200);
    EXPECT_EQ(p.saturation, 300);
    EXPECT_EQ(p.lowlight, 13);
    EXPECT_EQ(p.hue, 0);

    // S-video in a version-75 file: hue and saturation are overridden by the v < 80 rule.
    TokenWriter s;
    s.put("", int32_t(2)).put("", int32_t(0)).put("", int32_t(5)).put("", int32_t(6));
    s.put("", int32_t(7)).put("", int32_t(8)).put("", int32_t(9));
    tail(s, 75);
    const VideoCaptureProperties q = readVideo(s.tokens(), 75);
    EXPECT_EQ(q.sourceType, CaptureSource_DVI);
    EXPECT_EQ(q.brightness, 7);
    EXPECT_EQ(q.sharpness, 9);
    EXPECT_EQ(q.hue, 0);
    EXPECT_EQ(q.saturation, 0x7FFF);
}

TEST(VideoCapture, SameSourceAndNames)
{
    VideoCaptureProperties a, b;
    a.setScreenSource(1);
    b.setScreenSource(1);
    b.activeArea = QRect(5, 5, 10, 10);
    // The active area counts for equality but not for sameSource(), which asks only whether the
    // picture comes from the same place.
    EXPECT_TRUE(a.sameSource(b));
    EXPECT_FALSE(a == b);
    VideoCaptureProperties n1, n2;
    n1.setNdiSource({"a", "x"});
    n2.setNdiSource({"b", "x"});
    EXPECT_FALSE(n1.sameSource(n2));
    EXPECT_EQ(captureSourceName(CaptureSource_HDSDI), "HDSDI A");
    EXPECT_EQ(captureSourceName(2), "???");
    EXPECT_EQ(genlockSourceName(0, 1), "Ref In");
    EXPECT_EQ(genlockSourceName(2, 0), "SDI A");
    EXPECT_EQ(genlockSourceName(9, 0), "Invalid source");
    EXPECT_EQ(scalerAspectName(3), "16:9 Content");
    EXPECT_EQ(scalerAspectName(4), "");
}

TEST(VideoCaptureDeathTest, AccessorOfAnotherKindIsFatal)
{
    VideoCaptureProperties p;
    // A default object is of kind DVI, so the NDI accessor stops the process. The text is matched
    // against the child's error output, so rewording the asserted condition breaks this test.
    EXPECT_DEATH(p.ndiProperties(), "sourceType == CaptureSource_NDI");
}
