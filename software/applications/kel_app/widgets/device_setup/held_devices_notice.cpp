#include "held_devices_notice.h"

#include "widgets/notice_lines.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>

namespace {

// The widest the notice takes of the bar, in characters, before it wraps: the rest stays for
// the other notices.
constexpr int kWidestChars = 60;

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
    m_lines->setPreferredWidth(m_lines->fontMetrics().averageCharWidth() * kWidestChars);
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
    m_lines->setLines({parts.join(QStringLiteral("; "))});
    setVisible(!parts.isEmpty());
}

QString HeldDevicesNotice::text() const
{
    return m_lines->toPlainText();
}
