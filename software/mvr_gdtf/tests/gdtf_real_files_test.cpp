// Real fixture type files written by other tools: what is read must match an
// independent parse, and writing must keep what was read.

#include "gdtf_model_dump.h"
#include "gdtf_test_support.h"
#include "mvr_test_support.h"
#include "support/hang_deadline.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

using namespace GdtfTest;
using namespace SceneData;

// Run by python3 with the archive path as its argument. It prints the same tab separated lines as
// Summary, so the two must change together. The last number of a MODE line is the highest offset
// in break 1: offsets "1,2" and "10" give 10, and no offsets give 0. A missing DMXBreak counts as
// 1. Offsets are taken as written, without the shift a geometry reference would add. GEOM lines
// come parent first in document order, and children with other tags, such as Break, are passed
// over.
const char* kIndependentParse = R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
KINDS = {"Geometry","Axis","FilterBeam","FilterColor","FilterGobo","FilterShaper","Beam","MediaServerCamera",
         "MediaServerLayer","MediaServerMaster","GeometryReference","Display","Laser","WiringObject","Inventory",
         "Structure","Support","Magnet"}
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read("description.xml"))
ft = root.find("FixtureType")
for mode in ft.find("DMXModes"):
    chans = mode.find("DMXChannels")
    slots = set()
    for ch in chans:
        brk = ch.get("DMXBreak", "1")
        off = ch.get("Offset", "")
        if brk == "1" and off:
            slots.update(int(x) for x in off.split(","))
    fp = max(slots) if slots else 0
    print("MODE\t%s\t%d\t%d" % (mode.get("Name"), len(chans), fp))
def walk(e):
    for c in e:
        if c.tag in KINDS:
            print("GEOM\t" + c.get("Name", ""))
            walk(c)
walk(ft.find("Geometries"))
)PY";

// Sorted by name so the files are visited in the same order on each run. A missing folder gives an
// empty list, like a folder without matching files.
QStringList RealFiles()
{
    const QDir dir(QStringLiteral(KEL_TESTDATA_DIR "/gdtf"));
    QStringList out;
    for (const QString& name : dir.entryList({QStringLiteral("*.gdtf")}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

// Must produce the output of the script byte for byte, including the tabs and the final newline.
// The 1 passed to ComputeBreakFootprint is the break number the script filters on.
std::string Summary(GdtfFixture& f)
{
    std::ostringstream s;
    for (const auto& m : f.GetDmxModeList())
        s << "MODE\t" << m->GetName() << "\t" << m->GetChannelArray().size() << "\t" << m->ComputeBreakFootprint(1) << "\n";
    std::vector<GdtfGeometry*> stack;
    // Pushed in reverse so that the first geometry is popped first. With A holding B and C,
    // followed by D, the stack goes D A, then D C B, and the output is A, B, C, D, as the
    // recursive walk in the script prints it.
    for (auto it = f.GetGeometryList().rbegin(); it != f.GetGeometryList().rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        GdtfGeometry* g = stack.back();
        stack.pop_back();
        s << "GEOM\t" << g->GetName() << "\n";
        const auto& c = g->GetInternalGeometries();
        for (auto it = c.rbegin(); it != c.rend(); ++it) stack.push_back(it->get());
    }
    return s.str();
}

// The newline at the end of the text does not yield an extra empty line, and empty text yields no
// lines at all.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Collects the files before a test body runs. A skip in SetUp keeps the body from running, so an
// empty folder is reported as skipped and not as a pass of loops that went over nothing.
class GdtfRealFiles : public testing::Test {
protected:
    void SetUp() override
    {
        fFiles = RealFiles();
        if (fFiles.isEmpty()) GTEST_SKIP() << "no real GDTF files in " KEL_TESTDATA_DIR "/gdtf";
    }
    LocalDataFolder fData;
    QStringList fFiles;
};

TEST_F(GdtfRealFiles, ModesChannelsFootprintsAndGeometriesMatchAnIndependentParse)
{
    for (const QString& path : fFiles) {
        SCOPED_TRACE(path.toStdString());
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kIndependentParse), path});
        // Returns from the whole test, not just from this round, since a missing interpreter would
        // be missing for the other files too.
        if (!python.waitForStarted(KelTest::kHangDeadlineMs)) GTEST_SKIP() << "python3 is not installed";
        // The exit code and the output are complete only once the process has ended, so this wait
        // has to come before both are read.
        ASSERT_TRUE(python.waitForFinished(KelTest::kHangDeadlineMs));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const std::string expected = python.readAllStandardOutput().toStdString();
        // Without this, a script that printed nothing would agree with a model in which nothing
        // was found.
        ASSERT_FALSE(expected.empty());

        ReadResult r = ReadBytes(MvrTest::FileBytes(path.toStdString()));
        ASSERT_TRUE(r.fixture->HasDescription());
        EXPECT_EQ(Summary(*r.fixture), expected);
        // Both files are clean: no problem is recorded (checked by hand against the files).
        EXPECT_TRUE(ErrorKinds(*r.fixture).empty());
    }
}

// Compares the model at three points: as read, after it was written, and as read back from the
// written archive. The last two must be equal, while the first may lack only the unnamed channel
// sets that writing adds.
TEST_F(GdtfRealFiles, ReadWriteReadKeepsTheModelAndWritingIsAFixedPoint)
{
    for (const QString& path : fFiles) {
        SCOPED_TRACE(path.toStdString());
        ReadResult first = ReadBytes(MvrTest::FileBytes(path.toStdString()));
        const std::string before = Dump(*first.fixture);
        std::vector<uint8_t> archive;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(first.fixture->WriteToBuffer(archive));
        testing::internal::GetCapturedStdout();
        // Dumped from the same object again because writing changes the model itself, not only its
        // output.
        const std::string afterWrite = Dump(*first.fixture);

        // Known difference: writing completes the channel sets of a function with
        // unnamed sets over the uncovered DMX ranges, and those sets stay.
        const auto beforeLines = Lines(before);
        const auto afterLines = Lines(afterWrite);
        // A multiset keeps count of equal lines. Each line from before removes one match, so a
        // line that occurred twice and now occurs once is reported as lost. Line order is not
        // compared here.
        std::multiset<std::string> extra(afterLines.begin(), afterLines.end());
        for (const auto& l : beforeLines) {
            auto it = extra.find(l);
            ASSERT_NE(it, extra.end()) << "lost by writing: " << l;
            extra.erase(it);
        }
        // What is left was added by writing. The rfind from position 0 is a prefix test, and the
        // two spaces after "set" are how the dump shows an empty name.
        for (const auto& l : extra) EXPECT_EQ(l.rfind("    set  ", 0), 0u) << "added by writing: " << l;

        ReadResult second = ReadBytes(archive);
        // Compared with the dump after writing, not the one before, since the archive already
        // holds the filled-in sets.
        EXPECT_EQ(Dump(*second.fixture), afterWrite);
        EXPECT_EQ(ErrorKinds(*second.fixture), ErrorKinds(*first.fixture));

        const std::string xml1 = WriteXml(*first.fixture);
        const std::string xml2 = WriteXml(*second.fixture);
        EXPECT_EQ(xml1, xml2);
        // A further write of the first model must give the same text, which shows that the sets
        // were completed once and do not grow with each write.
        EXPECT_EQ(xml1, WriteXml(*first.fixture));
    }
}

TEST_F(GdtfRealFiles, ResourceFilesComeBackWithIdenticalBytes)
{
    for (const QString& path : fFiles) {
        SCOPED_TRACE(path.toStdString());
        const auto original = ReadArchive(MvrTest::FileBytes(path.toStdString()));
        ReadResult r = ReadBytes(MvrTest::FileBytes(path.toStdString()));
        std::vector<uint8_t> archive;
        // Keeps what writing prints out of the test log. Only one capture of stdout can be active
        // at a time, so it is ended before the next round starts another.
        testing::internal::CaptureStdout();
        r.fixture->WriteToBuffer(archive);
        testing::internal::GetCapturedStdout();
        const auto written = ReadArchive(archive);
        // Guards the call to front() below, which is undefined on an empty list.
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.front().first, "description.xml");
        for (const auto& entry : original) {
            // The description is generated anew, so its bytes may differ from the source; its
            // content is compared by the test above.
            if (entry.first == "description.xml") continue;
            // Looked up by name, because apart from the description coming first the order of
            // entries may change.
            auto it = std::find_if(written.begin(), written.end(), [&](const auto& w) { return w.first == entry.first; });
            ASSERT_NE(it, written.end()) << entry.first;
            EXPECT_TRUE(it->second == entry.second) << entry.first;
        }
        // The description is the one entry not counted as a local file, so an archive with 5
        // entries must report 4.
        EXPECT_EQ(r.fixture->GetLocalFileCount(), original.size() - 1);
    }
}

// What the schema and the files disagree on, with the reason each is accepted.
struct AllowedSchemaError {
    // Searched for inside the line that xmllint prints, so it can leave out the path and line
    // number in front.
    const char* text;
    const char* reason;
};
// The texts depend on the wording of xmllint and on how numbers are written: if 0 were no longer
// written as 0.000000, the entry would stop matching.
const AllowedSchemaError kAllowed[] = {
    {"Element 'Measurement', attribute 'Physical': [facet 'minExclusive'] The value '0.000000' must be greater than '0'.",
     "the source file measures at Physical 0 itself; values are written back as read"},
};

TEST_F(GdtfRealFiles, WrittenDescriptionPassesTheSchema)
{
    const QString schema = QStringLiteral(KEL_TESTDATA_DIR "/schema/gdtf.xsd");
    if (!QFile::exists(schema)) GTEST_SKIP() << "no schema";
    QTemporaryDir out;
    for (const QString& path : fFiles) {
        SCOPED_TRACE(path.toStdString());
        ReadResult r = ReadBytes(MvrTest::FileBytes(path.toStdString()));
        const QString xmlPath = out.filePath(QStringLiteral("description.xml"));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before xmllint opens the file. The path is the same for each fixture; opening it
        // truncates the previous description.
        std::ofstream(xmlPath.toStdString(), std::ios::binary) << WriteXml(*r.fixture);
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, xmlPath});
        if (!lint.waitForStarted(KelTest::kHangDeadlineMs)) GTEST_SKIP() << "xmllint not installed";
        ASSERT_TRUE(lint.waitForFinished(KelTest::kHangDeadlineMs));
        for (const std::string& line : Lines(lint.readAllStandardError().toStdString())) {
            // xmllint also prints lines that are not single errors, such as its closing verdict.
            // The exit code is not used, because an allowed error makes it nonzero as well.
            if (!Contains(line, "validity error")) continue;
            const bool allowed = std::any_of(std::begin(kAllowed), std::end(kAllowed),
                                             [&](const AllowedSchemaError& a) { return Contains(line, a.text); });
            EXPECT_TRUE(allowed) << line;
        }
    }
}

}  // namespace
