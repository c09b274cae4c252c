/*
 * Recalls and saves capture presets under the rules of the project's locks. Each recall goes
 * through recallPreset, which checks the slot, the size and, for remote requests, the locks, and
 * then takes either the operator's command or the live route. The model's input size signal leads
 * to onInputSizeChanged, which recalls the locked video preset by the same path. Live recalls may
 * come in bursts, so logLiveRecall and endLiveSpell share a timer and a table of counts that
 * condense their log lines.
 */
#include "appengine/video_input/preset_manager.h"

#include "appengine/video_input/video_input_config_model.h"
#include "appengine/video_input/video_input_show.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/operations/preset_property_record.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/widgets/dialogs/preset_properties_dialog.h"
#include "kel_app/widgets/plan/kel_selection_manager.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/containers/bitvector.h"
#include "pylon_core/log/log.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <limits>

using namespace ShowObjects;

namespace VideoInput {

namespace {

constexpr int kPresetLogPriority = 134;

// The dialog used unless m_dialog is replaced. It blocks until closed, and anything but acceptance
// gives nullopt, which savePreset takes as a cancel.
std::optional<PresetManager::DialogAnswer> runPropertiesDialog(const PresetPropertiesInput &input)
{
    PresetPropertiesDialog dialog(input, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return PresetManager::DialogAnswer{dialog.presetName(), dialog.fadeTime(), dialog.contentMask()};
}

// The preset's parts into the working preset as one change of the show's own, outside the
// operator's history, as the console's colour temperature arrives. What an editor still holds
// back was made on the settings before it and lands first, as its own step.
void recallLive(uint32_t slot)
{
    PendingEdits::commitAll();
    PresetPropertyRecord record;
    record.load(slot);
    // A record without parts, or with a fade time outside 0 to 2147483647, leaves the working
    // preset alone.
    if (!record.hasParts() || record.fadeTime < 0 || record.fadeTime > std::numeric_limits<int32_t>::max())
        return;
    try {
        Archive::ChangeContext context(0);
        record.swapWithWorkingPreset(false);
        context.commit();
    } catch (const Archive::archive_exception &) {
        // Another thread's change of the working preset came first; the next recall finds it.
        Pylon::logPrint(kPresetLogPriority, "Preset %u was not recalled: the working preset changed meanwhile", slot);
    }
}

} // namespace

// Collects one bit for each kind whose lock field names a preset; a negative lockedId means that
// the kind is free.
int lockedPresetKinds(const ProjectProperties &project)
{
    int kinds = 0;
    if (lockedId(project.lockedGlobalPreset) >= 0)
        kinds |= CapturePreset::Global;
    if (lockedId(project.lockedVideoPreset) >= 0)
        kinds |= CapturePreset::Video;
    if (lockedId(project.lockedSetupPreset) >= 0)
        kinds |= CapturePreset::Setup;
    if (lockedId(project.lockedFeaturePreset) >= 0)
        kinds |= CapturePreset::Feature;
    return kinds;
}

int currentLockedPresetKinds()
{
    const auto project = projectProperties();
    return project ? lockedPresetKinds(*project) : 0;
}

// A preset named by one of the lock fields passes whatever else it holds. Any other must have no
// part of a locked kind: with Setup locked to 5, preset 5 passes, 6 with a Setup part does not,
// and 6 with only a Video part does if Video is free.
bool canRecallPreset(const ProjectProperties &project, int id)
{
    const PresetPtr preset = capturePreset(id);
    if (!preset)
        return false;
    for (uint32_t locked : {project.lockedGlobalPreset, project.lockedVideoPreset, project.lockedSetupPreset,
                            project.lockedFeaturePreset})
        if (lockedId(locked) == id)
            return true;
    return (preset->mask() & lockedPresetKinds(project)) == 0;
}

bool canRecallPreset(int id)
{
    const auto project = projectProperties();
    // Without project properties there are no locks to ask, so the preset only has to exist.
    if (!project)
        return bool(capturePreset(id));
    return canRecallPreset(*project, id);
}

PresetManager::PresetManager(VideoInputConfigPropertyModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_dialog(&runPropertiesDialog)
    , m_maxCaptureSize([] { return Platform::maxCaptureSize(); })
{
    // Of the model's properties only the input size matters here. With this object as context the
    // connection ends when the manager is destroyed.
    connect(model, &AbstractPropertyModel::valueChanged, this, [this](int id, const QVariant &value) {
        if (id == VideoInputConfigPropertyModel::InputSize)
            onInputSizeChanged(value.toSize());
    });
}

QString recallRefusalTitle(RecallResult result)
{
    switch (result) {
    case RecallResult::TooLarge:
        return QCoreApplication::translate("PresetManager", "Invalid Preset Selected");
    case RecallResult::Locked:
        return QCoreApplication::translate("PresetManager", "Preset Locked");
    // Results without a message, NoSuchPreset among them, give an empty string.
    default:
        return QString();
    }
}

QString recallRefusalText(RecallResult result)
{
    switch (result) {
    case RecallResult::TooLarge:
        return QCoreApplication::translate("PresetManager", "The preset's active area exceeds what this platform supports.");
    case RecallResult::Locked:
        return QCoreApplication::translate("PresetManager", "Another preset is locked for the parts this preset holds.");
    default:
        return QString();
    }
}

RecallResult PresetManager::recallPreset(int slot, Origin origin)
{
    const PresetPtr preset = capturePreset(slot);
    // A slot without parts holds nothing to recall.
    if (!preset || preset->mask() == 0)
        return RecallResult::NoSuchPreset;
    const int mask = preset->mask();
    if (mask & CapturePreset::Video) {
        // Both the shown area and the input area must fit. With a maximum of 1920 by 1080, an area
        // of 2560 by 1080 is refused for its width alone. Missing video properties give empty
        // rectangles, which pass.
        const QSize max = m_maxCaptureSize();
        const VideoCaptureProperties *video = preset->getVideoProperties();
        const QRect output = video ? video->activeArea : QRect();
        const QRect viewport = video ? video->inputArea : QRect();
        if (output.width() > max.width() || viewport.width() > max.width() || output.height() > max.height()
            || viewport.height() > max.height())
            return RecallResult::TooLarge;
    }
    if (origin == Origin::Remote) {
        if (const auto project = projectProperties()) {
            // A lock blocks when it names a different preset; the locked preset itself may still
            // be recalled. Each part is judged by its own lock, so being locked for Setup does not
            // let a preset replace a Video part locked to another one.
            auto blocks = [slot](uint32_t field) { return lockedId(field) >= 0 && lockedId(field) != slot; };
            if (((mask & CapturePreset::Global) && blocks(project->lockedGlobalPreset))
                || ((mask & CapturePreset::Video) && blocks(project->lockedVideoPreset))
                || ((mask & CapturePreset::Setup) && blocks(project->lockedSetupPreset)))
                return RecallResult::Locked;
        }
    }
    // The operator's recall runs as a command. Remote and locked-preset recalls share the live
    // route, where repeated log lines are condensed.
    if (origin == Origin::Operator) {
        Pylon::logPrint(kPresetLogPriority, "Recalling preset %s", preset->name().toLatin1().constData());
        ArchiveCommands::recallPreset(uint32_t(slot));
    } else {
        logLiveRecall(preset->name());
        recallLive(uint32_t(slot));
    }
    return RecallResult::Recalled;
}

// Logs the first live recall of a name and counts the later ones until the spell ends. For A, A,
// B, A the log gets one line for A and one for B, and at the end that A was recalled 2 more times.
void PresetManager::logLiveRecall(const QString &name)
{
    if (!m_liveQuiet) {
        m_liveQuiet = new QTimer(this);
        m_liveQuiet->setSingleShot(true);
        m_liveQuiet->setInterval(kLiveSpellEndMs);
        connect(m_liveQuiet, &QTimer::timeout, this, &PresetManager::endLiveSpell);
    }
    // Starting a running timer begins its interval anew, so the spell ends only after
    // kLiveSpellEndMs without a live recall.
    m_liveQuiet->start();
    const auto seen = m_liveRecalls.find(name);
    if (seen != m_liveRecalls.end()) {
        ++seen->second;
        return;
    }
    // Starts at 0 because this recall gets its own line; the count is of further ones.
    m_liveRecalls.emplace(name, 0);
    Pylon::logPrint(kPresetLogPriority, "Recalling preset %s", name.toLatin1().constData());
}

void PresetManager::endLiveSpell()
{
    // Called before the timer runs out, this also keeps it from firing later. Before the first
    // live recall there is no timer yet.
    if (m_liveQuiet)
        m_liveQuiet->stop();
    for (const auto &[name, more] : m_liveRecalls) {
        if (more > 0)
            Pylon::logPrint(kPresetLogPriority, "Recalled preset %s %d more times", name.toLatin1().constData(), more);
    }
    // With the table empty, the next recall of any name is logged in full again.
    m_liveRecalls.clear();
}

void PresetManager::onInputSizeChanged(const QSize &size)
{
    // Undo and redo give the working preset back what the show held: the lock is not applied
    // over them, and the size they announce is not remembered, so that the next real change of
    // size still applies it. Inside another step's commit the lock is applied after the step.
    if (ArchiveCommands::isWalkingHistory())
        return;
    if (ArchiveCommands::isRunningStep()) {
        // Runs from the event loop and enters at the top, so history and running step are tested
        // again at that time.
        QTimer::singleShot(0, this, [this, size] { onInputSizeChanged(size); });
        return;
    }
    const auto project = projectProperties();
    const int locked = project ? lockedId(project->lockedVideoPreset) : -1;
    // Without a lock the size is not remembered either, so a lock set later still takes effect at
    // the next size announced.
    if (locked < 0 || size == m_lastInputSize)
        return;
    // Stored before the recall, so that if the recall announces this size again, the test above
    // ends it.
    m_lastInputSize = size;
    const PresetPtr preset = capturePreset(locked);
    const VideoCaptureProperties *video = preset ? preset->getVideoProperties() : nullptr;
    if (!video)
        return;
    // A DVI preset applies when its resolution is the new size, whatever the model's source.
    // Otherwise the preset's source type has to equal the source now selected in the model.
    const auto *dvi = std::get_if<DviSettings>(&video->settings);
    const bool applies = (video->sourceType == CaptureSource_DVI && dvi && dvi->resolution == size)
        || video->sourceType == m_model->value(VideoInputConfigPropertyModel::Source).toInt();
    if (!applies)
        return;
    const RecallResult result = recallPreset(locked, Origin::LockedPreset);
    // Locked cannot come back here, since the locks are consulted only for remote recalls.
    if (result == RecallResult::TooLarge)
        emit lockedRecallRefused(locked, result);
}

void PresetManager::savePreset(int slot)
{
    const PresetPtr preset = capturePreset(slot);
    PresetPropertiesInput input;
    input.name = preset ? preset->name() : QString();
    // The dialog works in whole seconds and the preset in milliseconds: 2500 is offered as 2, and
    // an answer of 2 is stored as 2000.
    input.fadeTimeSeconds = preset ? int(preset->fadeTime() / 1000) : 0;
    input.contentMask = preset ? preset->mask() : 15;
    // The complement has a bit set for each kind that no lock holds.
    input.unlockedMask = ~currentLockedPresetKinds();
    input.existingPreset = 0;

    Pylon::bitvector devices;
    bool deviceSelection = false;
    if (KELSelectionManager *selection = KELSelectionManager::instance()) {
        if (selection->kind() == KELSelectionManager::DeviceKind) {
            deviceSelection = true;
            devices = selection->ids(NODE_ARRAY_ID);
        }
    }
    // The value -1 tells a selection that is not of devices from a device selection that is empty,
    // which gives 0.
    input.deviceCount = deviceSelection ? int(devices.count()) : -1;

    // With no dialog set, the save ends as if cancelled.
    const std::optional<DialogAnswer> answer = m_dialog ? m_dialog(input) : std::nullopt;
    if (!answer)
        return;
    // Features without a device selection are saved for all nodes of the show. If there is no
    // database or node array, the set stays empty and the save still goes ahead.
    if ((answer->mask & CapturePreset::Feature) && !deviceSelection) {
        devices = Pylon::bitvector(8192);
        if (Archive::defaultDatabaseId() >= 0 && Archive::getArray(NODE_ARRAY_ID)) {
            auto nodes = Archive::iterate(NODE_ARRAY_ID);
            while (nodes.next())
                devices.set(uint32_t(nodes.current()->objectId()));
        }
    }
    // The seconds are widened before multiplying: 3000000 s is 3000000000 ms, more than a 32-bit
    // int holds.
    ArchiveCommands::savePreset(uint32_t(slot), answer->name, int64_t(answer->fadeSeconds) * 1000, answer->mask, devices);
}

} // namespace VideoInput
