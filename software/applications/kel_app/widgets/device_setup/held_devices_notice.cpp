#include "held_devices_notice.h"

#include "widgets/notice_lines.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// The widest the notice takes of the bar, in characters, before it wraps: the rest stays for
// the other notices.
constexpr int kWidestChars = 60;
// The least width at which `text`, wrapped as the notice wraps it, takes at most `lines` lines.
int widthForLines(const QString &text, const QFont &font, int lines)
{
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    const auto lineCount = [&document](int width) {
        document.setTextWidth(width);
        int count = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            count += block.layout()->lineCount();
        return count;
    };
    int low = 1;
    int high = QFontMetrics(font).horizontalAdvance(text) + 2;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (lineCount(middle) <= lines)
            high = middle;
        else
            low = middle + 1;
    }
    return high;
}

} // namespace

HeldDevicesNotice::HeldDevicesNotice(QWidget *parent)
    : QWidget(parent), m_lines(new NoticeLines(this)), m_takeOver(new QPushButton(tr("Take Over..."), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lines, 1);
    // Aligned, so that the button's height does not bound the lines'.
    layout->addWidget(m_takeOver, 0, Qt::AlignVCenter);
    m_lines->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // One device's sentence is read in one look, its holder beside Take Over: the bar's other
    // parts give way before the notice wraps further.
    m_lines->setPreferredWidthKept(true);
    connect(m_takeOver, &QPushButton::clicked, this, &HeldDevicesNotice::takeOverRequested);
    hide();
}

QString HeldDevicesNotice::describe(const std::vector<Held> &held)
{
    QStringList clauses;
    for (const Held &h : held) {
        // The units in the order their devices first come.
        QStringList units;
        for (const Device &device : h.devices)
            if (!units.contains(device.unit))
                units << device.unit;
        for (const QString &unit : units) {
            QStringList numbers, addresses;
            for (const Device &device : h.devices) {
                if (device.unit != unit)
                    continue;
                numbers << (device.number < 0 ? tr("unnumbered") : QString::number(device.number));
                addresses << QString::number(device.address);
            }
            clauses << (numbers.size() == 1 ? tr("Device %1 (address %2 of unit %3) is held by the controller at %4")
                                            : tr("Devices %1 (addresses %2 of unit %3) are held by the controller at %4"))
                           .arg(numbers.join(QStringLiteral(", ")), addresses.join(QStringLiteral(", ")), unit,
                                h.controller);
        }
    }
    return clauses.join(QStringLiteral("; "));
}

void HeldDevicesNotice::setHeld(const std::vector<Held> &held, const QString &waiting)
{
    QStringList parts;
    if (!held.empty())
        parts << describe(held);
    if (!waiting.isEmpty())
        parts << waiting;
    // As wide as the longest clause needs to be read in the lines' height, its holder included,
    // and no narrower than the usual width.
    int clause = 0;
    for (const QString &part : parts)
        for (const QString &each : part.split(QStringLiteral("; ")))
            clause = std::max(clause, widthForLines(each, m_lines->font(), NoticeLines::kShownLines));
    // A few characters more: the view's own layout keeps a cursor's width at the line's end.
    clause += 3 * m_lines->fontMetrics().averageCharWidth();
    m_lines->setPreferredWidth(std::max(m_lines->fontMetrics().averageCharWidth() * kWidestChars, clause)
                               + m_lines->verticalScrollBar()->sizeHint().width() + 2 * m_lines->frameWidth() + 2);
    m_lines->setLines({parts.join(QStringLiteral("; "))});
    setVisible(!parts.isEmpty());
}

QString HeldDevicesNotice::text() const
{
    return m_lines->toPlainText();
}
