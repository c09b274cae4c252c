#include "pylon_core/text/natural_compare.h"

namespace Pylon {

namespace {

// A text ends at its end or at an embedded null character.
class Cursor
{
public:
    explicit Cursor(const QString &text) : m_text(text) {}
    QChar at() const { return m_pos < m_text.size() ? m_text.at(m_pos) : QChar(); }
    bool atEnd() const { return at().isNull(); }
    bool isSpace() const { return !atEnd() && at().isSpace(); }
    bool isDigit() const
    {
        const ushort c = at().unicode();
        return c >= u'0' && c <= u'9';
    }
    void advance() { ++m_pos; }

private:
    const QString &m_text;
    int m_pos = 0;
};

// Runs without leading zero: the longer run is larger; equal lengths go by the first
// differing digit. Returns 0 when equal, with both cursors after their runs.
int compareRightAligned(Cursor &a, Cursor &b)
{
    int bias = 0;
    for (;; a.advance(), b.advance()) {
        const bool aDigit = a.isDigit(), bDigit = b.isDigit();
        if (!aDigit && !bDigit)
            return bias;
        if (!aDigit)
            return -1;
        if (!bDigit)
            return 1;
        if (bias == 0) {
            if (a.at() < b.at())
                bias = -1;
            else if (a.at() > b.at())
                bias = 1;
        }
    }
}

// Runs with a leading zero compare as fractions: the first difference decides.
int compareLeftAligned(Cursor &a, Cursor &b)
{
    for (;; a.advance(), b.advance()) {
        const bool aDigit = a.isDigit(), bDigit = b.isDigit();
        if (!aDigit && !bDigit)
            return 0;
        if (!aDigit)
            return -1;
        if (!bDigit)
            return 1;
        if (a.at() < b.at())
            return -1;
        if (a.at() > b.at())
            return 1;
    }
}

} // namespace

int naturalCompare(const QString &left, const QString &right, bool caseInsensitive)
{
    Cursor a(left), b(right);
    for (;;) {
        bool skippedSpace = false;
        while (a.isSpace() && b.isSpace()) {
            a.advance();
            b.advance();
            skippedSpace = true;
        }

        if (a.isDigit() && b.isDigit()) {
            const bool fractional = a.at() == u'0' || b.at() == u'0';
            const int result = fractional ? compareLeftAligned(a, b) : compareRightAligned(a, b);
            if (result != 0)
                return result;
        }

        if (a.atEnd() && b.atEnd())
            return 0;

        QChar ca = a.at(), cb = b.at();
        if (skippedSpace) {
            // After common white space a character orders before further white space.
            const bool aSpace = a.isSpace(), bSpace = b.isSpace();
            if (aSpace != bSpace)
                return aSpace ? 1 : -1;
        }
        if (caseInsensitive) {
            ca = ca.toUpper();
            cb = cb.toUpper();
        }
        if (ca < cb)
            return -1;
        if (ca > cb)
            return 1;
        a.advance();
        b.advance();
    }
}

} // namespace Pylon
