/*
 * Checks makeUniqueName against a table of base names, names already in use and the result
 * expected.
 */
#include "show_objects/objects/catalogue/unique_name.h"

#include <gtest/gtest.h>

using ShowObjects::makeUniqueName;

TEST(UniqueName, Table)
{
    struct Case { QString base; QStringList names; QString expected; };
    // The bare "7" in the third row counts as used, hence 8; the number too long for an integer is
    // passed over, hence 1.
    const Case cases[] = {
        {"Group", {"Group 1", "Group 2", "Other 4"}, "Group 3"},
        {"Group", {}, "Group 1"},
        {"Group", {"7", "Group 1", "Group 2", "Group 3", "Group 4", "Group 5", "Group 6"}, "Group 8"},
        {"Preset 1", {"Preset 1"}, "Preset 1 #2"},
        {"Gamma Curve", {"Gamma Curve", "x1y"}, "Gamma Curve 1"},
        {"Group", {"Group 99999999999999999999999"}, "Group 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeUniqueName(c.base, c.names), c.expected) << c.expected.toStdString();
}
