/*
 * Checks what the style does to live widgets: the colours of the focused input, the text colours
 * and grid of item views, and the minimum size of message boxes. The tests apply a theme, show or
 * polish real widgets, and then read their palettes, sizes and layouts. The focus tests need an
 * active window, and they run the event loop after moving the focus before they ask focusedInput
 * or compare colours. Applying a theme installs a new style, so a style pointer should be fetched
 * again after each switch.
 */
#include "qt_printers.h"
#include "scaling/dpi.h"
#include "style/style.h"
#include "theme/apply_theme.h"
#include "palette/palette.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Tessella;

namespace {

// Applies Dark first because the colours expected below are those of that theme.
Style *polishInstalledStyle()
{
    applyTheme(Theme::Dark);
    return qobject_cast<Style *>(QApplication::style());
}

} // namespace

TEST(StylePolishTest, FocusColoursGoToEditableInputsOnly)
{
    Style *style = polishInstalledStyle();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editable = new QLineEdit;
    auto *readOnly = new QLineEdit;
    readOnly->setReadOnly(true);
    auto *fixedCombo = new QComboBox;
    auto *editCombo = new QComboBox;
    editCombo->setEditable(true);
    auto *spin = new QSpinBox;
    // The casts give the elements one common type, which a braced list in a range-for needs.
    for (QWidget *w : {static_cast<QWidget *>(editable), static_cast<QWidget *>(readOnly),
                       static_cast<QWidget *>(fixedCombo), static_cast<QWidget *>(editCombo),
                       static_cast<QWidget *>(spin)})
        layout->addWidget(w);
    window.show();
    // Focus goes to a widget only while its window is active, so without this and the wait below
    // the focus checks would have nothing to see.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case
    {
        const char *name;
        QWidget *focus;
        // The widget that should carry the focus colours, or null for none. For combo and spin
        // boxes it is the inner line edit, which holds the text.
        QWidget *expected;
    };
    const Case cases[] = {
        {"editable line edit", editable, editable},
        {"read-only line edit", readOnly, nullptr},
        {"fixed combo box", fixedCombo, nullptr},
        {"editable combo box", editCombo, editCombo->lineEdit()},
        {"spin box", spin, spin->findChild<QLineEdit *>()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.focus->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(style->focusedInput(), c.expected);
    }

    // The focused editable field shows the active colours; the others keep the theme's.
    editable->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(editable->palette().color(QPalette::Active, QPalette::Base), QColor("#FFFFFF"));
    EXPECT_EQ(editable->palette().color(QPalette::Active, QPalette::Text), QColor("#181C21"));
    EXPECT_EQ(readOnly->palette().color(QPalette::Active, QPalette::Base), QColor("#181C21"));
    spin->setFocus();
    QApplication::processEvents();
    // Moving on to the spin box must give this field the theme's colours back, not merely colour
    // the next one.
    EXPECT_EQ(editable->palette().color(QPalette::Active, QPalette::Base), QColor("#181C21"));

    // Becoming editable while focused brings the focus colours.
    readOnly->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(style->focusedInput(), nullptr);
    // No events are processed between these calls and their checks, so the style must react while
    // setReadOnly is still running.
    readOnly->setReadOnly(false);
    EXPECT_EQ(style->focusedInput(), readOnly);
    readOnly->setReadOnly(true);
    EXPECT_EQ(style->focusedInput(), nullptr);
}

TEST(StylePolishTest, ViewsTakeTheirTextColoursFromTheUserRoles)
{
    polishInstalledStyle();
    QTableView table;
    // Has the style polish the table without showing it, and the grid and palette checked below
    // are set by then.
    table.ensurePolished();
    EXPECT_FALSE(table.showGrid());
    EXPECT_EQ(table.palette().color(QPalette::Active, QPalette::Text), QColor("#FFFFFF")); // CellText
    EXPECT_EQ(table.palette().color(QPalette::Disabled, QPalette::Text), QColor("#292C33"));
}

TEST(StylePolishTest, MessageBoxesKeepTheirMinimumSizeWithOneSpacer)
{
    polishInstalledStyle();
    QMessageBox box;
    box.setText("Short");
    box.show();
    QApplication::processEvents();
    // The minimum is given at 96 DPI and scaled for the box, so the check also holds on a screen
    // with a higher DPI.
    const QSizeF minimum = dpiScaledSize(QSizeF(420, 100), nullptr, &box);
    EXPECT_GE(box.width(), int(minimum.width()));
    EXPECT_GE(box.height(), int(minimum.height()));

    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    ASSERT_NE(grid, nullptr);
    // spacerItem() is null for widgets and nested layouts, so this counts just the spacers placed
    // directly in the grid.
    const auto countSpacers = [grid] {
        int spacers = 0;
        for (int i = 0; i < grid->count(); ++i)
            spacers += grid->itemAt(i)->spacerItem() ? 1 : 0;
        return spacers;
    };
    // Counted after the first show, when the style's own spacer should be in place, and compared
    // with the count after a second show. A spacer added on each show would raise it by one.
    const int before = countSpacers();
    box.hide();
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(countSpacers(), before);
}

// A new theme brings a new style: the focused field shows the new theme's focus colours, and
// its own colours again once focus leaves.
TEST(StylePolishTest, ThemeSwitchGivesTheFocusedInputTheNewFocusColours)
{
    polishInstalledStyle();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editable = new QLineEdit;
    auto *other = new QLineEdit;
    auto *reference = new QLineEdit; // never focused: the theme's own colours
    reference->setReadOnly(true);
    for (QLineEdit *edit : {editable, other, reference})
        layout->addWidget(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The field has the focus before the theme changes, so the new style gets no focus change to
    // tell it which input to colour.
    editable->setFocus();
    QApplication::processEvents();

    applyTheme(Theme::Light);
    // Fetched again, since the style of the Dark theme has been replaced.
    auto *light = qobject_cast<Style *>(QApplication::style());
    ASSERT_NE(light, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(light->focusedInput(), editable);
    EXPECT_EQ(editable->palette().color(QPalette::Active, QPalette::Base),
              paletteBrush(light->palette(), QPalette::Active, UserPalette::ActiveBase).color());

    other->setFocus();
    QApplication::processEvents();
    // Compared with the field that never had focus, so that colours left over from either theme's
    // focus would show as a difference.
    EXPECT_EQ(editable->palette().color(QPalette::Active, QPalette::Base),
              reference->palette().color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(editable->palette().color(QPalette::Active, QPalette::Text),
              reference->palette().color(QPalette::Active, QPalette::Text));
    applyTheme(Theme::Dark);
}
