#include "held_devices_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

HeldDevicesNotice::HeldDevicesNotice(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this)), m_takeOver(new QPushButton(tr("Take Over..."), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_takeOver);
    m_label->setTextFormat(Qt::PlainText);
    connect(m_takeOver, &QPushButton::clicked, this, &HeldDevicesNotice::takeOverRequested);
    hide();
}

QString HeldDevicesNotice::describe(const std::vector<Held> &held)
{
    QStringList clauses;
    for (const Held &h : held) {
        QStringList numbers;
        for (int number : h.devices)
            numbers << (number < 0 ? tr("unnumbered") : QString::number(number));
        clauses << (h.devices.size() == 1 ? tr("Device %1 is held by the controller at %2")
                                          : tr("Devices %1 are held by the controller at %2"))
                       .arg(numbers.join(QStringLiteral(", ")), h.controller);
    }
    return clauses.join(QStringLiteral("; "));
}

void HeldDevicesNotice::setHeld(const std::vector<Held> &held)
{
    const QString text = describe(held);
    m_label->setText(text);
    setVisible(!held.empty());
}

QString HeldDevicesNotice::text() const
{
    return m_label->text();
}
