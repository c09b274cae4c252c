/*
 * Exercises a combo box that suggests grid spacings taken from fixture pixel counts and keeps the
 * chosen one in the preferences. Six one-layer types go into a library, of which some qualify as
 * suggestions and some must be left out. The current pixel pitch is process-wide state, so it is
 * reset around each test, and each pitch is tried with a newly built editor. The second test takes
 * the spacing through loading, typing, saving and repair by the validator.
 */
#include "grid_spacing_editor.h"

#include "main/services/preferences_manager.h"
#include "main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each product number gives a type key of its own, so the types can live side by side in one
// library. The one pitch is used in both directions.
FixtureTemplate type(uint16_t product, int w, int h, double pitch, uint16_t shape = FixtureTemplate::Shape_RECTANGLE,
                     uint8_t category = FixtureTemplate::Category_FIXTURE)
{
    FixtureTemplate t;
    t.typeKey = FixtureTypeKey{0x7000, 1, product, 0};
    t.name = QStringLiteral("T%1").arg(product);
    t.category = category;
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = uint16_t(w);
    layer.verticalPixels = uint16_t(h);
    layer.horizontalPixelPitch = pitch;
    layer.verticalPixelPitch = pitch;
    layer.shape = shape;
    t.layers.push_back(layer);
    return t;
}

class GridSpacingEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShowValues::reset();
        // Types 1 and 2 hold the same two counts swapped, and type 3 repeats 16. The 40 and 50
        // belong to excluded types, so either one in the list would show which filter failed.
        for (const FixtureTemplate &t : {type(1, 16, 9, 10), type(2, 9, 16, 10), type(3, 16, 1, 10),
                                         type(4, 40, 40, 10, FixtureTemplate::Shape_FREE_PIXEL),
                                         type(5, 50, 50, 10, FixtureTemplate::Shape_RECTANGLE, FixtureTemplate::Category_BRIDGE),
                                         type(6, 32, 0, 5)})
            library.addShowTemplate(t, ShowObjects::CURRENT_SHOW_VERSION);
    }
    void TearDown() override { ShowValues::reset(); }

    static QStringList items(const QComboBox &box)
    {
        QStringList texts;
        for (int i = 0; i < box.count(); ++i)
            texts << box.itemText(i);
        return texts;
    }

    FixtureLibrary library;
    PreferencesManager preferences{nullptr};
};

TEST_F(GridSpacingEditorTest, SuggestsPixelCountsOfUsableTypes)
{
    ShowValues::setCurrentPixelPitch(10);
    GridSpacingEditor editor(&preferences, &library);
    EXPECT_EQ(items(editor), (QStringList{"9", "16"}))
        << "shared counts once; 0 and 1, free-pixel, bridge and finer-pitched types add nothing";

    ShowValues::reset();
    GridSpacingEditor noShow(&preferences, &library);
    EXPECT_EQ(items(noShow), (QStringList{"9", "16"})) << "pitch 5 is below the default 5.21";
    // A type at exactly the current pitch qualifies, so 32 appears, while the coarser types at
    // pitch 10 stay in the list.
    ShowValues::setCurrentPixelPitch(5);
    GridSpacingEditor finer(&preferences, &library);
    EXPECT_EQ(items(finer), (QStringList{"9", "16", "32"}));
}

TEST_F(GridSpacingEditorTest, LoadsSavesAndRepairsTheSpacing)
{
    ShowValues::setCurrentPixelPitch(10);
    GridSpacingEditor editor(&preferences, &library);
    editor.loadPreference();
    EXPECT_EQ(editor.currentIndex(), -1) << "the default 25 is no suggestion";
    EXPECT_EQ(editor.currentText(), "25");

    preferences.setValue(PreferencesManager::PlanGridSpacing, 16);
    editor.loadPreference();
    EXPECT_EQ(editor.currentText(), "16");
    // The suggestions are 9 and 16 in that order, so a stored 16 selects the second entry.
    EXPECT_EQ(editor.currentIndex(), 1);

    editor.setEditText("0");
    editor.savePreference();
    EXPECT_EQ(preferences.value(PreferencesManager::PlanGridSpacing).toInt(), 16) << "0 is never stored";

    // 40 is not among the suggestions, as only the free-pixel type has it, yet a typed value is
    // stored all the same.
    editor.setEditText("40");
    editor.savePreference();
    EXPECT_EQ(preferences.value(PreferencesManager::PlanGridSpacing).toInt(), 40);

    // Clearing the field and leaving it brings back the stored spacing.
    QString text;
    editor.validator()->fixup(text);
    EXPECT_EQ(text, "40");
    // Digits alone are not enough: a text that amounts to zero is replaced by the stored spacing,
    // just as an empty one is.
    text = "000";
    editor.validator()->fixup(text);
    EXPECT_EQ(text, "40");

    editor.show();
    editor.lineEdit()->clear();
    // Eleven digits are typed and the last two are dropped. The largest value that can be entered,
    // 999999999, still fits a 32-bit int.
    QTest::keyClicks(editor.lineEdit(), "12345678901");
    EXPECT_EQ(editor.lineEdit()->text(), "123456789") << "nine digits at most";
}

} // namespace
