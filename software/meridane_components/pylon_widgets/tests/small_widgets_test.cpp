/*
 * Exercises small display widgets, a titled box and a combo box helper without showing any of them
 * on screen. The label tests compare the outer widget with the inner QLabel it exposes through
 * label(), since text colour, frame and size hint have to agree between the two. Text and box
 * sizes are mostly checked against a measured reference, because they depend on the font and style
 * in use.
 */
#include "sections/group_sub_section_box.h"
#include "sections/pixmap_widget.h"
#include "sections/small_widgets.h"
#include "style/style.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QStringListModel>
#include <gtest/gtest.h>

TEST(NotifyLabelTest, KindsColourTheTextAndNoneGivesTheOwnColoursBack)
{
    // The hex colours expected below belong to the Dark theme, so it has to be applied before the
    // label is made.
    Tessella::applyTheme(Tessella::Theme::Dark);
    // Values without a colour give an empty result, so a caller must test it before using the
    // role.
    EXPECT_FALSE(NotifyLabel::paletteRole(0));
    EXPECT_FALSE(NotifyLabel::paletteRole(4));
    EXPECT_EQ(NotifyLabel::paletteRole(3), Tessella::UserPalette::Error);

    NotifyLabel label(NotifyLabel::Error);
    label.ensurePolished();
    label.setText("Failed");
    EXPECT_EQ(label.label()->foregroundRole(), QPalette::Text);
    EXPECT_EQ(label.label()->palette().color(QPalette::Active, QPalette::Text), QColor("#EF4444"));
    label.setKind(NotifyLabel::Success);
    EXPECT_EQ(label.label()->palette().color(QPalette::Active, QPalette::Text), QColor("#10B981"));
    label.setKind(NotifyLabel::None);
    // Going back to None must undo the role as well as the colour, or the text would stop
    // following the widget's own palette.
    EXPECT_EQ(label.label()->foregroundRole(), label.foregroundRole());
    EXPECT_EQ(label.label()->palette().color(QPalette::Active, QPalette::Text),
              label.palette().color(QPalette::Active, QPalette::Text));
}

TEST(ValueDisplayLabelTest, AnEmptyFramedLabelReservesItsFrame)
{
    Tessella::applyTheme(Tessella::Theme::Dark);
    ValueDisplayLabel label;
    label.setText("12.5 W");
    EXPECT_EQ(label.label()->frameShape(), QFrame::StyledPanel);
    // With text present the inner label draws the frame and counts it in its own hint, so nothing
    // may be added on top.
    EXPECT_EQ(label.sizeHint(), label.label()->sizeHint());
    label.clear();
    EXPECT_EQ(label.label()->frameShape(), QFrame::NoFrame);
    // The frame's border (line width 1 on each side) is counted before the frame shows.
    EXPECT_EQ(label.sizeHint(), label.label()->sizeHint() + QSize(2, 2));
    label.setFramed(false);
    EXPECT_EQ(label.sizeHint(), label.label()->sizeHint());
    // The text is empty and the frame is off, so the minimum alone decides the width.
    label.setMinimumTextWidth(400);
    EXPECT_EQ(label.sizeHint().width(), 400);
}

// A value label shows names from device-type files and shows as they are written: markup is
// text, drawn on one line at the width of its characters, and nothing it names is loaded.
TEST(ValueDisplayLabelTest, NamesFromOutsideFilesShowAsTheyAreWritten)
{
    Tessella::applyTheme(Tessella::Theme::Dark);
    const QString names[] = {
        QStringLiteral("<h1>Big</h1><font color=\"red\">Tile</font>"),
        QStringLiteral("<img src=\"/etc/hostname\">Tile"),
        QStringLiteral("<b>Tile</b> 500"),
        QStringLiteral("Tile &amp; Bar"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        ValueDisplayLabel value;
        value.setText(name);
        ValueDisplayLabel plain;
        plain.setText(QStringLiteral("Tile 500"));
        const QFontMetrics metrics(value.label()->font());
        // One line of the characters as written, not a heading or an image.
        EXPECT_EQ(value.label()->sizeHint().height(), plain.label()->sizeHint().height());
        // Interpreted markup would lose its tags and come out narrower: "Tile &amp; Bar" is 14
        // characters as written but 10 once decoded.
        EXPECT_GE(value.label()->sizeHint().width(), metrics.horizontalAdvance(name));
        EXPECT_EQ(value.label()->text(), name);
    }
}

TEST(SubSectionBoxTest, MinimumWidthHintWidensTheHint)
{
    GroupSubSectionBox box;
    box.setTitle("Transform");
    const int plain = box.sizeHint().width();
    box.setMinimumWidthHint(plain + 50);
    EXPECT_EQ(box.sizeHint().width(), plain + 50);
    // An empty optional lifts the minimum, and the hint falls back to what the title needs.
    box.setMinimumWidthHint(std::nullopt);
    EXPECT_EQ(box.sizeHint().width(), plain);
}

TEST(QuietComboBoxHandlerTest, NestedChangesUnblockOnceAtTheEnd)
{
    QComboBox combo;
    QStringListModel model({"a", "b", "c", "d"});
    combo.setModel(&model);
    combo.setCurrentIndex(2);
    QuietComboBoxHandler handler;
    handler.setComboBox(&combo);
    int restores = 0;
    handler.setRestoreFunction([&] {
        ++restores;
        return 0;
    });
    // The spy is attached after the index was set to 2, so that change is not counted.
    QSignalSpy changed(&combo, qOverload<int>(&QComboBox::currentIndexChanged));

    // Two nested removals, announced as the model would.
    const auto announce = [&](const char *signal) {
        // Raises the model's private signals by name. No row really goes, so the four entries stay
        // and only the handler's reaction is tested.
        QMetaObject::invokeMethod(&model, signal, Qt::DirectConnection, Q_ARG(QModelIndex, QModelIndex()),
                                  Q_ARG(int, 0), Q_ARG(int, 0));
    };
    announce("rowsAboutToBeRemoved");
    announce("rowsAboutToBeRemoved");
    EXPECT_TRUE(combo.signalsBlocked());
    // Two removals were announced, so the first end leaves one open: signals stay blocked and the
    // restore function must wait for the second.
    announce("rowsRemoved");
    EXPECT_TRUE(combo.signalsBlocked());
    EXPECT_EQ(restores, 0);
    announce("rowsRemoved");
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(combo.signalsBlocked());
    EXPECT_EQ(changed.count(), 0);
    // The index moved from 2 to the 0 returned by the restore function, while signals were still
    // blocked, hence no recorded change.
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST(PixmapWidgetTest, ScalesKeepingTheAspectRatio)
{
    QPixmap source(200, 100);
    source.fill(Qt::red);
    PixmapWidget widget;
    widget.setPixmap(source);
    EXPECT_EQ(widget.sizeHint(), QSize(200, 100));
    widget.resize(100, 100);
    // A hidden widget puts off its resize event; grab() delivers it and then paints. The 200x100
    // picture is halved to 100x50 and centred, covering rows 25 to 74, so row 50 is red and row 10
    // is not.
    const QImage shown = widget.grab().toImage();
    EXPECT_EQ(widget.scaledPixmap().size(), QSize(100, 50));
    EXPECT_EQ(shown.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(50, 10), QColor(Qt::red)); // centred: nothing above the picture
    // A null pixmap must also drop the scaled copy made for the previous picture.
    widget.setPixmap(QPixmap());
    EXPECT_TRUE(widget.scaledPixmap().isNull());
}
