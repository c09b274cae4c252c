#include "fixture_features/widgets/feature_editors.h"

#include "fixture_features/widgets/wheel_event_blocker.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

DiscreteFeatureEditor::DiscreteFeatureEditor(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setFocusPolicy(Qt::StrongFocus);
    new WheelEventBlocker(this, this);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this] { emit itemChanged(this); });
}

RangeFeatureEditor::RangeFeatureEditor(QWidget *parent)
    : ProxyWidget<ClampingDoubleSpinBox>(parent)
    , m_writeTimer(new QTimer(this))
{
    QDoubleSpinBox *spin = spinBox();
    spin->setFocusPolicy(Qt::StrongFocus);
    spin->setDecimals(0);
    new WheelEventBlocker(spin, this);
    setFocusPolicy(spin->focusPolicy());
    setFocusProxy(spin);

    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(kWriteDelayMs);
    connect(m_writeTimer, &QTimer::timeout, this, [this] { writeEntry(); });
    connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] { noteEdit(); });
    // A number typed past the range changes no value until it is taken into the range.
    if (QLineEdit *line = spin->findChild<QLineEdit *>())
        connect(line, &QLineEdit::textEdited, this, [this] { noteEdit(); });
    connect(spin, &QAbstractSpinBox::editingFinished, this, [this] {
        if (m_writeTimer->isActive())
            writeEntry();
        m_editing = false;
    });
}

void RangeFeatureEditor::noteEdit()
{
    // Changes made while filling the editor, or by the write itself, are not the user's.
    if (signalsBlocked() || m_writing)
        return;
    m_editing = true;
    m_writeTimer->start();
}

void RangeFeatureEditor::writeEntry()
{
    m_writeTimer->stop();
    {
        m_writing = true;
        spinBox()->interpretText(); // the entry as it stands, taken to the nearest value in range
        m_writing = false;
    }
    emit valueChanged(this);
}

void RangeFeatureEditor::showValue(const QVariant &value, bool writeOnly)
{
    QDoubleSpinBox *spin = spinBox();
    if (m_editing && spin->hasFocus())
        return;
    const QSignalBlocker blocker(spin);
    // A write-only feature has no value to show; the spin box would otherwise show the bottom
    // of its range, which for an unset range is a huge number. Devices that disagree show 0
    // bounded to the range.
    spin->setSpecialValueText(writeOnly ? QStringLiteral(" ") : QString());
    spin->setValue(writeOnly ? spin->minimum() : double(value.toLongLong()));
}

IpAddressFeatureEditor::IpAddressFeatureEditor(uint32_t address, QWidget *parent) : IPAddressEdit(address, parent)
{
    connect(this, &IPAddressEdit::addressEdited, this, [this] { m_addressModified = true; });
    connect(this, &QLineEdit::editingFinished, this, [this] { emit textChanged(this); });
}
