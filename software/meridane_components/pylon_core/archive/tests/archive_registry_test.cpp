/*
 * Checks the type registry, which maps codes to names and, for some codes, to factories that make
 * objects. Built-in codes are looked up in both directions, failed lookups are compared with their
 * exact message texts, and two codes known only to these tests are added to show how duplicates
 * behave.
 */
#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/directory_base.h"
#include "pylon_core/archive/object_base.h"
#include "pylon_core/archive/object_tag.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Archive::ArchiveRegistry;

namespace {

// Returns the text of an exception of the named type. A different type is not caught here and
// fails the test, while a call that wrongly succeeds shows up as "no exception" in the comparison.
template <typename Exception, typename Call>
std::string messageOf(Call call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.what();
    }
    return "no exception";
}

struct NameCase {
    int32_t code;
    const char *name;
};

class BuiltInNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(BuiltInNames, ResolveBothWays)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(ArchiveRegistry::nameForCode(c.code).toStdString(), c.name);
    EXPECT_EQ(ArchiveRegistry::codeForName(QString::fromLatin1(c.name)), c.code);
}

// The registry names also serve as test-name suffixes, so each must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Registry, BuiltInNames, ::testing::Values(
    NameCase{0, "int32"}, NameCase{5, "uint8"}, NameCase{13, "string"}, NameCase{18, "NULL"},
    NameCase{22, "QDateTime"}, NameCase{23, "QDate"}, NameCase{24, "bitvector"},
    NameCase{33, "QStringList"}, NameCase{36, "int64"}, NameCase{37, "optional"},
    NameCase{50, "ArchiveDatabase"}, NameCase{54, "ArchiveFileObjectPtr"},
    NameCase{55, "ObjectTag"}, NameCase{154, "EdidResolution"}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST(ArchiveRegistry, LookupFailuresCarryTheirFixedTexts)
{
    EXPECT_EQ(messageOf<std::runtime_error>([] { ArchiveRegistry::nameForCode(34); }),
              "Bad registry lookup, number 34");
    EXPECT_EQ(messageOf<std::runtime_error>([] { ArchiveRegistry::codeForName("NoSuchType"); }),
              "Bad registry lookup, string NoSuchType");
    // Code 13 has a name but no factory, while 999 below is not registered at all; the two get
    // different messages.
    EXPECT_EQ(messageOf<std::runtime_error>([] { ArchiveRegistry::create(13); }),
              "Trying to make an abstract object, id 13");
    EXPECT_EQ(messageOf<std::runtime_error>([] { ArchiveRegistry::create(999); }),
              "Bad registry lookup, id 999");
}

TEST(ArchiveRegistry, UnregisteredGapsStayUnregistered)
{
    for (int32_t code : {34, 35, 38, 49, 56, 99})
        EXPECT_FALSE(ArchiveRegistry::contains(code)) << code;
}

TEST(ArchiveRegistry, FactoriesMakeEmptyArchiveObjects)
{
    std::unique_ptr<Archive::ObjectBase> base = ArchiveRegistry::create(52);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->objectId(), -1);
    EXPECT_EQ(base->typeId(), 52);
    auto tag = ArchiveRegistry::create(55);
    ASSERT_TRUE(dynamic_cast<Archive::ObjectTag *>(tag.get()));
    // The static_cast relies on the ASSERT above having confirmed the type.
    EXPECT_EQ(static_cast<Archive::ObjectTag &>(*tag).values, (std::array<int32_t, 3>{{-1, -1, -1}}));
}

struct Probe : Archive::ObjectBase {
    int32_t typeId() const override { return 9001; }
};

TEST(ArchiveRegistry, DuplicateCodeIsRefusedAndFirstNameWins)
{
    // Code 12 is already "bool", and the refused add must leave that name in place.
    EXPECT_EQ(messageOf<std::logic_error>([] { ArchiveRegistry::add(12, "bool again"); }),
              "Duplicate registration for code 12");
    EXPECT_EQ(ArchiveRegistry::nameForCode(12), "bool");

    ASSERT_TRUE(ArchiveRegistry::addClass<Probe>(9001, "ProbeRecord"));
    // Names, unlike codes, may repeat: both 9001 and 9002 resolve to this name, while the reverse
    // lookup gives 9001, the first one added.
    ASSERT_TRUE(ArchiveRegistry::add(9002, "ProbeRecord"));
    EXPECT_EQ(ArchiveRegistry::codeForName("ProbeRecord"), 9001);
    EXPECT_EQ(ArchiveRegistry::nameForCode(9002), "ProbeRecord");
    EXPECT_EQ(ArchiveRegistry::create(9001)->typeId(), 9001);
}

} // namespace
