/*
 * Keeps the operator's choices and derives counts, numbers and sizes from them on demand, so
 * nothing derived can go stale. The setters return silently when the value is unchanged and
 * otherwise store first and emit afterwards; the fields are public, and a direct write to one
 * emits nothing. Grid setters shrink a side when the product would pass kFixtureLimit. For
 * discovered devices, the available count comes from testing each node's type and physical size
 * against the chosen ones.
 */
#include "layout_properties.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cmath>

namespace Layout {

QString fixtureSourceName(int source)
{
    switch (source) {
    case ::DiscoveredDevices: return QCoreApplication::translate("QObject", "Layout Discovered Devices");
    case ::LibraryFixtures: return QCoreApplication::translate("QObject", "Layout Library Fixtures");
    default: return QString();
    }
}

QString directionName(int direction)
{
    return direction == Horizontal ? QCoreApplication::translate("QObject", "Horizontal")
                                   : QCoreApplication::translate("QObject", "Vertical");
}

std::optional<QSize> deviceModuleSize(const ShowObjects::Node &node, const FixtureTemplate &type)
{
    if (node.moduleSizes.isEmpty())
        return std::nullopt;
    const QSize size = node.moduleSizes.first();
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    if (const std::optional<VariableSizeInfo> variable = type.layerVariableSize(0); variable && variable->isVariable()) {
        const auto within = [](const VariableSizeInfo::Details &d, int value) {
            // A side without a range accepts any value; with one, both ends are included.
            return !d.hasRange() || (value >= d.minimum && value <= d.maximum);
        };
        if (!within(variable->widthDetails, size.width()) || !within(variable->heightDetails, size.height()))
            return std::nullopt;
    }
    return size;
}

Properties::Properties(const FixtureLibrary *library, QObject *parent)
    : QObject(parent)
    , m_library(library)
{
    // The static initialiser runs once, at the first construction. The registered names let Qt
    // carry these types through queued connections.
    static const bool registered = [] {
        qRegisterMetaType<FixtureSource>("FixtureSource");
        qRegisterMetaType<Direction>("Layout::Direction");
        qRegisterMetaType<Pylon::Corner>("Pylon::Corner");
        qRegisterMetaType<std::vector<size_t>>("std::vector<size_t>");
        return true;
    }();
    Q_UNUSED(registered);
}

void Properties::setSource(int value)
{
    const auto next = static_cast<FixtureSource>(value);
    if (next == source)
        return;
    source = next;
    emit sourceChanged(source);
}

void Properties::setOutputPorts(const std::vector<size_t> &ports)
{
    if (ports == outputPorts)
        return;
    outputPorts = ports;
    emit outputPortsChanged(outputPorts);
}

void Properties::setWidth(int width)
{
    if (width == dimensions.width())
        return;
    dimensions.setWidth(width);
    // The side just edited wins and the other gives way. With a height of 10, a width of 300 would
    // make 3000, so the height drops to 2000 / 300 = 6, giving 1800 fixtures.
    if (dimensions.isValid() && width > 0 && dimensions.width() * dimensions.height() > kFixtureLimit)
        dimensions.setHeight(kFixtureLimit / width);
    emit dimensionsChanged(dimensions);
}

void Properties::setHeight(int height)
{
    if (height == dimensions.height())
        return;
    dimensions.setHeight(height);
    if (dimensions.isValid() && height > 0 && dimensions.width() * dimensions.height() > kFixtureLimit)
        dimensions.setWidth(kFixtureLimit / height);
    emit dimensionsChanged(dimensions);
}

void Properties::setDimensions(const QSize &size)
{
    if (size == dimensions)
        return;
    dimensions = size;
    if (size.width() > 0 && size.height() > 0 && size.width() * size.height() > kFixtureLimit) {
        // No side was edited by itself here, so the longer one shrinks: 100 by 50 becomes 40 by
        // 50. When both are equal, the height gives way.
        if (size.height() < size.width())
            dimensions.setWidth(kFixtureLimit / size.height());
        else
            dimensions.setHeight(kFixtureLimit / size.width());
    }
    emit dimensionsChanged(dimensions);
}

void Properties::clearSelectedTypes()
{
    selectedTypeKeys.clear();
    fixtureSize = QSizeF();
    useCustomPixelSize = false;
}

int Properties::fixtureCount() const
{
    // An unset QSize is -1 by -1, whose product would be 1; the validity check turns that into 0.
    // A side of 0 is valid and gives 0 as well.
    return dimensions.isValid() ? dimensions.width() * dimensions.height() : 0;
}

int Properties::daisyChainCount() const
{
    if (!multipleDaisyChains || daisyChainSize <= 0)
        return 1;
    const int span = direction == Vertical ? dimensions.width() : dimensions.height();
    // Rounds up, so a remainder gets a chain of its own: 10 columns at 4 per chain give 13 / 4 = 3
    // chains. An unset grid has a span of -1, and the lower bound keeps the count from going
    // negative.
    return std::max(0, (span + daisyChainSize - 1) / daisyChainSize);
}

// The length of a full chain; the last may be shorter. A grid of 10 columns by 5 rows, cabled
// vertically at 4 columns per chain, gives 20 here, while its chains hold 20, 20 and 10.
int64_t Properties::fixturesPerDaisyChain() const
{
    if (!multipleDaisyChains)
        return int64_t(fixtureCount());
    return direction == Vertical ? int64_t(dimensions.height()) * daisyChainSize
                                 : int64_t(dimensions.width()) * daisyChainSize;
}

// For an empty grid this is one below the start number, so callers check fixtureCount() first, as
// LayoutPage::numbersTaken does.
uint16_t Properties::lastNumber() const
{
    return uint16_t(startNumber + fixtureCount() - 1);
}

QSizeF Properties::totalSize() const
{
    return QSizeF(fixtureSize.width() * dimensions.width(), fixtureSize.height() * dimensions.height());
}

QSize Properties::pixelSize() const
{
    return useCustomPixelSize ? customPixelSize : QSize();
}

// Library fixtures may fill what the show leaves of the limit, which is 0 or less once the show is
// full. Discovered devices are counted without regard to the limit; the grid setters apply it
// later.
int Properties::maximumFixtureCount() const
{
    if (!isDiscoveredDevices()) {
        const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                ShowObjects::FixtureDirectoryId);
        return kFixtureLimit - (directory ? int(directory->map.size()) : 0);
    }
    int count = 0;
    auto nodes = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (nodes.next())
        count += matchesDevice(*nodes.current()) ? 1 : 0;
    return count;
}

QSizeF Properties::devicePhysicalSize(const ShowObjects::Node &node) const
{
    const FixtureTemplate *type = m_library ? m_library->findTemplate(node.typeKey) : nullptr;
    if (!type || type->numLayers() == 0)
        return QSizeF();
    // The module size a device reports describes layer 0 only, so types with several layers or a
    // free-pixel layer use the size of the type itself.
    if (type->numLayers() > 1 || type->layerShape(0) == FixtureTemplate::Shape_FREE_PIXEL)
        return type->maximumPhysicalSize(std::nullopt);
    const std::optional<QSize> pixels = deviceModuleSize(node, *type);
    return pixels ? type->physicalSizeForPixels(0, *pixels) : QSizeF();
}

bool Properties::matchesDevice(const ShowObjects::Node &node) const
{
    if (!selectedTypeKeys.count(node.typeKey))
        return false;
    const QSizeF size = devicePhysicalSize(node);
    // Validity is tested first because two unset sizes, both -1 by -1, would compare as equal. The
    // comparison is fuzzy because the sizes are floating-point results.
    return size.isValid() && fixtureSize.isValid() && qFuzzyCompare(size.width(), fixtureSize.width())
        && qFuzzyCompare(size.height(), fixtureSize.height());
}

} // namespace Layout
