/*
 * Gives cell values their sort order and equality. Each value type compares directly with its own
 * kind and hands a foreign kind to a shared ordering by type, so mixed values can sit in one
 * ordered container. Texts go through a natural comparison that walks both strings, weighs digit
 * runs as numbers and breaks ties by code unit. The owning holder adds the empty case: empty
 * equals empty and orders before any value. Only the masked equality looks at flags.
 */
#include "spreadsheet/var_data.h"

#include <cmath>
#include <cstring>
#include <limits>

// Reached when the cast in a compare() fails. type_info::before is consistent within one run but
// may differ in the next, so this order must not be stored.
int32_t VarData::compareAcrossTypes(const VarData &other) const
{
    const std::type_info &mine = compareFamily();
    const std::type_info &theirs = other.compareFamily();
    if (mine == theirs)
        return 0;
    return mine.before(theirs) ? -1 : 1;
}

// The callers here pass 32-bit values widened to 64 bits, so the subtraction cannot overflow. For
// 2147483647 and -1 the difference 2147483648 is clamped to 2147483647 instead of wrapping to a
// negative number.
int32_t clampedDifference(int64_t a, int64_t b)
{
    const int64_t d = a - b;
    if (d > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (d < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

namespace {

bool isDigitUnit(QChar c)
{
    return c.isDigit() && c.digitValue() >= 0;
}

// Numbers rank where the ASCII digits are, so they sit between the same characters
// whatever their value.
constexpr ushort kNumberRank = '0';

// Compares the digit runs a[ia, ea) and b[ib, eb) by value, without overflow.
int compareDigitRuns(const QString &a, int ia, int ea, const QString &b, int ib, int eb)
{
    // With leading zeros dropped, length gives the magnitude: 007 shrinks to one digit and ranks
    // below 12. A run of zeros shrinks to nothing and counts as zero.
    while (ia < ea && a.at(ia).digitValue() == 0)
        ++ia;
    while (ib < eb && b.at(ib).digitValue() == 0)
        ++ib;
    const int la = ea - ia;
    const int lb = eb - ib;
    if (la != lb)
        return la < lb ? -1 : 1;
    for (int k = 0; k < la; ++k) {
        const int da = a.at(ia + k).digitValue();
        const int db = b.at(ib + k).digitValue();
        if (da != db)
            return da < db ? -1 : 1;
    }
    return 0;
}

int codeUnitCompare(const QString &a, const QString &b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const ushort ua = a.at(i).unicode();
        const ushort ub = b.at(i).unicode();
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

} // namespace

int32_t naturalCompare(const QString &a, const QString &b)
{
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = isDigitUnit(a.at(i));
        const bool db = isDigitUnit(b.at(j));
        if (da && db) {
            int ea = i;
            while (ea < a.size() && isDigitUnit(a.at(ea)))
                ++ea;
            int eb = j;
            while (eb < b.size() && isDigitUnit(b.at(eb)))
                ++eb;
            // For a10 and a9 the runs are 10 and 9, and two digits beat one, so a9 orders first.
            const int c = compareDigitRuns(a, i, ea, b, j, eb);
            if (c != 0)
                return c;
            i = ea;
            j = eb;
            continue;
        }
        // At most one side is a digit here. No non-digit has the code unit of '0', so a mixed pair
        // always differs and only equal non-digits step forward.
        const ushort ua = da ? kNumberRank : a.at(i).unicode();
        const ushort ub = db ? kNumberRank : b.at(j).unicode();
        if (ua != ub)
            return ua < ub ? -1 : 1;
        ++i;
        ++j;
    }
    const bool aLeft = i < a.size();
    const bool bLeft = j < b.size();
    if (aLeft != bLeft)
        return aLeft ? 1 : -1;
    // 007 and 7 tie by value; this step separates them, so only identical texts return 0.
    return codeUnitCompare(a, b);
}

int32_t BoolVarData::compare(const VarData &other) const
{
    const auto *o = dynamic_cast<const BoolVarData *>(&other);
    if (!o)
        return compareAcrossTypes(other);
    if (value == o->value)
        return 0;
    // True orders before false.
    return value ? -1 : 1;
}

int32_t IntVarData::compare(const VarData &other) const
{
    const auto *o = dynamic_cast<const IntVarData *>(&other);
    if (!o)
        return compareAcrossTypes(other);
    return clampedDifference(value, o->value);
}

int32_t UIntVarData::compare(const VarData &other) const
{
    const auto *o = dynamic_cast<const UIntVarData *>(&other);
    if (!o)
        return compareAcrossTypes(other);
    return clampedDifference(value, o->value);
}

int32_t DoubleVarData::compare(const VarData &other) const
{
    const auto *o = dynamic_cast<const DoubleVarData *>(&other);
    if (!o)
        return compareAcrossTypes(other);
    const bool nanA = std::isnan(value);
    const bool nanB = std::isnan(o->value);
    // Without this case a NaN would fail both tests below and equal every number, which breaks the
    // ordering.
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    // Two infinities of the same sign subtract to NaN, which fails both tests and correctly gives
    // 0.
    const double d = value - o->value;
    if (d < 0)
        return -1;
    if (d > 0)
        return 1;
    return 0;
}

int32_t StringVarData::compare(const VarData &other) const
{
    const auto *o = dynamic_cast<const StringVarData *>(&other);
    if (!o)
        return compareAcrossTypes(other);
    return naturalCompare(text, o->text);
}

QString ComboBoxVarData::currentText() const
{
    if (currentIndex < 0 || currentIndex >= texts.size())
        return QString();
    return texts.at(currentIndex);
}

int32_t ComboBoxVarData::compare(const VarData &other) const
{
    const auto *o = dynamic_cast<const ComboBoxVarData *>(&other);
    if (!o)
        return compareAcrossTypes(other);
    const bool hasA = currentIndex >= 0 && currentIndex < texts.size();
    const bool hasB = o->currentIndex >= 0 && o->currentIndex < o->texts.size();
    if (!hasA || !hasB)
        return hasA == hasB ? 0 : (hasA ? 1 : -1);
    // The shown text decides; the index and the item data do not count.
    return naturalCompare(texts.at(currentIndex), o->texts.at(o->currentIndex));
}

Variant &Variant::operator=(const Variant &other)
{
    if (this != &other && other.data_)
        data_.reset(other.data_->clone());
    return *this;
}

Variant &Variant::operator=(Variant &&other) noexcept
{
    // Unlike copy assignment, moving from an empty holder empties this one.
    data_ = std::move(other.data_);
    return *this;
}

bool Variant::operator==(const Variant &other) const
{
    if (!data_ || !other.data_)
        return !data_ && !other.data_;
    return data_->compare(*other.data_) == 0;
}

bool Variant::operator<(const Variant &other) const
{
    if (!data_)
        return static_cast<bool>(other.data_);
    if (!other.data_)
        return false;
    return data_->compare(*other.data_) < 0;
}

bool Variant::equals(const Variant &other, uint32_t mask) const
{
    if (!data_ || !other.data_)
        return !data_ && !other.data_;
    if (data_->compare(*other.data_) != 0)
        return false;
    // XOR leaves the differing bits: flags 1 and 3 differ in bit 2, so mask 2 fails and mask 1
    // passes.
    return mask == 0 || ((data_->flags ^ other.data_->flags) & mask) == 0;
}
