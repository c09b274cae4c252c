/*
 * Puts a title header above a row for one content widget, inside a plain box frame. The first item
 * of that row is the only record of the content, which widget() reads and setWidget() replaces. A
 * caller can also raise the preferred width, which sizeHint() merges with the one the layout
 * computes.
 */
#include "sections/group_sub_section_box.h"

#include "fonts/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

GroupSubSectionBox::GroupSubSectionBox(QWidget *parent)
    : QFrame(parent)
    , m_header(new QFrame(this))
    , m_titleLabel(new QLabel(m_header))
    , m_content(new QHBoxLayout)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    m_header->setMinimumHeight(26);
    m_header->setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed, QSizePolicy::Frame));
    m_titleLabel->setFont(Tessella::font(Tessella::SubSectionTitle));
    // Titles name features from device-type files: never markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(4, 1, 2, 1);
    headerLayout->addWidget(m_titleLabel);
    m_content->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(this);
    // The layout works inside the QFrame's contents rectangle, so zero margins still leave the box
    // line uncovered.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header, 0, Qt::AlignTop);
    layout->addLayout(m_content);
}

void GroupSubSectionBox::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
}

QString GroupSubSectionBox::title() const
{
    return m_titleLabel->text();
}

QWidget *GroupSubSectionBox::widget() const
{
    QLayoutItem *first = m_content->itemAt(0);
    return first ? first->widget() : nullptr;
}

void GroupSubSectionBox::setWidget(QWidget *widget)
{
    QWidget *previous = this->widget();
    if (previous == widget)
        return;
    if (previous) {
        // Deletion waits for the event loop, so content may ask for its own replacement from a
        // signal handler.
        m_content->removeWidget(previous);
        previous->setParent(nullptr);
        previous->hide();
        previous->deleteLater();
    }
    if (widget)
        m_content->insertWidget(0, widget, 1);
}

void GroupSubSectionBox::setContentMargins(const QMargins &margins)
{
    m_content->setContentsMargins(margins);
}

void GroupSubSectionBox::setMinimumWidthHint(std::optional<int> width)
{
    if (width == m_minimumWidthHint)
        return;
    m_minimumWidthHint = width;
    updateGeometry();
}

QSize GroupSubSectionBox::sizeHint() const
{
    const QSize hint = QFrame::sizeHint();
    // The -1 leaves the height alone: a hint of 120x60 with a minimum of 200 gives 200x60, and
    // with 100 it stays 120x60. The minimumSizeHint() is not raised, so a layout may still go
    // below this width.
    return m_minimumWidthHint ? hint.expandedTo(QSize(*m_minimumWidthHint, -1)) : hint;
}
