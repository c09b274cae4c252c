/*
 * Draws single controls straight through the widget's style, without creating the real widgets. A
 * cell turns its gallery state into style flags, fills the style option that fits its control, and
 * lets the style paint it. The same control and state give the cell its object name, under which
 * the gallery lists its rectangle. The name tables are indexed by enum value, so they must keep
 * the order of the enums in the header.
 */
#include "state_cell.h"

#include <QPainter>
#include <QStyleOption>

namespace {

QRect centredSquare(const QRect &area, int side)
{
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(side, side), area);
}

} // namespace

// Indexed by the enum value, so a new control needs its name at the same position. The names go
// into object names and from there into the space-separated region file, so they must not contain
// spaces.
const char *controlName(GalleryControl control)
{
    static const char *const names[] = {"push_button", "default_button", "tool_button", "check_box",
                                        "partial_check_box", "radio_button", "line_edit", "spin_box",
                                        "combo_box", "slider", "scroll_bar", "progress_bar", "tab",
                                        "header", "menu_item", "item_view_item"};
    return names[int(control)];
}

const char *stateName(GalleryState state)
{
    static const char *const names[] = {"rest", "hovered", "pressed", "checked", "focused", "disabled"};
    return names[int(state)];
}

// The name joins both parts with a dot, for example "check_box.checked", and is the key by which a
// test finds the cell.
StateCell::StateCell(GalleryControl control, GalleryState state, QWidget *parent)
    : QWidget(parent)
    , m_control(control)
    , m_state(state)
{
    setObjectName(QStringLiteral("%1.%2").arg(controlName(control), stateName(state)));
}

// The size is 120 by 34 at 96 DPI and grows with the DPI: at 144 the factor is 1.5, which gives
// 180 by 51.
QSize StateCell::sizeHint() const
{
    const double f = logicalDpiY() / 96.0;
    return QSize(int(120 * f), int(34 * f));
}

// Starts from an enabled control in an active window and changes what the gallery state asks for.
// The cell's real focus and mouse position play no part.
QStyle::State StateCell::forcedState() const
{
    QStyle::State state = QStyle::State_Enabled | QStyle::State_Active;
    switch (m_state) {
    case GalleryState::Rest: break;
    case GalleryState::Hovered: state |= QStyle::State_MouseOver; break;
    case GalleryState::Pressed: state |= QStyle::State_Sunken; break;
    case GalleryState::Checked: state |= QStyle::State_On; break;
    case GalleryState::Focused: state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange; break;
    case GalleryState::Disabled: state &= ~QStyle::State_Enabled; break;
    }
    // Styles tell unchecked from checked by these two flags, so each state other than Checked
    // carries State_Off.
    if (!(state & QStyle::State_On))
        state |= QStyle::State_Off;
    return state;
}

void StateCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyle *s = style();
    const QStyle::State state = forcedState();
    // The margin is 4 pixels at each DPI: a cell of 120 by 34 leaves 112 by 26 for the control.
    const QRect area = rect().adjusted(4, 4, -4, -4);
    // Takes palette, font metrics and direction from the cell, then overwrites state and
    // rectangle. It must run first in each case, because flags set before it would be lost, apart
    // from State_Horizontal. The cell itself stays enabled, so the disabled colours have to be
    // selected in the palette by hand.
    const auto init = [&](QStyleOption &option) {
        option.initFrom(this);
        option.state = state | (option.state & QStyle::State_Horizontal);
        option.rect = area;
        if (!(state & QStyle::State_Enabled))
            option.palette.setCurrentColorGroup(QPalette::Disabled);
    };
    switch (m_control) {
    case GalleryControl::PushButton:
    case GalleryControl::DefaultButton: {
        QStyleOptionButton option;
        init(option);
        option.text = QStringLiteral("Apply");
        if (m_control == GalleryControl::DefaultButton)
            option.features |= QStyleOptionButton::DefaultButton;
        s->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        break;
    }
    case GalleryControl::ToolButton: {
        QStyleOptionToolButton option;
        init(option);
        option.subControls = QStyle::SC_ToolButton;
        option.toolButtonStyle = Qt::ToolButtonTextOnly;
        option.text = QStringLiteral("Tool");
        option.font = font();
        s->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
        break;
    }
    case GalleryControl::CheckBox:
    case GalleryControl::PartialCheckBox:
    case GalleryControl::RadioButton: {
        QStyleOptionButton option;
        init(option);
        // The indicator keeps the size the style gives it and is centred, instead of being
        // stretched over the whole cell.
        const int side = s->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
        option.rect = centredSquare(area, side);
        // Only the Checked column shows the partial mark, with State_NoChange in place of both On
        // and Off. The other columns look like those of the plain check box.
        if (m_control == GalleryControl::PartialCheckBox && (state & QStyle::State_On))
            option.state = (option.state & ~(QStyle::State_On | QStyle::State_Off)) | QStyle::State_NoChange;
        s->drawPrimitive(m_control == GalleryControl::RadioButton ? QStyle::PE_IndicatorRadioButton
                                                                   : QStyle::PE_IndicatorCheckBox,
                         &option, &painter, this);
        break;
    }
    case GalleryControl::LineEdit: {
        QStyleOptionFrame option;
        init(option);
        option.lineWidth = 1;
        s->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
        // The panel primitive paints no text, so the text is drawn separately, 6 pixels in from
        // the left.
        s->drawItemText(&painter, option.rect.adjusted(6, 0, 0, 0), Qt::AlignVCenter, option.palette,
                        option.state & QStyle::State_Enabled, QStringLiteral("Text"), QPalette::Text);
        break;
    }
    case GalleryControl::SpinBox: {
        QStyleOptionSpinBox option;
        init(option);
        option.frame = true;
        option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown
            | QStyle::SC_SpinBoxEditField;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        // The hovered or pressed look goes to the up button alone; the down button stays at rest
        // beside it.
        if (m_state == GalleryState::Hovered || m_state == GalleryState::Pressed)
            option.activeSubControls = QStyle::SC_SpinBoxUp;
        s->drawComplexControl(QStyle::CC_SpinBox, &option, &painter, this);
        break;
    }
    case GalleryControl::ComboBox: {
        QStyleOptionComboBox option;
        init(option);
        option.frame = true;
        option.editable = false;
        option.currentText = QStringLiteral("Choice");
        option.subControls = QStyle::SC_ComboBoxFrame | QStyle::SC_ComboBoxArrow | QStyle::SC_ComboBoxEditField;
        s->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
        // The complex control draws the frame and the arrow; the current text is a separate
        // element and goes on top.
        s->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, this);
        break;
    }
    case GalleryControl::Slider:
    case GalleryControl::ScrollBar: {
        QStyleOptionSlider option;
        init(option);
        option.orientation = Qt::Horizontal;
        // Set after init, since a plain widget does not supply this flag.
        option.state |= QStyle::State_Horizontal;
        option.minimum = 0;
        option.maximum = 100;
        option.pageStep = 20;
        option.sliderPosition = option.sliderValue = 40;
        if (m_control == GalleryControl::Slider) {
            option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle | QStyle::SC_SliderTickmarks;
            option.tickPosition = QSlider::TicksBelow;
            option.tickInterval = 10;
            s->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
        } else {
            // Only the height changes, so the bar keeps the cell's width and lies at its top edge.
            option.rect.setHeight(s->pixelMetric(QStyle::PM_ScrollBarExtent, &option, this));
            option.subControls = QStyle::SC_ScrollBarGroove | QStyle::SC_ScrollBarSlider;
            if (m_state != GalleryState::Rest)
                option.activeSubControls = QStyle::SC_ScrollBarSlider;
            s->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        }
        break;
    }
    case GalleryControl::ProgressBar: {
        QStyleOptionProgressBar option;
        init(option);
        option.minimum = 0;
        option.maximum = 100;
        option.progress = 60;
        option.orientation = Qt::Horizontal;
        s->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
        break;
    }
    case GalleryControl::Tab: {
        QStyleOptionTab option;
        init(option);
        option.text = QStringLiteral("Tab");
        option.shape = QTabBar::RoundedNorth;
        // A tab shows that it is the current one by State_Selected, not by State_On.
        if (m_state == GalleryState::Checked)
            option.state |= QStyle::State_Selected;
        s->drawControl(QStyle::CE_TabBarTab, &option, &painter, this);
        break;
    }
    case GalleryControl::Header: {
        QStyleOptionHeader option;
        init(option);
        option.text = QStringLiteral("Name");
        option.position = QStyleOptionHeader::OnlyOneSection;
        option.sortIndicator = QStyleOptionHeader::SortDown;
        s->drawControl(QStyle::CE_Header, &option, &painter, this);
        break;
    }
    case GalleryControl::MenuItem: {
        QStyleOptionMenuItem option;
        init(option);
        option.text = QStringLiteral("Open\tCtrl+O");
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.checkType = QStyleOptionMenuItem::NonExclusive;
        option.checked = m_state == GalleryState::Checked;
        option.menuHasCheckableItems = true;
        option.maxIconWidth = 20;
        option.font = font();
        // Menus mark the item under the pointer with State_Selected, so mouse-over alone would not
        // highlight it.
        if (m_state == GalleryState::Hovered || m_state == GalleryState::Pressed)
            option.state |= QStyle::State_Selected;
        s->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
        break;
    }
    case GalleryControl::ItemViewItem: {
        QStyleOptionViewItem option;
        init(option);
        option.text = QStringLiteral("Item");
        option.features = QStyleOptionViewItem::HasDisplay;
        // An item view shows a chosen item as selected, so Checked and Pressed both map to the
        // selection; Hovered keeps just the mouse-over flag.
        if (m_state == GalleryState::Checked || m_state == GalleryState::Pressed)
            option.state |= QStyle::State_Selected;
        s->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &painter, this);
        break;
    }
    }
}
