/*
 * Splits a millisecond count by integer division and appends each part to one string; in compact
 * form, a part is zero-padded only if something already stands before it.
 */
#include "pylon_core/text/duration_text.h"

namespace Pylon {

QString formatDuration(int32_t milliseconds, uint32_t detail, bool frames, bool compact)
{
    const int32_t s = milliseconds / 1000;
    const int32_t r = milliseconds - 1000 * s;
    const int32_t h = s / 3600;
    const int32_t m = (s / 60) % 60;
    const int32_t sec = s % 60;

    QString text;
    if (h != 0 || !compact) {
        if (!compact && h < 10)
            text += QLatin1Char('0');
        text += QString::number(h) + QLatin1Char(':');
    }
    if (!(compact && h == 0 && m == 0)) {
        // Compact 65000 gives "1:05": the minute comes first and stays unpadded.
        if (m < 10 && !(compact && text.isEmpty()))
            text += QLatin1Char('0');
        text += QString::number(m) + QLatin1Char(':');
    }
    if (sec < 10 && !(compact && text.isEmpty()))
        text += QLatin1Char('0');
    text += QString::number(sec);

    if (frames) {
        // Rounds to the nearest frame: at rate 25, r = 500 gives 13000 / 1000 = 13.
        const int64_t frame = (int64_t(detail) * r + 500) / 1000;
        text += QStringLiteral(".%1").arg(frame, 2, 10, QLatin1Char('0'));
    } else if (detail >= 1 && detail <= 3) {
        static const int32_t divisors[] = {100, 10, 1};
        // Cuts off instead of rounding: r = 57 with detail 2 gives ".05".
        text += QStringLiteral(".%1").arg(r / divisors[detail - 1], int(detail), 10, QLatin1Char('0'));
    }
    return text;
}

} // namespace Pylon
