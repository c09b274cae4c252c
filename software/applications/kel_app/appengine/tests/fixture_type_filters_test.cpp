/*
 * Checks the proxy models that stand between the fixture types model and a view: filters by
 * template, entry type, size, series and key, and the sort model on top. A test adds types to the
 * library, builds the source model from it, attaches a proxy and compares the rows that remain,
 * mostly by their display text. Pitch and canvas limits come from the current show values or the
 * project's interpolation mode, so tests set these as well. The last test stacks several proxies
 * and checks that lookups and edits made at the top reach the source and come back as indexes of
 * the top model.
 */
#include "model_test_support.h"

#include "kel_app/appengine/fixture_type_filters.h"
#include "kel_app/main/show_values.h"

#include "show_objects/objects/project/project_properties.h"

#include <QAbstractItemModelTester>
#include <string>

using namespace ModelTest;
using Model = FixtureTypesModel;

namespace {

using Tester = QAbstractItemModelTester;
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// The texts are taken in row order, so comparing them checks the order of the rows as well as
// which rows remain.
std::vector<std::string> texts(const QAbstractItemModel &model)
{
    std::vector<std::string> result;
    for (int r = 0; r < model.rowCount(); ++r)
        result.push_back(model.index(r, 0).data().toString().toStdString());
    return result;
}

FixtureTypeKey key(uint16_t series, uint16_t product) { return FixtureTypeKey{7, series, product, 0}; }

// ------------------------------------------------------------------ template filter

struct TemplateCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    TypeParams type;
    bool pitchFilter;
    bool accepted;
};

constexpr uint16_t kRect = FixtureTemplate::Shape_RECTANGLE;
constexpr uint16_t kFlexible = FixtureTemplate::Shape_FLEXIBLE;
constexpr uint16_t kFree = FixtureTemplate::Shape_FREE_PIXEL;

const TemplateCase kTemplateCases[] = {
    {"Fixture", {key(1, 1), "T", FixtureTemplate::Category_FIXTURE}, false, true},
    {"Bridge", {key(1, 1), "T", FixtureTemplate::Category_BRIDGE}, false, false},
    {"SubFixture", {key(1, 1), "T", FixtureTemplate::Category_SUB_FIXTURE}, false, true},
    {"UnknownShape", {key(1, 1), "T", 0, FixtureTemplate::Shape_NONE}, false, false},
    {"PitchAtUpperBound", {key(1, 1), "T", 0, kRect, 50.0}, true, true},
    {"PitchPastUpperBound", {key(1, 1), "T", 0, kRect, 50.01}, true, false},
    {"PitchAtLowerBound", {key(1, 1), "T", 0, kRect, 2.5}, true, true},
    {"PitchBelowLowerBound", {key(1, 1), "T", 0, kRect, 2.49}, true, false},
    {"FlexibleAnyPitch", {key(1, 1), "T", 0, kFlexible, 50.01}, true, true},
    {"FreePixelAnyPitch", {key(1, 1), "T", 0, kFree, 0.5}, true, true},
    {"PitchFilterOff", {key(1, 1), "T", 0, kRect, 50.01}, false, true},
};

class TemplateFilterTest : public ShowModelTest, public ::testing::WithParamInterface<TemplateCase>
{
};

TEST_P(TemplateFilterTest, Acceptance)
{
    const TemplateCase &c = GetParam();
    add(makeType(c.type));
    Model model(library);
    FixtureTemplateFilterModel filter(&model);
    // Attached before the filter settings change, so that the signals for rows leaving and
    // returning are checked too.
    Tester tester(&filter, kFatal);
    filter.setValueFilter(2.5);
    filter.setFlag(c.pitchFilter);
    EXPECT_EQ(filter.rowCount(), c.accepted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Filters, TemplateFilterTest, ::testing::ValuesIn(kTemplateCases),
                         [](const auto &info) { return std::string(info.param.name); });

using FilterTest = ShowModelTest;

TEST_F(FilterTest, MixedLayersPassThePitchFilterOnlyWhenAllArePixelShapes)
{
    FixtureTemplate mixed = makeType({key(1, 1), "Mixed", 0, kFlexible, 50.01});
    // Both layers have pitch 50.01, beyond the upper bound for 2.5. The flexible layer alone would
    // be exempt, but the rectangle is not, and one failing layer is enough to reject the type.
    mixed.layers.append(makeType({key(1, 1), "", 0, kRect, 50.01}).layers[0]);
    add(mixed);
    Model model(library);
    FixtureTemplateFilterModel filter(&model);
    filter.setValueFilter(2.5);
    filter.setFlag(true);
    EXPECT_EQ(filter.rowCount(), 0);
    filter.setFlag(false);
    EXPECT_EQ(filter.rowCount(), 1);
    filter.setShapeEnabled(kRect, false); // one disallowed layer rejects the type
    EXPECT_EQ(filter.rowCount(), 0);
}

TEST_F(FilterTest, ShowPitchIsUsedUntilAFilterPitchIsSet)
{
    add(makeType({key(1, 1), "Fine", 0, kRect, 3.0}));
    // Against the show's pitch of 5.0 a pitch of 3.0 is too fine and the row is hidden. A filter
    // pitch of 3.0 then replaces the show's and makes 3.0 the lower bound, which still counts as
    // inside.
    ShowValues::setCurrentPixelPitch(5.0);
    Model model(library);
    FixtureTemplateFilterModel filter(&model);
    filter.setFlag(true);
    EXPECT_EQ(filter.rowCount(), 0);
    filter.setValueFilter(3.0);
    EXPECT_EQ(filter.rowCount(), 1);
}

TEST_F(FilterTest, RowsLargerThanTheCanvasStayVisibleButCannotBeChosen)
{
    add(makeType({key(1, 1), "Small", 0, kRect, 10.0, {4, 2}}));
    // 40 pixels at 10 mm are 400 mm, twice the width of the canvas set below; the small type
    // measures 40 x 20 mm and fits.
    add(makeType({key(1, 2), "Large", 0, kRect, 10.0, {40, 2}}));
    ShowValues::setCurrentPixelPitch(10.0);
    ShowValues::setCurrentCanvasSize(QSize(20, 10)); // 200 x 100 mm
    Model model(library);
    FixtureTemplateFilterModel filter(&model);
    Tester tester(&filter, kFatal);
    ASSERT_EQ(filter.rowCount(), 2);
    EXPECT_TRUE(filter.flags(filter.index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(filter.flags(filter.index(1, 0)), Qt::NoItemFlags);
    // An invalid size means no canvas limit. The flags are asked for again without touching the
    // filter, so they must follow the current canvas.
    ShowValues::setCurrentCanvasSize(QSize());
    EXPECT_TRUE(filter.flags(filter.index(1, 0)) & Qt::ItemIsEnabled);
}

TEST_F(FilterTest, FilterChainFollowsTheShowsInterpolationMode)
{
    add(makeType({key(1, 1), "Coarse", 0, kRect, 200.0}));
    Model model(library);
    EXPECT_EQ(Model::createFilterChain(&model)->rowCount(), 1) << "no project properties: no pitch filter";
    // The mode is set before the second chain is created; the test does not claim that the first
    // chain follows the change.
    setInterpolationMode(ShowObjects::RealWorld);
    EXPECT_EQ(Model::createFilterChain(&model)->rowCount(), 0);
}

TEST_F(FilterTest, FreeScaleShowsSwitchThePitchFilterOff)
{
    add(makeType({key(1, 1), "Coarse", 0, kRect, 200.0}));
    setInterpolationMode(ShowObjects::FreeScale);
    Model model(library);
    EXPECT_EQ(Model::createFilterChain(&model)->rowCount(), 1);
}

// ------------------------------------------------------------------ entry types

class CountingEntryFilter : public EntryTypeFilterModel
{
public:
    mutable int calls = 0;

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        // The proxy asks this for source rows when it filters again, so a count of zero after a
        // call shows that the call did not invalidate the filter.
        ++calls;
        return EntryTypeFilterModel::filterAcceptsRow(row, parent);
    }
};

TEST_F(FilterTest, EntryTypeMaskAddsTemporarySizesOnce)
{
    add(variableType(key(1, 1), "Flex", {{8, 4}}));
    Model model(library);
    // The temporary size is in the source from the start, but the default mask hides it; enabling
    // its type must reveal the row without the source changing.
    model.addEntry(key(1, 1), {10, 4}, false);
    CountingEntryFilter filter;
    filter.setSourceModel(&model);
    Tester tester(&filter, kFatal);
    EXPECT_EQ(texts(filter), (std::vector<std::string>{"Flex 8x4", "Flex custom"}));

    filter.setEntryTypeEnabled(Model::TemporaryCustomSize, true);
    EXPECT_EQ(texts(filter), (std::vector<std::string>{"Flex 8x4", "Flex custom", "Flex 10x4"}));
    filter.calls = 0;
    filter.setEntryTypeEnabled(Model::TemporaryCustomSize, true);
    EXPECT_EQ(filter.calls, 0) << "no re-filter when nothing changes";

    filter.setEntryTypes({Model::CustomOption});
    EXPECT_EQ(texts(filter), (std::vector<std::string>{"Flex custom"}));
    filter.setEntryTypes({});
    EXPECT_EQ(filter.rowCount(), 0) << "an empty mask accepts only type 0";
}

// ------------------------------------------------------------------ size, series, keys

struct FuzzyCase
{
    double a, b;
    bool equal;
};

TEST(FixtureSizeFilter, FuzzyComparison)
{
    // The comparison is relative. A difference of 1e-13 at 100 counts as equal, while 1e-12 and
    // 2e-12 differ by a factor of two and do not. Zero equals only zero, so even 1e-300 is
    // different.
    const FuzzyCase cases[] = {
        {100, 100.0000000000001, true}, {100, 100.01, false}, {0, 0, true},         {0, 1e-300, false},
        {50, 50, true},                 {-3, -3, true},       {1e-12, 2e-12, false},
    };
    for (const FuzzyCase &c : cases)
        EXPECT_EQ(FixtureSizeFilterModel::fuzzyEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST_F(FilterTest, SizeSeriesAndKeyFilters)
{
    add(makeType({key(1, 1), "A", 0, kRect, 10.0, {10, 5}}));    // 100 x 50
    add(makeType({key(1, 2), "B", 0, kRect, 10.001, {10, 5}}));  // 100.01 x 50.005
    add(makeType({key(2, 1), "C", 0, kRect, 10.0, {10, 5}}));    // 100 x 50, other series
    Model model(library);

    FixtureSizeFilterModel size;
    size.setSourceModel(&model);
    Tester sizeTester(&size, kFatal);
    size.setSize(QSizeF(100, 50));
    // B is only 0.01 mm wider than the size asked for, and that is already too much.
    EXPECT_EQ(texts(size), (std::vector<std::string>{"A", "C"}));
    size.clearSize();
    EXPECT_EQ(size.rowCount(), 3);

    FixtureSeriesFilterModel series;
    series.setSourceModel(&model);
    Tester seriesTester(&series, kFatal);
    EXPECT_FALSE(series.series());
    series.setSeries(7, 2);
    EXPECT_EQ(texts(series), (std::vector<std::string>{"C"}));
    EXPECT_EQ(series.series(), std::make_optional(std::make_pair(uint16_t(7), uint16_t(2))));
    series.clearSeries();
    EXPECT_EQ(series.rowCount(), 3);

    LibraryKeyFilterModel keys;
    keys.setSourceModel(&model);
    Tester keysTester(&keys, kFatal);
    // A key that no row has adds nothing and does no harm to the others.
    keys.setKeys({key(1, 2), key(9, 9)});
    EXPECT_EQ(texts(keys), (std::vector<std::string>{"B"}));
    // An empty key set accepts no row, unlike a cleared size or series, which accepts every row
    // here.
    keys.setKeys({});
    EXPECT_EQ(keys.rowCount(), 0);
}

TEST_F(FilterTest, SortByNameThenEntryTypeThenPlainText)
{
    add(makeType({key(1, 1), "Zeta"}));
    add(variableType(key(1, 2), "Alpha", {{8, 4}}));
    Model model(library);
    ASSERT_TRUE(model.addEntry(key(1, 2), {4, 4}, false));
    ASSERT_TRUE(model.addEntry(key(1, 2), {12, 4}, false));
    FixtureTypeSortModel sort;
    sort.setSourceModel(&model);
    Tester tester(&sort, kFatal);
    sort.sort(0);
    // Within Alpha the standard size comes first, then the custom option, then the temporary
    // sizes. Those two compare as text, so 12x4 comes before 4x4 although it was added later and
    // is larger.
    EXPECT_EQ(texts(sort), (std::vector<std::string>{"Alpha 8x4", "Alpha custom", "Alpha 12x4", "Alpha 4x4", "Zeta"}));
}

TEST_F(FilterTest, InterfaceWorksThroughTheWholeStack)
{
    add(makeType({key(1, 1), "Zeta"}));
    add(variableType(key(1, 2), "Alpha", {{8, 4}}));
    Model model(library);
    FixtureTemplateFilterModel templates(&model);
    EntryTypeFilterModel entries;
    entries.setSourceModel(&templates);
    // Without this the row added below would exist in the source but be filtered out, and the
    // lookup through the sort model would find nothing.
    entries.setEntryTypeEnabled(Model::TemporaryCustomSize, true);
    FixtureTypeSortModel sort;
    sort.setSourceModel(&entries);
    sort.sort(0);
    Tester tester(&sort, kFatal);

    EXPECT_EQ(sort.indexForKey(key(1, 1)).data().toString(), QStringLiteral("Zeta"));
    EXPECT_TRUE(sort.addEntry(key(1, 2), {6, 4}, false));
    const QModelIndex added = sort.indexForSize(key(1, 2), {6, 4});
    ASSERT_TRUE(added.isValid());
    // The lookup runs on the source model, so the result has to be mapped up through each proxy;
    // an index of a lower model would be useless to a view on the sort model.
    EXPECT_EQ(added.model(), &sort);
    EXPECT_EQ(added.data().toString(), QStringLiteral("Alpha 6x4"));
    EXPECT_EQ(sort.typeIndexForKey(added.data(Model::KeyRole).value<FixtureTypeKey>()), added);
    EXPECT_EQ(sort.templateKeys(), (std::set<FixtureTypeKey>{key(1, 1), key(1, 2)}));
    sort.removeEntry(added.data(Model::KeyRole).value<FixtureTypeKey>());
    EXPECT_FALSE(sort.indexForSize(key(1, 2), {6, 4}).isValid());

    FixtureTypeSortModel unattached;
    // With no source model attached, the calls must report failure instead of following a null
    // source.
    EXPECT_FALSE(unattached.addEntry(key(1, 2), {6, 4}, false));
    EXPECT_FALSE(unattached.indexForKey(key(1, 1)).isValid());
}

} // namespace
