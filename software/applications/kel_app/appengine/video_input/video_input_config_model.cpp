/*
 * Presents the video input of the working capture preset as editable properties and writes edits
 * back as undoable steps. An edit enters through setValue, applyDelta or a reset action, updates
 * the cached members, notifies the view and goes to m_editor, which calls commit at once or after
 * a delay. commit copies the preset's video properties and overwrites the parts its key stands
 * for, mostly from the members, so these must be up to date first. In the other direction
 * onCapturePresetChanged loads the preset into the members. Engine and list events refresh sizes
 * and statuses without writing to the show.
 */
#include "appengine/video_input/video_input_config_model.h"

#include "appengine/video_input/source_list_models.h"
#include "appengine/video_input/video_input_key.h"
#include "appengine/video_input/video_input_show.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"
#include "kel_app/main/icons/icon_registry.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/archive_commands/pending_edits.h"

#include "api/video.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAction>

#include <cmath>

using namespace ShowObjects;

namespace VideoInput {

namespace {

const QSize kFullHd(1920, 1080);
// Indexed like m_image, so entry k belongs to property HueId + k. The values are in shown units,
// not in the raw 16-bit form.
const int kDefaultImage[kImageControlCount] = {0, 0, 50, 50, 0, 0, 0, 0};

// These sources are picked by row from a list model. Their entry can vanish, so a connection
// status and the More Info action are shown for them.
bool isListSource(int source)
{
    return source == CaptureSource_SCREEN || source == CaptureSource_RUDAR || source == CaptureSource_NDI;
}

// A value that does not convert counts as 0, so an invalid variant given for SourceIndex selects
// index 0.
int toInt(const QVariant &value)
{
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : 0;
}

// A value that is no size becomes the invalid QSize() (-1 x -1).
QSize toSize(const QVariant &value)
{
    return value.canConvert<QSize>() ? value.toSize() : QSize();
}

// Returns a reference so that one switch serves both reading and writing: commit assigns through
// it. A control number without its own case ends at gain, so callers must pass 0 to
// kImageControlCount - 1.
uint16_t &rawImageControl(VideoCaptureProperties &video, int control)
{
    switch (control) {
    case Hue: return video.hue;
    case Tint: return video.tint;
    case Saturation: return video.saturation;
    case Sharpness: return video.sharpness;
    case Brightness: return video.brightness;
    case Contrast: return video.contrast;
    case Lowlight: return video.lowlight;
    default: return video.gain;
    }
}

uint16_t rawImageControl(const VideoCaptureProperties &video, int control)
{
    // The cast only lends the switch above to const data: the field is read and returned by value,
    // nothing is written through it.
    return rawImageControl(const_cast<VideoCaptureProperties &>(video), control);
}

// The limit applies to the raw number, not to the shown one: a Tint of 30 gives a raw value above
// 65535 and is stored as 65535.
uint16_t toRaw16(int control, int value)
{
    // A value outside its range would wrap in the 16-bit stored form: it is clamped first.
    return uint16_t(std::clamp(imageControlToRaw(control, value), 0, 65535));
}

} // namespace

// Connects the model to the running video engine. Each function asks the engine when it is called,
// so nothing is cached here, and setEnvironment can swap the whole set.
VideoInputEnvironment VideoInputEnvironment::program()
{
    VideoInputEnvironment env;
    env.displayRefreshRate = [] { return float(Video::displayRefreshRate()); };
    env.captureFrameRate = [] { return Video::captureFrameRate(); };
    env.captureFrameRateFor = [](int32_t key) { return Video::captureFrameRateFor(key); };
    env.supportedImageControls = [] {
        std::set<int> controls;
        // Control kinds outside the table have no property id and are dropped; the set removes
        // repeats.
        for (int32_t kind : Video::supportedControls())
            if (kind >= 0 && kind < kImageControlCount)
                controls.insert(kind);
        return controls;
    };
    env.maxActiveArea = [] { return int64_t(Video::maxActiveArea()); };
    env.maxCaptureSize = [] { return Platform::maxCaptureSize(); };
    return env;
}

// Each of the three list models may be null; the model then shows no live data for that kind of
// source.
VideoInputConfigPropertyModel::VideoInputConfigPropertyModel(RudarViewportModel *rudar, NdiModel *ndi,
                                                             ScreenModel *screens, QObject *parent)
    : AbstractPropertyModel(parent)
    , m_rudar(rudar)
    , m_ndi(ndi)
    , m_screens(screens)
    , m_env(VideoInputEnvironment::program())
    , m_editor(new GatedEditor<int, QVariant>(this))
{
    m_editor->setGateInterval(250);
    m_editor->setHoldInterval(5000);
    // Whatever m_editor releases, held or immediate, arrives in commit through this one function,
    // together with the sequence number that ends up in the merge key.
    m_editor->setCommitFunction(
        [this](const int &key, const QVariant &value, unsigned int sequence) { commit(key, value, sequence); });
    // Lets other editors make this model's held edit land before their own. The callback returns
    // false when nothing was held. It is registered under this, the same pointer the edit methods
    // pass to commitAllBut so that their own held value is left alone.
    m_pendingEdit = std::make_unique<PendingEdits::Registration>(
        [this] {
            if (!m_editor->isGatePending())
                return false;
            m_editor->commitPending();
            return true;
        },
        this);

    for (size_t i = 0; i < m_actions.size(); ++i)
        m_actions[i] = new QAction(this);
    m_actions[MoreInfoAction]->setIcon(Icons::icon(50));
    // Relies on the reset actions being consecutive in the enumeration.
    for (int i = ResetImageAction; i <= ResetOffsetAction; ++i)
        m_actions[size_t(i)]->setIcon(Icons::icon(102));
    m_actions[EdidAction]->setVisible(true);
    m_actions[MoreInfoAction]->setVisible(false);
    connect(m_actions[ResetImageAction], &QAction::triggered, this, [this] { resetImageControls(); });
    // Edits held elsewhere land first, since they came before the click. The commit follows only
    // when the reset changed something, so a click on an already reset viewport leaves no undo
    // step. The scaling and offset actions below work the same way.
    connect(m_actions[ResetViewportAction], &QAction::triggered, this, [this] {
        PendingEdits::commitAllBut(this);
        if (resetViewport())
            commitNow(Viewport, m_viewport);
    });
    connect(m_actions[ResetScalingAction], &QAction::triggered, this, [this] {
        PendingEdits::commitAllBut(this);
        if (resetScaling())
            commitNow(ScalerAspectId, m_aspect);
    });
    connect(m_actions[ResetOffsetAction], &QAction::triggered, this, [this] {
        PendingEdits::commitAllBut(this);
        if (resetOffset())
            commitNow(Offset, m_offset);
    });

    if (m_rudar)
        observeList(m_rudar, CaptureSource_RUDAR, RudarSizeRole);
    if (m_screens)
        observeList(m_screens, CaptureSource_SCREEN, ScreenNativeSizeRole);
    if (m_ndi) {
        // Connected before observeList adds its own handler for the same signal. Qt calls slots in
        // connection order, so the selected row is found again before the status is worked out
        // from it.
        connect(m_ndi, &QAbstractItemModel::modelReset, this, [this] { onNdiReset(); });
        observeList(m_ndi, CaptureSource_NDI, NdiResolutionRole);
    }
}

VideoInputConfigPropertyModel::~VideoInputConfigPropertyModel()
{
    // The registration's callback uses m_editor, so it has to go before the editor is deleted.
    m_pendingEdit.reset();
    // A pending gate commits while the model is still whole.
    delete m_editor;
    m_editor = nullptr;
}

// Only swaps the functions; no value is recomputed. The supported image controls are read again
// when the preset's source type changes, so the environment should be set before the first preset
// is loaded.
void VideoInputConfigPropertyModel::setEnvironment(const VideoInputEnvironment &environment)
{
    m_env = environment;
}

void VideoInputConfigPropertyModel::notifyValues(std::initializer_list<int> ids)
{
    bool areas = false;
    for (int id : ids) {
        notifyValueChanged(id);
        areas = areas || id == InputSize || id == Viewport || id == ViewportSize || id == ScaledSize;
    }
    // The fit is derived from these areas and has no setter of its own. It is announced once,
    // after the loop, however many of the areas changed.
    if (areas)
        notifyValueChanged(CaptureAreaFitId);
}

void VideoInputConfigPropertyModel::notifyFlags(std::initializer_list<int> ids)
{
    for (int id : ids)
        notifyFlagsChanged(id);
}

// ---------------------------------------------------------------------------- reading

int VideoInputConfigPropertyModel::sourceIndexValue() const
{
    // SDI and the list sources each remember their own index, so a switch from a screen to an NDI
    // source and back returns to the same screen. The other sources share m_sourceIndex.
    switch (m_source) {
    case CaptureSource_HDSDI:
    case CaptureSource_HDSDI_B: return m_hdsdiIndex;
    case CaptureSource_SCREEN: return m_screenIndex;
    case CaptureSource_RUDAR: return m_rudarIndex;
    case CaptureSource_NDI: return m_ndiIndex;
    default: return m_sourceIndex;
    }
}

QVariant VideoInputConfigPropertyModel::value(int propertyId) const
{
    const QSize input = inputSize();
    switch (propertyId) {
    case Source: return m_source;
    case SourceIndex: return sourceIndexValue();
    case InputSize: return input;
    case DviResolution: return m_dviResolution;
    case HdsdiResolution: return m_hdsdiResolution;
    case HdmiResolution: return m_hdmiResolution;
    case CurrentResolution: return m_currentResolution;
    case InvertVideo: return m_invert;
    case SourceStatusId: return m_sourceStatus;
    case CaptureFrameRate: return double(m_captureFrameRate);
    case FrameRateStatusId: return m_frameRateStatus;
    case ViewportLeft: return m_viewport.left();
    case ViewportTop: return m_viewport.top();
    // The margin between the viewport and the input's right edge. QRect::right() is left + width -
    // 1, hence the extra 1: on a 1920 wide input a viewport at 100 with width 1720 has right()
    // 1819, and 1920 - 1819 - 1 = 100. The margin is negative when the viewport sticks out: width
    // 2000 at 0 on an 800 wide input gives -1200.
    case ViewportRight: return input.width() - m_viewport.right() - 1;
    case ViewportBottom: return input.height() - m_viewport.bottom() - 1;
    case ViewportSize: return m_viewport.size();
    case Viewport: return m_viewport;
    case ScalerAspectId: return m_aspect;
    case ScaledWidth: return m_scaled.width();
    case ScaledHeight: return m_scaled.height();
    case ScaledSize: return m_scaled;
    // Multiplied in 64 bits, so large sides do not overflow int before the result is narrowed.
    case ActivePixels: return uint32_t(int64_t(m_scaled.width()) * m_scaled.height());
    case OffsetX: return m_offset.x();
    case OffsetY: return m_offset.y();
    case Offset: return m_offset;
    case CaptureAreaFitId: return captureAreaFit();
    default:
        // The image control ids are contiguous from HueId to GainId, so the distance from HueId is
        // the index into m_image.
        if (propertyId >= HueId && propertyId <= GainId)
            return m_image[size_t(propertyId - HueId)];
        return QVariant();
    }
}

AbstractPropertyModel::Flags VideoInputConfigPropertyModel::flags(int propertyId) const
{
    const Flags hidden = 0x1;
    const Flags shown = DefaultFlags;
    switch (propertyId) {
    case DviResolution:
        // A manual DVI resolution is offered only while nothing usable is measured, with the same
        // limit of 100 per side as hasMeasuredResolution. The cleared size -1 x -1 shows the
        // property, 1920 x 1080 hides it.
        return m_currentResolution.width() < 100 || m_currentResolution.height() < 100 ? shown : hidden;
    case HdsdiResolution:
    case HdmiResolution: return m_currentResolution.isEmpty() ? shown : hidden;
    case SourceStatusId: return isListSource(m_source) ? shown : hidden;
    case FrameRateStatusId:
        return m_source == CaptureSource_SCREEN || m_source == CaptureSource_RUDAR ? shown : hidden;
    // The flags depend on the source, so each change of source has to announce them again for this
    // property.
    case ScalerAspectId: return m_source == CaptureSource_SCREEN ? Flags(shown | Limited) : shown;
    default:
        // The set holds property ids, not control kinds: rebuildSupportedImageControls has already
        // added HueId.
        if (propertyId >= HueId && propertyId <= GainId)
            return m_supportedImageControls.count(propertyId) ? shown : hidden;
        return shown;
    }
}

QAction *VideoInputConfigPropertyModel::action(int index) const
{
    // An index outside the table gives null, so callers must check the result.
    return index >= 0 && index < int(m_actions.size()) ? m_actions[size_t(index)] : nullptr;
}

std::vector<int> VideoInputConfigPropertyModel::propertyIds() const
{
    // The single edges, sides and coordinates, such as ViewportLeft, ScaledWidth and OffsetX, are
    // answered by value() but are not listed here; the combined properties stand for them.
    return {Source,  SourceIndex,     InputSize,    DviResolution, CurrentResolution, InvertVideo, HdsdiResolution,
            HdmiResolution, SourceStatusId, CaptureFrameRate, FrameRateStatusId, HueId, TintId, SaturationId,
            SharpnessId, BrightnessId, ContrastId, LowlightId, GainId, Viewport, ViewportSize, ScalerAspectId,
            ScaledSize, ActivePixels, Offset, CaptureAreaFitId};
}

// The constructor sets icons but no texts, so this must run once before the actions are displayed
// and again after a change of language.
void VideoInputConfigPropertyModel::retranslate()
{
    m_actions[EdidAction]->setText(tr("EDID"));
    m_actions[MoreInfoAction]->setToolTip(tr("More Info..."));
    m_actions[MoreInfoAction]->setText(tr("More Info..."));
    m_actions[ResetViewportAction]->setToolTip(tr("Reset Viewport"));
    m_actions[ResetViewportAction]->setText(tr("Reset Viewport"));
    m_actions[ResetScalingAction]->setToolTip(tr("Reset scaling"));
    m_actions[ResetScalingAction]->setText(tr("Reset scaling"));
    m_actions[ResetOffsetAction]->setToolTip(tr("Reset offset"));
    m_actions[ResetOffsetAction]->setText(tr("Reset offset"));
}

// Loads the working preset into the members and announces only what differs. The source comes
// first, because the index, the resolution and the statuses are interpreted by m_source.
void VideoInputConfigPropertyModel::onCapturePresetChanged()
{
    // A value the gate still holds was made on the input as it was: it lands before the change
    // is shown. Inside another step nothing can be recorded, and the step shows what it set,
    // unless that step is another held edit landing first: this one stays held and shown, and
    // its own step, next, shows the input anew.
    if (m_editor->isGatePending() && ArchiveCommands::isRunningStep() && PendingEdits::isCommitting())
        return;
    if (ArchiveCommands::isRunningStep())
        m_editor->discardPending();
    else
        m_editor->commitPending();
    const PresetPtr preset = workingPreset();
    const VideoCaptureProperties *video = preset ? preset->getVideoProperties() : nullptr;
    // Without a working preset or a video part the values shown so far stay as they are.
    if (!video)
        return;
    const VideoCaptureProperties &v = *video;

    int kind = v.sourceType;
    // The show stores both SDI inputs under one source type and tells them apart by input number,
    // while the model has a kind for each. Type HDSDI with input 1 becomes HDSDI_B here;
    // writeSource does the reverse.
    if (kind == CaptureSource_HDSDI && v.input == 1)
        kind = CaptureSource_HDSDI_B;
    const bool sourceChanged = kind != m_source;
    if (sourceChanged) {
        m_source = kind;
        notifyValueChanged(Source);
        notifyFlagsChanged(ScalerAspectId);
    }

    int index = v.input;
    if (m_source == CaptureSource_NDI) {
        // The show identifies an NDI source by name and address, because its row can move as the
        // list changes. A source that is not listed gives an invalid model index, whose row is -1.
        const auto *ndi = std::get_if<NdiSettings>(&v.settings);
        index = m_ndi && ndi ? m_ndi->indexOf(NdiSource{ndi->name, ndi->address}).row() : -1;
    }
    const bool indexChanged = index != m_sourceIndex;
    if (indexChanged) {
        m_sourceIndex = index;
        if (m_source == CaptureSource_HDSDI || m_source == CaptureSource_HDSDI_B)
            m_hdsdiIndex = index;
        notifyValueChanged(SourceIndex);
    }

    switch (m_source) {
    case CaptureSource_DVI: {
        const auto *dvi = std::get_if<DviSettings>(&v.settings);
        // get_if returns null when the settings belong to another kind of source. The size is then
        // invalid and falls back to 1920 x 1080.
        QSize resolution = dvi ? dvi->resolution : QSize();
        if (!resolution.isValid())
            resolution = kFullHd;
        if (resolution != m_dviResolution) {
            m_dviResolution = resolution;
            notifyValueChanged(DviResolution);
            notifyFlagsChanged(DviResolution);
        }
        break;
    }
    case CaptureSource_HDSDI:
    case CaptureSource_HDSDI_B: {
        const auto *sdi = std::get_if<HdSdiSettings>(&v.settings);
        QSize resolution = sdi ? sdi->resolution : QSize();
        if (!resolution.isValid())
            resolution = kFullHd;
        if (resolution != m_hdsdiResolution) {
            m_hdsdiResolution = resolution;
            notifyValueChanged(HdsdiResolution);
            notifyFlagsChanged(HdsdiResolution);
        }
        break;
    }
    case CaptureSource_RUDAR: {
        const auto *rudar = std::get_if<RudarSettings>(&v.settings);
        const bool invert = rudar && rudar->invert;
        if (invert != m_invert) {
            m_invert = invert;
            notifyValueChanged(InvertVideo);
        }
        break;
    }
    case CaptureSource_HDMI: {
        const auto *hdmi = std::get_if<HdmiSettings>(&v.settings);
        // HDMI has no full HD fallback: without HDMI settings the invalid size itself is kept.
        const QSize resolution = hdmi ? hdmi->resolution : QSize();
        if (resolution != m_hdmiResolution) {
            m_hdmiResolution = resolution;
            notifyValueChanged(HdmiResolution);
            notifyFlagsChanged(HdmiResolution);
        }
        break;
    }
    default:
        break;
    }

    // The show keeps the grab region of the input as its input area and the picture on the
    // display as its active area, as the video engine reads them.
    const bool viewportChanged = v.inputArea != m_viewport;
    // Stored before the notifications below, since listeners read the new area back through
    // value(). It is taken as stored, without clamping to the input.
    m_viewport = v.inputArea;
    if (sourceChanged || indexChanged) {
        // updateSourceStatus reads the index kept for each list source, so the new row must be
        // saved there first.
        saveSourceIndex();
        updateSourceStatus();
        // "No Input" belongs to a missing source alone: the status follows the source it shows.
        updateFrameRateStatus();
        notifyValues({InputSize, SourceStatusId, FrameRateStatusId, ViewportSize, Viewport});
        notifyFlags({SourceStatusId, FrameRateStatusId});
    } else if (viewportChanged) {
        notifyValues({ViewportSize, Viewport});
    }

    if (v.scalerAspect != m_aspect) {
        m_aspect = v.scalerAspect;
        notifyValueChanged(ScalerAspectId);
    }
    if (v.activeArea.size() != m_scaled) {
        m_scaled = v.activeArea.size();
        notifyValues({ScaledSize, ScaledWidth, ScaledHeight, ActivePixels});
    }
    if (v.activeArea.topLeft() != m_offset) {
        m_offset = v.activeArea.topLeft();
        notifyValues({Offset, OffsetX, OffsetY});
    }

    // Compares the stored type rather than m_source: a move between the two SDI inputs keeps the
    // same type and needs no new query of the supported controls.
    if (v.sourceType != m_lastSourceType) {
        m_lastSourceType = v.sourceType;
        rebuildSupportedImageControls();
        notifyFlags({HueId, SaturationId, SharpnessId, BrightnessId, ContrastId, LowlightId, GainId, TintId});
    }
    for (int k = 0; k < kImageControlCount; ++k) {
        // Shown values are compared, not raw ones. Brightness 32767 and 32768 both show 0, so a
        // change between them notifies nobody.
        const int shown = imageControlFromRaw(k, rawImageControl(v, k));
        if (shown != m_image[size_t(k)]) {
            m_image[size_t(k)] = shown;
            notifyValueChanged(HueId + k);
        }
    }

    m_actions[EdidAction]->setVisible(m_source == CaptureSource_DVI || m_source == CaptureSource_HDMI);
    updateMoreInfoAction();
}

// ---------------------------------------------------------------------------- editing

bool VideoInputConfigPropertyModel::setValue(int propertyId, const QVariant &value)
{
    // What another editor holds was made before this edit: it lands first, as its own step.
    PendingEdits::commitAllBut(this);
    // The cases share one order: return false if the value is unchanged, update the members,
    // notify, then commit. commit reads the members, so they must hold the new state before it is
    // called.
    switch (propertyId) {
    case Source: {
        const int source = toInt(value);
        if (source == m_source)
            return false;
        m_source = source;
        switch (source) {
        case CaptureSource_DVI:
        case CaptureSource_HDMI: m_sourceIndex = 0; break;
        // For SDI the kind fixes the index, 0 or 1, because m_hdsdiIndex is what gets stored as
        // the input number.
        case CaptureSource_HDSDI: m_sourceIndex = m_hdsdiIndex = 0; break;
        case CaptureSource_HDSDI_B: m_sourceIndex = m_hdsdiIndex = 1; break;
        // List sources return to the row they had when last used.
        case CaptureSource_SCREEN: m_sourceIndex = m_screenIndex; break;
        case CaptureSource_RUDAR: m_sourceIndex = m_rudarIndex; break;
        case CaptureSource_NDI: m_sourceIndex = m_ndiIndex; break;
        default: break;
        }
        // The measured size belonged to the input just left. Clearing it brings the manual
        // resolution back until the engine reports a new size.
        m_currentResolution = QSize();
        updateSourceStatus();
        updateFrameRateStatus();
        m_actions[EdidAction]->setVisible(source == CaptureSource_DVI || source == CaptureSource_HDMI);
        updateMoreInfoAction();
        // The order matters: the scaled size is recomputed from the settled viewport, and the
        // offset comes last because its limit is the scaled size. The Source step writes viewport
        // and scaled size too, so both must be ready before commitNow.
        clampViewport();
        recomputeScaledSize();
        notifyValues({Source, SourceIndex, InputSize, CurrentResolution, DviResolution, InvertVideo, HdsdiResolution,
                      HdmiResolution, SourceStatusId, FrameRateStatusId, ViewportSize, Viewport, ScaledSize,
                      ActivePixels});
        notifyFlags({DviResolution, HdsdiResolution, HdmiResolution, SourceStatusId, FrameRateStatusId, ScalerAspectId});
        clampOffset();
        commitNow(Source, source);
        return true;
    }
    case SourceIndex: {
        const int index = toInt(value);
        if (index == sourceIndexValue())
            return false;
        m_sourceIndex = index;
        // Copies the row to the index kept for this list source, which updateSourceStatus and
        // commit read.
        saveSourceIndex();
        updateSourceStatus();
        m_currentResolution = QSize();
        clampViewport();
        recomputeScaledSize();
        notifyValues({SourceIndex, InputSize, CurrentResolution, ViewportSize, Viewport, ScaledSize, ActivePixels});
        notifyFlags({DviResolution, HdsdiResolution});
        clampOffset();
        commitNow(SourceIndex, index);
        return true;
    }
    case DviResolution:
    case HdsdiResolution:
    case HdmiResolution: {
        const QSize resolution = toSize(value);
        // A reference to the member that belongs to the property, so one block serves all three
        // resolutions.
        QSize &stored = propertyId == DviResolution ? m_dviResolution
                        : propertyId == HdsdiResolution ? m_hdsdiResolution
                                                        : m_hdmiResolution;
        if (resolution == stored)
            return false;
        stored = resolution;
        // A new input size makes the old areas meaningless, so all three are reset. Their results
        // are ignored because the step is made anyway: the commit for a resolution writes
        // viewport, scaled size and offset with it, and one undo restores everything.
        resetViewport();
        resetScaling();
        resetOffset();
        notifyValues({propertyId, InputSize});
        commitNow(propertyId, resolution);
        return true;
    }
    case InvertVideo: {
        const bool invert = value.toBool();
        if (invert == m_invert)
            return false;
        m_invert = invert;
        notifyValueChanged(InvertVideo);
        commitNow(InvertVideo, invert);
        return true;
    }
    case ViewportLeft:
    case ViewportTop:
    case ViewportRight:
    case ViewportBottom: return setViewportEdge(propertyId, toInt(value));
    case Viewport: {
        const QRect viewport = value.toRect();
        if (viewport == m_viewport)
            return false;
        m_viewport = viewport;
        recomputeScaledSize();
        notifyValues({ViewportSize, Viewport, ScaledSize, ActivePixels});
        clampOffset();
        // Held by the gate, so a drag need not commit each position. commit writes the scaled size
        // with the viewport, as it was recomputed from it.
        commitGated(Viewport, m_viewport);
        return true;
    }
    case ScalerAspectId: {
        const int aspect = toInt(value);
        if (aspect == m_aspect)
            return false;
        m_aspect = aspect;
        recomputeScaledSize();
        notifyValues({ScalerAspectId, ScaledWidth, ScaledHeight, ScaledSize, ActivePixels});
        clampOffset();
        commitGated(ScalerAspectId, aspect);
        return true;
    }
    // A single side is turned into a full size with the other side kept, so all three properties
    // share setScaled.
    case ScaledWidth: return setScaled(QSize(toInt(value), m_scaled.height()));
    case ScaledHeight: return setScaled(QSize(m_scaled.width(), toInt(value)));
    case ScaledSize: return setScaled(toSize(value));
    case OffsetX:
    case OffsetY: {
        const int v = toInt(value);
        // The picture may move left or up by at most its own size: with a scaled width of 1920, a
        // request for -2000 becomes -1920. The other coordinate is limited again as well. No upper
        // limit applies here.
        const QPoint offset = propertyId == OffsetX
                                  ? QPoint(std::max(v, -m_scaled.width()), std::max(m_offset.y(), -m_scaled.height()))
                                  : QPoint(std::max(m_offset.x(), -m_scaled.width()), std::max(v, -m_scaled.height()));
        if (offset == m_offset)
            return false;
        m_offset = offset;
        // propertyId names the one coordinate that was set, and Offset covers listeners of the
        // pair.
        notifyValues({propertyId, Offset});
        commitGated(Offset, m_offset);
        return true;
    }
    case Offset: {
        const QPoint requested = value.toPoint();
        const QPoint offset(std::max(requested.x(), -m_scaled.width()), std::max(requested.y(), -m_scaled.height()));
        if (offset == m_offset)
            return false;
        m_offset = offset;
        notifyValues({OffsetX, OffsetY, Offset});
        commitGated(Offset, m_offset);
        return true;
    }
    default:
        if (propertyId >= HueId && propertyId <= GainId) {
            // Clamped: outside its range a control would wrap in its 16-bit stored form.
            const ImageControlRange &range = imageControlRange(propertyId - HueId);
            // The comparison below uses the clamped value, so repeating a request beyond the
            // maximum makes no further step.
            const int shown = std::clamp(toInt(value), range.minimum, range.maximum);
            int &stored = m_image[size_t(propertyId - HueId)];
            if (shown == stored)
                return false;
            stored = shown;
            notifyValueChanged(propertyId);
            // The gate key is the property id, so commit writes just this control. The controls up
            // to SharpnessId are held longer than the rest.
            commitGated(propertyId, shown, propertyId <= SharpnessId ? 750 : 200);
            return true;
        }
        return false;
    }
}

// Moves the picture relative to where it is. Unlike an offset given to setValue, each move is
// committed at once instead of being held.
bool VideoInputConfigPropertyModel::applyDelta(int propertyId, const QVariant &delta)
{
    if (propertyId != Offset)
        return false;
    PendingEdits::commitAllBut(this);
    const QPoint d = delta.toPoint();
    const QPoint offset(std::max(m_offset.x() + d.x(), -m_scaled.width()),
                        std::max(m_offset.y() + d.y(), -m_scaled.height()));
    // True means the delta was handled, even without movement. With a scaled width of 1920 and an
    // offset of -1900, a delta of -50 stops at -1920; another -50 changes nothing and makes no
    // step.
    if (offset == m_offset)
        return true;
    m_offset = offset;
    notifyValues({OffsetX, OffsetY, Offset});
    commitNow(Offset, m_offset);
    return true;
}

// Keeps the row of the current list source for the next time it is chosen. For other sources
// nothing is saved.
void VideoInputConfigPropertyModel::saveSourceIndex()
{
    switch (m_source) {
    case CaptureSource_SCREEN: m_screenIndex = m_sourceIndex; break;
    case CaptureSource_RUDAR: m_rudarIndex = m_sourceIndex; break;
    case CaptureSource_NDI: m_ndiIndex = m_sourceIndex; break;
    default: break;
    }
}

void VideoInputConfigPropertyModel::resetImageControls()
{
    PendingEdits::commitAllBut(this);
    bool changed = false;
    for (int k = 0; k < kImageControlCount; ++k) {
        if (m_image[size_t(k)] == kDefaultImage[k])
            continue;
        m_image[size_t(k)] = kDefaultImage[k];
        notifyValueChanged(HueId + k);
        changed = true;
    }
    // One commit covers all the controls, so a single undo brings them back. The value is empty
    // because commit reads m_image for this key.
    if (changed)
        commitNow(AllImageControls, QVariant());
}

// Sets the members back to their defaults without notifying or committing.
void VideoInputConfigPropertyModel::reset()
{
    // The show is gone: nothing held may reach the next one.
    m_editor->discardPending();
    m_source = CaptureSource_DVI;
    m_sourceIndex = m_hdsdiIndex = m_rudarIndex = m_screenIndex = m_ndiIndex = 0;
    m_dviResolution = m_hdsdiResolution = m_hdmiResolution = kFullHd;
    m_currentResolution = QSize();
    m_captureFrameRate = 0.0f;
    m_invert = false;
    m_sourceStatus = SourceMissing;
    m_frameRateStatus = FrameRateNoInput;
    std::copy(std::begin(kDefaultImage), std::end(kDefaultImage), m_image.begin());
    m_viewport = QRect();
    m_aspect = Unlocked;
    m_scaled = QSize();
    m_offset = QPoint();
}

// ----------------------------------------------------------------- status and engine events

QSize VideoInputConfigPropertyModel::listSize(QAbstractItemModel *list, int row, int role) const
{
    // The row can be -1, for an NDI source that is not listed, or past the end after the list
    // shrank. Both give an invalid size.
    if (!list || row < 0 || row >= list->rowCount())
        return QSize();
    return list->index(row, 0).data(role).toSize();
}

// Works out the status from the list behind the current source. Call it before
// updateFrameRateStatus, which depends on its result.
void VideoInputConfigPropertyModel::updateSourceStatus()
{
    switch (m_source) {
    case CaptureSource_SCREEN:
        m_sourceStatus = m_screens && m_screenIndex >= 0 && m_screenIndex < m_screens->rowCount() ? SourceConnected
                                                                                                 : SourceMissing;
        break;
    case CaptureSource_RUDAR: {
        // The range is checked before viewports() is indexed. A row alone is not enough: an entry
        // whose valid flag is off counts as missing.
        const bool announced = m_rudar && m_rudarIndex >= 0 && m_rudarIndex < m_rudar->rowCount()
                               && m_rudar->viewports()[size_t(m_rudarIndex)].valid;
        m_sourceStatus = announced ? SourceConnected : SourceMissing;
        break;
    }
    case CaptureSource_NDI: {
        // An entry still marked pending counts as missing, like a row that does not exist.
        const QModelIndex row = m_ndi ? m_ndi->index(m_ndiIndex) : QModelIndex();
        m_sourceStatus = row.isValid() && !row.data(NdiPendingRole).toBool() ? SourceConnected : SourceMissing;
        break;
    }
    default:
        break;
    }
}

void VideoInputConfigPropertyModel::updateFrameRateStatus()
{
    if (m_sourceStatus == SourceMissing)
        m_frameRateStatus = FrameRateNoInput;
    else
        m_frameRateStatus = m_env.displayRefreshRate() <= m_env.captureFrameRate() ? FrameRateOk : FrameRateSlow;
}

void VideoInputConfigPropertyModel::updateCaptureFrameRate()
{
    uint32_t kind = 0;
    switch (m_source) {
    case CaptureSource_DVI: kind = 1; break;
    case CaptureSource_HDSDI:
    case CaptureSource_HDSDI_B: kind = 2; break;
    case CaptureSource_NDI: kind = 7; break;
    case CaptureSource_HDMI: kind = 6; break;
    default: break;
    }
    // The key has room for one byte of index, so only the low 8 bits are used: -1 becomes 255.
    // Screen and rudar sources keep kind 0.
    const VideoInputKey key{kind, uint8_t(sourceIndexValue() & 0xFF)};
    const float rate = m_env.captureFrameRateFor(key.packed());
    // NaN is unequal even to itself, so a NaN rate is stored and announced each time.
    if (rate != m_captureFrameRate || std::isnan(rate)) {
        m_captureFrameRate = rate;
        notifyValueChanged(CaptureFrameRate);
    }
}

void VideoInputConfigPropertyModel::updateMoreInfoAction()
{
    QAction *info = m_actions[MoreInfoAction];
    info->setVisible(isListSource(m_source));
    // The action is enabled only when there is a problem to explain. A slow rate does not count
    // for NDI, whose frame rate status flags() hides.
    info->setEnabled(m_sourceStatus == SourceMissing
                     || (m_frameRateStatus == FrameRateSlow && m_source != CaptureSource_NDI));
}

// Turns control kinds into property ids for flags(): kind 4 is kept as HueId + 4. The range is
// checked again because the environment can be replaced from outside.
void VideoInputConfigPropertyModel::rebuildSupportedImageControls()
{
    m_supportedImageControls.clear();
    for (int kind : m_env.supportedImageControls())
        if (kind >= 0 && kind < kImageControlCount)
            m_supportedImageControls.insert(HueId + kind);
}

bool VideoInputConfigPropertyModel::hasMeasuredResolution(const QSize &size) const
{
    switch (m_source) {
    case CaptureSource_DVI: return size.width() >= 100 && size.height() >= 100;
    case CaptureSource_HDSDI:
    case CaptureSource_HDSDI_B:
    case CaptureSource_HDMI: return !size.isEmpty();
    // True for the list sources, but onInputSizeChanged then takes over no size, as only DVI, SDI
    // and HDMI have a resolution member.
    default: return true;
    }
}

// Called with the size the engine measures. Rate and statuses are refreshed even for an unchanged
// size, since they can change on their own; the rest follows only when the size is new.
void VideoInputConfigPropertyModel::onInputSizeChanged(const QSize &size)
{
    const bool changed = size != m_currentResolution;
    if (changed) {
        m_currentResolution = size;
        notifyValues({CurrentResolution, InputSize});
        notifyFlags({DviResolution, HdsdiResolution, HdmiResolution});
    }
    updateCaptureFrameRate();
    // The source status comes before the frame rate status, which shows "No Input" for a missing
    // source.
    updateSourceStatus();
    updateFrameRateStatus();
    notifyValues({CaptureFrameRate, FrameRateStatusId, SourceStatusId});
    updateMoreInfoAction();
    if (!changed)
        return;
    if (hasMeasuredResolution(size)) {
        // The measured size replaces only the member. It reaches the show later, if the operator
        // commits a step that writes the DVI source.
        if (m_source == CaptureSource_DVI && size != m_dviResolution) {
            m_dviResolution = size;
            notifyValueChanged(DviResolution);
        } else if ((m_source == CaptureSource_HDSDI || m_source == CaptureSource_HDSDI_B) && size != m_hdsdiResolution) {
            m_hdsdiResolution = size;
            notifyValueChanged(HdsdiResolution);
        } else if (m_source == CaptureSource_HDMI && size != m_hdmiResolution) {
            m_hdmiResolution = size;
            notifyValueChanged(HdmiResolution);
        }
    }
    // What the engine measures is shown, never written into the show, and the areas are shown
    // as stored: a show opened on a smaller display keeps its source and areas, the page says
    // that they do not fit (CaptureAreaFitId), and no step the operator did not take is undoable.
    notifyValues({ViewportRight, ViewportBottom, Viewport});
}

// Each handler checks the kind first, so changes in a list that is not the current source have no
// effect. That list is read again when its source is chosen.
void VideoInputConfigPropertyModel::observeList(QAbstractItemModel *list, int kind, int sizeRole)
{
    connect(list, &QAbstractItemModel::dataChanged, this,
            [this, kind, sizeRole](const QModelIndex &, const QModelIndex &, const QVector<int> &roles) {
                if (m_source == kind && roles.contains(sizeRole))
                    onSourceSizeChanged();
            });
    // rowsRemoved arrives after the rows are gone, so the status check sees the shortened list.
    // first and last are both inclusive.
    connect(list, &QAbstractItemModel::rowsRemoved, this, [this, kind](const QModelIndex &, int first, int last) {
        const int index = sourceIndexValue();
        if (m_source == kind && index >= first && index <= last) {
            onSourceRowsChanged();
            onSourceSizeChanged();
        }
    });
    connect(list, &QAbstractItemModel::modelReset, this, [this, kind] {
        if (m_source == kind) {
            onSourceRowsChanged();
            onSourceSizeChanged();
        }
    });
}

void VideoInputConfigPropertyModel::onNdiReset()
{
    if (m_source != CaptureSource_NDI || !m_ndi)
        return;
    // A reset makes the old row number meaningless, so the source is looked up again by the name
    // and address stored in the preset. The result is -1 when it is not in the new list.
    const PresetPtr preset = workingPreset();
    const VideoCaptureProperties *video = preset ? preset->getVideoProperties() : nullptr;
    const auto *ndi = video ? std::get_if<NdiSettings>(&video->settings) : nullptr;
    const int row = ndi ? m_ndi->indexOf(NdiSource{ndi->name, ndi->address}).row() : -1;
    if (row == m_sourceIndex)
        return;
    // Only the row moved and the show still names the same source, so nothing is committed.
    m_sourceIndex = m_ndiIndex = row;
    notifyValueChanged(SourceIndex);
}

void VideoInputConfigPropertyModel::onSourceRowsChanged()
{
    updateSourceStatus();
    updateCaptureFrameRate();
    updateFrameRateStatus();
    notifyValues({SourceIndex, SourceStatusId, CaptureFrameRate, FrameRateStatusId});
    updateMoreInfoAction();
}

// A list source's new size is shown against the stored areas, as a measured size is.
void VideoInputConfigPropertyModel::onSourceSizeChanged()
{
    notifyValues({InputSize, ViewportRight, ViewportBottom, Viewport});
}

// ------------------------------------------------------------------------------ commits

void VideoInputConfigPropertyModel::commitGated(int key, const QVariant &value, int delay)
{
    m_editor->set(key, value, delay);
}

// Immediate edits also pass through m_editor, so commit gets a sequence number for them as well.
void VideoInputConfigPropertyModel::commitNow(int key, const QVariant &value)
{
    m_editor->setImmediate(key, value);
}

void VideoInputConfigPropertyModel::writeNdiSource(VideoCaptureProperties &video) const
{
    // If no row is selected or its item holds no NdiSource, the name and url of this default
    // object are written.
    NdiSource source;
    const QModelIndex row = m_ndi ? m_ndi->index(m_ndiIndex) : QModelIndex();
    if (row.isValid()) {
        const QVariant item = row.data(ItemRole);
        if (item.canConvert<NdiSource>())
            source = item.value<NdiSource>();
    }
    video.setNdiSource(NdiSettings{source.name, source.url});
}

void VideoInputConfigPropertyModel::writeSource(VideoCaptureProperties &video) const
{
    switch (m_source) {
    case CaptureSource_DVI: video.setDviSource(uint8_t(m_sourceIndex), m_dviResolution); break;
    case CaptureSource_HDSDI:
    case CaptureSource_HDSDI_B:
        // Both SDI kinds are stored under one type. The input number, 0 or 1, keeps them apart and
        // is turned back into a kind by onCapturePresetChanged.
        video.setHdSdiSource(CaptureSource_HDSDI, uint8_t(m_hdsdiIndex), m_hdsdiResolution);
        break;
    case CaptureSource_SCREEN: video.setScreenSource(uint8_t(m_screenIndex)); break;
    case CaptureSource_RUDAR: video.setRudarSource(uint8_t(m_rudarIndex), m_invert); break;
    case CaptureSource_NDI: writeNdiSource(video); break;
    case CaptureSource_HDMI: video.setHdmiSource(uint8_t(m_sourceIndex), m_hdmiResolution); break;
    default: break;
    }
}

// Writes one edit to the working preset. It starts from a copy of the stored properties, so
// whatever the key does not cover keeps its stored value. Only the scaler aspect is taken from
// value; the other keys read the members.
void VideoInputConfigPropertyModel::commit(int key, const QVariant &value, unsigned int sequence)
{
    const PresetPtr preset = workingPreset();
    if (!preset)
        return;
    if (!preset->getVideoProperties()) {
        Pylon::printErrorLocation("Assert: 'oEditPreset->getVideoProperties()' is FALSE", __LINE__, __FILE__);
        return;
    }
    VideoCaptureProperties v = *preset->getVideoProperties();
    auto writeViewport = [&] { v.inputArea = m_viewport; };
    // setSize keeps the stored top left corner: an area at 100, 50 with size 1920 x 1080 becomes
    // 960 x 540 at 100, 50. writeOutput below replaces position and size together.
    auto writeOutputSize = [&] { v.activeArea.setSize(m_scaled); };
    auto writeOutput = [&] { v.activeArea = QRect(m_offset, m_scaled); };
    switch (key) {
    case Source:
        writeSource(v);
        writeViewport();
        writeOutputSize();
        break;
    case SourceIndex:
        // Only list sources are rewritten for a new index; for the others the stored source stays
        // and just the areas are written.
        if (m_source == CaptureSource_SCREEN)
            v.setScreenSource(uint8_t(m_screenIndex));
        else if (m_source == CaptureSource_RUDAR)
            v.setRudarSource(uint8_t(m_rudarIndex), m_invert);
        else if (m_source == CaptureSource_NDI)
            writeNdiSource(v);
        writeViewport();
        writeOutputSize();
        break;
    case DviResolution:
        v.setDviSource(uint8_t(m_sourceIndex), m_dviResolution);
        writeViewport();
        writeOutput();
        break;
    case HdsdiResolution:
        v.setHdSdiSource(CaptureSource_HDSDI, uint8_t(m_hdsdiIndex), m_hdsdiResolution);
        writeViewport();
        writeOutput();
        break;
    case HdmiResolution:
        v.setHdmiSource(uint8_t(m_sourceIndex), m_hdmiResolution);
        writeViewport();
        writeOutput();
        break;
    // The invert flag is part of the rudar settings, so the whole source is set again with its
    // current row.
    case InvertVideo: v.setRudarSource(uint8_t(m_rudarIndex), m_invert); break;
    case Viewport:
        writeViewport();
        writeOutputSize();
        break;
    case ScalerAspectId:
        v.scalerAspect = toInt(value);
        writeOutputSize();
        break;
    case ScaledSize: writeOutputSize(); break;
    case Offset: writeOutput(); break;
    case AllImageControls:
        for (int k = 0; k < kImageControlCount; ++k)
            rawImageControl(v, k) = toRaw16(k, m_image[size_t(k)]);
        break;
    default:
        if (key >= HueId && key <= GainId) {
            rawImageControl(v, key - HueId) = toRaw16(key - HueId, m_image[size_t(key - HueId)]);
            break;
        }
        // An unknown key ends here, before a command is issued, so it leaves no undo step.
        return;
    }
    // Only the video part is passed; the other parts are left out and the preset's own fade time
    // is handed back. Commits with the same sequence number carry equal merge keys.
    ArchiveCommands::configureEditPreset(std::nullopt, v, std::nullopt, std::nullopt, preset->fadeTime(),
                                         MergeKey{MergeKey::VideoInputControls, int(sequence)});
}

} // namespace VideoInput
