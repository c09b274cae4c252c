#pragma once

// `--shard=i/n` on a test program's command line: the program runs every n-th of its cases from
// the i-th on. GoogleTest's own sharding is told through the environment, which every copy of
// the program a case starts would inherit, so that a copy started for one named case could find
// it outside its shard and run nothing; an argument is the starter's alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KelTest {

// Call after InitGoogleTest, which has registered every case and left unknown arguments in
// argv. Returns false, having said why, for a shard argument that cannot be used.
inline bool applyShardArgument(int argc, char **argv)
{
    static const char prefix[] = "--shard=";
    const char *given = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) == 0)
            given = argv[i] + sizeof prefix - 1;
    }
    if (!given)
        return true;
    char *end = nullptr;
    const long index = std::strtol(given, &end, 10);
    const long count = *end == '/' ? std::strtol(end + 1, &end, 10) : 0;
    if (*end != '\0' || count < 1 || index < 0 || index >= count) {
        std::fprintf(stderr, "--shard=%s: give i/n with 0 <= i < n\n", given);
        return false;
    }
    if (::testing::GTEST_FLAG(filter) != "*") {
        std::fprintf(stderr, "--shard and --gtest_filter cannot be combined\n");
        return false;
    }
    // In the order the cases run, so that each shard takes rows from every long table.
    std::string filter;
    long position = 0;
    const ::testing::UnitTest &all = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const ::testing::TestSuite &suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t, ++position) {
            if (position % count != index)
                continue;
            if (!filter.empty())
                filter += ':';
            filter += std::string(suite.name()) + '.' + suite.GetTestInfo(t)->name();
        }
    }
    // A shard past the last case runs nothing rather than everything.
    ::testing::GTEST_FLAG(filter) = filter.empty() ? std::string("-*") : filter;
    return true;
}

} // namespace KelTest
