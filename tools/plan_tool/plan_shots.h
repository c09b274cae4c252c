#pragma once

#include <QImage>
#include <QString>

// Pictures of the open show's plans, as the program's pieces draw them.
struct ShotOptions
{
    QString plan = QStringLiteral("setup"); // setup or live
    QString theme = QStringLiteral("dark");
    QSize size{1600, 900};
    int zoom = 0;          // percent; 0 fits the workspace
    int selectFirst = 0;   // selects the first fixtures of the show
    int liveMode = 1;      // the live display mode
    bool noFrame = false;  // the video seam has no frame
};

// Null image and an error text when the show cannot be drawn.
QImage planShot(const ShotOptions &options, QString *error);
