/*
 * Puts temporary items for one chosen fixture into a graphics scene and declares the enlarged item
 * used for that. TemporaryPlanFixture holds the items, the fixture slot and layer they stand for,
 * and the enabled and active flags. Two virtual hooks decide which item to make and which
 * templates qualify, and MagnifiedFixture overrides just those two. The enlarged item is filled
 * through the PlanFixtureItem hooks: initFromFixture calls applyFixture first and
 * applyCachedGeometry last.
 */
#pragma once

#include "free_pixel_plan_fixture_item.h"
#include "plan_fixture_item.h"

#include <QList>
#include <QPainterPath>
#include <memory>
#include <vector>

class QGraphicsScene;

// An enlarged copy of one layer of the fixture under the pointer: constant in size on
// screen, just big enough for its number to be read, centred on the real layer.
class MagnifiedFixtureItem : public PlanFixtureItem
{
public:
    explicit MagnifiedFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent = nullptr);

    int type() const override { return MagnifiedType; }
    QRectF boundingRect() const override { return m_boundingRect; }
    QPainterPath shape() const override;

    void applyFixture(const ShowObjects::Fixture &fixture) override;
    void applyCachedGeometry(GeometryCache &cache) override;
    void paintWith(FixtureRenderSettings &settings, QPainter *painter) override;
    // Read by initFromFixture and initFromTemplate to set the label's visibility, so a later
    // change of m_showsNumber does not reach the label by itself.
    bool showsNumberByDefault() const override { return m_showsNumber; }

    bool isMagnifying() const;
    void applyMagnification();

    uint16_t layerShape() const { return m_shape; }
    QRectF magnifiedRect() const { return m_magnifiedRect; }
    // Overrides the virtual of PlanFixtureItem, so relayoutLabel sizes the number from m_layerRect
    // and not from boundingRect, which is its default.
    QRectF layerRect() const { return m_layerRect; }
    QSize pixelSize() const { return m_pixels; }
    double markerSize() const { return m_markerSize; }
    const FreePixelGeometry &freePixels() const { return m_freePixels; }
    bool isMirrored() const { return m_mirrored; }
    double scaleFactor() const { return m_scaleFactor; }
    double lastLevelOfDetail() const { return m_lastLevelOfDetail; }

    double minimumTextSize = 7.0;

private:
    uint16_t m_shape = 5;
    QRectF m_boundingRect;
    QPainterPath m_path;
    QSize m_pixels;
    double m_markerSize = 0;
    FreePixelGeometry m_freePixels;
    bool m_mirrored = false;
    double m_scaleFactor = 1.0;
    QRectF m_magnifiedRect;
    QRectF m_layerRect;
    double m_lastLevelOfDetail;
    bool m_showsNumber = true;
};

// Temporary items shown over the plan for one fixture; owns them, adds them to the scene
// and takes them out again.
class TemporaryPlanFixture
{
public:
    TemporaryPlanFixture(QGraphicsScene *scene, FixtureRenderSettings *settings);
    virtual ~TemporaryPlanFixture();
    TemporaryPlanFixture(const TemporaryPlanFixture &) = delete;
    TemporaryPlanFixture &operator=(const TemporaryPlanFixture &) = delete;

    // The caller owns the returned item. Being virtual, it reaches an override only once the
    // derived object is constructed, so a call from the base constructor would get the base
    // version.
    virtual std::unique_ptr<PlanFixtureItem> createItem(FixtureRenderSettings *settings);
    virtual bool appliesTo(const FixtureTemplate &fixtureTemplate) const;

    void clear();
    PlanFixtureItem *item(int index) const;
    int itemCount() const { return int(m_items.size()); }
    void setEnabled(bool on);
    void setActive(bool on);
    void setHighlight(int state);
    void setPartlySelected(bool on);
    void setSelected(bool on, bool group);
    void showFixture(uint32_t fixtureId);
    void showFixtureLayer(uint32_t fixtureId, int layer);

    bool isEnabled() const { return m_enabled; }
    bool isActive() const { return m_active; }
    int fixtureId() const { return m_fixtureId; }
    int layer() const { return m_layer; }

private:
    void updateVisibility();
    QRectF itemsSceneRect() const;
    void addItem(uint32_t fixtureId, const ShowObjects::Fixture &fixture, int layer, int index);

    bool m_active = false;
    bool m_enabled = false;
    // Slot 0 and layer 0 are valid, so -1 stands for none in both fields.
    int m_fixtureId = -1;
    int m_layer = -1;
    // Not owned. A QGraphicsScene deletes the items still in it when it is destroyed, so items
    // held in m_items must have left the scene by then or they would be deleted twice.
    QGraphicsScene *m_scene;
    FixtureRenderSettings *m_settings;
    std::vector<std::unique_ptr<PlanFixtureItem>> m_items;
};

class MagnifiedFixture : public TemporaryPlanFixture
{
public:
    using TemporaryPlanFixture::TemporaryPlanFixture;

    std::unique_ptr<PlanFixtureItem> createItem(FixtureRenderSettings *settings) override;
    // Flexible fixtures get no magnified copy.
    bool appliesTo(const FixtureTemplate &fixtureTemplate) const override;
};
