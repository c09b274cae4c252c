/*
 * Applies the program's look to Qt widgets. polish gives each widget a resolved UserPalette in a
 * property, then sets attributes, fonts and event filters by widget kind, and last hands top-level
 * widgets to the window frame. Focus reaches the style both as events Qt sends to the style and
 * through the filters on text fields; both paths end in setFocusedInput, which passes the field to
 * one helper. Message boxes are filtered as well, to keep a spacer that gives them a minimum size.
 * The rest draws text and supplies icons.
 */
#include "style/style.h"

#include "events/style_events.h"
#include "fonts/fonts.h"
#include "icons/style_icon_engine.h"
#include "icons/style_icons.h"
#include "input/combo_box_item_delegate.h"
#include "input/style_input_focus_helper.h"
#include "scaling/dpi.h"
#include "window/dialog.h"
#include "window/window.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QToolButton>
#include <QWizard>

// Lets a QVariant hold the pointer, which updateMessageBoxSpacer keeps as a property of the
// layout.
Q_DECLARE_METATYPE(QSpacerItem *)

namespace Tessella {

namespace {

constexpr char kMessageBoxSpacer[] = "tsl_style_message_box_spacer";

bool isTextInput(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
        || qobject_cast<const QTextEdit *>(widget);
}

bool isReadOnly(const QWidget *widget)
{
    // Read as a property because the three text classes share no base class with isReadOnly(); a
    // widget without the property counts as writable.
    return widget->property("readOnly").toBool();
}

// Starts from the widget's current palette and replaces only the roles of its kind, in all three
// groups. Widgets that are neither item views nor title bars are left untouched.
void adjustViewPalette(QWidget *widget, const UserPalette &user, const QPalette &stylePalette)
{
    QPalette p = widget->palette();
    const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Disabled, QPalette::Inactive};
    const bool titleBar = widget->inherits("Tessella::WindowTitleBar");
    if (!qobject_cast<QAbstractItemView *>(widget) && !titleBar)
        return;
    for (const QPalette::ColorGroup g : groups) {
        const auto colour = [&](int role) { return user.brush(g, role); };
        // Headers, calendar tables and tables are item views too, so the narrower tests must come
        // before the general one.
        if (qobject_cast<QHeaderView *>(widget)) {
            p.setBrush(g, QPalette::Button, colour(UserPalette::HeaderBase));
            p.setBrush(g, QPalette::ButtonText, colour(UserPalette::HeaderText));
        } else if (qobject_cast<QTableView *>(widget) && widget->inherits("QCalendarView")) {
            p.setBrush(g, QPalette::Highlight, colour(UserPalette::ViewItemActiveBase));
            p.setBrush(g, QPalette::HighlightedText, colour(UserPalette::ViewItemActiveText));
        } else if (qobject_cast<QTableView *>(widget)) {
            // Text and HighlightedText get the same brush, so a cell's text keeps its colour when
            // selected.
            p.setBrush(g, QPalette::Text, colour(UserPalette::CellText));
            p.setBrush(g, QPalette::HighlightedText, colour(UserPalette::CellText));
        } else if (qobject_cast<QAbstractItemView *>(widget)) {
            p.setBrush(g, QPalette::Text, colour(UserPalette::ViewItemText));
            p.setBrush(g, QPalette::HighlightedText, colour(UserPalette::ViewItemActiveText));
        } else if (titleBar) {
            p.setBrush(g, QPalette::Text, stylePalette.brush(g, QPalette::Text));
            p.setBrush(g, QPalette::WindowText, stylePalette.brush(g, QPalette::WindowText));
        }
    }
    // Must follow the loop, which has just given the Inactive group the normal text brushes: the
    // title of an inactive window is dimmed.
    if (titleBar) {
        const QColor dim = stylePalette.color(QPalette::Current, QPalette::PlaceholderText);
        p.setColor(QPalette::Inactive, QPalette::Text, dim);
        p.setColor(QPalette::Inactive, QPalette::WindowText, dim);
    }
    widget->setPalette(p);
}

void setHoverAttributes(QWidget *widget)
{
    // Makes Qt repaint the widget when the pointer enters or leaves.
    widget->setAttribute(Qt::WA_Hover);
    // Qt sets this on some widgets, scroll bars among them, to promise that they paint every
    // pixel. Cleared, the background is drawn first and shows wherever the style paints nothing.
    widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

} // namespace

// Finds the widget that really takes the typed text: the inner line edit of an editable combo box
// or a spin box, or the text field itself. Null means there is nothing to type into, read-only
// fields included, and can go straight to setFocusedInput.
QWidget *textInputPart(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->isEditable() ? combo->lineEdit() : nullptr;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
        if (spin->isReadOnly())
            return nullptr;
        // The property is asked first; a spin box that does not give one has its children
        // searched.
        if (auto *edit = qvariant_cast<QWidget *>(spin->property("_q_spinbox_lineedit")))
            return edit;
        return spin->findChild<QLineEdit *>();
    }
    if (isTextInput(widget))
        return isReadOnly(widget) ? nullptr : widget;
    return nullptr;
}

void setDisplayCharCount(QLineEdit *lineEdit, int count)
{
    // A negative count stores an invalid QVariant, which removes the dynamic property altogether.
    lineEdit->setProperty("tsl_style_display_char_count", count >= 0 ? QVariant(count) : QVariant());
    // The layout would otherwise keep using the size hint from before the change.
    lineEdit->updateGeometry();
}

Style::Style(Palette palette)
    : m_palette(std::move(palette))
    , m_focusHelper(new StyleInputFocusHelper(m_palette, this))
{
    qRegisterMetaType<UserPalette>("Tessella::UserPalette");
    qRegisterMetaType<QSpacerItem *>("QSpacerItem *");
    // With no bit set, resolving a widget's palette against this one leaves the widget's mask as
    // it was, so it still names only the roles set on the widget. Widgets that are given this
    // palette start with none.
    m_palette.user.setResolveMask(0);
}

Style::~Style() = default;

QPalette Style::standardPalette() const
{
    return m_palette.qt;
}

void Style::polish(QPalette &palette)
{
    // Asked through proxy(), so that a proxy style wrapped around this one can supply its own
    // palette.
    palette = proxy()->standardPalette();
}

void Style::polish(QWidget *widget)
{
    QCommonStyle::polish(widget);

    // A widget polished before, or given a palette by the program, keeps its explicit roles and
    // takes the others from this style. With an empty mask it takes them all, which is how a new
    // theme reaches it.
    if (auto stored = userPaletteProperty(widget, kUserPaletteProperty)) {
        const UserPalette resolved = stored->resolve(m_palette.user);
        // Only a real difference is stored and announced, so polishing again with the same colours
        // sends no event.
        if (resolved.resolveMask() != stored->resolveMask() || resolved != *stored) {
            widget->setProperty(kUserPaletteProperty, QVariant::fromValue(resolved));
            widget->update();
            QEvent changed(userPaletteChangeEventType());
            QCoreApplication::sendEvent(widget, &changed);
        }
    } else
        widget->setProperty(kUserPaletteProperty, QVariant::fromValue(m_palette.user));

    // Read back from the property, since it may hold roles of the widget's own that m_palette.user
    // lacks. Both branches above leave a palette there.
    adjustViewPalette(widget, *userPaletteProperty(widget, kUserPaletteProperty), m_palette.qt);

    if (qobject_cast<QPushButton *>(widget) || qobject_cast<QToolButton *>(widget)
        || qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QScrollBar *>(widget)) {
        setHoverAttributes(widget);
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        setHoverAttributes(widget);
        // Only Qt's stock delegate is replaced; one the program has set stays.
        if (combo->itemDelegate() && combo->itemDelegate()->inherits("QComboBoxDelegate"))
        {
            auto *delegate = new ComboBoxItemDelegate;
            // A combo box does not take ownership of its delegate, so the parent is what deletes
            // it.
            delegate->setParent(combo);
            combo->setItemDelegate(delegate);
        }
    } else if (qobject_cast<QTabBar *>(widget)) {
        setHoverAttributes(widget);
        widget->setFont(font(Control));
    } else if (isTextInput(widget)) {
        widget->installEventFilter(this);
        // A field that had the focus before it was polished gets no new FocusIn, so it is passed
        // on here.
        if (widget->hasFocus() && !isReadOnly(widget))
            setFocusedInput(widget);
    } else if (qobject_cast<QMenu *>(widget) || widget->inherits("QTipLabel")
               || widget->inherits("QComboBoxPrivateContainer")) {
        // Leaves the parts the style does not paint see-through; the background fill turned off
        // next would cover them.
        widget->setAttribute(Qt::WA_TranslucentBackground);
        widget->setAutoFillBackground(false);
        widget->setWindowFlags(widget->windowFlags() | Qt::FramelessWindowHint);
    } else if (auto *header = qobject_cast<QHeaderView *>(widget)) {
        header->viewport()->setBackgroundRole(QPalette::Base);
    } else if (auto *table = qobject_cast<QTableView *>(widget)) {
        table->setShowGrid(false);
    } else if (widget->inherits("Tessella::WindowTitleBar")) {
        widget->setFont(font(Heading));
        if (!widget->window()->inherits("QMainWindow"))
            widget->setBackgroundRole(QPalette::AlternateBase);
    } else if (auto *dialog = qobject_cast<Dialog *>(widget)) {
        // A size the program has already set wins. The default follows the DPI: at 120 DPI, 420 x
        // 100 becomes 525 x 125.
        if (dialog->initialSize().isEmpty())
            dialog->setInitialSize(dpiScaledSize(QSizeF(420, 100), nullptr, widget).toSize(), AtLeast);
    } else if (auto *wizard = qobject_cast<Wizard *>(widget)) {
        if (wizard->initialSize().isEmpty())
            wizard->setInitialSize(dpiScaledSize(QSizeF(420, 100), nullptr, widget).toSize(), AtLeast);
    } else if (qobject_cast<QMessageBox *>(widget)) {
        // The filter calls updateMessageBoxSpacer on each show and layout request.
        widget->installEventFilter(this);
    } else if (auto *calendar = qobject_cast<QCalendarWidget *>(widget)) {
        // An empty format takes away the red Qt gives weekend days.
        calendar->setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());
        calendar->setWeekdayTextFormat(Qt::Sunday, QTextCharFormat());
        calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
        // These are object names from inside QCalendarWidget; a part that is not found is skipped.
        if (auto *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
            bar->setBackgroundRole(QPalette::Button);
            bar->setFont(font(Control));
            for (const char *name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
                if (auto *button = bar->findChild<QWidget *>(QLatin1String(name))) {
                    QFont f = button->font();
                    f.setWeight(QFont::Normal);
                    button->setFont(f);
                }
            }
        }
    }
    polishWindow(widget);
}

// Plain Qt dialogs (message boxes too) get the program's frameless frame and title bar.
void Style::polishWindow(QWidget *widget)
{
    // forPolishedWidget is reached only for top-level widgets, and the attribute is set only when
    // it returns a result.
    if (widget->isWindow() && Window::forPolishedWidget(widget))
        widget->setAttribute(Qt::WA_StyledBackground);
}

void Style::unpolish(QWidget *widget)
{
    // A new style takes over: the focused field gets its own colours back while this style
    // still works.
    if (widget == focusedInput())
        setFocusedInput(nullptr);
    QCommonStyle::unpolish(widget);
    // Takes off the filters that polish put on the same two kinds of widget.
    if (isTextInput(widget) || qobject_cast<QMessageBox *>(widget))
        widget->removeEventFilter(this);
}

// Null means no field is focused. The event handlers, polish and unpolish all change the focused
// field through here.
void Style::setFocusedInput(QWidget *input)
{
    m_focusHelper->setFocusWidget(input);
}

QWidget *Style::focusedInput() const
{
    return m_focusHelper->focusWidget();
}

bool Style::event(QEvent *event)
{
    // Qt sends focus events to the style as well as to the widget. They do not say which widget is
    // meant, so the application is asked, and a combo or spin box is narrowed to its inner field.
    if (event->type() == QEvent::FocusIn)
        setFocusedInput(textInputPart(QApplication::focusWidget()));
    else if (event->type() == QEvent::FocusOut)
        setFocusedInput(nullptr);
    return QCommonStyle::event(event);
}

bool Style::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *widget = qobject_cast<QWidget *>(watched)) {
        if (qobject_cast<QMessageBox *>(widget)
            && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
            updateMessageBoxSpacer(widget);
        else if (event->type() == QEvent::ReadOnlyChange && isTextInput(widget) && widget->hasFocus())
            setFocusedInput(isReadOnly(widget) ? nullptr : widget);
        else if (event->type() == QEvent::FocusIn && isTextInput(widget))
            setFocusedInput(textInputPart(widget));
        else if (event->type() == QEvent::FocusOut && isTextInput(widget) && focusedInput() == widget)
            setFocusedInput(nullptr);
    }
    // The filter only observes: each event still goes on to the base class.
    return QCommonStyle::eventFilter(watched, event);
}

// Gives a message box a minimum size by laying an invisible spacer over the whole grid. The first
// call for a layout builds the spacer; later calls only fit it to the present DPI and margins.
void Style::updateMessageBoxSpacer(QWidget *messageBox) const
{
    auto *grid = qobject_cast<QGridLayout *>(messageBox->layout());
    if (!grid)
        return;
    // Kept on the grid, so that a message box with a new layout gets a new spacer.
    auto *spacer = grid->property(kMessageBoxSpacer).value<QSpacerItem *>();
    if (!spacer) {
        spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        grid->setProperty(kMessageBoxSpacer, QVariant::fromValue(spacer));
        const auto *box = qobject_cast<QMessageBox *>(messageBox);
        // Without an icon, the spacing and the spacer items in the first column would leave an
        // empty strip beside the text.
        if (box && box->iconPixmap().isNull()) {
            grid->setHorizontalSpacing(0);
            for (int row = 0; row < grid->rowCount(); ++row) {
                QLayoutItem *item = grid->itemAtPosition(row, 0);
                if (item && item->spacerItem()) {
                    // removeItem hands the item back to the caller, so it has to be deleted here.
                    grid->removeItem(item);
                    delete item;
                }
            }
        }
        // The spans of -1 reach to the last row and column. From here on the grid owns the spacer.
        grid->addItem(spacer, 0, 0, -1, -1);
        grid->setColumnStretch(grid->columnCount() - 1, 1);
    }
    const QSizeF scaled = dpiScaledSize(QSizeF(420, 100), nullptr, messageBox);
    const QMargins layoutMargins = grid->contentsMargins();
    const QMargins boxMargins = messageBox->contentsMargins();
    // The margins lie outside the spacer and are taken off. At 96 DPI, with layout margins of 10
    // on each side and none on the box, the target is 400 x 80.
    const QSize target(int(scaled.width()) - layoutMargins.left() - layoutMargins.right() - boxMargins.left()
                           - boxMargins.right(),
                       int(scaled.height()) - layoutMargins.top() - layoutMargins.bottom() - boxMargins.top()
                           - boxMargins.bottom());
    // invalidate() posts a layout request, which the event filter brings back here; an unchanged
    // target ends that circle.
    if (spacer->sizeHint() != target) {
        spacer->changeSize(target.width(), target.height(), QSizePolicy::Minimum, QSizePolicy::Minimum);
        grid->invalidate();
    }
}

void Style::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                         bool enabled, const QString &text, QPalette::ColorRole textRole) const
{
    // Not needed: the colour comes from the palette's current colour group, and no embossed copy
    // is drawn for disabled text.
    Q_UNUSED(enabled)
    if (text.isEmpty())
        return;
    // Without a role the text is drawn in whatever pen the painter has.
    if (textRole == QPalette::NoRole) {
        painter->drawText(rect, flags, text);
        return;
    }
    // Saved and put back, because the caller goes on drawing with the same painter.
    const QPen saved = painter->pen();
    painter->setPen(QPen(palette.brush(textRole), saved.widthF(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawText(rect, flags, text);
    painter->setPen(saved);
}

QIcon Style::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_TitleBarMinButton: return styleIcon(WindowMinimise);
    case SP_TitleBarMaxButton: return styleIcon(WindowMaximise);
    case SP_TitleBarCloseButton: return styleIcon(WindowClose);
    case SP_TitleBarNormalButton: return styleIcon(WindowRestore);
    case SP_MessageBoxCritical:
        // Message boxes show no icon; a window of its own that shows the critical sign (the
        // crash dialog) gets the style's.
        if (widget && !qobject_cast<const QMessageBox *>(widget))
            return styleIcon(MessageCritical);
        return QIcon();
    // Empty icons leave a message box without a pixmap, the case in which updateMessageBoxSpacer
    // clears the first column.
    case SP_MessageBoxInformation:
    case SP_MessageBoxWarning:
    case SP_MessageBoxQuestion: return QIcon();
    case SP_ToolBarHorizontalExtensionButton:
        // The arrow points in the reading direction; without an option, left to right is assumed.
        return styleIcon(option && option->direction == Qt::RightToLeft ? ExpandLeft : ExpandRight);
    case SP_ToolBarVerticalExtensionButton: return styleIcon(ExpandDown);
    case SP_ArrowUp: return styleIcon(ArrowUp);
    case SP_ArrowDown: return styleIcon(ArrowDown);
    case SP_ArrowLeft: return styleIcon(ArrowLeft);
    case SP_ArrowRight: return styleIcon(ArrowRight);
    case SP_LineEditClearButton: return styleIcon(EditClear);
    default: return QCommonStyle::standardIcon(standardIcon, option, widget);
    }
}

QPixmap Style::generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap, const QStyleOption *) const
{
    // Hovered and selected icons look the same as normal ones.
    if (mode == QIcon::Active || mode == QIcon::Selected)
        return pixmap;
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    fadeImage(image, mode == QIcon::Disabled ? 1 : 0, m_palette.qt.color(QPalette::Current, QPalette::Base));
    QPixmap result = QPixmap::fromImage(image);
    // Keeps the icon's size in device-independent pixels: 32 pixels at ratio 2 still cover 16
    // units.
    result.setDevicePixelRatio(pixmap.devicePixelRatioF());
    return result;
}

} // namespace Tessella
