// A device type of the user library that changes while shows use it: a newer file with a second
// layer, or the file removed. The shows stay usable: a show opened after its type gained a layer
// opens with every layer and says which type changed, and a type whose file went stays known
// while the open show carries it.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "engine/video_engine.h"
#include "network/network_namespaces.h"
#include "panel_processing/panel_processor.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <map>

namespace Operator {
namespace {

const FixtureTypeKey kGrowKey{1, 10, 9, 0};
const QString kGrowFile = QStringLiteral("tile_grow.xml");

struct GrowLayer
{
    int pixels;   // square
    double pitch; // mm
};

// The "Tile Grow" type (or another name of it) with these layers, checksum and all, as a
// device-type file holds it.
QByteArray growType(const QVector<GrowLayer> &layers, const QString &name = QStringLiteral("Tile Grow"))
{
    FixtureTemplate type;
    type.typeKey = kGrowKey;
    type.name = type.shortName = name;
    QByteArray xml;
    for (int n = 0; n < layers.size(); ++n) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = uint16_t(layers[n].pixels);
        layer.horizontalPixelPitch = layer.verticalPixelPitch = layers[n].pitch;
        type.layers.append(layer);
        const QByteArray pixels = QByteArray::number(layers[n].pixels);
        const QByteArray pitch = QByteArray::number(layers[n].pitch);
        xml += "    <Layer Name=\"Layer " + QByteArray::number(n) + "\" LayerId=\"" + QByteArray::number(n)
            + "\"><Dimensions><HorizontalPixels>" + pixels + "</HorizontalPixels><VerticalPixels>" + pixels
            + "</VerticalPixels><HorizontalPixelPitch>" + pitch + "</HorizontalPixelPitch><VerticalPixelPitch>" + pitch
            + "</VerticalPixelPitch></Dimensions></Layer>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"10\" ProductId=\"9\">\n"
           "  <Name>" + name.toUtf8() + "</Name>\n  <Checksum>"
        + type.checksum().toLatin1() + "</Checksum>\n  <PhysicalProperties>\n" + xml
        + "  </PhysicalProperties>\n</T6Model>\n";
}

bool writeTypeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Device & Firmware Library opened and closed, with `file` dropped on the user library in between
// when one is named.
void throughTheLibraryDialog(const QString &file = QString())
{
    ModalScript script;
    script.when<DeviceAndFirmwareLibraryDialog>([&file](DeviceAndFirmwareLibraryDialog *dialog) {
        if (file.isEmpty())
            dialog->reject();
        else
            EXPECT_TRUE(dropOnUserLibraryAndClose(dialog, file)) << qPrintable(file) << " did not reach the library";
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    settle(50);
}

int growLayers()
{
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(kGrowKey);
    return type ? type->numLayers() : 0;
}

// Each fixture's layer sizes and each placement's layer offsets (preset 0, by fixture), as
// show_tool prints the show file at `path`, read against the show's own copies of its types.
struct PrintedShow
{
    QVector<QVector<QSize>> sizes;
    QVector<QVector<QPointF>> placements;
};

PrintedShow printedByShowTool(const QString &path)
{
    const KelTest::CommandResult printed = KelTest::runCommand(QStringLiteral(KEL_SHOW_TOOL), {path}, 30000,
                                                               [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(printed.code, 0) << qPrintable(printed.output);
    const QRegularExpression size(QStringLiteral("<QSize name=\"\\d+\">(\\d+),(\\d+)</QSize>"));
    const QRegularExpression offset(QStringLiteral("<QPointF name=\"offset\">([-\\d.e+]+),([-\\d.e+]+)</QPointF>"));
    PrintedShow show;
    enum { Elsewhere, InFixture, InPlacement } where = Elsewhere;
    for (const QString &line : printed.output.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral(": Fixture ("))) {
            show.sizes.append(QVector<QSize>());
            where = InFixture;
        } else if (line.contains(QStringLiteral(": ")) && line.contains(QStringLiteral("SequenceNum"))) {
            where = Elsewhere;
        } else if (line.contains(QStringLiteral("<SetupCaptureProperties name=\"value\">"))) {
            show.placements.append(QVector<QPointF>());
            where = InPlacement;
        } else if (line.contains(QStringLiteral("</SetupCaptureProperties>"))) {
            where = Elsewhere;
        } else if (const QRegularExpressionMatch m = size.match(line); m.hasMatch() && where == InFixture) {
            show.sizes.last().append(QSize(m.captured(1).toInt(), m.captured(2).toInt()));
        } else if (const QRegularExpressionMatch m = offset.match(line); m.hasMatch() && where == InPlacement) {
            show.placements.last().append(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()));
        }
    }
    return show;
}

class OperatorChangedTypesTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        m_oneLayer = m_files.filePath(QStringLiteral("one/") + kGrowFile);
        m_twoLayers = m_files.filePath(QStringLiteral("two/") + kGrowFile);
        // 500 mm square, both layers.
        ASSERT_TRUE(writeTypeFile(m_oneLayer, growType({{32, 15.625}})));
        ASSERT_TRUE(writeTypeFile(m_twoLayers, growType({{32, 15.625}, {8, 62.5}})));
    }

    void TearDown() override
    {
        // The show first: its types leave the library with it.
        program().closeShow();
        QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(kGrowFile));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        OperatorTest::TearDown();
    }

    // The one-layer type put into the user library through the library dialog, and a wall of
    // two fixtures of it written by plan_tool from a library folder holding that same file.
    QString installOneLayerTypeAndWriteAWall()
    {
        throughTheLibraryDialog(m_oneLayer);
        EXPECT_EQ(growLayers(), 1) << "the user library did not take the type";
        const QString toolLibrary = m_files.filePath(QStringLiteral("tool library"));
        EXPECT_TRUE(QDir().mkpath(toolLibrary));
        EXPECT_TRUE(QFile::copy(QStringLiteral(KEL_OPERATOR_LIBRARY "/manufacturers.xml"),
                                toolLibrary + QStringLiteral("/manufacturers.xml")));
        EXPECT_TRUE(QFile::copy(m_oneLayer, QDir(toolLibrary).filePath(kGrowFile)));
        WallShow wall;
        wall.library = toolLibrary;
        wall.type = QStringLiteral("1.10.9");
        wall.grid = QStringLiteral("2x1");
        QString error;
        const QString path = program().writeShow(wall, &error);
        EXPECT_FALSE(path.isEmpty()) << qPrintable(error);
        return path;
    }

    QTemporaryDir m_files;
    QString m_oneLayer;
    QString m_twoLayers;
};

// The newer file of the type, with a second layer, dropped on the library while a show of it is
// open: the next opening of the show (Showfiles, Open) names the type once, gives both fixtures
// the new layer on the plan, and the show saved by Showfiles, Close carries a size and a
// placement for each layer, as show_tool reads the file: the new layer covers the fixture's
// outline with the first, half the difference of their pitches on from it, as every placement
// puts a fixture's layers. Opened again, there is nothing to tell.
TEST_F(OperatorChangedTypesTest, AShowOfATypeThatGainedALayerOpensWithEveryLayer)
{
    const QString path = installOneLayerTypeAndWriteAWall();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(program().openShow(path));
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes); // over the file of the same name
        throughTheLibraryDialog(m_twoLayers);
    }
    ASSERT_EQ(growLayers(), 2) << "the newer file did not replace the type";
    EXPECT_TRUE(setupScene(window())->layerItem(0, 0)) << "the open show stopped working";

    {
        KelTest::ScriptedPrompts prompts;
        prompts.choose(path);
        prompts.press(QMessageBox::Ok);
        ASSERT_TRUE(::Operator::openThroughShowfiles(window()));
        ASSERT_TRUE(waitFor([&] { return prompts.allAnswered() && window()->page(MainWindow::SetupPage); }));
        ASSERT_EQ(prompts.messages().size(), 1u);
        const Pylon::MessagePrompt &told = prompts.messages().front();
        EXPECT_EQ(told.title, QStringLiteral("Device Types Changed")) << qPrintable(told.text);
        EXPECT_TRUE(told.text.contains(QStringLiteral("Aurora Panels Ltd Tile Grow"))) << qPrintable(told.text);
        // The box says what the placements below show: the new layer over the first.
        EXPECT_TRUE(told.text.contains(QStringLiteral("laid over the fixture's first layer")))
            << qPrintable(told.text);
        EXPECT_FALSE(told.text.contains(QStringLiteral("beside"))) << qPrintable(told.text);
    }
    ASSERT_EQ(program().application()->showPath(), path);
    for (uint32_t fixture : {0u, 1u}) {
        SCOPED_TRACE(fixture);
        EXPECT_TRUE(setupScene(window())->layerItem(fixture, 0));
        EXPECT_TRUE(setupScene(window())->layerItem(fixture, 1)) << "the new layer is not drawn";
    }

    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
    ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    const PrintedShow printed = printedByShowTool(path);
    const QVector<QSize> sizes{QSize(32, 32), QSize(8, 8)};
    EXPECT_EQ(printed.sizes, (QVector<QVector<QSize>>{sizes, sizes}));
    ASSERT_EQ(printed.placements.size(), 2);
    const double shift = (62.5 - 15.625) / 2;
    for (const QVector<QPointF> &layers : printed.placements) {
        ASSERT_EQ(layers.size(), 2) << "a placement per layer";
        EXPECT_NEAR(layers[1].x(), layers[0].x() + shift, 1e-6) << "the new layer lies off the fixture";
        EXPECT_NEAR(layers[1].y(), layers[0].y() + shift, 1e-6) << "the new layer lies off the fixture";
    }
    EXPECT_NEAR(printed.placements[1][0].x() - printed.placements[0][0].x(), 500, 1e-6) << "the wall moved";

    KelTest::ScriptedPrompts nothingToTell;
    ASSERT_TRUE(program().openShow(path));
    settle(100);
    EXPECT_TRUE(nothingToTell.messages().empty()) << qPrintable(nothingToTell.messages().front().text);
}

// The texts of the device rows Configured Devices shows.
QStringList deviceRows()
{
    QStringList rows;
    auto *panel = showSetupPanel<ConfiguredDevicesWidget>();
    const QAbstractItemModel *model = panel ? panel->findChild<QTreeView *>()->model() : nullptr;
    if (!model)
        return rows;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const QString text = index.data().toString();
            if (text.contains(QStringLiteral(" S/N: ")))
                rows << text;
            walk(index);
        }
    };
    walk(QModelIndex());
    return rows;
}

// A device of the type on the device network, and the type's file replaced by one that names
// it "Tile Grow Duo" through the library dialog while the show is open: Configured Devices
// names the device's type as the library now does, without the show being opened again.
TEST_F(OperatorChangedTypesTest, ConfiguredDevicesNamesATypeAsTheLibraryDoesOnceItsFileChanged)
{
    OPERATOR_REQUIRE_NETWORK();
    const QString path = installOneLayerTypeAndWriteAWall();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(program().openShow(path));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start("{\"units\": [{\"mac\": \"02:00:00:00:0b:01\", \"statusVersion\": \"1.0\", "
                              "\"bridge\": {\"typeKey\": [1, 1, 1]}, \"devices\": [{\"typeKey\": [1, 10, 9], "
                              "\"flags\": 3}]}]}"))
        << qPrintable(devices.error());
    const auto namedAs = [](const QString &name) {
        // A device row reads "number: type S/N: serial", or "type S/N: serial" under its fixture.
        const QStringList rows = deviceRows();
        return std::any_of(rows.cbegin(), rows.cend(), [&name](const QString &row) {
            return row.startsWith(name + QStringLiteral(" S/N: "))
                || row.contains(QStringLiteral(": ") + name + QStringLiteral(" S/N: "));
        });
    };
    ASSERT_TRUE(waitFor([&] { return namedAs(QStringLiteral("Tile Grow")); }, KelTest::kHangDeadlineMs))
        << qPrintable(deviceRows().join(QLatin1Char('\n')));

    const QString renamed = m_files.filePath(QStringLiteral("renamed/") + kGrowFile);
    ASSERT_TRUE(writeTypeFile(renamed, growType({{32, 15.625}}, QStringLiteral("Tile Grow Duo"))));
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes); // over the file of the same name
        throughTheLibraryDialog(renamed);
    }
    ASSERT_EQ(FixtureLibrary::instance().templateName(kGrowKey), QStringLiteral("Tile Grow Duo"));
    EXPECT_TRUE(waitFor([&] { return namedAs(QStringLiteral("Tile Grow Duo")); }, 2000))
        << qPrintable(deviceRows().join(QLatin1Char('\n')));
}

// The type's file removed and the library dialog opened and closed: the type stays known while
// the open show carries it, so that its fixtures, all deleted (Ctrl+A, Delete) and brought back
// (Ctrl+Z), are drawn on the plan as they were and mapped by the video engine again.
TEST_F(OperatorChangedTypesTest, FixturesOfATypeRemovedFromTheLibraryComeBackWhole)
{
    const QString path = installOneLayerTypeAndWriteAWall();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(kGrowFile)));
    throughTheLibraryDialog();
    EXPECT_EQ(growLayers(), 1) << "the type the open show carries was forgotten";

    std::map<uint32_t, QRectF> drawn;
    for (uint32_t fixture : {0u, 1u}) {
        PlanFixtureItem *item = setupScene(window())->layerItem(fixture, 0);
        ASSERT_TRUE(item);
        drawn[fixture] = item->sceneBoundingRect();
    }
    window()->show();
    window()->activateWindow();
    QApplication::setActiveWindow(window());
    for (const QKeySequence &keys : {QKeySequence(QKeySequence::SelectAll), QKeySequence(Qt::Key_Delete)}) {
        setupView(window())->setFocus();
        sendKeys(window(), keys);
        settle(50);
    }
    ASSERT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 0u) << "the fixtures were not deleted";
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    ASSERT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 2u) << "the deletion was not undone";

    Video::VideoEngine *engine = program().videoEngine();
    for (uint32_t fixture : {0u, 1u}) {
        SCOPED_TRACE(fixture);
        EXPECT_TRUE(waitFor([&drawn, fixture, this] {
            const PlanFixtureItem *item = setupScene(window())->layerItem(fixture, 0);
            return item && item->sceneBoundingRect() == drawn[fixture];
        })) << "the plan does not draw the fixture as it was";
        if (engine) {
            EXPECT_TRUE(waitFor(
                [engine, fixture] { return engine->panelProcessor().slotCopy(fixture).layers.size() == 1; }))
                << "the video engine maps no layer of the fixture";
        }
    }
}

} // namespace
} // namespace Operator
