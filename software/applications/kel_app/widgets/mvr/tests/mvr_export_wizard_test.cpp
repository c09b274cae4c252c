#include "kel_app/widgets/mvr/mvr_exchange.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"
#include "support/hang_deadline.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_load_manager.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/main/services/preferences_manager.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"
#include "../../../archive_commands/tests/small_show.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QApplication>

#include <gtest/gtest.h>

namespace {

using namespace ShowObjects;

const FixtureTypeKey kParKey{0x4D57, 1, 1, 0};

// Runs `act` once a visible modal dialog of type T exists (the export shows a progress
// dialog first).
template <class T, class F>
void whenShown(F act)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible()) {
                timer->deleteLater();
                timer->stop();
                act(dialog);
                return;
            }
    });
    timer->start(10);
}
const FixtureTypeKey kBarKey{0x4D57, 1, 2, 0};

// Two types in the show, each with a GDTF file of the user library; the bar's file is big
// enough that its modes arrive after a visible load.
class MvrExportWizardTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
        SmallShowTest::SetUp();
        for (const auto &[key, name, spec] : {std::tuple{kParKey, "Par", "ParSpec"}, {kBarKey, "Bar", "BarSpec"}}) {
            FixtureTemplate t;
            t.typeKey = key;
            t.name = name;
            FixtureTemplate::Layer layer;
            layer.horizontalPixels = layer.verticalPixels = 2;
            layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
            layer.shape = FixtureTemplate::Shape_RECTANGLE;
            t.layers = {layer};
            t.dmxModes.gdtfSpec = QString(spec);
            FixtureLibrary::instance().addShowTemplate(t, 280);
        }
        ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("ParSpec.gdtf"), {"Basic", "Full"}));
        ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("BarSpec.gdtf"), {"Bar 1", "Bar 2"}));
        ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("Spare.gdtf"), {"Spare 1", "Spare 2"}));
        ASSERT_TRUE(MvrTestFiles::writeFile(dir.filePath("Broken.gdtf"), "not gdtf\n"));
        ASSERT_TRUE(library.updateFolder(dir.path()));
        resolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), &store);
        addFixture(1, {0, 0}, kParKey);
        addFixture(2, {0, 100}, kBarKey);
        exporter = {&library, resolver.get(), &store, dir.filePath("none"), "/shows/stage.final.t6show"};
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
    MvrExport::Exporter exporter;
};

TEST_F(MvrExportWizardTest, RowsGetTheirModesFromTheLoaderAndNextFollowsTheTicks)
{
    MvrExport::ExportData data(&library, resolver.get(), FixtureLibrary::instance(), QString());
    ASSERT_TRUE(MvrExport::collectShowFixtures(data, [](int) { return true; }));
    ShowObjects::MvrPreferences prefs;
    MvrExportWizard wizard(&data, &prefs, &store, &library);
    wizard.show();
    auto *page = qobject_cast<ExportTypeAndModePage *>(wizard.page(0));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isComplete());
    EXPECT_FALSE(page->fileBox()->isEnabled()); // nothing selected yet

    // Select the bar row and pick a file no row had: it was never read, so its modes are
    // loaded first.
    const int barRow = page->model()->index(0, 1).data().toString() == "Bar" ? 0 : 1;
    page->table()->selectRow(barRow);
    EXPECT_EQ(page->fileBox()->currentText(), "BarSpec");
    page->fileBox()->setCurrentIndex(page->fileBox()->findText("Spare"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->modeBox()->count() == 2 && page->modeBox()->itemText(0) == "Spare 1"; },
                                KelTest::kHangDeadlineMs));
    EXPECT_EQ(page->modeStack()->currentWidget(), page->modeBox());
    EXPECT_EQ(page->modeBox()->currentIndex(), -1);

    // Choosing a mode writes it into the row; a new file clears it again.
    page->modeBox()->setCurrentIndex(1);
    EXPECT_EQ(page->model()->index(barRow, 4).data().toString(), "Spare 2");
    page->fileBox()->setCurrentIndex(page->fileBox()->findText("ParSpec"));
    EXPECT_EQ(page->model()->index(barRow, 3).data().toString(), "ParSpec");
    EXPECT_FALSE(page->model()->index(barRow, 4).data(Qt::EditRole).isValid());

    // With no row ticked Next is off.
    for (int row = 0; row < 2; ++row)
        page->model()->setData(page->model()->index(row, 5), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(page->isComplete());
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
}

// A file of the library that is no GDTF file, not read before the operator picks it for a row:
// once the loader has read it, the row has no file, the file box no longer offers it and the
// page names it with its reason.
TEST_F(MvrExportWizardTest, AFilePickedThatIsNoGdtfIsTakenBackWithItsReason)
{
    MvrExport::ExportData data(&library, resolver.get(), FixtureLibrary::instance(), QString());
    ASSERT_TRUE(MvrExport::collectShowFixtures(data, [](int) { return true; }));
    ShowObjects::MvrPreferences prefs;
    MvrExportWizard wizard(&data, &prefs, &store, &library);
    wizard.show();
    auto *page = qobject_cast<ExportTypeAndModePage *>(wizard.page(0));
    ASSERT_TRUE(page);
    const int barRow = page->model()->index(0, 1).data().toString() == "Bar" ? 0 : 1;
    page->table()->selectRow(barRow);
    ASSERT_GE(page->fileBox()->findText("Broken"), 0) << "a file not read yet is offered";
    page->fileBox()->setCurrentIndex(page->fileBox()->findText("Broken"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->fileBox()->findText("Broken") < 0; }, KelTest::kHangDeadlineMs))
        << "the file box still offers it";
    EXPECT_FALSE(page->model()->index(barRow, 3).data(Qt::EditRole).isValid());
    EXPECT_EQ(page->modeStack()->currentWidget(), page->modeBox());
    QStringList notes;
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->isVisibleTo(page) && label->text().contains("Broken.gdtf"))
            notes << label->text();
    EXPECT_EQ(notes, QStringList({"Broken.gdtf cannot be read: it is not a GDTF archive."}));
    // Another row chosen: the note goes.
    page->table()->selectRow(1 - barRow);
    for (QLabel *label : page->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisibleTo(page) && label->text().contains("Broken.gdtf"));
}

// When the only file offered turns out to be no GDTF file, the note that no GDTF files are
// available shows, as it does when there were none to begin with.
TEST_F(MvrExportWizardTest, TheLastFileTakenBackLeavesTheNoFilesNote)
{
    QTemporaryDir onlyBroken;
    ASSERT_TRUE(MvrTestFiles::writeFile(onlyBroken.filePath("Broken.gdtf"), "not gdtf\n"));
    Gdtf::Library brokenOnly;
    ASSERT_TRUE(brokenOnly.updateFolder(onlyBroken.path()));
    MvrExport::ExportData data(&brokenOnly, resolver.get(), FixtureLibrary::instance(), QString());
    ASSERT_TRUE(MvrExport::collectShowFixtures(data, [](int) { return true; }));
    ShowObjects::MvrPreferences prefs;
    MvrExportWizard wizard(&data, &prefs, &store, &brokenOnly);
    wizard.show();
    auto *page = qobject_cast<ExportTypeAndModePage *>(wizard.page(0));
    ASSERT_TRUE(page);
    const auto noFilesNoteShown = [page] {
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisibleTo(page) && label->text().startsWith("No GDTF files are available"))
                return true;
        return false;
    };
    page->table()->selectRow(0);
    const int broken = page->fileBox()->findText("Broken");
    if (broken < 0)
        GTEST_SKIP() << "the scan already refused the file";
    EXPECT_FALSE(noFilesNoteShown());
    page->fileBox()->setCurrentIndex(broken);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->fileBox()->count() == 0; }, KelTest::kHangDeadlineMs));
    EXPECT_TRUE(noFilesNoteShown()) << "nothing is offered and nothing says so";
}

TEST_F(MvrExportWizardTest, FinishAsksForTheFileAndTheExportWritesIt)
{
    const QString target = dir.filePath("stage.mvr");
    // A cancelled file dialog keeps the wizard open; the second time a file is chosen.
    prompts->choose(QStringList()).choose(target);
    whenShown<MvrExportWizard>([](MvrExportWizard *wizard) {
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
        EXPECT_TRUE(wizard->isVisible());
        wizard->button(QWizard::FinishButton)->click();
    });
    const Mvr::WriteResult result = MvrExport::exportMvr(exporter, nullptr);
    EXPECT_TRUE(result.success) << result.message.toStdString();
    ASSERT_EQ(prompts->files().size(), 2u);
    EXPECT_TRUE(prompts->files()[0].directory.endsWith("/stage"));
    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_EQ(store.value(PreferencesManager::LastMvrExportPath).toString(), dir.path());
    // The wizard's choices are the show's MVR preferences already: a step that would change
    // nothing is not made, and the export still succeeds.
    EXPECT_EQ(stack.count(), 0);
}

// A name typed without an extension gets ".mvr", which the import dialog lists.
TEST_F(MvrExportWizardTest, ANameWithoutExtensionIsWrittenAsMvr)
{
    prompts->choose(dir.filePath("Wall8"));
    whenShown<MvrExportWizard>([](MvrExportWizard *wizard) {
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    const Mvr::WriteResult result = MvrExport::exportMvr(exporter, nullptr);
    EXPECT_TRUE(result.success) << result.message.toStdString();
    ASSERT_EQ(prompts->files().size(), 1u);
    EXPECT_EQ(prompts->files()[0].defaultSuffix, "mvr");
    EXPECT_TRUE(QFileInfo(dir.filePath("Wall8.mvr")).isFile());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Wall8")));
}

TEST_F(MvrExportWizardTest, ACancelledFileDialogStillRemembersItsFolder)
{
    QTemporaryDir other;
    const QString target = dir.filePath("stage.mvr");
    prompts->cancelIn(other.path()).choose(target);
    whenShown<MvrExportWizard>([](MvrExportWizard *wizard) {
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
        wizard->button(QWizard::FinishButton)->click();
    });
    MvrExport::exportMvr(exporter, nullptr);
    ASSERT_EQ(prompts->files().size(), 2u);
    EXPECT_TRUE(prompts->files()[1].directory.startsWith(other.path() + "/"))
        << "the second dialog opens where the first was left: " << prompts->files()[1].directory.toStdString();
}

TEST_F(MvrExportWizardTest, CancellingChangesNothing)
{
    whenShown<MvrExportWizard>([](MvrExportWizard *wizard) { wizard->reject(); });
    const Mvr::WriteResult result = MvrExport::exportMvr(exporter, nullptr);
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.message.isEmpty());
    EXPECT_EQ(stack.count(), 0);
}

} // namespace
