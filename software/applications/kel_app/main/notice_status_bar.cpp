#include "kel_app/main/notice_status_bar.h"

#include "widgets/notice_lines.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>

namespace {

constexpr int kTextMargin = 2; // above and below the text
// The bar's layout leaves this much above and below its widgets.
constexpr int kLayoutMargins = 3 + 2;

} // namespace

NoticeStatusBar::NoticeStatusBar(QWidget *parent) : QStatusBar(parent), m_lines(new NoticeLines(this))
{
    m_lines->setObjectName(QStringLiteral("statusLines"));
    addWidget(m_lines, 1);
    // The line is read in the view: the bar would hide it, as it hides its widgets while a
    // line is shown.
    connect(this, &QStatusBar::messageChanged, this, [this] {
        m_lines->show();
        showLines();
    });
    fixHeight();
}

void NoticeStatusBar::setNotices(const QStringList &lines)
{
    if (lines == m_notices)
        return;
    m_notices = lines;
    showLines();
}

void NoticeStatusBar::showLines()
{
    // The notices keep their order as each in turn becomes the line shown now; another line
    // comes first.
    QStringList lines = m_notices;
    const QString current = currentMessage();
    if (!current.isEmpty() && !m_notices.contains(current))
        lines.prepend(current);
    m_lines->setLines(lines);
}

void NoticeStatusBar::fixHeight()
{
    // The lines' own height, from the font they take from the bar.
    const int lines = NoticeLines::kShownLines * fontMetrics().lineSpacing() + 1;
    setFixedHeight(lines + 2 * kTextMargin + kLayoutMargins);
}

void NoticeStatusBar::changeEvent(QEvent *event)
{
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fixHeight();
}

void NoticeStatusBar::paintEvent(QPaintEvent *)
{
    // The bar's panel and the frames of its permanent widgets; the lines draw themselves.
    QPainter painter(this);
    QStyleOption panel;
    panel.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &painter, this);
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget == m_lines || widget->isWindow() || !widget->isVisible())
            continue;
        QStyleOption frame(0);
        frame.rect = widget->geometry().adjusted(-2, -1, 2, 1);
        frame.palette = palette();
        frame.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, widget);
    }
}
