#pragma once

#include <QVariant>

// Posts a video event to the application object (never sent: devices run on the video and
// restart threads).
void postCaptureEvent(int kind, const QVariant &payload = QVariant());
