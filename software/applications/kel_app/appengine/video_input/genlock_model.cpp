/*
 * Keeps the chosen sync source and internal frame rate in step with the working capture preset,
 * and watches the signal rate on the inputs. A setter stores the choice, emits its signal and
 * writes the preset through writeWorkingPreset. Changes of the preset come back through
 * onCapturePresetChanged, which emits only for what differs, so the echo of a setter's own write
 * ends there. Apart from this, the timer drives poll, which compares each input's rate with the
 * last one and reports the differences.
 */
#include "appengine/video_input/genlock_model.h"

#include "appengine/video_input/video_input_show.h"

#include "api/video.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_exception.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace VideoInput {

QString captureSourceDisplayName(const VideoInputKey &key)
{
    // Stays in place for combinations not listed, such as kind 0 with index 2. For kind 1 the
    // index does not matter.
    const char *text = "Invalid source";
    if (key.kind == 0 && key.index == 0)
        text = "Internal";
    else if (key.kind == 0 && key.index == 1)
        text = "Ref In";
    else if (key.kind == 1)
        text = "DVI";
    else if (key.kind == 2 && key.index == 0)
        text = "SDI A";
    else if (key.kind == 2 && key.index == 1)
        text = "SDI B";
    return QCoreApplication::translate("VideoInput", text);
}

namespace {

bool sameRate(const FrameRate &a, const FrameRate &b)
{
    // A NaN never equals, so it is always taken.
    return a.nominal == b.nominal && a.fractional == b.fractional;
}

} // namespace

// The order of m_inputs is the row number that keyAt, indexOf, setCurrentSource and
// frameRateChanged use: row 1 is {1, 0}, shown as DVI. The first poll comes one interval after
// construction, so until then the rates read as no signal.
GenlockModel::GenlockModel(QObject *parent)
    : QObject(parent)
    , m_pollTimer(new QTimer(this))
    , m_inputs{{{0, 0}, -1.0}, {{1, 0}, -1.0}, {{0, 1}, -1.0}, {{2, 0}, -1.0}, {{2, 1}, -1.0}}
    , m_frameRates{{23.98, false}, {24, false}, {25, false}, {29.97, false},
                   {30, false},    {50, false}, {59.94, false}, {60, false}}
    , m_rateQuery([](const VideoInputKey &key) { return Video::captureFrameRateFor(key.packed()); })
{
    // Queued connections find argument types by their registered names.
    qRegisterMetaType<VideoInputKey>("VideoInputKey");
    qRegisterMetaType<FrameRate>("FrameRate");
    qRegisterMetaType<size_t>("size_t");
    m_pollTimer->setInterval(1000);
    connect(m_pollTimer, &QTimer::timeout, this, &GenlockModel::poll);
    m_pollTimer->start();
}

GenlockModel::~GenlockModel() = default;

void GenlockModel::setRateQuery(RateQuery query)
{
    m_rateQuery = std::move(query);
}

VideoInputKey GenlockModel::keyAt(size_t row) const
{
    return row < m_inputs.size() ? m_inputs[row].key : kNoInputKey;
}

std::optional<size_t> GenlockModel::indexOf(const VideoInputKey &key) const
{
    for (size_t i = 0; i < m_inputs.size(); ++i)
        if (m_inputs[i].key == key)
            return i;
    return std::nullopt;
}

double GenlockModel::rateOf(const VideoInputKey &key) const
{
    const std::optional<size_t> row = indexOf(key);
    // The result -1.0 stands both for an input without signal and for a key that is not in the
    // list.
    return row ? m_inputs[*row].lastRate : -1.0;
}

// Not an undoable command: the genlock follows the operator's choice at once.
template <class Change>
void GenlockModel::writeWorkingPreset(Change change)
{
    if (!workingPreset())
        return;
    try {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<ShowObjects::CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0));
        if (!preset || !preset->getVideoProperties())
            return;
        // Works on a copy of the whole set and puts it back, so the settings that change leaves
        // alone keep their values.
        ShowObjects::VideoCaptureProperties video = *preset->getVideoProperties();
        change(video);
        preset->setVideoProperties(video);
        context.commit();
    } catch (const Archive::archive_exception &) {
        // The preset kept its value: show what is in effect rather than the refused choice.
        onCapturePresetChanged();
    }
}

void GenlockModel::setCurrentSource(size_t row)
{
    const VideoInputKey key = keyAt(row);
    if (key == m_current)
        return;
    // Stored before the preset is written, so that a notification of that write finds the value
    // equal and emits nothing more.
    m_current = key;
    emit currentSourceChanged(key);
    writeWorkingPreset([key](ShowObjects::VideoCaptureProperties &video) {
        video.genlock.kind = int32_t(key.kind);
        video.genlock.index = key.index;
    });
}

void GenlockModel::setInternalFrameRate(const FrameRate &rate)
{
    // An unchanged rate causes neither a signal nor a write to the preset.
    if (sameRate(rate, m_internalRate))
        return;
    m_internalRate = rate;
    emit internalFrameRateChanged(rate);
    writeWorkingPreset([rate](ShowObjects::VideoCaptureProperties &video) {
        video.frameRate.nominal = rate.nominal;
        video.frameRate.fractional = rate.fractional;
    });
}

void GenlockModel::onCapturePresetChanged()
{
    const auto preset = workingPreset();
    const ShowObjects::VideoCaptureProperties *video = preset ? preset->getVideoProperties() : nullptr;
    // Without a preset the last known choice stays.
    if (!video)
        return;
    const VideoInputKey key{uint32_t(video->genlock.kind), video->genlock.index};
    // Source and rate are compared separately, so a new rate alone does not announce the source
    // again.
    if (key != m_current) {
        m_current = key;
        emit currentSourceChanged(key);
    }
    const FrameRate rate{video->frameRate.nominal, video->frameRate.fractional};
    if (!sameRate(rate, m_internalRate)) {
        m_internalRate = rate;
        emit internalFrameRateChanged(rate);
    }
}

void GenlockModel::reset()
{
    // Nothing is emitted or written here. The next onCapturePresetChanged compares with these
    // values, so a preset at 60, not fractional, brings no rate signal.
    m_current = kNoInputKey;
    m_internalRate = FrameRate{60.0, false};
}

void GenlockModel::poll()
{
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        // The float reading is widened: 59.94 arrives as about 59.9399986. It equals an earlier
        // reading of the same rate but not the 59.94 in m_frameRates. A reading of 0, or no query
        // at all, counts as no signal.
        double rate = m_rateQuery ? double(m_rateQuery(m_inputs[i].key)) : 0.0;
        if (rate == 0.0)
            rate = -1.0;
        // A NaN differs even from itself, so it is reported on every pass.
        if (rate != m_inputs[i].lastRate || std::isnan(rate)) {
            // Stored before the signal, so a slot that calls rateOf gets the new rate.
            m_inputs[i].lastRate = rate;
            emit frameRateChanged(i, rate);
        }
    }
}

} // namespace VideoInput
