/*
 * Checks the firmware version chooser in a table cell against a real firmware library. Three
 * bundles with different versions for one fixture type are scanned from a scratch folder, a model
 * presents them, and the delegate opens an editor on the first row. The tests then use keys, the
 * wheel and cell resizing on that editor, and read the outcome back from the library, the model
 * and the widget's geometry.
 */
#include "firmware_test_support.h"

#include "fixture_features/firmware/firmware_library.h"
#include "fixture_features/firmware/fixture_firmware_model.h"
#include "fixture_features/widgets/fixture_firmware_delegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

namespace {

using Pylon::SoftwareVersion;

class FixtureFirmwareDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Done before the scan, so that files extracted by an earlier run cannot take part in it.
        ASSERT_TRUE(firmware.clearExtractionFolder());
        loadTestFixtureLibrary(fixtures);
        // File names and versions are in different orders on purpose of the check: b holds the
        // newest and c the middle one, so a list in file order would not pass as oldest first.
        writeTestBundle(folder.filePath("a.t6fw"), {{1, 10, 1, 0}}, "1.0.0");
        writeTestBundle(folder.filePath("b.t6fw"), {{1, 10, 1, 0}}, "1.2.0");
        writeTestBundle(folder.filePath("c.t6fw"), {{1, 10, 1, 0}}, "1.1.0.130");
        firmware.scanFolder(folder.path(), &errors, true, true);
        model = std::make_unique<FixtureFirmwareModel>(&firmware, nullptr, &fixtures);
        view.setModel(model.get());
        view.setItemDelegateForColumn(1, &delegate);
        view.resize(500, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.openPersistentEditor(model->index(0, 1));
        editor = qobject_cast<FixtureFirmwareEditor *>(view.indexWidget(model->index(0, 1)));
        ASSERT_TRUE(editor);
    }

    void wheelDown()
    {
        const QPoint centre = editor->rect().center();
        QWheelEvent wheel(centre, editor->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor, &wheel);
    }

    // Destruction runs from the bottom up, so the view goes before the delegate and model, and the
    // model before the two libraries it was given pointers to.
    QTemporaryDir folder;
    QStringList errors;
    FixtureLibrary fixtures;
    FirmwareLibrary firmware;
    std::unique_ptr<FixtureFirmwareModel> model;
    FixtureFirmwareDelegate delegate;
    QTableView view;
    FixtureFirmwareEditor *editor = nullptr;
};

TEST_F(FixtureFirmwareDelegateTest, EditorListsVersionsOldestFirstAndShowsTheChosenOne)
{
    QStringList items;
    for (int i = 0; i < editor->count(); ++i)
        items << editor->itemText(i);
    EXPECT_EQ(items, (QStringList{"1.0.0", "1.1.0.BETA2", "1.2.0"}));
    EXPECT_EQ(editor->currentText(), QStringLiteral("1.2.0"));
    EXPECT_FALSE(editor->isEditable());
    EXPECT_EQ(editor->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(view.indexWidget(model->index(1, 1)), nullptr);
    view.openPersistentEditor(model->index(1, 1));
    EXPECT_EQ(view.indexWidget(model->index(1, 1)), nullptr) << "no firmware, no editor";
}

TEST_F(FixtureFirmwareDelegateTest, ChoosingAVersionWritesItAtOnce)
{
    editor->setFocus();
    // Up moves from the last item, 1.2.0, to 1.1.0.130. The library is read straight afterwards,
    // without running the event loop.
    QTest::keyClick(editor, Qt::Key_Up); // a key on a closed combo box activates the item
    EXPECT_EQ(firmware.firmwareVersion({1, 10, 1, 0}), (SoftwareVersion{1, 1, 0, 130}));
    EXPECT_EQ(view.indexWidget(model->index(0, 1)), editor) << "the table was not rebuilt under the editor";
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("1.1.0.BETA2"));
}

TEST_F(FixtureFirmwareDelegateTest, WheelChangesNothingWithoutFocus)
{
    view.setFocus();
    ASSERT_FALSE(editor->hasFocus());
    wheelDown();
    wheelDown();
    EXPECT_EQ(editor->currentText(), QStringLiteral("1.2.0"));
    EXPECT_EQ(firmware.firmwareVersion({1, 10, 1, 0}), (SoftwareVersion{1, 2, 0, 0}));

    editor->setFocus();
    ASSERT_TRUE(editor->hasFocus());
    // Starts from the first item, so that a step down has somewhere to go.
    editor->setCurrentIndex(0);
    wheelDown();
    EXPECT_EQ(editor->currentIndex(), 1) << "with the focus the wheel steps";
}

TEST_F(FixtureFirmwareDelegateTest, NarrowCellKeepsTheEditorsMinimumSize)
{
    view.horizontalHeader()->resizeSection(1, 10);
    view.setRowHeight(0, 5);
    // Lets the view carry out any pending layout before the editor is measured.
    QApplication::processEvents();
    EXPECT_EQ(editor->size(), editor->minimumSizeHint());
    view.horizontalHeader()->resizeSection(1, 400);
    view.setRowHeight(0, 60);
    QApplication::processEvents();
    // Once the cell is larger than the minimum, the editor fills it exactly. The two rectangles
    // can be compared because both are in the viewport's coordinates.
    EXPECT_EQ(editor->geometry(), view.visualRect(model->index(0, 1)));
}

} // namespace
