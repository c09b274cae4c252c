#pragma once

// `--shard=i/n` on a test program's command line: the program runs its share of the cases.
// GoogleTest's own sharding is told through the environment, which every copy of the program a
// case starts would inherit, so that a copy started for one named case could find it outside its
// shard and run nothing; an argument is the starter's alone.
//
// Where the program names a file of measured case times ("Suite.Case seconds" per line, '#'
// starts a comment), the longest cases are dealt out first, each to the shard with the least time
// so far, so that no shard runs far past the others; a case the file does not know weighs the
// median of those it does. Without such a file every n-th case goes to one shard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace KelTest {

inline std::map<std::string, double> readCaseTimes(const char *path)
{
    std::map<std::string, double> times;
    if (!path)
        return times;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::string::size_type hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        std::string name;
        double seconds = 0;
        if (fields >> name >> seconds && seconds >= 0)
            times[name] = seconds;
    }
    return times;
}

// Which shard runs each case (in the order the cases run), given their weights.
inline std::vector<long> dealCases(const std::vector<double> &weights, long count)
{
    std::vector<size_t> order(weights.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return weights[a] > weights[b]; });
    std::vector<double> load(static_cast<size_t>(count), 0.0);
    std::vector<long> shardOf(weights.size(), 0);
    for (size_t caseIndex : order) {
        const auto lightest = std::min_element(load.begin(), load.end());
        *lightest += weights[caseIndex];
        shardOf[caseIndex] = static_cast<long>(lightest - load.begin());
    }
    return shardOf;
}

// Call after InitGoogleTest, which has registered every case and left unknown arguments in
// argv. Returns false, having said why, for a shard argument that cannot be used.
inline bool applyShardArgument(int argc, char **argv, const char *caseTimesFile = nullptr)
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
    std::vector<std::string> names;
    const ::testing::UnitTest &all = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const ::testing::TestSuite &suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
            names.push_back(std::string(suite.name()) + '.' + suite.GetTestInfo(t)->name());
    }
    const std::map<std::string, double> times = readCaseTimes(caseTimesFile);
    std::vector<long> shardOf(names.size());
    if (times.empty()) {
        // In the order the cases run, so that each shard takes rows from every long table.
        for (size_t i = 0; i < names.size(); ++i)
            shardOf[i] = static_cast<long>(i % static_cast<size_t>(count));
    } else {
        std::vector<double> known;
        for (const auto &entry : times)
            known.push_back(entry.second);
        std::nth_element(known.begin(), known.begin() + known.size() / 2, known.end());
        const double unknownWeight = known[known.size() / 2];
        std::vector<double> weights;
        for (const std::string &name : names) {
            const auto found = times.find(name);
            weights.push_back(found != times.end() ? found->second : unknownWeight);
        }
        shardOf = dealCases(weights, count);
    }
    std::string filter;
    for (size_t i = 0; i < names.size(); ++i) {
        if (shardOf[i] != index)
            continue;
        if (!filter.empty())
            filter += ':';
        filter += names[i];
    }
    // A shard past the last case runs nothing rather than everything.
    ::testing::GTEST_FLAG(filter) = filter.empty() ? std::string("-*") : filter;
    return true;
}

} // namespace KelTest
