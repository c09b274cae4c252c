/*
 * Runs the firmware table model against bundle files written to a temporary folder and scanned by
 * a firmware library. The tests cover how device types are grouped into rows, which cells can be
 * edited, and how a chosen version travels from the model into the library. They also check that a
 * choice leaves the table standing while a rescan that finds a new bundle resets it. A last test
 * covers empty libraries.
 */
#include "firmware_test_support.h"

#include "fixture_features/firmware/firmware_library.h"
#include "fixture_features/firmware/fixture_firmware_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

using Pylon::SoftwareVersion;

class FixtureFirmwareModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears what earlier runs may have extracted, so that the versions found come from the
        // bundles written below.
        ASSERT_TRUE(firmware.clearExtractionFolder());
        loadTestFixtureLibrary(fixtures);
        FixtureTemplate tile2;
        // A second tile that differs from the first in the third key field; the bundles below
        // carry 0xFFFF there and serve both.
        tile2.typeKey = {1, 10, 2, 0};
        tile2.name = QStringLiteral("Tile 250");
        fixtures.addShowTemplate(tile2, 280);
        writeTestBundle(folder.filePath("tile.t6fw"), {{1, 10, 0xFFFF, 0}}, "1.0.0");
        writeTestBundle(folder.filePath("tile2.t6fw"), {{1, 10, 0xFFFF, 0}}, "1.1.0.66");
        writeTestBundle(folder.filePath("strip.t6fw"), {{1, 20, 1, 0}, {2, 1, 1, 0}}, "3.0.0");
        // The bundles must be written before the scan, and the scan must run before a test builds
        // its model.
        firmware.scanFolder(folder.path(), &errors, true, true);
        ASSERT_TRUE(errors.isEmpty()) << qPrintable(errors.join("\n"));
    }

    // Reads one column from top to bottom as displayed, so that a single comparison checks both
    // row order and text.
    QStringList column(const FixtureFirmwareModel &model, int c) const
    {
        QStringList texts;
        for (int r = 0; r < model.rowCount(); ++r)
            texts << model.index(r, c).data().toString();
        return texts;
    }

    QTemporaryDir folder;
    QStringList errors;
    FixtureLibrary fixtures;
    FirmwareLibrary firmware;
};

TEST_F(FixtureFirmwareModelTest, GroupsWithFirmwareFirstThenTheRest)
{
    FixtureFirmwareModel model(&firmware, nullptr, &fixtures);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Device"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Firmware Version"));
    EXPECT_EQ(column(model, 0), (QStringList{"Tile", "Strip 100, Halo Ring", "Cube Module"}))
        << "the series row covers both tiles; the alias shares the strip's row";
    EXPECT_EQ(column(model, 1), (QStringList{"1.1.0.RC2", "3.0.0", "[No firmware available]"}));
    // 35 is selectable (1) + editable (2) + enabled (32); 33 lacks the editable bit, as for a row
    // without firmware and for the Device column.
    EXPECT_EQ(int(model.flags(model.index(0, 1))), 35);
    EXPECT_EQ(int(model.flags(model.index(2, 1))), 33);
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 33);
    // The invalid value tells the delegate to create no version chooser for this row.
    EXPECT_FALSE(model.index(2, 1).data(Qt::EditRole).isValid());
    const FixtureRecord record = model.index(0, 1).data(Qt::EditRole).value<FixtureRecord>();
    EXPECT_EQ(record.versions.size(), 2u);
}

TEST_F(FixtureFirmwareModelTest, ChoosingAVersionKeepsTheTableAddingABundleRebuildsIt)
{
    FixtureFirmwareModel model(&firmware, nullptr, &fixtures);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy libraryChanged(&firmware, &FirmwareLibrary::firmwareVersionChanged);
    ASSERT_TRUE(model.setData(model.index(0, 1), SoftwareVersion{1, 0, 0, 0}.toByteArray()));
    EXPECT_EQ(libraryChanged.count(), 1);
    EXPECT_EQ(reset.count(), 0) << "the editor that made the choice survives";
    // The choice was made on the shared row, so it must hold for both tile keys; the other one is
    // checked below.
    EXPECT_EQ(firmware.firmwareVersion({1, 10, 2, 0}), (SoftwareVersion{1, 0, 0, 0}));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("1.0.0"));

    // No version at all is shown but never passed on.
    ASSERT_TRUE(model.setData(model.index(0, 1), QByteArray(4, '\0')));
    EXPECT_EQ(libraryChanged.count(), 1);
    EXPECT_EQ(firmware.firmwareVersion({1, 10, 1, 0}), (SoftwareVersion{1, 0, 0, 0}));
    // Neither a row without firmware nor the Device column accepts a version.
    EXPECT_FALSE(model.setData(model.index(2, 1), SoftwareVersion{1, 0, 0, 0}.toByteArray()));
    EXPECT_FALSE(model.setData(model.index(0, 0), SoftwareVersion{1, 0, 0, 0}.toByteArray()));

    writeTestBundle(folder.filePath("cube.t6fw"), {{2, 2, 1, 0}}, "0.9.0");
    firmware.scanFolder(folder.path(), &errors, true, true);
    // One rescan of four bundles gives a single reset, not one per bundle.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(column(model, 0), (QStringList{"Tile", "Strip 100, Halo Ring", "Cube Module"}));
    EXPECT_EQ(model.index(2, 1).data().toString(), QStringLiteral("0.9.0"));
}

TEST(FixtureFirmwareModelEmptyTest, NoFixtureTypesNoRows)
{
    FixtureLibrary fixtures;
    FirmwareLibrary firmware;
    FixtureFirmwareModel model(&firmware, nullptr, &fixtures);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

} // namespace
