/*
 * Builds packages with CrashPackage::create and reads them back, by listing their entries or by
 * extracting report.xml. Each test first calls the fixture's publish() with a show path, then
 * input() gathers the facts and the shared block as they stand at that moment. The success cases
 * check the entries, the report's texts and the replacement of an older file. The failure cases
 * check that create() returns false and that the target path is as it was before.
 */
#include "crash_reporter/crash_package.h"
#include "reporter_fixture.h"

#include "kel_app/main/crash/shared_client_info.h"
#include "pylon_core/file/file_archive.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QXmlStreamReader>

#include <algorithm>

#include <unistd.h>

namespace {

class CrashPackageTest : public ReporterFixture
{
protected:
    // The facts are copied into the result, so a test may change them without touching the
    // fixture; the block is handed over as a pointer.
    CrashPackage::Input input(const QString &comments = QString()) const
    {
        return {m_facts, m_block, comments, m_crashFolder, QStringLiteral("http://example.com/crash")};
    }
    // report.xml of a package, taken out with the archive reader.
    QByteArray reportOf(const QString &package)
    {
        // EXPECT and not ASSERT, as ASSERT returns without a value and fits only void functions.
        // After a failed step the method goes on, and the caller's own checks see the result.
        QFile file(package);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        Pylon::FileArchive archive;
        EXPECT_TRUE(archive.open(Pylon::FileArchive::Read, &file, Pylon::FileArchive::TarGzip));
        const QString out = root() + QStringLiteral("/out");
        EXPECT_TRUE(archive.extract(out));
        return readAll(out + QStringLiteral("/report.xml"));
    }
};

TEST_F(CrashPackageTest, PackageHoldsDumpReportAndTheShow)
{
    const QString showFile = root() + QStringLiteral("/single.kel");
    writeBytes(showFile, "one file show");
    // The link leads to a show that would be packed under its own name, so its absence from the
    // listing comes from the link and not from a missing target.
    ASSERT_TRUE(QFile::link(showFile, root() + QStringLiteral("/link.kel")));
    const struct {
        const char *name;
        QString showPath;
        QStringList entries;
    } cases[] = {
        {"show folder", m_showFolder,
         {"kel_app-42-1.dump", "report.xml", "Stage Left/", "Stage Left/media/", "Stage Left/media/a.png",
          "Stage Left/stage.kel"}},
        {"show file", showFile, {"kel_app-42-1.dump", "report.xml", "single.kel"}},
        {"no show", QString(), {"kel_app-42-1.dump", "report.xml"}},
        {"show gone", root() + QStringLiteral("/gone.kel"), {"kel_app-42-1.dump", "report.xml"}},
        {"show path is a link: not followed", root() + QStringLiteral("/link.kel"), {"kel_app-42-1.dump", "report.xml"}},
    };
    // All cases write the same p.cdp, so a later, shorter listing also shows that nothing of the
    // package before it remains.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        publish(-1, true, c.showPath);
        const QString package = root() + QStringLiteral("/p.cdp");
        ASSERT_TRUE(CrashPackage::create(package, input()));
        // The dump must come first and the report second, so only the entries from index 2 on are
        // sorted. With a listing of one entry qMin gives 1, which keeps the start inside the list.
        QStringList listing = tarListing(package);
        // The file system decides the order inside a folder.
        std::sort(listing.begin() + qMin(2, listing.size()), listing.end());
        EXPECT_EQ(listing, c.entries);
    }
}

TEST_F(CrashPackageTest, ReportCarriesTheCrashFactsEscaped)
{
    publish(-1, true, QString());
    const QString package = root() + QStringLiteral("/p.cdp");
    // The comment holds angle brackets, an ampersand and quotes: unescaped, they would break the
    // XML or be read as an element instead of text.
    ASSERT_TRUE(CrashPackage::create(package, input(QStringLiteral("<b>it & \"froze\"</b>"))));
    QXmlStreamReader xml(reportOf(package));
    QMap<QString, QString> texts;
    QString rootNamespace;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("CrashReport")) {
            rootNamespace = xml.namespaceUri().toString();
            continue;
        }
        const QString name = xml.name().toString();
        // readElementText() raises an error at a child element, so these two are only noted as
        // present and the loop walks on into their children.
        if (name == QLatin1String("ApplicationInfo") || name == QLatin1String("OutputLog"))
            texts[name] = QStringLiteral("present");
        else
            texts[name] = xml.readElementText();
    }
    // A parse error also makes atEnd() true and ends the loop early, so it is ruled out before the
    // texts are compared.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(rootNamespace, QStringLiteral("http://example.com/crash"));
    EXPECT_EQ(texts.value("Date"), QStringLiteral("14/03/2026"));
    EXPECT_EQ(texts.value("Time"), QStringLiteral("15:09:26"));
    EXPECT_EQ(texts.value("Device"), QStringLiteral("R6-UD"));
    EXPECT_EQ(texts.value("Serial"), QStringLiteral("SN-0042"));
    EXPECT_TRUE(texts.value("Version").startsWith(QStringLiteral("6.1.3"))) << texts.value("Version").toStdString();
    EXPECT_EQ(texts.value("Platform"), CrashPackage::platformText());
    EXPECT_EQ(texts.value("OutputLog"), QStringLiteral("present"));
    // The loop would have recorded an Entry inside OutputLog, so the log element is written even
    // when it has none.
    EXPECT_FALSE(texts.contains("Entry"));
    EXPECT_EQ(texts.value("Comments"), QStringLiteral("<b>it & \"froze\"</b>"));
}

// Whatever fails, the file at the package path stays as it was and nothing is left behind.
TEST_F(CrashPackageTest, FailureLeavesTheOldPackageUntouched)
{
    // The block, the dump and the show are good here, so each case fails only through the one
    // input it changes.
    publish(-1, true, m_showFolder);
    const QString outsideDump = root() + QStringLiteral("/elsewhere.dump");
    writeBytes(outsideDump, "d");
    const QString linkedDump = m_crashFolder + QStringLiteral("/linked.dump");
    // The link's own path lies in the crash folder while its target does not: a check of the path
    // alone would let it through.
    ASSERT_TRUE(QFile::link(outsideDump, linkedDump));
    const QString folderDump = m_crashFolder + QStringLiteral("/folder.dump");
    QDir().mkpath(folderDump);

    const struct {
        const char *name;
        QString dumpPath;
        bool block;
    } cases[] = {
        {"no shared block", m_dumpPath, false},
        {"no dump path", QString(), true},
        {"dump missing", m_crashFolder + QStringLiteral("/missing.dump"), true},
        {"dump outside the crash folder", outsideDump, true},
        {"dump is a link in the crash folder", linkedDump, true},
        {"dump is a folder", folderDump, true},
    };
    const QString package = root() + QStringLiteral("/kept.cdp");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so damage done by one case cannot be taken for that of
        // another.
        writeBytes(package, "old package");
        CrashPackage::Input in = input();
        in.facts.dumpPath = c.dumpPath;
        in.block = c.block ? m_block : nullptr;
        EXPECT_FALSE(CrashPackage::create(package, in));
        EXPECT_EQ(readAll(package), QByteArray("old package"));
    }
    // The same failure with nothing at the target path: a package opened before its input is
    // checked would leave an empty file here.
    EXPECT_FALSE(CrashPackage::create(root() + QStringLiteral("/never.cdp"), [&] {
        CrashPackage::Input in = input();
        in.facts.dumpPath.clear();
        return in;
    }()));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/never.cdp"))) << "no file created for a failed package";
    EXPECT_EQ(QDir(root()).entryList({QStringLiteral("*.cdp*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kept.cdp")}) << "no temporary file left beside it";
}

TEST_F(CrashPackageTest, ExistingPackageIsReplacedNotAppended)
{
    publish(-1, true, QString());
    const QString package = root() + QStringLiteral("/p.cdp");
    // The old file has 1 << 20 = 1048576 bytes. Appending to it, or writing over it without
    // truncating, would keep at least that size, far above the limit of 1 << 16 = 65536 below.
    writeBytes(package, QByteArray(1 << 20, 'x'));
    ASSERT_TRUE(CrashPackage::create(package, input()));
    EXPECT_EQ(tarListing(package), (QStringList{"kel_app-42-1.dump", "report.xml"}));
    EXPECT_LT(QFileInfo(package).size(), 1 << 16);
}

// A show file that cannot be read fails the package rather than leaving the show out.
TEST_F(CrashPackageTest, UnreadableShowFailsThePackage)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file; chmod cannot make one unreadable";
    writeBytes(m_showFolder + QStringLiteral("/locked.kel"), "x");
    // Write permission alone leaves the owner unable to read the file. The rest of the show stays
    // readable, so one bad file is enough to fail the whole package.
    QFile::setPermissions(m_showFolder + QStringLiteral("/locked.kel"), QFileDevice::WriteOwner);
    publish(-1, true, m_showFolder);
    EXPECT_FALSE(CrashPackage::create(root() + QStringLiteral("/p.cdp"), input()));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/p.cdp")));
}

} // namespace
