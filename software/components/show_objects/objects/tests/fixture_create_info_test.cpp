/*
 * Tests the record from which fixtures are created: how it is filled from a template, streamed
 * through clipboard bytes and turned into a pixel layout and back. The record goes out with
 * writeTo, optionally followed by writeDotsOff, and must be read in the same order. Damaged or
 * oversized input has to show in the stream status, so callers check that status before using what
 * was read.
 */
#include "show_objects/objects/creation/fixture_create_info.h"

#include "show_support/test_templates.h"

#include <QBuffer>
#include <QDataStream>
#include <gtest/gtest.h>

#include <cmath>

using namespace ShowObjects;
using namespace ShowObjectsTest;

TEST(FixtureCreateInfo, FromTemplateGivesDefaultLayerRecords)
{
    const FixtureCreateInfo info = FixtureCreateInfo::fromTemplate(panelTemplate({1, 2, 3, 0}, "Two", {{8, 8}, {4, 2}}));
    ASSERT_EQ(info.layers.size(), 2);
    for (const LayerCreateRecord& l : info.layers) {
        EXPECT_DOUBLE_EQ(l.scaleFactor, 1.0);
        EXPECT_EQ(l.intensity, 0xFFFF);
        EXPECT_EQ(l.blue, 0xFFFF);
    }
    EXPECT_EQ(info.layerSizes(), (QVector<QSize>{{8, 8}, {4, 2}}));
    // Infinite spacing is the starting value for a record made from a template, so code that
    // multiplies by it must expect infinity.
    EXPECT_TRUE(std::isinf(info.flexible.pixelSpacing));
    EXPECT_FALSE(info.hasUuid);
}

TEST(FixtureCreateInfo, ClipboardRoundTripDropsTheUuid)
{
    FixtureCreateInfo info = FixtureCreateInfo::fromTemplate(panelTemplate({1, 2, 3, 0}, "Two", {{8, 8}, {4, 2}}));
    info.fixtureNumber = 17.5;
    info.split = true;
    info.uuid = QUuid::createUuid();
    info.hasUuid = true;
    // The unusual values make a field that is dropped or swapped with its neighbour show up in the
    // comparison below; 60000 would not fit a signed 16-bit number.
    info.layers[1] = {{4, 2}, {10.5, -3}, -90, 1, 0.5, 1, 2, 3, 60000};
    info.flexible.isCustom = true;
    info.flexible.layout = 4;
    info.flexible.customPixels = {{1, 2, false}, {3, 4, true}};
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        info.writeTo(out);
        // The dots that are off follow the record as a separate part, so readDotsOff only works on
        // a stream that readFrom has already advanced past the record.
        info.writeDotsOff(out);
    }
    QDataStream in(bytes);
    FixtureCreateInfo back;
    back.readFrom(in);
    back.readDotsOff(in);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(back.typeKey, info.typeKey);
    EXPECT_EQ(back.fixtureNumber, 17.5);
    EXPECT_TRUE(back.split);
    EXPECT_FALSE(back.hasUuid);
    EXPECT_EQ(back.layers, info.layers);
    ASSERT_EQ(back.flexible.customPixels.size(), 2);
    EXPECT_EQ(back.flexible, info.flexible) << "the dot turned off stays off";
}

TEST(FlexibleLayoutParams, DotsTurnedOffOfAGeneratedLayoutSurvive)
{
    FlexibleFixtureInfo info;
    info.layout = FlexibleFixtureInfo::TopToBottom;
    info.maxPixelSpacing = 10;
    info.generatePixels(6);
    info.pixels[1].dotEnabled = false;
    info.pixels[5].dotEnabled = false;
    const FlexibleLayoutParams params = FlexibleLayoutParams::fromInfo(info);
    // Switching dots off does not turn a generated layout into a custom one: the list stays empty,
    // and toInfo has to generate the six pixels again and then switch off numbers 1 and 5.
    EXPECT_TRUE(params.customPixels.isEmpty());
    EXPECT_EQ(params.toInfo(), info);
}

TEST(FixtureCreateInfo, TruncatedOrHostileClipboardDataIsRefused)
{
    FixtureCreateInfo info;
    info.layers.resize(3);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        info.writeTo(out);
    }
    // A layer count far beyond the bytes that follow.
    QByteArray hostile = bytes;
    // Bytes 0 to 15 hold the key and the fixture number; the layer count follows with its high
    // byte first. Writing 0x7F and 0xFF makes it 32767, while only three layers follow. The read
    // must fail and leave no half-filled list of layers.
    hostile[16] = char(0x7F);
    hostile[17] = char(0xFF);
    QDataStream in(hostile);
    FixtureCreateInfo back;
    back.readFrom(in);
    EXPECT_NE(in.status(), QDataStream::Ok);
    EXPECT_TRUE(back.layers.isEmpty());
    QDataStream cut(bytes.left(bytes.size() / 2));
    FixtureCreateInfo half;
    half.readFrom(cut);
    EXPECT_NE(cut.status(), QDataStream::Ok);
}

TEST(FixtureCreateInfo, ClipboardPixelCountsBeyondALayerAreRefused)
{
    // The generated layout of a pasted record is rebuilt from its pixel count, so a
    // hostile count would make billions of pixels.
    struct Case { qint32 count; bool accepted; };
    // The limit is 0xFFFF: the rows step from the last accepted count to the first refused one,
    // and -1 covers a negative count.
    const Case cases[] = {{0, true}, {120, true}, {0xFFFF, true}, {0x10000, false}, {0x7FFFFFFF, false}, {-1, false}};
    for (const Case& c : cases) {
        FixtureCreateInfo info;
        info.layers.resize(1);
        info.flexible.pixelCount = c.count;
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            info.writeTo(out);
        }
        QDataStream in(bytes);
        FixtureCreateInfo back;
        back.readFrom(in);
        EXPECT_EQ(in.status() == QDataStream::Ok, c.accepted) << c.count;
        if (c.accepted)
            EXPECT_EQ(back.flexible.toInfo().pixels.size(), c.count) << c.count;
    }
}

TEST(FlexibleLayoutParams, ToAndFromInfo)
{
    FlexibleLayoutParams p;
    p.layout = 1;
    p.pixelSpacing = 2.0;
    p.pixelCount = 5;
    const FlexibleFixtureInfo info = p.toInfo();
    ASSERT_EQ(info.pixels.size(), 5);
    // The fifth pixel lies four steps of 2 from the start, in the negative direction: 4 * -2 = -8.
    EXPECT_EQ(info.pixels[4], (PixelData{-8, 0, true}));
    const FlexibleLayoutParams back = FlexibleLayoutParams::fromInfo(info);
    EXPECT_EQ(back.pixelCount, 5);
    EXPECT_TRUE(back.customPixels.isEmpty());
    FlexibleFixtureInfo custom;
    custom.takeCustomPixels({{1, 1, true}});
    EXPECT_EQ(FlexibleLayoutParams::fromInfo(custom).customPixels.size(), 1);
    EXPECT_EQ(FlexibleLayoutParams::fromInfo(custom).toInfo(), custom);
}

TEST(FixtureCreateInfo, RecordWithoutLayersAndMovedFromRecords)
{
    FixtureCreateInfo empty;
    empty.fixtureNumber = 3;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        empty.writeTo(out);
    }
    // Bytes 16 and 17 must exist before they are compared, hence at least 18 bytes.
    ASSERT_GE(bytes.size(), 18);
    EXPECT_EQ(bytes.mid(16, 2), QByteArray(2, '\0')) << "the layer count follows the key and the number";
    QDataStream in(bytes);
    FixtureCreateInfo back;
    back.readFrom(in);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(back.layers.isEmpty());
    EXPECT_EQ(back.fixtureNumber, 3);

    FixtureCreateInfo source = FixtureCreateInfo::fromTemplate(panelTemplate({1, 2, 3, 0}, "Two", {{8, 8}, {4, 2}}));
    source.flexible.customPixels = {{1, 2, true}};
    const FixtureCreateInfo moved = std::move(source);
    EXPECT_EQ(moved.layers.size(), 2);
    // Moving must leave both lists of the source empty, not merely unspecified, since the record
    // may be looked at and filled again.
    EXPECT_TRUE(source.layers.isEmpty());
    EXPECT_TRUE(source.flexible.customPixels.isEmpty());
    source = moved; // a moved-from record takes a value again
    EXPECT_EQ(source.layers, moved.layers);
}
