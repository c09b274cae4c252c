#pragma once
// A small show of one device type from a library folder, laid out as a wall of columns x
// rows whose layers sit on the canvas's pixel grid, fed by the screen: what a scenario with
// real devices (or the device emulator) needs to start from.

#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>

struct WallShowSettings
{
    QString libraryFolder;
    uint16_t manufacturer = 0, series = 0, product = 0;
    int columns = 1;
    int rows = 1;
    QSize canvas{1024, 768};
    QPoint origin{0, 0};      // top-left of the wall on the canvas, in canvas pixels
    int artNetUniverse = 0;   // the global control's Art-Net universe; 0 keeps the default
    int thermalEndLevel = -1; // 0..100: global throttling on with this end level; -1 leaves it off
    // A second type in one row below the wall, numbered after the wall's fixtures (none when
    // extraCount is 0): devices of another kind beside the wall, such as ones with a colour calibration.
    uint16_t extraManufacturer = 0, extraSeries = 0, extraProduct = 0;
    int extraCount = 0;
};

// Writes the show; false with a message in error (nothing is written then).
bool writeWallShow(const QString &path, const WallShowSettings &settings, QString *error);
