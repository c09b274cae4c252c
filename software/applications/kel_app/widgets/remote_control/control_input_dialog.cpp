/*
 * Lets the user choose an input protocol and, for ArtNet and sACN, the first universe that the
 * given controls will listen on. The constructor builds the widgets, works out how many universes
 * the controls occupy, and preselects the current settings when exactly one control is given.
 * Later protocol changes pass through onProtocolChanged, which resets the universe limits and
 * enables or disables the spin box. Callers read the outcome through protocol() and universe();
 * nothing here writes to the controls.
 */
#include "remote_control/control_input_dialog.h"
#include "input/clamping_spin_box.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"

#include "pylon_core/archive/archive.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QSpinBox>

#include <algorithm>

namespace RemoteControl {

using namespace ShowObjects;

namespace {

bool hasUniverseChoice(uint32_t protocol)
{
    return protocol == Control::ArtNet || protocol == Control::sACN;
}

// Universes a control occupies from its first one; a missing control counts as one.
int32_t spanOf(int32_t controlId)
{
    const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, controlId);
    if (!control)
        return 1;
    // Computed in 64 bits and held to at least 1: a control on universes 3 to 5 gives 3, and a
    // last universe below the first still gives 1.
    const int64_t last = control->lastUniverse();
    return int32_t(std::max<int64_t>(1, last - control->inputUniverse + 1));
}

}  // namespace

// Tests for the enum type first, then falls back to a numeric conversion. On failure protocol is
// left at 0, because toUInt returns 0 when it cannot convert.
bool readProtocol(const QVariant& data, uint32_t& protocol)
{
    if (data.userType() == qMetaTypeId<Control::InputProtocol>()) {
        protocol = data.value<Control::InputProtocol>();
        return true;
    }
    bool ok = false;
    protocol = data.toUInt(&ok);
    return ok;
}

ControlInputDialog::ControlInputDialog(const QList<int32_t>& controlIds, QWidget* parent) : Tessella::Dialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ControlInputDialog"));
    resize(279, 130);
    setWindowTitle(tr("Pick Control Input"));
    m_layout = new QGridLayout(this);
    m_layout->setObjectName(QStringLiteral("gridLayout_2"));
    m_protocols = new QComboBox(this);
    m_protocols->setObjectName(QStringLiteral("controlComboBox"));
    m_layout->addWidget(m_protocols, 1, 0);
    m_universe = new ClampingSpinBox(this);
    m_universe->setObjectName(QStringLiteral("universeSpinBox"));
    m_layout->addWidget(m_universe, 1, 1);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    m_buttons->setCenterButtons(true);
    m_layout->addWidget(m_buttons, 2, 0, 1, 2);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after m_universe exists: adding the first item below makes it current and already
    // runs onProtocolChanged, which uses the spin box.
    connect(m_protocols, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ControlInputDialog::onProtocolChanged);

    for (Control::InputProtocol p : {Control::DMX, Control::ArtNet, Control::sACN})
        m_protocols->addItem(inputProtocolName(p), QVariant::fromValue(p));
    applyRange(Control::DMX);
    m_universe->setEnabled(false);

    if (controlIds.size() == 1) {
        const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, controlIds.first());
        if (control) {
            m_span = spanOf(controlIds.first());
            if (control->inputProtocol != -1) {
                const int index = m_protocols->findData(
                    QVariant::fromValue(Control::InputProtocol(uint32_t(control->inputProtocol))));
                if (index >= 0) {
                    // The handler is silenced here because the range and the enabled state are set
                    // by hand just below.
                    const QSignalBlocker blocker(m_protocols);
                    m_protocols->setCurrentIndex(index);
                }
                applyRange(uint32_t(control->inputProtocol));
                m_universe->setEnabled(hasUniverseChoice(uint32_t(control->inputProtocol)));
            }
            // The value comes after the range, since a spin box clamps setValue to the limits in
            // force at that moment.
            m_universe->setValue(control->inputUniverse);
        }
    } else {
        for (int32_t id : controlIds)
            m_span = std::max(m_span, spanOf(id));
    }
}

// Lowers the upper limit so that the whole span fits: with a range ending at 100 and a span of 3,
// the highest first universe is 98, which occupies 98, 99 and 100. A span larger than the range
// leaves just the first universe to choose.
void ControlInputDialog::applyRange(uint32_t protocol)
{
    const auto range = Control::universeRange(protocol);
    const int64_t last = int64_t(range.second) - m_span + 1;
    m_universe->setRange(int(range.first), int(std::max<int64_t>(range.first, last)));
}

void ControlInputDialog::onProtocolChanged(int index)
{
    uint32_t protocol = 0;
    if (!readProtocol(m_protocols->itemData(index), protocol))
        protocol = 0;
    applyRange(protocol);
    m_universe->setEnabled(hasUniverseChoice(protocol));
}

int32_t ControlInputDialog::protocol() const
{
    uint32_t p = 0;
    return readProtocol(m_protocols->currentData(), p) ? int32_t(p) : 0;
}

uint16_t ControlInputDialog::universe() const
{
    // DMX has no universe choice, so whatever the disabled spin box holds is ignored.
    return protocol() == int32_t(Control::DMX) ? 0 : uint16_t(m_universe->value());
}

}  // namespace RemoteControl
