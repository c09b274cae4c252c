#pragma once

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

// One device dragged from the device tree onto the plan.
struct PanelDragRecord
{
    FixtureTypeKey type;
    int32_t number = 0;
    uint64_t nodeAddress = 0;
    // Pixel size per layer; an empty size is allowed.
    QVector<QSize> layerSizes;
    int32_t flexiblePixelCount = 0;
    int32_t flexiblePixelSpacing = 0;

    bool operator==(const PanelDragRecord &o) const
    {
        return type == o.type && number == o.number && nodeAddress == o.nodeAddress && layerSizes == o.layerSizes
            && flexiblePixelCount == o.flexiblePixelCount && flexiblePixelSpacing == o.flexiblePixelSpacing;
    }
};

// The device drag payload: records until the stream ends. Any program can offer data
// under the type, so the reader takes a record only when every field is there and in
// bounds; one damaged record refuses the whole drop.
namespace PanelDragPayload {

extern const char *const mimeType;
constexpr int maxRecords = 2000;
constexpr int maxLayers = 4;

// Layer count of a fixture type, or -1 for a type the library does not know.
using TypeLayerCount = std::function<int(const FixtureTypeKey &)>;
// The fixture library's answer.
int libraryLayerCount(const FixtureTypeKey &type);

QByteArray write(const QVector<PanelDragRecord> &records);
// False, with the reason in `error`, and `records` untouched for a refused drop.
bool read(const QByteArray &payload, const TypeLayerCount &typeLayerCount, QVector<PanelDragRecord> &records,
          QString *error = nullptr);

} // namespace PanelDragPayload
