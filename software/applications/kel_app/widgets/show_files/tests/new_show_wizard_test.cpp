/*
 * Drives the new show wizard and its single pages over the development fixture library and checks
 * the settings they leave behind. WizardTest supplies a private settings store and folder; the
 * last-folder key in that store decides where a new show goes, so it is set before a wizard or
 * name page is built. Tests of the whole wizard click its buttons and read wizard.settings() at
 * the end. Tests of one page hand it a ShowSettings record, which must outlive the page, and watch
 * the page write into it. WorkspaceTest prepares that record for each show mode first.
 */
#include "new_show_pages.h"
#include "new_show_wizard.h"
#include "pixel_pitch_page.h"
#include "settings_fixture.h"
#include "workspace_area_page.h"

#include "fixture_types_view.h"
#include "kel_app/main/services/controller_model.h"
#include "show_objects/fixture_library/fixture_library.h"

#include "appengine/tests/model_test_support.h"
#include "support/scripted_prompts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QToolButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A wizard over the development library, its new shows going to a private folder.
class WizardTest : public ModelTest::ShowModelTest
{
protected:
    void SetUp() override
    {
        ShowModelTest::SetUp();
        Platform::initDeviceType(Platform::R6_UD);
        developmentLibrary();
        // touch() opens files in this folder, and QFile does not create missing directories.
        QDir().mkpath(settings.folder());
        settings.store->setValue(NewShow::NameAndPathPage::kLastFolderKey, settings.folder());
    }

    // Clicks the real button instead of calling next(), so a page that keeps the button disabled
    // also holds the test back.
    void next(NewShowWizard &wizard) { QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton); }
    template <class Page>
    Page *page(NewShowWizard &wizard, int id)
    {
        // Gives null when the id belongs to another page class. The callers use the result
        // unchecked, so id and class have to match.
        return qobject_cast<Page *>(wizard.page(id));
    }
    void chooseMode(NewShowWizard &wizard, int mode)
    {
        // Selects by the mode value stored with the item. An unknown mode would give index -1,
        // which clears the selection.
        QComboBox *combo = page<NewShow::InterpolationModePage>(wizard, NewShowWizard::ModePage)->modeCombo();
        combo->setCurrentIndex(combo->findData(mode));
    }
    QString touch(const QString &name)
    {
        // The name is appended directly, so folder() has to end with a slash.
        const QString path = settings.folder() + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The overwrite test reads this exact text back to see that the file was left alone.
        file.write("old show");
        return path;
    }

    PrivateSettings settings;
};

TEST_F(WizardTest, EachShowModeWalksItsPagesAndLeavesItsSettings)
{
    struct Case
    {
        const char *name;
        QString fileName;
        int mode;
        // Page ids in the order they are expected to be shown. Only Real World stops at the pitch
        // page, id 2.
        QList<int> pages;
        double pitch; // 0: the smallest pitch the library lists
        uint32_t units;
    };
    // Free Scale starts from a width of 10 m over 1920 pixels, hence 10000 / 1920 = 5.2083 mm.
    const Case cases[] = {
        {"Real World", "Real World", 0, {0, 1, 2, 3, 4}, 0.0, Pixels},
        {"1:1", "One to one", 1, {0, 1, 3, 4}, 8.0, Pixels},
        {"Free Scale", "Free Scale", 2, {0, 1, 3, 4}, 10000.0 / 1920.0, Millimeters},
    };
    for (const Case &c : cases) {
        NewShowWizard wizard(settings.store.get());
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        QTest::keyClicks(page<NewShow::NameAndPathPage>(wizard, 0)->nameEdit(), c.fileName);
        // The first page is noted before it is left, the loop adds the ones between, and the last
        // page is added after the loop because the walk stops there.
        QList<int> visited{wizard.currentId()};
        next(wizard);
        chooseMode(wizard, c.mode);
        while (wizard.currentId() != NewShowWizard::DmxPage) {
            visited << wizard.currentId();
            next(wizard);
        }
        visited << wizard.currentId();
        EXPECT_EQ(visited, c.pages) << c.name;
        // One click toggles the box, so the true expected below also shows that it starts
        // unchecked.
        QTest::mouseClick(page<NewShow::DmxControlPage>(wizard, NewShowWizard::DmxPage)->checkBox(), Qt::LeftButton);
        QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
        ASSERT_EQ(wizard.result(), QDialog::Accepted) << c.name;

        const NewShow::ShowSettings &s = wizard.settings();
        EXPECT_EQ(s.path, settings.folder() + c.fileName + ".t6show") << c.name;
        EXPECT_EQ(s.interpolationMode, c.mode) << c.name;
        // The first entry is the smallest pitch, since the page lists them in ascending order.
        const double pitch =
            c.pitch > 0 ? c.pitch
                        : page<NewShow::PixelPitchPage>(wizard, NewShowWizard::PitchPage)->pitchCombo()->itemData(0).toDouble();
        EXPECT_NEAR(s.pixelPitch, pitch, 1e-9) << c.name;
        EXPECT_EQ(s.workspaceSize, QSize(1920, 1080)) << c.name;
        EXPECT_EQ(s.positionUnits, c.units) << c.name << ": Meters are kept as Millimeters";
        EXPECT_TRUE(s.unpatchedWithoutDmx) << c.name;
    }
}

TEST_F(WizardTest, BackFromTheWorkspacePageSkipsThePitchPageAndEscapeCancels)
{
    // With the plain default name taken, the wizard has to propose a numbered one, so leaving the
    // name page needs no scripted answer.
    const QString existing = touch("New Show.t6show");
    NewShowWizard wizard(settings.store.get());
    wizard.show();
    next(wizard);
    chooseMode(wizard, 1);
    // In mode 1 the pitch page is left out on the way forward, and Back has to leave it out as
    // well instead of counting ids down.
    next(wizard);
    EXPECT_EQ(wizard.currentId(), NewShowWizard::WorkspacePage);
    QTest::mouseClick(wizard.button(QWizard::BackButton), Qt::LeftButton);
    EXPECT_EQ(wizard.currentId(), NewShowWizard::ModePage);
    QTest::keyClick(&wizard, Qt::Key_Escape);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    // Rejected is also the result of a dialog that has not been closed yet, so it is the hidden
    // window that shows Escape took effect.
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_TRUE(QFile::exists(existing));
}

TEST_F(WizardTest, NamePageNumbersTheDefaultAndRefusesFileNameCharacters)
{
    // "New Show" and "New Show 1" are both taken, which makes 2 the first free number.
    touch("New Show.t6show");
    touch("New Show 1.t6show");
    NewShow::ShowSettings record;
    NewShow::NameAndPathPage namePage(&record, settings.store.get(), nullptr);
    QLineEdit *name = namePage.nameEdit();
    // The default is shown as placeholder text while the field itself stays empty, yet the record
    // already holds the full path.
    EXPECT_EQ(name->placeholderText(), "New Show 2");
    EXPECT_EQ(record.path, settings.folder() + "New Show 2.t6show");

    namePage.show();
    // Typed one key at a time, so each refused character is dropped alone and the letters a to j
    // remain.
    QTest::keyClicks(name, "a/b\\c:d*e?f\"g<h>i|j");
    EXPECT_EQ(name->text(), "abcdefghij");
    name->clear();
    // insert() offers the whole text at once, as pasting does, so one slash is enough to reject
    // all of it.
    name->insert("pasted/name");
    EXPECT_EQ(name->text(), "") << "text holding a refused character is refused whole";
    // An empty field is a valid state, because the default name stands in for it.
    EXPECT_TRUE(namePage.isComplete());
    EXPECT_EQ(record.path, settings.folder() + "New Show 2.t6show");

    // Browse: the path follows the new folder, the placeholder keeps its number.
    const QString other = settings.folder() + "other";
    QDir().mkpath(other);
    {
        KelTest::ScriptedPrompts prompts;
        // The answer has to be queued before the click, which opens the folder dialog.
        prompts.choose(other);
        QTest::mouseClick(namePage.browseButton(), Qt::LeftButton);
        ASSERT_EQ(prompts.files().size(), 1u);
        EXPECT_EQ(prompts.files()[0].caption, "New Show Folder");
    }
    // The new folder is empty, so numbering afresh would have given plain "New Show"; the 2 shows
    // that the number was kept.
    EXPECT_EQ(record.path, other + "/New Show 2.t6show");
    EXPECT_EQ(name->placeholderText(), "New Show 2");
    // The folder was chosen without a trailing slash and is stored with one, which lets a file
    // name be appended directly.
    EXPECT_EQ(settings.store->value(NewShow::NameAndPathPage::kLastFolderKey).toString(), other + "/");
}

TEST_F(WizardTest, OverwritingAnExistingShowIsAskedAndDeletesNothing)
{
    const QString existing = touch("Stage.t6show");
    NewShowWizard wizard(settings.store.get());
    wizard.show();
    QTest::keyClicks(page<NewShow::NameAndPathPage>(wizard, 0)->nameEdit(), "Stage");
    {
        KelTest::ScriptedPrompts prompts;
        // The answers are used in this order: the first attempt to leave the page gets No, the
        // second gets Yes.
        prompts.press(QMessageBox::No).press(QMessageBox::Yes);
        next(wizard);
        EXPECT_EQ(wizard.currentId(), NewShowWizard::NamePage) << "No keeps the name page";
        next(wizard);
        EXPECT_EQ(wizard.currentId(), NewShowWizard::ModePage);
        // Asserted, not just expected, because the lines below index into the list.
        ASSERT_EQ(prompts.messages().size(), 2u);
        EXPECT_EQ(prompts.messages()[0].title, "Show exists");
        EXPECT_EQ(prompts.messages()[0].defaultButton, QMessageBox::No);
    }
    while (wizard.currentId() != NewShowWizard::DmxPage)
        next(wizard);
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
    ASSERT_EQ(wizard.result(), QDialog::Accepted);
    // The old show stays until the new one has been written in its place.
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old show"));
}

TEST_F(WizardTest, WithoutRectangularTypesThePitchStays)
{
    // Passed to the page in place of the development library, so there is no type to take a pitch
    // from.
    FixtureLibrary empty;
    NewShow::ShowSettings record;
    NewShow::PixelPitchPage pitchPage(&record, nullptr, &empty);
    EXPECT_EQ(pitchPage.pitchCombo()->count(), 0);
    // Entering the page normally selects the first pitch. With an empty list it must leave the
    // record's starting value of 5.21 alone.
    pitchPage.initializePage();
    EXPECT_EQ(record.pixelPitch, 5.21) << "never a pitch of 0";
}

TEST_F(WizardTest, AMissingFolderGivesThePlainDefaultName)
{
    touch("New Show.t6show");
    // A "New Show" exists in the parent folder, but it must not count for the missing one, so no
    // number is added.
    settings.store->setValue(NewShow::NameAndPathPage::kLastFolderKey, settings.folder() + "gone/");
    NewShow::ShowSettings record;
    NewShow::NameAndPathPage namePage(&record, settings.store.get(), nullptr);
    EXPECT_EQ(namePage.nameEdit()->placeholderText(), "New Show");
    EXPECT_EQ(record.path, settings.folder() + "gone/New Show.t6show");
}

TEST_F(WizardTest, ShowModeResetsPitchAndUnits)
{
    NewShow::ShowSettings record;
    NewShow::InterpolationModePage modePage(&record, nullptr);
    QComboBox *combo = modePage.modeCombo();
    ASSERT_EQ(combo->count(), 3);
    struct Step
    {
        int mode;
        double pitch;
        uint32_t units;
    };
    // Mode 0 comes last, after mode 1 has set 8.0, so its 5.21 proves a reset and is not just the
    // record's starting value.
    for (const Step &step : {Step{2, 5.21, Meters}, Step{1, 8.0, Pixels}, Step{0, 5.21, Pixels}}) {
        combo->setCurrentIndex(combo->findData(step.mode));
        EXPECT_EQ(record.interpolationMode, step.mode);
        EXPECT_EQ(record.pixelPitch, step.pitch) << step.mode;
        EXPECT_EQ(record.positionUnits, step.units) << step.mode;
    }
    // No mode sets 3.0, so any reset would show. Setting a combo box to its current index emits no
    // change signal.
    record.pixelPitch = 3.0;
    combo->setCurrentIndex(combo->currentIndex());
    EXPECT_EQ(record.pixelPitch, 3.0) << "choosing the current mode again resets nothing";
}

TEST_F(WizardTest, PitchPageListsTheRectangularTypesPitches)
{
    NewShow::ShowSettings record;
    NewShow::PixelPitchPage pitchPage(&record, nullptr);
    QComboBox *pitches = pitchPage.pitchCombo();
    QComboBox *fixtures = pitchPage.fixtureCombo();
    ASSERT_GT(pitches->count(), 0);
    ASSERT_GT(fixtures->count(), 0);
    // The set sorts the pitches and drops duplicates, so the combo box is expected to list each
    // pitch once, in ascending order.
    std::set<double> expected;
    for (const auto &entry : developmentLibrary().templates()) {
        const FixtureTemplate &t = entry.second;
        const uint16_t shape = t.layerShape(0);
        // Leaves out bridges, the three free-form shapes and types without a finite pitch, none of
        // which offers a pitch to choose.
        if (t.getCategory() != FixtureTemplate::Category_BRIDGE && shape != FixtureTemplate::Shape_FLEXIBLE
            && shape != FixtureTemplate::Shape_SINGLE_PIXEL && shape != FixtureTemplate::Shape_FREE_PIXEL
            && std::isfinite(t.minimumPixelPitch()))
            expected.insert(t.minimumPixelPitch());
    }
    // The sizes must agree before the loop below walks both by the same index.
    ASSERT_EQ(size_t(pitches->count()), expected.size());
    int i = 0;
    for (double pitch : expected) {
        // The item data keeps the exact pitch while the text is rounded to two decimals: 5.208
        // would read "5.21mm". The exact value is the one that reaches the record.
        EXPECT_EQ(pitches->itemData(i).toDouble(), pitch);
        EXPECT_EQ(pitches->itemText(i), QString::number(pitch, 'f', 2) + "mm");
        ++i;
    }
    for (int f = 0; f < fixtures->count(); ++f) {
        const FixtureTemplate *t =
            developmentLibrary().findTemplate(FixtureTypeKey::fromUInt64(fixtures->itemData(f).toULongLong()));
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->layerShape(0), FixtureTemplate::Shape_FLEXIBLE) << t->name.toStdString();
        EXPECT_NE(t->layerShape(0), FixtureTemplate::Shape_FREE_PIXEL) << t->name.toStdString();
        // Comparing each entry with the one before it checks the sorting by name; equal names are
        // allowed.
        if (f > 0) {
            EXPECT_LE(fixtures->itemText(f - 1), fixtures->itemText(f));
        }
    }

    pitchPage.initializePage();
    EXPECT_EQ(record.pixelPitch, pitches->itemData(0).toDouble());
    // Attached before the selections change, so every update they cause in the list model is
    // checked, and the first inconsistency ends the test run.
    QAbstractItemModelTester tester(pitchPage.typesView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A type picks its pitch and stays shown; a pitch clears the type.
    const int last = fixtures->count() - 1;
    fixtures->setCurrentIndex(last);
    const double typePitch =
        developmentLibrary().findTemplate(FixtureTypeKey::fromUInt64(fixtures->itemData(last).toULongLong()))
            ->minimumPixelPitch();
    EXPECT_EQ(record.pixelPitch, typePitch);
    EXPECT_EQ(pitches->currentData().toDouble(), typePitch);
    // Choosing a type also moves the pitch box. That internal change must not clear the type as a
    // pitch chosen directly does below.
    EXPECT_EQ(fixtures->currentIndex(), last);
    pitches->setCurrentIndex(0);
    EXPECT_EQ(fixtures->currentIndex(), -1);
    EXPECT_EQ(record.pixelPitch, pitches->itemData(0).toDouble());

    // Free-form types are always available; the list is for reading only.
    bool freeForm = false;
    QAbstractItemModel *available = pitchPage.typesView()->model();
    for (int r = 0; r < available->rowCount(); ++r) {
        const FixtureTemplate *t = developmentLibrary().findTemplate(
            available->index(r, 0).data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>());
        // A row whose key finds no template counts as a rectangle, so it cannot make the check
        // pass by accident.
        const uint16_t shape = t ? t->layerShape(0) : uint16_t(FixtureTemplate::Shape_RECTANGLE);
        freeForm = freeForm || shape == FixtureTemplate::Shape_FLEXIBLE || shape == FixtureTemplate::Shape_SINGLE_PIXEL
            || shape == FixtureTemplate::Shape_FREE_PIXEL;
    }
    EXPECT_TRUE(freeForm);
    EXPECT_EQ(pitchPage.typesView()->selectionMode(), QAbstractItemView::NoSelection);
}

class WorkspaceTest : public WizardTest
{
protected:
    // Resets the record to what the mode page leaves for the given mode, then builds and enters a
    // workspace page on it. The page must be shown, because isVisible() is false for every child
    // of a hidden window, and the visibility checks would then mean nothing. The record belongs to
    // the fixture and so outlives the returned page.
    std::unique_ptr<NewShow::WorkspaceAreaPage> enter(int mode)
    {
        record = NewShow::ShowSettings();
        record.interpolationMode = uint8_t(mode);
        record.pixelPitch = mode == 1 ? 8.0 : 5.21;
        record.positionUnits = mode == 2 ? Meters : Pixels;
        auto workspace = std::make_unique<NewShow::WorkspaceAreaPage>(&record, nullptr);
        workspace->show();
        workspace->initializePage();
        return workspace;
    }
    NewShow::ShowSettings record;
};

TEST_F(WorkspaceTest, RealWorldWarnsPastFullHd)
{
    auto workspace = enter(0);
    EXPECT_EQ(record.workspaceSize, QSize(1920, 1080));
    EXPECT_EQ(workspace->pixelsText()->text(), "1920 x 1080px");
    EXPECT_EQ(workspace->pitchText()->text(), "5.21mm");
    EXPECT_FALSE(workspace->warningLabel()->isVisible());
    // One pixel past the limit is enough for the warning, while 1920 itself is still accepted, as
    // the step back shows.
    workspace->widthBox()->setValue(1921);
    EXPECT_EQ(record.workspaceSize.width(), 1921);
    EXPECT_TRUE(workspace->warningLabel()->isVisible());
    workspace->widthBox()->setValue(1920);
    EXPECT_FALSE(workspace->warningLabel()->isVisible());
    // Never below 20 pixels of the pitch.
    workspace->heightBox()->setValue(3);
    EXPECT_EQ(workspace->heightBox()->value(), 20);
}

TEST_F(WorkspaceTest, FreeScaleComputesThePitchFromAreaAndResolution)
{
    auto workspace = enter(2);
    EXPECT_FALSE(workspace->unitsCombo()->currentData().toUInt() == Pixels);
    EXPECT_DOUBLE_EQ(workspace->widthBox()->value(), 10.0) << "typed in metres";
    // The 10 m width is 10000 mm, and over 1920 pixels that is 5.2083 mm. The record keeps the
    // full value; only the label rounds it to 5.21.
    EXPECT_NEAR(record.pixelPitch, 10000.0 / 1920.0, 1e-12);
    EXPECT_EQ(workspace->pitchText()->text(), "5.21mm");
    EXPECT_EQ(record.workspaceSize, QSize(1920, 1080));
    // The record came in with Meters, and entering the page turns that into Millimeters although
    // the boxes still show metres.
    EXPECT_EQ(record.positionUnits, Millimeters);
    QComboBox *resolution = workspace->resolutionCombo();
    resolution->setCurrentIndex(resolution->findText("3840 x 2160"));
    // The area stays at 10 m while the pixels double, so the pitch halves to about 2.604 mm.
    EXPECT_NEAR(record.pixelPitch, 10000.0 / 3840.0, 1e-12);
    EXPECT_EQ(record.workspaceSize, QSize(3840, 2160));
    EXPECT_TRUE(workspace->warningLabel()->isVisible());
    resolution->setCurrentIndex(resolution->findText("1280 x 720"));
    EXPECT_FALSE(workspace->warningLabel()->isVisible());
    // Each edit lowers the smallest area with the pitch; a tiny area is held at the smallest pitch.
    for (int i = 0; i < 4; ++i) {
        // Zero is raised to the box's current minimum. As that minimum shrinks with the pitch, the
        // edit is repeated until the pitch settles at 0.1 mm.
        workspace->widthBox()->setValue(0);
        workspace->heightBox()->setValue(0);
    }
    EXPECT_NEAR(record.pixelPitch, 0.1, 1e-12);
}

TEST_F(WorkspaceTest, OneToOneKeepsPixelsAndItsPitch)
{
    auto workspace = enter(1);
    // This mode works in pixels alone, so the units box is locked and the pitch from the mode page
    // is left as it came in.
    EXPECT_FALSE(workspace->unitsCombo()->isEnabled());
    EXPECT_EQ(workspace->unitsCombo()->currentData().toUInt(), unsigned(Pixels));
    EXPECT_FALSE(workspace->infoBox()->isVisible());
    EXPECT_EQ(record.pixelPitch, 8.0);
    EXPECT_EQ(record.workspaceSize, QSize(1920, 1080));
}

TEST_F(WorkspaceTest, FeetEntryStoresInchesAndNeedsAnInchWithoutFeet)
{
    auto workspace = enter(0);
    QComboBox *units = workspace->unitsCombo();
    units->setCurrentIndex(units->findData(unsigned(Feet)));
    // Feet are only a way of typing the size; the record stores Inches, just as Meters are stored
    // as Millimeters.
    EXPECT_EQ(record.positionUnits, Inches);
    EXPECT_TRUE(workspace->widthInchesBox()->isVisible());
    // Twelve inches would already be another foot.
    EXPECT_EQ(workspace->widthInchesBox()->maximum(), 11);
    // 1920 px of 5.21 mm: 10003.2 mm, 393.83 in, 32 ft 9 in.
    EXPECT_EQ(workspace->widthBox()->value(), 32);
    // 32 ft are 384 in, which leaves 9.83 in; the fraction is dropped in the box.
    EXPECT_EQ(workspace->widthInchesBox()->value(), 9);
    workspace->heightBox()->setValue(0);
    // With zero feet the inches alone carry the height, so their minimum rises to 1 and the size
    // cannot become zero.
    EXPECT_EQ(workspace->heightInchesBox()->minimum(), 1);
    units->setCurrentIndex(units->findData(unsigned(Meters)));
    EXPECT_EQ(record.positionUnits, Millimeters);
    EXPECT_FALSE(workspace->widthInchesBox()->isVisible());
}

} // namespace
