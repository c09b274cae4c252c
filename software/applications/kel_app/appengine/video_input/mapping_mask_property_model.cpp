/*
 * Holds the export choices as a property model and derives the area from the chosen range and the
 * open show. A new range recomputes the area at once through areaFor and setArea; updateArea and
 * onCapturePresetChanged rerun the same derivation when the canvas or preset may have changed.
 * Listeners are told only of real differences.
 */
#include "appengine/video_input/mapping_mask_property_model.h"

#include "appengine/video_input/video_input_show.h"

#include "kel_app/main/show_values.h"

#include "pylon_core/archive/change_signals.h"

#include <QCoreApplication>

namespace MappingMask {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("MappingMask", source);
}

// A value that does not convert becomes 0, the first choice of each enum: "abc" gives 0 and "1"
// gives 1. Numbers outside the enums pass through.
int toChoice(const QVariant &value)
{
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : 0;
}

} // namespace

QString maskRangeText(int value)
{
    switch (value) {
    case EntireWorkspace: return text("Entire workspace");
    case VideoInputArea: return text("Video input area");
    default: return QString();
    }
}

QString imageFileTypeText(int value)
{
    switch (value) {
    case PngFile: return text("PNG files (*.png)");
    case BmpFile: return text("BMP files (*.bmp)");
    default: return QString();
    }
}

QString maskFormatText(int value)
{
    switch (value) {
    case WhiteOnBlack: return text("White fixtures on black background");
    case BlackOnWhite: return text("Black fixtures on white background");
    case ClearOnBlack: return text("Clear fixtures on black background");
    case BlackOnClear: return text("Black fixtures on clear background");
    default: return QString();
    }
}

QVariant PropertyModel::value(int propertyId) const
{
    switch (propertyId) {
    case Range: return m_range;
    case Area: return m_area;
    case FileType: return m_fileType;
    case Format: return m_format;
    default: return QVariant();
    }
}

std::vector<int> PropertyModel::propertyIds() const
{
    return {Range, Area, FileType, Format};
}

bool PropertyModel::setValue(int propertyId, const QVariant &value)
{
    const int choice = toChoice(value);
    switch (propertyId) {
    case Range:
        if (choice == m_range)
            return false;
        m_range = choice;
        // Range is announced before the area is recomputed, so a listener that reads Area at this
        // moment still gets the old one; its own notification follows.
        notifyValueChanged(Range);
        setArea(areaFor(m_range, nullptr));
        return true;
    case FileType:
    case Format: {
        int &stored = propertyId == FileType ? m_fileType : m_format;
        if (choice == stored)
            return false;
        stored = choice;
        notifyValueChanged(propertyId);
        return true;
    }
    // Area ends up here too: it is derived and cannot be set from outside.
    default: return false;
    }
}

// An empty rectangle means that there is no area, which is also the answer for an unknown range.
QRect PropertyModel::areaFor(int range, const Archive::ObjectChangeSignal *change) const
{
    if (range == EntireWorkspace) {
        const QSize canvas = ShowValues::currentCanvasSize();
        // A canvas of 1920 by 1080 gives the rectangle from (0, 0) with that size.
        return canvas.isValid() ? QRect(QPoint(0, 0), canvas) : QRect();
    }
    if (range != VideoInputArea)
        return QRect();
    VideoInput::PresetPtr preset;
    // The object carried by the change takes precedence; without one the working preset is looked
    // up.
    if (change && change->newObject)
        preset = Archive::objectCast<ShowObjects::CapturePreset>(change->newObject);
    else
        preset = VideoInput::workingPreset();
    const ShowObjects::VideoCaptureProperties *video = preset ? preset->getVideoProperties() : nullptr;
    // The picture on the display: the preset's active area (offset and scaled size).
    return video ? video->activeArea : QRect();
}

void PropertyModel::setArea(const QRect &area)
{
    // Many preset changes leave the area as it was, and those must not notify.
    if (area == m_area)
        return;
    m_area = area;
    notifyValueChanged(Area);
}

void PropertyModel::updateArea()
{
    setArea(areaFor(m_range, nullptr));
}

void PropertyModel::onCapturePresetChanged(const Archive::ObjectChangeSignal &change)
{
    setArea(areaFor(m_range, &change));
}

void PropertyModel::reset()
{
    // Only the area is cleared. Range, file type and format outlive the show, and the next update
    // derives the area from the kept range.
    setArea(QRect());
}

} // namespace MappingMask
