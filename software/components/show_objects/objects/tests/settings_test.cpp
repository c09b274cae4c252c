/*
 * Checks that controller settings are read from files of many versions and that passcodes move
 * from clear text or a fast digest to a slow salted hash without locking anyone out. A builder
 * lays out the settings tokens of one version; the tests read them, compare fields and defaults,
 * then write the object again to see which fields and which password form are stored. The passcode
 * tests work on the strings alone, through hashing, matching and normalising. The two parts meet
 * at the web password, which old files hold in the clear and a save must hash.
 */
#include "show_objects/objects/settings/controller_settings.h"
#include "show_objects/objects/settings/stored_passcode.h"

#include "support/token_stream.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// Writes a settings object as a file of the given version would hold it.
Tokens legacySettings(uint16_t v)
{
    TokenWriter w;
    w.base().put("dhcpEnabled", false).put("ipAddress", uint32_t(0x0A000001)).put("subnetMask", uint32_t(0xFFFFFF00))
        .put("defaultGateway", uint32_t(0x0A0000FE)).put("webPort", uint16_t(8080)).put("webPassword", QString("1234"))
        .put("screenResolution", uint8_t(2)).put("inactivityTimeout", uint8_t(3));
    // Absent before version 8, where the reader must leave the layout at 0.
    if (v >= 8)
        w.put("keyboardLayout", uint8_t(4));
    w.put("enableSyslog", true).put("syslogAddress", uint32_t(0x0A000002));
    if (v >= 94)
        w.put("edmxDhcpEnabled", true).put("edmxIpAddress", uint32_t(0xC0A80001)).put("edmxSubnetMask", uint32_t(0xFFFF0000))
            .put("edmxDefaultGateway", uint32_t(0xC0A800FE));
    // Writes edmxIpAddress1 to edmxIpAddress7. Only versions 116 to 171 hold them; the reader has
    // to consume them although the settings no longer keep them.
    if (v >= 116 && v < 172)
        for (int i = 1; i <= 7; ++i)
            w.put(QString("edmxIpAddress%1").arg(i), uint32_t(i));
    // This flag ends two versions later than the numbered addresses, so files of 172 and 173 hold
    // it without them. The two ranges cannot share one check in the reader.
    if (v >= 117 && v < 174)
        w.put("edmxUseSingleIp", true);
    if (v >= 172)
        w.put("artNetProtocolId", uint8_t(14));
    if (v >= 232)
        w.put("ndiDhcpEnabled", false).put("ndiIpAddress", uint32_t(0xAC100001)).put("ndiSubnetMask", uint32_t(0xFFF00000))
            .put("ndiDefaultGateway", uint32_t(0xAC1000FE));
    return w.tokens();
}

}  // namespace

TEST(ControllerSettings, VersionTable)
{
    struct Case { uint16_t v; uint8_t keyboard; bool edmxDhcp; uint32_t edmxIp; uint8_t artNet; bool ndiDhcp; uint32_t ndiIp; };
    // Each row changes what the file holds or lies just beside such a change. Missing fields take
    // the defaults: 255 for the Art-Net id, DHCP on for NDI and off for the second network.
    // Version 150 brings the numbered addresses, and 173 the single-address flag without them.
    const Case cases[] = {
        {7, 0, false, 0, 255, true, 0},
        {8, 4, false, 0, 255, true, 0},
        {94, 4, true, 0xC0A80001, 255, true, 0},
        {150, 4, true, 0xC0A80001, 255, true, 0},
        {173, 4, true, 0xC0A80001, 14, true, 0},
        {231, 4, true, 0xC0A80001, 14, true, 0},
        {232, 4, true, 0xC0A80001, 14, false, 0xAC100001},
        {280, 4, true, 0xC0A80001, 14, false, 0xAC100001},
    };
    for (const Case& c : cases) {
        TokenInStream in(legacySettings(c.v), c.v);
        ControllerSettings s;
        ASSERT_NO_THROW(s.read(in)) << c.v;
        // Shows that the retired fields were consumed too, since they have no member to compare.
        EXPECT_TRUE(in.atEnd()) << c.v;
        EXPECT_FALSE(s.dhcpEnabled);
        EXPECT_EQ(s.webPort, 8080);
        EXPECT_EQ(s.keyboardLayout, c.keyboard) << c.v;
        EXPECT_EQ(s.edmxDhcpEnabled, c.edmxDhcp) << c.v;
        EXPECT_EQ(s.edmxIpAddress, c.edmxIp) << c.v;
        EXPECT_EQ(s.artNetProtocolId, c.artNet) << c.v;
        EXPECT_EQ(s.ndiDhcpEnabled, c.ndiDhcp) << c.v;
        EXPECT_EQ(s.ndiIpAddress, c.ndiIp) << c.v;
        EXPECT_TRUE(s.webPasswordMatches("1234"));
    }
}

TEST(ControllerSettings, ObsoleteAddressesAreNotWrittenBackAndPasswordIsHashed)
{
    // Version 150 lies within both retired ranges, so this file holds the seven addresses and the
    // flag.
    TokenInStream in(legacySettings(150), 150);
    ControllerSettings s;
    s.read(in);
    TokenOutStream out;
    s.write(out);
    for (const Token& t : out.tokens()) {
        // The current field shares the prefix with the seven retired ones, hence the exception for
        // its exact name.
        EXPECT_FALSE(t.key.startsWith("edmxIpAddress") && t.key != "edmxIpAddress") << t.key.toStdString();
        EXPECT_NE(t.key, "edmxUseSingleIp");
        if (t.key == "webPassword") {
            EXPECT_NE(t.value.toString(), "1234");
            EXPECT_TRUE(StoredPasscode::isHashed(t.value.toString()));
        }
    }
    ControllerSettings back;
    // The saved tokens are read as version 280, so the password arrives as a hash this time and
    // must still accept 1234.
    TokenInStream in2(out.tokens(), 280);
    back.read(in2);
    EXPECT_TRUE(back.webPasswordMatches("1234"));
    EXPECT_FALSE(back.webPasswordMatches("4321"));
}

TEST(ControllerSettings, DefaultsAndRoundTrip)
{
    ControllerSettings s;
    EXPECT_TRUE(s.dhcpEnabled);
    EXPECT_EQ(s.webPort, 80);
    EXPECT_EQ(s.artNetProtocolId, 255);
    EXPECT_FALSE(s.edmxDhcpEnabled);
    EXPECT_TRUE(s.ndiDhcpEnabled);
    s.setWebPassword("secret");
    s.ndiIpAddress = 0x01020304;
    s.keyboardLayout = 9;
    EXPECT_EQ(roundTrip(s), s);
}

TEST(StoredPasscode, HashedAndClearForms)
{
    const QString stored = StoredPasscode::hash("0042");
    EXPECT_TRUE(StoredPasscode::isHashed(stored));
    EXPECT_FALSE(stored.contains("0042"));
    EXPECT_NE(StoredPasscode::hash("0042"), stored);  // fresh salt each time
    EXPECT_TRUE(StoredPasscode::matches(stored, "0042"));
    EXPECT_FALSE(StoredPasscode::matches(stored, "0043"));
    EXPECT_TRUE(StoredPasscode::matches("0042", "0042"));  // clear value from an old file
    // Normalising a current hash must change nothing, or each save would store a different value.
    // A clear value such as 7 is hashed.
    EXPECT_EQ(StoredPasscode::normalised(stored), stored);
    EXPECT_TRUE(StoredPasscode::matches(StoredPasscode::normalised("7"), "7"));
    // An empty passcode stays empty instead of being hashed, and it matches only an empty entry.
    EXPECT_EQ(StoredPasscode::hash(""), "");
    EXPECT_TRUE(StoredPasscode::matches("", ""));
    EXPECT_FALSE(StoredPasscode::matches("", "1"));
}

// What each stored form accepts, and what it becomes at the next save.
TEST(StoredPasscode, FormsAcceptedAndStoredSlowlyHashed)
{
    // Written by an earlier build: sha256 of the salt bytes followed by "0042".
    const QString legacySha =
        "sha256$00112233445566778899aabbccddeeff$3e20bd76d9872fbf31a91365570852bddbd38d9206abc06b820a65f818247b79";
    const QString argon = StoredPasscode::hash("0042");
    QString truncated = argon;
    truncated.chop(10);
    QString flipped = argon;
    // Swaps one character for A, or for B if it was A already, so the digest is sure to differ
    // while length and alphabet stay valid.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        QString stored;
        bool acceptsRight;      // "0042" matches
        bool keptAtSave;        // normalised() leaves it as it is
        bool savedFormAccepts;  // what normalised() stores still accepts "0042"
    };
    // The damaged forms share one rule: a value that begins like a hash is kept as it is and
    // matches nothing. Treating it as clear text would hash the damaged string into a new
    // passcode. In the sha256 form the prefix, 32 salt digits and second dollar sign take 40
    // characters, so the upper-case row changes the digest alone.
    const Case cases[] = {
        {"new form", argon, true, true, true},
        {"clear value from an old file", "0042", true, false, true},
        {"earlier sha256 form", legacySha, true, false, true},
        {"earlier sha256 form, upper-case digest", legacySha.left(40) + legacySha.mid(40).toUpper(), true, false, true},
        {"new form, truncated", truncated, false, true, false},
        {"new form, digest changed", flipped, false, true, false},
        {"new form, overlong", argon + QString(200, 'a'), false, true, false},
        {"sha256 form, short digest", legacySha.left(legacySha.size() - 2), false, true, false},
        {"sha256 form, salt not hex", QString(legacySha).replace(8, 2, "zz"), false, true, false},
        {"prefix only", "$argon2id$", false, true, false},
        {"wrapped form, nothing after the salt", "sha256+argon2id$00112233445566778899aabbccddeeff$", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StoredPasscode::matches(c.stored, "0042"), c.acceptsRight);
        EXPECT_FALSE(StoredPasscode::matches(c.stored, "0043"));
        const QString saved = StoredPasscode::normalised(c.stored);
        EXPECT_EQ(saved == c.stored, c.keptAtSave);
        // Holds for the damaged forms too, since they are recognised by how they begin and not by
        // whether they can be checked.
        EXPECT_TRUE(StoredPasscode::isHashed(saved));
        EXPECT_EQ(StoredPasscode::matches(saved, "0042"), c.savedFormAccepts);
        if (!c.keptAtSave) {
            // Moved to the slow hash: nothing of the clear value or the fast digest remains.
            EXPECT_FALSE(saved.contains("0042"));
            EXPECT_FALSE(saved.contains("3e20bd76"));
            // Searched for anywhere, not just at the start. The passcode behind an old sha256
            // digest is not known at save time, so the digest itself is hashed and the result
            // keeps the old salt in front.
            EXPECT_TRUE(saved.contains("$argon2id$"));
            EXPECT_EQ(StoredPasscode::normalised(saved), saved);
            EXPECT_FALSE(StoredPasscode::matches(saved, "0043"));
        }
    }
}

TEST(StoredPasscode, NewFormIsLibsodiumArgon2idAtInteractiveLimits)
{
    const QString stored = StoredPasscode::hash("\xc3\xa9t\xc3\xa9 2024");  // non-ASCII survives as UTF-8
    // The header states the cost: 65536 KiB, which is 64 MiB of memory, two passes and one lane. A
    // change in these settings would fail here before it slowed down or weakened new hashes.
    EXPECT_TRUE(stored.startsWith("$argon2id$v=19$m=65536,t=2,p=1$"));
    EXPECT_TRUE(StoredPasscode::matches(stored, QString::fromUtf8("\xc3\xa9t\xc3\xa9 2024")));
    // Accented and plain letters are different passcodes; folding them together would accept a
    // wrong entry.
    EXPECT_FALSE(StoredPasscode::matches(stored, "ete 2024"));
}
