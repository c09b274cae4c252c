/*
 * Feeds three flat Qt list models: the viewports held by a RudarCatcher, the NDI sources of a
 * discoverer merged with those the presets name, and the application's screens. Each model keeps
 * its rows in its own container, and a change at the source shows after a refresh, a discovery
 * event or a screen signal. In the NDI model the discovered sources fill the first rows and the
 * pending ones follow, so row numbers are offsets into two sorted maps. The viewport and screen
 * models fill themselves on construction, while the NDI model stays empty until refresh() is
 * called.
 */
#include "appengine/video_input/source_list_models.h"

#include "appengine/video_input/video_input_show.h"

#include "api/video_event.h"
#include "media_server/rudar_catcher.h"
#include "platform/x_screen_pixels.h"
#include "ndi/ndi_source_discoverer.h"
#include "pylon_core/archive/archive.h"
#include "scaling/dpi.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QGuiApplication>
#include <QScreen>

namespace VideoInput {

namespace {

// Used as the size of a pending source, which has reported none, and as the starting value when a
// discovery event is decoded.
const QSize kDefaultNdiSize(1920, 1080);

// The context is the Qt base class because the models declare no Q_OBJECT, so their own tr() would
// look there too. Another context would miss translations filed under this one.
QString listText(const char *text)
{
    return QCoreApplication::translate("QAbstractListModel", text);
}

} // namespace

// --- media-server viewports -------------------------------------------------------------

RudarViewportModel::RudarViewportModel(RudarCatcher *catcher, QObject *parent)
    : QAbstractListModel(parent)
    , m_catcher(catcher)
{
    // RudarViewport is an alias of SharedSource; this makes the type known to lookups under the
    // alias name as well.
    qRegisterMetaType<SharedSource>("RudarViewport");
    refresh();
}

void RudarViewportModel::refresh()
{
    beginResetModel();
    // m_catcher is a QPointer and turns null when the catcher is destroyed, so a later refresh
    // empties the list instead of calling a dead object.
    m_viewports = m_catcher ? m_catcher->sources() : std::vector<RudarViewport>();
    endResetModel();
}

int RudarViewportModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: items have no children.
    return parent.isValid() ? 0 : int(m_viewports.size());
}

QVariant RudarViewportModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a refresh may point past the new list: with 3 viewports left, row
    // 3 is already out of range.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const RudarViewport &viewport = m_viewports[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return viewport.name;
    case ItemRole: return QVariant::fromValue(viewport);
    case RudarSizeRole: return QSize(viewport.width, viewport.height);
    default: return QVariant();
    }
}

// --- NDI sources ------------------------------------------------------------------------

NdiModel::NdiModel(AbstractNdiSourceDiscoverer *discoverer, QObject *parent)
    : QAbstractListModel(parent)
    , m_discoverer(discoverer)
{
    // The discoverer is held as a plain pointer and read again on each refresh(), so it must still
    // exist then. Null is allowed and gives no discovered sources.
    registerNdiMetaTypes();
}

void NdiModel::refresh()
{
    beginResetModel();
    m_discovered = m_discoverer ? m_discoverer->sources() : std::map<NdiSource, QSize>();
    // Has to come after the new discovered list is in place, since a preset's source is pending
    // only when it is missing there.
    rebuildPending();
    endResetModel();
}

// Emits no model signals itself, so callers wrap it in a reset. The map folds duplicates: two
// presets naming the same undiscovered source give one row.
void NdiModel::rebuildPending()
{
    m_pending.clear();
    forEachPreset([this](uint32_t, const ShowObjects::CapturePreset &preset) {
        const ShowObjects::VideoCaptureProperties *video = preset.getVideoProperties();
        if (!video || video->sourceType != ShowObjects::CaptureSource_NDI)
            return;
        // The source type and the settings variant are separate fields. If the variant holds
        // something else, get_if gives null, both strings stay empty and the preset is skipped
        // below.
        const auto *settings = std::get_if<ShowObjects::NdiSettings>(&video->settings);
        const NdiSource source{settings ? settings->name : QString(), settings ? settings->address : QString()};
        // A preset whose NDI choice names no source has nothing to wait for.
        if (source.name.isEmpty() && source.url.isEmpty())
            return;
        if (!m_discovered.count(source))
            m_pending.emplace(source, kDefaultNdiSize);
    });
}

// Updates the pending rows from the current presets without asking the discoverer again. With no
// pending row, as after clear(), it does nothing, and newly named sources wait for the next
// refresh().
void NdiModel::rebuild()
{
    if (m_pending.empty())
        return;
    beginResetModel();
    rebuildPending();
    endResetModel();
}

void NdiModel::clear()
{
    if (m_pending.empty())
        return;
    // The pending rows are the tail of the list: with 2 discovered and 3 pending, rows 2 to 4 go.
    // Without the early return an empty tail would give a last row before the first.
    beginRemoveRows(QModelIndex(), int(m_discovered.size()), rowCount() - 1);
    m_pending.clear();
    endRemoveRows();
}

// Map order is row order, so the distance from the start of the map is the row. With 2 discovered
// sources, the second pending one is row 2 + 1 = 3.
QModelIndex NdiModel::indexOf(const NdiSource &source) const
{
    auto found = m_discovered.find(source);
    if (found != m_discovered.end())
        return index(int(std::distance(m_discovered.begin(), found)));
    found = m_pending.find(source);
    if (found != m_pending.end())
        return index(int(m_discovered.size()) + int(std::distance(m_pending.begin(), found)));
    return QModelIndex();
}

// The reverse of indexOf(): with 2 discovered sources, row 3 is the pending entry at offset 1. The
// pointer leads into the map itself, so it must not be kept across a refresh, rebuild or clear.
const std::pair<const NdiSource, QSize> *NdiModel::rowEntry(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (!isPendingRow(row))
        return &*std::next(m_discovered.begin(), row);
    return &*std::next(m_pending.begin(), row - int(m_discovered.size()));
}

int NdiModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_discovered.size() + m_pending.size());
}

QVariant NdiModel::data(const QModelIndex &index, int role) const
{
    const auto *entry = index.isValid() ? rowEntry(index.row()) : nullptr;
    if (!entry)
        return QVariant();
    const bool pending = isPendingRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Network names are shown as they are, never read as a pattern.
        return pending ? listText("%1 (Pending)").arg(entry->first.name) : entry->first.name;
    case ItemRole: return QVariant::fromValue(entry->first);
    case NameRole: return entry->first.name;
    case NdiResolutionRole: return entry->second;
    case NdiPendingRole: return pending;
    default: return QVariant();
    }
}

bool NdiModel::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != VideoEvent::eventType())
        return false;
    // The static_cast checks nothing at run time; it depends on the event type test above.
    const auto *video = static_cast<const VideoEvent *>(event);
    if (video->kind() != VideoEvent::NdiDiscovery)
        return false;
    NdiSourceResolution resolution{NdiSource(), kDefaultNdiSize};
    // convert() rewrites the variant in place, so it works on this local one. If it fails, the
    // resolution keeps its empty source and default size.
    QVariant payload = video->payload();
    if (payload.userType() == qMetaTypeId<NdiSourceResolution>() || payload.convert(qMetaTypeId<NdiSourceResolution>()))
        resolution = payload.value<NdiSourceResolution>();
    // Only discovered sources take a reported size; a report for a pending or unlisted one changes
    // no row.
    const auto found = m_discovered.find(resolution.source);
    if (found == m_discovered.end())
        return false;
    // The size is the map's value, not its key, so the row order holds and announcing this one row
    // is enough.
    found->second = resolution.size;
    const QModelIndex changed = index(int(std::distance(m_discovered.begin(), found)));
    emit dataChanged(changed, changed, {NdiResolutionRole});
    return false;
}

// --- screens ----------------------------------------------------------------------------

ScreenModel::ScreenModel(QGuiApplication *application, QObject *parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<QScreen *>("QScreen*");
    // Before this model's own watch: the X screen's size is fresh when the rows announce a change.
    Tessella::watchXScreenSize();
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen *screen) { addScreen(screen); });
    connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) { removeScreen(screen); });
    beginResetModel();
    // Qt sends screenAdded only for screens that appear later, so those already present are taken
    // up and watched here.
    for (QScreen *screen : QGuiApplication::screens()) {
        m_screens.push_back(screen);
        watch(screen);
    }
    endResetModel();
}

void ScreenModel::watch(QScreen *screen)
{
    // The row is looked up on each change: removing an earlier screen moves this one up.
    connect(screen, &QScreen::geometryChanged, this, [this, screen] {
        const auto found = std::find(m_screens.begin(), m_screens.end(), screen);
        if (found == m_screens.end())
            return;
        const QModelIndex changed = index(int(found - m_screens.begin()));
        emit dataChanged(changed, changed, {ScreenSizeRole, ScreenNativeSizeRole});
    });
}

void ScreenModel::addScreen(QScreen *screen)
{
    if (!screen)
        return;
    beginInsertRows(QModelIndex(), rowCount(), rowCount());
    m_screens.push_back(screen);
    endInsertRows();
    watch(screen);
}

void ScreenModel::removeScreen(QScreen *screen)
{
    const auto found = std::find(m_screens.begin(), m_screens.end(), screen);
    if (found == m_screens.end())
        return;
    const int row = int(found - m_screens.begin());
    // Drops the geometry watch set up in watch(), along with any other connection from this screen
    // to the model.
    disconnect(screen, nullptr, this, nullptr);
    beginRemoveRows(QModelIndex(), row, row);
    m_screens.erase(m_screens.begin() + row);
    endRemoveRows();
}

void ScreenModel::refresh()
{
    // With no rows, index(0) and index(-1) would be invalid and the signal would name no range.
    if (m_screens.empty())
        return;
    emit dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole});
}

int ScreenModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_screens.size());
}

QVariant ScreenModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    QScreen *screen = m_screens[size_t(index.row())];
    switch (role) {
    // The number is the position in this list, not a lasting identity: when the first of three
    // screens goes, the former Screen 2 reads Screen 1.
    case Qt::DisplayRole: return listText("Screen %1").arg(index.row() + 1);
    case ItemRole: return QVariant::fromValue(screen);
    case NameRole: return screen->name();
    case ScreenSizeRole: return screen->size();
    case ScreenNativeSizeRole: return Tessella::nativeScreenSize(screen);
    default: return QVariant();
    }
}

} // namespace VideoInput
