#pragma once

#include "flow/proxy_widget.h"
#include "input/clamping_spin_box.h"
#include "input/ip_address_edit.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>

class QTimer;

// The editors standing permanently in the Value cells of the feature table. Each reports its
// changes through its own signal, which the delegate turns into a write at once.

// A choice among the labels the chosen devices share; a user choice is written at once.
class DiscreteFeatureEditor : public QComboBox
{
    Q_OBJECT

public:
    explicit DiscreteFeatureEditor(QWidget *parent = nullptr);

signals:
    void itemChanged(QWidget *editor);
};

// A number within the row's range. A run of changes (a held arrow key, several digits typed)
// is written 300 ms after its last change, or at once when editing ends (Return, focus loss),
// as the entry then stands taken to the nearest value in range, so that neither a half-typed
// number nor every step of a held key reaches the devices.
class RangeFeatureEditor : public ProxyWidget<ClampingDoubleSpinBox>
{
    Q_OBJECT

public:
    static constexpr int kWriteDelayMs = 300;

    explicit RangeFeatureEditor(QWidget *parent = nullptr);

    QDoubleSpinBox *spinBox() const { return child(); }
    // Shows the row's value without writing it; a write-only feature shows blank. An entry the
    // operator is making is kept: the value shown would land under the cursor.
    void showValue(const QVariant &value, bool writeOnly);

signals:
    void valueChanged(QWidget *editor);

private:
    void noteEdit();
    void writeEntry();

    QTimer *m_writeTimer;
    // The operator changed the box since editing last ended.
    bool m_editing = false;
    bool m_writing = false;
};

// A device label; written when editing ends, as with any line edit in a table, and only
// when the user changed it (the line edit's modified flag).
class LabelFeatureEditor : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void textChanged(QWidget *editor);
};

// An address or mask; written when editing of the address finishes (Return or focus loss)
// and the user changed it: passing through the cell of devices with different addresses
// must not give them all the 0.0.0.0 it shows.
class IpAddressFeatureEditor : public IPAddressEdit
{
    Q_OBJECT

public:
    explicit IpAddressFeatureEditor(uint32_t address, QWidget *parent = nullptr);

    bool isAddressModified() const { return m_addressModified; }
    void setAddressModified(bool modified) { m_addressModified = modified; }

signals:
    void textChanged(QWidget *editor);

private:
    bool m_addressModified = false;
};
