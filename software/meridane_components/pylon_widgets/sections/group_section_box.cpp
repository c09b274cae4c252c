/*
 * Stacks a header, two optional separator lines and a content row without gaps. The header keeps
 * the title on the left and collects action buttons and extra widgets on the right. The first item
 * of the content row is the only record of the current content widget: widget() reads it back and
 * setWidget() swaps it. The outline is not a child widget but is painted by paintEvent() while
 * framing is on.
 */
#include "sections/group_section_box.h"

#include "buttons/pylon_tool_button.h"
#include "fonts/fonts.h"
#include "sections/styled_line.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QWidgetAction>

GroupSectionBox::GroupSectionBox(QWidget *parent)
    : QWidget(parent)
    , m_header(new QFrame(this))
    , m_titleLabel(new QLabel(m_header))
    , m_actionRow(new QHBoxLayout)
    , m_upperLine(new StyledLine(Qt::Horizontal, this))
    , m_lowerLine(new StyledLine(Qt::Horizontal, this))
    , m_content(new QHBoxLayout)
{
    m_header->setMinimumHeight(26);
    m_header->setBackgroundRole(QPalette::Button);
    m_header->setAutoFillBackground(true);
    m_header->setFrameShadow(QFrame::Plain);
    m_header->setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed, QSizePolicy::Frame));
    m_titleLabel->setFont(Tessella::font(Tessella::SectionTitle));
    // Titles may name things from outside files: never markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_actionRow->setContentsMargins(0, 0, 0, 0);
    m_actionRow->setSpacing(4);

    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(4, 1, 2, 1);
    // The title takes all the stretch, which keeps the action row at the right edge.
    headerLayout->addWidget(m_titleLabel, 1);
    headerLayout->addLayout(m_actionRow);

    m_content->setContentsMargins(4, 4, 4, 4);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_upperLine);
    layout->addWidget(m_header, 0, Qt::AlignTop);
    layout->addWidget(m_lowerLine);
    layout->addLayout(m_content, 1);
    // Hidden widgets take no room in a layout, so the header starts at the very top until the
    // separators are shown.
    m_upperLine->hide();
    m_lowerLine->hide();
}

void GroupSectionBox::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
}

QString GroupSectionBox::title() const
{
    return m_titleLabel->text();
}

QWidget *GroupSectionBox::widget() const
{
    QLayoutItem *first = m_content->itemAt(0);
    return first ? first->widget() : nullptr;
}

void GroupSectionBox::setWidget(QWidget *widget)
{
    QWidget *previous = this->widget();
    if (previous == widget)
        return;
    if (previous) {
        // The old widget may be the sender of the signal that led here, so it is detached and
        // hidden now but destroyed only once control is back in the event loop. A null replacement
        // leaves the row empty, and widget() then returns null.
        m_content->removeWidget(previous);
        previous->setParent(nullptr);
        previous->hide();
        previous->deleteLater();
    }
    if (widget)
        m_content->insertWidget(0, widget, 1);
}

void GroupSectionBox::addAction(QAction *action)
{
    // A QWidgetAction that makes no widget adds nothing; it does not fall back to a plain button.
    if (auto *widgetAction = qobject_cast<QWidgetAction *>(action)) {
        if (QWidget *made = widgetAction->requestWidget(m_header))
            m_actionRow->addWidget(made);
        return;
    }
    auto *button = new PylonToolButton(m_header);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(24, 24));
    button->setDefaultAction(action);
    m_actionRow->addWidget(button);
}

void GroupSectionBox::addHeaderWidget(QWidget *widget)
{
    m_actionRow->addWidget(widget);
}

void GroupSectionBox::setContentMargins(const QMargins &margins)
{
    m_content->setContentsMargins(margins);
}

void GroupSectionBox::setHeaderAutoFillBackground(bool fill)
{
    m_header->setAutoFillBackground(fill);
}

void GroupSectionBox::setFramed(bool framed)
{
    if (m_framed == framed)
        return;
    m_framed = framed;
    // Framing changes neither margins nor size hints, so a repaint is enough.
    update();
}

void GroupSectionBox::setSeparatorsVisible(bool visible)
{
    m_upperLine->setVisible(visible);
    m_lowerLine->setVisible(visible);
}

void GroupSectionBox::paintEvent(QPaintEvent *)
{
    if (!m_framed)
        return;
    QStyleOptionFrame option;
    // This fills in only the general fields, such as rectangle and palette; shape and line width
    // must follow by hand, as this widget is no QFrame.
    option.initFrom(this);
    option.frameShape = QFrame::Box;
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    QPainter painter(this);
    style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, this);
}
