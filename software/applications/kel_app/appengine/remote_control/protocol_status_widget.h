#pragma once
// Three tool-bar indicators for the control inputs (DMX, eDMX, K2): enabled while a control
// is patched to the input, with the "received" icon while its data arrives.

#include "show_objects/objects/controls/control_universe.h"

#include "templates/translatable_widget.h"

#include <QWidget>
#include <array>

class IconLabel;

class ProtocolStatusWidget : public TranslatableWidget<QWidget, Ui::NoForm> {
    Q_OBJECT

public:
    enum Indicator { Dmx = 0, EDmx = 1, K2 = 2, IndicatorCount = 3 };

    explicit ProtocolStatusWidget(QWidget* parent = nullptr);

    void setIconSize(const QSize& size);
    void retranslate() override;

    IconLabel* indicator(int index) const { return m_indicators[size_t(index)]; }
    bool isReceived(int index) const { return m_received[size_t(index)]; }

public slots:
    void setPatchedStatus(const ShowObjects::Control::InputStatus& status);
    void setReceivedStatus(const ShowObjects::Control::InputStatus& status);

private:
    void updateToolTip(int index);

    std::array<bool, IndicatorCount> m_received{};
    std::array<bool, IndicatorCount> m_patched{};
    std::array<IconLabel*, IndicatorCount> m_indicators{};
};
