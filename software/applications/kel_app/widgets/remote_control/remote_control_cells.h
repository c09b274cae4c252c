#pragma once
// Cell values of the remote-control tables that the spreadsheet's own types do not cover:
// a control's target, a light control's mode and a value that may be absent.

#include "spreadsheet/extractor.h"
#include "spreadsheet/var_data.h"

#include <climits>
#include <typeinfo>

namespace RemoteControl {

// The target of a control: the global control's row, an unnumbered target (a group), or a
// numbered fixture. Sorts the global row first, then unnumbered targets by name, then
// fixtures by number.
class FixtureVarData : public VarData {
public:
    enum Kind : int32_t { GlobalRow = 0, Unnumbered = 1, NumberedFixture = 2, Unfilled = 3 };
    static constexpr int32_t NoNumber = INT_MAX;

    FixtureVarData* clone() const override { return new FixtureVarData(*this); }
    int32_t compare(const VarData& other) const override;
    bool hasNumber() const { return number != NoNumber; }

    int32_t number = NoNumber;
    QString name;
    int32_t kind = Unfilled;

protected:
    const std::type_info& compareFamily() const override { return typeid(FixtureVarData); }
};

// A light control's mode: the list offered in the editor, painted with a longer description.
class ControlModeData : public ComboBoxVarData {
public:
    ControlModeData* clone() const override { return new ControlModeData(*this); }
    QString displayText;
};

// A value or none; none orders before false, false before true.
template <typename T>
class OptionalVarData : public VarData {
public:
    OptionalVarData* clone() const override { return new OptionalVarData(*this); }
    int32_t compare(const VarData& other) const override
    {
        const auto* o = dynamic_cast<const OptionalVarData<T>*>(&other);
        if (!o)
            return compareAcrossTypes(other);
        if (hasValue != o->hasValue)
            return hasValue ? 1 : -1;
        if (!hasValue || value == o->value)
            return 0;
        return value < o->value ? -1 : 1;
    }
    void set(T v)
    {
        value = v;
        hasValue = true;
    }
    void clear()
    {
        value = T();
        hasValue = false;
    }

    T value = T();
    bool hasValue = false;

protected:
    const std::type_info& compareFamily() const override { return typeid(OptionalVarData<T>); }
};

// A light control's pixel flip, absent for modes without one.
class PixelFlipData : public OptionalVarData<bool> {
public:
    PixelFlipData* clone() const override { return new PixelFlipData(*this); }
};

// Fills a cell in place: keeps the held value when it is a T (or derives from one),
// otherwise replaces it by a T with its defaults.
template <typename T>
T* ensureVarData(Variant& cell)
{
    if (T* held = cell.as<T>())
        return held;
    T* made = new T();
    cell.reset(made);
    return made;
}
template <>
UIntVarData* ensureVarData<UIntVarData>(Variant& cell);
template <>
IntVarData* ensureVarData<IntVarData>(Variant& cell);

// An absent value has no editor and ignores clicks.
template <typename T>
class NullOrValueExtractor : public Extractor {
public:
    void paint(QPainter& painter, int x, int y, int width, int height, const Variant& value, uint32_t paintFlags,
               const SpreadsheetStyle* style) const override
    {
        paintText(painter, x, y, width, height, value, paintFlags, style);
    }
    QWidget* createEditor(QWidget* parent, const Variant& value) const override
    {
        const auto* held = value.as<OptionalVarData<T>>();
        return held && held->hasValue ? createValueEditor(parent, value) : nullptr;
    }
    bool click(const Variant& current, Variant& newValue) const override
    {
        const auto* held = current.as<OptionalVarData<T>>();
        return held && held->hasValue && clickValue(current, newValue);
    }
    virtual QWidget* createValueEditor(QWidget*, const Variant&) const { return nullptr; }
    virtual bool clickValue(const Variant&, Variant&) const { return false; }
};

class PixelFlipExtractor : public NullOrValueExtractor<bool> {
public:
    void toString(const Variant& value, QString& text, bool forEditing) const override;
    bool clickValue(const Variant& current, Variant& newValue) const override;
};

class ControlModeExtractor : public ComboBoxExtractor {
public:
    void toString(const Variant& value, QString& text, bool forEditing) const override;
};

class FixtureExtractor : public FanableLineEditExtractor {
public:
    void paint(QPainter& painter, int x, int y, int width, int height, const Variant& value, uint32_t paintFlags,
               const SpreadsheetStyle* style) const override;
    void toString(const Variant& value, QString& text, bool forEditing) const override;
    void fromString(const QString& text, Variant& value) const override;
};

// Hands the three extractors to the registry. Called when a remote-control table is built:
// a registration object in this static library alone could be dropped by the linker, and a
// cell without an extractor cannot be painted. Calling it again does nothing.
void registerRemoteControlExtractors();

}  // namespace RemoteControl
