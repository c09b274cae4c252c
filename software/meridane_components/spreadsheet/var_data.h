#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <typeinfo>

// A typed cell value. Values of one field are ordered by compare(); the order is a
// strict weak ordering (the sort keeps them in ordered maps), including values of
// different types, which order by type.
class VarData {
public:
    enum Flag : uint32_t {
        READ_ONLY = 1,
        HIDE_VALUE = 2,
        AGGREGATE_ROW = 4,
        CLICKABLE = 8,
    };

    VarData() = default;
    virtual ~VarData() = default;
    virtual VarData *clone() const = 0;
    // Negative: this orders before other; 0 equal; positive after.
    virtual int32_t compare(const VarData &other) const = 0;

    uint32_t flags = 0;

    uint32_t textColourIndex() const { return (flags >> 16) & 0xFF; }
    uint32_t backgroundColourIndex() const { return (flags >> 24) & 0xFF; }
    void setTextColourIndex(uint32_t index) { flags = (flags & ~0x00FF0000u) | ((index & 0xFF) << 16); }
    void setBackgroundColourIndex(uint32_t index) { flags = (flags & ~0xFF000000u) | ((index & 0xFF) << 24); }

protected:
    VarData(const VarData &) = default;
    VarData &operator=(const VarData &) = default;

    // The class whose compare() a value uses; values of different families order by it.
    virtual const std::type_info &compareFamily() const = 0;
    // Order of two values whose families differ: a fixed order of the families.
    int32_t compareAcrossTypes(const VarData &other) const;
};

// Natural order of texts: digit runs compare by their numeric value, everything else by
// UTF-16 code unit; texts equal under that rule fall back to plain code-unit order.
// Returns -1, 0 or 1.
int32_t naturalCompare(const QString &a, const QString &b);

// Difference of two integers clamped to the 32-bit range: keeps its sign.
int32_t clampedDifference(int64_t a, int64_t b);

class BoolVarData : public VarData {
public:
    explicit BoolVarData(bool v = false) : value(v) {}
    BoolVarData *clone() const override { return new BoolVarData(*this); }
    int32_t compare(const VarData &other) const override;
    bool value;

protected:
    const std::type_info &compareFamily() const override { return typeid(BoolVarData); }
};

class IntVarData : public VarData {
public:
    explicit IntVarData(int32_t v = 0, const QString &s = QString()) : value(v), suffix(s) {}
    IntVarData *clone() const override { return new IntVarData(*this); }
    int32_t compare(const VarData &other) const override;
    int32_t value;
    QString suffix;

protected:
    const std::type_info &compareFamily() const override { return typeid(IntVarData); }
};

class UIntVarData : public VarData {
public:
    explicit UIntVarData(uint32_t v = 0, const QString &s = QString()) : value(v), suffix(s) {}
    UIntVarData *clone() const override { return new UIntVarData(*this); }
    int32_t compare(const VarData &other) const override;
    uint32_t value;
    QString suffix;

protected:
    const std::type_info &compareFamily() const override { return typeid(UIntVarData); }
};

class DoubleVarData : public VarData {
public:
    explicit DoubleVarData(double v = 0.0, int32_t p = 2, const QString &s = QString())
        : value(v), precision(p), suffix(s) {}
    DoubleVarData *clone() const override { return new DoubleVarData(*this); }
    // NaN orders after every number and equal to another NaN.
    int32_t compare(const VarData &other) const override;
    double value;
    int32_t precision;
    QString suffix;

protected:
    const std::type_info &compareFamily() const override { return typeid(DoubleVarData); }
};

class StringVarData : public VarData {
public:
    explicit StringVarData(const QString &t = QString()) : text(t) {}
    StringVarData *clone() const override { return new StringVarData(*this); }
    int32_t compare(const VarData &other) const override;
    QString text;

protected:
    const std::type_info &compareFamily() const override { return typeid(StringVarData); }
};

// A push button showing a text; orders as a plain string.
class ButtonVarData : public StringVarData {
public:
    explicit ButtonVarData(const QString &t = QString(), bool p = false) : StringVarData(t), pressed(p) {}
    ButtonVarData *clone() const override { return new ButtonVarData(*this); }
    bool pressed;
};

class ComboBoxVarData : public VarData {
public:
    ComboBoxVarData() = default;
    ComboBoxVarData(int32_t index, const QStringList &texts, const QList<QVariant> &itemData = {})
        : currentIndex(index), texts(texts), itemData(itemData) {}
    ComboBoxVarData *clone() const override { return new ComboBoxVarData(*this); }
    // A value without a current text orders before every value with one.
    int32_t compare(const VarData &other) const override;
    // The current text, or a null string when the index is outside the list.
    QString currentText() const;

    int32_t currentIndex = -1;
    QStringList texts;
    QList<QVariant> itemData;

protected:
    const std::type_info &compareFamily() const override { return typeid(ComboBoxVarData); }
};

// Owning holder of at most one cell value, with value semantics.
class Variant {
public:
    Variant() = default;
    explicit Variant(VarData *adopted) : data_(adopted) {}
    Variant(const Variant &other) : data_(other.data_ ? other.data_->clone() : nullptr) {}
    Variant(Variant &&other) noexcept = default;
    // Assigning an empty holder leaves this one unchanged.
    Variant &operator=(const Variant &other);
    Variant &operator=(Variant &&other) noexcept;
    ~Variant() = default;

    bool isEmpty() const { return !data_; }
    bool testFlag(uint32_t flag) const { return data_ && (data_->flags & flag) != 0; }
    VarData *get() const { return data_.get(); }
    template <typename T> T *as() const { return dynamic_cast<T *>(data_.get()); }
    // Replaces the held value (nullptr empties the holder).
    void reset(VarData *adopted = nullptr) { data_.reset(adopted); }
    // Makes the holder hold a T, keeping the held value when it already is one.
    template <typename T> T *ensure()
    {
        if (T *t = as<T>())
            return t;
        T *made = new T();
        data_.reset(made);
        return made;
    }

    bool operator==(const Variant &other) const;
    bool operator!=(const Variant &other) const { return !(*this == other); }
    bool operator<(const Variant &other) const;
    // Equality that also requires the flags in mask to agree (mask 0: values only).
    bool equals(const Variant &other, uint32_t mask) const;

private:
    std::unique_ptr<VarData> data_;
};

using RowKey = QList<Variant>;
