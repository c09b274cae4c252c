/*
 * Shows patched and received state on a row of icon labels. The two states arrive through separate
 * setters and are stored separately: patched drives whether a label is enabled, received picks its
 * icon, and both decide the tool tip. Each setter touches only the indicators whose state changed.
 */
#include "remote_control/protocol_status_widget.h"

#include "icon_registry.h"
#include "labels/icon_label.h"

#include <QHBoxLayout>

using ShowObjects::Control::InputStatus;

namespace {

struct IndicatorSpec {
    int receivedIcon;
    int otherwiseIcon;
};
// Rows follow the Indicator enum, which is used as the index.
constexpr IndicatorSpec kSpecs[ProtocolStatusWidget::IndicatorCount] = {{17, 18}, {21, 22}, {51, 52}};

QString indicatorName(int index)
{
    switch (index) {
    case ProtocolStatusWidget::Dmx: return ShowObjects::inputProtocolName(ShowObjects::Control::DMX);
    case ProtocolStatusWidget::EDmx: return QStringLiteral("eDMX");
    case ProtocolStatusWidget::K2: return ShowObjects::inputProtocolName(ShowObjects::Control::K2);
    default: return QString();
    }
}

// Art-Net and sACN share the eDMX indicator, so sACN alone gives {false, true, false}. The order
// must match the Indicator enum.
std::array<bool, ProtocolStatusWidget::IndicatorCount> indicatorStates(const InputStatus& s)
{
    return {s.dmx, s.artNet || s.sacn, s.k2};
}

}  // namespace

ProtocolStatusWidget::ProtocolStatusWidget(QWidget* parent) : TranslatableWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < IndicatorCount; ++i) {
        // Starts with the not-received icon and disabled, matching the false defaults of both
        // state arrays. The setters skip unchanged states, so a different start would stay on
        // screen.
        auto* label = new IconLabel(Icons::icon(kSpecs[i].otherwiseIcon), this);
        label->setEnabled(false);
        layout->addWidget(label);
        // Stored before updateToolTip(), which reaches the label through this array.
        m_indicators[size_t(i)] = label;
        updateToolTip(i);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProtocolStatusWidget::setIconSize(const QSize& size)
{
    for (IconLabel* label : m_indicators)
        label->setIconSize(size);
}

void ProtocolStatusWidget::retranslate()
{
    for (int i = 0; i < IndicatorCount; ++i)
        updateToolTip(i);
}

void ProtocolStatusWidget::setPatchedStatus(const InputStatus& status)
{
    const auto states = indicatorStates(status);
    for (int i = 0; i < IndicatorCount; ++i) {
        if (states[size_t(i)] == m_patched[size_t(i)])
            continue;
        // The new state is stored first because updateToolTip() reads it from the member.
        m_patched[size_t(i)] = states[size_t(i)];
        m_indicators[size_t(i)]->setEnabled(states[size_t(i)]);
        updateToolTip(i);
    }
}

void ProtocolStatusWidget::setReceivedStatus(const InputStatus& status)
{
    const auto states = indicatorStates(status);
    for (int i = 0; i < IndicatorCount; ++i) {
        if (states[size_t(i)] == m_received[size_t(i)])
            continue;
        m_received[size_t(i)] = states[size_t(i)];
        m_indicators[size_t(i)]->setIcon(
            Icons::icon(states[size_t(i)] ? kSpecs[i].receivedIcon : kSpecs[i].otherwiseIcon));
        updateToolTip(i);
    }
}

// Patching is tested before reception, so an input with data but no control still reads as having
// no patched controls. An index without a name gets an empty tip.
void ProtocolStatusWidget::updateToolTip(int index)
{
    const QString name = indicatorName(index);
    QString text;
    if (!name.isEmpty()) {
        if (!m_patched[size_t(index)])
            text = tr("No %1 patched controls").arg(name);
        else if (!m_received[size_t(index)])
            text = tr("No %1 signal").arg(name);
        else
            text = tr("%1 being received").arg(name);
    }
    m_indicators[size_t(index)]->setToolTip(text);
}
