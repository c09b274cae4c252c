#include "kel_app/main/notice_status_bar.h"

#include "widgets/notice_lines.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTextMargin = 2; // above and below the text
// The bar's layout leaves this much above and below its widgets.
constexpr int kLayoutMargins = 3 + 2;
// The least width of the lines, in average characters: a few words a line; and the most they
// ask for, so that the show's information beside them gives way before they do.
constexpr int kLeastChars = 40;
constexpr int kWidestChars = 70;

} // namespace

NoticeStatusBar::NoticeStatusBar(QWidget *parent)
    : QStatusBar(parent), m_area(new QWidget(this)), m_rows(new QVBoxLayout), m_count(new QLabel(m_area))
{
    m_count->setObjectName(QStringLiteral("statusLineCount"));
    // Its room is kept while it is hidden, so that the lines beside it do not move.
    QSizePolicy kept = m_count->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    m_count->setSizePolicy(kept);
    m_count->hide();
    auto *layout = new QHBoxLayout(m_area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_count, 0, Qt::AlignTop);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    layout->addLayout(m_rows, 1);
    addRow();
    m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addWidget(m_area, 1);
    // The lines are read in their view: the bar would hide it, as it hides its widgets while a
    // line is shown.
    connect(this, &QStatusBar::messageChanged, this, [this] {
        m_area->show();
        showLines();
    });
    fixCountWidth();
    fixHeight();
}

NoticeLines *NoticeStatusBar::addRow()
{
    auto *row = new NoticeLines(m_area);
    row->setObjectName(QStringLiteral("statusLines"));
    row->setLeastChars(kLeastChars);
    row->setPreferredWidth(row->fontMetrics().averageCharWidth() * kWidestChars);
    m_rows->insertWidget(m_lines.size(), row);
    m_lines.append(row);
    return row;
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
    // A row per notice, the bar's lines shared out among them, the first rows taking what is
    // left over; the last row holds every notice past the bar's lines.
    const int rows = std::max(1, std::min(int(lines.size()), kBarLines));
    while (m_lines.size() < rows)
        addRow();
    for (int row = 0; row < m_lines.size(); ++row) {
        NoticeLines *view = m_lines[row];
        if (row >= rows) {
            view->hide();
            view->setLines({});
            continue;
        }
        view->setShownLines(kBarLines / rows + (row < kBarLines % rows ? 1 : 0));
        view->setLines(row + 1 < rows ? lines.mid(row, 1) : lines.mid(row));
        view->show();
    }
    m_count->setText(tr("%n notices", nullptr, lines.size()));
    m_count->setVisible(lines.size() > 1);
    giveWay();
}

void NoticeStatusBar::giveWay()
{
    if (m_givingWay)
        return;
    m_givingWay = true;
    // The parts beside the lines, as the bar's layout spaces them.
    constexpr int kSpacing = 6;
    int wanted = m_area->sizeHint().width();
    QList<QWidget *> yielding;
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget == m_area || widget->isWindow() || widget->isHidden())
            continue;
        wanted += widget->sizeHint().width() + kSpacing;
        if (widget->minimumSizeHint().width() < widget->sizeHint().width())
            yielding.append(widget);
    }
    const bool cramped = wanted + 2 * kSpacing > width();
    for (QWidget *widget : yielding)
        widget->setMaximumWidth(cramped ? widget->minimumSizeHint().width() : QWIDGETSIZE_MAX);
    m_givingWay = false;
}

bool NoticeStatusBar::event(QEvent *event)
{
    const bool done = QStatusBar::event(event);
    // A permanent widget added, or one whose wanted width changed.
    if (event->type() == QEvent::LayoutRequest)
        giveWay();
    return done;
}

void NoticeStatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    giveWay();
}

void NoticeStatusBar::fixCountWidth()
{
    // Wide enough for any count the bar is likely to hold, so that its text changes nothing else.
    m_count->setFixedWidth(m_count->fontMetrics().horizontalAdvance(tr("%n notices", nullptr, 88)) + 4);
}

void NoticeStatusBar::fixHeight()
{
    // The rows' own height, from the font they take from the bar: a line each where every line
    // is a row of its own.
    const int lines = kBarLines * NoticeLines::linesHeight(font(), 1);
    setFixedHeight(lines + 2 * kTextMargin + kLayoutMargins);
}

void NoticeStatusBar::changeEvent(QEvent *event)
{
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fixHeight();
        fixCountWidth();
    }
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
        if (!widget || widget == m_area || widget->isWindow() || !widget->isVisible())
            continue;
        QStyleOption frame(0);
        frame.rect = widget->geometry().adjusted(-2, -1, 2, 1);
        frame.palette = palette();
        frame.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, widget);
    }
}
