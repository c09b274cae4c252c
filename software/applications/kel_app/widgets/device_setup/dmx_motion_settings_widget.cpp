/*
 * Builds a settings page of two group boxes, one for DMX and one for K2. The controls themselves
 * hold the values: setters write into them and getters read them back, so there is no second copy
 * to keep in step. The detected protocol version is the exception, kept as a number and turned
 * into label text by writeVersionText(). Captions and tips are written in retranslate(), while the
 * combo box items get their wording from the text functions handed to EnumCombo.
 */
#include "dmx_motion_settings_widget.h"

#include "input/ip_address_edit.h"
#include "text/tool_tips.h"

#include "show_objects/objects/project/project_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

// A show holding a behaviour past these boxes is refused at open.
static_assert(BlackoutDmxOnLoss + 1 == ShowObjects::kDmxLossBehaviourCount);
// The highest enumerator plus one must equal the count, here 1 + 1 == 2. A behaviour added to the
// show objects stops the build until this page is extended as well.
static_assert(KeepSegmentRgbOnOneUniverse + 1 == ShowObjects::kUniverseBoundaryBehaviourCount);

namespace {

// Names the translation context by hand, because the free functions below are outside the class
// and have no tr() of their own.
QString motionTr(const char* text) { return QCoreApplication::translate("DmxMotionSettingsWidget", text); }

// Whatever is not the blackout value gets the hold wording, so a third behaviour would need its
// own branch here.
QString lossText(DmxLossBehaviour behaviour)
{
    return behaviour == BlackoutDmxOnLoss ? motionTr("Blackout DMX values on loss of data (timeout: 10s)")
                                          : motionTr("Hold DMX values on loss of data");
}

QString boundaryText(DmxUniverseBoundaryBehaviour behaviour)
{
    return behaviour == KeepSegmentRgbOnOneUniverse ? motionTr("Keep segment's RGB channels on same universe")
                                                    : motionTr("Use every DMX channel");
}

// Falls back to 0, the first behaviour of both enums, when no item is current: the variant is then
// invalid and its type id does not match. The type must match exactly; a plain int in the item
// would also give 0.
template <typename T>
T currentValue(const QComboBox* combo)
{
    QVariant data = combo->currentData(Qt::UserRole);
    if (data.userType() == qMetaTypeId<T>())
        return data.value<T>();
    return T(0);
}

} // namespace

DmxMotionSettingsWidget::DmxMotionSettingsWidget(QWidget* parent) : TranslatableWidget<QWidget>(parent)
{
    qRegisterMetaType<DmxLossBehaviour>("DmxLossBehaviour");
    qRegisterMetaType<DmxUniverseBoundaryBehaviour>("DmxUniverseBoundaryBehaviour");

    m_dmxGroup = new QGroupBox(this);
    auto* dmx = new QGridLayout(m_dmxGroup);
    // Column 1 takes the spare width, so the captions stay narrow and the right-aligned controls
    // sit at the edge.
    dmx->setColumnStretch(1, 1);
    m_runNonPatched = new QCheckBox(m_dmxGroup);
    m_lossLabel = new QLabel(m_dmxGroup);
    m_lossCombo = new QComboBox(m_dmxGroup);
    m_boundaryLabel = new QLabel(m_dmxGroup);
    m_boundaryCombo = new QComboBox(m_dmxGroup);
    dmx->addWidget(m_runNonPatched, 0, 0, 1, 2, Qt::AlignLeft);
    dmx->addWidget(m_lossLabel, 1, 0);
    dmx->addWidget(m_lossCombo, 1, 1, Qt::AlignRight);
    dmx->addWidget(m_boundaryLabel, 2, 0);
    dmx->addWidget(m_boundaryCombo, 2, 1, Qt::AlignRight);

    // The list gives the values on offer. The returned entry is kept because setDmxLossBehaviour()
    // selects through it, by value and not by row.
    m_loss = addRetranslationEntry(
        EnumCombo<DmxLossBehaviour>::create(m_lossCombo, {HoldDmxOnLoss, BlackoutDmxOnLoss}, lossText));
    m_boundary = addRetranslationEntry(EnumCombo<DmxUniverseBoundaryBehaviour>::create(
        m_boundaryCombo, {UseEveryDmxChannel, KeepSegmentRgbOnOneUniverse}, boundaryText));

    m_k2Group = new QGroupBox(this);
    auto* k2 = new QGridLayout(m_k2Group);
    k2->setColumnStretch(1, 1);
    m_addressLabel = new QLabel(m_k2Group);
    m_addressEdit = new IPAddressEdit(m_k2Group);
    m_addressEdit->setFlag(IPAddressEdit::Multicast, true);
    m_versionLabel = new QLabel(m_k2Group);
    m_versionValue = new QLabel(m_k2Group);
    k2->addWidget(m_addressLabel, 0, 0);
    k2->addWidget(m_addressEdit, 0, 1, Qt::AlignRight);
    k2->addWidget(m_versionLabel, 1, 0);
    k2->addWidget(m_versionValue, 1, 1, Qt::AlignRight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dmxGroup);
    layout->addWidget(m_k2Group);
    layout->addStretch(1);

    // Qt builds the chain pair by pair, so the second widget of one call must be the first of the
    // next.
    setTabOrder(m_runNonPatched, m_lossCombo);
    setTabOrder(m_lossCombo, m_boundaryCombo);
    setTabOrder(m_boundaryCombo, m_addressEdit);
    setTabOrder(m_addressEdit, m_versionValue);
    // Needed here because setDetectedK2ProtocolVersion() returns early for the initial value,
    // which would leave the label blank.
    writeVersionText();
}

void DmxMotionSettingsWidget::retranslate()
{
    m_dmxGroup->setTitle(motionTr("DMX Settings"));
    m_k2Group->setTitle(motionTr("K2 Settings"));
    m_runNonPatched->setText(motionTr("Run non-patched Fixtures without DMX"));
    m_lossLabel->setText(motionTr("On DMX loss:"));
    m_boundaryLabel->setText(motionTr("At DMX universe boundary:"));
    m_addressLabel->setText(motionTr("K2 Multicast Address:"));
    m_versionLabel->setText(motionTr("K2 Protocol Version:"));

    // Looked up by value, so the tip stays with its item if the order of the list changes.
    const int keep = m_boundaryCombo->findData(QVariant::fromValue(KeepSegmentRgbOnOneUniverse));
    if (keep >= 0)
        m_boundaryCombo->setItemData(keep,
                                     motionTr("DMX channels 511 and 512 will be remain unused if needed to keep RGB block "
                                        "on the same universe"),
                                     Qt::ToolTipRole);
    const QString boundaryTip = Tessella::toolTipWithTitle(
        motionTr("DMX universe boundary behaviour"),
        motionTr("V6 Edavad & V6 Ideve Dir patch across multiple universes. Specify the patch behaviour across the "
           "universe boundary."));
    m_boundaryLabel->setToolTip(boundaryTip);
    m_boundaryCombo->setToolTip(boundaryTip);
    const QString addressTip = Tessella::toolTipWithTitle(
        motionTr("Multicast address"), motionTr("Accepted address range is 224.0.0.0 through to 239.255.255.255"));
    m_addressLabel->setToolTip(addressTip);
    m_addressEdit->setToolTip(addressTip);
}

bool DmxMotionSettingsWidget::runNonPatchedFixturesWithoutDmx() const { return m_runNonPatched->isChecked(); }

void DmxMotionSettingsWidget::setRunNonPatchedFixturesWithoutDmx(bool run) { m_runNonPatched->setChecked(run); }

uint8_t DmxMotionSettingsWidget::dmxLossBehaviour() const
{
    return uint8_t(currentValue<DmxLossBehaviour>(m_lossCombo));
}

// The number is cast without a range check; callers pass 0 or 1.
void DmxMotionSettingsWidget::setDmxLossBehaviour(uint8_t behaviour)
{
    m_loss->setValue(DmxLossBehaviour(behaviour));
}

int32_t DmxMotionSettingsWidget::dmxUniverseBoundaryBehaviour() const
{
    return int32_t(currentValue<DmxUniverseBoundaryBehaviour>(m_boundaryCombo));
}

void DmxMotionSettingsWidget::setDmxUniverseBoundaryBehaviour(int32_t behaviour)
{
    m_boundary->setValue(DmxUniverseBoundaryBehaviour(behaviour));
}

uint32_t DmxMotionSettingsWidget::k2MulticastAddress() const { return m_addressEdit->address(); }

void DmxMotionSettingsWidget::setK2MulticastAddress(uint32_t address) { m_addressEdit->setAddress(address); }

void DmxMotionSettingsWidget::setDetectedK2ProtocolVersion(int version)
{
    if (version == m_detectedK2ProtocolVersion)
        return;
    m_detectedK2ProtocolVersion = version;
    writeVersionText();
}

// 0xFFFF is reserved for "not detected" and can never appear as a version. Other numbers are
// padded to four hex digits: 1 reads 0x0001 and 26 reads 0x001a.
void DmxMotionSettingsWidget::writeVersionText()
{
    if (m_detectedK2ProtocolVersion == kK2NotDetected)
        m_versionValue->setText(motionTr("K2 not detected"));
    else
        m_versionValue->setText(QStringLiteral("0x%1").arg(uint(m_detectedK2ProtocolVersion), 4, 16, QLatin1Char('0')));
}
