#pragma once

#include "mvr_gdtf/core/parsing_error.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace MvrTest {

// Runs a test body under a given C locale (LC_ALL), restoring "C" afterwards.
// A locale that is not installed skips the test with a message.
class ScopedLocale
{
public:
    explicit ScopedLocale(const std::string& name)
    {
        fOk = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, "C"); }
    bool Ok() const { return fOk; }

private:
    bool fOk = false;
};

inline std::vector<std::string> TestLocales() { return {"C", "de_DE.UTF-8"}; }

inline std::string LocaleTestName(const testing::TestParamInfo<std::string>& info)
{
    return info.param == "C" ? "C" : "de_DE";
}

// Collects the parsing errors recorded while it lives.
class ErrorCollector
{
public:
    ErrorCollector() { __ERROR_CONTAINER_POINTER = &fErrors; }
    ~ErrorCollector() { __ERROR_CONTAINER_POINTER = nullptr; }
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;
    std::vector<int32_t> Kinds() const
    {
        std::vector<int32_t> kinds;
        for (const auto& e : fErrors)
            kinds.push_back(e.GetErrorType());
        return kinds;
    }
    const SceneData::TGdtfParsingErrorArray& Errors() const { return fErrors; }

private:
    SceneData::TGdtfParsingErrorArray fErrors;
};

// A private temporary folder, removed with its content.
class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp"))
                           + "/mvr_test_XXXXXX";
        fPath = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir()
    {
        if (!fPath.empty())
            std::system(("rm -rf '" + fPath + "'").c_str());
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// Points the library's local data folder (XDG_DATA_HOME) at a folder while it lives and puts the
// earlier value back: a test after it must not write into a folder that was already removed.
class ScopedDataHome
{
public:
    explicit ScopedDataHome(const std::string& folder)
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            fOld = old;
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~ScopedDataHome()
    {
        if (fOld)
            ::setenv("XDG_DATA_HOME", fOld->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

private:
    std::optional<std::string> fOld;
};

// The whole file's bytes; empty where it cannot be read.
inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace MvrTest
