/*
 * Tests the dialog that offers the import and export cards and the dialog that sets the project's
 * background image. Both run on the small show of the base fixture, which also supplies the undo
 * stack and the scripted answers to prompts. The card tests change the show first and then build a
 * new dialog, so they check the state at construction. The image test applies a picture and
 * compares what is stored with the file, then offers files that must be refused.
 */
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"

#include "kel_app/main/show_values.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"
#include "../../../archive_commands/tests/small_show.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/project/project_properties.h"
#include "tessella_style/widgets/card_button.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShowObjects;
using Hub = ImportExportDialog;

class ImportExportDialogTest : public SmallShow::SmallShowTest
{
protected:
    void TearDown() override
    {
        // The interpolation mode is set through a static call and outlives the dialogs, so it is
        // put back to 0 here; otherwise a later test would start in 1:1 mode.
        ShowValues::setCurrentInterpolationMode(0);
        SmallShowTest::TearDown();
    }
    // Entry i of the result belongs to Action(i), so the expected lists in the tests depend on the
    // order of that enumeration.
    static QList<bool> enabledCards(const Hub &hub)
    {
        QList<bool> out;
        for (int a = 0; a < Hub::ActionCount; ++a)
            out << hub.card(Hub::Action(a))->isEnabled();
        return out;
    }
};

TEST_F(ImportExportDialogTest, CardsFollowTheShow)
{
    {
        // The inner scope destroys this dialog before the show is changed.
        Hub empty;
        empty.show();
        EXPECT_EQ(enabledCards(empty), QList<bool>({true, false, true, false, true, false}));
        EXPECT_EQ(empty.card(Hub::ExportMvr)->toolTip(), "Add one or more fixtures to the project to allow export.");
        EXPECT_EQ(empty.card(Hub::ExportControlConfiguration)->toolTip(),
                  "Add one or more light or motion controls to allow export.");
    }
    const uint32_t fixture = addFixture(1);
    {
        // The change reaches the show only with commit(), which must happen before the next dialog
        // is built.
        Archive::ChangeContext context;
        Archive::objectCast<GlobalControl>(Archive::modifyObject(SINGLETON_ARRAY_ID, GlobalControlId))->startAddress = 5;
        context.commit();
    }
    Hub withFixture;
    withFixture.show();
    EXPECT_EQ(enabledCards(withFixture), QList<bool>({true, true, true, true, true, true}));
    Q_UNUSED(fixture);

    // The fixture and the control are still there, so the two cards that go off now do so because
    // of the mode alone.
    ShowValues::setCurrentInterpolationMode(1);
    Hub oneToOne;
    oneToOne.show();
    EXPECT_EQ(enabledCards(oneToOne), QList<bool>({false, false, true, true, true, true}));
    EXPECT_EQ(oneToOne.card(Hub::ExportMvr)->toolTip(), "MVR import and export are not available in 1:1 showfiles.");
    EXPECT_EQ(oneToOne.card(Hub::ImportMvr)->toolTip(), "MVR import and export are not available in 1:1 showfiles.");

    // Exchanges the program has no handler for stay off.
    Hub partial(nullptr, {false, true, true, false, false, false});
    // The second flag is true, yet its card stays off because the mode is still 1:1: a card needs
    // both a handler and a show that allows it.
    EXPECT_EQ(enabledCards(partial), QList<bool>({false, false, true, false, false, false}));
}

TEST_F(ImportExportDialogTest, PressingACardChoosesItAndCloses)
{
    addFixture(1);
    Hub hub;
    hub.show();
    EXPECT_FALSE(hub.chosenAction());
    // Only a press is sent, with no release, so the card has to act on the press itself.
    QTest::mousePress(hub.card(Hub::ExportMvr), Qt::LeftButton);
    EXPECT_EQ(hub.chosenAction(), Hub::ExportMvr);
    EXPECT_EQ(hub.result(), QDialog::Accepted);
    EXPECT_FALSE(hub.isVisible());
}

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG header that claims 10000 x 10000 pixels, with no data behind it.
QByteArray hugePngHeader()
{
    // In a PNG, 8 bytes of signature, 4 of chunk length and 4 of chunk type come before the width,
    // hence offset 16. Width and height follow as 4 bytes each, high byte first: 0x2710 is 10000.
    QByteArray bytes = png(1, 1);
    const char size[8] = {0, 0, 0x27, 0x10, 0, 0, 0x27, 0x10};
    bytes.replace(16, 8, QByteArray(size, 8));
    return bytes;
}

TEST_F(ImportExportDialogTest, BackgroundImageIsStoredAsTheFileBytes)
{
    QTemporaryDir dir;
    // The two dots are deliberate input for the name check below: the stored name ends at the
    // first dot, giving "stage" and not "stage.backdrop".
    const QString picture = dir.filePath("stage.backdrop.png");
    ASSERT_TRUE(MvrTestFiles::writeFile(picture, png(4, 3)));
    // The suffix says PNG while the content is text, so a check of the file name alone would let
    // it through.
    const QString text = dir.filePath("notes.png");
    ASSERT_TRUE(MvrTestFiles::writeFile(text, "not a picture"));
    const QString huge = dir.filePath("huge.png");
    ASSERT_TRUE(MvrTestFiles::writeFile(huge, hugePngHeader()));

    ImportBackgroundImageDialog dialog;
    dialog.show();
    EXPECT_FALSE(dialog.hasImage());
    EXPECT_FALSE(dialog.clearButton()->isEnabled());

    // OK with nothing changed adds no undo step.
    QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(stack.count(), 0);

    // The answer has to be lined up before chooseImage() asks for a file.
    prompts->choose(picture);
    dialog.chooseImage();
    EXPECT_EQ(dialog.imageName(), "stage");
    EXPECT_TRUE(dialog.opacitySpinBox()->isEnabled());
    dialog.opacitySpinBox()->setValue(30);
    QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Apply), Qt::LeftButton);
    // Picture, name and opacity are applied together as a single undo step.
    EXPECT_EQ(stack.count(), 1);
    const auto stored = committed<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared with the bytes on disk, so decoding the picture and encoding it again would fail
    // here.
    EXPECT_EQ(stored->backgroundImage, file.readAll());
    EXPECT_EQ(stored->backgroundImageName, "stage");
    // The spin box works in percent and the project stores a fraction: 30 becomes 0.3.
    EXPECT_DOUBLE_EQ(stored->backgroundImageOpacity, 0.3);

    // Files that are no image (or claim too many pixels) are refused by name, and the picture
    // chosen before stays.
    for (const QString &bad : {text, huge}) {
        // Each round starts by choosing the good picture again, so neither refusal depends on what
        // the previous round left.
        prompts->choose(picture);
        dialog.chooseImage();
        ASSERT_TRUE(dialog.hasImage());
        // Messages add up over the rounds, so the count taken here lets the check below demand
        // exactly one new message.
        const size_t said = prompts->messages().size();
        prompts->choose(bad).press(QMessageBox::Ok);
        dialog.chooseImage();
        EXPECT_TRUE(dialog.hasImage()) << bad.toStdString();
        EXPECT_EQ(dialog.imageName(), "stage") << bad.toStdString();
        ASSERT_EQ(prompts->messages().size(), said + 1) << bad.toStdString();
        EXPECT_TRUE(prompts->messages().back().text.contains(QFileInfo(bad).fileName())) << bad.toStdString();
    }
}

} // namespace
