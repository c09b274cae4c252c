#pragma once

#include <QGraphicsItem>
#include <QStaticText>
#include <cstdint>
#include <limits>

class FixtureRenderSettings;
class FixtureTemplate;
class GeometryCache;
class QGraphicsSceneMouseEvent;

namespace ShowObjects {
class Fixture;
}

// One pixel of a flexible or free-pixel layer, in plan millimetres from the fixture position.
struct FlexiPixel
{
    double x = 0;
    double y = 0;
    bool enabled = true;
};

// The plan item of one fixture layer. Items handle no mouse events of their own: the setup
// plan forwards presses, moves and releases to the handlers. Painting goes to the scene's
// render settings.
class PlanFixtureItem : public QGraphicsItem
{
public:
    enum ItemType : int {
        RectangularType = UserType + 1,
        ModularType = UserType + 2,
        FlexiType = UserType + 3,
        FreePixelType = UserType + 4,
        MagnifiedType = UserType + 5,
        GroupType = UserType + 6,
        GroupAnchorType = UserType + 7,
        ToolTipType = UserType + 8,
    };

    struct NumberLabel
    {
        double value = std::numeric_limits<double>::infinity();
        QStaticText text;
        int pixelSize = 0;
        bool upright = true;
        bool visible = false;
    };

    explicit PlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent = nullptr);
    ~PlanFixtureItem() override;

    virtual bool handleMousePress(QGraphicsSceneMouseEvent *event);
    virtual void handleMouseMove(QGraphicsSceneMouseEvent *event);
    virtual void handleMouseRelease(QGraphicsSceneMouseEvent *event);
    virtual void applyTemplate(const FixtureTemplate &fixtureTemplate, const QSize &pixels);
    virtual void applyFixture(const ShowObjects::Fixture &fixture);
    virtual void applyFixtureGeometry(const ShowObjects::Fixture &fixture);
    virtual void applyCachedGeometry(GeometryCache &cache);
    virtual void paintWith(FixtureRenderSettings &settings, QPainter *painter) = 0;
    virtual bool showsNumberByDefault() const = 0;
    virtual bool isStrip() const;
    // The layer's own rectangle, which its number and icons are laid out in; the bounds of
    // what the item paints unless an item paints beyond it.
    virtual QRectF layerRect() const { return boundingRect(); }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // fixtureId is the fixture's slot in the show (array 1).
    void initFromFixture(uint32_t fixtureId, const ShowObjects::Fixture &fixture, int layer);
    void initFromTemplate(const FixtureTemplate &fixtureTemplate, int layer, const QSize &pixels);
    void applyFixtureState(const ShowObjects::Fixture &fixture);
    // Transform and rotation from the cache; the program's cache unless one is given.
    void applyCachedTransform();
    void applyCachedTransform(GeometryCache &cache);
    void setLabelValue(double value);
    double labelValue() const { return m_label.value; }
    void relayoutLabel();

    void setGroupSelected(bool on);
    void setPartlySelected(bool on);
    void setHighlight(int state);

    int fixtureId() const { return m_fixtureId; }
    int groupId() const { return m_groupId; }
    int layer() const { return m_layer; }
    bool isLocked() const { return m_locked; }
    bool isGroupSelected() const { return m_groupSelected; }
    bool isMultiLayer() const { return m_multiLayer; }
    bool isSplit() const { return m_split; }
    bool isPartlySelected() const { return m_partlySelected; }
    double itemRotation() const { return m_rotation; }
    int highlight() const { return m_highlight; }
    const NumberLabel &numberLabel() const { return m_label; }
    NumberLabel &numberLabel() { return m_label; }
    FixtureRenderSettings *settings() const { return m_settings; }
    void setSettings(FixtureRenderSettings *settings) { m_settings = settings; }

    // Height over width of the text "0000000" in the default font, as a sine: a number
    // label's font size is this share of the item's short side.
    static double labelTextRatio();

protected:
    void layoutNumberLabel(const QSizeF &size, bool strip);
    void setIds(int fixtureId, int groupId, int layer);

private:
    int m_fixtureId = -1;
    int m_groupId = -1;
    int m_layer = 0;
    NumberLabel m_label;
    bool m_locked = false;
    bool m_groupSelected = false;
    bool m_multiLayer = false;
    bool m_split = false;
    bool m_partlySelected = false;
    double m_rotation = 0;
    int m_highlight = 0;
    FixtureRenderSettings *m_settings;
};

// The fixture's template in the program's library, null when the type is missing.
const FixtureTemplate *templateOf(const ShowObjects::Fixture &fixture);
