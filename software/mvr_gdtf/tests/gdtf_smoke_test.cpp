/*
 * Checks that a default-constructed fixture still writes a description naming FixtureType.
 */
#include "mvr_gdtf/gdtf/gdtf_fixture.h"

#include <gtest/gtest.h>

TEST(GdtfSmoke, EmptyFixtureWrites)
{
    SceneData::GdtfFixture f;
    std::string xml;
    EXPECT_TRUE(f.WriteDescription(xml));
    EXPECT_NE(xml.find("FixtureType"), std::string::npos);
}
