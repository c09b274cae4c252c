// The measuring side of the style: pixel metrics, hints, contents sizes and the rectangles of
// sub-elements and sub-controls. Every length is pixels at 96 DPI, scaled for the option's
// or widget's device.

#include "style/style.h"
#include "style/style_internal.h"

#include "fonts/fonts.h"
#include "scaling/dpi.h"
#include "widgets/card_button.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressDialog>
#include <QStyleOption>
#include <QTableView>
#include <QWizard>

#include <cmath>

namespace Tessella {

namespace {

// Answers Qt's questions about lengths, behaviour, sizes and positions, so widgets are laid out
// around what the style paints. pixelMetric is the base: the size and rectangle code mostly reads
// it through proxy(), so a proxy style that overrides one metric shifts whatever depends on it.
// contentsSize wraps padding, marks and frames around given contents, while elementRect and
// subControlRect take a finished rectangle apart again, so a length changed on one side usually
// needs its counterpart changed too. sizeFromContents and subElementRect are thin entry points to
// contentsSize and elementRect. Several cases hand over to QCommonStyle or start from its result.
int scaledInt(double value, const QStyleOption *option, const QWidget *widget)
{
    return int(std::lround(dpiScaled(value, option, widget)));
}

// Rounds up where scaledInt rounds to nearest, so a minimum never falls below its scaled length: a
// scaled value of 1.25 gives 2 here and 1 there.
int scaledCeil(double value, const QStyleOption *option, const QWidget *widget)
{
    return int(std::ceil(dpiScaled(value, option, widget)));
}

// Rounds each side by itself rather than the total, so equal left and right values stay equal and
// the padding remains symmetric after scaling.
QMargins scaledMargins(double l, double t, double r, double b, const QStyleOption *option, const QWidget *widget)
{
    const QMarginsF m = dpiScaledMargins(QMarginsF(l, t, r, b), option, widget);
    return QMargins(int(std::lround(m.left())), int(std::lround(m.top())), int(std::lround(m.right())),
                    int(std::lround(m.bottom())));
}

// Adds the margins on both sides with no lower limit, so negative margins would shrink the size.
QSize grown(const QSize &size, const QMargins &m)
{
    return QSize(size.width() + m.left() + m.right(), size.height() + m.top() + m.bottom());
}

// Walks up from the parent, so the widget itself is not tested, and a null widget gives false.
// Class names are matched as strings through the meta-object, which also accepts subclasses.
bool hasAncestorOfClass(const QWidget *widget, const char *className, const char *stopAt = nullptr)
{
    for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        // The stop class is tested before the wanted one, so the walk ends at the nearest stopAt
        // ancestor and whatever lies above it has no influence.
        if (stopAt && w->inherits(stopAt))
            return false;
        if (w->inherits(className))
            return true;
    }
    return false;
}

} // namespace

double frameWidthOf(const QStyle *style, const QStyleOption *option, const QWidget *widget)
{
    // The cast gives null for a null option and for options of another type. View item, header and
    // menu item options therefore end up with the default frame width below, which is 1 unless a
    // proxy style changes it.
    if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
        if (frame->version >= 3)
            return (frame->features & QStyleOptionFrame::Flat) ? 0 : frame->lineWidth;
    }
    return style->pixelMetric(QStyle::PM_DefaultFrameWidth, option, widget);
}

// Lengths passed through s() are scaled and rounded to the nearest pixel. Metrics built from other
// metrics ask proxy() for them, so an override in a proxy style carries through to the derived
// values.
int Style::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    const auto s = [&](double v) { return scaledInt(v, option, widget); };
    switch (metric) {
    case PM_ButtonMargin:
    case PM_DockWidgetHandleExtent:
    case PM_MenuHMargin:
    case PM_MenuVMargin:
    case PM_HeaderMargin:
    case PM_ToolBarItemMargin:
    case PM_DockWidgetTitleBarButtonMargin:
        return s(3);
    case PM_MenuButtonIndicator:
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
    case PM_HeaderMarkSize:
        return s(12);
    case PM_DefaultFrameWidth:
    case PM_SpinBoxFrameWidth:
    case PM_ComboBoxFrameWidth:
    case PM_DockWidgetSeparatorExtent:
    case PM_DockWidgetFrameWidth:
    case PM_TabBarBaseOverlap:
    case PM_MenuPanelWidth:
    case PM_MdiSubWindowFrameWidth:
    case PM_ToolBarFrameWidth:
        // Returned without scaling, so these frames, separators and overlaps remain one device
        // pixel wide at any DPI.
        return 1;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
    case PM_TabBarTabOverlap:
    case PM_TabBarBaseHeight:
    case PM_MenuBarPanelWidth:
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
    case PM_FocusFrameVMargin:
    case PM_FocusFrameHMargin:
        return 0;
    // Looks for the closest item view above the scroll bar; the break makes that view decide
    // alone. A framed view whose frame also surrounds the bars gets a bar of 16, everything else
    // 20. The slider in subControlRect is 12 thick and starts 4 pixels in, so a 20 pixel bar
    // leaves 4 on the far side and a 16 pixel bar leaves none.
    case PM_ScrollBarExtent: {
        for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
            if (const auto *view = qobject_cast<const QAbstractItemView *>(w)) {
                if (view->frameShape() != QFrame::NoFrame
                    && !proxy()->styleHint(SH_ScrollView_FrameOnlyAroundContents, option, widget))
                    return s(16);
                break;
            }
        }
        return s(20);
    }
    case PM_ScrollBarSliderMin:
        return s(29);
    case PM_SliderThickness:
    case PM_SliderControlThickness:
        return s(14);
    // Adds 100 to the handle's side, 114 in total at 96 DPI. The handle rectangle in
    // subControlRect doesn't use this value; it takes its size from PM_SliderControlThickness.
    case PM_SliderLength:
        return proxy()->pixelMetric(PM_SliderControlThickness, option, widget) + s(100);
    case PM_SliderTickmarkOffset:
        return s(2);
    // The distance the handle's centre can travel: the slider's length less one handle side, since
    // half a handle must fit beyond each end. A slider 214 long with a 14 pixel handle leaves 200.
    // Without a slider option there is no length to measure, so the result is 0.
    case PM_SliderSpaceAvailable:
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const int along = slider->orientation == Qt::Horizontal ? slider->rect.width() : slider->rect.height();
            return along - proxy()->pixelMetric(PM_SliderControlThickness, option, widget);
        }
        return 0;
    case PM_TabBarTabHSpace:
    case PM_TabBarTabVSpace: {
        // The padding and the frame are counted on both sides and rounded up once at the end. At
        // 96 DPI with a frame of 1, that is 7 + 1 + 7 + 1 = 16 horizontally and 3 + 1 + 3 + 1 = 8
        // vertically.
        const QMarginsF m = dpiScaledMargins(QMarginsF(7, 3, 7, 3), option, widget);
        const double fw = proxy()->pixelMetric(PM_DefaultFrameWidth, option, widget);
        return metric == PM_TabBarTabHSpace ? int(std::ceil(m.left() + fw + m.right() + fw))
                                            : int(std::ceil(m.top() + fw + m.bottom() + fw));
    }
    case PM_SplitterWidth:
        return s(1);
    // Derived from the button size so that the buttons fit with 6 pixels to spare: 24 + 6 = 30 at
    // 96 DPI.
    case PM_TitleBarHeight:
        return proxy()->pixelMetric(PM_TitleBarButtonSize, option, widget) + s(6);
    case PM_MenuTearoffHeight:
        return int(std::ceil(frameWidthOf(proxy(), option, widget))) + 2 * s(3);
    case PM_ToolBarItemSpacing:
        return s(4);
    case PM_ToolBarSeparatorExtent:
        return int(std::ceil(frameWidthOf(proxy(), option, widget)));
    case PM_ToolBarExtensionExtent: {
        int extent = proxy()->pixelMetric(PM_ButtonIconSize, option, widget);
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        // A button counts as flat through its own features or through the auto-raise state;
        // SE_PushButtonContents applies the same test. Flat ones have no frame to make room for,
        // so the extent is the bare icon size of 16, against 16 + 2 * 1 = 18 with a frame.
        const bool flat = (button && (button->features & (QStyleOptionButton::Flat | QStyleOptionButton::CommandLinkButton)))
            || (option && (option->state & State_AutoRaise));
        if (!flat)
            extent += 2 * proxy()->pixelMetric(PM_DefaultFrameWidth, option, widget);
        return extent;
    }
    case PM_TabBarScrollButtonWidth:
    case PM_ListViewIconSize:
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
    case PM_TabCloseIndicatorWidth:
    case PM_TabCloseIndicatorHeight:
    case PM_TitleBarButtonIconSize:
        return s(16);
    case PM_ToolBarIconSize:
    case PM_LargeIconSize:
        return s(32);
    case PM_ToolTipLabelFrameWidth:
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
    case PM_LayoutLeftMargin:
    case PM_LayoutTopMargin:
    case PM_LayoutRightMargin:
    case PM_LayoutBottomMargin:
    case PM_LayoutHorizontalSpacing:
    case PM_LayoutVerticalSpacing:
        return s(8);
    case PM_ScrollView_ScrollBarSpacing:
        // A framed scroll area gets no gap between contents and scroll bar. Unframed areas, and
        // calls without a scroll area, get 4 pixels at 96 DPI.
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget)) {
            if (area->frameShape() != QFrame::NoFrame)
                return 0;
        }
        return s(4);
    case PM_TitleBarButtonSize:
        return s(24);
    default:
        return QCommonStyle::pixelMetric(metric, option, widget);
    }
}

int Style::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                     QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_ScrollBar_ScrollWhenPointerLeavesControl:
    case SH_Slider_SnapToValue:
    case SH_PrintDialog_RightAlignButtons:
    case SH_FontDialog_SelectAssociatedText:
    case SH_Menu_SpaceActivatesItem:
    case SH_MenuBar_AltKeyNavigation:
    case SH_ComboBox_ListMouseTracking:
    case SH_Menu_MouseTracking:
    case SH_MenuBar_MouseTracking:
    case SH_ItemView_ChangeHighlightOnFocus:
    case SH_Widget_ShareActivation:
    case SH_TitleBar_NoBorder:
    case SH_Slider_StopMouseOverSlider:
    case SH_Menu_Scrollable:
    case SH_TabBar_PreferNoArrows:
    case SH_ScrollBar_LeftClickAbsolutePosition:
    case SH_DrawMenuBarSeparator:
    case SH_TitleBar_AutoRaise:
    case SH_ItemView_ShowDecorationSelected:
    case SH_Menu_KeyboardSearch:
    case SH_ItemView_MovementWithoutUpdatingSelection:
    case SH_ItemView_ArrowKeysNavigateIntoChildren:
    case SH_Menu_FadeOutOnHide:
    case SH_Menu_SupportsSections:
    case SH_Menu_SubMenuUniDirection:
    case SH_Menu_SubMenuResetWhenReenteringParent:
    // Matches subControlRect, which places the up and down buttons within the rectangle left after
    // the spin box frame is removed.
    case SH_SpinBox_ButtonsInsideFrame:
        return 1;
    // The result is a Qt::FocusPolicy: buttons take focus through the Tab key but not from a mouse
    // click.
    case SH_Button_FocusPolicy:
        return Qt::TabFocus;
    case SH_TabBar_ElideMode:
        return Qt::ElideRight;
    case SH_WizardStyle:
        return QWizard::ModernStyle;
    case SH_EtchDisabledText:
    case SH_ScrollBar_MiddleClickAbsolutePosition:
    case SH_MainWindow_SpaceBelowMenuBar:
    case SH_Menu_AllowActiveAndDisabled:
    // PM_ScrollBarExtent reads this hint through the proxy. Answering 1 would turn the scroll bars
    // of framed item views from 16 to 20 pixels wide.
    case SH_ScrollView_FrameOnlyAroundContents:
    case SH_ToolBox_SelectedPageTitleBold:
    case SH_UnderlineShortcut:
    case SH_Menu_FillScreenWithScroll:
    case SH_TitleBar_ModifyNotification:
    case SH_RubberBand_Mask:
    case SH_Slider_PageSetButtons:
    case SH_DialogButtonBox_ButtonsHaveIcons:
    case SH_MessageBox_CenterButtons:
    case SH_Menu_SelectionWrap:
    case SH_Menu_FlashTriggeredItem:
    // Zero is an enum value here, not a plain "off": it is QFormLayout::FieldsStayAtSizeHint, so
    // form fields don't grow beyond their size hints by default.
    case SH_FormLayoutFieldGrowthPolicy:
    case SH_DockWidget_ButtonsHaveFrame:
    case SH_Menu_SubMenuSloppySelectOtherActions:
        return 0;
    case SH_ProgressDialog_TextLabelAlignment:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case SH_Slider_AbsoluteSetButtons:
        return Qt::LeftButton | Qt::MiddleButton;
    case SH_MessageBox_TextInteractionFlags:
        return Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse;
    // Only a combo box that can't be edited gets the menu-like popup. An editable one, or a call
    // without a combo box option, gets the ordinary drop-down list.
    case SH_ComboBox_Popup: {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        return combo && !combo->editable ? 1 : 0;
    }
    // Colour hints travel as an int holding the packed RGBA value, so an opaque colour comes out
    // negative and has to be cast back to QRgb. The most specific source wins: the widget's
    // foreground role, then the option's text colour, then the style's own palette.
    case SH_GroupBox_TextLabelColor:
        if (widget)
            return int(widget->palette().color(widget->foregroundRole()).rgba());
        if (option)
            return int(option->palette.color(QPalette::Text).rgba());
        return int(m_palette.qt.color(QPalette::Text).rgba());
    case SH_Table_GridLineColor:
        return int(optionUserPalette(this, option, widget).color(UserPalette::TableGrid).rgba());
    case SH_LineEdit_PasswordCharacter:
        // The code point of the bullet character, which line edits show in place of typed password
        // characters.
        return 0x2022;
    default:
        return QCommonStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize Style::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                              const QWidget *widget) const
{
    return contentsSize(type, option, contents, widget);
}

// Each case starts from the contents the widget reports and adds what this style paints around
// them. Where a case needs its own option type and the cast fails, the contents come back
// unchanged. The order inside a case matters: a minimum applied before the padding is a minimum
// for the inner part only.
QSize Style::contentsSize(ContentsType type, const QStyleOption *option, const QSize &contents,
                          const QWidget *widget) const
{
    const auto sc = [&](double v) { return scaledCeil(v, option, widget); };
    // Side padding for text, 3 pixels left and right at 96 DPI and nothing above or below. It is
    // added only in cases that show text, so icon-only buttons stay tight.
    const QMargins textPad = scaledMargins(3, 0, 3, 0, option, widget);
    const QStyle *p = proxy();
    QSize size = contents;
    switch (type) {
    case CT_PushButton: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!button)
            return contents;
        // A menu button needs its height to hold the indicator and its width to hold the margins
        // beside it: 2 * 3 = 6 extra pixels at 96 DPI. The incoming width is otherwise left as it
        // is.
        if (button->features & QStyleOptionButton::HasMenu) {
            size.setHeight(qMax(size.height(), p->pixelMetric(PM_MenuButtonIndicator, option, widget)));
            size.rwidth() += 2 * p->pixelMetric(PM_ButtonMargin, option, widget);
        }
        if (!button->text.isEmpty()) {
            size.setHeight(qMax(size.height(), button->fontMetrics.height()));
            size = grown(size, textPad);
        }
        const QWidget *parent = widget ? widget->parentWidget() : nullptr;
        // Picks out the buttons that should share a minimum width: direct children of a button box
        // or progress dialog, and a wizard's own navigation buttons. Buttons on a wizard page or
        // in the window's title bar are also inside the wizard, so they are ruled out by name.
        // Stopping at QWizard keeps a page of some outer wizard from counting.
        const bool dialogButton = qobject_cast<const QDialogButtonBox *>(parent)
            || qobject_cast<const QProgressDialog *>(parent)
            || (hasAncestorOfClass(widget, "QWizard") && !hasAncestorOfClass(widget, "QWizardPage", "QWizard")
                && !hasAncestorOfClass(widget, "Tessella::WindowTitleBar", "QWizard"));
        // Applied after the text padding and before the frame. A label 20 wide becomes 26 with
        // padding, is raised to 66 in a dialog, and ends at 68 once a frame of 1 is added on each
        // side.
        if (dialogButton)
            size.setWidth(qMax(size.width(), sc(66)));
        const int fw = p->pixelMetric(PM_DefaultFrameWidth, option, widget);
        return grown(size, QMargins(fw, fw, fw, fw));
    }
    case CT_ToolButton: {
        const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        if (!button)
            return contents;
        if (button->subControls & SC_ToolButtonMenu) {
            size.setHeight(qMax(size.height(), p->pixelMetric(PM_MenuButtonIndicator, option, widget)));
            size.rwidth() += 2 * p->pixelMetric(PM_ButtonMargin, option, widget);
        }
        if (button->toolButtonStyle != Qt::ToolButtonIconOnly) {
            size.setHeight(qMax(size.height(), button->fontMetrics.height()));
            // A card button with its text beside the icon shows a second line in the detail font.
            // That line's height is added after the maximum with the first line's height, so both
            // lines fit under each other.
            const auto *card = qobject_cast<const CardButton *>(widget);
            if (card && button->toolButtonStyle == Qt::ToolButtonTextBesideIcon)
                size.rheight() += QFontMetrics(card->detailFont()).height();
            size = grown(size, textPad);
        }
        const int fw = p->pixelMetric(PM_DefaultFrameWidth, option, widget);
        return grown(size, QMargins(fw, fw, fw, fw));
    }
    case CT_ComboBox: {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (!combo)
            return contents;
        // At 96 DPI, contents of 80 by 18 outside an item view go as follows: the height drops to
        // 16, the width grows by the larger of 12 + 6 = 18 and 20 + 0 + 2 = 22 to 102, a frame of
        // 1 makes it 104 by 18, and the side padding ends at 110 by 18. Taking the larger value
        // leaves room for either the arrow or the scroll bar of the list.
        size.rheight() -= 2;
        size.rwidth() += qMax(sc(12) + 2 * p->pixelMetric(PM_ButtonMargin, option, widget),
                              p->pixelMetric(PM_ScrollBarExtent, option, widget)
                                  + 2 * p->pixelMetric(PM_FocusFrameHMargin, option, widget) + 2);
        size.setHeight(qMax(size.height(), sc(12)));
        if (combo->frame) {
            const int fw = p->pixelMetric(PM_ComboBoxFrameWidth, option, widget);
            size = grown(size, QMargins(fw, fw, fw, fw));
        }
        return grown(size, QMargins(3, 0, 3, 0));
    }
    case CT_ProgressBar: {
        const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
        if (!bar)
            return contents;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        // The minimum is the bar alone; padding and frame are added around it below. With 3 + 1 =
        // 4 on each side, a horizontal bar is at least 108 by 20 at 96 DPI, which leaves exactly
        // 100 by 12 for SE_ProgressBarContents.
        const QSizeF minimum = dpiScaledSize(horizontal ? QSizeF(100, 12) : QSizeF(12, 100), option, widget);
        const double pad = dpiScaled(3, option, widget) + frameWidthOf(p, option, widget);
        return QSize(qMax(contents.width(), int(std::ceil(minimum.width() + 2 * pad))),
                     qMax(contents.height(), int(std::ceil(minimum.height() + 2 * pad))));
    }
    case CT_Slider: {
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (!slider)
            return contents;
        // One handle side plus 200 pixels, so a slider at its minimum length has about 200 pixels
        // of travel in PM_SliderSpaceAvailable.
        const int along = p->pixelMetric(PM_SliderControlThickness, option, widget) + sc(200);
        int across = 0;
        // QSlider already counts 5 pixels per ticked side in the contents it passes in, so only
        // the difference to this style's own tick room is added. At 96 DPI that is 2 + 2 - 5 = -1,
        // which leaves the 4 pixels per side that subControlRect sets aside.
        const int tickRoom = p->pixelMetric(PM_SliderTickmarkOffset, option, widget) + sc(2) - 5;
        if (slider->tickPosition & QSlider::TicksAbove)
            across += tickRoom;
        if (slider->tickPosition & QSlider::TicksBelow)
            across += tickRoom;
        if (slider->orientation == Qt::Horizontal)
            return QSize(qMax(size.width(), along), size.height() + across);
        return QSize(size.width() + across, qMax(size.height(), along));
    }
    case CT_LineEdit: {
        // Takes off the inner margins QLineEdit includes in its contents, 2 on each side and 1
        // above and below, because the style adds its own padding. SE_LineEditContents gives them
        // back. With a line width of 1, contents of 104 by 20 become 100 by 18 and then 108 by 20,
        // and the contents rectangle of that is 104 by 20 again.
        size = QSize(size.width() - 4, size.height() - 2);
        if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
            bool ok = false;
            // A dynamic property on the line edit can ask for room for a number of characters,
            // measured by the width of "x": 10 characters of 7 pixels need 70. When the property
            // is unset, ok stays false and the width isn't touched. Since this happens before the
            // padding is added, the characters fit inside it.
            const int count = edit->property("tsl_style_display_char_count").toInt(&ok);
            if (ok && option)
                size.setWidth(qMax(size.width(), count * option->fontMetrics.horizontalAdvance(QLatin1Char('x'))));
        }
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        const int lw = frame ? frame->lineWidth : 0;
        return grown(size, textPad + QMargins(lw, lw, lw, lw));
    }
    case CT_SpinBox: {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        if (!spin)
            return contents;
        // The button column is 12 + 2 * 3 = 18 pixels wide at 96 DPI, the same width
        // subControlRect cuts off for the up and down buttons. Without buttons the edit field
        // keeps the full width.
        if (spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
            size.setHeight(qMax(size.height(), sc(12)));
            size.rwidth() += sc(12) + 2 * p->pixelMetric(PM_ButtonMargin, option, widget);
        }
        if (spin->frame) {
            const int fw = p->pixelMetric(PM_SpinBoxFrameWidth, option, widget);
            size = grown(size, QMargins(fw, fw, fw, fw));
        }
        return grown(size, QMargins(3, 0, 3, 0));
    }
    case CT_TabWidget:
        // SE_TabWidgetTabContents removes the same 8 pixels on each side, so the page gets back
        // the size it asked for. Change both together.
        return grown(size, QMargins(8, 8, 8, 8));
    case CT_ItemViewItem: {
        const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
        if (!item)
            return contents;
        // Starts from the common style's item layout. The base class has to be named: a plain
        // sizeFromContents call would lead back to this case and never end.
        size = QCommonStyle::sizeFromContents(type, option, contents, widget);
        size.setHeight(qMax(size.height(), item->fontMetrics.height()));
        if (!item->text.isEmpty())
            size = grown(size, textPad);
        // Check indicator and icon each get a margin on both sides, 2 * 3 = 6 pixels at 96 DPI.
        // SE_ItemViewItemText moves the text by the same amount for each, so the two must agree or
        // the text is cut short.
        const int margin = 2 * p->pixelMetric(PM_ButtonMargin, option, widget);
        if (item->features & QStyleOptionViewItem::HasCheckIndicator)
            size.rwidth() += margin;
        if (item->features & QStyleOptionViewItem::HasDecoration)
            size.rwidth() += margin;
        // Table cells reserve a frame width on all four sides, while rows in other views get just
        // 1 scaled pixel above and below.
        if (qobject_cast<const QTableView *>(widget)) {
            const int fw = int(frameWidthOf(p, option, widget));
            return grown(size, QMargins(fw, fw, fw, fw));
        }
        return grown(size, scaledMargins(0, 1, 0, 1, option, widget));
    }
    case CT_HeaderSection: {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (!header)
            return contents;
        const int margin = p->pixelMetric(PM_HeaderMargin, option, widget);
        // The parts are laid side by side, so widths add up while the height is the tallest part.
        // At 96 DPI, from contents of 0 by 0, a text of 40 by 16 with a horizontal sort mark needs
        // 40 + 6 + 12 + 6 = 64 pixels, plus the border added at the end.
        size.setHeight(qMax(size.height(), header->fontMetrics.height()));
        if (!header->icon.isNull()) {
            const int icon = p->pixelMetric(PM_SmallIconSize, option, widget);
            size.rwidth() += icon + 2 * margin;
            size.setHeight(qMax(size.height(), icon));
        }
        if (!header->text.isEmpty()) {
            const QSize text = header->fontMetrics.size(0, header->text);
            size.rwidth() += text.width();
            size.setHeight(qMax(size.height(), text.height()));
            size = grown(size, textPad);
        }
        if (header->sortIndicator != QStyleOptionHeader::None) {
            const int mark = p->pixelMetric(PM_HeaderMarkSize, option, widget);
            // In a horizontal header the mark stands beside the text and widens the section; in a
            // vertical header it goes below the text and makes the section taller.
            if (header->orientation == Qt::Horizontal) {
                size.setHeight(qMax(size.height(), mark));
                size.rwidth() += mark + 2 * margin;
            } else {
                size.rheight() += mark + 2 * margin;
                size.setWidth(qMax(size.width(), mark));
            }
        }
        // The widget here is the header view, so the table is its parent; for view items above,
        // the table is the widget itself. elementRect makes the same choice when it removes this
        // border.
        if (widget && qobject_cast<const QTableView *>(widget->parentWidget())) {
            const int fw = int(frameWidthOf(p, option, widget));
            return grown(size, QMargins(fw, fw, fw, fw));
        }
        return grown(size, scaledMargins(0, 1, 0, 1, option, widget));
    }
    case CT_MenuItem: {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!item)
            return contents;
        const int fw = int(std::ceil(frameWidthOf(p, option, widget)));
        // A separator with a title is as large as that title in the Control font. Without one, at
        // 96 DPI and with a frame of 1, it is 24 wide and 2 * 3 + 1 = 7 high, and the side padding
        // brings the width to 38.
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            if (!item->text.isEmpty()) {
                const QFontMetrics metrics(font(Control));
                size = QSize(metrics.horizontalAdvance(item->text), metrics.height());
            } else
                size = QSize(int(std::ceil(dpiScaled(24, option, widget))),
                             int(std::ceil(2 * dpiScaled(3, option, widget) + frameWidthOf(p, option, widget))));
            return grown(size, scaledMargins(7, 0, 7, 0, option, widget));
        }
        // Tear-off, scroller, margin and empty entries take no space from this method.
        if (item->menuItemType != QStyleOptionMenuItem::Normal && item->menuItemType != QStyleOptionMenuItem::DefaultItem
            && item->menuItemType != QStyleOptionMenuItem::SubMenu)
            return QSize(0, 0);
        // The incoming contents are dropped and the size is built up again from text, icon and
        // marks, so whatever the caller measured has no effect on ordinary items.
        size = QSize(0, 0);
        if (!item->text.isEmpty()) {
            // With Qt::TextShowMnemonic the "&" that marks the shortcut letter isn't measured as a
            // character.
            size = item->fontMetrics.size(Qt::TextShowMnemonic, item->text);
            size.setHeight(qMax(size.height(), item->fontMetrics.height()));
        }
        const bool inCombo = qobject_cast<const QComboBox *>(widget);
        QSize icon;
        // One slot serves both icon and check mark, and the icon comes first. If the application
        // hides icons in menus, a checkable item falls through to the check mark's size. In a
        // combo box's list the icon takes the combo's own icon size, and no room is kept for a
        // check mark.
        if (!item->icon.isNull() && !QApplication::testAttribute(Qt::AA_DontShowIconsInMenus)) {
            const auto *combo = qobject_cast<const QComboBox *>(widget);
            const int small = p->pixelMetric(PM_SmallIconSize, option, widget);
            icon = combo ? combo->iconSize() : QSize(small, small);
        } else if (item->checkType != QStyleOptionMenuItem::NotCheckable && !inCombo) {
            const bool exclusive = item->checkType == QStyleOptionMenuItem::Exclusive;
            icon = QSize(p->pixelMetric(exclusive ? PM_ExclusiveIndicatorWidth : PM_IndicatorWidth, option, widget),
                         p->pixelMetric(exclusive ? PM_ExclusiveIndicatorHeight : PM_IndicatorHeight, option, widget));
        }
        // An empty slot adds nothing, not even the gap, so a plain item is as wide as its text. A
        // 16 pixel icon adds 16 + 8 = 24 pixels at 96 DPI.
        if (!icon.isEmpty()) {
            size.rwidth() += icon.width() + sc(8);
            size.setHeight(qMax(size.height(), icon.height()));
        }
        // A submenu item needs room for its arrow, 3 + 12 = 15 pixels at 96 DPI. For other items a
        // tab in the text separates the label from its shortcut, and 16 pixels keep the two
        // columns apart.
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
            size.rwidth() += p->pixelMetric(PM_ButtonMargin, option, widget) + sc(12);
        else if (item->text.contains(QLatin1Char('\t')))
            size.rwidth() += sc(16);
        return grown(size, scaledMargins(7, 0, 7, 0, option, widget) + QMargins(fw, fw, fw, fw));
    }
    case CT_MenuBarItem: {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!item)
            return contents;
        if (!item->text.isEmpty())
            size.setHeight(qMax(size.height(), item->fontMetrics.height()));
        // The frame is rounded up to whole pixels and added to the side padding. An entry of 30 by
        // 16 becomes 46 by 18 at 96 DPI with a frame of 1.
        const int fw = int(std::ceil(frameWidthOf(p, option, widget)));
        return grown(size, scaledMargins(7, 0, 7, 0, option, widget) + QMargins(fw, fw, fw, fw));
    }
    case CT_GroupBox: {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (!box)
            return contents;
        // The title row must also hold the check box with a margin above and below, 12 + 2 * 3 =
        // 18 pixels at 96 DPI; subControlRect uses the same sum for its title height.
        if (box->subControls & SC_GroupBoxCheckBox)
            size.setHeight(qMax(size.height(), p->pixelMetric(PM_IndicatorHeight, option, widget)
                                                   + 2 * p->pixelMetric(PM_ButtonMargin, option, widget)));
        // The title is drawn in the Control font, not the option's.
        const QString title = box->text + QLatin1Char(' ');
        // The contents already include the title measured in the option's font, so the difference
        // between the two measurements swaps one for the other. If the title is 62 by 18 in the
        // Control font and 50 by 15 in the option's, the box grows by 12 and 3. The difference may
        // also be negative.
        const QSize inControl = QFontMetrics(font(Control)).size(0, title);
        const QSize inOption = box->fontMetrics.size(0, title);
        size += inControl - inOption;
        return grown(size, QMargins(box->lineWidth, box->lineWidth, box->lineWidth, box->lineWidth));
    }
    case CT_CheckBox:
    case CT_RadioButton:
    case CT_Splitter:
    case CT_MenuBar:
    case CT_Menu:
    case CT_TabBarTab:
    case CT_ScrollBar:
    case CT_SizeGrip:
    case CT_DialogButtons:
    case CT_MdiControls:
        return QCommonStyle::sizeFromContents(type, option, contents, widget);
    default:
        // An invalid size, -1 by -1. A contents type gets a usable size only if it has a case
        // above, so supporting a new one means adding it there.
        return QSize();
    }
}

QRect Style::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    return elementRect(element, option, widget);
}

// Returns a null rectangle without an option, which lets the cases below read option->rect freely.
// Several cases start from QCommonStyle's layout and shift it by the extra room contentsSize
// added.
QRect Style::elementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    if (!option)
        return QRect();
    const QStyle *p = proxy();
    switch (element) {
    case SE_PushButtonContents: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        const bool flat = (button && (button->features & (QStyleOptionButton::Flat | QStyleOptionButton::CommandLinkButton)))
            || (option->state & State_AutoRaise);
        const int fw = flat ? 0 : p->pixelMetric(PM_DefaultFrameWidth, option, widget);
        return option->rect.adjusted(fw, fw, -fw, -fw);
    }
    case SE_ProgressBarGroove:
    case SE_ProgressBarContents: {
        const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
        if (!bar)
            return QRect();
        // The groove is the whole padded bar and the contents the filled part inside it. At 96 DPI
        // with a frame of 1 the padding is 4, so the groove is 12 + 8 = 20 thick over the full
        // length, and the contents are 12 thick and start 4 pixels in from both ends. Both are
        // centred across the bar, however thick the widget is.
        const double pad = dpiScaled(3, option, widget) + frameWidthOf(p, option, widget);
        const double thick = dpiScaled(12, option, widget) + (element == SE_ProgressBarGroove ? 2 * pad : 0);
        const double inset = element == SE_ProgressBarGroove ? 0 : pad;
        const QRectF r(option->rect);
        QRectF result;
        if (bar->orientation == Qt::Horizontal)
            result = QRectF(r.left() + inset, r.center().y() - thick / 2 + 0.5, r.width() - 2 * inset, thick);
        else
            result = QRectF(r.center().x() - thick / 2 + 0.5, r.top() + inset, thick, r.height() - 2 * inset);
        return result.toRect();
    }
    case SE_ProgressBarLabel:
        // A null rectangle gives the progress text no place inside the bar.
        return QRect();
    case SE_TabWidgetTabContents:
        return QCommonStyle::subElementRect(SE_TabWidgetTabPane, option, widget).adjusted(8, 8, -8, -8);
    case SE_HeaderLabel:
    case SE_HeaderArrow: {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (!header)
            return QRect();
        QRect padded;
        // Removes the border that CT_HeaderSection added: the frame on all sides inside a table,
        // otherwise 1 scaled pixel above and below.
        if (widget && qobject_cast<const QTableView *>(widget->parentWidget())) {
            const int fw = int(frameWidthOf(p, option, widget));
            padded = header->rect.adjusted(fw, fw, -fw, -fw);
        } else
            padded = header->rect.marginsRemoved(dpiScaledMargins(QMarginsF(0, 1, 0, 1), option, widget).toMargins());
        const bool sorted = header->sortIndicator != QStyleOptionHeader::None;
        const int margin = p->pixelMetric(PM_HeaderMargin, option, widget);
        const int mark = p->pixelMetric(PM_HeaderMarkSize, option, widget);
        const bool horizontal = header->orientation == Qt::Horizontal;
        if (element == SE_HeaderLabel) {
            if (sorted) {
                if (horizontal)
                    padded.setRight(padded.right() - (mark - 2 * margin));
                else
                    padded.adjust(0, margin / 2, 0, -(mark + margin / 2));
            }
            return padded;
        }
        if (!sorted)
            return QRect();
        if (horizontal) {
            // The arrow is centred vertically at the trailing end of the section, the left end in
            // right-to-left layouts because alignedRect mirrors the alignment. boundedTo shrinks
            // the mark in a section too small for it, so it doesn't spill over the area.
            const QRect area = padded.adjusted(margin, 0, -margin, 0);
            return alignedRect(header->direction, Qt::AlignRight | Qt::AlignVCenter,
                               QSize(mark, mark).boundedTo(area.size()), area);
        }
        const QRect area = padded.adjusted(0, margin * 3 / 2, 0, -margin / 2);
        return alignedRect(header->direction, Qt::AlignBottom | Qt::AlignHCenter,
                           QSize(mark, mark).boundedTo(area.size()), area);
    }
    case SE_TabWidgetLeftCorner:
    case SE_TabWidgetRightCorner: {
        const auto *tabs = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option);
        if (!tabs)
            return QRect();
        const bool left = element == SE_TabWidgetLeftCorner;
        const QSize corner = left ? tabs->leftCornerWidgetSize : tabs->rightCornerWidgetSize;
        // Cuts the tab bar's band out of the whole tab widget, along the edge the tabs sit on, and
        // then places the corner widget at one end of it. Left and right corners become top and
        // bottom when the tabs run vertically.
        QRect strip = tabs->rect;
        Qt::Alignment align;
        switch (tabs->shape) {
        case QTabBar::RoundedSouth:
        case QTabBar::TriangularSouth:
            // QRect's bottom is the last row inside it, hence the + 1. With rows 0 to 199 and a
            // tab bar 30 high, the band starts at 199 + 1 - 30 = 170. The east case works the same
            // way with columns.
            strip.setTop(strip.bottom() + 1 - tabs->tabBarSize.height());
            align = (left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            break;
        case QTabBar::RoundedWest:
        case QTabBar::TriangularWest:
            strip.setWidth(tabs->tabBarSize.width());
            align = (left ? Qt::AlignTop : Qt::AlignBottom) | Qt::AlignHCenter;
            break;
        case QTabBar::RoundedEast:
        case QTabBar::TriangularEast:
            strip.setLeft(strip.right() + 1 - tabs->tabBarSize.width());
            align = (left ? Qt::AlignTop : Qt::AlignBottom) | Qt::AlignHCenter;
            break;
        default:
            strip.setHeight(tabs->tabBarSize.height());
            align = (left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            break;
        }
        // The corner widget is cut down to the band when it is larger, and the direction swaps
        // left and right alignment in right-to-left layouts.
        return alignedRect(tabs->direction, align, corner.boundedTo(strip.size()), strip);
    }
    case SE_TabBarScrollLeftButton:
    case SE_TabBarScrollRightButton: {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        const bool vertical = tab && (tab->shape == QTabBar::RoundedWest || tab->shape == QTabBar::RoundedEast
                                      || tab->shape == QTabBar::TriangularWest || tab->shape == QTabBar::TriangularEast);
        const int extent = p->pixelMetric(PM_TabBarScrollButtonWidth, option, widget);
        const QRect r = option->rect;
        const bool first = element == SE_TabBarScrollLeftButton;
        // The buttons lie at the two ends of the bar, each one extent long and as thick as the bar
        // itself. In a bar 300 wide with an extent of 16, the second one starts at 284.
        if (vertical)
            return QRect(r.left(), first ? r.top() : r.bottom() + 1 - extent, r.width(), extent);
        return QRect(first ? r.left() : r.right() + 1 - extent, r.top(), extent, r.height());
    }
    case SE_TabBarTearIndicatorLeft:
    case SE_TabBarTearIndicatorRight: {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        if (!tab || int(tab->shape) < 0 || int(tab->shape) > 7)
            return QRect();
        const bool vertical = tab->shape == QTabBar::RoundedWest || tab->shape == QTabBar::RoundedEast
            || tab->shape == QTabBar::TriangularWest || tab->shape == QTabBar::TriangularEast;
        const int extra = int(std::ceil(dpiScaled(4, option, widget)));
        if (element == SE_TabBarTearIndicatorLeft) {
            // The tear mark covers the scroll button's rectangle and reaches a few pixels further
            // over the tabs, so 16 pixels become 20 at 96 DPI. Asking the proxy for the button
            // keeps the two together if a proxy style moves it.
            const QRect button = p->subElementRect(SE_TabBarScrollLeftButton, option, widget);
            return vertical ? button.adjusted(0, 0, 0, extra) : button.adjusted(0, 0, extra, 0);
        }
        const QRect button = p->subElementRect(SE_TabBarScrollRightButton, option, widget);
        if (vertical)
            return button.adjusted(0, -extra, 0, 0);
        return tab->direction == Qt::RightToLeft ? button.adjusted(0, 0, extra, 0) : button.adjusted(-extra, 0, 0, 0);
    }
    case SE_ShapedFrameContents: {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        if (!frame)
            return QRect();
        QFrame::Shape shape = frame->frameShape;
        // A scroll area with any frame shape is treated as a box. Lines and WinPanel therefore
        // lose their own handling there, and the Flat feature can remove the frame.
        if (qobject_cast<const QAbstractScrollArea *>(widget) && shape != QFrame::NoFrame)
            shape = QFrame::Box;
        int width = 0;
        switch (shape) {
        case QFrame::Box:
        case QFrame::Panel:
        case QFrame::StyledPanel:
            width = (frame->features & QStyleOptionFrame::Flat) ? 0 : frame->lineWidth;
            break;
        case QFrame::HLine:
        case QFrame::VLine:
            width = frame->lineWidth;
            break;
        case QFrame::WinPanel:
            return QCommonStyle::subElementRect(element, option, widget);
        default:
            break;
        }
        // Framed item views keep 4 more scaled pixels between the frame and their items. With a
        // line width of 1 the contents start 5 pixels in on each side at 96 DPI; a view without a
        // frame gets no such gap.
        if (width > 0 && qobject_cast<const QAbstractItemView *>(widget)) {
            const int extra = int(std::lround(dpiScaled(4, option, widget)));
            return frame->rect.adjusted(width + extra, width + extra, -width - extra, -width - extra);
        }
        return frame->rect.adjusted(width, width, -width, -width);
    }
    case SE_ItemViewItemText: {
        const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
        if (!item)
            return QRect();
        QRect r = QCommonStyle::subElementRect(element, option, widget);
        // Matches the room contentsSize added for a check indicator or an icon. The edge nearest
        // to that part moves, which is the opposite edge in right-to-left layouts. An item with a
        // check mark and an icon on the left has its text start 2 * 6 = 12 pixels later at 96 DPI,
        // before the text padding of 3.
        const int shift = 2 * p->pixelMetric(PM_ButtonMargin, option, widget);
        const bool rtl = item->direction == Qt::RightToLeft;
        if (item->features & QStyleOptionViewItem::HasCheckIndicator)
            rtl ? r.setRight(r.right() - shift) : r.setLeft(r.left() + shift);
        if (item->features & QStyleOptionViewItem::HasDecoration) {
            if (item->decorationPosition == QStyleOptionViewItem::Left)
                rtl ? r.setRight(r.right() - shift) : r.setLeft(r.left() + shift);
            else if (item->decorationPosition == QStyleOptionViewItem::Right)
                rtl ? r.setLeft(r.left() + shift) : r.setRight(r.right() - shift);
        }
        return r.marginsRemoved(scaledMargins(3, 0, 3, 0, option, widget));
    }
    case SE_ItemViewItemDecoration:
    case SE_ItemViewItemCheckIndicator: {
        const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
        const auto feature = element == SE_ItemViewItemDecoration ? QStyleOptionViewItem::HasDecoration
                                                                  : QStyleOptionViewItem::HasCheckIndicator;
        // Without the matching feature there is nothing to place, and the null rectangle says so.
        if (!item || !(item->features & feature))
            return QRect();
        QRect r = QCommonStyle::subElementRect(element, option, widget);
        const int margin = p->pixelMetric(PM_ButtonMargin, option, widget);
        const bool rtl = item->direction == Qt::RightToLeft;
        // The indicator moves by one margin while the text moves by two, which leaves 3 pixels on
        // both sides of it at 96 DPI.
        if (element == SE_ItemViewItemCheckIndicator)
            return r.translated(rtl ? -margin : margin, 0);
        switch (item->decorationPosition) {
        case QStyleOptionViewItem::Left:
            return r.translated(rtl ? -margin : margin, 0);
        case QStyleOptionViewItem::Right:
            return r.translated(rtl ? margin : -margin, 0);
        default:
            // An icon above or below the text doesn't compete with it for width, so its rectangle
            // is narrowed by a margin on both sides instead of being moved.
            return r.adjusted(margin, 0, -margin, 0);
        }
    }
    case SE_LineEditContents: {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        const int lw = frame ? frame->lineWidth : 0;
        const QMargins pad = scaledMargins(3, 0, 3, 0, option, widget) + QMargins(lw, lw, lw, lw);
        // The rectangle is widened again by 2 and 1 pixels because QLineEdit applies those margins
        // itself when it places the text; without this the text would sit too far in.
        return option->rect.marginsRemoved(pad).adjusted(-2, -1, 2, 1);
    }
    default:
        // Compares enum values, so an element numbered after SE_PushButtonBevel gets a null
        // rectangle unless it has a case of its own above.
        if (element > SE_PushButtonBevel)
            return QRect();
        return QCommonStyle::subElementRect(element, option, widget);
    }
}

// Spin box, combo box and tool button menu are laid out as if left to right and mirrored once at
// the end by visualRect. That is why alignedRect is given Qt::LeftToRight there: passing the real
// direction would mirror twice and put the buttons back on the wrong side.
QRect Style::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                            const QWidget *widget) const
{
    const QStyle *p = proxy();
    const auto s = [&](double v) { return dpiScaled(v, option, widget); };
    switch (control) {
    case CC_SpinBox: {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        if (!spin)
            return QRect();
        if (subControl == SC_SpinBoxFrame)
            return spin->rect;
        QRect inner = spin->rect;
        if (spin->frame) {
            const int fw = p->pixelMetric(PM_SpinBoxFrameWidth, option, widget);
            inner.adjust(fw, fw, -fw, -fw);
        }
        const bool buttons = spin->buttonSymbols != QAbstractSpinBox::NoButtons;
        const QSize box(int(std::lround(2 * p->pixelMetric(PM_ButtonMargin, option, widget) + s(12))),
                        int(std::lround(s(12) + s(2))));
        // In a spin box of 80 by 24 with a frame of 1, at 96 DPI, the inner part is 78 by 22 and
        // the button box 18 by 14, starting at column 61. The edit field then runs from column 1
        // for 59 pixels, with column 60 left as a gap.
        const QRect buttonBox = alignedRect(Qt::LeftToRight, Qt::AlignRight | Qt::AlignVCenter, box, inner);
        QRect result;
        switch (subControl) {
        case SC_SpinBoxUp:
            if (buttons)
                result = QRect(buttonBox.left(), buttonBox.top(), buttonBox.width(), buttonBox.height() / 2);
            break;
        case SC_SpinBoxDown:
            if (buttons)
                result = QRect(buttonBox.left(), buttonBox.top() + buttonBox.height() / 2, buttonBox.width(),
                               buttonBox.height() - buttonBox.height() / 2);
            break;
        case SC_SpinBoxEditField:
            result = buttons ? QRect(inner.left(), inner.top(), buttonBox.left() - 1 - inner.left(), inner.height())
                             : inner;
            break;
        default:
            break;
        }
        return visualRect(spin->direction, spin->rect, result);
    }
    case CC_ComboBox: {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (!combo)
            return QRect();
        // The list gets the combo box's own rectangle, frame included, as its reference.
        if (subControl == SC_ComboBoxFrame || subControl == SC_ComboBoxListBoxPopup)
            return combo->rect;
        QRect inner = combo->rect;
        if (combo->frame) {
            const int fw = p->pixelMetric(PM_ComboBoxFrameWidth, option, widget);
            inner.adjust(fw, fw, -fw, -fw);
        }
        const QSize box(int(std::lround(2 * p->pixelMetric(PM_ButtonMargin, option, widget) + s(12))),
                        int(std::lround(s(12))));
        // The arrow box is as wide as the margins plus the mark, 18 pixels at 96 DPI, and the edit
        // field ends one pixel before it.
        const QRect arrow = alignedRect(Qt::LeftToRight, Qt::AlignRight | Qt::AlignVCenter, box, inner);
        QRect result;
        if (subControl == SC_ComboBoxArrow)
            result = arrow;
        else if (subControl == SC_ComboBoxEditField)
            result = QRect(inner.left(), inner.top(), arrow.left() - 1 - inner.left(), inner.height());
        return visualRect(combo->direction, combo->rect, result);
    }
    case CC_ScrollBar: {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (!bar)
            return QRect();
        if (subControl == SC_ScrollBarGroove)
            return bar->rect;
        // Only groove and slider have a place. The groove fills the whole bar, so no line or page
        // buttons get a rectangle here.
        if (subControl != SC_ScrollBarSlider)
            return QRect();
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const double groove = horizontal ? bar->rect.width() : bar->rect.height();
        const double across = horizontal ? bar->rect.height() : bar->rect.width();
        double length = groove;
        if (bar->maximum != bar->minimum) {
            // The slider takes the visible share of the whole document. From 0 to 300 with a page
            // step of 100 the range is 400, so a groove of 400 gets a slider of 100. Converting to
            // double first keeps a wide minimum-to-maximum span from overflowing int. With equal
            // minimum and maximum the slider fills the groove.
            const double range = double(bar->maximum) - bar->minimum + bar->pageStep;
            length = bar->pageStep / range * groove;
            length = qBound<double>(p->pixelMetric(PM_ScrollBarSliderMin, option, widget), length, groove);
        }
        const double thickness = qMin(across, s(12));
        bool upsideDown = bar->upsideDown;
        // A horizontal bar runs backwards in right-to-left layouts, on top of any inversion the
        // widget asked for. The position is therefore already the visual one and must not go
        // through visualRect afterwards.
        if (horizontal && bar->direction == Qt::RightToLeft)
            upsideDown = !upsideDown;
        // The travel is what the slider leaves of the groove, 400 - 100 = 300 in the example
        // above, so value 150 of 300 puts it at 150. Rounding the travel down keeps the slider
        // from passing the groove's end.
        const int pos = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                int(std::floor(groove - length)), upsideDown);
        QRectF r = horizontal ? QRectF(bar->rect.left() + pos, bar->rect.top() + 4, length, thickness)
                              : QRectF(bar->rect.left() + 4, bar->rect.top() + pos, thickness, length);
        // The largest whole-pixel rectangle inside the bounds.
        const int left = int(std::ceil(r.left())), top = int(std::ceil(r.top()));
        const int right = int(std::floor(r.right())), bottom = int(std::floor(r.bottom()));
        // This constructor takes the last pixel inside the rectangle, so the outer right and
        // bottom edges are reduced by one.
        return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    case CC_Slider: {
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (!slider)
            return QRect();
        const bool horizontal = slider->orientation == Qt::Horizontal;
        // Room for tick marks is taken from the sides that have them, and groove and handle are
        // centred in what remains. A one-sided set of ticks thus pushes both away from it.
        const int tickRoom = p->pixelMetric(PM_SliderTickmarkOffset, option, widget) + int(std::ceil(s(2)));
        QRect area = slider->rect;
        if (slider->tickPosition & QSlider::TicksAbove)
            horizontal ? area.setTop(area.top() + tickRoom) : area.setLeft(area.left() + tickRoom);
        if (slider->tickPosition & QSlider::TicksBelow)
            horizontal ? area.setBottom(area.bottom() - tickRoom) : area.setRight(area.right() - tickRoom);
        const int space = p->pixelMetric(PM_SliderSpaceAvailable, option, widget);
        const int thickness = p->pixelMetric(PM_SliderThickness, option, widget);
        const QSize boxSize = horizontal ? QSize(space, thickness) : QSize(thickness, space);
        const QRect box = alignedRect(Qt::LeftToRight, Qt::AlignCenter, boxSize, area);
        if (subControl == SC_SliderGroove) {
            const int line = int(std::ceil(s(4)));
            return horizontal ? QRect(box.left(), box.top() + (box.height() - line) / 2, box.width(), line)
                              : QRect(box.left() + (box.width() - line) / 2, box.top(), line, box.height());
        }
        if (subControl == SC_SliderHandle) {
            const int side = p->pixelMetric(PM_SliderControlThickness, option, widget);
            // The position is that of the handle's centre along the box, so half a side is
            // subtracted. In a slider 214 long, at 96 DPI, the box starts at 7 and is 200 long:
            // the handle begins at 7 + 0 - 7 = 0 at the minimum and at 7 + 200 - 7 = 200 at the
            // maximum, touching both ends of the widget.
            const int centre = sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition,
                                                       space, slider->upsideDown);
            return horizontal ? QRect(box.left() + centre - side / 2, box.top() + (box.height() - side) / 2, side, side)
                              : QRect(box.left() + (box.width() - side) / 2, box.top() + centre - side / 2, side, side);
        }
        return QRect();
    }
    case CC_ToolButton: {
        const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        if (!button)
            return QRect();
        // Only a button with a separate menu part gets its own menu area, 12 + 2 * 3 = 18 by 12 at
        // 96 DPI. For every other request, the button part included, the answer is the whole
        // button, so the two areas overlap.
        if (subControl == SC_ToolButtonMenu && (button->features & QStyleOptionToolButton::MenuButtonPopup)) {
            const int indicator = p->pixelMetric(PM_MenuButtonIndicator, option, widget);
            const QSize box(indicator + 2 * p->pixelMetric(PM_ButtonMargin, option, widget), indicator);
            return visualRect(button->direction, button->rect,
                              alignedRect(Qt::LeftToRight, Qt::AlignRight | Qt::AlignVCenter, box, button->rect));
        }
        return button->rect;
    }
    case CC_GroupBox: {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (!box)
            return QRect();
        const bool checkable = box->subControls & SC_GroupBoxCheckBox;
        const int indicatorH = p->pixelMetric(PM_IndicatorHeight, option, widget);
        const int indicatorW = p->pixelMetric(PM_IndicatorWidth, option, widget);
        // The title row is as high as the Control font, or as the check box with its margins if
        // that is more. contentsSize measures with the same font, so a change here has to be made
        // there as well.
        const int titleHeight = qMax(QFontMetrics(font(Control)).height(),
                                     checkable ? indicatorH + 2 * p->pixelMetric(PM_ButtonMargin, option, widget) : 0);
        const QRect strip(box->rect.left(), box->rect.top(), box->rect.width(), titleHeight);
        switch (subControl) {
        case SC_GroupBoxCheckBox:
            return alignedRect(box->direction, Qt::AlignLeft | Qt::AlignVCenter, QSize(indicatorW, indicatorH), strip);
        case SC_GroupBoxLabel:
            return checkable ? strip.adjusted(indicatorW + p->pixelMetric(PM_CheckBoxLabelSpacing, option, widget), 0, 0, 0)
                             : strip;
        // The frame starts below the title row instead of running through it.
        case SC_GroupBoxFrame:
            return box->rect.adjusted(0, titleHeight, 0, 0);
        case SC_GroupBoxContents: {
            QRect r = box->rect.adjusted(0, titleHeight, 0, 0);
            // A flat group box draws no frame line, so its contents keep the full width; otherwise
            // they move in by the line width on each side.
            if (!(box->features & QStyleOptionFrame::Flat))
                r.adjust(box->lineWidth, box->lineWidth, -box->lineWidth, -box->lineWidth);
            return r;
        }
        default:
            return QRect();
        }
    }
    case CC_TitleBar:
    case CC_Dial:
    case CC_MdiControls:
        return QCommonStyle::subControlRect(control, option, subControl, widget);
    default:
        return QRect();
    }
}

} // namespace Tessella
