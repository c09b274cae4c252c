// Frames, panels and indicators: the flat look's rounded outlines, fills and arrows.

#include "style/style.h"
#include "style/style_internal.h"

#include "icons/style_icons.h"
#include "painting/painting.h"
#include "paint/rounded_rect.h"
#include "scaling/dpi.h"
#include "window/window.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QTableView>
#include <QTreeView>
#include <QtMath>

#include <cmath>

namespace Tessella {

namespace {

using U = UserPalette;

// Saves and restores what a drawing step changes, antialiased while it runs.
class SavedPainterState
{
public:
    // Takes effect for the life of the object, so declare it as a named local right before the
    // drawing it covers; an early return still restores the painter.
    explicit SavedPainterState(QPainter *painter)
        : m_painter(painter)
    {
        // The save has to come before the hint is set, otherwise restore() would leave
        // antialiasing switched on for whoever paints next.
        m_painter->save();
        m_painter->setRenderHint(QPainter::Antialiasing, true);
    }
    ~SavedPainterState() { m_painter->restore(); }

private:
    // Not owned; the painter must outlive this object because the destructor calls restore() on
    // it.
    QPainter *m_painter;
};

// An option that is not a QStyleOptionButton, such as one for a tool button, casts to null, and
// then State_AutoRaise alone decides.
bool isFlatButton(const QStyleOption *option)
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    return (button && (button->features & (QStyleOptionButton::Flat | QStyleOptionButton::CommandLinkButton)))
        || (option->state & QStyle::State_AutoRaise);
}

// False for an option that is not a QStyleOptionButton, since the cast gives null.
bool isDefaultButton(const QStyleOption *option)
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    return button && (button->features & QStyleOptionButton::DefaultButton);
}

// The partly checked state of a tri-state box counts as checked here, so it gets the same outline
// as a ticked one.
bool isChecked(const QStyleOption *option)
{
    return option->state & (QStyle::State_On | QStyle::State_NoChange);
}

// State_MouseOver alone is not enough: a disabled widget under the mouse keeps its resting look.
bool isHovered(const QStyleOption *option)
{
    return (option->state & QStyle::State_Enabled) && (option->state & QStyle::State_MouseOver);
}

// Four outcomes from two questions. A resting button gets PanelFrame, and a checked or default one
// gets Highlight. Keyboard focus turns the first into Highlight; the second already has that
// colour, so it moves to AlternateHighlight to keep focus visible.
QBrush buttonOutline(const QStyleOption *option, const UserPalette &user)
{
    // Both flags are needed, so focus alone, without the keyboard focus change state, does not
    // alter the outline.
    const bool keyboardFocus = (option->state & QStyle::State_HasFocus)
        && (option->state & QStyle::State_KeyboardFocusChange);
    const bool marked = isChecked(option) || isDefaultButton(option);
    if (keyboardFocus)
        return marked ? user.brush(U::AlternateHighlight) : option->palette.brush(QPalette::Highlight);
    return marked ? option->palette.brush(QPalette::Highlight) : user.brush(U::PanelFrame);
}

// Without a widget there is no role to ask for, so Base stands in.
QBrush backgroundRoleBrush(const QStyleOption *option, const QWidget *widget)
{
    return option->palette.brush(widget ? widget->backgroundRole() : QPalette::Base);
}

// Pressed or selected is tested before hover, so the mouse does not change a selected tab or a
// held slider. restRole is the UserPalette role used when none of these states apply.
QBrush tabAndSliderFill(const QStyleOption *option, const QWidget *widget, const UserPalette &user, int restRole)
{
    if (option->state & (QStyle::State_Sunken | QStyle::State_Selected))
        return backgroundRoleBrush(option, widget);
    if (isHovered(option))
        return user.brush(U::HoverBase);
    return user.brush(restRole);
}

// Rounds the two corners on the side facing away from the page. The radii run top left, top right,
// bottom left, bottom right, so a west tab with r = 2 gives {2, 0, 2, 0}, its two left corners.
Pylon::CornerRadii tabCorners(const QStyleOption *option, double r)
{
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    const QTabBar::Shape shape = tab ? tab->shape : QTabBar::RoundedNorth;
    switch (shape) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
        return {0, 0, r, r};
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
        return {r, 0, r, 0};
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
        return {0, r, 0, r};
    // Covers both north shapes, and also options that are not tabs, which were given RoundedNorth
    // above.
    default:
        return {r, r, 0, 0};
    }
}

void fillRounded(QPainter *painter, const QRectF &rect, const QBrush &brush, const Pylon::CornerRadii &radii)
{
    Pylon::drawRoundedRect(painter, rect, Qt::NoPen, brush, radii);
}

Pylon::CornerRadii all(double r)
{
    return {r, r, r, r};
}

// Paints the background of one item outside table views. Selection beats the item's own background
// brush, which beats the alternate row colour. In a tree the cells of a row must look like one
// strip, so only its outer ends are rounded; elsewhere each item is rounded on both sides.
void drawItemPanel(const QStyleOptionViewItem *item, QPainter *painter, const QWidget *widget,
                   const UserPalette &user)
{
    QBrush fill;
    if (item->state & QStyle::State_Selected)
        fill = user.brush(U::ViewItemActiveBase);
    else if (item->backgroundBrush.style() != Qt::NoBrush) {
        fill = item->backgroundBrush;
        // Moves the brush origin to the item's corner; a texture or gradient would otherwise be
        // laid out from the painter's origin and shift from item to item.
        fill.setTransform(QTransform::fromTranslate(item->rect.left(), item->rect.top()));
    } else if (item->features & QStyleOptionViewItem::Alternate)
        fill = user.brush(U::ViewItemAltBase);
    else
        fill = user.brush(U::ViewItemBase);
    // One scaled unit comes off the top and the bottom, so stacked items show a gap of two units
    // between their fills.
    const QMarginsF pad = dpiScaledMargins(QMarginsF(0, 1, 0, 1), item, widget);
    const QRectF rect = QRectF(item->rect).marginsRemoved(pad);
    const double r = dpiScaled(2, item, widget);
    bool leftRound = true, rightRound = true;
    if (const auto *tree = qobject_cast<const QTreeView *>(widget)) {
        const auto pos = item->viewItemPosition;
        // logicalIndex(0) is the model column now shown first, so this still holds after the user
        // has dragged the columns into another order.
        const bool treeColumn = tree->header() && item->index.isValid()
            && item->index.column() == tree->header()->logicalIndex(0);
        // True when a branch area lies beside this cell. A top-level item has one only if the root
        // is decorated; a child item has one whenever the indentation is above zero.
        const bool branchIndent = treeColumn && tree->indentation() > 0
            && (tree->rootIsDecorated() || item->index.parent().isValid());
        // Beside a branch area this edge stays square, because drawBranchBackground paints the
        // rounded end of the row there.
        leftRound = (pos == QStyleOptionViewItem::Beginning || pos == QStyleOptionViewItem::OnlyOne) && !branchIndent;
        rightRound = pos == QStyleOptionViewItem::End || pos == QStyleOptionViewItem::OnlyOne;
        // The flags were worked out for left-to-right, where the row begins on the left; mirrored
        // layouts need them the other way round.
        if (item->direction == Qt::RightToLeft)
            std::swap(leftRound, rightRound);
    }
    // For example, with r = 2 the first cell of a longer row without a branch area gets {2, 0, 2,
    // 0}, and a middle cell gets four zeros.
    fillRounded(painter, rect, fill,
                {leftRound ? r : 0, rightRound ? r : 0, leftRound ? r : 0, rightRound ? r : 0});
}

// Unlike drawItemPanel, selection changes the outline and not the fill, so a cell's own colour
// stays visible while it is selected. The full cell rect is used, with no margins and no rounding.
void drawTableCell(const QStyleOptionViewItem *item, QPainter *painter, const QWidget *widget,
                   const UserPalette &user, const QStyle *style)
{
    QBrush fill;
    if (item->backgroundBrush.style() != Qt::NoBrush) {
        fill = item->backgroundBrush;
        // Anchors a textured or gradient brush to the cell, as in drawItemPanel.
        fill.setTransform(QTransform::fromTranslate(item->rect.left(), item->rect.top()));
    } else
        fill = user.brush((item->features & QStyleOptionViewItem::Alternate) ? U::CellAltBase : U::CellBase);
    const double fw = frameWidthOf(style, item, widget);
    const QBrush outline = (item->state & QStyle::State_Selected) ? item->palette.brush(QPalette::Highlight)
                                                                   : user.brush(U::TableGrid);
    QPen pen(outline, fw, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // Qt draws a pen of width zero as a one pixel cosmetic line, so having no grid line takes
    // Qt::NoPen.
    if (fw <= 0)
        pen = Qt::NoPen;
    Pylon::drawRoundedRect(painter, QRectF(item->rect), pen, fill, all(0));
}

// Continues the row strip into the indentation of a tree. The row colours, the margins and the
// radius match those in drawItemPanel and have to be changed together with them, or the two parts
// of a row stop lining up. Does nothing for widgets other than a QTreeView.
void drawBranchBackground(const QStyleOption *option, QPainter *painter, const QWidget *widget, const UserPalette &user)
{
    const auto *tree = qobject_cast<const QTreeView *>(widget);
    if (!tree)
        return;
    const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
    QBrush fill;
    if (option->state & QStyle::State_Selected)
        fill = user.brush(U::ViewItemActiveBase);
    else if (item && (item->features & QStyleOptionViewItem::Alternate))
        fill = user.brush(U::ViewItemAltBase);
    else
        fill = user.brush(U::ViewItemBase);
    QRectF rect = QRectF(option->rect).marginsRemoved(dpiScaledMargins(QMarginsF(0, 1, 0, 1), option, widget));
    const double r = dpiScaled(2, option, widget);
    // visualIndexAt() returns -1 where no section lies, and the comparison counts that as the
    // first section too.
    const bool firstSection = tree->header() && tree->header()->visualIndexAt(option->rect.left()) <= 0;
    // When the tree column has been moved away from the first place, the branch area sits inside
    // the row and so has no rounded end.
    if (!firstSection) {
        fillRounded(painter, rect, fill, all(0));
        return;
    }
    if (option->direction == Qt::RightToLeft) {
        // Mirrored layout: the row starts at the right, so the right corners are rounded and the
        // fill reaches r further left, towards the item.
        rect.setLeft(rect.left() - r);
        fillRounded(painter, rect, fill, {0, r, 0, r});
    } else {
        // The fill reaches r past the branch area so that it runs on under the item's square edge.
        // With r = 2, an area from x = 0 to 20 is filled from 0 to 22, rounded at the left only.
        rect.setRight(rect.right() + r);
        fillRounded(painter, rect, fill, {r, 0, r, 0});
    }
}

} // namespace

// Picks the palette group for arrow colours by interaction, not by window activation: Active means
// hovered, on, selected or pressed, and Inactive is the resting colour of an enabled widget.
// Disabled is tested first, so it overrides the rest.
QPalette::ColorGroup iconColourGroup(const QStyleOption *option)
{
    if (!(option->state & QStyle::State_Enabled))
        return QPalette::Disabled;
    if (option->state & (QStyle::State_MouseOver | QStyle::State_On | QStyle::State_Selected | QStyle::State_Sunken))
        return QPalette::Active;
    return QPalette::Inactive;
}

// Differs from iconColourGroup in two ways: focus counts as active here, while State_On has no
// effect. Selected is tested before hover, so a hovered selected item still gets the Selected
// icon.
QIcon::Mode iconMode(const QStyleOption *option)
{
    if (!(option->state & QStyle::State_Enabled))
        return QIcon::Disabled;
    if (option->state & QStyle::State_Selected)
        return QIcon::Selected;
    if (option->state & (QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Sunken))
        return QIcon::Active;
    return QIcon::Normal;
}

// The switch only chooses outline, fill, width and corners; one call at the end does the painting.
// A case that leaves something unset relies on the defaults declared before the switch.
void drawFrame(FrameKind kind, const QStyleOption *option, QPainter *painter, const QWidget *widget,
               const QStyle *style)
{
    const UserPalette user = optionUserPalette(style, option, widget);
    const double fw = frameWidthOf(style, option, widget);
    const double r2 = dpiScaled(2, option, widget);
    // Default brushes have the style Qt::NoBrush, so a kind that sets no fill leaves the interior
    // as it was painted before.
    QBrush outline, fill;
    double width = 0, radius = 0;
    Pylon::CornerRadii radii{};
    // Set only by a kind that fills radii itself; otherwise the single radius applies to all four
    // corners.
    bool perCorner = false;
    switch (kind) {
    case FrameKind::None:
        return;
    case FrameKind::Plain:
        outline = user.brush(U::Frame);
        width = fw;
        break;
    case FrameKind::Rounded:
        outline = user.brush(U::PanelFrame);
        width = fw;
        radius = r2;
        break;
    // Pressed or checked comes before hover, so a checked button keeps ActiveBase under the mouse.
    // A flat button at rest matches none of the branches and gets no fill.
    case FrameKind::Button:
        outline = buttonOutline(option, user);
        if (option->state & (QStyle::State_On | QStyle::State_Sunken))
            fill = user.brush(U::ActiveBase);
        // A disabled default button keeps the plain fill: in the light theme the hover fill is
        // the disabled text colour, which would hide its label.
        else if (isHovered(option) || (isDefaultButton(option) && (option->state & QStyle::State_Enabled)))
            fill = user.brush(U::HoverBase);
        else if (!isFlatButton(option))
            fill = option->palette.brush(QPalette::Button);
        // Zero width means no pen below, so a flat button has no outline whatever buttonOutline
        // returned.
        width = isFlatButton(option) ? 0 : style->pixelMetric(QStyle::PM_DefaultFrameWidth, option, widget);
        radius = r2;
        break;
    // A focused read-only field gets the highlighted outline but not the editing fill. Hover shows
    // only on spin boxes and combo boxes; a plain line edit without focus gets no fill from here.
    case FrameKind::TextField: {
        const bool focus = option->state & QStyle::State_HasFocus;
        outline = focus ? option->palette.brush(QPalette::Highlight) : user.brush(U::PanelFrame);
        if (focus && !(option->state & QStyle::State_ReadOnly))
            fill = user.brush(U::ActiveBase);
        else if (isHovered(option)
                 && (qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget)))
            fill = user.brush(U::HoverBase);
        width = fw;
        radius = r2;
        break;
    }
    // Pressing shows Highlight for both outline and fill at once, before the state changes. The
    // mark itself is added afterwards by drawPrimitive, in the IndicatorBase colour used here for
    // an empty box.
    case FrameKind::CheckIndicator:
        outline = (option->state & QStyle::State_Sunken) ? option->palette.brush(QPalette::Highlight)
                                                         : buttonOutline(option, user);
        fill = (option->state & (QStyle::State_On | QStyle::State_NoChange | QStyle::State_Sunken))
            ? option->palette.brush(QPalette::Highlight)
            : user.brush(U::IndicatorBase);
        width = dpiScaled(1.5, option, widget);
        radius = r2;
        break;
    case FrameKind::Window:
        outline = qobject_cast<const QMainWindow *>(widget) ? user.brush(U::Frame)
                                                            : option->palette.brush(QPalette::AlternateBase);
        fill = option->palette.brush(QPalette::Base);
        width = fw;
        break;
    case FrameKind::Menu:
        outline = user.brush(U::Frame);
        fill = option->palette.brush(QPalette::Base);
        width = fw;
        radius = r2;
        break;
    case FrameKind::ScrollGroove:
        outline = user.brush(U::Frame);
        fill = user.brush(U::ScrollBarBase);
        break;
    case FrameKind::ScrollSlider:
        outline = user.brush(U::ScrollBarControlFrame);
        fill = tabAndSliderFill(option, widget, user, U::ScrollBarControlBase);
        width = style->pixelMetric(QStyle::PM_DefaultFrameWidth, option, widget);
        radius = dpiScaled(6, option, widget);
        break;
    // The outline uses the widget's background role, the same brush tabAndSliderFill returns for a
    // selected tab, so such a tab shows no separate border.
    case FrameKind::Tab:
        outline = backgroundRoleBrush(option, widget);
        fill = tabAndSliderFill(option, widget, user, U::TabBase);
        width = style->pixelMetric(QStyle::PM_DefaultFrameWidth, option, widget);
        radii = tabCorners(option, r2);
        perCorner = true;
        break;
    case FrameKind::ToolTip: {
        outline = user.brush(U::Frame);
        fill = option->palette.brush(QPalette::ToolTipBase);
        width = dpiScaled(2, option, widget);
        const auto *label = qobject_cast<const QLabel *>(widget);
        // The marker is looked for in the label's text, so whoever builds a detailed tooltip must
        // include it to get the radius of 8 instead of 4.
        const bool titled = label && label->text().contains(QLatin1String("ts-detailed-tooltip"));
        radius = dpiScaled(titled ? 8 : 4, option, widget);
        break;
    }
    }
    QPen pen = Qt::NoPen;
    // The width test matters: a QPen of width zero would still draw a one pixel line.
    if (outline.style() != Qt::NoBrush && width > 0)
        pen = QPen(outline, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    Pylon::drawRoundedRect(painter, QRectF(option->rect), pen, fill, perCorner ? radii : all(radius));
}

// Draws a filled triangle centred in the option's rect, with all its sizes as multiples of one
// unit u. Size classes 0 and 1 are fixed and scaled for DPI; any other value follows the rect.
void drawArrow(ArrowDirection direction, const QStyleOption *option, QPainter *painter, int sizeClass,
               const QBrush &brush, const QWidget *widget)
{
    if (direction == ArrowDirection::None)
        return;
    const QRectF rect(option->rect);
    double u;
    if (sizeClass == 0)
        u = dpiScaled(0.375, option, widget);
    else if (sizeClass == 1)
        u = dpiScaled(0.75, option, widget);
    else
        u = qMin(rect.width(), rect.height()) / 32.0;
    // The long side lies across the pointing direction. At u = 0.75 an up arrow takes 14.1 by
    // 7.05, and a left arrow 7.05 by 14.1.
    const bool vertical = direction == ArrowDirection::Up || direction == ArrowDirection::Down;
    const QSizeF boxSize = vertical ? QSizeF(18.8 * u, 9.4 * u) : QSizeF(9.4 * u, 18.8 * u);
    QRectF box(QPointF(0, 0), boxSize);
    box.moveCenter(rect.center());
    // In each case the first two points are the base and the third is the tip, halfway along the
    // opposite side.
    QPolygonF triangle;
    switch (direction) {
    case ArrowDirection::Up:
        triangle << box.bottomLeft() << box.bottomRight() << QPointF(box.center().x(), box.top());
        break;
    case ArrowDirection::Down:
        triangle << box.topLeft() << box.topRight() << QPointF(box.center().x(), box.bottom());
        break;
    case ArrowDirection::Left:
        triangle << box.topRight() << box.bottomRight() << QPointF(box.left(), box.center().y());
        break;
    case ArrowDirection::Right:
        triangle << box.topLeft() << box.bottomLeft() << QPointF(box.right(), box.center().y());
        break;
    case ArrowDirection::None:
        return;
    }
    SavedPainterState state(painter);
    // The outline has the same brush as the fill, so it enlarges the triangle by 0.6 u on each
    // side, and the round join softens its corners.
    painter->setPen(QPen(brush, 1.2 * u, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    painter->setBrush(brush);
    painter->drawPolygon(triangle);
}

// drawArrow with the theme's arrow colour, which follows the option's state through
// iconColourGroup.
void drawStyleArrow(ArrowDirection direction, const QStyleOption *option, QPainter *painter, int sizeClass,
                    const QWidget *widget, const QStyle *style)
{
    const UserPalette user = optionUserPalette(style, option, widget);
    drawArrow(direction, option, painter, sizeClass, user.brush(iconColourGroup(option), U::ArrowIconBase), widget);
}

void drawButtonText(const QString &text, const QStyleOption *option, QPainter *painter, const QRect &rect,
                    int flags, const QWidget *widget, const QStyle *style)
{
    if (text.isEmpty())
        return;
    // Three scaled units are kept free at the left and right, and toMargins() rounds them to whole
    // pixels for the integer rect.
    const QRect area = rect.marginsRemoved(
        dpiScaledMargins(QMarginsF(3, 0, 3, 0), option, widget).toMargins());
    const UserPalette user = optionUserPalette(style, option, widget);
    // The same states that give a button the ActiveBase fill in drawFrame select ActiveText, so
    // text and background change together.
    const QBrush colour = (option->state & (QStyle::State_On | QStyle::State_Sunken))
        ? user.brush(U::ActiveText)
        : option->palette.brush(QPalette::ButtonText);
    painter->save();
    painter->setPen(QPen(colour, painter->pen().widthF(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Measured with the painter's current font, so the caller must set the font first. Text that
    // is too wide loses its middle and keeps both ends.
    const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideMiddle, area.width());
    painter->drawText(area, flags | Qt::TextHideMnemonic, shown);
    painter->restore();
}

// Maps each Qt element to one of the helpers above, or to nothing where the flat look leaves it
// out.
void Style::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                          const QWidget *widget) const
{
    // The branches below read the option without checking it again.
    if (!option)
        return;
    // Metrics and nested primitives go through the proxy, so that a QProxyStyle wrapped around
    // this style can still override them.
    const QStyle *p = proxy();
    switch (element) {
    case PE_Frame:
        drawFrame(FrameKind::Rounded, option, painter, widget, p);
        return;
    case PE_FrameDockWidget:
    case PE_FrameWindow:
        drawFrame(FrameKind::Window, option, painter, widget, p);
        return;
    // These are left empty on purpose by returning here; falling to the default would let
    // QCommonStyle paint its own versions.
    case PE_FrameFocusRect:
    case PE_FrameStatusBarItem:
    case PE_FrameTabWidget:
    case PE_FrameTabBarBase:
    case PE_PanelItemViewRow:
        return;
    case PE_FrameGroupBox:
    case PE_PanelMenuBar:
    case PE_PanelToolBar:
        drawFrame(FrameKind::Plain, option, painter, widget, p);
        return;
    case PE_FrameLineEdit:
    case PE_PanelLineEdit:
        drawFrame(FrameKind::TextField, option, painter, widget, p);
        return;
    case PE_FrameMenu:
    case PE_PanelMenu:
        drawFrame(FrameKind::Menu, option, painter, widget, p);
        return;
    case PE_FrameButtonBevel:
    case PE_FrameButtonTool:
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
    case PE_PanelButtonTool:
        drawFrame(FrameKind::Button, option, painter, widget, p);
        return;
    case PE_IndicatorArrowUp:
        drawStyleArrow(ArrowDirection::Up, option, painter, 0, widget, p);
        return;
    case PE_IndicatorArrowDown:
        drawStyleArrow(ArrowDirection::Down, option, painter, 0, widget, p);
        return;
    case PE_IndicatorArrowLeft:
        drawStyleArrow(ArrowDirection::Left, option, painter, 0, widget, p);
        return;
    case PE_IndicatorArrowRight:
        drawStyleArrow(ArrowDirection::Right, option, painter, 0, widget, p);
        return;
    case PE_IndicatorSpinUp:
    case PE_IndicatorSpinPlus:
        p->drawPrimitive(PE_IndicatorArrowUp, option, painter, widget);
        return;
    case PE_IndicatorSpinDown:
    case PE_IndicatorSpinMinus:
        p->drawPrimitive(PE_IndicatorArrowDown, option, painter, widget);
        return;
    // The background is painted for leaf rows too and has to come before the arrow, which would
    // otherwise be covered. Only rows with children get an arrow.
    case PE_IndicatorBranch: {
        drawBranchBackground(option, painter, widget, optionUserPalette(p, option, widget));
        if (option->state & State_Children) {
            // The option is const, so a copy has its hover state cleared. The arrow then ignores
            // the mouse, while a selected row still gives it the Active colour.
            QStyleOption arrow(*option);
            arrow.state &= ~State_MouseOver;
            const ArrowDirection d = (option->state & State_Open) ? ArrowDirection::Down
                : option->direction == Qt::RightToLeft              ? ArrowDirection::Left
                                                                     : ArrowDirection::Right;
            drawStyleArrow(d, &arrow, painter, 1, widget, p);
        }
        return;
    }
    case PE_IndicatorButtonDropDown: {
        p->drawPrimitive(PE_PanelButtonTool, option, painter, widget);
        const UserPalette user = optionUserPalette(p, option, widget);
        // Size class 2 makes the arrow follow the size of the drop-down area.
        drawArrow(ArrowDirection::Down, option, painter, 2, user.brush(iconColourGroup(option), U::MenuIconBase), widget);
        return;
    }
    case PE_IndicatorItemViewItemCheck:
    case PE_IndicatorMenuCheckMark:
        p->drawPrimitive(PE_IndicatorCheckBox, option, painter, widget);
        return;
    case PE_IndicatorCheckBox: {
        drawFrame(FrameKind::CheckIndicator, option, painter, widget, p);
        // An empty box needs State_Off to be set: an option with neither State_Off nor
        // State_NoChange goes on to get a tick.
        if (option->state & State_Off)
            return;
        const UserPalette user = optionUserPalette(p, option, widget);
        const QPen pen(user.brush(U::IndicatorBase), dpiScaled(1.6, option, widget), Qt::SolidLine, Qt::RoundCap,
                       Qt::RoundJoin);
        const QRectF rect(option->rect);
        if (option->state & State_NoChange) {
            // In a box of 16 by 16 at normal scale the bar runs from x = 3 to x = 13 at mid
            // height, and the round caps add 0.8 at each end.
            const double inset = dpiScaled(3, option, widget);
            const QRectF bar = rect.adjusted(inset, inset, -inset, -inset);
            SavedPainterState state(painter);
            painter->setPen(pen);
            painter->drawLine(QPointF(bar.left(), bar.center().y()), QPointF(bar.right(), bar.center().y()));
        } else {
            // The order is left, top, right, bottom, so at normal scale a 16 by 16 box leaves 11.5
            // by 10 for the tick.
            const QMarginsF m = dpiScaledMargins(QMarginsF(2.5, 3, 2, 3), option, widget);
            drawCheckMark(painter, rect.marginsRemoved(m), pen);
        }
        return;
    }
    case PE_IndicatorRadioButton: {
        const UserPalette user = optionUserPalette(p, option, widget);
        const double w = dpiScaled(1.5, option, widget);
        const QBrush outline = (option->state & State_Sunken) ? option->palette.brush(QPalette::Highlight)
                                                              : buttonOutline(option, user);
        SavedPainterState state(painter);
        painter->setPen(QPen(outline, w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(user.brush(U::IndicatorBase));
        // The pen straddles the ellipse, so moving in by half its width keeps the whole ring
        // inside the rect.
        painter->drawEllipse(QRectF(option->rect).adjusted(w / 2, w / 2, -w / 2, -w / 2));
        if (option->state & State_On) {
            // At normal scale a 16 wide button gets a dot 10 across. The ring ends 1.5 in from the
            // edge, which leaves 1.5 of IndicatorBase showing between the two.
            const double inset = dpiScaled(3, option, widget);
            // Without this the ring's pen would also be drawn around the dot and make it larger.
            painter->setPen(Qt::NoPen);
            painter->setBrush(option->palette.brush(QPalette::Highlight));
            painter->drawEllipse(QRectF(option->rect).adjusted(inset, inset, -inset, -inset));
        }
        return;
    }
    case PE_IndicatorHeaderArrow:
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
            // SortUp points up and SortDown points down; a header without a sort indicator draws
            // nothing.
            if (header->sortIndicator == QStyleOptionHeader::SortUp)
                drawStyleArrow(ArrowDirection::Up, option, painter, 0, widget, p);
            else if (header->sortIndicator == QStyleOptionHeader::SortDown)
                drawStyleArrow(ArrowDirection::Down, option, painter, 0, widget, p);
        }
        return;
    case PE_IndicatorToolBarSeparator: {
        const UserPalette user = optionUserPalette(p, option, widget);
        const QRectF r(option->rect);
        SavedPainterState state(painter);
        painter->setPen(QPen(user.brush(U::Frame), frameWidthOf(p, option, widget), Qt::SolidLine, Qt::SquareCap));
        // State_Horizontal describes the toolbar, so the separator runs across it: a vertical line
        // in a horizontal toolbar.
        if (option->state & State_Horizontal)
            painter->drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        else
            painter->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        return;
    }
    case PE_PanelTipLabel:
        drawFrame(FrameKind::ToolTip, option, painter, widget, p);
        return;
    case PE_IndicatorTabTear:
    case PE_IndicatorTabTearRight:
        painter->fillRect(option->rect, backgroundRoleBrush(option, widget));
        return;
    case PE_PanelScrollAreaCorner:
        painter->fillRect(option->rect, optionUserPalette(p, option, widget).brush(U::ScrollBarBase));
        return;
    case PE_Widget:
        // Only widgets that Window::forWidget finds a Window for get the window frame; others fall
        // back to QCommonStyle.
        if (const Window *frame = Window::forWidget(widget)) {
            QStyleOptionFrame window;
            // Copies just the base part of the option into the frame option; the line width is
            // then taken from the Window itself.
            window.QStyleOption::operator=(*option);
            window.lineWidth = frame->frameWidth();
            drawFrame(FrameKind::Window, &window, painter, widget, p);
            return;
        }
        QCommonStyle::drawPrimitive(element, option, painter, widget);
        return;
    case PE_PanelItemViewItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option)) {
            const UserPalette user = optionUserPalette(p, option, widget);
            // Table views get square cells with grid lines; other views get the rounded panel.
            if (qobject_cast<const QTableView *>(widget))
                drawTableCell(item, painter, widget, user, p);
            else
                drawItemPanel(item, painter, widget, user);
        }
        return;
    default:
        // Relies on the order of Qt's enum: built-in elements numbered after
        // PE_IndicatorTabTearRight are not drawn, while earlier ones not handled above and custom
        // ones from PE_CustomBase up go to QCommonStyle.
        if (element > PE_IndicatorTabTearRight && element < PE_CustomBase)
            return;
        QCommonStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
}

} // namespace Tessella
