/*
 * Checks that retired control classes can still be read from old show files and survive being
 * written and read again. Fields are set by hand or laid out token by token for a given file
 * version, then passed through the token streams. The version table is the part to extend when a
 * reader's version limits change.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/obsolete/obsolete_classes.h"

#include "support/token_stream.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

TEST(ObsoleteClasses, VariableAndDmxControlRoundTrip)
{
    ObsoleteVariable v;
    v.userName = "Pan";
    v.type = -3;
    v.negMaxOffset = 10;
    v.posMaxOffset = 20;
    const ObsoleteVariable vb = roundTrip(v);
    EXPECT_EQ(vb, v);
    // Nothing set this field, so the round trip must carry its default of 0xFFFFFFFF rather than
    // 0.
    EXPECT_EQ(vb.controlId, 0xFFFFFFFFu);

    DmxControl d;
    d.name = "Fader";
    d.channel = 12;
    d.endRange = 200;
    TokenOutStream out;
    d.write(out);
    EXPECT_EQ(out.tokens()[0].code, uint32_t(ObsoleteControlType));  // name sits in the nested group
    EXPECT_EQ(roundTrip(d), d);
}

TEST(ObsoleteClasses, Control2VersionTable)
{
    struct Case { uint16_t v; bool hasConstruct; bool hasInput; };
    // Versions sit on both sides of each change: 40 adds the construct fields, 80 turns the guid
    // from four numbers into one value, and 92 adds the input.
    const Case cases[] = {{39, false, false}, {40, true, false}, {79, true, false}, {80, true, false}, {91, true, false}, {92, true, true}};
    for (const Case& c : cases) {
        TokenWriter w;
        w.base();
        if (c.v < 80) {
            // Written high byte first, the four parts spell the same sixteen bytes as the later
            // guid, so one expected value serves both layouts.
            for (uint32_t part : {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u})
                w.put("", part);
        } else {
            w.put("guid", QUuid::fromRfc4122(QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10")));
        }
        w.put("name", QString("c")).put("type", uint16_t(2)).put("channel", uint16_t(5)).put("highChannel", uint16_t(6))
            .put("controlledArrayId", uint32_t(1)).put("controlledObjectId", uint32_t(7)).put("negMaxOffset", uint16_t(1))
            .put("posMaxOffset", uint16_t(2));
        if (c.hasConstruct)
            w.put("contructNumber", uint16_t(33)).put("constructOffset", 1.5f).put("axis", uint8_t(3));
        if (c.hasInput)
            w.put("input", uint8_t(4));
        TokenInStream in = w.reader(c.v);
        ObsoleteControl2 o;
        ASSERT_NO_THROW(o.read(in)) << c.v;
        // A token left over means the reader skipped a field that this version holds.
        EXPECT_TRUE(in.atEnd()) << c.v;
        EXPECT_EQ(o.guid.toRfc4122().toHex(), QByteArray("0102030405060708090a0b0c0d0e0f10")) << c.v;
        EXPECT_EQ(o.constructNumber, c.hasConstruct ? 33 : 0);
        EXPECT_EQ(o.input, c.hasInput ? 4 : 0);
        EXPECT_EQ(roundTrip(o), o);
    }
}
