/*
 * Runs the dialog that creates light controls for the selected targets or configures the global
 * control. A change in the mode, address or patch panel leads to validate(), which plans
 * everything anew: a start address per target, an error or warnings, and the last channel used.
 * accept() turns that stored plan into an archive command without planning again, so the plan must
 * match the current input by then. Starts are stored in the order of selectedIds(), because
 * accept() pairs the two by index.
 */
#include "remote_control/light_control_wizard.h"

#include "input/typed_number.h"
#include "remote_control/input_widget.h"
#include "remote_control/patch_mode_widget.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_control_commands.h"
#include "archive_commands/global_control_commands.h"

#include "kel_app/main/services/controller_model.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/show_lookup.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"
#include "sections/small_widgets.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace RemoteControl {

using namespace ShowObjects;
using namespace ShowObjects::Control::Colour;
using Control::Universe;

namespace {

// The input of the last accepted wizard; protocol and universe count only while remembered is
// true.
struct LastInput {
    uint32_t protocol = Control::sACN;
    uint16_t universe = 0;
    bool remembered = false;
};

// The one instance is built on first use and shared by all wizards until the program ends.
LastInput& lastInput()
{
    static LastInput last;
    return last;
}

bool isSegmentedKind(uint8_t kind)
{
    return kind == Hybrid || kind == PixelMap;
}

}  // namespace

// The channel map is still empty when the input widget receives its address; initialise() fills
// it. That call comes last because it needs the widgets in place and the signals connected.
LightControlWizard::LightControlWizard(const ColourControlModeOptions& selection, const FixtureLibrary& library,
                                       const ProjectProperties& project, QWidget* parent)
    : TranslatableWidget(parent),
      m_selection(selection),
      m_library(library),
      m_project(project),
      m_footprints(project.dmxUniverseBoundaryBehaviour, library),
      m_modeBox(new QGroupBox(this)),
      m_addressBox(new QGroupBox(this)),
      m_patchBox(new QGroupBox(this)),
      m_modeWidget(new ColourControlModeWidget(library, m_modeBox)),
      m_inputWidget(new InputWidget(&m_channelMap, m_addressBox)),
      m_patchModeWidget(new PatchModeWidget(m_patchBox)),
      m_errorNotice(new NotifyLabel(NotifyLabel::Error, m_addressBox)),
      m_warningLabel(new QLabel(m_addressBox)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    resize(480, 560);
    m_warningLabel->setWordWrap(true);
    m_errorNotice->hide();
    m_warningLabel->hide();

    (new QVBoxLayout(m_modeBox))->addWidget(m_modeWidget);
    auto* addressLayout = new QVBoxLayout(m_addressBox);
    addressLayout->addWidget(m_inputWidget);
    addressLayout->addWidget(m_errorNotice);
    addressLayout->addWidget(m_warningLabel);
    (new QVBoxLayout(m_patchBox))->addWidget(m_patchModeWidget);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_modeBox);
    layout->addWidget(m_addressBox);
    layout->addWidget(m_patchBox);
    layout->addStretch();
    layout->addWidget(m_buttons);

    m_inputWidget->setAvailableProtocols(Control::DMX | Control::ArtNet | Control::sACN);
    m_inputWidget->setSplitVisible(true);

    connect(m_modeWidget, &ColourControlModeWidget::modeDataChanged, this, &LightControlWizard::validate);
    connect(m_inputWidget, &InputWidget::inputChanged, this, &LightControlWizard::validate);
    connect(m_inputWidget, &InputWidget::startAddressChanged, this, &LightControlWizard::validate);
    connect(m_inputWidget, &InputWidget::splitAcrossUniverseChanged, this, &LightControlWizard::validate);
    connect(m_patchModeWidget, &PatchModeWidget::patchModeChanged, this, &LightControlWizard::validate);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &LightControlWizard::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &LightControlWizard::reject);

    initialise();
}

void LightControlWizard::forgetLastInput()
{
    // Clearing the flag is enough, since initialise() reads the other two fields only when it is
    // set.
    lastInput().remembered = false;
}

bool LightControlWizard::isGlobal() const
{
    return m_modeWidget->mode() == ShowObjects::Control::Colour::GlobalControl;
}

// The global control has no target in the selection, so a single id of -1 gives the planner
// exactly one control to place.
QVector<int32_t> LightControlWizard::selectedIds() const
{
    return isGlobal() ? QVector<int32_t>{-1} : m_selection.ids;
}

// The order matters: the map must be filled before it is asked for a free universe or address, and
// the mode widget needs the selection before isGlobal() can choose the branch.
void LightControlWizard::initialise()
{
    m_channelMap.addLightControls(m_library);
    m_modeWidget->setFixtureType(m_selection);
    if (isGlobal()) {
        m_inputWidget->setProtocol(int(m_project.globalControl.protocol));
        m_inputWidget->setUniverse(m_project.globalControl.universe);
        m_patchModeWidget->setPatchMode(PatchMode::SameChannel);
    } else if (lastInput().remembered) {
        m_inputWidget->setProtocol(int(lastInput().protocol));
        m_inputWidget->setUniverse(lastInput().universe);
    } else {
        m_inputWidget->setProtocol(Control::sACN);
        m_inputWidget->setUniverse(m_channelMap.firstUnusedUniverse(Control::sACN));
    }
    // Comes after the protocol and universe are set, because the next free address is looked up
    // for exactly that input.
    m_inputWidget->setStartAddress(
        Address{m_inputWidget->universe(), m_channelMap.nextFreeAddress(m_inputWidget->input())});
    m_patchModeWidget->setEnabled(!isGlobal());
    // Called directly so that a plan exists even if none of the setters above emitted a signal.
    validate();
}

// A group is measured by the first fixture in its bit set. The result is -1 for a missing or empty
// group and for other target types, which callers must check before using it as an id.
int32_t LightControlWizard::footprintFixture(int32_t id) const
{
    if (m_selection.targetArray == int32_t(FIXTURE_ARRAY_ID))
        return id;
    if (m_selection.targetArray != int32_t(GROUP_ARRAY_ID) || id < 0)
        return -1;
    Archive::ObjectPtr holder;
    const Group* group = ShowLookup::group(uint32_t(id), holder);
    if (!group)
        return -1;
    const uint64_t first = group->fixtureIds.findFromWord(0);
    return first == Pylon::bitvector::none ? -1 : int32_t(first);
}

// The size can depend on the address for Hybrid and PixelMap, so a caller that moves a control to
// another address must ask again. A size that can't be determined comes back as 0.
uint32_t LightControlWizard::channelsPerControl(uint32_t address, int32_t id) const
{
    const uint8_t kind = m_modeWidget->mode();
    switch (kind) {
    case Intensity: return 1;
    case Rgb: return 3;
    case Basic: return 5;
    case ShowObjects::Control::Colour::GlobalControl: return 4;
    case FixtureDmxMode:
        if (id < 0)
            return 0;
        if (m_selection.targetArray == int32_t(FIXTURE_ARRAY_ID))
            return m_footprints.forFixtureMode(m_modeWidget->dmxModeIndex(), uint32_t(id)).value_or(0);
        if (m_selection.targetArray == int32_t(GROUP_ARRAY_ID))
            return m_footprints.forGroupMode(m_modeWidget->dmxModeIndex(), uint32_t(id)).value_or(0);
        return 0;
    case Hybrid:
    case PixelMap: {
        const int32_t fixtureId = footprintFixture(id);
        Archive::ObjectPtr holder;
        const Fixture* fixture = fixtureId < 0 ? nullptr : ShowLookup::fixture(uint32_t(fixtureId), holder);
        if (!fixture)
            return 0;
        const PixelMapSettings s = m_modeWidget->segmentSettings();
        const uint8_t rule = s.segmentsPerFixture ? 1 : 0;
        // Limited before narrowing to 16 bits; 70000 would otherwise wrap to 4464.
        const uint16_t value = uint16_t(std::min<uint32_t>(s.value, 0xFFFF));
        const uint64_t pixels = fixture->layerPixelCount(0, &m_library);
        const auto count = kind == Hybrid ? m_footprints.hybridForAddress(address, rule, value, pixels)
                                          : m_footprints.pixelMapForAddress(address, rule, value, pixels);
        return count.value_or(0);
    }
    default: return 0;
    }
}

// Adds the universes a planned control touches to m_after, which validate() later compares with
// the processor's limit. DMX is left out because only network universes are counted there.
void LightControlWizard::markPlannedUniverses(uint32_t universe, uint32_t address, uint32_t count)
{
    const uint32_t protocol = uint32_t(m_inputWidget->protocol());
    if (protocol == Control::DMX)
        return;
    // The limit keeps each universe within the 16 bits it is stored in below.
    const uint32_t last = std::min<uint32_t>(dmxEndUniverse(universe, address, count), 0xFFFF);
    for (uint32_t v = universe; v <= last; ++v)
        m_after.insert(Universe{protocol, uint16_t(v)});
}

bool LightControlWizard::controlChannelsInUse(uint32_t universe, uint32_t address, int32_t id) const
{
    // Numbers that don't fit 16 bits are reported as unused; narrowing 65536 would test universe 0
    // instead.
    if (universe > 0xFFFF || address > 0xFFFF)
        return false;
    return m_channelMap.anyChannelUsed(Universe{uint32_t(m_inputWidget->protocol()), uint16_t(universe)},
                                       uint16_t(address), channelsPerControl(address, id));
}

// Rebuilds the plan from nothing and stores the outcome in members for refreshMessages() and
// accept(). When an error stops the loop, m_plannedStarts may hold only the first few targets, so
// m_error must be checked before the starts are used.
void LightControlWizard::validate()
{
    m_warnings = 0;
    m_error = false;
    const uint32_t P = uint32_t(m_inputWidget->protocol());
    const uint32_t U = m_inputWidget->universe();
    const uint32_t A = m_inputWidget->startAddress().address;
    const uint8_t M = m_modeWidget->mode();
    const bool network = P == Control::ArtNet || P == Control::sACN;
    m_inputWidget->setSplitEnabled(network && isSegmentedKind(M));
    // The protocol and mode conditions are repeated so that splitting never applies where it isn't
    // allowed, whatever the check box holds.
    const bool split = m_inputWidget->isSplitAcrossUniverses() && network && isSegmentedKind(M);
    const QVector<int32_t> ids = selectedIds();

    // Warns only if motion controls exist, their protocol is not K2 and the chosen input differs
    // from the project's present global input.
    if (isGlobal() && Archive::objectCount(MOTION_CONTROL_ARRAY_ID) > 0 && m_project.motionControl.protocol != Control::K2
        && (Universe{P, uint16_t(U)}) != m_project.globalControl)
        m_warnings |= MotionInputMoves;

    m_plannedStarts.clear();
    // The universes in use before the plan are kept apart, so the check at the end can tell
    // whether this plan is what crosses the limit.
    const UniverseSet before = patchedNetworkUniverses(m_library);
    m_after = before;

    auto fail = [this](PatchError kind) {
        m_error = true;
        m_errorKind = kind;
    };
    bool planned = false;
    bool countUniverses = false;
    Address lastStart;
    uint32_t lastCount = 0;
    bool inUse = false;

    const bool noPlan = isSegmentedKind(M) && !m_modeWidget->isSegmentsPerFixtureMode()
                        && m_selection.targetArray != int32_t(FIXTURE_ARRAY_ID);
    // The first target is tested at the address as typed, which separates a start that is too high
    // from controls that run out of room later.
    const uint32_t t0 = ids.isEmpty() ? 0 : channelsPerControl(A, ids.first());
    if (noPlan || ids.isEmpty()) {
        // Nothing to plan.
    } else if (t0 > 512 && !split) {
        fail(UniverseCapacity);
    } else if (!dmxPatchFits(A, M, P, t0, split)) {
        fail(StartAddressTooHigh);
    } else {
        const uint32_t maxU = Control::universeRange(P).second;
        countUniverses = true;
        if (m_patchModeWidget->patchMode() == PatchMode::SameChannel) {
            for (int i = 0; i < ids.size(); ++i)
                m_plannedStarts << Address{uint16_t(U), uint16_t(A)};
            uint32_t maxT = 0;
            int32_t maxId = -1;
            // All controls share one start, so the largest one decides how far the patch reaches.
            // Sizes 3, 5 and 5 give maxT 5 and the id of the second target; if all are 0, maxId
            // stays -1 and the check for used channels is skipped.
            for (const int32_t id : ids) {
                const uint32_t t = channelsPerControl(A, id);
                if (t > maxT) {
                    maxT = t;
                    maxId = id;
                }
            }
            const bool overflow = dmxEndUniverse(U, A, maxT) > maxU;
            markPlannedUniverses(U, A, maxT);
            inUse = maxId >= 0 && controlChannelsInUse(U, A, maxId);
            // A - 1 + maxT is the last channel used. On DMX, start 510 with 3 channels ends on 512
            // and passes, while 4 channels end on 513 and fail.
            if (A - 1 + maxT <= 512 || network) {
                if (overflow) {
                    fail(PastLastUniverse);
                } else {
                    planned = true;
                    lastStart = Address{uint16_t(U), uint16_t(A)};
                    lastCount = maxT;
                }
            } else {
                fail(UniverseCapacity);
            }
        } else {
            // From here u and a are a cursor: each control is placed at it, then it moves to the
            // first channel behind that control.
            uint32_t u = U;
            uint32_t a = A;
            for (int i = 0; i < ids.size() && !m_error; ++i) {
                const int32_t id = ids.at(i);
                const bool lastId = i == ids.size() - 1;
                uint32_t t = channelsPerControl(a, id);
                // The first target passed this same test above, so only later ones can move here.
                // On a network protocol they go to channel 1 of the next universe and are measured
                // again for that address; DMX has no further universe to move to.
                if (!dmxPatchFits(a, M, P, t, split)) {
                    if (!network) {
                        fail(UniverseCapacity);
                        break;
                    }
                    ++u;
                    a = 1;
                    t = channelsPerControl(1, id);
                }
                // e is the first channel after the control, so e - 1 is its last one.
                const uint32_t e = a + t;
                uint32_t nextU = u;
                uint32_t nextA = e;
                if (e - 1 <= 512) {
                    // The universe is filled exactly, for example by 3 channels from 510. The next
                    // control needs a new universe, which DMX can't give, so there this is
                    // accepted only for the last target.
                    if (e - 1 == 512) {
                        if (!network && !lastId) {
                            fail(UniverseCapacity);
                            break;
                        }
                        nextU = u + 1;
                        nextA = 1;
                    } else if (u > maxU) {
                        fail(PastLastUniverse);
                        break;
                    }
                } else {
                    if (!network) {
                        fail(UniverseCapacity);
                        break;
                    }
                    if (split) {
                        // L is the channel after the control, counted from zero across universes
                        // of 512. Universe 1, address 500 and 20 channels give 1031, so nextU is 2
                        // and nextA is 8: 13 channels fill universe 1 and 7 go into universe 2.
                        const uint64_t L = uint64_t(u) * 512 - 1 + t + a;
                        nextU = uint32_t(L >> 9);
                        nextA = uint32_t(L & 511) + 1;
                        if (nextU > maxU) {
                            fail(PastLastUniverse);
                            break;
                        }
                    } else {
                        if (t > 512) {
                            fail(UniverseCapacity);
                            break;
                        }
                        // Without splitting, the control moves whole to channel 1 of the next
                        // universe and the following one starts right behind it, at 6 after a
                        // Basic control of five channels.
                        ++u;
                        a = 1;
                        t = channelsPerControl(1, id);
                        nextU = u;
                        nextA = t + 1;
                        if (u > maxU) {
                            fail(PastLastUniverse);
                            break;
                        }
                    }
                }
                const Address start{uint16_t(std::min<uint32_t>(u, 0xFFFF)), uint16_t(a)};
                // Added only after the checks for this target have passed, one start per id, which
                // keeps both lists in step.
                m_plannedStarts << start;
                markPlannedUniverses(u, a, t);
                inUse = inUse || controlChannelsInUse(u, a, id);
                lastStart = start;
                lastCount = t;
                u = nextU;
                a = nextA;
            }
            planned = !m_error;
        }
    }

    if (planned) {
        // A control of no channels still names its start as the last one used.
        const auto last = dmxChannelAddress(lastStart.universe, lastStart.address, std::max<uint32_t>(lastCount, 1));
        // Updated only when a plan succeeds; accept() takes the universe to remember from it.
        m_lastChannel = Address{uint16_t(std::min<uint32_t>(last.first, 0xFFFF)), uint16_t(last.second)};
        m_inputWidget->setLastUsed(m_lastChannel);
        if (inUse)
            m_warnings |= ChannelsInUse;
    }
    if (countUniverses && (planned || (m_error && m_errorKind != StartAddressTooHigh))) {
        const size_t limit = size_t(std::max(0, Platform::maxControlUniverses()));
        // Warns only when this plan crosses the limit. With a limit of 4, going from 3 to 5
        // universes warns, but a project that already uses 5 gets no warning.
        if (limit >= before.size() && limit < m_after.size())
            m_warnings |= TooManyUniverses;
    }
    refreshMessages();
    // Warnings leave the button enabled; only an error blocks it.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_error);
    if (m_error)
        m_inputWidget->clearLastUsed();
}

// Works from the stored flags alone, so retranslate() can renew the texts in another language
// without planning again.
void LightControlWizard::refreshMessages()
{
    QString error;
    if (m_error) {
        switch (m_errorKind) {
        case UniverseCapacity: error = tr("Attempting to create more controls than capacity of DMX universe."); break;
        case StartAddressTooHigh: error = tr("Start address is too high."); break;
        case PastLastUniverse:
            error = tr("Controls extend past maximum universe (%1)")
                        .arg(Control::universeRange(uint32_t(m_inputWidget->protocol())).second);
            break;
        }
    }
    m_errorNotice->setText(error);
    m_errorNotice->setVisible(m_error);

    QStringList texts;
    if (m_warnings & MotionInputMoves)
        texts << tr("Changing the global control input will force the motion control input to change.");
    if (m_warnings & ChannelsInUse)
        texts << tr("Some channels to be patched to are already in use.");
    if (m_warnings & TooManyUniverses)
        texts << tr("Patching controls will use more colour control universes than this processor supports, some "
                    "controls will not function.");
    m_warningLabel->setText(texts.join(QStringLiteral("\n\n")));
    m_warningLabel->setVisible(m_warnings != 0);
}

void LightControlWizard::retranslate()
{
    setWindowTitle(tr("Light Control Wizard"));
    m_modeBox->setTitle(tr("DMX Mode"));
    m_patchBox->setTitle(tr("Patch Mode"));
    m_addressBox->setTitle(tr("DMX Address"));
    refreshMessages();
}

void LightControlWizard::accept()
{
    // Must come first: a number settled here can reach validate() through the input signals and
    // change the error and the starts read below.
    Pylon::finishTypedNumber(this);
    const int32_t P = m_inputWidget->protocol();
    if (m_error)
        return;
    if (isGlobal()) {
        if (m_plannedStarts.isEmpty())
            return;
        ArchiveCommands::execute(new ConfigureGlobalControlCommand(P, m_plannedStarts.first().universe,
                                                                   m_plannedStarts.first().address));
    } else {
        const QVector<int32_t> ids = selectedIds();
        // The loop below pairs ids and starts by index, so lists of different length end the call
        // with the dialog still open.
        if (ids.size() != m_plannedStarts.size())
            return;
        const PixelMapSettings s = m_modeWidget->segmentSettings();
        const uint8_t kind = m_modeWidget->mode();
        QList<ColourControlCreateInfo> infos;
        for (int i = 0; i < ids.size(); ++i) {
            ColourControlCreateInfo info;
            info.targetObject = ids.at(i);
            info.targetArray = m_selection.targetArray;
            info.inputProtocol = P;
            info.universe = m_plannedStarts.at(i).universe;
            info.startAddress = m_plannedStarts.at(i).address;
            info.modeKind = kind;
            info.dmxModeValue = m_modeWidget->dmxModeIndex();
            info.pixelMapMode = s.segmentsPerFixture;
            uint32_t value = s.value;
            // With a value in pixels per segment, a segment can't be longer than the fixture: 100
            // on a fixture of 60 pixels becomes 60. Each fixture gets its own limit, so one
            // selection can yield different values.
            if (m_selection.targetArray == int32_t(FIXTURE_ARRAY_ID) && isSegmentedKind(kind) && !s.segmentsPerFixture) {
                Archive::ObjectPtr holder;
                if (const Fixture* fixture = ShowLookup::fixture(uint32_t(ids.at(i)), holder))
                    value = uint32_t(std::min<uint64_t>(value, fixture->layerPixelCount(0, &m_library)));
            }
            // The field is signed; a value above 0x7FFFFFFF would otherwise turn negative.
            info.pixelMapValue = int32_t(std::min<uint32_t>(value, 0x7FFFFFFF));
            info.pixelFlip = s.pixelOrderFlipped;
            infos << info;
        }
        ArchiveCommands::execute(new CreateColourControlsCommand(infos));
    }
    // Remembers the universe in which the plan ended, not the one typed, so the next wizard goes
    // on from there. A cancelled dialog doesn't get here and leaves the memory as it was.
    lastInput() = LastInput{uint32_t(P), m_lastChannel.universe, true};
    QDialog::accept();
}

}  // namespace RemoteControl
