/*
 * Checks the list model that turns the fixture library into rows. A fixed type gives one row; a
 * variable type gives one row for each standard size, a custom row and rows for sizes stored in
 * the show or added at run time. SetUp adds Panel and then Flex, so Panel is row 0 and the Flex
 * rows start at 1. The variant in a row's key tells the sizes of one type apart, and several tests
 * follow which variant a new size receives and whether it also reaches the show's size store.
 */
#include "model_test_support.h"

#include "kel_app/appengine/fixture_types_model.h"

#include "pylon_core/archive/archive.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <string>
#include <tuple>

using namespace ModelTest;
using Model = FixtureTypesModel;

namespace {

const FixtureTypeKey kPanel{1, 1, 1, 0};
const FixtureTypeKey kFlex{1, 1, 2, 0};
// Never added to the library, so it stands for a type that the show mentions and the library
// lacks.
const FixtureTypeKey kUnknown{1, 1, 9, 0};

using RowView = std::tuple<int, std::string, int, QSize, QSizeF>;

// Flattens each row into its variant, text, entry type, pixel size and physical size, so one
// comparison covers contents and order.
std::vector<RowView> rowsOf(const QAbstractItemModel &model)
{
    std::vector<RowView> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r, 0);
        rows.emplace_back(i.data(Model::KeyRole).value<FixtureTypeKey>().variant, i.data().toString().toStdString(),
                          int(i.data(Model::EntryTypeRole).value<Model::EntryType>()),
                          i.data(Model::PixelSizeRole).toSize(), i.data(Model::PhysicalSizeRole).toSizeF());
    }
    return rows;
}

class FixtureTypesModelTest : public ShowModelTest
{
protected:
    void SetUp() override
    {
        ShowModelTest::SetUp();
        add(makeType({kPanel, "Panel"}));
        add(variableType(kFlex, "Flex", {{8, 4}, {16, 4}, {2, 4}}));
    }
};

TEST_F(FixtureTypesModelTest, RowsOfFixedAndVariableTypesWithStoredSizes)
{
    storeSizes(kFlex, {{20, 8}});
    storeSizes(kUnknown, {{5, 5}}); // a type the library lacks gives no rows
    Model model(library);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Physical sizes are the pixel sizes times a pitch of 10 mm, so 20 x 8 pixels become 200 x 80.
    // The three standard sizes take variants 1 to 3, the custom row keeps 0, and the stored size
    // follows with 4.
    EXPECT_EQ(rowsOf(model), (std::vector<RowView>{
                                 {0, "Panel", Model::Fixed, {4, 2}, {40, 20}},
                                 {1, "Flex 8x4", Model::StandardSize, {8, 4}, {80, 40}},
                                 {2, "Flex 16x4", Model::StandardSize, {16, 4}, {160, 40}},
                                 {3, "Flex 2x4", Model::StandardSize, {2, 4}, {20, 40}},
                                 {0, "Flex custom", Model::CustomOption, {2, 4}, {20, 40}},
                                 {4, "Flex 20x8", Model::StoredCustomSize, {20, 8}, {200, 80}},
                             }));
    const QModelIndex first = model.index(1);
    EXPECT_EQ(first.data(Model::TemplateKeyRole).value<FixtureTypeKey>(), kFlex);
    EXPECT_EQ(first.data(Model::TemplateNameRole).toString(), QStringLiteral("Flex"));
    EXPECT_FALSE(first.data(Qt::DecorationRole).isValid());
    // Row 99 does not exist, so the sibling is an invalid index and the model must answer it with
    // an invalid value.
    EXPECT_FALSE(model.data(model.index(0).sibling(99, 0), Qt::DisplayRole).isValid());
}

TEST_F(FixtureTypesModelTest, LookupsByKeyAndSize)
{
    Model model(library);
    // indexForKey gives the first row of the type, while typeIndexForKey further down also
    // compares the variant. The same key therefore leads to row 1 here and to row 4 there.
    EXPECT_EQ(model.indexForKey(kFlex).row(), 1);
    EXPECT_EQ(model.indexForSize(kFlex, {2, 4}).row(), 3); // first added of that size
    EXPECT_EQ(model.typeIndexForKey(kFlex).row(), 4);      // variant 0: the custom row
    EXPECT_EQ(model.typeIndexForKey(FixtureTypeKey{1, 1, 2, 2}).row(), 2);
    EXPECT_FALSE(model.indexForKey(kUnknown).isValid());
    EXPECT_FALSE(model.indexForSize(kPanel, {5, 5}).isValid());
}

TEST_F(FixtureTypesModelTest, AddingStoringAndRemovingCustomSizes)
{
    Model model(library);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    EXPECT_TRUE(model.addEntry(kFlex, {10, 4}, false));
    EXPECT_FALSE(model.addEntry(kFlex, {10, 4}, false));
    EXPECT_EQ(inserted.count(), 1);
    const QModelIndex row = model.indexForSize(kFlex, {10, 4});
    EXPECT_EQ(row.data(Model::EntryTypeRole).value<Model::EntryType>(), Model::TemporaryCustomSize);
    // Flex has four rows before the add, three standard sizes and the custom row, and the new size
    // gets 5.
    EXPECT_EQ(row.data(Model::KeyRole).value<FixtureTypeKey>().variant, 5);
    EXPECT_TRUE(storedSizes(kFlex).isEmpty());

    // False means that no row was added, not that nothing happened: the temporary row becomes a
    // stored one and its size is written to the show.
    EXPECT_FALSE(model.addEntry(kFlex, {10, 4}, true));
    EXPECT_EQ(row.data(Model::EntryTypeRole).value<Model::EntryType>(), Model::StoredCustomSize);
    EXPECT_EQ(storedSizes(kFlex), QVector<QSize>{QSize(10, 4)});
    ASSERT_EQ(changed.count(), 1);
    // The third argument of dataChanged is the list of roles; only the entry type may be named,
    // since key, text and sizes stay as they were.
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{Model::EntryTypeRole});

    EXPECT_FALSE(model.addEntry(kUnknown, {4, 4}, true)) << "no template, no row";
    const int rows = model.rowCount();
    model.removeEntry(FixtureTypeKey{1, 1, 2, 1}); // a standard size stays
    model.removeEntry(kPanel);
    EXPECT_EQ(model.rowCount(), rows);
    // Variant 5 is the 10 x 4 row, by now a stored size, so removing it must also take the size
    // out of the show.
    model.removeEntry(FixtureTypeKey{1, 1, 2, 5});
    EXPECT_EQ(model.rowCount(), rows - 1);
    EXPECT_TRUE(storedSizes(kFlex).isEmpty());
}

TEST_F(FixtureTypesModelTest, SizeNumberFreedByARemovalIsNotReusedForAnotherSize)
{
    Model model(library);
    ASSERT_TRUE(model.addEntry(kFlex, {10, 4}, false)); // variant 5
    ASSERT_TRUE(model.addEntry(kFlex, {12, 4}, false)); // variant 6
    model.removeEntry(FixtureTypeKey{1, 1, 2, 5});
    // Counting rows would give 6 again, which the 12 x 4 row holds.
    EXPECT_TRUE(model.addEntry(kFlex, {14, 4}, false));
    EXPECT_TRUE(model.indexForSize(kFlex, {14, 4}).isValid());
    EXPECT_EQ(model.indexForSize(kFlex, {12, 4}).data(Model::KeyRole).value<FixtureTypeKey>().variant, 6);
}

TEST_F(FixtureTypesModelTest, ShowWithoutSizeStoreStillAddsRows)
{
    // Takes the show database away, so there is no place to store a size; the row must still
    // appear and be marked as stored.
    Archive::resetDatabasesForTest();
    Model model(library);
    EXPECT_TRUE(model.addEntry(kFlex, {10, 4}, true));
    EXPECT_EQ(model.indexForSize(kFlex, {10, 4}).data(Model::EntryTypeRole).value<Model::EntryType>(),
              Model::StoredCustomSize);
}

TEST_F(FixtureTypesModelTest, ExtraSizesSurviveAResetAndAreAddedOnce)
{
    Model model(library);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    EXPECT_TRUE(model.addExtraSize(kPanel, {8, 2}));
    EXPECT_FALSE(model.addExtraSize(kPanel, {8, 2}));
    EXPECT_EQ(inserted.count(), 1);
    // A reset rebuilds the rows and invalidates older indexes, so the extra size is looked up
    // afresh afterwards.
    model.reset();
    const QModelIndex extra = model.indexForSize(kPanel, {8, 2});
    ASSERT_TRUE(extra.isValid());
    EXPECT_EQ(extra.data(Model::EntryTypeRole).value<Model::EntryType>(), Model::ExtraSize);
    EXPECT_EQ(extra.data().toString(), QStringLiteral("Panel 8x2"));
    EXPECT_EQ(extra.data(Model::KeyRole).value<FixtureTypeKey>().variant, 2);
}

TEST_F(FixtureTypesModelTest, TemplateNameOfATypeThatLeftTheLibraryIsEmpty)
{
    Model model(library);
    // The model is not reset, so its row and display text remain. The template name is an empty
    // string, which is a valid value and not the same as no value.
    library.removeShowTemplates();
    EXPECT_EQ(model.index(0).data(Model::TemplateNameRole), QVariant(QString()));
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Panel"));
}

} // namespace
