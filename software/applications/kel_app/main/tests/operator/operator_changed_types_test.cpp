// A device type of the user library that changes while shows use it: a newer file with a second
// layer, or the file removed. The shows stay usable: a show opened after its type gained a layer
// opens with every layer and says which type changed, and a type whose file went stays known
// while the open show carries it.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/fixtures/fixture_identity_widget.h"
#include "sections/small_widgets.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_transform_widget.h"
#include "input/delta_spin_box.h"
#include "kel_selection_manager.h"
#include "show_objects/objects/creation/fixture_create_info.h"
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
#include <QScopeGuard>
#include <QDir>
#include <QListView>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPointF>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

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
           "  <Name>" + name.toHtmlEscaped().toUtf8() + "</Name>\n  <Checksum>"
        + type.checksum().toLatin1() + "</Checksum>\n  <PhysicalProperties>\n" + xml
        + "  </PhysicalProperties>\n</T6Model>\n";
}

bool writeTypeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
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
        QDir(m_files.filePath(QStringLiteral("tool library"))).removeRecursively();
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
        WallShow wall;
        wall.library = toolLibraryWith(m_files.path(), m_oneLayer);
        EXPECT_FALSE(wall.library.isEmpty());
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

// A "1:1" show of a user-library type whose own pitch is not 8 mm (64 pixels over 500 mm): the
// Device & Firmware Library opened and closed unchanged keeps the type in the Fixture Library
// and the show's one-to-one grid. Fixture Properties reads the panel stored at 1024 mm as 128 px,
// an X typed in pixels lands on the grid, and show_tool reads the offsets so in the saved show.
TEST_F(OperatorChangedTypesTest, AOneToOneShowKeepsItsGridWhenTheLibraryIsReadAgain)
{
    const QString type = m_files.filePath(QStringLiteral("pitch/") + kGrowFile);
    ASSERT_TRUE(writeTypeFile(type, growType({{64, 7.8125}})));
    throughTheLibraryDialog(type);
    ASSERT_EQ(growLayers(), 1) << "the user library did not take the type";

    PreferencesManager *preferences = PreferencesManager::instance();
    const QVariant units = preferences->value(PreferencesManager::PlanPositionUnits);
    preferences->setValue(PreferencesManager::PlanPositionUnits, 1u); // pixels
    const QString path = QDir(program().showFolder()).filePath(QStringLiteral("one_to_one_user_type.t6show"));
    QFile::remove(path);
    program().closeShow();
    program().application()->showLifeCycle()->createShow(path, QSize(1024, 768), ShowObjects::OneToOne, 8.0, false);
    ASSERT_TRUE(waitFor([this] { return window()->page(MainWindow::SetupPage) != nullptr; }));
    const FixtureTemplate *grow = FixtureLibrary::instance().findTemplate(kGrowKey);
    ASSERT_TRUE(grow);
    QList<uint32_t> tiles;
    for (const double x : {0.0, 1024.0}) {
        ShowObjects::FixtureCreateInfo info = ShowObjects::FixtureCreateInfo::fromTemplate(*grow);
        info.fixtureNumber = std::numeric_limits<double>::infinity();
        info.layers[0].offset = QPointF(x, 0);
        tiles += ArchiveCommands::createFixtures({info}, false);
    }
    ASSERT_EQ(tiles.size(), 2);

    throughTheLibraryDialog();

    auto *dispenser = window()->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser);
    const QAbstractItemModel *listed = dispenser->typeList()->model();
    bool inTheLibrary = false;
    for (int row = 0; row < listed->rowCount(); ++row)
        inTheLibrary |= listed->index(row, 0).data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>() == kGrowKey;
    EXPECT_TRUE(inTheLibrary) << "the user type left the Fixture Library";

    auto *properties = showSetupPanel<FixturePropertiesWidget>();
    ASSERT_TRUE(properties);
    FixtureTransformWidget *transform = properties->transform();
    settle(QApplication::doubleClickInterval() + 50);
    click(setupView(window())->viewport(), layerPoint(window(), tiles[1]));
    ASSERT_TRUE(waitFor([&] {
        return KELSelectionManager::instance()->ids(ShowObjects::FIXTURE_ARRAY_ID).count() == 1
            && transform->xBox()->mode() == DeltaDoubleSpinBox::Absolute;
    })) << "a click on the panel does not show it in Fixture Properties";
    EXPECT_DOUBLE_EQ(transform->xBox()->value(), 128);
    EXPECT_DOUBLE_EQ(transform->yBox()->value(), 0);

    for (QAbstractSpinBox *box : {static_cast<QAbstractSpinBox *>(transform->xBox()), static_cast<QAbstractSpinBox *>(transform->yBox())}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, box == transform->xBox() ? QStringLiteral("130") : QStringLiteral("0"), Qt::NoModifier, 100);
        QTest::keyClick(box, Qt::Key_Return);
        settle(50);
    }

    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
    ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    preferences->setValue(PreferencesManager::PlanPositionUnits, units);
    const PrintedShow printed = printedByShowTool(path);
    ASSERT_EQ(printed.placements.size(), 2);
    ASSERT_EQ(printed.placements[0].size(), 1);
    ASSERT_EQ(printed.placements[1].size(), 1);
    EXPECT_EQ(printed.placements[0][0], QPointF(0, 0));
    EXPECT_EQ(printed.placements[1][0], QPointF(1040, 0)) << "the typed X left the one-to-one grid";
}

// A user type named with markup, dropped on the user library through the Device & Firmware
// Library, a wall of it opened and one more of it placed from the Fixture Library: clicked on the
// plan, the Fixture panel's Model shows the name as written, on one line, and the panel does not
// grow.
TEST_F(OperatorChangedTypesTest, ATypeNamedWithMarkupShowsItsNameAsWritten)
{
    const QString name = QStringLiteral("<h1>Big</h1><font color=\"red\">Tile</font><img src=\"/etc/passwd\">");
    const QString type = m_files.filePath(QStringLiteral("markup/") + kGrowFile);
    ASSERT_TRUE(writeTypeFile(type, growType({{32, 15.625}}, name)));
    throughTheLibraryDialog(type);
    ASSERT_EQ(FixtureLibrary::instance().templateName(kGrowKey), name) << "the user library did not take the type";
    WallShow wall;
    wall.library = toolLibraryWith(m_files.path(), type);
    ASSERT_FALSE(wall.library.isEmpty());
    wall.type = QStringLiteral("1.10.9");
    wall.grid = QStringLiteral("1x1");
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));

    auto *properties = showSetupPanel<FixturePropertiesWidget>();
    ASSERT_TRUE(properties);
    auto *identity = properties->findChild<FixtureIdentityWidget *>();
    ASSERT_TRUE(identity);
    const int height = identity->sizeHint().height();
    const uint32_t placed = placeFromLibrary(kGrowKey, setupScene(window())->workspaceRect().center());
    settle(QApplication::doubleClickInterval() + 50);
    click(setupView(window())->viewport(), layerPoint(window(), placed));
    QLabel *model = identity->modelValue()->label();
    ASSERT_TRUE(waitFor([model] { return !model->text().isEmpty(); })) << "the Fixture panel names no model";
    EXPECT_EQ(model->text(), name);
    EXPECT_LT(model->sizeHint().height(), 2 * QFontMetrics(model->font()).height()) << "the name is drawn as a heading";
    EXPECT_GE(model->sizeHint().width(), QFontMetrics(model->font()).horizontalAdvance(name))
        << "the name's markup is not shown";
    // A panel naming a model may take a pixel more than one naming none, never another line.
    EXPECT_LT(identity->sizeHint().height(), height + QFontMetrics(model->font()).height()) << "the Fixture panel grew";
}

// Keys to the Setup plan, as after a click on it (its window active again after a dialog), with
// time between them as an operator takes.
void planKeys(const QKeySequence &keys)
{
    QApplication::setActiveWindow(program().mainWindow());
    setupView(program().mainWindow())->setFocus();
    sendKeys(program().mainWindow(), keys);
    settle(100);
}

// Ctrl+Z of the wall's Delete after its type left the library: the two fixtures drawn where
// they were and selectable, the type in the library and listed, the Delete still to be redone.
void expectTheDeleteUndoneWhole(const std::map<uint32_t, QRectF> &drawn)
{
    MainWindow *w = program().mainWindow();
    planKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ASSERT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 2u) << "the Delete was not undone";
    EXPECT_EQ(growLayers(), 1) << "the type the show carries is not in the library";
    EXPECT_TRUE(w->undoStack()->canRedo()) << "the Delete cannot be redone";
    for (const auto &[fixture, rect] : drawn) {
        SCOPED_TRACE(fixture);
        EXPECT_TRUE(waitFor([&, fixture = fixture, rect = rect] {
            const PlanFixtureItem *item = setupScene(w)->layerItem(fixture, 0);
            return item && item->sceneBoundingRect() == rect;
        })) << "the plan does not draw the fixture as it was";
        settle(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(setupView(w)->viewport(), Qt::LeftButton, {}, layerPoint(w, fixture));
        // A grouped fixture is selected with its group.
        const KELSelectionManager *selection = KELSelectionManager::instance();
        EXPECT_TRUE(selection->kind() == KELSelectionManager::GroupKind
                    || selection->selectedFixturesIncludingLayers().test(fixture))
            << "a click does not select the fixture";
    }
    auto *dispenser = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser && dispenser->typeList());
    const QAbstractItemModel *listed = dispenser->typeList()->model();
    bool found = false;
    for (int r = 0; r < listed->rowCount() && !found; ++r) {
        const auto key = listed->index(r, 0).data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>();
        found = key.manufacturerId == 1 && key.seriesId == 10 && key.productId == 9;
    }
    EXPECT_TRUE(found) << "the Fixture Library does not list the type";
}

// The wall of the type copied (as it is, or grouped first), deleted and pasted back, and the
// paste undone: the show no longer holds the type. Then the type's file is removed, or replaced
// by one with a second layer, through the library: Ctrl+Y is refused with the reason, the
// program goes on, and the saved show has no fixture. With the file removed, a further Ctrl+Z
// takes back the Delete: the fixtures find their type as after a reopen, drawn where they were
// and selectable, the type listed in the Fixture Library.
TEST_F(OperatorChangedTypesTest, RedoOfAPasteWhoseTypeLeftOrGrewIsRefused)
{
    const struct {
        const char *name;
        bool grouped;
        bool grown; // else removed
        QString reason;
    } rows[] = {
        {"fixtures, type removed", false, false, QStringLiteral("The fixture type 1.10.9.0 is no longer in the library.")},
        {"fixtures, type grown", false, true,
         QStringLiteral("The layers of fixture type 1.10.9.0 changed: 2 now, 1 when the fixtures were made.")},
        {"group with fixtures, type removed", true, false,
         QStringLiteral("The fixture type 1.10.9.0 is no longer in the library.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = installOneLayerTypeAndWriteAWall();
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(program().openShow(path));
        QUndoStack *history = window()->undoStack();
        window()->show();
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        std::map<uint32_t, QRectF> drawn;
        for (uint32_t fixture : {0u, 1u}) {
            PlanFixtureItem *item = setupScene(window())->layerItem(fixture, 0);
            ASSERT_TRUE(item);
            drawn[fixture] = item->sceneBoundingRect();
        }
        planKeys(QKeySequence(QKeySequence::SelectAll));
        if (row.grouped) {
            ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Group"))));
            ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) == 1; }));
            settle(200);
        }
        planKeys(QKeySequence(QKeySequence::Copy));
        planKeys(QKeySequence(Qt::Key_Delete));
        ASSERT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 0u) << "the wall was not deleted";
        planKeys(QKeySequence(QKeySequence::Paste));
        ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == 2; }))
            << "Ctrl+V pasted nothing";
        const QString pasted = history->undoText();
        planKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
        ASSERT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 0u) << "the paste was not undone";
        ASSERT_EQ(history->redoText(), pasted);

        QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(kGrowFile));
        if (row.grown)
            throughTheLibraryDialog(m_twoLayers);
        else
            throughTheLibraryDialog();
        ASSERT_EQ(growLayers(), row.grown ? 2 : 0) << "the library did not change";

        QStringList told;
        const QMetaObject::Connection heard =
            QObject::connect(window()->statusBar(), &QStatusBar::messageChanged, [&told](const QString &text) {
                if (!text.isEmpty())
                    told << text;
            });
        planKeys(QKeySequence(Qt::CTRL | Qt::Key_Y));
        QObject::disconnect(heard);
        EXPECT_EQ(told, QStringList{QStringLiteral("\"%1\" was not redone. %2").arg(pasted, row.reason)});
        EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 0u);
        EXPECT_EQ(history->redoText(), pasted) << "the step is kept for a library that holds the type again";
        EXPECT_TRUE(readSavedShow([](uint32_t database) {
            EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID, database), 0u);
        }));
        if (!row.grown)
            ASSERT_NO_FATAL_FAILURE(expectTheDeleteUndoneWhole(drawn));
        program().closeShow();
        QDir(m_files.filePath(QStringLiteral("tool library"))).removeRecursively();
        QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(kGrowFile));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
    }
}

using OperatorLibraryFilesTest = OperatorTest;

// Links named like device-type files that lead to FIFOs (a sync tool, a file manager), in the user
// library and in a subfolder of it: closing Device & Firmware Library reads the library again
// without waiting on them, and the box that lists what was not loaded names each. Once, the window
// froze for good in that read, and SIGTERM could not end it.
TEST_F(OperatorLibraryFilesTest, LinksToFifosInTheUserLibraryAreNamedAndNeverWaitedOn)
{
    QTemporaryDir elsewhere;
    const QDir library(AppPaths::userLibraryFolder());
    const QStringList links{library.filePath(QStringLiteral("synced.xml")),
                            library.filePath(QStringLiteral("from sync/synced too.xml"))};
    const auto takeOut = qScopeGuard([&library] {
        QFile::remove(library.filePath(QStringLiteral("synced.xml")));
        QDir(library.filePath(QStringLiteral("from sync"))).removeRecursively();
        QStringList errors;
        program().application()->reloadUserLibrary(errors);
    });
    std::vector<std::unique_ptr<FifoWatchdog>> watchdogs;
    for (const QString &link : links) {
        const QByteArray fifo = QFile::encodeName(elsewhere.filePath(QFileInfo(link).fileName() + QStringLiteral(".fifo")));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
        ASSERT_TRUE(QFile::link(QFile::decodeName(fifo), link));
        watchdogs.push_back(std::make_unique<FifoWatchdog>(fifo));
    }

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    throughTheLibraryDialog();
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); })) << "no box lists the files";
    for (const auto &watchdog : watchdogs)
        EXPECT_FALSE(watchdog->fired()) << "the window waited on a FIFO";
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("User Fixture Library"));
    for (const QString &link : links)
        EXPECT_TRUE(prompts.messages()[0].text.contains(QFileInfo(link).fileName()
                                                        + QStringLiteral(": It is a FIFO, not a file; it was not read")))
            << qPrintable(prompts.messages()[0].text);
}

} // namespace
} // namespace Operator
