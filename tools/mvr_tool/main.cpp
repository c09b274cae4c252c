// Prints what an MVR file holds and can write it back, or prints a GDTF file's
// fixture type and modes; a tool for tests and reviewers. It reaches both files
// through the library's interfaces only.
#include "mvr_report.h"

#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace MvrGdtf;

// Puts the working directory before a relative path: "a.mvr" run from /tmp becomes "/tmp/a.mvr". A
// leading slash leaves the path as it is, and ".." parts are not resolved. Where getcwd fails the
// result starts with "./" and stays relative.
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    return std::string(::getcwd(cwd, sizeof(cwd)) ? cwd : ".") + "/" + path;
}

// The length test comes first because size() - n is unsigned and would wrap for a text shorter
// than the suffix. The comparison respects case, so "x.GDTF" does not match ".gdtf".
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: mvr_tool <file.mvr> [--write <out.mvr>]\n"
                         "       mvr_tool <file.gdtf>\n");
    return 64;
}

// The library writes its check lines to standard output; while it works they
// go to standard error so that the report stays apart.
class LibraryLinesToStderr
{
public:
    LibraryLinesToStderr()
    {
        // Text already buffered for the report must leave before descriptor 1 changes, or it would
        // come out on standard error.
        std::fflush(stdout);
        fSaved = ::dup(1);
        ::dup2(2, 1);
    }
    ~LibraryLinesToStderr()
    {
        // The library's buffered lines must leave while descriptor 1 still leads to standard
        // error; flushed after the dup2 they would land in the report.
        std::fflush(stdout);
        ::dup2(fSaved, 1);
        ::close(fSaved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    LibraryLinesToStderr(const LibraryLinesToStderr&) = delete;
    LibraryLinesToStderr& operator=(const LibraryLinesToStderr&) = delete;

private:
    // Duplicate of the real standard output, owned from constructor to destructor.
    int fSaved = -1;
};

// Writes one tab-separated row per error: type, line, column, node name, message. ErrorMessage
// fills in a text where the library gave none.
void PrintErrors(const SceneData::TGdtfParsingErrorArray& errors)
{
    for (const auto& e : errors) {
        uint64_t line = 0, column = 0;
        e.GetLineAndColumnNumber(line, column);
        std::printf("error\t%d\t%llu\t%llu\t%s\t%s\n", static_cast<int>(e.GetErrorType()),
                    static_cast<unsigned long long>(line), static_cast<unsigned long long>(column),
                    e.GetNodeName().ToStdString().c_str(),
                    MvrTool::ErrorMessage(e.GetErrorType(), e.GetErrorMessage().ToStdString()).c_str());
    }
}

// Status 2 means the file could not be read. Problems found inside a readable file become error
// rows and leave the status at 0.
int ReportGdtf(const std::string& path)
{
    auto fixture = CreateObject<IGdtfFixture>();
    MvrResult read;
    {
        // Lives only in this block, so standard output is back before the report is printed.
        LibraryLinesToStderr quiet;
        read = fixture->ReadFromFile(path.c_str());
    }
    if (read != MvrResult::Ok) {
        std::fprintf(stderr, "mvr_tool: %s is no readable GDTF file\n", path.c_str());
        return 2;
    }
    std::fputs(MvrTool::ReportFixtureType(fixture).c_str(), stdout);
    size_t errors = 0;
    fixture->GetParsingErrorCount(errors);
    for (size_t i = 0; i < errors; ++i) {
        RefPtr<IGdtfXmlParsingError> error;
        if (fixture->GetParsingErrorAt(i, &error) != 0)
            continue;
        int32_t kind = 0;
        uint64_t line = 0, column = 0;
        error->GetErrorType(kind);
        // ReportFixtureType has already written a row for this kind that also tells the channel's
        // place.
        if (MvrTool::IsChannelNamedHere(kind))
            continue;
        error->GetLineAndColumnNumber(line, column);
        std::printf("error\t%d\t%llu\t%llu\t%s\t%s\n", static_cast<int>(kind), static_cast<unsigned long long>(line),
                    static_cast<unsigned long long>(column), error->GetNodeName(),
                    MvrTool::ErrorMessage(kind, error->GetErrorMessage() ? error->GetErrorMessage() : "").c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
        return Usage();
    if (argc == 4 && std::strcmp(argv[2], "--write") != 0)
        return Usage();

    const std::string path = Absolute(argv[1]);
    struct stat st {};
    // A missing path or a directory ends here with status 1, before the library is asked to open
    // it.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "mvr_tool: %s cannot be read\n", argv[1]);
        return 1;
    }
    // The suffix alone chooses the reader; any other name is opened as a scene. Writing is offered
    // for scenes only.
    if (EndsWith(path, ".gdtf")) {
        if (argc != 2)
            return Usage();
        return ReportGdtf(path);
    }

    // Problems in the scene description are collected while the file is read.
    SceneData::TGdtfParsingErrorArray errors;
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    MvrResult read;
    {
        LibraryLinesToStderr quiet;
        // The library reaches the error list through this global. It points at a local of main, so
        // it is set just for the read and cleared right after.
        __ERROR_CONTAINER_POINTER = &errors;
        read = file->OpenForRead(path.c_str());
        __ERROR_CONTAINER_POINTER = nullptr;
    }
    if (read != MvrResult::Ok) {
        std::fprintf(stderr, "mvr_tool: %s is refused as unsafe or damaged\n", argv[1]);
        return 2;
    }

    std::fputs(MvrTool::ReportScene(file).c_str(), stdout);
    PrintErrors(errors);
    bool duplicated = false;
    file->GetDuplicatedUuids(duplicated);
    if (duplicated)
        std::printf("warning\tduplicated UUIDs\n");

    if (argc == 4) {
        auto out = CreateObject<IMediaRessourceVectorInterface>();
        const std::string target = Absolute(argv[3]);
        if (out->OpenForWrite(target.c_str()) != MvrResult::Ok) {
            std::fprintf(stderr, "mvr_tool: cannot use the path %s\n", argv[3]);
            return 1;
        }
        // Starts as Failed, so only the answer from Close can turn it into Ok.
        MvrResult written = MvrResult::Failed;
        bool kept = false;
        MvrTool::LeftOut left;
        {
            LibraryLinesToStderr quiet;
            // The files that came with the scene must all go back beside it: a copy without
            // them is dropped unclosed, which writes nothing.
            size_t attached = 0;
            // Only the result code matters here; the count itself is not used.
            kept = file->GetAttachedFileCount(attached) == MvrResult::Ok;
            if (kept) {
                MvrTool::CopyScene(file, out, left);
                written = out->Close();
            }
        }
        if (!kept) {
            std::fprintf(stderr, "mvr_tool: the files inside %s could not all be kept; %s was not written\n", argv[1],
                         argv[3]);
            return 1;
        }
        if (written != MvrResult::Ok) {
            std::fprintf(stderr, "mvr_tool: %s was not written\n", argv[3]);
            return 1;
        }
        // The copy holds layers, groups and fixtures: whatever else the scene held is said.
        const std::string leftOut = left.Text();
        // A note on standard error only: the copy has been written and the status stays 0.
        if (!leftOut.empty())
            std::fprintf(stderr, "mvr_tool: %s leaves out %s of %s\n", argv[3], leftOut.c_str(), argv[1]);
    }
    return 0;
}
