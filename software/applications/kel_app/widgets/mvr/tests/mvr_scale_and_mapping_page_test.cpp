/*
 * Opens the scale and mapping page on a preferences struct and presses its radio buttons, checking
 * that each press reaches the matching field. The page keeps a pointer to the struct, so the
 * struct must outlive it. The flag given to the page chooses the import or export form, and
 * pictures are found through the "tessella" search path, which has to be set before a widget loads
 * one.
 */
#include "kel_app/widgets/mvr/mvr_scale_and_mapping_page.h"

#include "show_objects/objects/project/project_properties.h"
#include "tessella_style/events/style_events.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tests use the position in this list as the mode number, so they depend on the buttons being
// created in mode order.
QList<QRadioButton *> buttonsOf(QWidget *w)
{
    return w->findChildren<QRadioButton *>();
}

// On the indicator: a radio button takes presses on its indicator and text only.
void press(QRadioButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

TEST(MvrScaleAndMappingPage, OpeningWritesNothingAndPressesWriteTheirField)
{
    QDir::setSearchPaths("tessella", {":/"});
    ShowObjects::MvrPreferences prefs;
    prefs.mappingMode = 3;
    prefs.scalingMode = 1;
    prefs.pixelPitchReference = 12.34; // no library type has it
    MvrScaleAndMappingPage page(&prefs, true);
    page.show();
    EXPECT_EQ(page.mappingWidget()->mappingMode(), 3);
    // A pitch the page cannot offer must survive opening it, not be replaced by the nearest entry.
    EXPECT_EQ(prefs.pixelPitchReference, 12.34);
    EXPECT_FALSE(page.pitchWidget()->isVisible());
    EXPECT_TRUE(page.scalingWidget()->isVisible());

    QSignalSpy changed(page.mappingWidget(), &MvrMappingModeWidget::mappingModeChanged);
    const QList<QRadioButton *> mapping = buttonsOf(page.mappingWidget());
    ASSERT_EQ(mapping.size(), 6);
    EXPECT_EQ(mapping[3]->text(), "Right:");
    // The copy keeps the old picture's cache key, which tells below whether another picture was
    // loaded.
    const QPixmap before = page.mappingWidget()->picture();
    press(mapping[3]); // already checked
    EXPECT_EQ(changed.count(), 0);
    press(mapping[4]);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(prefs.mappingMode, 4);
    EXPECT_FALSE(page.mappingWidget()->picture().isNull());
    EXPECT_NE(page.mappingWidget()->picture().cacheKey(), before.cacheKey());

    const QList<QRadioButton *> scaling = buttonsOf(page.scalingWidget());
    ASSERT_EQ(scaling.size(), 3);
    press(scaling[2]);
    EXPECT_EQ(prefs.scalingMode, 2);
}

// The same mapping is worded from the show to MVR on export and the other way round on import.
TEST(MvrScaleAndMappingPage, FormsDescribeTheirDirection)
{
    ShowObjects::MvrPreferences prefs;
    MvrScaleAndMappingPage exportPage(&prefs, false);
    exportPage.show();
    MvrScaleAndMappingPage importPage(&prefs, true);
    importPage.show();
    EXPECT_FALSE(exportPage.scalingWidget()->isVisible());
    const auto texts = [](QWidget *w) {
        QStringList out;
        for (QLabel *l : w->findChildren<QLabel *>())
            out << l->text();
        return out.join('\n');
    };
    EXPECT_TRUE(texts(exportPage.mappingWidget()).contains("T6 X-Axis -> MVR X-Axis\nT6 Y-Axis -> MVR Z-Axis Inverse"));
    EXPECT_TRUE(texts(importPage.mappingWidget()).contains("MVR X-Axis -> T6 X-Axis\nMVR Z-Axis -> T6 Y-Axis Inverse"));
}

TEST(MvrScaleAndMappingPage, PictureFollowsTheTheme)
{
    QDir::setSearchPaths("tessella", {":/"});
    MvrMappingModeWidget widget(false);
    EXPECT_FALSE(widget.picture().isNull());
    // A theme whose folders lack the picture: the widget reloads it from them.
    QDir::setSearchPaths("tessella", {":/no_such_theme"});
    Tessella::ThemeChangeEvent event(Tessella::Theme::Light);
    // sendEvent delivers at once, so the picture can be checked on the next line without waiting.
    QCoreApplication::sendEvent(&widget, &event);
    EXPECT_TRUE(widget.picture().isNull());
    // Search paths are global to the process, so the working one is put back.
    QDir::setSearchPaths("tessella", {":/"});
    QCoreApplication::sendEvent(&widget, &event);
    EXPECT_FALSE(widget.picture().isNull());
    EXPECT_EQ(widget.mappingMode(), 0);
}

} // namespace
