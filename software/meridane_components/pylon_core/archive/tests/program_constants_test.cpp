/*
 * Pins the values and lookups of the program's constant tables, so that an accidental edit to a
 * table or its order shows up as a failed test. The tests share no state and can run in any order.
 */
#include "pylon_core/archive/startup/event_types.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QEvent>
#include <gtest/gtest.h>
#include <set>

using namespace Pylon;

namespace {

TEST(ProgramConstants, CaptureResolutionsPerVariant)
{
    const std::set<DisplayMode> variant1 = supportedResolutions(1);
    EXPECT_EQ(variant1.size(), 24u);
    // The first and last elements of the set also check how DisplayMode sorts, with 800x600 at 25
    // lowest and 4096x2160 at 75 highest.
    EXPECT_EQ(*variant1.begin(), (DisplayMode{800, 600, 25.0f}));
    EXPECT_EQ(variant1.count(DisplayMode{1920, 1080, 75.0f}), 0u);
    EXPECT_EQ(variant1.count(DisplayMode{1920, 1080, 60.0f}), 1u);
    const std::set<DisplayMode> variant0 = supportedResolutions(0);
    EXPECT_EQ(variant0.size(), 70u);
    EXPECT_EQ(*variant0.rbegin(), (DisplayMode{4096, 2160, 75.0f}));
}

TEST(ProgramConstantsDeathTest, UnknownCaptureVariantEndsTheProcess)
{
    // The call runs in a child process, and the text is a regular expression matched against its
    // error output. The parentheses are therefore escaped, with the backslash doubled for the
    // string literal.
    EXPECT_DEATH(supportedResolutions(2),
                 "Error Assert: 'iResolutions != ::supportedResolutionsByVariant.end\\(\\)' is FALSE at line");
}

TEST(ProgramConstants, LookupTables)
{
    EXPECT_EQ(edgeCompensationIndex("EdgeCompensationInnerVertical"), 2);
    EXPECT_EQ(edgeCompensationIndex("EndCompensation"), 6);
    EXPECT_FALSE(edgeCompensationIndex("EdgeCompensationMiddle").has_value());
    EXPECT_EQ(dmxMotionControlColumns().size(), 14);
    EXPECT_EQ(k2MotionControlColumns().at(1), "Construct");
}

TEST(ProgramConstants, ResolutionChoicesLeaveOut800x600)
{
    const OptionList choices = resolutionChoices();
    ASSERT_EQ(choices.size(), 4);
    EXPECT_EQ(choices[1].first, "1024x768");
    // The entry at position 1 carries the value 2, so a choice's value cannot be taken from its
    // position in this shortened list.
    EXPECT_EQ(choices[1].second, 2);
    EXPECT_EQ(resolutionOptions()[1].first, "800x600");
    EXPECT_EQ(timeoutOptions().back(), (std::pair<QString, int>("1 hour", 4)));
}

TEST(ProgramConstants, Patterns)
{
    // The space, dash and space are replaced as one match; replaced one by one they would give
    // three underscores.
    EXPECT_EQ(QString("Wide_Panel - 1").replace(nameSeparatorPattern(), "_"), "Wide_Panel_1");
    QRegExp digits = numericCellPattern();
    EXPECT_TRUE(digits.exactMatch("0123"));
    EXPECT_FALSE(digits.exactMatch("12a"));
}

TEST(EventTypes, AreDistinctUserTypes)
{
    const std::set<int> types{EventTypes::planViewEnter(), EventTypes::planViewLeave(),
                              EventTypes::viewAutoScroll(), EventTypes::deviceNotification(),
                              EventTypes::themeChange(), EventTypes::userPaletteChanged(),
                              EventTypes::remoteControlAction(), EventTypes::videoEvent()};
    // The set drops duplicates, so eight elements mean eight different ids.
    EXPECT_EQ(types.size(), 8u);
    EXPECT_GE(*types.begin(), int(QEvent::User));
    // A second call must return the same id, or events posted with one value would not be
    // recognised by a comparison with the next.
    EXPECT_EQ(EventTypes::themeChange(), EventTypes::themeChange());
}

} // namespace
