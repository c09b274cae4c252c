#pragma once

#include <QString>

// A video frame rate: the nominal rate and whether it is the NTSC-style x 1000/1001 one.
struct FrameRate
{
    double nominal = 0.0;
    bool fractional = false;

    double hertz() const;
    // The rate and "Hz" without a space: 25Hz, 29.97Hz, 119.88Hz.
    QString toString() const;

    bool operator==(const FrameRate &o) const { return nominal == o.nominal && fractional == o.fractional; }
    bool operator!=(const FrameRate &o) const { return !(*this == o); }
};
