/*
 * Sorts, prints, parses and toggles the values in remote-control cells. The value types carry the
 * data and its ordering, the extractors turn them into text or a new value, and
 * registerRemoteControlExtractors ties each type to its extractor.
 */
#include "remote_control/remote_control_cells.h"

#include "spreadsheet/extractor_registry.h"

#include "pylon_core/log/debug_print.h"

#include <QCoreApplication>

#include <mutex>

namespace RemoteControl {

int32_t FixtureVarData::compare(const VarData& other) const
{
    const auto* o = dynamic_cast<const FixtureVarData*>(&other);
    if (!o)
        return compareAcrossTypes(other);
    // The kind decides first, in the order of its enum values, so an unfilled cell sorts last and
    // numbers are compared only between numbered fixtures.
    if (kind != o->kind)
        return clampedDifference(kind, o->kind);
    if (kind == NumberedFixture)
        return clampedDifference(number, o->number);
    return naturalCompare(name, o->name);
}

// The unset numbers read as the largest value of their type.
template <>
UIntVarData* ensureVarData<UIntVarData>(Variant& cell)
{
    if (auto* held = cell.as<UIntVarData>())
        return held;
    // Callers get this placeholder only for a cell that held no such number before, and are
    // expected to write the real one.
    auto* made = new UIntVarData(UINT32_MAX);
    cell.reset(made);
    return made;
}

template <>
IntVarData* ensureVarData<IntVarData>(Variant& cell)
{
    if (auto* held = cell.as<IntVarData>())
        return held;
    auto* made = new IntVarData(INT32_MAX);
    cell.reset(made);
    return made;
}

void PixelFlipExtractor::toString(const Variant& value, QString& text, bool) const
{
    const auto* held = value.as<OptionalVarData<bool>>();
    if (!held || !held->hasValue)
        text = QCoreApplication::translate("PixelFlipExtractor", "N/A");
    else
        text = held->value ? QCoreApplication::translate("PixelFlipExtractor", "Enabled")
                           : QCoreApplication::translate("PixelFlipExtractor", "Disabled");
}

bool PixelFlipExtractor::clickValue(const Variant& current, Variant& newValue) const
{
    const auto* held = current.as<OptionalVarData<bool>>();
    if (!held || !held->hasValue)
        return false;
    const bool flipped = !held->value;
    // The extractor is registered for PixelFlipData, so the new value is made as that type and not
    // as its base. The current value stays as it was.
    newValue.ensure<PixelFlipData>()->set(flipped);
    return true;
}

void ControlModeExtractor::toString(const Variant& value, QString& text, bool) const
{
    const auto* held = value.as<ControlModeData>();
    text = held ? held->displayText : QString();
}

void FixtureExtractor::paint(QPainter& painter, int x, int y, int width, int height, const Variant& value,
                             uint32_t paintFlags, const SpreadsheetStyle* style) const
{
    paintText(painter, x, y, width, height, value, paintFlags, style);
}

void FixtureExtractor::toString(const Variant& value, QString& text, bool) const
{
    const auto* fixture = value.as<FixtureVarData>();
    PYLON_ASSERT(fixture != nullptr);
    // Still needed where the assertion does not stop the program: the cell then shows as empty.
    if (!fixture) {
        text.clear();
        return;
    }
    text = fixture->hasNumber() ? QString::number(fixture->number) + QStringLiteral(": ") + fixture->name
                                : fixture->name;
}

// Splits at the first colon, so "12: Spot: A" gives number 12 and name "Spot: A". Text without a
// colon becomes a name with no number, and a prefix that is not a number gives 0. The kind is left
// as it was.
void FixtureExtractor::fromString(const QString& text, Variant& value) const
{
    FixtureVarData* fixture = ensureVarData<FixtureVarData>(value);
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        fixture->number = FixtureVarData::NoNumber;
        fixture->name = text;
        return;
    }
    bool ok = false;
    const int number = text.left(colon).toInt(&ok);
    fixture->number = ok ? number : 0;
    QString name = text.mid(colon + 1);
    // Takes off the one space that toString puts after the colon; further spaces belong to the
    // name.
    if (name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    fixture->name = name;
}

void registerRemoteControlExtractors()
{
    static std::once_flag once;
    // If several threads arrive together, the others wait here until the first has finished, so
    // the extractors are in place whenever this function returns.
    std::call_once(once, [] {
        ExtractorRegistry::registerExtractor(typeid(ControlModeData), new ControlModeExtractor);
        ExtractorRegistry::registerExtractor(typeid(PixelFlipData), new PixelFlipExtractor);
        ExtractorRegistry::registerExtractor(typeid(FixtureVarData), new FixtureExtractor);
    });
}

}  // namespace RemoteControl
