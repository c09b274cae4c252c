/*
 * Pins down how a device node finds its type in a fixture library, decodes the raw bytes of its
 * features, and sorts firmware version pairs into unset, matched and mismatched. The nodes are
 * built in place and their fields are set by hand, so no database is opened. The last test follows
 * a fixture to its node through two lookups passed in as lambdas, with the answer returned through
 * an out parameter that a failed lookup must leave alone.
 */
#include "show_objects/objects/devices/node.h"

#include "show_support/test_templates.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

TEST(Node, UnknownTypeAndKnownType)
{
    FixtureLibrary library;
    library.addShowTemplate(panelTemplate({2, 2, 2, 0}, "Two", {{4, 4}, {2, 2}}), 280);
    // The library holds only type 2,2,2, so 9,9,9 finds nothing. The node then takes a placeholder
    // name and no layers, yet still lists one module of 0 x 0, so code that reads the first module
    // size has an entry to read.
    const Node unknown({}, 1, {9, 9, 9, 0}, library);
    EXPECT_EQ(unknown.name, "Unknown fixture");
    EXPECT_EQ(unknown.layerCount, 0u);
    EXPECT_EQ(unknown.moduleSizes, QVector<QSize>{QSize(0, 0)});
    const Node known({}, 1, {2, 2, 2, 5}, library);  // the variant is not part of a device's type
    EXPECT_EQ(known.name, "Two");
    EXPECT_EQ(known.layerCount, 2u);
    EXPECT_EQ(known.calibrationFeatureIds, (QVector<uint8_t>{255, 255}));
    // Index 5 lies past the two layers. Calibration then answers 255 and width answers 0 instead
    // of reading outside the lists.
    EXPECT_EQ(known.layerCalibrationValue(5), 255u);
    EXPECT_EQ(known.layerWidthValue(5), 0u);
}

TEST(Node, FeatureValueDecoding)
{
    Node n;
    struct Case { QByteArray value; uint32_t expected; };
    // Bytes are big-endian: 01 02 is 1 * 256 + 2 = 258. Three bytes fill a 32-bit word from the
    // top, so 01 02 03 gives 0x01020300 and not 0x00010203, and a fifth byte is dropped.
    const Case cases[] = {
        {QByteArray("\x80", 1), 128},
        {QByteArray("\x01\x02", 2), 258},
        {QByteArray(), 0},
        {QByteArray("\x01\x02\x03", 3), 0x01020300},
        {QByteArray("\x01\x02\x03\x04\x05", 5), 0x01020304},
    };
    for (const Case& c : cases) {
        n.currentFeatureValues[7] = c.value;
        EXPECT_EQ(n.featureInt(7), c.expected) << c.value.toHex().constData();
    }
    EXPECT_EQ(n.featureInt(255), 0u);
    // A pending value wins over the current one, so the feature now reads 9. Passing false asks
    // for the current value, which still holds the five bytes left by the last case.
    n.pendingFeatureValues[7] = {QByteArray("\x09", 1)};
    EXPECT_EQ(n.featureInt(7), 9u);
    EXPECT_EQ(n.featureValue(7, false), QByteArray("\x01\x02\x03\x04\x05", 5));
    // Three bytes do not make a 16-bit value, and the answer 0xFFFFFFFF is one that no real 16-bit
    // value can equal.
    n.currentFeatureValues[0] = QByteArray("\x01\x02\x03", 3);
    EXPECT_EQ(n.featureUInt16(true), 0xFFFFFFFFu);
    n.currentFeatureValues[0] = QByteArray("\x12\x34", 2);
    EXPECT_EQ(n.featureUInt16(false), 0x1234u);
    n.currentFeatureValues[1] = "SN-0042";
    EXPECT_EQ(n.serialNumberText(), "SN-0042");
    n.moduleSizes = {QSize(4, 4), QSize(2, 3)};
    // 4 * 4 + 2 * 3 = 22.
    EXPECT_EQ(n.totalPixels(), 22u);
}

TEST(Node, VersionPairTable)
{
    struct Case { uint8_t b0, b1; bool mismatch; uint32_t matched; bool matchedSet; };
    // Order matters in the pair: 255,0 means unset, while 0,255 is a mismatch. Two zeros match
    // with value 0 but do not count as a matched set, which needs equal bytes other than zero, as
    // in 3,3.
    const Case cases[] = {{255, 0, false, 0xFFFFFFFF, false}, {3, 3, false, 3, true}, {3, 4, true, 0xFFFFFFFF, false},
                          {0, 255, true, 0xFFFFFFFF, false}, {0, 0, false, 0, false}};
    for (const Case& c : cases) {
        const FirmwareRecord r{{c.b0, c.b1, 1, 2, 3, 4, 5, 6}};
        EXPECT_EQ(VersionPair::isMismatch(r), c.mismatch) << int(c.b0) << "," << int(c.b1);
        EXPECT_EQ(VersionPair::matched(r), c.matched);
        EXPECT_EQ(VersionPair::isMatchedSet(r), c.matchedSet);
        // For a matched set the copy zeroes the pair and keeps the other six bytes, so records
        // that differ only in their matched version compare equal. In the other cases the whole
        // record is blanked.
        const FirmwareRecord masked = VersionPair::maskedCopy(r);
        const FirmwareRecord expected = c.matchedSet ? FirmwareRecord{{0, 0, 1, 2, 3, 4, 5, 6}} : FirmwareRecord{};
        EXPECT_EQ(masked, expected);
    }
    EXPECT_TRUE(VersionPair::isUnset({{255, 0}}));
    EXPECT_TRUE(VersionPair::isMatchedZero({{0, 0}}));
}

TEST(Node, DeviceFirmwareOfLinkedFixtures)
{
    Node node;
    node.firmware = {{4, 4, 9, 9, 9, 9, 9, 9}};
    OnlineFixture link;
    link.nodeId = 3;
    const auto links = [&](uint32_t id) -> const OnlineFixture* { return id == 10 ? &link : nullptr; };
    const auto nodes = [&](uint32_t id) -> const Node* { return id == 3 ? &node : nullptr; };
    // Filled with ones so that a failed lookup can be seen to leave it untouched.
    FirmwareRecord out{{1, 1, 1, 1, 1, 1, 1, 1}};
    EXPECT_FALSE(fixtureDeviceFirmware(11, out, links, nodes));
    EXPECT_EQ(out, (FirmwareRecord{{1, 1, 1, 1, 1, 1, 1, 1}}));
    EXPECT_TRUE(fixtureDeviceFirmware(10, out, links, nodes));
    EXPECT_EQ(out, node.firmware);
    link.nodeId = 4;  // dangling link: not linked
    EXPECT_FALSE(fixtureDeviceFirmware(10, out, links, nodes));
    EXPECT_EQ(OnlineFixture().clone()->objectId(), -1);
}
