// Controls and complex controls, composed from the frames, arrows and rectangles of the
// other style files.

#include "style/style.h"
#include "style/style_internal.h"

#include "fonts/fonts.h"
#include "icons/style_icons.h"
#include "paint/rounded_rect.h"
#include "scaling/dpi.h"
#include "widgets/card_button.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QPainter>
#include <QStyleOption>
#include <QTableView>
#include <QToolBar>

#include <cmath>

namespace Tessella {

namespace {

using U = UserPalette;

// The values are lengths at 96 DPI. Scaling happens in floating point and the result is rounded to
// whole pixels last, so a margin that scales to 4.5 becomes 5 and can be used directly with
// QRect::marginsRemoved.
QMargins scaledControlMargins(double l, double t, double r, double b, const QStyleOption *option, const QWidget *widget)
{
    return dpiScaledMargins(QMarginsF(l, t, r, b), option, widget).toMargins();
}

// How far, on average, an icon's drawn pixels stand off a fill in luminance (0 to 1).
double luminanceContrast(const QImage &image, const QColor &fill)
{
    // The three weights add up to 1, so the result runs from 0 for black to 1 for white and
    // ignores alpha. Alpha is accounted for separately in the loop below.
    const auto luminance = [](const QColor &c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    const double base = luminance(fill);
    // Each pixel counts by its alpha, so soft edges count partly and clear pixels not at all. One
    // opaque pixel 0.8 away from the fill and one half-transparent pixel 0.2 away give (0.8 + 0.1)
    // / 1.5 = 0.6.
    double weighted = 0, coverage = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixelColor undoes the premultiplication of the image format, so a half-transparent
            // white pixel still reads as white here and its alpha is applied just once.
            const QColor c = image.pixelColor(x, y);
            weighted += c.alphaF() * std::fabs(luminance(c) - base);
            coverage += c.alphaF();
        }
    }
    // An image with nothing drawn in it has no coverage to divide by. Returning 1.0 makes it pass
    // as standing out, so the caller leaves it alone.
    return coverage > 0 ? weighted / coverage : 1.0;
}

// Renders the icon for the option's mode and its On or Off state, then decides whether it has to
// be recoloured for the fill behind it. Push button and tool button labels use this function,
// while menu items, headers and combo boxes take iconPixmap as it comes, without the contrast
// test.
QPixmap optionIconPixmap(const QIcon &icon, const QStyleOption *option, const QWidget *widget, const QSize &size,
                         const QStyle *style)
{
    QPixmap pixmap = iconPixmap(icon, widget, size, iconMode(option),
                                (option->state & QStyle::State_On) ? QIcon::On : QIcon::Off);
    // A checked or pressed button is filled with ActiveBase, and its text turns ActiveText. The
    // icons are drawn for the theme's own background, so a light icon of the dark theme all but
    // vanishes on that fill: such an icon takes the text's colour. Icons that stand out keep theirs.
    if (pixmap.isNull() || !(option->state & (QStyle::State_On | QStyle::State_Sunken))
        || !(option->state & QStyle::State_Enabled))
        return pixmap;
    const UserPalette user = optionUserPalette(style, option, widget);
    // SourceIn below works on the alpha already in the image, so the image needs an alpha channel,
    // and premultiplied ARGB32 is a format QPainter can paint on directly.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    constexpr double kLeastContrast = 0.25;
    // An icon of even luminance 0.9 on a fill of 0.8 differs by 0.1, which is under 0.25, so it is
    // recoloured. One of luminance 0.2 differs by 0.6 and is returned unchanged.
    if (luminanceContrast(image, user.color(U::ActiveBase)) >= kLeastContrast)
        return pixmap;
    {
        // The painter lives in its own block so that it has finished with the image before
        // QPixmap::fromImage reads it.
        QPainter painter(&image);
        // SourceIn keeps the alpha of what is already there and replaces the colour. The icon's
        // shape and soft edges survive, but an icon of several colours becomes a silhouette in one
        // colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), user.color(U::ActiveText));
    }
    QPixmap tinted = QPixmap::fromImage(image);
    // The ratio has to match the source pixmap, because logicalSize divides by it. At a ratio of
    // 2, a tinted pixmap left at 1 would be laid out twice as large as the untinted one.
    tinted.setDevicePixelRatio(pixmap.devicePixelRatioF());
    return tinted;
}

// QPixmap::size counts device pixels, while the layout code here works in logical ones. A pixmap
// 48 pixels wide with a ratio of 1.5 takes up 32.
QSize logicalSize(const QPixmap &pixmap)
{
    return (QSizeF(pixmap.size()) / pixmap.devicePixelRatioF()).toSize();
}

// The target rectangle has the logical size, so a high-resolution pixmap is drawn at its intended
// size with its full detail. Nothing is shrunk or clipped to the area: a pixmap larger than the
// area sticks out evenly on both sides.
void drawPixmapCentred(QPainter *painter, const QRect &area, const QPixmap &pixmap)
{
    const QRect target = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, logicalSize(pixmap), area);
    painter->drawPixmap(target, pixmap);
}

// Paints the highlight behind a menu or menu bar item, and only when the item is both enabled and
// selected. The callers use the same two flags to switch the text to ActiveText, so the conditions
// must change together or the text colour will no longer suit its background.
void fillSelectedBackground(const QStyleOption *option, QPainter *painter, const QWidget *widget,
                            const QStyle *style, const UserPalette &user)
{
    if (!(option->state & QStyle::State_Enabled) || !(option->state & QStyle::State_Selected))
        return;
    const double fw = frameWidthOf(style, option, widget);
    const double r = dpiScaled(2, option, widget);
    // The fill is inset by the frame width on each side, which leaves a border of that width
    // around it inside the item's rectangle.
    Pylon::drawRoundedRect(painter, QRectF(option->rect).adjusted(fw, fw, -fw, -fw), Qt::NoPen,
                           user.brush(U::ActiveBase), {r, r, r, r});
}

} // namespace

// Draws one control element per call. Composite elements such as CE_PushButton, CE_ProgressBar and
// CE_Header work out the rectangles of their parts and call back in for each part, changing a copy
// of the option because the caller's is const. Where a whole case sits inside a qstyleoption_cast,
// an option of another type draws nothing.
void Style::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                        const QWidget *widget) const
{
    if (!option)
        return;
    // proxy() returns the outermost style when this one is wrapped in a QProxyStyle, and this
    // style otherwise. Parts are requested through it so that a wrapper can override a single
    // primitive, metric or rectangle.
    const QStyle *p = proxy();
    switch (element) {
    case CE_PushButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            // The bevel has to come first, since the label is painted over it. The label gets its
            // own copy of the option, narrowed to the contents rectangle, while the bevel keeps
            // the full one.
            p->drawControl(CE_PushButtonBevel, option, painter, widget);
            QStyleOptionButton label(*button);
            label.rect = p->subElementRect(SE_PushButtonContents, option, widget);
            p->drawControl(CE_PushButtonLabel, &label, painter, widget);
        }
        return;
    case CE_PushButtonBevel: {
        // Push buttons share the tool button panel, so a change to PE_PanelButtonTool shows up in
        // both kinds of button.
        p->drawPrimitive(PE_PanelButtonTool, option, painter, widget);
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (button && (button->features & QStyleOptionButton::HasMenu)) {
            const int indicator = p->pixelMetric(PM_MenuButtonIndicator, option, widget);
            const int margin = p->pixelMetric(PM_ButtonMargin, option, widget);
            QStyleOptionButton arrow(*button);
            // The arrow sits at the trailing edge, one button margin in. alignedRect swaps right
            // for left in a right-to-left layout, and because the margin is taken off both sides
            // the same rectangle serves both directions.
            arrow.rect = alignedRect(button->direction, Qt::AlignRight | Qt::AlignVCenter,
                                     QSize(indicator, indicator), button->rect.adjusted(margin, 0, -margin, 0));
            arrow.state |= State_AutoRaise;
            p->drawPrimitive(PE_IndicatorButtonDropDown, &arrow, painter, widget);
        }
        return;
    }
    case CE_PushButtonLabel:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            QRect rect = button->rect;
            if (button->features & QStyleOptionButton::HasMenu) {
                const int indicator = p->pixelMetric(PM_MenuButtonIndicator, option, widget);
                // Keeps the text clear of the menu arrow. With a rectangle from 0 to 99 and an
                // indicator of 12, the label gets 0 to 87, or 12 to 99 when the layout is right to
                // left.
                rect = visualRect(button->direction, rect, rect.adjusted(0, 0, -indicator, 0));
            }
            if (button->icon.isNull()) {
                drawButtonText(button->text, option, painter, rect, Qt::AlignCenter, widget, p);
                return;
            }
            // The requested size is capped at the label rectangle, so a large iconSize cannot ask
            // for an icon bigger than the button has room for.
            const QPixmap pixmap = optionIconPixmap(button->icon, option, widget, button->iconSize.boundedTo(rect.size()), p);
            const QSize iconSize = logicalSize(pixmap);
            int groupWidth = iconSize.width();
            if (!button->text.isEmpty()) {
                const QMargins pad = scaledControlMargins(3, 0, 3, 0, option, widget);
                // Icon and text are centred as one group, so their total width is needed first. An
                // icon of 16, a text of 40 and a padding of 3 on each side make 16 + 40 + 3 + 3 +
                // 2 = 64. The mnemonic ampersand is left out of the measurement because it is not
                // displayed.
                groupWidth += button->fontMetrics.size(Qt::TextHideMnemonic, button->text).width() + pad.left()
                    + pad.right() + 2;
            }
            // The group is laid out left to right here, and the parts are mirrored afterwards by
            // visualRect. In a rectangle 100 wide, a group of 64 starts at 18, its 16-pixel icon
            // covers 18 to 33 and the text runs from 37 to 81.
            const QRect group = alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(groupWidth, rect.height()), rect);
            const QRect iconRect(group.left(), group.top() + (group.height() - iconSize.height()) / 2,
                                 iconSize.width(), iconSize.height());
            painter->drawPixmap(visualRect(button->direction, rect, iconRect), pixmap);
            const QRect textRect(iconRect.right() + 1 + 3, group.top(), group.right() - iconRect.right() - 3, group.height());
            drawButtonText(button->text, option, painter, visualRect(button->direction, rect, textRect),
                           int(visualAlignment(button->direction, Qt::AlignLeft | Qt::AlignVCenter)), widget, p);
        }
        return;
    case CE_TabBarTabShape:
        drawFrame(FrameKind::Tab, option, painter, widget, p);
        return;
    case CE_TabBarTabLabel:
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            QStyleOptionTab label(*tab);
            // The text is dimmed on an unselected tab unless it is enabled and under the mouse. A
            // selected tab keeps its normal colour even when disabled.
            if (!(tab->state & State_Selected) && (!(tab->state & State_Enabled) || !(tab->state & State_MouseOver))) {
                const QColor dim = tab->palette.color(QPalette::PlaceholderText);
                // The colour is set for all palette groups so that the dimming holds whichever
                // group the text ends up being drawn with.
                label.palette.setColor(QPalette::All, QPalette::WindowText, dim);
            }
            // The base class is called directly with the altered copy. Going through the proxy
            // with the same element would lead straight back into this case and never end.
            QCommonStyle::drawControl(element, &label, painter, widget);
        }
        return;
    case CE_ProgressBar:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option)) {
            // One copy of the option serves both parts, with only its rectangle changed in
            // between. The groove is drawn first because the fill lies on top of it.
            QStyleOptionProgressBar part(*bar);
            part.rect = p->subElementRect(SE_ProgressBarGroove, option, widget);
            p->drawControl(CE_ProgressBarGroove, &part, painter, widget);
            part.rect = p->subElementRect(SE_ProgressBarContents, option, widget);
            p->drawControl(CE_ProgressBarContents, &part, painter, widget);
        }
        return;
    case CE_ProgressBarGroove:
        drawFrame(FrameKind::Plain, option, painter, widget, p);
        return;
    case CE_ProgressBarContents:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option)) {
            // Qt uses a range of 0 to 0 for a bar of unknown length. There is no fraction to show,
            // so only the groove remains visible.
            if (bar->minimum == 0 && bar->maximum == 0)
                return;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const QRect r = bar->rect;
            const int length = horizontal ? r.width() : r.height();
            // Maps the progress onto the pixels of the bar: 50 in a range of 0 to 200 over 120
            // pixels fills 30. Progress below the minimum, as after a reset, gives 0, and progress
            // above the maximum gives the full length.
            const int filled = sliderPositionFromValue(bar->minimum, bar->maximum, bar->progress, length);
            // The fill is at most 12 pixels thick at 96 DPI and is centred across the bar. A
            // thinner bar is filled over its whole thickness.
            const int thickness = qMin(horizontal ? r.height() : r.width(),
                                       int(std::lround(dpiScaled(12, option, widget))));
            // Inverted appearance and a right-to-left layout cancel each other out on a horizontal
            // bar. On a vertical bar the layout direction plays no part.
            bool reverse = bar->invertedAppearance;
            if (horizontal && bar->direction == Qt::RightToLeft)
                reverse = !reverse;
            QRect fill;
            if (horizontal) {
                const int top = r.top() + (r.height() - thickness) / 2;
                // QRect::right() is the last pixel inside the rectangle, hence the + 1. For a bar
                // from 0 to 119 with 30 pixels filled, the reversed fill starts at 90 and ends at
                // 119.
                fill = reverse ? QRect(r.right() + 1 - filled, top, filled, thickness) : QRect(r.left(), top, filled, thickness);
            } else {
                const int left = r.left() + (r.width() - thickness) / 2;
                // A vertical bar grows upwards from the bottom edge, and downwards from the top
                // when reversed.
                fill = reverse ? QRect(left, r.top(), thickness, filled) : QRect(left, r.bottom() + 1 - filled, thickness, filled);
            }
            painter->fillRect(fill, optionUserPalette(p, option, widget).brush(U::ActiveBase));
        }
        return;
    // These elements draw nothing, and listing them keeps the default branch from passing them to
    // QCommonStyle. The scroll bar's track is painted in one piece by CC_ScrollBar, so its line
    // and page parts need no painting of their own, and a progress bar shows no text.
    case CE_ProgressBarLabel:
    case CE_MenuVMargin:
    case CE_MenuHMargin:
    case CE_MenuBarEmptyArea:
    case CE_ScrollBarAddLine:
    case CE_ScrollBarSubLine:
    case CE_ScrollBarAddPage:
    case CE_ScrollBarSubPage:
    case CE_ScrollBarFirst:
    case CE_ScrollBarLast:
    case CE_FocusFrame:
        return;
    case CE_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            // An item is painted from back to front: highlight, check mark or icon, label with
            // shortcut, submenu arrow. The check column and the text area are worked out left to
            // right and then mirrored within the item's rectangle by visualRect.
            const UserPalette user = optionUserPalette(p, option, widget);
            const double fw = frameWidthOf(p, option, widget);
            // Rounded up because QRect and QMargins hold whole pixels. Rounding down could let the
            // content overlap a frame of fractional width.
            const int ifw = int(std::ceil(fw));
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                const QRect area = item->rect.marginsRemoved(scaledControlMargins(7, 0, 7, 0, option, widget));
                painter->save();
                // A separator with text becomes a heading in the control font and placeholder
                // colour, without a line. Only a separator without text gets the line.
                if (!item->text.isEmpty()) {
                    painter->setFont(font(Control));
                    painter->setPen(item->palette.color(QPalette::PlaceholderText));
                    painter->drawText(area, int(visualAlignment(item->direction, Qt::AlignLeft | Qt::AlignTop))
                                          | Qt::TextHideMnemonic | Qt::TextSingleLine | Qt::TextDontClip,
                                      item->text);
                } else {
                    painter->setPen(QPen(user.brush(U::Frame), fw));
                    const double y = QRectF(area).center().y();
                    // The + 1 takes the line to the outer edge of the last pixel, because
                    // QRect::right() names that pixel's left side.
                    painter->drawLine(QPointF(area.left(), y), QPointF(area.right() + 1, y));
                }
                painter->restore();
                return;
            }
            // Scroller, tear-off and margin items, among others, end here with nothing painted.
            // The code below handles only items that carry a label.
            if (item->menuItemType != QStyleOptionMenuItem::Normal && item->menuItemType != QStyleOptionMenuItem::DefaultItem
                && item->menuItemType != QStyleOptionMenuItem::SubMenu)
                return;
            fillSelectedBackground(option, painter, widget, p, user);
            // The frame width applies on all four sides, the scaled 7 only at the left and right.
            // With a scale of 1 and a frame of 1, the content starts 8 pixels in from the side and
            // 1 pixel down.
            const QRect content = item->rect.marginsRemoved(scaledControlMargins(7, 0, 7, 0, option, widget)
                                                            + QMargins(ifw, ifw, ifw, ifw));
            // The widget is a combo box when the rows of its popup list are drawn as menu items.
            // Such rows get no check indicator, and those without an icon reserve no icon column
            // either.
            const bool inCombo = qobject_cast<const QComboBox *>(widget);
            const bool iconsOff = QApplication::testAttribute(Qt::AA_DontShowIconsInMenus);
            // maxIconWidth is shared by the items of a menu, so labels line up whether or not an
            // item has its own icon. The result can be zero or negative, which is why the code
            // below tests for column > 0 and clamps the width.
            int column = iconsOff || (inCombo && item->icon.isNull()) ? 0 : item->maxIconWidth - 4;
            // One checkable item is enough to widen the column for the whole menu. Items that
            // cannot be checked get the same minimum, which keeps their labels aligned with the
            // others.
            if (item->menuHasCheckableItems)
                column = qMax(column, int(std::ceil(dpiScaled(12, option, widget))));
            const QRect columnRect = visualRect(item->direction, item->rect,
                                                QRect(content.left(), content.top(), qMax(column, 0), content.height()));
            if (column > 0) {
                const bool checked = item->checked;
                // An item without a visible icon shows its state as a check box or radio button.
                // An item with an icon has no room for that, so a pressed panel behind the icon
                // marks it as checked.
                if (item->icon.isNull() || iconsOff) {
                    if (item->checkType != QStyleOptionMenuItem::NotCheckable && !inCombo) {
                        QStyleOptionMenuItem box(*item);
                        const bool exclusive = item->checkType == QStyleOptionMenuItem::Exclusive;
                        const int size = p->pixelMetric(exclusive ? PM_ExclusiveIndicatorWidth : PM_IndicatorWidth, option, widget);
                        box.rect = alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(size, size), columnRect);
                        // Both flags are cleared before one is set, so the indicator follows the
                        // item's checked field alone and cannot receive On and Off together.
                        box.state = (item->state & ~(State_On | State_Off)) | (checked ? State_On : State_Off);
                        p->drawPrimitive(exclusive ? PE_IndicatorRadioButton : PE_IndicatorCheckBox, &box, painter, widget);
                    }
                } else {
                    const int iconExtent = p->pixelMetric(PM_SmallIconSize, option, widget);
                    if (checked) {
                        QStyleOption panel(*item);
                        const int fwb = p->pixelMetric(PM_DefaultFrameWidth, option, widget);
                        // The panel is larger than the icon by one frame on each side, so an icon
                        // of 16 with a frame of 1 needs 18 pixels. That can be wider than the
                        // column, and the clip below then cuts it off before it reaches the label.
                        panel.rect = alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                                 QSize(iconExtent + 2 * fwb, iconExtent + 2 * fwb), columnRect);
                        panel.state |= State_On | State_AutoRaise;
                        // setClipRect replaces the clip already on the painter, so the save and
                        // restore pair is needed to give the menu its own clip back.
                        painter->save();
                        painter->setClipRect(columnRect);
                        p->drawPrimitive(PE_PanelButtonTool, &panel, painter, widget);
                        painter->restore();
                    }
                    const QPixmap pixmap = iconPixmap(item->icon, widget, QSize(iconExtent, iconExtent), iconMode(option),
                                                      checked ? QIcon::On : QIcon::Off);
                    drawPixmapCentred(painter, columnRect, pixmap);
                }
            }
            // The label starts after the content margin, the column and a scaled gap of 8. With a
            // scale of 1, content starting at 8 and a column of 16, that is 32; without a column
            // it is 16.
            const int textStart = content.left() + (column > 0 ? column : 0) + int(std::ceil(dpiScaled(8, option, widget)));
            const QRect textRect = visualRect(item->direction, item->rect,
                                              QRect(textStart, content.top(), content.right() - textStart + 1, content.height()));
            // The same condition as in fillSelectedBackground, so ActiveText is used exactly where
            // that function has painted its fill.
            const bool highlighted = (item->state & State_Enabled) && (item->state & State_Selected);
            QString label = item->text;
            QString shortcut;
            // Qt passes the shortcut in the item's text after a tab: "Save\tCtrl+S" splits into
            // "Save" and "Ctrl+S". The last tab is the one that counts, and without a tab the
            // whole text is the label.
            const int tab = label.lastIndexOf(QLatin1Char('\t'));
            if (tab >= 0) {
                shortcut = label.mid(tab + 1);
                label = label.left(tab);
            }
            const int flags = Qt::TextHideMnemonic | Qt::TextSingleLine | Qt::TextDontClip;
            painter->save();
            painter->setFont(item->font);
            painter->setPen(highlighted ? user.color(U::ActiveText) : item->palette.color(QPalette::Text));
            // Label and shortcut share one rectangle and are aligned to opposite ends of it.
            // TextDontClip lets a long label run on rather than be cut, so the item has to be
            // sized for both.
            painter->drawText(textRect, int(visualAlignment(item->direction, Qt::AlignLeft | Qt::AlignVCenter)) | flags, label);
            // The shortcut of a submenu item is skipped because the arrow occupies the same
            // trailing end.
            if (!shortcut.isEmpty() && item->menuItemType != QStyleOptionMenuItem::SubMenu) {
                painter->setPen(highlighted ? user.color(U::ActiveText) : item->palette.color(QPalette::PlaceholderText));
                painter->drawText(textRect, int(visualAlignment(item->direction, Qt::AlignRight | Qt::AlignVCenter)) | flags,
                                  shortcut);
            }
            painter->restore();
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
                const int side = int(std::ceil(dpiScaled(12, option, widget)));
                QStyleOption arrow(*item);
                // alignedRect puts the arrow at the trailing edge for the layout direction, and
                // the arrow's own direction is switched to match, so it points outwards on either
                // side.
                arrow.rect = alignedRect(item->direction, Qt::AlignRight | Qt::AlignVCenter, QSize(side, side), content);
                drawArrow(item->direction == Qt::RightToLeft ? ArrowDirection::Left : ArrowDirection::Right, &arrow,
                          painter, 0, user.brush(iconColourGroup(option), U::MenuIconBase), widget);
            }
        }
        return;
    case CE_MenuBarItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            const UserPalette user = optionUserPalette(p, option, widget);
            fillSelectedBackground(option, painter, widget, p, user);
            const int fw = int(std::ceil(frameWidthOf(p, option, widget)));
            const QRect area = item->rect.marginsRemoved(scaledControlMargins(7, 0, 7, 0, option, widget) + QMargins(fw, fw, fw, fw));
            // An icon takes the place of the text here. A menu bar item that has both shows just
            // the icon.
            if (!item->icon.isNull()) {
                const int extent = p->pixelMetric(PM_SmallIconSize, option, widget);
                drawPixmapCentred(painter, area, iconPixmap(item->icon, widget, QSize(extent, extent), iconMode(option)));
            } else {
                const bool highlighted = (item->state & State_Enabled) && (item->state & State_Selected);
                painter->save();
                painter->setPen(highlighted ? user.color(U::ActiveText) : item->palette.color(QPalette::Text));
                painter->drawText(area, Qt::AlignCenter | Qt::TextHideMnemonic, item->text);
                painter->restore();
            }
        }
        return;
    case CE_ToolButtonLabel:
        if (const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            const QRect rect = button->rect;
            // An arrow type counts as an icon here, so an arrow button with text still goes
            // through the icon layout below.
            const bool noIcon = button->icon.isNull() && button->arrowType == Qt::NoArrow;
            // Sets the button's own font for the title and restores the painter afterwards. The
            // title is drawn from three places, and the detail text of a card, which follows it,
            // needs a different font.
            const auto drawTitle = [&](const QRect &area, int flags) {
                painter->save();
                painter->setFont(button->font);
                drawButtonText(button->text, option, painter, area, flags, widget, p);
                painter->restore();
            };
            // Text with neither icon nor arrow is centred over the whole button, whatever tool
            // button style is set. With the text-only style, an icon or arrow that is present is
            // not drawn.
            if (button->toolButtonStyle == Qt::ToolButtonTextOnly || (noIcon && !button->text.isEmpty())) {
                drawTitle(rect, Qt::AlignCenter);
                return;
            }
            const QPixmap pixmap = button->icon.isNull()
                ? QPixmap()
                : optionIconPixmap(button->icon, option, widget, button->iconSize.boundedTo(rect.size()), p);
            const auto drawIconOrArrow = [&](const QRect &area) {
                // The arrow takes precedence, so a button with both an arrow type and an icon
                // shows the arrow. Right is the fallback of the chain and is reached only for a
                // right arrow, since NoArrow is already excluded.
                if (button->arrowType != Qt::NoArrow) {
                    QStyleOption arrow(*button);
                    arrow.rect = area;
                    const ArrowDirection d = button->arrowType == Qt::UpArrow ? ArrowDirection::Up
                        : button->arrowType == Qt::DownArrow                  ? ArrowDirection::Down
                        : button->arrowType == Qt::LeftArrow                  ? ArrowDirection::Left
                                                                              : ArrowDirection::Right;
                    drawStyleArrow(d, &arrow, painter, 2, widget, p);
                } else if (!pixmap.isNull())
                    drawPixmapCentred(painter, area, pixmap);
            };
            if (button->toolButtonStyle == Qt::ToolButtonIconOnly || button->text.isEmpty()) {
                drawIconOrArrow(rect);
                return;
            }
            // An arrow without an icon has no pixmap to measure, so the button's nominal icon size
            // decides how much room it gets.
            const QSize iconSize = pixmap.isNull() ? button->iconSize : logicalSize(pixmap);
            QRect iconArea, textArea;
            int textFlags;
            if (button->toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
                // The icon strip is the icon's height plus 4 and the text gets the rest. In a
                // button 50 high with an icon of 24, the icon takes 28 and the text the remaining
                // 22.
                iconArea = QRect(rect.left(), rect.top(), rect.width(), iconSize.height() + 4);
                textArea = QRect(rect.left(), iconArea.bottom() + 1, rect.width(), rect.bottom() - iconArea.bottom());
                textFlags = Qt::AlignCenter;
            } else {
                // Any style not handled above puts the text beside the icon. Both areas are laid
                // out left to right and then mirrored, and visualAlignment flips the text
                // alignment to match, so a CardButton has its text at the far edge in either
                // direction.
                iconArea = QRect(rect.left(), rect.top(), iconSize.width() + 4, rect.height());
                textArea = QRect(iconArea.right() + 1, rect.top(), rect.right() - iconArea.right(), rect.height());
                const bool isCard = qobject_cast<const CardButton *>(widget);
                textFlags = int(visualAlignment(button->direction, (isCard ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
                iconArea = visualRect(button->direction, rect, iconArea);
                textArea = visualRect(button->direction, rect, textArea);
            }
            drawIconOrArrow(iconArea);
            const auto *card = qobject_cast<const CardButton *>(widget);
            if (card && !card->detailText().isEmpty()) {
                // Title and detail meet at the middle of the text area: the title sits at the
                // bottom of the upper half and the detail at the top of the lower. With an odd
                // height such as 41 the upper half gets 20 and the lower 21, so no row is lost.
                const int middle = textArea.top() + textArea.height() / 2;
                const QRect upper(textArea.left(), textArea.top(), textArea.width(), middle - textArea.top());
                const QRect lower(textArea.left(), middle, textArea.width(), textArea.bottom() + 1 - middle);
                // Only the horizontal part of the alignment is kept, because each half sets its
                // own vertical one. The two lines therefore stay centred under an icon and aligned
                // to the edge beside one.
                const int horizontal = textFlags & Qt::AlignHorizontal_Mask;
                drawTitle(upper, horizontal | Qt::AlignBottom);
                painter->save();
                painter->setFont(card->detailFont());
                drawButtonText(card->detailText(), option, painter, lower, horizontal | Qt::AlignTop, widget, p);
                painter->restore();
                return;
            }
            drawTitle(textArea, textFlags);
        }
        return;
    case CE_Header:
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
            // The section background goes first because label and arrow are painted on it. A part
            // whose rectangle comes back invalid is skipped.
            p->drawControl(CE_HeaderSection, option, painter, widget);
            QStyleOptionHeader part(*header);
            part.rect = p->subElementRect(SE_HeaderLabel, option, widget);
            if (part.rect.isValid())
                p->drawControl(CE_HeaderLabel, &part, painter, widget);
            if (header->sortIndicator != QStyleOptionHeader::None) {
                part.rect = p->subElementRect(SE_HeaderArrow, option, widget);
                if (part.rect.isValid())
                    p->drawPrimitive(PE_IndicatorHeaderArrow, &part, painter, widget);
            }
        }
        return;
    case CE_HeaderSection:
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
            const UserPalette user = optionUserPalette(p, option, widget);
            // A header whose parent is a table view is drawn as cells of the grid. Elsewhere it is
            // drawn as a free-standing strip with rounded ends.
            const bool inTable = widget && qobject_cast<const QTableView *>(widget->parentWidget());
            QRectF rect(header->rect);
            Pylon::CornerRadii radii{0, 0, 0, 0};
            if (inTable) {
                // The grid lines come from painting in two layers: the whole section is filled
                // with the grid colour, and the button colour then covers all but a border one
                // frame wide.
                painter->fillRect(header->rect, user.brush(U::TableGrid));
                const double fw = frameWidthOf(p, option, widget);
                rect.adjust(fw, fw, -fw, -fw);
            } else {
                rect = rect.marginsRemoved(dpiScaledMargins(QMarginsF(0, 1, 0, 1), option, widget));
                const double r = dpiScaled(2, option, widget);
                // Only the outer ends of the strip are rounded, and a lone section counts as both
                // ends. In a right-to-left layout the first section is at the right, hence the
                // swap. After it, the first and third radii belong to the left end and the second
                // and fourth to the right.
                bool first = header->position == QStyleOptionHeader::Beginning;
                bool last = header->position == QStyleOptionHeader::End;
                if (header->position == QStyleOptionHeader::OnlyOneSection)
                    first = last = true;
                if (header->direction == Qt::RightToLeft)
                    std::swap(first, last);
                radii = {first ? r : 0, last ? r : 0, first ? r : 0, last ? r : 0};
            }
            Pylon::drawRoundedRect(painter, rect, Qt::NoPen, header->palette.brush(QPalette::Button), radii);
        }
        return;
    case CE_HeaderLabel:
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
            QRect textRect = header->rect;
            if (!header->icon.isNull()) {
                const int extent = p->pixelMetric(PM_SmallIconSize, option, widget);
                const int margin = p->pixelMetric(PM_HeaderMargin, option, widget);
                const QPixmap pixmap = iconPixmap(header->icon, widget, QSize(extent, extent), iconMode(option));
                // The icon is placed as a box with the header margin on each side, so an icon of
                // 16 with a margin of 2 takes 20. The text begins or ends where this box does,
                // which gives the gap between them.
                const QSize box = logicalSize(pixmap) + QSize(2 * margin, 2 * margin);
                // A centred icon would lie on the text. Without a horizontal flag, alignedRect
                // falls back to the leading edge, so the text can take the rest of the section.
                Qt::Alignment align = header->iconAlignment;
                if (!header->text.isEmpty())
                    align &= ~Qt::AlignHCenter;
                const QRect boxRect = alignedRect(header->direction, align, box, header->rect);
                drawPixmapCentred(painter, boxRect, pixmap);
                // The icon may be at either end depending on alignment and direction, so its
                // centre is compared with that of the section and the text is cut back on that
                // side.
                if (boxRect.center().x() < header->rect.center().x())
                    textRect.setLeft(boxRect.right() + 1);
                else
                    textRect.setRight(boxRect.left() - 1);
            }
            drawItemText(painter, textRect.marginsRemoved(scaledControlMargins(3, 0, 3, 0, option, widget)),
                         int(header->textAlignment), header->palette, header->state & State_Enabled, header->text,
                         QPalette::ButtonText);
        }
        return;
    case CE_Splitter:
        painter->fillRect(option->rect, optionUserPalette(p, option, widget).brush(U::Frame));
        return;
    case CE_ScrollBarSlider:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            QStyleOptionSlider slider(*bar);
            // The state flags describe the scroll bar as a whole. Unless the slider is the active
            // part, hover and pressed are cleared, otherwise pointing at the groove would light up
            // the slider too.
            if (!(bar->activeSubControls & SC_ScrollBarSlider)) {
                slider.state &= ~(State_MouseOver | State_Sunken);
                slider.state |= State_Raised;
            }
            drawFrame(FrameKind::ScrollSlider, &slider, painter, widget, p);
        }
        return;
    case CE_ComboBoxLabel:
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
            QRect field = p->subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
            if (!combo->currentIcon.isNull()) {
                const QPixmap pixmap = iconPixmap(combo->currentIcon, widget, combo->iconSize.boundedTo(field.size()),
                                                  iconMode(option));
                const QRect iconRect = alignedRect(combo->direction, Qt::AlignLeft | Qt::AlignVCenter,
                                                   logicalSize(pixmap), field);
                painter->drawPixmap(iconRect, pixmap);
                // Takes the icon and a gap of 4 off the leading side. With a field from 0 to 99
                // and an icon of 16, the text gets 20 to 99, mirrored in a right-to-left layout.
                field = visualRect(combo->direction, field,
                                   QRect(field.left() + iconRect.width() + 4, field.top(),
                                         field.width() - iconRect.width() - 4, field.height()));
            }
            // An editable combo box shows its text in a line edit of its own, and drawing it here
            // as well would double it. The text uses the painter's current pen and font, so the
            // caller has to set both.
            if (!combo->editable)
                painter->drawText(field.marginsRemoved(scaledControlMargins(3, 0, 3, 0, option, widget)),
                                  int(visualAlignment(combo->direction, Qt::AlignLeft | Qt::AlignVCenter)),
                                  combo->currentText);
        }
        return;
    case CE_ToolBar:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionToolBar *>(option)) {
            const QWidget *parent = widget ? widget->parentWidget() : nullptr;
            if (!qobject_cast<const QMainWindow *>(parent)) {
                QStyleOptionFrame frame;
                // Assigns just the QStyleOption part, such as rectangle, state and palette. The
                // fields that belong to the frame have to be filled in one by one afterwards.
                frame.QStyleOption::operator=(*bar);
                frame.lineWidth = bar->lineWidth;
                frame.midLineWidth = bar->midLineWidth;
                p->drawPrimitive(PE_PanelToolBar, &frame, painter, widget);
            } else if (bar->toolBarArea == Qt::TopToolBarArea && (bar->state & State_Horizontal)) {
                // Inside a main window, a horizontal bar in the top area gets just two lines, at
                // its upper and lower edges. Bars in the other areas get nothing painted here.
                const QBrush line = optionUserPalette(p, option, widget).brush(U::Frame);
                painter->fillRect(QRect(bar->rect.left(), bar->rect.top(), bar->rect.width(), bar->lineWidth), line);
                painter->fillRect(QRect(bar->rect.left(), bar->rect.bottom() + 1 - bar->lineWidth, bar->rect.width(),
                                        bar->lineWidth), line);
            }
        }
        return;
    case CE_HeaderEmptyArea:
        painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
        return;
    case CE_ShapedFrame:
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
            // This is Qt's private class for the popup of a combo box. There is no public type to
            // cast to, so it is recognised by name, and it gets the frame of a menu.
            if (widget && widget->inherits("QComboBoxPrivateContainer")) {
                drawFrame(FrameKind::Menu, option, painter, widget, p);
                return;
            }
            QFrame::Shape shape = frame->frameShape;
            // Scroll areas are handled before the switch on the shape. Their corners are rounded
            // only when the Rounded feature is set, even for StyledPanel, which on other widgets
            // is rounded regardless.
            if (qobject_cast<const QAbstractScrollArea *>(widget) && shape != QFrame::NoFrame) {
                drawFrame((frame->features & QStyleOptionFrame::Rounded) ? FrameKind::Rounded : FrameKind::Plain, option,
                          painter, widget, p);
                return;
            }
            switch (shape) {
            case QFrame::Box:
                drawFrame((frame->features & QStyleOptionFrame::Rounded) ? FrameKind::Rounded : FrameKind::Plain, option,
                          painter, widget, p);
                return;
            case QFrame::Panel:
            case QFrame::StyledPanel:
                drawFrame(FrameKind::Rounded, option, painter, widget, p);
                return;
            case QFrame::WinPanel:
                // Calls the base class rather than the proxy, which would come back to this case
                // with the same arguments.
                QCommonStyle::drawControl(element, option, painter, widget);
                return;
            case QFrame::HLine:
            case QFrame::VLine: {
                // The centre is taken in floating point, so a line in a frame 3 pixels high runs
                // at 1.5, the middle of the second row, rather than on a pixel boundary.
                const QRectF r(frame->rect);
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(QPen(optionUserPalette(p, option, widget).brush(U::Frame), frame->lineWidth, Qt::SolidLine,
                                     (frame->features & QStyleOptionFrame::Rounded) ? Qt::RoundCap : Qt::SquareCap));
                if (shape == QFrame::HLine)
                    painter->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
                else
                    painter->drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
                painter->restore();
                return;
            }
            default:
                return;
            }
        }
        return;
    default:
        // Standard elements numbered above CE_ShapedFrame draw nothing. The ones below that have
        // no case here go to QCommonStyle, as do custom elements from CE_CustomBase upwards.
        if (element > CE_ShapedFrame && element < CE_CustomBase)
            return;
        QCommonStyle::drawControl(element, option, painter, widget);
        return;
    }
}

// Draws controls made up of several parts. Each part takes its rectangle from subControlRect
// through the proxy, so painting agrees with the geometry used for hit testing. State flags apply
// to the control as a whole, and the code narrows them in a copy before it draws a single part.
void Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                               const QWidget *widget) const
{
    if (!option)
        return;
    const QStyle *p = proxy();
    switch (control) {
    case CC_SpinBox:
        if (const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
            if (spin->frame) {
                QStyleOptionFrame frame;
                // Copies the common option fields only. The frame's rectangle, line width and
                // shape are set below, and the border is then drawn as a line edit panel, so spin
                // boxes and text fields look alike.
                frame.QStyleOption::operator=(*spin);
                frame.rect = p->subControlRect(CC_SpinBox, spin, SC_SpinBoxFrame, widget);
                frame.lineWidth = p->pixelMetric(PM_SpinBoxFrameWidth, option, widget);
                frame.frameShape = QFrame::StyledPanel;
                p->drawPrimitive(PE_PanelLineEdit, &frame, painter, widget);
            }
            // Ties each button to its primitive and to the flag that says whether a step in that
            // direction is possible, so one loop can draw both.
            const struct
            {
                SubControl sub;
                PrimitiveElement element;
                QAbstractSpinBox::StepEnabledFlag step;
            } buttons[] = {{SC_SpinBoxUp, PE_IndicatorSpinUp, QAbstractSpinBox::StepUpEnabled},
                           {SC_SpinBoxDown, PE_IndicatorSpinDown, QAbstractSpinBox::StepDownEnabled}};
            for (const auto &b : buttons) {
                if (!(spin->subControls & b.sub))
                    continue;
                QStyleOptionSpinBox part(*spin);
                part.rect = p->subControlRect(CC_SpinBox, spin, b.sub, widget);
                if (part.rect.isEmpty())
                    continue;
                // At the maximum, for example, the up button is drawn disabled while the down
                // button stays live. The palette's group is switched along with the state flag
                // because colours read from the palette follow its current group, not the state.
                if (!(spin->stepEnabled & b.step)) {
                    part.state &= ~State_Enabled;
                    part.palette.setCurrentColorGroup(QPalette::Disabled);
                }
                // Hover and pressed apply only to the button under the mouse. Without this,
                // pressing one button would show both as pressed.
                if (!(spin->activeSubControls & b.sub)) {
                    part.state &= ~(State_MouseOver | State_Sunken);
                    part.state |= State_Raised;
                } else if (spin->state & State_Sunken)
                    part.state |= State_On | State_Sunken;
                p->drawPrimitive(b.element, &part, painter, widget);
            }
        }
        return;
    case CC_ComboBox:
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
            if (combo->frame) {
                QStyleOptionFrame frame;
                frame.QStyleOption::operator=(*combo);
                frame.rect = p->subControlRect(CC_ComboBox, combo, SC_ComboBoxFrame, widget);
                frame.lineWidth = p->pixelMetric(PM_ComboBoxFrameWidth, option, widget);
                frame.frameShape = QFrame::StyledPanel;
                // The flag lets the line edit panel tell a plain drop-down list from a combo box
                // that accepts typing.
                if (!combo->editable)
                    frame.state |= State_ReadOnly;
                p->drawPrimitive(PE_PanelLineEdit, &frame, painter, widget);
            }
            if (combo->subControls & SC_ComboBoxArrow) {
                QStyleOptionComboBox arrow(*combo);
                arrow.rect = p->subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
                // A combo box that is not editable acts as one large button, so its arrow reacts
                // to the mouse anywhere on it. In an editable one the arrow is a separate target
                // and reacts only when it is the active part.
                if (combo->editable && !(combo->activeSubControls & SC_ComboBoxArrow)) {
                    arrow.state &= ~(State_MouseOver | State_Sunken);
                    arrow.state |= State_Raised;
                } else if (combo->state & State_Sunken)
                    arrow.state |= State_On | State_Sunken;
                p->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
            }
        }
        return;
    case CC_ScrollBar:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            if (bar->subControls & SC_ScrollBarGroove)
                drawFrame(FrameKind::ScrollGroove, option, painter, widget, p);
            if (bar->subControls & SC_ScrollBarSlider) {
                QStyleOptionSlider slider(*bar);
                // The slider's rectangle is calculated here, but hover and pressed are sorted out
                // in CE_ScrollBarSlider, which still needs activeSubControls from this copy.
                slider.rect = p->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
                if (slider.rect.isValid())
                    p->drawControl(CE_ScrollBarSlider, &slider, painter, widget);
            }
        }
        return;
    case CC_Slider:
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const UserPalette user = optionUserPalette(p, option, widget);
            const QRect groove = p->subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
            const QRect handle = p->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
            const bool horizontal = slider->orientation == Qt::Horizontal;
            if (slider->subControls & SC_SliderGroove) {
                // The groove is split at the centre of the handle, so the seam between the two
                // colours lies under the handle, which is painted last.
                const QPointF c = QRectF(handle).center();
                QRectF first(groove), second(groove);
                if (horizontal) {
                    first.setRight(c.x());
                    second.setLeft(c.x());
                } else {
                    first.setBottom(c.y());
                    second.setTop(c.y());
                }
                QBrush lead = slider->palette.brush(QPalette::Highlight);
                QBrush rest = user.brush(U::SliderBase);
                // The highlight belongs to the part between the minimum and the handle. An
                // upside-down slider has its minimum at the right or bottom, as an ordinary
                // vertical QSlider does, so the two brushes change places.
                if (slider->upsideDown)
                    std::swap(lead, rest);
                painter->fillRect(first, lead);
                painter->fillRect(second, rest);
            }
            if ((slider->subControls & SC_SliderTickmarks) && slider->tickPosition != QSlider::NoTicks) {
                // Without a tick interval of its own the slider marks its page steps. If that is
                // zero as well no marks are drawn, since the loop below would never advance.
                const int interval = slider->tickInterval > 0 ? slider->tickInterval : slider->pageStep;
                if (interval > 0) {
                    const int length = int(std::lround(dpiScaled(2, option, widget)));
                    const int space = p->pixelMetric(PM_SliderSpaceAvailable, option, widget);
                    const int offset = p->pixelMetric(PM_SliderTickmarkOffset, option, widget);
                    const int thickness = p->pixelMetric(PM_SliderThickness, option, widget);
                    const int above = (slider->tickPosition & QSlider::TicksAbove) ? offset + length : 0;
                    const int below = (slider->tickPosition & QSlider::TicksBelow) ? offset + length : 0;
                    // The marks are placed in a box centred in the slider: the travel length along
                    // the axis, and the slider thickness plus the marks across it. A thickness of
                    // 16 with an offset of 4 and marks 2 long on both sides makes 16 + 6 + 6 = 28.
                    const QSize boxSize = horizontal ? QSize(space, thickness + above + below)
                                                     : QSize(thickness + above + below, space);
                    const QRect box = alignedRect(Qt::LeftToRight, Qt::AlignCenter, boxSize, slider->rect);
                    painter->save();
                    // A 64-bit counter keeps v += interval from overflowing when the maximum is
                    // close to the largest int. Marks are counted from the minimum, so a range of
                    // 0 to 10 with an interval of 4 has marks at 0, 4 and 8 and none at 10.
                    for (qint64 v = slider->minimum; v <= slider->maximum; v += interval) {
                        const int pos = sliderPositionFromValue(slider->minimum, slider->maximum, int(v), space,
                                                                slider->upsideDown);
                        // Marks up to the current position take the highlight colour. The
                        // comparison uses values rather than pixels, so it also holds for an
                        // upside-down slider.
                        QPen pen(v <= slider->sliderPosition ? slider->palette.color(QPalette::Highlight)
                                                             : user.color(U::Frame));
                        pen.setCosmetic(true);
                        painter->setPen(pen);
                        if (horizontal) {
                            const int x = box.left() + pos;
                            // Marks sit at the outer edges of the box, away from the handle. For a
                            // vertical slider, above means left and below means right.
                            if (above)
                                painter->drawLine(x, box.top(), x, box.top() + length - 1);
                            if (below)
                                painter->drawLine(x, box.bottom() - length + 1, x, box.bottom());
                        } else {
                            const int y = box.top() + pos;
                            if (above)
                                painter->drawLine(box.left(), y, box.left() + length - 1, y);
                            if (below)
                                painter->drawLine(box.right() - length + 1, y, box.right(), y);
                        }
                    }
                    painter->restore();
                }
            }
            if (slider->subControls & SC_SliderHandle) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                // The ring appears only when focus arrived by keyboard, so clicking the handle
                // does not add one.
                const bool keyboardFocus = (slider->state & State_HasFocus) && (slider->state & State_KeyboardFocusChange);
                const double w = dpiScaled(1.5, option, widget);
                QRectF circle(handle);
                if (keyboardFocus) {
                    painter->setPen(QPen(user.brush(U::AlternateHighlight), w));
                    // A pen is centred on the outline, so half its width would fall outside the
                    // handle. With a handle of 16 and a pen of 1.5, the outline shrinks to 14.5
                    // and the ring's outer edge is back at 16.
                    circle.adjust(w / 2, w / 2, -w / 2, -w / 2);
                } else
                    painter->setPen(Qt::NoPen);
                painter->setBrush(slider->palette.brush(QPalette::Highlight));
                painter->drawEllipse(circle);
                painter->restore();
            }
        }
        return;
    case CC_ToolButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            const QRect buttonRect = p->subControlRect(CC_ToolButton, button, SC_ToolButton, widget);
            const QRect menuRect = p->subControlRect(CC_ToolButton, button, SC_ToolButtonMenu, widget);
            const bool hasMenuControl = button->subControls & SC_ToolButtonMenu;
            if (button->subControls & SC_ToolButton) {
                QStyleOptionToolButton panel(*button);
                panel.rect = buttonRect;
                if (button->arrowType != Qt::NoArrow && button->toolButtonStyle != Qt::ToolButtonTextOnly)
                    panel.state |= State_AutoRaise;
                p->drawPrimitive(PE_PanelButtonTool, &panel, painter, widget);
            }
            // A raised button keeps its label inside the frame. An auto-raise button gives the
            // label the whole rectangle.
            const int fw = (button->state & State_AutoRaise) ? 0 : p->pixelMetric(PM_DefaultFrameWidth, option, widget);
            QStyleOptionToolButton label(*button);
            label.rect = buttonRect.adjusted(fw, fw, -fw, -fw);
            if (hasMenuControl) {
                // Leaves one free pixel between the label and the menu part. If the menu part
                // starts at 80, the label ends at 78; in a right-to-left layout a menu part ending
                // at 19 puts the label's start at 21.
                if (button->direction == Qt::RightToLeft)
                    label.rect.setLeft(menuRect.right() + 2);
                else
                    label.rect.setRight(menuRect.left() - 2);
            }
            p->drawControl(CE_ToolButtonLabel, &label, painter, widget);
            if (hasMenuControl) {
                QStyleOptionToolButton menu(*button);
                menu.rect = menuRect;
                menu.state |= State_AutoRaise;
                // The menu part is drawn disabled when the button has no menu. When it has one but
                // the mouse is on the main part, only hover and pressed are cleared, so the two
                // halves react separately.
                if (!(button->features & QStyleOptionToolButton::HasMenu)) {
                    menu.state &= ~(State_Enabled | State_Sunken);
                    menu.state |= State_Raised;
                } else if (!(button->activeSubControls & SC_ToolButtonMenu)) {
                    menu.state &= ~(State_MouseOver | State_Sunken);
                    menu.state |= State_Raised;
                }
                p->drawPrimitive(PE_IndicatorButtonDropDown, &menu, painter, widget);
            } else if ((button->features & QStyleOptionToolButton::HasMenu)
                       && !(button->features & QStyleOptionToolButton::PopupDelay)) {
                const double side = dpiScaled(4, option, widget);
                // A button whose menu opens without delay, but which has no separate menu part, is
                // marked with a small triangle in the trailing bottom corner. At a scale of 1, a
                // 30 by 30 button at the origin gets the corners (28, 28), (24, 28) and (28, 24).
                const QRectF inner = QRectF(buttonRect).adjusted(dpiScaled(2, option, widget), dpiScaled(2, option, widget),
                                                                 -dpiScaled(2, option, widget), -dpiScaled(2, option, widget));
                QPolygonF mark;
                if (button->direction == Qt::RightToLeft)
                    mark << inner.bottomLeft() << inner.bottomLeft() + QPointF(side, 0) << inner.bottomLeft() - QPointF(0, side);
                else
                    mark << inner.bottomRight() << inner.bottomRight() - QPointF(side, 0) << inner.bottomRight() - QPointF(0, side);
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(optionUserPalette(p, option, widget).brush(iconColourGroup(option), U::MenuIconBase));
                painter->drawPolygon(mark);
                painter->restore();
            }
        }
        return;
    case CC_GroupBox:
        if (const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option)) {
            if (box->subControls & SC_GroupBoxFrame) {
                QStyleOptionFrame frame;
                frame.QStyleOption::operator=(*box);
                frame.rect = p->subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
                frame.lineWidth = box->lineWidth;
                frame.midLineWidth = box->midLineWidth;
                frame.features = box->features;
                p->drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
            }
            if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
                painter->save();
                painter->setFont(font(Control));
                // A valid textColor is set as the pen, and the text below is then drawn with
                // NoRole, which names no palette role to compete with that pen. Without a valid
                // colour the painter's existing pen is kept.
                if (box->textColor.isValid())
                    painter->setPen(box->textColor);
                drawItemText(painter, p->subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget),
                             int(box->textAlignment) | Qt::AlignVCenter | Qt::TextHideMnemonic, box->palette,
                             box->state & State_Enabled, box->text, QPalette::NoRole);
                painter->restore();
            }
            if (box->subControls & SC_GroupBoxCheckBox) {
                QStyleOptionButton check;
                // The check box takes its state from the group box option through this copy,
                // including the On or Off flag, so only the rectangle has to be replaced.
                check.QStyleOption::operator=(*box);
                check.rect = p->subControlRect(CC_GroupBox, box, SC_GroupBoxCheckBox, widget);
                p->drawPrimitive(PE_IndicatorCheckBox, &check, painter, widget);
            }
        }
        return;
    default:
        QCommonStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
}

} // namespace Tessella
