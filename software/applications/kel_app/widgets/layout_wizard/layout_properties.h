#pragma once
// The operator's choices that the pages of the layout wizard share: what is laid out (source,
// ports, types and size) and how (grid, cabling, numbering). Dimensions never exceed the
// controller's fixture limit.

#include "show_objects/fixture_library/fixture_type_key.h"

#include "pylon_core/geometry/alignment.h"

#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QSizeF>

#include <optional>
#include <set>
#include <vector>

class FixtureLibrary;
class FixtureTemplate;
namespace ShowObjects {
class Node;
}

enum FixtureSource : int32_t { DiscoveredDevices = 0, LibraryFixtures = 1 };
Q_DECLARE_METATYPE(FixtureSource)

namespace Layout {

enum Direction : int32_t { Horizontal = 0, Vertical = 1 };

constexpr int kFixtureLimit = 2000;

QString fixtureSourceName(int source);
QString directionName(int direction);

// The pixel size a device reports for layer 0, when it is usable: both dimensions above 0 and,
// for a type of variable size, within the type's range. A device without one is laid out as
// no device.
std::optional<QSize> deviceModuleSize(const ShowObjects::Node &node, const FixtureTemplate &type);

class Properties : public QObject
{
    Q_OBJECT

public:
    explicit Properties(const FixtureLibrary *library, QObject *parent = nullptr);

    FixtureSource source = ::DiscoveredDevices;
    std::vector<size_t> outputPorts;
    QSizeF fixtureSize;
    QSize customPixelSize;
    bool useCustomPixelSize = false;
    std::set<FixtureTypeKey> selectedTypeKeys;
    bool createGroup = true;
    QSize dimensions;
    Direction direction = Horizontal;
    Pylon::Corner corner = Pylon::TopLeftCorner;
    int32_t daisyChainSize = 0;
    bool multipleDaisyChains = false;
    uint16_t startNumber = 1;

    void setSource(int source);
    void setOutputPorts(const std::vector<size_t> &ports);
    void setWidth(int width);
    void setHeight(int height);
    void setDimensions(const QSize &size);
    void clearSelectedTypes();

    int fixtureCount() const;
    int daisyChainCount() const;
    int64_t fixturesPerDaisyChain() const;
    uint16_t lastNumber() const;
    QSizeF totalSize() const;
    QSize pixelSize() const;
    bool isDiscoveredDevices() const { return source == ::DiscoveredDevices; }
    int maximumFixtureCount() const;
    bool matchesDevice(const ShowObjects::Node &node) const;
    // The physical size of a device as the grid cell compares it; invalid when the type is
    // unknown or the device reports no usable size.
    QSizeF devicePhysicalSize(const ShowObjects::Node &node) const;

    const FixtureLibrary *library() const { return m_library; }

signals:
    void sourceChanged(FixtureSource source);
    void outputPortsChanged(const std::vector<size_t> &ports);
    void dimensionsChanged(const QSize &dimensions);

private:
    const FixtureLibrary *m_library;
};

} // namespace Layout

Q_DECLARE_METATYPE(Layout::Direction)
Q_DECLARE_METATYPE(std::vector<size_t>)
Q_DECLARE_METATYPE(Pylon::Corner)
