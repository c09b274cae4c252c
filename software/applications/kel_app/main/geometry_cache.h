#pragma once

#include "pylon_core/archive/change_signals.h"
#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/containers/bitvector.h"

#include <QObject>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QVector>
#include <optional>
#include <vector>

class FixtureLibrary;
class PlanServices;
class VideoModuleMapping;

namespace ShowObjects {
class CapturePreset;
class Fixture;
class Group;
} // namespace ShowObjects

Q_DECLARE_METATYPE(Pylon::bitvector)

// Plan geometry of the open show, computed from capture preset 0: per fixture the
// unrotated layer rectangles with a layer and a world transform each, per group its
// transform and outline, and one path of all fixture pixels in capture-pixel units.
// Changes only mark entries; the work happens in the next query. While the plan drags
// fixtures, layers or groups the cache moves them by the drag offset without touching
// the show. GUI thread only.
class GeometryCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFixtureEntries = 2000;
    static constexpr int kGroupEntries = 100;
    static constexpr uint32_t kNoGroup = 0xFFFFFFFFu;

    enum DragMode : int32_t { NoDrag = -1, FixtureDrag = 1, GroupDrag = 6 };
    enum GroupFlag : uint32_t { OutlineStale = 1, TransformStale = 2, GroupFetch = 4, AllStale = 7 };

    struct LayerRecord
    {
        QRectF rect;
        QSizeF pitch;
        int16_t rotation = 0;
        double scale = 1.0;
        uint8_t flags = 0;
        QTransform layerTransform;
        QTransform worldTransform;
    };

    struct FixtureEntry
    {
        Archive::TypedObjectPtr<ShowObjects::Fixture> fixture;
        uint16_t groupRotation = 0;
        uint8_t split = 0;
        bool dirty = true;
        bool exists = false;
        Pylon::bitvector movingLayers{1};
        QVector<LayerRecord> layers;

        uint32_t groupId() const;
    };

    struct GroupEntry
    {
        Archive::TypedObjectPtr<ShowObjects::Group> group;
        QPolygonF outline;
        QTransform transform;
        uint32_t flags = AllStale;
    };

    // A cache of its own, for tests; the program uses instance().
    explicit GeometryCache(QObject *parent = nullptr);
    ~GeometryCache() override;

    static GeometryCache &instance();

    // Services of the plan view, the video engine and the library (not owned; null
    // restores the defaults).
    void setPlanServices(const PlanServices *services);
    void setVideoModuleMapping(const VideoModuleMapping *mapping);
    void setLibrary(const FixtureLibrary *library);

    // Queries. Ids outside the entry lists answer a neutral, non-existing entry.
    const FixtureEntry &fixtureEntry(uint32_t fixtureId);
    const GroupEntry &groupEntry(uint32_t groupId);
    QTransform groupTransform(uint32_t groupId);
    QPolygonF groupOutline(uint32_t groupId);
    QPointF groupRotationCentre(uint32_t groupId);
    QRectF fixturesBoundingRect(const Pylon::bitvector &fixtureIds, bool world);
    QRectF layersBoundingRect(const Pylon::bitvector &layerKeys, bool world);
    QRectF boundingRect(const Pylon::bitvector &fixtureIds, const Pylon::bitvector &layerKeys, bool world);
    QRectF groupBoundingRect(uint32_t groupId);
    QRectF groupsBoundingRect(const Pylon::bitvector &groupIds);
    QTransform layerRecord(uint32_t fixtureId, bool world, int layer);
    uint16_t layerRotation(uint32_t fixtureId, int layer);
    uint8_t fixtureValue(uint32_t fixtureId) const;
    uint8_t layerFlag(uint32_t fixtureId, int layer);
    double layerValue(uint32_t fixtureId, int layer);
    QPainterPath allFixturesPath();
    bool fixtureFitsWithRotation(uint32_t fixtureId, int16_t rotation);
    bool fixtureFitsWithScale(uint32_t fixtureId, int layer, double scale);
    bool groupFitsWithRotation(uint32_t groupId, int16_t rotation);
    // Whether a plan rectangle lies inside the workspace.
    bool insideWorkspace(const QRectF &rect) const;

    // Updates.
    void rebuildAll();
    void invalidateAll();
    bool processPending();
    void onPresetChanged(const Archive::ObjectPtr &oldPreset, const Archive::ObjectPtr &newPreset,
                         Pylon::bitvector &changedFixtures, Pylon::bitvector &changedGroups);
    void onFixturesChanged(const Archive::ObjectChangeMap &changes);
    void onFixtureNumbered(uint32_t fixtureId, double oldNumber);
    // The device types were read again: every placed fixture's layers are filled again from
    // its type as it is now, and every group's outline goes stale.
    void onFixtureTypesChanged();
    void setLayerRect(uint32_t fixtureId, const QRectF &rect);
    void beginFixtureDrag(const Pylon::bitvector &fixtureIds, const Pylon::bitvector &layerKeys);
    void beginGroupDrag(const Pylon::bitvector &groupIds);
    void setDragOffset(const QPointF &offset);
    void endDrag();

    int32_t dragMode() const { return m_dragMode; }
    QPointF dragOffset() const { return m_dragOffset; }
    double pixelPitch() const { return m_pixelPitch; }
    bool presetStale() const { return m_presetStale; }
    int fixtureEntryCount() const { return int(m_fixtures.size()); }
    int groupEntryCount() const { return int(m_groups.size()); }
    // The stored path as it is, without computing it.
    const QPainterPath &storedFixturesPath() const { return m_allFixturesPath; }

signals:
    void groupGeometryChanged(const Pylon::bitvector &groupIds);
    void fixturesRegionChanged();

private:
    // A layer scale that means the layer's own size.
    static constexpr double kCacheUnscaled = -1.0;

    struct Overrides
    {
        std::optional<int16_t> layerRotation;
        std::optional<int16_t> groupRotation;
        std::optional<QVector<double>> scales;
    };

    const FixtureLibrary &library() const;
    const PlanServices &planServices() const;
    const VideoModuleMapping &videoMapping() const;

    FixtureEntry *fixtureSlot(uint32_t fixtureId);
    GroupEntry *groupSlot(uint32_t groupId);
    const ShowObjects::CapturePreset *preset();
    void fillFixtureEntry(FixtureEntry &entry, const Archive::ObjectPtr &object);
    void updateFixtureEntry(uint32_t fixtureId, FixtureEntry &entry, const Overrides &overrides);
    QTransform computeGroupTransform(uint32_t groupId, const std::optional<int16_t> &rotation);
    void refreshGroup(uint32_t groupId, GroupEntry &entry);
    void markGroup(uint32_t groupId, uint32_t flags);
    void markGroupFromShow(uint32_t groupId);
    void markGroupMembersDirty(uint32_t groupId);
    bool isFixtureDragged(uint32_t fixtureId) const;
    bool isGroupDragged(uint32_t groupId) const;
    QRectF entryWorldBounds(const FixtureEntry &entry) const;
    // The rectangles of one layer's pixels, merged where that keeps the covered area, kept
    // for the next computation while nothing they are made from changes.
    struct PixelShape
    {
        QVector<QPointF> pixels;
        double scale = 0;
        QSizeF pitch;
        uint8_t mirrored = 0;
        QVector<QRectF> rects;
        bool valid = false;

        bool madeFrom(const QVector<QPointF> &pixels, double scale, const QSizeF &pitch, uint8_t mirrored) const;
    };

    QPainterPath computeAllFixturesPath();
    const QVector<QRectF> &layerPixelRects(uint32_t fixtureId, int layer, const QVector<QPointF> &pixels,
                                           const LayerRecord &record, const PixelShape *&previous);

    // One layer's rectangles in the all-fixtures path and where its points lie there.
    struct PathPiece
    {
        QTransform toCapture;
        QVector<QRectF> rects;
        int firstElement = 0;
        int elementCount = 0;

        bool sameAs(const PathPiece &other) const;
        void addTo(QPainterPath &path) const;
    };
    bool patchBuiltPath(std::vector<PathPiece> &pieces, QPainterPath &result);
    void storeFixturesPath(const QPainterPath &path);
    void resetFixturesPath();

    std::vector<FixtureEntry> m_fixtures;
    std::vector<GroupEntry> m_groups;
    QPainterPath m_allFixturesPath;
    std::vector<std::vector<PixelShape>> m_pixelShapes; // indexed by fixture id, then layer
    QPainterPath m_builtPath; // the last computed path and the layers it was made of
    std::vector<PathPiece> m_builtPieces;
    double m_pixelPitch = 1.0;
    int32_t m_dragMode = NoDrag;
    Pylon::bitvector m_dragFixtures;
    Pylon::bitvector m_dragLayerKeys;
    Pylon::bitvector m_dragGroups;
    QPointF m_dragOffset;
    Archive::TypedObjectPtr<ShowObjects::CapturePreset> m_preset;
    bool m_presetStale = false;

    const PlanServices *m_planServices = nullptr;
    const VideoModuleMapping *m_videoMapping = nullptr;
    const FixtureLibrary *m_library = nullptr;
    FixtureEntry m_neutralFixture;
    GroupEntry m_neutralGroup;
};
