/*
 * Turns the current fixture or group selection into one command that creates motion controls. The
 * constructor counts the targets, builds the widgets and connects them before initialise()
 * proposes an input and start address from the project and the existing controls. Input changes go
 * through onInputChanged(), the other edits straight to validate(), which updates the error, the
 * in-use warning and the OK button. The warning bits are set in several methods, and
 * refreshWarnings() turns them into text. accept() reads the selection again and gives each target
 * its address.
 */
#include "remote_control/motion_control_wizard.h"

#include "input/typed_number.h"
#include "remote_control/input_widget.h"
#include "remote_control/patch_mode_widget.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/motion_control_commands.h"

#include "kel_app/widgets/plan/kel_selection_manager.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "sections/small_widgets.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace RemoteControl {

using namespace ShowObjects;
using Control::Universe;

namespace {

// Returns a copy, or default properties when the archive has no such object, so callers need no
// null check.
ProjectProperties motionProjectProperties()
{
    const auto p = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    return p ? *p : ProjectProperties();
}

// Gives 0 when there is no global control as well as when it has no address; onInputChanged()
// treats both as nothing to move.
uint16_t globalStartAddress()
{
    const auto g = Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
    return g ? g->startAddress : 0;
}

// Counts only fixtures or groups; no selection object, or any other array, gives 0. The clamp
// comes before the cast because 65536 would otherwise wrap to 0.
uint16_t selectedTargetCount(const KELSelectionManager* selection)
{
    if (!selection)
        return 0;
    const unsigned array = selection->currentArrayId();
    if (array != FIXTURE_ARRAY_ID && array != GROUP_ARRAY_ID)
        return 0;
    return uint16_t(std::min<uint64_t>(selection->ids(array).count(), 0xFFFF));
}

}  // namespace

// The input widget receives a pointer to m_channelMap, which the header declares earlier so that
// it is constructed first. The map is still empty here; initialise() fills it.
MotionControlWizard::MotionControlWizard(KELSelectionManager* selection, QWidget* parent)
    : TranslatableWidget(parent),
      m_selection(selection),
      m_controlCount(selectedTargetCount(selection)),
      m_inputBox(new QGroupBox(this)),
      m_patchBox(new QGroupBox(this)),
      m_inputWidget(new InputWidget(&m_channelMap, m_inputBox)),
      m_errorNotice(new NotifyLabel(NotifyLabel::Error, m_inputBox)),
      m_warningLabel(new QLabel(m_inputBox)),
      m_patchModeWidget(new PatchModeWidget(m_patchBox)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    resize(420, 400);
    m_warningLabel->setWordWrap(true);
    m_errorNotice->hide();
    m_warningLabel->hide();
    auto* inputLayout = new QVBoxLayout(m_inputBox);
    inputLayout->addWidget(m_inputWidget);
    inputLayout->addWidget(m_errorNotice);
    inputLayout->addWidget(m_warningLabel);
    (new QVBoxLayout(m_patchBox))->addWidget(m_patchModeWidget);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_inputBox);
    layout->addWidget(m_patchBox);
    layout->addStretch();
    layout->addWidget(m_buttons);

    m_inputWidget->setAvailableProtocols(Control::DMX | Control::ArtNet | Control::K2 | Control::sACN);
    m_inputWidget->setSplitVisible(false);

    connect(m_inputWidget, &InputWidget::inputChanged, this, &MotionControlWizard::onInputChanged);
    connect(m_inputWidget, &InputWidget::startAddressChanged, this, &MotionControlWizard::validate);
    connect(m_inputWidget, &InputWidget::splitAcrossUniverseChanged, this, &MotionControlWizard::validate);
    connect(m_patchModeWidget, &PatchModeWidget::patchModeChanged, this, &MotionControlWizard::validate);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &MotionControlWizard::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &MotionControlWizard::reject);

    initialise();
}

// Decides between one construct and six channels per control in both validate() and accept(),
// which have to agree.
bool MotionControlWizard::isK2() const
{
    return m_inputWidget->protocol() == int(Control::K2);
}

// The order matters: the map is filled first, then protocol and universe are set, because the
// proposed address is looked up for the input the widget now reports. With one DMX control at 1 to
// 6 the proposal is 7.
void MotionControlWizard::initialise()
{
    m_channelMap.addMotionControls();
    const Universe input = motionProjectProperties().motionControl;
    m_inputWidget->setProtocol(int(input.protocol));
    m_inputWidget->setUniverse(input.universe);
    m_inputWidget->setStartAddress(Address{m_inputWidget->universe(), m_channelMap.nextFreeAddress(m_inputWidget->input())});
    // Existing controls already use the show's single motion input, so it is locked. No other
    // method clears InputFixed, so the warning stays while the dialog is open.
    if (Archive::objectCount(MOTION_CONTROL_ARRAY_ID) != 0) {
        m_inputWidget->setInputEditable(false);
        m_warnings |= InputFixed;
    }
    validate();
    refreshWarnings();
}

// Matters for the global control only if it has a start address. The warning text is rebuilt only
// when its bit changed, but validate() runs every time, since the channels in use depend on the
// input.
void MotionControlWizard::onInputChanged()
{
    if (globalStartAddress() != 0) {
        const uint32_t before = m_warnings;
        const Universe input = m_inputWidget->input();
        // A K2 motion input, or one equal to the global control's present input, leaves the global
        // control where it is.
        if (isK2() || input == motionProjectProperties().globalControl)
            m_warnings &= ~uint32_t(GlobalInputMoves);
        else
            m_warnings |= GlobalInputMoves;
        if (before != m_warnings)
            refreshWarnings();
    }
    validate();
}

// Recomputes the plan from the widgets. With DMX from channel 1, 85 controls end at 1 + 6 * 85 - 1
// = 510 and pass, while 86 end at 516 and set the error. In SameChannel mode one footprint serves
// every target, so the number of targets plays no part.
void MotionControlWizard::validate()
{
    const Address start = m_inputWidget->startAddress();
    const uint32_t per = isK2() ? 1 : 6;
    const uint32_t count = m_patchModeWidget->patchMode() == PatchMode::SameChannel ? 1 : m_controlCount;
    // Kept in 16 bits, as the field it is shown in.
    const uint16_t last = uint16_t(uint32_t(start.address) + per * count - 1);
    m_inputWidget->setLastUsed(Address{start.universe, last});
    // Computed again in 32 bits, not taken from last, which may have wrapped: 11000 controls from
    // channel 1 end at 66000, which is 464 in 16 bits and would pass. K2 constructs are not held
    // to 512.
    m_error = per == 6 && uint32_t(start.address) + per * count - 1 > 512;
    if (m_error)
        m_inputWidget->clearLastUsed();
    if (m_channelMap.anyChannelUsed(m_inputWidget->input(), start.address, per))
        m_warnings |= ChannelsInUse;
    else
        m_warnings &= ~uint32_t(ChannelsInUse);
    m_errorNotice->setText(tr("Attempting to create more controls than capacity of DMX universe"));
    m_errorNotice->setVisible(m_error);
    refreshWarnings();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_error);
}

// Rebuilds the whole text from the bits, so it also serves a language change. The in-use wording
// depends on the protocol as well, so it has to be refreshed after a switch to or from K2.
void MotionControlWizard::refreshWarnings()
{
    QStringList texts;
    if (m_warnings & InputFixed)
        texts << tr("Some motion controls have already been patched, so the controls you are adding now need to use the "
                    "same motion control protocol.");
    if (m_warnings & GlobalInputMoves)
        texts << tr("Changing the motion control input will force the global control input to change.");
    if (m_warnings & ChannelsInUse)
        texts << (isK2() ? tr("Some constructs to be patched to are already in use.")
                         : tr("Some channels to be patched to are already in use."));
    m_warningLabel->setText(texts.join(QStringLiteral("\n\n")));
    m_warningLabel->setVisible(m_warnings != 0);
}

void MotionControlWizard::retranslate()
{
    setWindowTitle(tr("Motion Control Wizard"));
    m_inputBox->setTitle(tr("Input"));
    m_patchBox->setTitle(tr("Patch Mode"));
    refreshWarnings();
    m_errorNotice->setText(tr("Attempting to create more controls than capacity of DMX universe"));
}

void MotionControlWizard::accept()
{
    // Comes before the error and the start address are read, so that a number still being typed is
    // settled first.
    Pylon::finishTypedNumber(this);
    if (!m_selection || m_error)
        return;
    // The array is read afresh instead of being remembered from the constructor. Returning here
    // leaves the dialog open.
    const unsigned array = m_selection->currentArrayId();
    if (array != FIXTURE_ARRAY_ID && array != GROUP_ARRAY_ID)
        return;
    const bool k2 = isK2();
    // Must match the footprint validate() used. From address 1, three targets get 1, 7 and 13 on
    // DMX, 1, 2 and 3 on K2, and 1 each in SameChannel mode.
    const uint32_t step = m_patchModeWidget->patchMode() == PatchMode::SameChannel ? 0 : (k2 ? 1 : 6);
    const Pylon::bitvector& selected = m_selection->ids(array);

    QList<uint32_t> targets;
    if (array == FIXTURE_ARRAY_ID) {
        // Numbered in fixture-number order, whatever order they were picked in.
        const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
        if (directory) {
            for (const auto& entry : directory->map) {
                // The sign is tested before the cast, because a negative id would become a huge
                // bit index.
                if (entry.second >= 0 && selected.test(uint64_t(entry.second)))
                    targets << uint32_t(entry.second);
            }
        }
    } else {
        for (const uint64_t id : selected)
            targets << uint32_t(id);
    }

    QList<MotionControlSpecification> specs;
    uint32_t address = m_inputWidget->startAddress().address;
    for (const uint32_t id : targets) {
        MotionControlSpecification spec;
        spec.targetArray = array;
        spec.targetObject = id;
        // validate() sets no upper limit for K2, so the clamp keeps a high construct number from
        // wrapping round to a low one.
        spec.startAddress = uint16_t(std::min<uint32_t>(address, 0xFFFF));
        // Each specification gets either K2 or DMX settings, never both, following the protocol
        // chosen for the whole batch.
        if (k2) {
            MotionControlSpecification::K2Settings settings;
            settings.axes = {MotionControl::X, MotionControl::NegZ, MotionControl::NegY};
            spec.k2 = settings;
        } else {
            spec.dmx = defaultMotionControlSettings(array, id);
        }
        specs << spec;
        address += step;
    }
    // All targets travel in one command, along with the protocol and universe they share.
    ArchiveCommands::execute(
        new CreateMotionControlsCommand(m_inputWidget->protocol(), m_inputWidget->universe(), specs));
    QDialog::accept();
}

}  // namespace RemoteControl
