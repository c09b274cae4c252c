/*
 * Checks the cell types of the remote-control tables: how their values compare, how the registered
 * extractors turn them into text and back, and when a cell's data is kept or replaced. Small
 * builders wrap the raw data in a Variant, and the test class registers the extractors before each
 * test, because the text and click checks look them up by cell. Most order checks look only at the
 * sign of a comparison.
 */
#include "remote_control/remote_control_cells.h"

#include "spreadsheet/extractor_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace RemoteControl;

namespace {

Variant fixture(int32_t kind, int32_t number, const QString& name)
{
    auto* cell = new FixtureVarData;
    cell->kind = kind;
    cell->number = number;
    cell->name = name;
    return Variant(cell);
}

Variant flip(std::optional<bool> value)
{
    // Data that is never set keeps its default state, so an empty optional gives a third state
    // beside off and on.
    auto* cell = new PixelFlipData;
    if (value)
        cell->set(*value);
    return Variant(cell);
}

int sign(int32_t v)
{
    // Gives -1, 0 or 1 without negating v, which would overflow for INT_MIN.
    return (v > 0) - (v < 0);
}

class Cells : public ::testing::Test {
protected:
    void SetUp() override { registerRemoteControlExtractors(); }
};

}  // namespace

TEST_F(Cells, TargetsSortGlobalRowThenUnnumberedByNameThenFixturesByNumber)
{
    struct Case {
        const char* what;
        Variant a, b;
        int expected;
    } cases[] = {
        {"fixture 2 before fixture 10 whatever the names", fixture(2, 2, "Z"), fixture(2, 10, "A"), -1},
        {"natural order of group names", fixture(1, INT_MAX, "Stage 2"), fixture(1, INT_MAX, "Stage 10"), -1},
        {"global row before every group", fixture(0, INT_MAX, "T6 System Controller"), fixture(1, INT_MAX, "A"), -1},
        {"a fixture after every group", fixture(2, 1, "A"), fixture(1, INT_MAX, "Z"), 1},
        {"extreme numbers keep their sign", fixture(2, INT_MIN, "A"), fixture(2, INT_MAX - 1, "B"), -1},
    };
    // The extreme pair rules out a plain 32-bit subtraction: INT_MIN - (INT_MAX - 1) is
    // -4294967294, which would wrap to +2 and turn the order round.
    for (const Case& c : cases) {
        EXPECT_EQ(sign(c.a.get()->compare(*c.b.get())), c.expected) << c.what;
        EXPECT_EQ(sign(c.b.get()->compare(*c.a.get())), -c.expected) << c.what;
    }
    // Between two numbered fixtures the result is the difference itself, here 2 - 10 = -8, and the
    // names play no part.
    EXPECT_EQ(fixture(2, 2, "x").get()->compare(*fixture(2, 10, "y").get()), -8);
}

TEST_F(Cells, OptionalValuesOrderNoneFalseTrue)
{
    struct Case {
        std::optional<bool> a, b;
        int expected;
    } cases[] = {{std::nullopt, false, -1}, {false, true, -1}, {true, true, 0},
                 {true, std::nullopt, 1},   {std::nullopt, std::nullopt, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sign(flip(c.a).get()->compare(*flip(c.b).get())), c.expected);
}

// The sort keeps cells in ordered maps: mixed cell types must still form one strict order.
TEST_F(Cells, MixedCellTypesKeepOneStrictOrder)
{
    std::vector<Variant> cells{fixture(2, 3, "A"), flip(true), Variant(new UIntVarData(4)), fixture(1, INT_MAX, "G"),
                               flip(std::nullopt), Variant(new StringVarData("x")), Variant(new ControlModeData)};
    // Seven cells give 7 * 7 * 7 = 343 triples. Each cell must equal itself, swapping two cells
    // must swap the sign, and a < b < c must give a < c; an ordered map relies on all three to
    // find its keys again.
    for (const Variant& a : cells) {
        EXPECT_EQ(a.get()->compare(*a.get()), 0);
        for (const Variant& b : cells) {
            EXPECT_EQ(sign(a.get()->compare(*b.get())), -sign(b.get()->compare(*a.get())));
            for (const Variant& c : cells)
                if (a.get()->compare(*b.get()) < 0 && b.get()->compare(*c.get()) < 0)
                    EXPECT_LT(a.get()->compare(*c.get()), 0);
        }
    }
}

TEST_F(Cells, TargetTextReadsBackToNumberAndName)
{
    const Variant left = fixture(2, 12, "Left");
    const Extractor& extractor = ExtractorRegistry::find(left);
    EXPECT_EQ(extractor.text(left, false), "12: Left");
    // With INT_MAX as its number a cell shows the name alone, without the "12: " kind of prefix.
    EXPECT_EQ(extractor.text(fixture(1, INT_MAX, "All"), false), "All");

    // static_cast checks nothing at run time, so this holds only while the extractor registered
    // for FixtureVarData derives from FanableLineEditExtractor.
    const auto& lineEdit = static_cast<const FanableLineEditExtractor&>(extractor);
    Variant read;
    lineEdit.fromString("12: Left", read);
    ASSERT_TRUE(read.as<FixtureVarData>());
    EXPECT_EQ(read.as<FixtureVarData>()->number, 12);
    EXPECT_EQ(read.as<FixtureVarData>()->name, "Left");
    // The same Variant is read into again, so the 12 of the first text must not survive in a text
    // that has no number.
    lineEdit.fromString("All", read);
    EXPECT_FALSE(read.as<FixtureVarData>()->hasNumber());
    EXPECT_EQ(read.as<FixtureVarData>()->name, "All");
    // A prefix that is no number still counts as a prefix and reads as 0.
    lineEdit.fromString("x: Name", read);
    EXPECT_EQ(read.as<FixtureVarData>()->number, 0);
}

TEST_F(Cells, PixelFlipShowsNotApplicableAndTogglesOnClick)
{
    const Variant none = flip(std::nullopt);
    const Extractor& extractor = ExtractorRegistry::find(none);
    EXPECT_EQ(extractor.text(none, false), "N/A");
    Variant out;
    // Without a value the click is refused and out stays empty, so there is nothing to store.
    EXPECT_FALSE(extractor.click(none, out));
    EXPECT_TRUE(out.isEmpty());
    // Even a cell with a value offers no editor; the click is the whole edit.
    EXPECT_EQ(extractor.createEditor(nullptr, flip(true)), nullptr);

    const Variant off = flip(false);
    EXPECT_EQ(extractor.text(off, false), "Disabled");
    ASSERT_TRUE(extractor.click(off, out));
    EXPECT_EQ(extractor.text(out, false), "Enabled");
    ASSERT_TRUE(out.as<PixelFlipData>());
}

TEST_F(Cells, ModeCellPaintsItsDescriptionWithoutACurrentEntry)
{
    auto* mode = new ControlModeData;
    mode->texts = QStringList{"RGB", "Basic"};
    mode->displayText = "T6 - Pixel Map (4 segments)";
    // With -1 no entry of texts is chosen, so the painted text has to come from displayText.
    mode->currentIndex = -1;
    const Variant cell(mode);
    EXPECT_EQ(ExtractorRegistry::find(cell).text(cell, false), "T6 - Pixel Map (4 segments)");
}

TEST_F(Cells, EnsureReusesTheHeldCellOfTheTypeOrADerivedOne)
{
    Variant cell(new ControlModeData);
    VarData* held = cell.get();
    // ControlModeData is also a ComboBoxVarData, so the request is met by the object already held
    // and the pointer stays the same.
    EXPECT_EQ(ensureVarData<ComboBoxVarData>(cell), held);
    // A type that does not fit replaces the held data, and the new object starts from its own
    // default, as the next two requests show for their types.
    EXPECT_EQ(ensureVarData<UIntVarData>(cell)->value, UINT32_MAX);
    EXPECT_NE(cell.get(), held);
    EXPECT_EQ(ensureVarData<IntVarData>(cell)->value, INT32_MAX);
    EXPECT_EQ(ensureVarData<FixtureVarData>(cell)->kind, FixtureVarData::Unfilled);
}
