/*
 * Tests the list of product series and the filter on top of it against a real library loaded from
 * files. Each test writes a manufacturers file and four model files to a temporary directory and
 * loads them, then builds a model on that library. The series are chosen so that one holds only a
 * bridge, one mixes a bridge with a fixture and one holds a sub-fixture.
 */
#include "kel_app/appengine/product_series_model.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr auto kSeriesFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// A device-type file of one model; the checksum matches the fields written.
QByteArray modelFile(FixtureTypeKey key, const QString &name, const QString &series, const char *category)
{
    // This template serves only to compute the checksum. Its key and names must stay the same as
    // those written to the XML below, or the two no longer agree.
    FixtureTemplate t;
    t.typeKey = key;
    t.name = t.shortName = name;
    t.seriesName = series;
    // The names go into the XML as they are, without escaping, so they must not contain characters
    // such as < or &.
    return "<?xml version=\"1.0\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\""
        + QByteArray::number(key.manufacturerId) + "\" SeriesId=\"" + QByteArray::number(key.seriesId)
        + "\" ProductId=\"" + QByteArray::number(key.productId) + "\"><Name>" + name.toUtf8() + "</Name><SeriesName>"
        + series.toUtf8() + "</SeriesName><Checksum>" + t.checksum().toLatin1() + "</Checksum><Category>" + category
        + "</Category></T6Model>\n";
}

class ProductSeriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        write("manufacturers.xml",
              "<?xml version=\"1.0\"?><Manufacturers xmlns=\"fixtures.kel-wall.local\"><Manufacturer "
              "ManufacturerId=\"3\"><ManufacturerShortName>M</ManufacturerShortName><ManufacturerLongName>Maker"
              "</ManufacturerLongName></Manufacturer></Manufacturers>");
        write("a.xml", modelFile({3, 1, 1, 0}, "Span", "Bridges", "Bridge"));
        write("b.xml", modelFile({3, 2, 1, 0}, "Link", "Mixed", "Bridge"));
        write("c.xml", modelFile({3, 2, 2, 0}, "Tile", "Mixed", "Fixture"));
        write("d.xml", modelFile({3, 4, 5, 0}, "Cell", "Cells", "Sub-Fixture"));
        QStringList errors;
        ASSERT_TRUE(library.load(dir.path(), errors));
        // The error list is checked as well as the result, so a problem reported for a single file
        // stops the test here.
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }

    void write(const QString &name, const QByteArray &content)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static std::vector<std::string> texts(const QAbstractItemModel &model)
    {
        std::vector<std::string> result;
        for (int r = 0; r < model.rowCount(); ++r)
            result.push_back(model.index(r, 0).data().toString().toStdString());
        return result;
    }

    // Declared before the library, so it is destroyed after it and the files exist for the
    // library's whole life.
    QTemporaryDir dir;
    FixtureLibrary library;
};

TEST_F(ProductSeriesTest, SeriesWithAPlaceableTypeGetARow)
{
    ProductSeriesModel model(library);
    // Watches the model's signals and structure from here on, and aborts the test run on the first
    // broken rule.
    QAbstractItemModelTester tester(&model, kSeriesFatal);
    // "Bridges" holds only a bridge; "Mixed" starts with one but also holds a panel.
    EXPECT_EQ(texts(model), (std::vector<std::string>{"All Fixtures", "Mixed", "Cells"}));
    // A series is addressed by a key whose product number is 0, so {3, 2, 0, 0} means series 2 of
    // manufacturer 3.
    const QModelIndex mixed = model.indexForKey({3, 2, 0, 0});
    EXPECT_EQ(mixed.row(), 1);
    EXPECT_EQ(mixed.data(ProductSeriesModel::ManufacturerIdRole).toInt(), 3);
    EXPECT_EQ(mixed.data(ProductSeriesModel::SeriesIdRole).toInt(), 2);
    EXPECT_EQ(model.indexForKey(ProductSeriesModel::allFixturesKey()).row(), 0);
    EXPECT_FALSE(model.indexForKey({3, 1, 0, 0}).isValid());

    // Only the "All Fixtures" row has a text to translate; the series names come from the files.
    // One signal for row 0, limited to the display role, is therefore enough.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.retranslate();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{Qt::DisplayRole});
}

// Counts how often rows are tested, which reveals a needless new filter run that would leave the
// visible rows the same. The counter is mutable because the overridden method is const.
class CountingSeriesFilter : public ProductSeriesFilterModel
{
public:
    mutable int calls = 0;

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        ++calls;
        return ProductSeriesFilterModel::filterAcceptsRow(row, parent);
    }
};

TEST_F(ProductSeriesTest, FilterToChosenSeries)
{
    ProductSeriesModel model(library);
    CountingSeriesFilter filter;
    filter.setSourceModel(&model);
    QAbstractItemModelTester tester(&filter, kSeriesFatal);
    // With no series chosen the filter lets all rows through.
    EXPECT_EQ(filter.rowCount(), 3);
    filter.addSeries({{3, 4, 0, 0}});
    EXPECT_EQ(texts(filter), (std::vector<std::string>{"All Fixtures", "Cells"}));
    // Set back to 0 because the first addSeries() has already filtered; only calls made by the
    // repeat should count.
    filter.calls = 0;
    filter.addSeries({{3, 4, 0, 0}});
    EXPECT_EQ(filter.calls, 0) << "nothing new, no re-filter";
    filter.setShowAllRow(false);
    EXPECT_EQ(texts(filter), (std::vector<std::string>{"Cells"}));
    // Clearing the choice shows every series again, but the "All Fixtures" row stays hidden, as
    // that setting is separate.
    filter.clearSeries();
    EXPECT_EQ(texts(filter), (std::vector<std::string>{"Mixed", "Cells"}));
}

} // namespace
