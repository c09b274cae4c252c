#pragma once

// Base of every widget that shows translated text: all its texts are set in one place,
// `retranslate`, which runs when the widget is first polished and again on every language
// change, with the widget's own signals blocked so that owners see no spurious changes.

#include "templates/enum_combo.h"

#include <QEvent>
#include <QSignalBlocker>

#include <memory>
#include <utility>
#include <vector>

namespace Ui {
// Layouts are built in code; the form slot of the template stays empty.
class NoForm
{
};
} // namespace Ui

template <class Base, class Form = Ui::NoForm>
class TranslatableWidget : public Base, public Form
{
public:
    template <class... Args>
    explicit TranslatableWidget(Args &&...args)
        : Base(std::forward<Args>(args)...)
    {
    }

    ~TranslatableWidget() override
    {
        // Entries go first, in registration order, while their combo boxes still exist.
        for (auto &entry : m_retranslationEntries)
            entry.reset();
        m_retranslationEntries.clear();
    }

    virtual void retranslate() = 0;

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Polish || event->type() == QEvent::LanguageChange)
            runRetranslation();
        return Base::event(event);
    }

protected:
    // Takes ownership; returns the same object so the caller can keep a plain pointer to it.
    template <class Entry>
    Entry *addRetranslationEntry(std::unique_ptr<Entry> entry)
    {
        Entry *raw = entry.get();
        m_retranslationEntries.push_back(std::move(entry));
        return raw;
    }

private:
    void runRetranslation()
    {
        const QSignalBlocker blocker(static_cast<QObject *>(this));
        retranslate();
        for (const auto &entry : m_retranslationEntries)
            entry->retranslateItems();
    }

    std::vector<std::unique_ptr<EnumComboBase>> m_retranslationEntries;
};
