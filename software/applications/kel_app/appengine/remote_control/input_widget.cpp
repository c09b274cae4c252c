/*
 * Lets the user choose a control input: protocol, universe and a start address, or a start
 * construct for K2. A change of protocol or universe by the user asks the channel map for the next
 * free address, puts it in the visible box and announces it through startAddressChanged. The
 * setters block the signals of the boxes they write, so that code can fill the widget without
 * setting off that chain unasked. To restore a complete input, call setProtocol(), then
 * setUniverse(), then setStartAddress(), as the earlier ones decide which box is used and may
 * replace its value.
 */
#include "remote_control/input_widget.h"
#include "input/clamping_spin_box.h"

#include "remote_control/patched_channel_map.h"

#include "text/tool_tips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace RemoteControl {

using namespace ShowObjects;

InputWidget::InputWidget(const PatchedChannelMap* channels, QWidget* parent)
    : TranslatableWidget(parent),
      m_channels(channels),
      m_protocol(new QComboBox(this)),
      m_universe(new ClampingSpinBox(this)),
      m_addressLabel(new QLabel(this)),
      m_address(new ClampingSpinBox(this)),
      m_constructLabel(new QLabel(this)),
      m_construct(new ClampingSpinBox(this)),
      m_lastUsedTitle(new QLabel(this)),
      m_lastUsed(new QLabel(this)),
      m_split(new QCheckBox(this))
{
    m_address->setRange(1, 512);
    m_construct->setRange(1, 100);
    // The universe stays fixed at 0 until a protocol is chosen and applyProtocol() sets its range.
    m_universe->setRange(0, 0);

    auto* grid = new QGridLayout;
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    grid->addWidget(m_protocol, 0, 0, left);
    grid->addWidget(m_universe, 0, 1, right);
    grid->addWidget(m_addressLabel, 1, 0, left);
    grid->addWidget(m_address, 1, 1, right);
    grid->addWidget(m_constructLabel, 2, 0, left);
    grid->addWidget(m_construct, 2, 1, right);
    grid->addWidget(m_lastUsedTitle, 3, 0, left);
    grid->addWidget(m_lastUsed, 3, 1, right);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(grid);
    layout->addWidget(m_split);

    // Connected after the ranges are set, so the value changes these cause do not reach the slots
    // during construction.
    connect(m_protocol, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &InputWidget::onProtocolChanged);
    connect(m_universe, QOverload<int>::of(&QSpinBox::valueChanged), this, &InputWidget::updateStartAddress);
    connect(m_address, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { emit startAddressChanged(startAddress()); });
    connect(m_construct, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { emit startAddressChanged(startAddress()); });
    connect(m_split, &QCheckBox::toggled, this, &InputWidget::splitAcrossUniverseChanged);
    showProtocolFields();
    refreshLastUsed();
}

void InputWidget::setAvailableProtocols(int protocolMask)
{
    // Clearing a filled list and adding the first item both change the current index, so
    // onProtocolChanged() runs for each. The first protocol of the loop's order that is in the
    // mask ends up selected: with DMX and K2 allowed, that is DMX.
    m_protocol->clear();
    for (const uint32_t bit : {Control::DMX, Control::ArtNet, Control::K2, Control::sACN}) {
        if (protocolMask & int(bit))
            m_protocol->addItem(inputProtocolName(bit), QVariant::fromValue(int(bit)));
    }
}

// Returns -1 while the list is empty. As uint32_t this becomes 0xFFFFFFFF, the value that stands
// for no protocol in input().
int InputWidget::protocol() const
{
    const int index = m_protocol->currentIndex();
    return index < 0 ? -1 : m_protocol->itemData(index).toInt();
}

bool InputWidget::isK2() const
{
    return protocol() == int(Control::K2);
}

uint16_t InputWidget::universe() const
{
    return uint16_t(m_universe->value());
}

Control::Universe InputWidget::input() const
{
    return Control::Universe{uint32_t(protocol()), universe()};
}

// For K2 the address part carries the construct number, so receivers must read it together with
// the protocol.
Address InputWidget::startAddress() const
{
    return Address{universe(), uint16_t(isK2() ? m_construct->value() : m_address->value())};
}

bool InputWidget::isSplitAcrossUniverses() const
{
    return m_split->isChecked();
}

void InputWidget::onProtocolChanged()
{
    // The new universe range must be in place first, because updateStartAddress() looks up the
    // next free address with the universe shown. inputChanged comes last, when the whole widget
    // matches the new protocol, and is left out when the list has just been cleared.
    applyProtocol();
    showProtocolFields();
    updateStartAddress();
    if (protocol() >= 0)
        emit inputChanged(Control::InputProtocol(protocol()));
}

void InputWidget::applyProtocol()
{
    const auto range = Control::universeRange(uint32_t(protocol()));
    {
        // The range change alone is no user change of the universe.
        const QSignalBlocker block(m_universe);
        // A narrower range can pull the current value in, which would otherwise run
        // updateStartAddress() from within this step.
        m_universe->setRange(int(range.first), int(range.second));
    }
    const bool network = protocol() == int(Control::ArtNet) || protocol() == int(Control::sACN);
    m_universe->setEnabled(network);
    m_split->setEnabled(network);
}

void InputWidget::showProtocolFields()
{
    const bool k2 = isK2();
    m_constructLabel->setVisible(k2);
    m_construct->setVisible(k2);
    m_addressLabel->setVisible(!k2);
    m_address->setVisible(!k2);
}

void InputWidget::updateStartAddress()
{
    // Without a channel map the proposal is 1.
    const uint16_t next = m_channels ? m_channels->nextFreeAddress(input()) : 1;
    QSpinBox* box = isK2() ? m_construct : m_address;
    {
        // With the box blocked, startAddressChanged goes out exactly once, even if the value stays
        // the same. It reports what the box holds after its range was applied.
        const QSignalBlocker block(box);
        box->setValue(next);
    }
    emit startAddressChanged(startAddress());
}

// Emits neither inputChanged nor startAddressChanged and leaves the start address alone, unlike a
// choice by the user. A protocol that is not on offer changes nothing.
void InputWidget::setProtocol(int protocolValue)
{
    const int index = m_protocol->findData(QVariant::fromValue(protocolValue));
    if (index < 0)
        return;
    {
        const QSignalBlocker block(m_protocol);
        m_protocol->setCurrentIndex(index);
    }
    applyProtocol();
    showProtocolFields();
}

void InputWidget::setUniverse(uint16_t value)
{
    // An unchanged universe returns early and so keeps the start address; a different one replaces
    // it with the next free address.
    if (m_universe->value() == value)
        return;
    {
        const QSignalBlocker block(m_universe);
        m_universe->setValue(value);
    }
    updateStartAddress();
}

// Uses just the address part; the universe in it is ignored and has to be set through
// setUniverse(). The protocol must already be right, since it picks the box that is written.
void InputWidget::setStartAddress(const Address& address)
{
    QSpinBox* box = isK2() ? m_construct : m_address;
    {
        const QSignalBlocker block(box);
        box->setValue(address.address);
    }
    emit startAddressChanged(startAddress());
}

void InputWidget::setInputEditable(bool editable)
{
    m_protocol->setEnabled(editable);
    m_universe->setEnabled(editable);
}

// Holds until the next protocol change, when applyProtocol() sets the box again by whether the
// protocol is a network one.
void InputWidget::setSplitEnabled(bool enabled)
{
    m_split->setEnabled(enabled);
}

void InputWidget::setSplitVisible(bool visible)
{
    m_split->setVisible(visible);
}

void InputWidget::setLastUsed(const Address& address)
{
    // The valid flag is part of the test because after clearLastUsed() the old address is still
    // stored, and setting the same one again must bring its text back.
    if (m_lastUsedValid && m_lastUsedAddress == address)
        return;
    m_lastUsedAddress = address;
    m_lastUsedValid = true;
    refreshLastUsed();
}

void InputWidget::clearLastUsed()
{
    if (!m_lastUsedValid)
        return;
    m_lastUsedValid = false;
    refreshLastUsed();
}

void InputWidget::refreshLastUsed()
{
    if (!m_lastUsedValid)
        m_lastUsed->setText(tr("Invalid address"));
    else if (isK2())
        m_lastUsed->setText(tr("Construct %1").arg(m_lastUsedAddress.address));
    else
        m_lastUsed->setText(tr("%1, Channel: %2")
                                .arg(Control::Universe::toString(uint32_t(protocol()), m_lastUsedAddress.universe))
                                .arg(m_lastUsedAddress.address));
}

void InputWidget::retranslate()
{
    m_addressLabel->setText(tr("Start Address") + QLatin1Char(':'));
    m_constructLabel->setText(tr("Start Construct") + QLatin1Char(':'));
    m_lastUsedTitle->setText(tr("Last Used") + QLatin1Char(':'));
    m_split->setText(tr("Split fixture(s) across multiple universes"));
    m_split->setToolTip(Tessella::toolTipText(
        tr("See Project Options->DMX & Motion Settings to determine patching behavior at universe borders.")));
    // This text is put together from translated parts and the stored address, so it has to be
    // built anew in the new language.
    refreshLastUsed();
}

}  // namespace RemoteControl
