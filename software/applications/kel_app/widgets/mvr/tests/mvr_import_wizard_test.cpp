#include "kel_app/widgets/mvr/mvr_exchange.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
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
#include <QListView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using namespace ShowObjects;

const FixtureTypeKey kWizardParKey{0x4D59, 1, 1, 0};
const FixtureTypeKey kWashKey{0x4D59, 1, 2, 0};

template <class T, class F>
void whenImportShown(F act)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
    });
    timer->start(10);
}

class MvrImportWizardTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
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
            t.dmxModes.gdtfSpec = key == kWizardParKey ? QString("LED_PAR_64_RGBW") : QString("Wash");
            FixtureLibrary::instance().addShowTemplate(t, 280);
        }
        resolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), &store);
        services = {&library, resolver.get(), &store, dir.path(), QString()};
        Archive::ChangeContext context;
        auto project = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        project->canvasSize = QSize(1000, 1000);
        project->dotPitch = 10;
        context.commit();
    }
    void TearDown() override
    {
        resolver.reset();
        SmallShowTest::TearDown();
    }

    QTemporaryDir dir;
    Gdtf::Library library;
    PreferencesManager store{nullptr};
    std::unique_ptr<GdtfSpecResolver> resolver;
    MvrExport::Exporter services;
};

TEST_F(MvrImportWizardTest, TypePageEditsTheTypeAndMode)
{
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    Mvr::SceneFixture f;
    f.uuid = QUuid::createUuid();
    f.gdtfSpec = "LED PAR 64 RGBW.gdtf";
    f.gdtfMode = "Default";
    prep.addMvrFixture(f);
    f.gdtfSpec = "Unknown";
    prep.addMvrFixture(f);
    MvrPreferences prefs;
    MvrImportWizard wizard(&prep, &prefs, &library, dir.path());
    wizard.show();
    auto *page = qobject_cast<TypeAndModePage *>(wizard.page(0));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isComplete());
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
    page->model()->setData(page->model()->index(unknown, 5), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
}

TEST_F(MvrImportWizardTest, TypeListOffersOnlyTheTypesThatSuitTheShow)
{
    // The show has a 10 mm pitch: 2 mm is too fine for it, 400 mm too coarse (over 20 times).
    for (const auto &[number, name, pitch] : {std::tuple{3, "Fine", 2.0}, {4, "Coarse", 400.0}}) {
        FixtureTemplate t;
        t.typeKey = FixtureTypeKey{0x4D59, 1, uint16_t(number), 0};
        t.name = name;
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = 1;
        layer.horizontalPixelPitch = layer.verticalPixelPitch = pitch;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        t.layers = {layer};
        FixtureLibrary::instance().addShowTemplate(t, 280);
    }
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
        context.commit();
        MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
        Mvr::SceneFixture f;
        f.uuid = QUuid::createUuid();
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
        EXPECT_TRUE(offered.contains("Par") && offered.contains("Wash")) << offered.join(", ").toStdString();
        EXPECT_EQ(offered.contains("Fine"), c.pitchedOnesOffered) << offered.join(", ").toStdString();
        EXPECT_EQ(offered.contains("Coarse"), c.pitchedOnesOffered) << offered.join(", ").toStdString();
    }
}

TEST_F(MvrImportWizardTest, FinishingImportsAsOneUndoStep)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    const SmallShow::ShowState before = SmallShow::showState();
    whenImportShown<MvrImportWizard>([](MvrImportWizard *wizard) {
        wizard->next();
        auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
        ASSERT_TRUE(rows);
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
    EXPECT_EQ(SmallShow::committedNumber(0), 1.0);
    ArchiveCommands::undo();
    EXPECT_EQ(SmallShow::showState(), before) << SmallShow::stateDifference(before, SmallShow::showState());
}

// Fixtures held in moved and turned layers and groups land on the plan where the same
// fixtures standing loose at those places land.
TEST_F(MvrImportWizardTest, FixturesLandThroughTheirLayersAndGroups)
{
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
        EXPECT_EQ(nested, flat);
        EXPECT_NE(nested.begin()->second, std::next(nested.begin())->second);
        EXPECT_EQ(SmallShow::showState(), before);
    }
}

// The rows page shows every protocol as an open combo box, and a choice reaches the rows at
// once.
TEST_F(MvrImportWizardTest, RowsPageProtocolChoiceReachesTheRowsAtOnce)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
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
        auto *box = qobject_cast<QComboBox *>(table->indexWidget(cell));
        ASSERT_TRUE(box) << "the protocol editor is open without a click";
        box->setCurrentIndex(box->findText("sACN"));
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
    ASSERT_TRUE(MvrTestFiles::writeFile(broken, "PK\x03\x04 truncated"));
    whenImportShown<MvrImportWizard>([](MvrImportWizard *wizard) {
        EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled()); // no type to import
        wizard->reject();
    });
    MvrImport::importMvr(QFileInfo(broken), services, nullptr);
    EXPECT_EQ(stack.count(), 0);
}

} // namespace
