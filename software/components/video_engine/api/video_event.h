/*
 * Carries a number and a QVariant through Qt's event queue under one shared event type. A receiver
 * therefore matches type() against eventType() first, and then branches on kind() to know how to
 * read the payload.
 */
#pragma once

#include "pylon_core/archive/startup/event_types.h"

#include <QEvent>
#include <QVariant>

// What the video engine's threads post to the application object: a kind and a payload.
class VideoEvent : public QEvent
{
public:
    // Kinds 6 to 8 form a range in which 7 has no enumerator, so input status is recognised by
    // comparing with both ends.
    enum Kind {
        NewFrame = 0,
        VideoMode = 1,
        CaptureInputSize = 2,
        DiagnosticsDumpWritten = 3,
        CaptureSettingsChangeBegins = 4,
        CaptureSettingsChangeEnds = 5,
        InputStatusFirst = 6,
        InputStatusLast = 8,
        K2InputStatus = 9,
        LiveLightValuesChanged = 10,
        GeometryOrMotionValuesChanged = 11,
        MediaServerViewportsChanged = 12,
        NdiSourcesChanged = 13,
        NdiDiscovery = 14,
    };

    static QEvent::Type eventType() { return QEvent::Type(Pylon::EventTypes::videoEvent()); }

    explicit VideoEvent(int kind, const QVariant &payload = QVariant())
        : QEvent(eventType()), m_kind(kind), m_payload(payload)
    {
    }

    int kind() const { return m_kind; }
    const QVariant &payload() const { return m_payload; }

private:
    int m_kind;
    QVariant m_payload;
};
