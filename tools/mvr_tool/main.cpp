// Prints what an MVR file holds and can write it back; a tool for tests and
// reviewers.
#include "mvr_report.h"

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    return std::string(::getcwd(cwd, sizeof(cwd)) ? cwd : ".") + "/" + path;
}

int Usage()
{
    std::fprintf(stderr, "usage: mvr_tool <file.mvr> [--write <out.mvr>]\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
        return Usage();
    if (argc == 4 && std::strcmp(argv[2], "--write") != 0)
        return Usage();

    auto file = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
    if (file->SetFullPath(MvrGdtf::MvrString(Absolute(argv[1]))) != 0) {
        std::fprintf(stderr, "mvr_tool: cannot use the path %s\n", argv[1]);
        return 1;
    }
    bool exists = false;
    file->ExistsOnDisk(exists);
    if (!exists) {
        std::fprintf(stderr, "mvr_tool: %s cannot be read\n", argv[1]);
        return 1;
    }

    // The library's own lines (checks) go to stdout; keep the report apart.
    SceneData::TGdtfParsingErrorArray errors;
    __ERROR_CONTAINER_POINTER = &errors;
    SceneData::MvrSceneFile scene;
    scene.PrepareForRead();
    std::fflush(stdout);
    const int savedOut = ::dup(1);
    ::dup2(2, 1);
    const bool read = scene.ReadArchive(file);
    std::fflush(stdout);
    ::dup2(savedOut, 1);
    ::close(savedOut);
    __ERROR_CONTAINER_POINTER = nullptr;
    if (!read) {
        std::fprintf(stderr, "mvr_tool: %s is refused as unsafe or damaged\n", argv[1]);
        return 2;
    }

    std::fputs(MvrTool::ReportScene(scene).c_str(), stdout);
    for (const auto& e : errors) {
        uint64_t line = 0, column = 0;
        e.GetLineAndColumnNumber(line, column);
        std::printf("error\t%d\t%llu\t%llu\t%s\t%s\n", static_cast<int>(e.GetErrorType()),
                    static_cast<unsigned long long>(line), static_cast<unsigned long long>(column),
                    e.GetNodeName().ToStdString().c_str(), e.GetErrorMessage().ToStdString().c_str());
    }
    if (scene.HasDuplicatedUuids())
        std::printf("warning\tduplicated UUIDs\n");

    if (argc == 4) {
        auto out = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
        if (out->SetFullPath(MvrGdtf::MvrString(Absolute(argv[3]))) != 0) {
            std::fprintf(stderr, "mvr_tool: cannot use the path %s\n", argv[3]);
            return 1;
        }
        // The GDTF files that came with the scene were unpacked into its
        // working folder; pack them again from there.
        scene.AddGdtfFolder(scene.GetWorkingFolder());
        std::fflush(stdout);
        const int keep = ::dup(1);
        ::dup2(2, 1);
        scene.WriteArchive(out);
        std::fflush(stdout);
        ::dup2(keep, 1);
        ::close(keep);
        bool written = false;
        out->ExistsOnDisk(written);
        if (!written) {
            std::fprintf(stderr, "mvr_tool: %s was not written\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
