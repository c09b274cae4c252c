/*
 * Carries test input from XML text to a parsed fixture: ReadXml wraps a fragment with Description,
 * zips it with MakeArchive and hands the bytes to ReadBytes. WriteXml and ReadArchive go the other
 * way, turning a fixture into XML and an archive into name and content pairs. Reading and writing
 * both capture stdout, and gtest allows one such capture at a time, so neither helper may run
 * inside another capture.
 */
#pragma once
// Helpers of the fixture type tests: archives built in memory, descriptions
// wrapped into a minimal file, a private local data folder, captured check lines.

#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/gdtf/gdtf_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GdtfTest {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline std::vector<uint8_t> MakeArchive(const Entries& entries)
{
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    zip->OpenWriteWithCompression(nullptr, true);
    for (const auto& e : entries) {
        SceneData::ISceneDataZipBuffer b;
        b.SetData(e.second.data(), e.second.size());
        zip->AddFileFromBuffer(MvrGdtf::MvrString(e.first), &b);
    }
    // GetData hands over an array that this function must free with delete[], so the bytes are
    // copied into the vector first.
    uint8_t* data = nullptr;
    size_t size = 0;
    zip->GetData(data, size);
    std::vector<uint8_t> out(data, data + size);
    delete[] data;
    zip->Close();
    return out;
}

inline Entries ReadArchive(const std::vector<uint8_t>& bytes)
{
    Entries out;
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    zip->OpenReadFromMemory(bytes.data(), bytes.size());
    std::string prev, name;
    // Each lookup passes the name found before, starting with an empty one, and a nonzero result
    // ends the walk.
    while (zip->GetNextFile(prev.c_str(), name) == 0) {
        SceneData::ISceneDataZipBuffer b;
        zip->GetFile(name.c_str(), &b);
        // An entry without data gets length 0 and so is listed with empty content.
        out.emplace_back(name, std::string(reinterpret_cast<const char*>(b.GetData()), b.GetData() ? b.GetSize() : 0));
        prev = name;
    }
    zip->Close();
    return out;
}

// A description holding the given FixtureType content.
inline std::string Description(const std::string& fixtureContent)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\">\n"
           "<FixtureType Name=\"T\" ShortName=\"T\" LongName=\"T\" Manufacturer=\"M\" Description=\"D\" "
           "FixtureTypeID=\"00000000-0000-0000-0000-000000000001\">\n" +
           fixtureContent + "\n</FixtureType>\n</GDTF>\n";
}

// Points the user's local data folder at a private temporary folder.
class LocalDataFolder {
public:
    LocalDataFolder()
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) fOld = old;
        // Remembers whether the variable existed, because an unset variable and an empty one must
        // be restored differently.
        fHadOld = old != nullptr;
        ::setenv("XDG_DATA_HOME", fDir.path().toStdString().c_str(), 1);
    }
    // The environment is restored before the members are destroyed, so the variable no longer
    // names the folder when QTemporaryDir removes it.
    ~LocalDataFolder()
    {
        if (fHadOld)
            ::setenv("XDG_DATA_HOME", fOld.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    std::string Path() const { return fDir.path().toStdString(); }

private:
    QTemporaryDir fDir;
    std::string fOld;
    bool fHadOld = false;
};

struct ReadResult {
    std::unique_ptr<SceneData::GdtfFixture> fixture;
    std::string output;  // check and stop lines written while reading
};

inline ReadResult ReadBytes(const std::vector<uint8_t>& archive)
{
    ReadResult r;
    r.fixture = std::make_unique<SceneData::GdtfFixture>();
    testing::internal::CaptureStdout();
    // The result of the read is dropped; tests judge a failed read by the fixture's errors and the
    // captured lines.
    r.fixture->ReadFromBuffer(archive.data(), archive.size(), "GdtfTests");
    r.output = testing::internal::GetCapturedStdout();
    return r;
}

inline ReadResult ReadXml(const std::string& fixtureContent)
{
    return ReadBytes(MakeArchive({{"description.xml", Description(fixtureContent)}}));
}

// Keeps the reported order and repeats, so a test can compare the whole list.
inline std::vector<int32_t> ErrorKinds(const SceneData::GdtfFixture& f)
{
    std::vector<int32_t> kinds;
    for (const auto& e : f.GetParsingErrors()) kinds.push_back(e.GetErrorType());
    return kinds;
}

inline bool Contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

// Writes the description while keeping the check lines out of the test log.
inline std::string WriteXml(SceneData::GdtfFixture& f, std::string* lines = nullptr)
{
    std::string xml;
    testing::internal::CaptureStdout();
    f.WriteDescription(xml);
    const std::string out = testing::internal::GetCapturedStdout();
    if (lines) *lines = out;
    return xml;
}

}  // namespace GdtfTest
