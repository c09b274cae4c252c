/*
 * Runs the firmware library on bundle archives written to temporary folders: scanning them,
 * choosing a version, and loading the flash images for a reload. A scan unpacks a bundle into a
 * private folder, reads its description and files it under its device type. Factory and user
 * bundles are kept apart, so a rescan of the user folder can take user versions away again. A
 * reload later opens the bundle anew. The tests compare records, signals, error texts and counts
 * of what was read, and look in the extraction folder for leftovers.
 */
#include "bundle_files.h"

#include "fixture_features/firmware/firmware_library.h"
#include "support/fifo_watchdog.h"
#include "support/hang_deadline.h"
#include "support/namespace_declarations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using BundleFiles::Entry;
using Pylon::SoftwareVersion;

const FixtureTypeKey kPanel{4, 2, 7, 0};

class FirmwareLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Factory and user bundles get separate folders because scanFolder() is told which kind it
        // reads, and a scan of one folder must leave the versions of the other in place.
        factory = m_dir.path() + "/factory";
        user = m_dir.path() + "/user";
        QDir().mkpath(factory);
        QDir().mkpath(user);
        ASSERT_TRUE(library.clearExtractionFolder());
    }

    // A bundle for one product holding a small image at 4096.
    QString bundle(const QString &folder, const QString &name, int product, const QByteArray &version,
                   const QByteArray &image = "firmware")
    {
        // A product of -1 gives a description for the whole series, as the series test uses it.
        // The path is returned so that a test can remove or replace the file later.
        const QString path = folder + "/" + name;
        BundleFiles::writeBundle(path, {{"bundle.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, product, version))},
                                        {"fw.srec", BundleFiles::srecFile(4096, image)}});
        return path;
    }

    bool extractionFolderEmpty() const
    {
        // Hidden and System make the listing include dot files and dangling links, which a plain
        // listing would leave out.
        return QDir(library.extractionFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
    }

    QTemporaryDir m_dir;
    QString factory, user;
    FirmwareLibrary library;
    QStringList errors;
};

TEST_F(FirmwareLibraryTest, ExtractionFolderIsPrivateAndRemovedWithTheLibrary)
{
    QString folder;
    {
        // The inner scope ends the life of this library, so the check after it sees what its
        // destructor leaves behind.
        FirmwareLibrary own;
        ASSERT_TRUE(own.clearExtractionFolder());
        folder = own.extractionFolder();
        EXPECT_NE(QFileInfo(folder).fileName(), QStringLiteral("t6fw")) << "no shared fixed name";
        // lstat looks at the entry itself, so a link standing in place of the folder could not
        // pass by the mode of its target. 0700 leaves access to the owner alone.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        QFile leftover(folder + "/stale.xml");
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        // Clearing again empties the folder but keeps its path, so a path taken earlier stays
        // usable.
        ASSERT_TRUE(own.clearExtractionFolder());
        EXPECT_EQ(own.extractionFolder(), folder);
        EXPECT_FALSE(QFileInfo::exists(folder + "/stale.xml"));
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(FirmwareLibraryTest, SeriesBundleServesEveryProductOfTheSeries)
{
    bundle(factory, "series.t6fw", -1, "2.1.0");
    QSignalSpy changed(&library, &FirmwareLibrary::firmwareVersionChanged);
    // The third argument asks the scan to select the newest version, the fourth marks the folder
    // as a factory one. The scan returns true here, where it found new firmware; for the empty and
    // absent folders below it returns false and sends no signal.
    EXPECT_TRUE(library.scanFolder(factory, &errors, true, true));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join("\n"));
    EXPECT_EQ(library.firmwareVersion({4, 2, 7, 0}), (SoftwareVersion{2, 1, 0, 0}));
    EXPECT_EQ(library.firmwareVersion({4, 2, 9, 0}), (SoftwareVersion{2, 1, 0, 0}));
    EXPECT_EQ(library.firmwareVersion({4, 3, 7, 0}), SoftwareVersion());
    EXPECT_TRUE(extractionFolderEmpty());
    // An empty folder finds nothing and says nothing.
    const QString empty = m_dir.path() + "/empty";
    QDir().mkpath(empty);
    EXPECT_FALSE(library.scanFolder(empty, &errors, true, true));
    EXPECT_FALSE(library.scanFolder(m_dir.path() + "/absent", &errors, true, true));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(FirmwareLibraryTest, FurtherTypesOfABundleAreAliasesOfItsFirst)
{
    BundleFiles::writeBundle(factory + "/multi.t6fw",
                             {{"b.xml", BundleFiles::bundleXml(
                                            BundleFiles::simpleBundleBody(4, 2, 7, "1.0.0")
                                            + "<FixtureType><ManufacturerId>4</ManufacturerId><SeriesId>5</SeriesId></FixtureType>")},
                              {"fw.srec", BundleFiles::srecFile(4096, "x")}});
    library.scanFolder(factory, &errors, true, true);
    const auto available = library.availableFirmware();
    // One record serves both types: the first type is its key and the other an alias. The second
    // names no product, so its product number is 0xFFFF, which stands for the whole series.
    ASSERT_EQ(available.size(), 1u);
    EXPECT_EQ(available.begin()->first, kPanel);
    EXPECT_EQ(available.begin()->second, (std::set<FixtureTypeKey>{{4, 5, 0xFFFF, 0}}));
    // Product 11 is named in no bundle. It matches the alias of series 5 and leads to the very
    // record of kPanel, not to a copy.
    EXPECT_EQ(library.findRecord({4, 5, 11, 0}), library.findRecord(kPanel)) << "through the series alias";
    EXPECT_EQ(library.firmwareVersion({4, 5, 11, 0}), (SoftwareVersion{1, 0, 0, 0}));
}

TEST_F(FirmwareLibraryTest, SelectionFollowsScansAndChoices)
{
    bundle(factory, "a.t6fw", 7, "1.0.0");
    bundle(factory, "b.t6fw", 7, "1.2.0");
    bundle(factory, "c.t6fw", 7, "1.1.0.65");
    library.scanFolder(factory, &errors, true, true);
    EXPECT_EQ(library.firmwareVersion(kPanel), (SoftwareVersion{1, 2, 0, 0})) << "a factory scan selects the newest";
    ASSERT_EQ(library.findRecord(kPanel)->versions.size(), 3u);

    QSignalSpy changed(&library, &FirmwareLibrary::firmwareVersionChanged);
    EXPECT_FALSE(library.selectVersion(kPanel, {9, 9, 9, 0}, true));
    EXPECT_FALSE(library.selectVersion({5, 5, 5, 0}, {1, 0, 0, 0}, true));
    // The last argument decides whether the change is signalled. This call moves the choice from
    // 1.2.0 to 1.0.0 in silence; the next successful one moves it on and signals once.
    EXPECT_TRUE(library.selectVersion(kPanel, {1, 0, 0, 0}, false));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(library.selectVersion(kPanel, {1, 1, 0, 0x41}, true));
    EXPECT_EQ(changed.count(), 1);

    // A user scan without selecting keeps the choice.
    bundle(user, "u.t6fw", 7, "3.0.0");
    library.scanFolder(user, &errors, false, false);
    EXPECT_EQ(library.firmwareVersion(kPanel), (SoftwareVersion{1, 1, 0, 0x41}));
}

TEST_F(FirmwareLibraryTest, RemovedUserBundleTakesItsVersionAlong)
{
    // Version 1.5.0 will come from a factory and a user bundle, 2.0.0 from a user bundle alone.
    // Removing both user files must therefore drop one version and keep the other.
    bundle(factory, "f.t6fw", 7, "1.0.0");
    bundle(factory, "shared.t6fw", 7, "1.5.0");
    library.scanFolder(factory, &errors, true, true);
    const QString newer = bundle(user, "newer.t6fw", 7, "2.0.0");
    const QString same = bundle(user, "same.t6fw", 7, "1.5.0");
    library.scanFolder(user, &errors, true, false);
    ASSERT_TRUE(library.selectVersion(kPanel, {2, 0, 0, 0}, false));

    QFile::remove(newer);
    QFile::remove(same);
    QSignalSpy changed(&library, &FirmwareLibrary::firmwareVersionChanged);
    // This scan finds the two files gone. The selected 2.0.0 goes with them, so a new choice is
    // made and signalled even though the scan is told not to select.
    EXPECT_TRUE(library.scanFolder(user, &errors, false, false));
    EXPECT_EQ(changed.count(), 1);
    // Fetched after the scan, because a scan can remove a record, as the end of this test shows. A
    // pointer from before a scan must not be kept.
    const FixtureRecord *record = library.findRecord(kPanel);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->versions.size(), 2u) << "1.5.0 stays through its factory bundle";
    EXPECT_EQ(record->currentVersion, (SoftwareVersion{1, 5, 0, 0})) << "the newest remaining";
    EXPECT_FALSE(record->versions.at({1, 5, 0, 0}).user);

    // A type served only by a removed user bundle leaves the library with its aliases.
    const QString only = bundle(user, "only.t6fw", 9, "1.0.0");
    library.scanFolder(user, &errors, false, false);
    ASSERT_TRUE(library.findRecord({4, 2, 9, 0}));
    QFile::remove(only);
    library.scanFolder(user, &errors, false, false);
    EXPECT_FALSE(library.findRecord({4, 2, 9, 0}));
    EXPECT_EQ(library.availableFirmware().size(), 1u);
}

TEST_F(FirmwareLibraryTest, FirstBundleOfAVersionWinsAndLinkedFoldersAreNotFollowed)
{
    bundle(user, "first.t6fw", 7, "1.0.0");
    QDir().mkpath(user + "/later");
    bundle(user + "/later", "second.t6fw", 7, "1.0.0");
    const QString elsewhere = m_dir.path() + "/elsewhere";
    QDir().mkpath(elsewhere);
    bundle(elsewhere, "linked.t6fw", 8, "1.0.0");
    // One link leads out of the library folder and the other back up to it. Following the second
    // would pass through user, later and loop over and over.
    ASSERT_TRUE(QFile::link(elsewhere, user + "/link"));
    ASSERT_TRUE(QFile::link(user, user + "/later/loop"));

    library.scanFolder(user, &errors, true, false);
    const FixtureRecord *record = library.findRecord(kPanel);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->versions.at({1, 0, 0, 0}).user->path, user + "/first.t6fw");
    EXPECT_FALSE(library.findRecord({4, 2, 8, 0})) << "a linked folder is not scanned";
}

constexpr uint64_t kAny = UINT64_MAX;

// One faulty bundle and the exact message it must give, where %1 takes the path of the file. The
// two bounds prove that a bundle is refused early: 0 characters means that reading its description
// was not even begun.
struct BadBundleCase
{
    const char *name;
    std::vector<Entry> entries; // empty: the file is a dangling link
    const char *error;
    // What reading it may cost: archive entries looked at, characters of its description read.
    uint64_t entriesAtMost = kAny;
    uint64_t xmlCharactersAtMost = kAny;
    bool sevenZip = false; // written as a 7-Zip archive
};

// An element <Notes a0="0" a1="1" ... /> of `count` attributes.
QByteArray wideElement(int count)
{
    // Each attribute has its own name, as a repeated one would make the XML malformed and fail for
    // another reason.
    QByteArray tag = "<Notes";
    for (int i = 0; i < count; ++i)
        tag += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return tag + "/>";
}

// The description, then `depth` folders each inside the one before.
std::vector<Entry> nestedFolders(const QByteArray &description, int depth)
{
    std::vector<Entry> entries{{"b.xml", description}};
    QByteArray folder;
    // The folder name grows in place and its new value is stored, so the entries run d/, d/d/,
    // d/d/d/ and so on, the last one having depth levels.
    for (int i = 0; i < depth; ++i)
        entries.push_back({folder += "d/", {}});
    return entries;
}

// An element declaring `prefixes` prefixes whose URIs of `length` characters differ only in
// their last two, holding `elements` elements that each carry "a" under every prefix.
QByteArray longUris(int prefixes, int length, int elements)
{
    // Two digits close each URI, so for up to 100 prefixes the URIs all have exactly the given
    // length. With a length of 135000, the URI of p3 is 134998 letters u followed by 03. The
    // attributes share the local name a, so their URIs have to be compared to tell them apart.
    QByteArray open = "<Notes";
    QByteArray element = "<e";
    for (int p = 0; p < prefixes; ++p) {
        open += " xmlns:p" + QByteArray::number(p) + "=\"" + QByteArray(length - 2, 'u')
            + QByteArray::number(p).rightJustified(2, '0') + "\"";
        element += " p" + QByteArray::number(p) + ":a=\"\"";
    }
    return open + ">" + (element + " a=\"\"/>").repeated(elements) + "</Notes>";
}

// The description, then `count` empty files.
std::vector<Entry> manyFiles(const QByteArray &description, int count)
{
    std::vector<Entry> entries{{"b.xml", description}};
    for (int i = 0; i < count; ++i)
        entries.push_back({"f" + QByteArray::number(i), {}});
    return entries;
}

TEST_F(FirmwareLibraryTest, BadBundlesReportTheirFaultAndLeaveNothing)
{
    // Valid on its own, so the fault added to a case is the one that gets reported.
    const QByteArray good = BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, 7, "1.0.0"));
    // Sizes are chosen to break one bound at a time: 4097 attributes against 4096, 5 MB of comment
    // against 4 MB of file, and long URIs on just 15 prefixes, below the 16 declarations allowed.
    // For the nested folders, the entries that may be looked at are the description,
    // kMaxBundleDepth folders and the one that goes too deep. The 2000 files are stopped at one
    // past kMaxBundleEntries.
    const BadBundleCase cases[] = {
        {"Unreadable", {}, "Failed to extract firmware bundle %1"},
        {"NoXml", {{"fw.srec", "S70500000000FA\n"}}, "Failed to parse firmware bundle %1 (XML file not present or unable to be extracted)"},
        {"XmlOnlyInSubfolder", {{"sub/b.xml", good}}, "Failed to parse firmware bundle %1 (XML file not present or unable to be extracted)"},
        {"TwoXml", {{"a.xml", good}, {"b.xml", good}}, "Failed to parse firmware bundle %1 (more than 1 XML file found)"},
        {"ClimbingEntry", {{"../../escaped.xml", good}}, "Failed to extract firmware bundle %1"},
        {"AbsoluteEntry", {{"/tmp/absolute-from-bundle.xml", good}}, "Failed to extract firmware bundle %1"},
        {"XmlIsALink", {{"b.xml", "/etc/hostname", true}}, "Failed to parse firmware bundle %1 (XML file not present or unable to be extracted)"},
        // GBs of text from a bundle of a few kB.
        {"XmlDeclaresEntities",
         {{"b.xml", BundleFiles::withEntityReferences(good, "FirmwareBundle", "Version")}},
         "Failed to parse firmware bundle %1 (Entity declarations are not allowed in library files)"},
        // The reader compares each attribute of an element with those before it: seconds for
        // one element of a small bundle. Refused before the reader reads any of it.
        {"XmlElementPastTheRule",
         {{"b.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, 7, "1.0.0") + wideElement(4097))}},
         "Failed to parse firmware bundle %1 (An element carries more than 4096 attributes)", kAny, 0},
        // The reader looks every element's namespace up through each declaration in scope.
        {"XmlDeclaresNamespacesPastTheBound",
         {{"b.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, 7, "1.0.0")
                                           + KelTest::nestedDeclarations(4, 4000, QByteArray("<a/>").repeated(100000)))}},
         "Failed to parse firmware bundle %1 (Library files may not have more than 16 namespace declarations in scope)",
         kAny, 0},
        // The reader compares the URIs of every two attributes sharing a local name: 19 s at
        // every start for URIs of 135,000 characters that differ only at their end.
        {"XmlDeclaresLongNamespaceUris",
         {{"b.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, 7, "1.0.0") + longUris(15, 135000, 1000))}},
         "Failed to parse firmware bundle %1 (Library files may not declare a namespace URI of more than 256 characters)",
         kAny, 0},
        {"XmlTooLarge", {{"b.xml", good + "<!--" + QByteArray(5 << 20, 'x') + "-->"}},
         "Failed to parse firmware bundle %1 (Library files may not be larger than 4 MB)", kAny, 0},
        // Each folder costs more than the one before to make; the bundle is refused at the
        // first entry past the bound, before anything is extracted.
        {"FoldersTooDeep", nestedFolders(good, 200), "Failed to extract firmware bundle %1",
         1 + FirmwareLibrary::kMaxBundleDepth + 1, 0},
        {"TooManyEntries", manyFiles(good, 2000), "Failed to extract firmware bundle %1",
         FirmwareLibrary::kMaxBundleEntries + 1, 0},
        // A bundle the operator added before 7-Zip stopped being read: said at every start.
        {"SevenZip", {{"b.xml", good}},
         "Failed to extract firmware bundle %1: it is a 7-Zip archive, which is not read; a firmware bundle is read "
         "from a tar.gz or ZIP archive",
         kAny, 0, true},
    };
    for (const BadBundleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder keeps the scan to a single bundle. The library is shared by the cases, so
        // whatever one of them left in it would show in the next.
        QTemporaryDir folder;
        const QString path = folder.path() + "/bad.t6fw";
        if (c.entries.empty())
            ASSERT_TRUE(QFile::link(folder.path() + "/missing", path));
        else
            BundleFiles::writeBundle(path, c.entries, c.sevenZip);
        errors.clear();
        // The counters run on from scan to scan, so the cost of one scan is the difference.
        const FirmwareLibrary::ReadCounts before = library.readCounts();
        library.scanFolder(folder.path(), &errors, true, true);
        EXPECT_LE(library.readCounts().archiveEntries - before.archiveEntries, c.entriesAtMost);
        EXPECT_LE(library.readCounts().xmlCharacters - before.xmlCharacters, c.xmlCharactersAtMost);
        EXPECT_EQ(errors, QStringList{QString::fromLatin1(c.error).arg(path)});
        EXPECT_TRUE(library.availableFirmware().empty());
        EXPECT_TRUE(extractionFolderEmpty());
        // The climbing entry aims above the extraction folder and the absolute one at /tmp, so
        // both places outside are looked at too.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(library.extractionFolder()).path() + "/escaped.xml"));
        EXPECT_FALSE(QFileInfo::exists("/tmp/absolute-from-bundle.xml"));
    }
}

TEST_F(FirmwareLibraryTest, LeftoversOfAFailedBundleAreNeverParsed)
{
    // A bundle whose archive breaks after its description was unpacked.
    const QString path = user + "/cut.t6fw";
    // The description comes first and is valid, with a long file behind it. If the library went by
    // what had been unpacked before the break, kPanel would appear in it.
    BundleFiles::writeBundle(path, {{"b.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, 7, "1.0.0"))},
                                    {"fw.srec", QByteArray(200000, 'S')}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    file.resize(0);
    file.write(whole.left(whole.size() / 2));
    file.close();
    library.scanFolder(user, &errors, true, false);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Failed to extract firmware bundle %1").arg(path)});
    EXPECT_FALSE(library.findRecord(kPanel));
}

TEST_F(FirmwareLibraryTest, ExtractionIsBoundedInSize)
{
    BundleFiles::writeBundle(user + "/huge.t6fw", {{"b.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, 7, "1.0.0"))},
                                                    {"fw.srec", QByteArray(1 << 20, '0')}});
    // The image is 1 << 20 = 1048576 bytes against a limit of 65536. The limit has to be set
    // before the scan that unpacks.
    library.setExtractLimit(64 * 1024);
    library.scanFolder(user, &errors, true, false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Failed to extract firmware bundle"));
    EXPECT_TRUE(extractionFolderEmpty());
}

TEST_F(FirmwareLibraryTest, ReloadStepsCarryTheFlashImages)
{
    // Both bundles have the same type and version, and both images are eight characters long, so
    // the contents alone tell which one was loaded.
    bundle(factory, "f.t6fw", 7, "1.0.0", "factory!");
    bundle(user, "u.t6fw", 7, "1.0.0", "user ok!");
    library.scanFolder(factory, &errors, true, true);
    library.scanFolder(user, &errors, false, false);

    std::vector<ReloadStepImage> steps;
    EXPECT_FALSE(library.loadReloadSteps({9, 9, 9, 0}, &steps));
    // The two entries are the description and the image. A second pass through the archive would
    // raise the count to four.
    const uint64_t before = library.readCounts().archiveEntries;
    ASSERT_TRUE(library.loadReloadSteps(kPanel, &steps));
    EXPECT_EQ(library.readCounts().archiveEntries - before, 2u) << "a bundle unchanged since its scan is read once";
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].step.operation, ReloadStep::EraseAndProgram);
    const Pylon::SrecImage &image = steps[0].image;
    EXPECT_EQ(image.blocks().size(), 4u) << "one block per sector";
    const Pylon::SrecImage::Block &first = image.blocks().begin()->second;
    EXPECT_EQ(first.start, 4096u);
    ASSERT_TRUE(first.data);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(first.data.get()), 8), QByteArray("user ok!"))
        << "the user's bundle of the version comes first";
    EXPECT_TRUE(extractionFolderEmpty());
}

// A reload unpacks the bundle again: one replaced since the scan is held to the same bounds.
TEST_F(FirmwareLibraryTest, ReloadStepsRefuseABundleReplacedPastTheBounds)
{
    const QString path = bundle(factory, "f.t6fw", 7, "1.0.0");
    library.scanFolder(factory, &errors, true, true);
    ASSERT_TRUE(library.findRecord(kPanel));
    // The record from the scan is still there, so the reload goes as far as opening the file,
    // which now holds the description and 200 nested folders.
    BundleFiles::writeBundle(path, nestedFolders(BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, 7, "1.0.0")), 200));
    const uint64_t before = library.readCounts().archiveEntries;
    std::vector<ReloadStepImage> steps;
    EXPECT_FALSE(library.loadReloadSteps(kPanel, &steps));
    EXPECT_LE(library.readCounts().archiveEntries - before, 1 + FirmwareLibrary::kMaxBundleDepth + 1);
    EXPECT_TRUE(extractionFolderEmpty());
}

TEST_F(FirmwareLibraryTest, ReloadStepsRefuseFilesOutsideTheBundle)
{
    // The names climb out of the bundle, are absolute, use a backslash, go through a link, match
    // no entry, or lead to an image of 2000 bytes.
    const char *names[] = {"../outside.srec", "/etc/passwd", "sub\\fw.srec", "link.srec", "missing.srec", "big.srec"};
    QFile outside(QFileInfo(library.extractionFolder()).path() + "/outside.srec");
    // Each bundle gets a product number of its own, 20 to 25, so a load cannot be served by the
    // bundle of an earlier name, which stays in the folder.
    int product = 20;
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const QString path = factory + QStringLiteral("/p%1.t6fw").arg(product);
        BundleFiles::writeBundle(path, {{"b.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(4, 2, product, "1.0.0", name))},
                                        {"link.srec", "/etc/passwd", true},
                                        {"big.srec", BundleFiles::srecFile(4096, QByteArray(2000, 'x'))}});
        library.scanFolder(factory, &errors, true, true);
        std::vector<ReloadStepImage> steps;
        // The scan takes the bundle without complaint and the load refuses the file, which is why
        // errors is still empty at the end.
        EXPECT_FALSE(library.loadReloadSteps({4, 2, uint16_t(product), 0}, &steps));
        EXPECT_TRUE(extractionFolderEmpty());
        ++product;
    }
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join("\n"));
}

} // namespace

// A bundle in the operator's library that is a link to a FIFO or to a device is named by what
// stands there as the library is scanned; nothing waits on the FIFO nor reads the device.
TEST_F(FirmwareLibraryTest, ALinkToAFifoOrADeviceInTheLibraryIsNamedAndNeverWaitedOn)
{
    const QByteArray fifo = QFile::encodeName(m_dir.path() + "/fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, so a scan that opened it
    // could hang. /dev/zero has no end, so reading it whole would not finish either.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const struct
    {
        const char *what;
        QByteArray target;
        const char *named;
    } cases[] = {
        {"a link to a FIFO", fifo, "It is a FIFO, not a file"},
        {"a link to a device", "/dev/zero", "It is a device or other special file, not a file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString path = folder.path() + "/linked.t6fw";
        ASSERT_TRUE(QFile::link(QFile::decodeName(c.target), path));
        errors.clear();
        const KelTest::FifoWatchdog opener(fifo);
        library.scanFolder(folder.path(), &errors, true, false);
        EXPECT_FALSE(opener.fired()) << "the scan waited on the FIFO";
        EXPECT_EQ(errors, QStringList{QStringLiteral("Failed to read firmware bundle %1: %2").arg(path, QLatin1String(c.named))});
        EXPECT_TRUE(library.availableFirmware().empty());
    }
}
