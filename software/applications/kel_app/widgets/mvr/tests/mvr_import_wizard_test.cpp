/*
 * Drives the MVR import wizard over a small show, with the fixture types and project settings it
 * needs registered beforehand. Some tests fill an ImportPreparation by hand and open the wizard on
 * it, so they can look into the preparation while clicking. The others hand a file to
 * MvrImport::importMvr, which returns once the wizard is closed; their clicks must therefore be
 * queued with whenImportShown before the call. What the import did is then read from the committed
 * show, the undo stack and the recorded prompts.
 */
#include "kel_app/widgets/mvr/mvr_exchange.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/widgets/mvr/mvr_scale_and_mapping_page.h"
#include "kel_app/appengine/mvr/mvr_mapping.h"
#include "kel_app/appengine/mvr/mvr_conversions.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_import_models.h"
#include "kel_app/appengine/mvr/mvr_import_preparation.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"
#include "../../../archive_commands/tests/small_show.h"

#include "fixture_types_view.h"
#include "remote_control/colour_control_mode_widget.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using namespace ShowObjects;

// The keys differ in their third number alone. TypeListOffersOnlyTheTypesThatSuitTheShow adds
// types numbered 3 and 4 to the same series, so new keys here must not take those numbers.
const FixtureTypeKey kWizardParKey{0x4D59, 1, 1, 0};
const FixtureTypeKey kWashKey{0x4D59, 1, 2, 0};

// Queues `act` for the first visible dialog of type T. Call it before the import starts: the timer
// fires inside the event loop that the open wizard runs, while the test itself is still waiting in
// importMvr. Without such a dialog `act` does not run at all, so a test that relies on checks
// inside it needs a flag or a result to look at afterwards.
template <class T, class F>
void whenImportShown(F act)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible()) {
                // Stopped before `act` runs, since the clicks in `act` can start event loops of
                // their own and a running timer would then call `act` a second time. Deletion is
                // deferred because this lambda belongs to a connection of the timer and is still
                // executing.
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
    });
    timer->start(10);
}

// A show with the two types Par and Wash, each of one pixel at pitch 10 and with one DMX mode
// whose GDTF name is "Default". The GDTF library stays empty, so types are matched through the
// templates' own spec names.
class MvrImportWizardTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
        // The base class comes first: the templates and the project change below go into the show
        // it sets up.
        SmallShowTest::SetUp();
        for (const auto &[key, name] : {std::pair{kWizardParKey, "Par"}, {kWashKey, "Wash"}}) {
            FixtureTemplate t;
            t.typeKey = key;
            t.name = name;
            FixtureTemplate::Layer layer;
            layer.horizontalPixels = layer.verticalPixels = 1;
            layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
            layer.shape = FixtureTemplate::Shape_RECTANGLE;
            t.layers = {layer};
            DmxMode rgb;
            rgb.value = 1;
            rgb.legacyMode = 1;
            rgb.gdtfMode = "Default";
            t.dmxModes.modes = {rgb};
            // The resolver matches by this name, and not letter by letter:
            // TypePageEditsTheTypeAndMode gives "LED PAR 64 RGBW.gdtf" and expects the par, whose
            // spec is written with underscores and without an extension.
            t.dmxModes.gdtfSpec = key == kWizardParKey ? QString("LED_PAR_64_RGBW") : QString("Wash");
            FixtureLibrary::instance().addShowTemplate(t, 280);
        }
        resolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), &store);
        services = {&library, resolver.get(), &store, dir.path(), QString()};
        // Committed directly and not as a command, so it leaves nothing on the undo stack.
        // FinishingImportsAsOneUndoStep counts on that when it expects exactly one step after the
        // import.
        Archive::ChangeContext context;
        auto project = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        project->canvasSize = QSize(1000, 1000);
        project->dotPitch = 10;
        context.commit();
    }
    void TearDown() override
    {
        // The resolver works on the fixture library and the store, so it goes before the base
        // class takes the show down. `services` was given its raw pointer and must not be used
        // after this.
        resolver.reset();
        SmallShowTest::TearDown();
    }

    QTemporaryDir dir;
    Gdtf::Library library;
    PreferencesManager store{nullptr};
    std::unique_ptr<GdtfSpecResolver> resolver;
    MvrExport::Exporter services;
};

// Works on the preparation without a file. Choices made on the page land in prep.types, which is
// keyed by the GDTF spec and mode of the file, so the test can check one row's entry and see that
// the other kept its own.
TEST_F(MvrImportWizardTest, TypePageEditsTheTypeAndMode)
{
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    Mvr::SceneFixture f;
    f.uuid = QUuid::createUuid();
    f.gdtfSpec = "LED PAR 64 RGBW.gdtf";
    f.gdtfMode = "Default";
    prep.addMvrFixture(f);
    // The same fixture again under another spec. The differing spec is what makes a second row, as
    // the mode is "Default" in both.
    f.gdtfSpec = "Unknown";
    prep.addMvrFixture(f);
    MvrPreferences prefs;
    MvrImportWizard wizard(&prep, &prefs, &library, dir.path());
    wizard.show();
    auto *page = qobject_cast<TypeAndModePage *>(wizard.page(0));
    ASSERT_TRUE(page);
    // One ticked row with a resolved type is enough for Next; the unknown row starts unticked and
    // does not hold the page back.
    EXPECT_TRUE(page->isComplete());
    // The order of the rows is not assumed: the unknown row is found by its text, and with two
    // rows the other is 1 minus it.
    const int unknown = page->model()->index(0, 1).data().toString() == "Unknown" ? 0 : 1;

    // The resolved type shows as the picker's choice.
    const int par = 1 - unknown;
    page->table()->setCurrentIndex(page->model()->index(par, 1));
    EXPECT_EQ(page->typeList()->selectedFixtureType(), kWizardParKey);
    EXPECT_TRUE(page->modeEditor()->isEnabled());

    // The unknown type: no fixture type, so no mode; clicking one in the picker sets it.
    page->table()->setCurrentIndex(page->model()->index(unknown, 1));
    EXPECT_TRUE(page->typeList()->isEnabled());
    EXPECT_FALSE(page->typeList()->hasSelection());
    EXPECT_FALSE(page->modeEditor()->isEnabled());
    QListView *types = page->typeList()->listView();
    int wash = -1;
    for (int r = 0; r < types->model()->rowCount(); ++r)
        if (types->model()->index(r, 0).data().toString() == "Wash")
            wash = r;
    ASSERT_GE(wash, 0);
    // visualRect is in viewport coordinates and an item view takes its mouse events through the
    // viewport, so the click goes there and not to the list itself. The rectangle is invalid for
    // an entry that is not laid out, which would make the click miss.
    const QRect washEntry = types->visualRect(types->model()->index(wash, 0));
    ASSERT_TRUE(washEntry.isValid());
    QTest::mouseClick(types->viewport(), Qt::LeftButton, Qt::NoModifier, washEntry.center());
    EXPECT_EQ(prep.types.at({"Unknown", "Default"}).type.templateKey(), kWashKey);
    EXPECT_TRUE(page->modeEditor()->isEnabled());
    EXPECT_EQ(prep.types.at({"LED PAR 64 RGBW.gdtf", "Default"}).type.templateKey(), kWizardParKey) << "other row untouched";

    // Two rows at once: nothing to pick for.
    page->table()->selectAll();
    EXPECT_FALSE(page->typeList()->isEnabled());
    EXPECT_FALSE(page->typeList()->hasSelection());
    EXPECT_FALSE(page->modeEditor()->isEnabled());

    // Unticking the resolved type leaves only the new one, which is not ticked.
    page->model()->setData(page->model()->index(par, 5), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(page->isComplete());
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
    // Picking a type did not tick the row, so the tick is a step of its own. Next comes back once
    // a row has both.
    page->model()->setData(page->model()->index(unknown, 5), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
}

// Runs the same page under two interpolation modes. RealWorld hides types whose pitch does not
// suit the show, while FreeScale offers them all the same.
TEST_F(MvrImportWizardTest, TypeListOffersOnlyTheTypesThatSuitTheShow)
{
    // The show has a 10 mm pitch: 2 mm is too fine for it, 400 mm too coarse (over 20 times).
    for (const auto &[number, name, pitch] : {std::tuple{3, "Fine", 2.0}, {4, "Coarse", 400.0}}) {
        FixtureTemplate t;
        // Numbers 3 and 4 follow those of Par and Wash, so neither of the test's types replaces
        // one from SetUp. The cast is there because braces refuse a narrowing conversion from an
        // int variable.
        t.typeKey = FixtureTypeKey{0x4D59, 1, uint16_t(number), 0};
        t.name = name;
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = 1;
        layer.horizontalPixelPitch = layer.verticalPixelPitch = pitch;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        t.layers = {layer};
        FixtureLibrary::instance().addShowTemplate(t, 280);
    }
    // Set separately from the project's dotPitch, which SetUp makes 10 as well, so both agree on
    // the pitch the types are measured against.
    ShowValues::setCurrentPixelPitch(10);
    struct Case
    {
        uint8_t mode;
        bool pitchedOnesOffered;
    };
    for (const Case &c : {Case{RealWorld, false}, Case{FreeScale, true}}) {
        SCOPED_TRACE(int(c.mode));
        Archive::ChangeContext context;
        Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId))
            ->interpolationMode = c.mode;
        // The mode has to be committed before the preparation and the wizard are built, as both
        // are made anew for the case and read the show as it stands.
        context.commit();
        MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
        Mvr::SceneFixture f;
        f.uuid = QUuid::createUuid();
        // A spec that resolves to no type gives a single row, and selecting it opens the picker
        // whose list is checked.
        f.gdtfSpec = "Unknown";
        f.gdtfMode = "Default";
        prep.addMvrFixture(f);
        MvrPreferences prefs;
        MvrImportWizard wizard(&prep, &prefs, &library, dir.path());
        wizard.show();
        auto *page = qobject_cast<TypeAndModePage *>(wizard.page(0));
        ASSERT_TRUE(page);
        page->table()->setCurrentIndex(page->model()->index(0, 1));
        QStringList offered;
        const QAbstractItemModel *types = page->typeList()->listView()->model();
        for (int r = 0; r < types->rowCount(); ++r)
            offered << types->index(r, 0).data().toString();
        // Par and Wash have the show's own pitch and belong in the list in both modes. Without
        // this check an empty list would pass as "Fine" and "Coarse" being filtered out.
        EXPECT_TRUE(offered.contains("Par") && offered.contains("Wash")) << offered.join(", ").toStdString();
        EXPECT_EQ(offered.contains("Fine"), c.pitchedOnesOffered) << offered.join(", ").toStdString();
        EXPECT_EQ(offered.contains("Coarse"), c.pitchedOnesOffered) << offered.join(", ").toStdString();
    }
}

// Takes a snapshot of the whole show first, so that a single undo can be checked to bring back
// everything the import touched, not just the fixture.
TEST_F(MvrImportWizardTest, FinishingImportsAsOneUndoStep)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    const SmallShow::ShowState before = SmallShow::showState();
    whenImportShown<MvrImportWizard>([](MvrImportWizard *wizard) {
        wizard->next();
        auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
        ASSERT_TRUE(rows);
        // The show has no fixtures yet, so the file's one fixture can match nothing and must be
        // listed under Add.
        EXPECT_EQ(rows->table(MvrImport::Add)->model()->rowCount(), 1);
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    // The file's FixtureID "0" gives no number: the fixture takes the first free one, and is named.
    prompts->press(QMessageBox::Ok);
    MvrImport::importMvr(QFileInfo(file), services, nullptr);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages().front().text.contains("\"LED PAR 64 RGBW\": \"0\""));
    EXPECT_EQ(stack.count(), 1);
    ASSERT_EQ(Archive::objectCount(FIXTURE_ARRAY_ID), 1u);
    // In an empty show the first free number is 1.
    EXPECT_EQ(SmallShow::committedNumber(0), 1.0);
    ArchiveCommands::undo();
    EXPECT_EQ(SmallShow::showState(), before) << SmallShow::stateDifference(before, SmallShow::showState());
}

// Fixtures held in moved and turned layers and groups land on the plan where the same
// fixtures standing loose at those places land.
TEST_F(MvrImportWizardTest, FixturesLandThroughTheirLayersAndGroups)
{
    // Imports one file, notes where each fixture landed and undoes the import, so the next file
    // meets the same show. Places are keyed by uuid because the slot a fixture gets may differ
    // between two imports.
    const auto importedPlaces = [this](const QByteArray &file) {
        const QString path = dir.filePath("containers.mvr");
        EXPECT_TRUE(MvrTestFiles::writeFile(path, file));
        whenImportShown<MvrImportWizard>([](MvrImportWizard *wizard) {
            wizard->next();
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
        MvrImport::importMvr(QFileInfo(path), services, nullptr);
        std::map<QUuid, QRectF> places;
        // The loop runs over the capacity and not the count, since slots can be empty; those yield
        // no committed fixture and are skipped.
        for (uint32_t id = 0; id < Archive::arrayCapacity(FIXTURE_ARRAY_ID); ++id)
            if (const auto fixture = committed<Fixture>(FIXTURE_ARRAY_ID, id))
                places[fixture->uuid] = SmallShow::planRect(id, 0);
        if (stack.count() > 0)
            ArchiveCommands::undo();
        return places;
    };
    const SmallShow::ShowState before = SmallShow::showState();
    for (const MvrTestFiles::ContainerCase &c : MvrTestFiles::containerCases()) {
        SCOPED_TRACE(c.why);
        const std::map<QUuid, QRectF> nested = importedPlaces(MvrTestFiles::mvrOfLayers(c.nested));
        const std::map<QUuid, QRectF> flat = importedPlaces(MvrTestFiles::mvrOfLayers(c.flat));
        ASSERT_EQ(nested.size(), 2u);
        // QRectF compares with a small tolerance, so rounding in the chained layer and group
        // matrices does not count as a difference.
        EXPECT_EQ(nested, flat);
        // Guards the comparison above: if the import dropped all fixtures on one spot, nested and
        // flat would agree without proving anything.
        EXPECT_NE(nested.begin()->second, std::next(nested.begin())->second);
        EXPECT_EQ(SmallShow::showState(), before);
    }
}

// Four pars in a row, the file another tool's at another origin with the fourth moved 300 mm
// down. The scaling mode the show has moves it, and the page of rows names it with its move; with
// "stretched" clicked on the last page the row cannot tell the scale, so it keeps its place and
// both pages say so, with the mode that places it; clicked, that advice places it.
TEST_F(MvrImportWizardTest, ThePlaceNoteFollowsTheScalingModeAndItsAdviceWorks)
{
    // Centres before the import, indexed by fixture id. The ids run from 0, so par n has id n - 1.
    std::vector<QPointF> centres;
    QByteArray fixtures;
    for (int n = 1; n <= 4; ++n) {
        const uint32_t id = addFixture(n, QPointF(1000 + 240 * n, 2200), kWizardParKey);
        centres.push_back(SmallShow::planRect(id, 0).center());
        // The pars stand at x 1240, 1480, 1720 and 1960 with y 2200. For the fourth alone the file
        // says 300 further down.
        const QPointF at = centres.back() + (n == 4 ? QPointF(0, 300) : QPointF());
        // The offset is the same for all four and stands for the other tool's origin; the import
        // has to take it out and keep just the fourth par's own move.
        const QVector3D world = MvrExport::mapPosition(at.x(), at.y(), 0) + QVector3D(5000, -3000, 2000);
        const QVector3D euler = MvrExport::mvrRotation(0, 0, 0);
        const MvrGdtf::TransformMatrixValue m = Mvr::toMvrMatrix(world, euler);
        // The uuid is that of the fixture in the show, which lets the import match the two and
        // update instead of add. The origin is written with three fixed decimals, because the
        // default format keeps six significant digits and would round large coordinates beyond the
        // tolerance checked at the end.
        fixtures += "<Fixture name=\"Bar " + QByteArray::number(n) + "\" uuid=\""
            + committed<Fixture>(FIXTURE_ARRAY_ID, id)->uuid.toString(QUuid::WithoutBraces).toLatin1() + "\"><Matrix>{"
            + QByteArray::number(m.ux) + "," + QByteArray::number(m.uy) + "," + QByteArray::number(m.uz) + "}{"
            + QByteArray::number(m.vx) + "," + QByteArray::number(m.vy) + "," + QByteArray::number(m.vz) + "}{"
            + QByteArray::number(m.wx) + "," + QByteArray::number(m.wy) + "," + QByteArray::number(m.wz) + "}{"
            + QByteArray::number(m.ox, 'f', 3) + "," + QByteArray::number(m.oy, 'f', 3) + ","
            + QByteArray::number(m.oz, 'f', 3) + "}</Matrix><GDTFSpec>LED_PAR_64_RGBW</GDTFSpec>"
            + "<GDTFMode>Default</GDTFMode><FixtureID>" + QByteArray::number(n) + "</FixtureID></Fixture>";
    }
    const QByteArray scene = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" "
                             "verMinor=\"5\"><Scene><Layers><Layer name=\"Stage\" "
                             "uuid=\"00000000-0000-0000-0000-000001000000\"><ChildList>"
        + fixtures + "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
    const QString path = dir.filePath("other.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(path, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}})));
    // Forgets the steps made while adding the pars, so that the count at the end covers the import
    // alone.
    stack.clear();

    // Collected while the wizard is open and checked after importMvr has returned. A hidden note
    // is stored as an empty string.
    QString movingNote, keptOnScaling, keptOnRows, afterAdvice;
    whenImportShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
        // Clicks the real button, so a disabled Next would stop the walk as it stops an operator.
        const auto next = [wizard] { QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton); };
        next();
        auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
        ASSERT_TRUE(rows);
        // Read while its page is the current one: pages that are not current are hidden, and the
        // note would then count as hidden too.
        movingNote = rows->placeNote()->isVisibleTo(wizard) ? rows->placeNote()->text() : QString();
        next();
        auto *scaling = qobject_cast<MvrScaleAndMappingPage *>(wizard->currentPage());
        ASSERT_TRUE(scaling);
        const QList<QRadioButton *> modes = scaling->scalingWidget()->findChildren<QRadioButton *>();
        ASSERT_EQ(modes.size(), 3);
        // A radio button takes a click on its mark or its text, not on the space past it.
        const auto choose = [](QRadioButton *button) {
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
        };
        choose(modes[1]);
        keptOnScaling = scaling->placeNote()->isVisibleTo(wizard) ? scaling->placeNote()->text() : QString();
        // Going back shows the same rows page again, and its note must by now reflect the mode
        // just chosen on the later page.
        QTest::mouseClick(wizard->button(QWizard::BackButton), Qt::LeftButton);
        keptOnRows = rows->placeNote()->isVisibleTo(wizard) ? rows->placeNote()->text() : QString();
        next();
        // The advice names a mode: clicked, it places the bar and the note says so.
        int advised = -1;
        // Looks for a mode's name in quotes in the note. The mode number found is also used as the
        // index of its radio button.
        for (int mode = 0; mode < 3; ++mode)
            if (keptOnScaling.contains(QStringLiteral("\"%1\"").arg(ShowObjects::mvrScaleModeName(mode))))
                advised = mode;
        ASSERT_NE(advised, -1) << qPrintable(keptOnScaling);
        // Mode 1 is the one that could not place the bar, so advising it would lead nowhere.
        ASSERT_NE(advised, 1);
        choose(modes[advised]);
        EXPECT_TRUE(modes[advised]->isChecked());
        afterAdvice = scaling->placeNote()->isVisibleTo(wizard) ? scaling->placeNote()->text() : QString();
        QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
    });
    MvrImport::importMvr(QFileInfo(path), services, nullptr);

    EXPECT_TRUE(movingNote.contains("\"Bar 4\": 0 mm across, 300 mm down")) << qPrintable(movingNote);
    // The first par did not move against the others, so the common offset of the file must not
    // show up as a move of it.
    EXPECT_FALSE(movingNote.contains("\"Bar 1\"")) << qPrintable(movingNote);
    for (const QString &kept : {keptOnScaling, keptOnRows}) {
        EXPECT_TRUE(kept.contains("they keep their places in the show")) << qPrintable(kept);
        EXPECT_TRUE(kept.contains("\n\"Bar 4\"")) << qPrintable(kept);
        EXPECT_FALSE(kept.contains("Untick Update Position of rows, or choose another scaling mode"));
    }
    EXPECT_FALSE(afterAdvice.contains("they keep their places in the show")) << qPrintable(afterAdvice);
    EXPECT_TRUE(afterAdvice.contains("\"Bar 4\": 0 mm across, 300 mm down")) << qPrintable(afterAdvice);
    ASSERT_EQ(stack.count(), 1);
    // The fourth par, id 3, must have gone from y 2200 to 2500 relative to its start while the
    // others stay put, despite the file's offset of 5000, -3000, 2000. The 0.01 leaves room for
    // the three decimals in the file.
    for (uint32_t id = 0; id < 4; ++id) {
        const QPointF went = SmallShow::planRect(id, 0).center() - centres[id];
        EXPECT_NEAR(went.x(), 0.0, 0.01) << "par " << id + 1;
        EXPECT_NEAR(went.y(), id == 3 ? 300.0 : 0.0, 0.01) << "par " << id + 1;
    }
}

// The rows page shows every protocol as an open combo box, and a choice reaches the rows at
// once.
TEST_F(MvrImportWizardTest, RowsPageProtocolChoiceReachesTheRowsAtOnce)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    // Proves that the lambda ran to its end; a wizard that did not open, or an assertion that left
    // the lambda early, would otherwise go unnoticed.
    bool checked = false;
    whenImportShown<MvrImportWizard>([&checked](MvrImportWizard *wizard) {
        wizard->next();
        auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
        ASSERT_TRUE(rows);
        QTableView *table = rows->table(MvrImport::Add);
        int column = -1;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            if (table->model()->headerData(c, Qt::Horizontal).toString() == "Import Protocol")
                column = c;
        ASSERT_GE(column, 0);
        const QModelIndex cell = table->model()->index(0, column);
        // indexWidget finds an editor that is already open in the cell and gives null when there
        // is none.
        auto *box = qobject_cast<QComboBox *>(table->indexWidget(cell));
        ASSERT_TRUE(box) << "the protocol editor is open without a click";
        box->setCurrentIndex(box->findText("sACN"));
        // The edit role holds the protocol's number and the display role its name, so both are
        // checked.
        EXPECT_EQ(cell.data(Qt::EditRole).toUInt(), 8u) << "the choice is in the rows before the editor closes";
        EXPECT_EQ(cell.data().toString(), "sACN");
        checked = true;
        wizard->reject();
    });
    MvrImport::importMvr(QFileInfo(file), services, nullptr);
    EXPECT_TRUE(checked);
}

TEST_F(MvrImportWizardTest, CancellingOrABrokenFileChangesNothing)
{
    const QString broken = dir.filePath("broken.mvr");
    // Begins like a ZIP archive but has no valid content behind it, so reading fails past the
    // signature. The wizard opens even so, without any types.
    ASSERT_TRUE(MvrTestFiles::writeFile(broken, "PK\x03\x04 truncated"));
    whenImportShown<MvrImportWizard>([](MvrImportWizard *wizard) {
        EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled()); // no type to import
        wizard->reject();
    });
    MvrImport::importMvr(QFileInfo(broken), services, nullptr);
    EXPECT_EQ(stack.count(), 0);
}

} // namespace
