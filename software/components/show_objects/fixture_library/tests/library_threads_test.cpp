// Other threads (the device network, the video engine) read library templates without
// a lock while no reload runs; such reads must not write to the templates.

#include "device_type_test_support.h"

#include "fixture_library/fixture_library.h"

#include <gtest/gtest.h>

#include <thread>

using namespace DeviceTypeTest;

namespace {

QStringList readTemplates(const FixtureLibrary &library)
{
    QStringList seen;
    for (const auto &entry : library.templates()) {
        const FixtureTemplate &t = entry.second;
        for (const FixtureFeature &feature : t.features)
            seen.append(feature.identityText());
        for (const FixtureFeature &feature : t.flaggedFeatures())
            seen.append(feature.identityText());
    }
    return seen;
}

TEST(FixtureLibraryThreads, TwoReadersOfLoadedTemplatesDoNotRace)
{
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(dataDir(), errors));
    const FixtureTemplate *panel = library.findTemplate({1, 10, 1, 0});
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->features.isEmpty());

    QStringList first, second;
    std::thread a([&] { first = readTemplates(library); });
    std::thread b([&] { second = readTemplates(library); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.contains(QStringLiteral("Brightness:1:%")));
}

} // namespace
