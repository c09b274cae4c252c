#pragma once

// Binds an existing combo box to an enum: each item carries its enum value as user data and
// its text comes from a text function, re-set on every retranslation. Owners read the value
// from the current item's data and set it with `setValue`.

#include <QComboBox>
#include <QIcon>
#include <QMetaType>
#include <QSignalBlocker>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

class EnumComboBase
{
public:
    virtual ~EnumComboBase() = default;
    virtual void retranslateItems() = 0;
};

template <class T>
class EnumCombo : public EnumComboBase
{
public:
    using TextFunction = std::function<QString(T)>;

    // The items are appended after those the combo box already holds, in the given order.
    static std::unique_ptr<EnumCombo> create(QComboBox *combo, const std::vector<T> &values,
                                             TextFunction text)
    {
        std::unique_ptr<EnumCombo> bound(new EnumCombo(combo, std::move(text)));
        for (const T value : values)
            combo->addItem(QIcon(), bound->m_text(value), QVariant::fromValue(value));
        return bound;
    }

    // The run of consecutive values from 0 to `last`.
    static std::unique_ptr<EnumCombo> create(QComboBox *combo, T last, TextFunction text)
    {
        std::vector<T> values;
        for (long long v = 0; v <= static_cast<long long>(last); ++v)
            values.push_back(static_cast<T>(v));
        return create(combo, values, std::move(text));
    }

    void retranslateItems() override
    {
        const QSignalBlocker blocker(m_combo);
        for (int i = 0; i < m_combo->count(); ++i)
            m_combo->setItemText(i, m_text(itemValue(i)));
    }

    // Makes the item holding `value` current; none matching leaves no current item.
    void setValue(T value)
    {
        m_combo->setCurrentIndex(m_combo->findData(QVariant::fromValue(value), Qt::UserRole,
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive));
    }

    QComboBox *combo() const { return m_combo; }

private:
    EnumCombo(QComboBox *combo, TextFunction text)
        : m_combo(combo)
        , m_text(std::move(text))
    {
    }

    T itemValue(int index) const
    {
        QVariant data = m_combo->itemData(index, Qt::UserRole);
        if (data.userType() == qMetaTypeId<T>())
            return data.value<T>();
        if (data.convert(qMetaTypeId<T>()))
            return data.value<T>();
        // Data of another type that does not convert is shown as the first value.
        return static_cast<T>(0);
    }

    QComboBox *m_combo; // a descendant of the owning widget, which deletes this entry first
    TextFunction m_text;
};
