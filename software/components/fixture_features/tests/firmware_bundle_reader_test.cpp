/*
 * Checks how firmware bundle descriptions in XML become parsed bundles, how version texts become
 * four numbers, and how versions are ordered. The constants hold well-formed pieces of a
 * description; the tests join them, wrap them in a bundle element and pass the text to read(),
 * which gives the reader an open in-memory device. A bundle comes back when it is complete and has
 * usable parts. Incomplete or broken input yields fewer bundles or none, with no error to look at.
 */
#include "bundle_files.h"

#include "fixture_features/firmware/firmware_bundle_reader.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

using Pylon::SoftwareVersion;

// QBuffer takes a pointer to a QByteArray it may modify, so the constant input is copied first.
// Both outlive the call that reads them.
std::vector<ParsedFirmwareBundle> read(const QByteArray &xml)
{
    QByteArray copy = xml;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readFirmwareBundles(&buffer);
}

const QByteArray kType = "<FixtureType><ManufacturerId>4</ManufacturerId><SeriesId>2</SeriesId><ProductId>7</ProductId></FixtureType>";
const QByteArray kVersion = "<Version>1.2.3</Version>";
// Four sectors of 4096 bytes from 0 end at 16384, which is where the second run of
// SecondRunPastTheLimitIgnored starts.
const QByteArray kRun = "<FlashSectors><Count>4</Count><Size>4096</Size><Address>0</Address></FlashSectors>";
const QByteArray kStep = "<ReloadStep><Operation>program</Operation><SrecFile>a.srec</SrecFile></ReloadStep>";

struct VersionCase
{
    const char *text;
    SoftwareVersion expected;
};

TEST(FirmwareBundleReaderTest, VersionTextsReadPartByPart)
{
    // 300 becomes 44 because 300 - 256 is 44. In the last row the fourth part, 4, reads as 0 just
    // like the 5 above, and the fifth part plays no role.
    const VersionCase cases[] = {
        {"2.1.0", {2, 1, 0, 0}},
        {"2.1.0.65", {2, 1, 0, 0x41}},   // RC 1
        {"2.1.0.5", {2, 1, 0, 0}},       // a release carries no number
        {"2..1", {2, 0, 1, 0}},          // an empty part reads as 0
        {"3", {3, 0, 0, 0}},
        {"300.x.1.130", {44, 0, 1, 130}}, // cut to one byte; unreadable is 0; BETA 2
        {"1.2.3.4.5", {1, 2, 3, 0}},
    };
    for (const VersionCase &c : cases)
        EXPECT_EQ(parseFirmwareVersion(c.text), c.expected) << c.text;
}

TEST(FirmwareBundleReaderTest, NewerVersionsSortLater)
{
    const FirmwareVersionOrder older;
    // The first three parts decide before the fourth, so 2.1.1 with 0xC0 sorts after the release
    // 2.1.0. Within 2.1.0 the order is debug, beta, RC, release. The fourth byte therefore cannot
    // be compared as a plain number: the release has 0 and comes last, yet RC 3 (0x43) follows RC
    // 2 (0x42).
    const SoftwareVersion release{2, 1, 0, 0}, rc3{2, 1, 0, 0x43}, rc2{2, 1, 0, 0x42}, beta9{2, 1, 0, 0x89},
        debug{2, 1, 0, 0xC1}, next{2, 1, 1, 0xC0};
    EXPECT_TRUE(older(rc3, release));
    EXPECT_TRUE(older(rc2, rc3));
    EXPECT_TRUE(older(beta9, rc3));
    EXPECT_TRUE(older(debug, beta9));
    EXPECT_TRUE(older(release, next));
    // An order used for sorting must not put a version before itself.
    EXPECT_FALSE(older(release, release));
    EXPECT_FALSE(older(release, rc3));
}

TEST(FirmwareBundleReaderTest, WholeBundleIsRead)
{
    const auto bundles = read(BundleFiles::bundleXml(
        kType + "<FixtureType><SeriesId>3</SeriesId></FixtureType>" + kVersion
        + "<FlashSectors><Count>4</Count><Size>4096</Size><Address>0</Address></FlashSectors>"
        + "<FlashSectors><Count>2</Count><Size>65536</Size><Address>16384</Address></FlashSectors>"
        + "<FlashSectors><Count>1</Count><Size>4096</Size><Address>0</Address></FlashSectors>"
        + "<ReloadStep><Operation>erase</Operation><Address>16384</Address><Size>131072</Size></ReloadStep>"
        + "<ReloadStep><Operation>erase+program</Operation><SrecFile>app.srec</SrecFile>"
          "<AddressOffset>256</AddressOffset><Address>0</Address><Size>16</Size></ReloadStep>"));
    ASSERT_EQ(bundles.size(), 1u);
    const ParsedFirmwareBundle &b = bundles[0];
    ASSERT_EQ(b.types.size(), 2u);
    EXPECT_EQ(b.types[0], (FixtureTypeKey{4, 2, 7, 0}));
    EXPECT_EQ(b.types[1], (FixtureTypeKey{0, 3, 0xFFFF, 0})) << "missing ids: 0, and the whole series";
    EXPECT_EQ(b.version, (SoftwareVersion{1, 2, 3, 0}));
    // The first run ends at 4 x 4096 = 16384, where the second starts. The second ends at 16384 +
    // 2 x 65536 = 147456, while the third starts at 0.
    ASSERT_EQ(b.sectors.size(), 2u) << "the third run does not start where the second ends";
    EXPECT_EQ(b.sectors[1].address, 16384u);
    EXPECT_EQ(b.sectors[1].size, 65536u);
    ASSERT_EQ(b.steps.size(), 2u);
    EXPECT_EQ(b.steps[0].operation, ReloadStep::Erase);
    EXPECT_EQ(b.steps[1].operation, ReloadStep::EraseAndProgram);
    EXPECT_EQ(b.steps[1].srecFile, QStringLiteral("app.srec"));
    EXPECT_EQ(b.steps[1].addressOffset, 256u);
}

struct AcceptCase
{
    const char *name;
    QByteArray body;
    size_t sectors; // runs that count; 0 and the bundle is refused
    size_t steps;
};

TEST(FirmwareBundleReaderTest, OnlyCompleteBundlesWithUsableParts)
{
    const AcceptCase cases[] = {
        {"Complete", kType + kVersion + kRun + kStep, 1, 1},
        {"NoType", kVersion + kRun + kStep, 0, 0},
        {"ZeroVersion", kType + "<Version>0.0.0.65</Version>" + kRun + kStep, 0, 0},
        {"NoStep", kType + kVersion + kRun, 0, 0},
        {"ProgramWithoutFile", kType + kVersion + kRun + "<ReloadStep><Operation>program</Operation></ReloadStep>", 0, 0},
        {"EraseOfNothing", kType + kVersion + kRun + "<ReloadStep><Operation>erase</Operation><Size>0</Size></ReloadStep>", 0, 0},
        {"UnknownOperation", kType + kVersion + kRun + "<ReloadStep><Operation>flash</Operation><SrecFile>a</SrecFile></ReloadStep>", 0, 0},
        {"RunWithoutAddress", kType + kVersion + "<FlashSectors><Count>4</Count><Size>4096</Size></FlashSectors>" + kStep, 0, 0},
        {"RunOfZeroSize", kType + kVersion + "<FlashSectors><Count>4</Count><Size>0</Size><Address>0</Address></FlashSectors>" + kStep, 0, 0},
        {"TooManySectors", kType + kVersion + "<FlashSectors><Count>65537</Count><Size>16</Size><Address>0</Address></FlashSectors>" + kStep, 0, 0},
        {"SectorsFillingTheLimit", kType + kVersion + "<FlashSectors><Count>65536</Count><Size>16</Size><Address>0</Address></FlashSectors>" + kStep, 1, 1},
        {"RunPastAddressSpace", kType + kVersion + "<FlashSectors><Count>2</Count><Size>4096</Size><Address>4294963200</Address></FlashSectors>" + kStep, 0, 0},
        {"RunEndingAtAddressSpace", kType + kVersion + "<FlashSectors><Count>1</Count><Size>4096</Size><Address>4294963200</Address></FlashSectors>" + kStep, 1, 1},
        {"SecondRunPastTheLimitIgnored", kType + kVersion + kRun + "<FlashSectors><Count>65533</Count><Size>16</Size><Address>16384</Address></FlashSectors>" + kStep, 1, 1},
        // Any other child ends the bundle at its end tag: the steps after it are never read.
        {"ForeignChildEndsTheBundle", kType + kVersion + kRun + "<Notes>x</Notes>" + kStep, 0, 0},
        {"ForeignChildEndsTheStep", kType + kVersion + kRun + "<ReloadStep><Comment/><Operation>program</Operation><SrecFile>a</SrecFile></ReloadStep>", 0, 0},
    };
    for (const AcceptCase &c : cases) {
        const auto bundles = read(BundleFiles::bundleXml(c.body));
        // A refused bundle is absent from the result altogether, so there is no element to index.
        if (c.sectors == 0) {
            EXPECT_TRUE(bundles.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(bundles.size(), 1u) << c.name;
        EXPECT_EQ(bundles[0].sectors.size(), c.sectors) << c.name;
        EXPECT_EQ(bundles[0].steps.size(), c.steps) << c.name;
    }
}

TEST(FirmwareBundleReaderTest, DocumentsWithSeveralBundlesForeignElementsAndFaults)
{
    const QByteArray body = kType + kVersion + kRun + kStep;
    const QByteArray ns = kFirmwareBundleNamespace;
    // Two bundles inside a wrapper, one in another namespace that is skipped.
    EXPECT_EQ(read("<Root><FirmwareBundle xmlns=\"" + ns + "\">" + body + "</FirmwareBundle>"
                   "<FirmwareBundle xmlns=\"urn:other\">" + body + "</FirmwareBundle>"
                   "<FirmwareBundle xmlns=\"" + ns + "\">" + body + "</FirmwareBundle></Root>")
                  .size(),
              2u);
    // A fault ends the reading quietly; what was complete before stays.
    EXPECT_EQ(read("<Root><FirmwareBundle xmlns=\"" + ns + "\">" + body + "</FirmwareBundle>"
                   "<FirmwareBundle xmlns=\"" + ns + "\">" + kType + "<Version>1.<b/>2</Version>" + kRun + kStep
                   + "</FirmwareBundle></Root>")
                  .size(),
              1u);
    // The content is complete, but a bundle counts only once its end tag is read.
    EXPECT_TRUE(read("<FirmwareBundle xmlns=\"" + ns + "\">" + body).empty()) << "cut off before its end";
    EXPECT_TRUE(read("not xml at all").empty());
    EXPECT_TRUE(read(QByteArray()).empty());
    // Entities are not expanded into a flood.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    // Entity a is ten characters and b to j each name the one before ten times, so j would expand
    // to 10 to the power of 10 characters.
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY " + QByteArray(1, char('a' + i)) + " \"" + QByteArray(10, '&').replace("&", "&" + QByteArray(1, char('a' + i - 1)) + ";") + "\">";
    bomb += "]><FirmwareBundle xmlns=\"" + ns + "\">" + kType + "<Version>&j;</Version>" + kRun + kStep + "</FirmwareBundle>";
    EXPECT_TRUE(read(bomb).empty());
}

} // namespace
