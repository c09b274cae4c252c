/*
 * Queues a heap-allocated VideoEvent, which Qt then owns and deletes; without an application
 * object nothing is created.
 */
#include "capture/capture_events.h"

#include "api/video_event.h"

#include <QCoreApplication>

void postCaptureEvent(int kind, const QVariant &payload)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new VideoEvent(kind, payload));
}
