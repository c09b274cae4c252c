#pragma once

#include "pylon_core/archive/startup/event_types.h"

#include <QEvent>
#include <QVariant>

// What the show's remote controls ask of the program: a kind and a payload, posted to the
// application object (never sent synchronously) and carried out on the GUI thread, where the
// show's commands, locks and undo live.
class RemoteControlAction : public QEvent
{
public:
    enum Kind {
        LightAllDevices = 2,       // bool
        RecallPreset = 3,          // int: the capture preset's slot
        GlobalGammaFromPreset = 4, // int: the global brightness
        ColourTemperature = 5,     // int: the console's colour temperature in kelvin
    };

    static QEvent::Type eventType() { return QEvent::Type(Pylon::EventTypes::remoteControlAction()); }

    explicit RemoteControlAction(int kind, const QVariant &payload = QVariant())
        : QEvent(eventType()), m_kind(kind), m_payload(payload)
    {
    }

    int kind() const { return m_kind; }
    const QVariant &payload() const { return m_payload; }

private:
    int m_kind;
    QVariant m_payload;
};
