#pragma once
// Which network adapter the system uses per role (device output, thermal data exchange,
// eDMX input), or none, and whether the choice window is offered at every start. The
// choices are preferences, written by apply when the hosting dialog is accepted.

#include "templates/translatable_widget.h"

#include <QComboBox>
#include <QVector>
#include <QWidget>

#include <array>
#include <cstdint>

class PreferencesManager;
class QCheckBox;
class QLabel;

// The adapter list's name without its leading bracketed tag; null outside the list.
QString adapterDisplayName(int index);

class NetworkInterfaceEditor : public TranslatableWidget<QComboBox>
{
    Q_OBJECT

public:
    struct Entry
    {
        std::array<uint8_t, 6> mac{};
        QString name;
    };

    NetworkInterfaceEditor(int preference, PreferencesManager* preferences, QWidget* parent = nullptr);

    int preference() const { return m_preference; }
    // The chosen adapter's MAC as a preference value; 0 for none.
    uint64_t currentMac() const;

protected:
    void retranslate() override;

private:
    void populate();

    int m_preference;
    PreferencesManager* m_preferences;
    QVector<Entry> m_entries;
};

class NetworkInterfacesSelectionWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    explicit NetworkInterfacesSelectionWidget(QWidget* parent = nullptr);

    void apply();

    NetworkInterfaceEditor* editor(int preference) const;
    QLabel* caption(int preference) const;
    QCheckBox* startupCheckBox() const { return m_showOnStartup; }

protected:
    void retranslate() override;

private:
    struct Row
    {
        int preference;
        QLabel* caption;
        NetworkInterfaceEditor* editor;
    };

    PreferencesManager* m_preferences;
    QVector<Row> m_rows;
    QCheckBox* m_showOnStartup;
};
