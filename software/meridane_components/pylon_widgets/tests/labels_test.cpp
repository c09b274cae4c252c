/*
 * Checks how small labels, SVG pictures, tool buttons, swatch brushes and layout helpers behave as
 * seen from outside: size hints, repaint counts, sampled pixels, tool tip text and object
 * lifetime. Tests that depend on painting or hovering first bring the widget on screen and drain
 * its events, so that later differences come from the change under test. Pixel checks render
 * through grab() and sample points whose colour follows from the geometry. The tool tip and the
 * swatch cache are shared by the whole process, so tests hide the tip when done and compare the
 * cache with its size at the start.
 */
#include "buttons/pylon_tool_button.h"
#include "labels/elided_label.h"
#include "labels/icon_label.h"
#include "labels/static_svg_widget.h"
#include "layout/layout_helpers.h"
#include "paint/swatch_brush.h"
#include "sections/group_section_box.h"
#include "sections/group_sub_section_box.h"
#include "sections/small_widgets.h"
#include "theme/apply_theme.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Counts paint events, to tell whether a change repainted.
template <typename Base>
class PaintCounter : public Base
{
public:
    using Base::Base;
    // Tests compare this with an earlier reading, not a fixed number, because showing a window may
    // paint it more than once.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        Base::paintEvent(event);
    }
};

// Returns void because a gtest ASSERT needs it; a failed wait leaves only this function, and the
// calling test goes on.
void settle(QWidget &widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Drains what showing the window queued, so a paint count read afterwards is a steady
    // baseline.
    QCoreApplication::processEvents();
}

// Sends the help event straight to the widget instead of waiting for a real hover. sendEvent is
// synchronous, so the widget has handled it before the application-wide tip is read. With no tip
// visible the result is a null string, which compares equal to an empty one.
QString toolTipAfterHover(QWidget &widget)
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST(ElidedLabelTest, ToolTipShowsFullTextOnlyWhileElided)
{
    const QString text = "A rather long fixture name that will not fit";
    ElidedLabel label(text);
    label.resize(label.sizeHint().width() + 10, label.sizeHint().height());
    settle(label);
    EXPECT_FALSE(label.isElided());
    EXPECT_EQ(toolTipAfterHover(label), QString()) << "a text that fits shows no tool tip of its own";

    // 60 pixels is far narrower than the text, so the label has to shorten it.
    label.resize(60, label.height());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(label.isElided());
    EXPECT_TRUE(label.elidedText().contains(QChar(0x2026)));
    EXPECT_EQ(toolTipAfterHover(label), text);

    // The exact hint width, without the 10 spare pixels used at the start, must already count as
    // fitting.
    label.resize(label.sizeHint().width(), label.height());
    EXPECT_FALSE(label.isElided()) << "widening back shows the whole text again";
    QToolTip::hideText();
}

// The count is read once the window has settled, so the first comparison fails if setting an equal
// text schedules a paint, and the second fails if a new text does not.
TEST(ElidedLabelTest, SameTextNeitherRepaintsNorDropsTheHint)
{
    PaintCounter<ElidedLabel> label(QString("Status"));
    settle(label);
    const int paints = label.paints;
    const QSize hint = label.sizeHint();
    label.setText("Status");
    QCoreApplication::processEvents();
    EXPECT_EQ(label.paints, paints);
    label.setText("Status with more words");
    QCoreApplication::processEvents();
    EXPECT_GT(label.paints, paints);
    EXPECT_GT(label.sizeHint().width(), hint.width());
    label.clear();
    EXPECT_EQ(label.text(), QString());
}

TEST(ElidedLabelTest, ElideNoneMakesTheFullTextTheMinimum)
{
    ElidedLabel label("Some text");
    // A zero minimum width lets a layout squeeze an eliding label as far as it likes.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    label.setElideMode(Qt::ElideNone);
    EXPECT_EQ(label.minimumSizeHint(), label.sizeHint());
    // Maximum makes the size hint the upper limit, and the minimum hint now equals it, so a layout
    // has just one width to give.
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    // A newly built QSizePolicy has the control type DefaultType, so replacing the policy without
    // carrying the type over would fail here.
    EXPECT_EQ(label.sizePolicy().controlType(), QSizePolicy::Label);
}

// What a label draws, read as a person reads it: rich text as its document shows it, plain
// text as it is.
QString readAs(const QLabel *label)
{
    // AutoText leaves the choice to Qt's own guess, so the same guess is asked here to learn how
    // the label treats its text.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    // The document drops the tags as it parses them, so a name taken as markup comes back without
    // them and no longer matches what was written.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The tool tip shown now; null when none is.
QLabel *shownTip()
{
    // Qt's tool tip is a top-level QLabel with this object name, not a child of the hovered
    // widget. It can outlast its display, hence the visibility check.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == QLatin1String("qtooltip_label"))
            return qobject_cast<QLabel *>(w);
    }
    return nullptr;
}

// The shared places where names from outside files (device types and their features, shows,
// images) are shown: each shows the name as written, on one line of its own height, whatever
// markup it holds, and loads nothing the markup names.
TEST(OutsideNamesTest, EveryPlaceShowsTheNameAsWritten)
{
    Tessella::applyTheme(Tessella::Theme::Dark);
    // Each tag would betray itself if interpreted: the heading changes the height, the font tag
    // vanishes from the text, and the image names a local file.
    const QString name = QStringLiteral("<h1>Big</h1><font color=\"red\">Tile</font><img src=\"/etc/passwd\">");
    const QString plainName = QStringLiteral("Big Tile");
    // Each place showing `text`; the label that draws it (the tip, for a tool tip) while `owner` lives.
    using Place = std::function<QLabel *(const QString &text, std::unique_ptr<QWidget> &owner)>;
    // Each entry hands its new widget to `owner` before using it, so the widget is freed however
    // the check ends, and the returned label stays valid while the owner lives.
    const struct
    {
        const char *place;
        Place show;
    } places[] = {
        {"a value beside its caption (the Fixture panel's Model)",
         [](const QString &text, std::unique_ptr<QWidget> &owner) {
             auto *value = new ValueDisplayLabel;
             owner.reset(value);
             value->setText(text);
             return value->label();
         }},
        {"a section's title",
         [](const QString &text, std::unique_ptr<QWidget> &owner) {
             auto *section = new GroupSectionBox;
             owner.reset(section);
             section->setTitle(text);
             // Relies on the title being the first QLabel that findChild reaches.
             return section->findChild<QLabel *>();
         }},
        {"a sub-section's title (a device-type feature of Edge Compensation)",
         [](const QString &text, std::unique_ptr<QWidget> &owner) {
             auto *section = new GroupSubSectionBox;
             owner.reset(section);
             section->setTitle(text);
             return section->findChild<QLabel *>();
         }},
        {"the tool tip of a shortened name (the show's file, a background image)",
         [](const QString &text, std::unique_ptr<QWidget> &owner) -> QLabel * {
             // Because of this prefix the tip is longer than the name, which is why the check
             // below compares only the end of the text.
             auto *label = new ElidedLabel(QStringLiteral("x ") + text);
             owner.reset(label);
             // The tip appears only while the text is elided, so the label is made too narrow even
             // for the short plain name.
             label->resize(30, label->sizeHint().height());
             settle(*label);
             toolTipAfterHover(*label);
             return shownTip();
         }},
    };
    for (const auto &p : places) {
        SCOPED_TRACE(p.place);
        std::unique_ptr<QWidget> owner, plainOwner;
        QLabel *shown = p.show(name, owner);
        ASSERT_NE(shown, nullptr) << "nothing shows the name";
        // Text and size are copied before the plain name is shown, because for the tool tip both
        // calls may return the same label, or the second may replace the first.
        const QString read = readAs(shown);
        const QSize hint = shown->sizeHint();
        QLabel *plain = p.show(plainName, plainOwner);
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(read.endsWith(name)) << "reads " << qPrintable(read);
        EXPECT_EQ(hint.height(), plain->sizeHint().height()) << "the name is drawn taller than a line";
        // A loose bound: with the tags swallowed only two short words would remain, while half the
        // width of the written string leaves room for differences in drawing.
        EXPECT_GT(hint.width(), QFontMetrics(shown->font()).horizontalAdvance(name) / 2)
            << "the markup is hidden, not shown";
        QToolTip::hideText();
    }
}

// Gives the disabled mode its own pixmap, so that the style does not derive one from the normal
// pixmap and the test can expect an exact colour.
QIcon colourIcon(const QColor &normal, const QColor &disabled)
{
    QPixmap on(16, 16);
    on.fill(normal);
    QPixmap off(16, 16);
    off.fill(disabled);
    QIcon icon;
    icon.addPixmap(on, QIcon::Normal);
    icon.addPixmap(off, QIcon::Disabled);
    return icon;
}

TEST(IconLabelTest, NullIconHasNoSizeAndDoesNotRepaint)
{
    PaintCounter<IconLabel> label;
    // An invalid size, not 0 x 0: QSize(0, 0) would count as valid.
    EXPECT_FALSE(label.sizeHint().isValid());
    settle(label);
    const int paints = label.paints;
    label.setIcon(QIcon());
    QCoreApplication::processEvents();
    EXPECT_EQ(label.paints, paints);

    label.setIcon(colourIcon(Qt::red, Qt::gray));
    // Until an icon size is set, the hint follows the style's small icon size, asked for this very
    // label because styles may differ.
    const int small = label.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &label);
    EXPECT_EQ(label.sizeHint(), QSize(small, small));
    label.setIconSize(QSize(24, 24));
    EXPECT_EQ(label.minimumSizeHint(), QSize(24, 24));
}

TEST(IconLabelTest, DisabledLabelDrawsTheDisabledPixmap)
{
    IconLabel label(colourIcon(Qt::red, Qt::blue));
    label.setIconSize(QSize(16, 16));
    label.resize(16, 16);
    // grab() renders the label without showing it, and the icon fills all 16 x 16 pixels, so the
    // middle one carries the icon's colour.
    EXPECT_EQ(label.grab().toImage().pixelColor(8, 8), QColor(Qt::red));
    label.setEnabled(false);
    EXPECT_EQ(label.grab().toImage().pixelColor(8, 8), QColor(Qt::blue));
}

// A 20 x 10 document: left half red, right half blue.
QString writeSvg(const QTemporaryDir &dir)
{
    const QString path = dir.path() + "/two.svg";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10' viewBox='0 0 20 10'>"
               "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/>"
               "<rect x='10' y='0' width='10' height='10' fill='#0000ff'/></svg>");
    // The QFile closes as it goes out of scope, which flushes the text to disk before the caller
    // loads it. The path is good only while `dir` lives.
    return path;
}

TEST(StaticSvgWidgetTest, RendersOnceAndAgainOnlyForANewPixelSize)
{
    QTemporaryDir dir;
    QWidget host;
    host.resize(100, 100);
    auto *widget = new StaticSvgWidget(&host);
    widget->load(writeSvg(dir));
    EXPECT_EQ(widget->sizeHint(), QSize(20, 10));
    // 20 x 10 into 40 x 40 scales by min(2, 4) = 2, giving 40 x 20 centred at y 10 to 30. So y =
    // 20 hits the picture and y = 5 the background above it.
    widget->setGeometry(0, 0, 40, 40);
    settle(host);
    const QImage image = widget->grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(35, 20), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(20, 5), host.palette().window().color()) << "the aspect ratio is kept, centred";
    // A pixmap rendered anew gets a different cache key, so an equal key later proves the
    // rendering was reused.
    const qint64 rendered = widget->cachedPixmap().cacheKey();
    EXPECT_EQ(widget->cachedPixmap().size(), QSize(40, 20));

    widget->grab();
    EXPECT_EQ(widget->cachedPixmap().cacheKey(), rendered) << "a plain repaint reuses the rendering";
    widget->resize(40, 30); // still 40 x 20 after scaling
    EXPECT_EQ(widget->cachedPixmap().cacheKey(), rendered);
    // The scale becomes min(3, 6) = 3, so 60 x 30 is needed. The old pixmap is dropped on the
    // resize itself, and the new one is made by the next paint.
    widget->resize(60, 60);
    EXPECT_TRUE(widget->cachedPixmap().isNull());
    widget->grab();
    EXPECT_EQ(widget->cachedPixmap().size(), QSize(60, 30));

    // The 10 x 10 box fills the 60 x 60 widget at scale 6, so x = 50 is document x 8.3, in the red
    // half. With the whole document at scale 3 it would be 16.7, in the blue.
    widget->setViewBox(QRectF(0, 0, 10, 10)); // only the red half
    EXPECT_EQ(widget->sizeHint(), QSize(10, 10));
    EXPECT_EQ(widget->grab().toImage().pixelColor(50, 30), QColor(Qt::red));
}

// A picture whose shapes leave margins in its view box (a mark and a word beside it): the
// document's own box frames it, on load and when a view box set meanwhile is taken back.
TEST(StaticSvgWidgetTest, TheDocumentsOwnViewBoxKeepsItsMargins)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/mark.svg";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns='http://www.w3.org/2000/svg' width='160' height='40' viewBox='0 0 160 40'>"
               "<rect x='4' y='8' width='30' height='26' fill='#ff0000'/>"
               "<rect x='120' y='8' width='20' height='26' fill='#0000ff'/></svg>");
    // Closed before loading, since the written text may still sit in the file's buffer.
    file.close();
    QWidget host;
    host.resize(200, 100);
    auto *widget = new StaticSvgWidget(&host);
    widget->load(path);
    EXPECT_EQ(widget->sizeHint(), QSize(160, 40));
    widget->setViewBox(QRectF(0, 0, 40, 40));
    EXPECT_EQ(widget->sizeHint(), QSize(40, 40));
    widget->setViewBox(QRectF());
    EXPECT_EQ(widget->sizeHint(), QSize(160, 40)) << "the document's box is back";
    // At the document's own size one pixel is one unit, so the samples below can be read off the
    // rectangles. Cropped to the shapes (136 x 26), the scale would be about 1.18 and x = 130
    // would land near document x 114, in the gap between them.
    widget->setGeometry(0, 0, 160, 40);
    settle(host);
    const QImage image = widget->grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(130, 20), QColor(Qt::blue)) << "the right-hand shape is drawn in its place";
    EXPECT_EQ(image.pixelColor(2, 2), host.palette().window().color()) << "the margin is kept";
}

TEST(StaticSvgWidgetTest, EmptyRenderSizePaintsNothing)
{
    QTemporaryDir dir;
    QWidget host;
    host.resize(100, 100);
    auto *widget = new StaticSvgWidget(&host);
    widget->load(writeSvg(dir));
    widget->setGeometry(0, 0, 30, 0);
    settle(host);
    host.grab();
    EXPECT_TRUE(widget->cachedPixmap().isNull());
    widget->resize(30, 30);
    // Zero width makes this box empty but not null, so it is a real box with nothing to draw,
    // unlike the QRectF() below, which asks for the document's own.
    widget->setViewBox(QRectF(0, 0, 0, 10));
    host.grab();
    EXPECT_TRUE(widget->cachedPixmap().isNull());
    widget->setViewBox(QRectF());
    host.grab();
    EXPECT_FALSE(widget->cachedPixmap().isNull()) << "the document's own view box is back";
}

TEST(PylonToolButtonTest, FollowsItsDefaultActionsVisibility)
{
    QWidget parent;
    auto *button = new PylonToolButton(&parent);
    QAction action("Collapse");
    // Hidden before it is attached, so the button must take over the present state and not just
    // react to later changes.
    action.setVisible(false);
    button->setDefaultAction(&action);
    // isVisible() also needs visible ancestors, so the parent has to be shown for the checks to
    // say anything about the button.
    parent.show();
    EXPECT_FALSE(button->isVisible());
    action.setVisible(true);
    EXPECT_TRUE(button->isVisible());
    action.setVisible(false);
    EXPECT_FALSE(button->isVisible());

    QAction other("Other");
    button->addAction(&other);
    action.setVisible(true);
    other.setVisible(false);
    EXPECT_TRUE(button->isVisible()) << "only the default action counts";
}

TEST(SwatchBrushTest, SharedPixmapGoesWithItsLastUser)
{
    // Other users may already hold entries, so the counts below are relative to this one.
    const int before = Pylon::swatchCacheSize();
    Pylon::SwatchBrush first = Pylon::makeDefaultSwatchBrush(10);
    Pylon::SwatchBrush second = Pylon::makeDefaultSwatchBrush(10);
    EXPECT_EQ(Pylon::swatchCacheSize(), before + 1);
    EXPECT_EQ(first.brush.texture().cacheKey(), second.brush.texture().cacheKey());

    const QImage tile = first.brush.texture().toImage();
    // Squares of 10 make a 20 x 20 tile of two by two: the light colour lies on the diagonal, (5,
    // 5) and (15, 15), and the dark one beside it at (15, 5).
    EXPECT_EQ(tile.size(), QSize(20, 20));
    EXPECT_EQ(tile.pixelColor(5, 5), QColor(192, 192, 192));
    EXPECT_EQ(tile.pixelColor(15, 5), QColor(128, 128, 128));
    EXPECT_EQ(tile.pixelColor(15, 15), QColor(192, 192, 192));

    Pylon::SwatchBrush other = Pylon::makeSwatchBrush(Qt::black, Qt::white, 10);
    EXPECT_EQ(Pylon::swatchCacheSize(), before + 2);
    // The pixmap must stay, as `second` still uses it. Were the repeated release counted, it would
    // take away that use too and the size would fall to before + 1.
    Pylon::releaseSwatchBrush(first);
    Pylon::releaseSwatchBrush(first); // a second release gives back nothing
    EXPECT_EQ(Pylon::swatchCacheSize(), before + 2);
    Pylon::releaseSwatchBrush(second);
    Pylon::releaseSwatchBrush(other);
    EXPECT_EQ(Pylon::swatchCacheSize(), before);
}

struct MinimumCase {
    const char *name;
    QSizePolicy::Policy policy;
    QSize minimum;
    QSize maximum;
    // Names the rule instead of a size, because the line edit's hints depend on font and style and
    // are read from the widget when the case runs.
    enum Expect { Zero, MinimumHint, LargerHint, Maximum } expect;
};

TEST(SmartMinimumSizeTest, FollowsPolicyHintsAndLimits)
{
    const MinimumCase cases[] = {
        {"IgnoredIsZero", QSizePolicy::Ignored, QSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), MinimumCase::Zero},
        {"PreferredShrinksToMinimumHint", QSizePolicy::Preferred, QSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), MinimumCase::MinimumHint},
        {"FixedTakesTheLargerHint", QSizePolicy::Fixed, QSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), MinimumCase::LargerHint},
        {"MinimumAboveMaximumIsBounded", QSizePolicy::Preferred, QSize(500, 300), QSize(200, 100), MinimumCase::Maximum},
    };
    for (const MinimumCase &c : cases) {
        QLineEdit edit;
        edit.setSizePolicy(c.policy, c.policy);
        // An invalid size stands for no minimum, which leaves the widget's default in place.
        if (c.minimum.isValid())
            edit.setMinimumSize(c.minimum);
        edit.setMaximumSize(c.maximum);
        QSize expected;
        switch (c.expect) {
        case MinimumCase::Zero: expected = QSize(0, 0); break;
        case MinimumCase::MinimumHint: expected = edit.minimumSizeHint(); break;
        // expandedTo takes the larger width and the larger height separately, so the result may
        // mix both hints.
        case MinimumCase::LargerHint: expected = edit.sizeHint().expandedTo(edit.minimumSizeHint()); break;
        case MinimumCase::Maximum: expected = QSize(200, 100); break;
        }
        EXPECT_EQ(Pylon::smartMinimumSize(&edit), expected) << c.name;
    }
}

TEST(LayoutHelpersTest, ClearLayoutEmptiesNestedLayoutsAndDetachesWidgets)
{
    QWidget host;
    auto *outer = new QHBoxLayout(&host);
    auto *nested = new QHBoxLayout;
    outer->addLayout(nested);
    // A QPointer turns null when its object is deleted, which lets the test see when each deletion
    // happens.
    QPointer<QLabel> a = new QLabel("a");
    QPointer<QLabel> b = new QLabel("b");
    nested->addWidget(a);
    nested->addWidget(b);
    QPointer<QHBoxLayout> nestedGuard = nested;
    host.show();

    Pylon::clearLayout(outer);
    EXPECT_EQ(outer->count(), 0);
    // The nested layout is deleted at once, while its widgets are only scheduled for deletion.
    EXPECT_TRUE(nestedGuard.isNull());
    ASSERT_FALSE(a.isNull()) << "widgets go later, not at once";
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_TRUE(a->isHidden());
    // Deferred deletions have to be asked for by type here: no event loop is running, and a plain
    // processEvents() would leave them queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());

    QLabel keep;
    Pylon::retainSizeWhenHidden(&keep);
    EXPECT_TRUE(keep.sizePolicy().retainSizeWhenHidden());
    // Setting the flag must keep the rest of the policy, here the Preferred that a QLabel starts
    // with.
    EXPECT_EQ(keep.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
}

} // namespace
