#pragma once
// The layout wizard's preview: one item per grid cell drawn from the fixture type's layers with
// the number the fixture will get. The scene owns the wizard's numbering: a serpentine through
// rows or columns from the start corner, restarting at the corner's side for every band of a
// multi-chain layout. It also turns its items into fixture creation records.

#include "layout_properties.h"

#include "plan_colour_scheme.h"

#include "show_objects/objects/creation/fixture_create_info.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QVector>

#include <set>
#include <vector>

struct LayoutLayerTemplate
{
    QRectF rect;
    QSize pixelSize;
    // 0 rectangle, 1 ellipse, 2 rectangle (a free-pixel outline)
    int paintShape = 0;
    QPointF referencePoint;
};

class LayoutWizardPlanFixture : public QGraphicsItem
{
public:
    explicit LayoutWizardPlanFixture(const PlanColourScheme &scheme, QGraphicsItem *parent = nullptr);

    void setNumber(uint32_t number);
    uint32_t number() const { return m_number; }
    void addLayer(const LayoutLayerTemplate &layer);
    void clearLayers() { prepareGeometryChange(); m_layers.clear(); }
    const QVector<LayoutLayerTemplate> &layers() const { return m_layers; }
    void setColourScheme(const PlanColourScheme &scheme);
    void setShowNumber(bool show) { m_showNumber = show; update(); }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; update(); }
    bool isHighlighted() const { return m_highlighted; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The widest number any item shows; the shared text size is computed again from it.
    static void setMaximumNumber(uint32_t number);
    static void resetTextThreshold();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    PlanColourScheme m_scheme;
    QVector<LayoutLayerTemplate> m_layers;
    uint32_t m_number = 0;
    bool m_showNumber = true;
    bool m_highlighted = false;
};

class LayoutWizardPlanScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit LayoutWizardPlanScene(const PlanColourScheme &scheme, QObject *parent = nullptr);
    ~LayoutWizardPlanScene() override;

    void setShowNumbers(bool show);
    void setColourScheme(const PlanColourScheme &scheme);
    void setLayerTemplates(const QVector<LayoutLayerTemplate> &templates, const QSizeF &cellSize);
    void setDimensions(const QSize &size);
    void renumber(Layout::Direction direction, Pylon::Corner corner, int bandSize, uint16_t startNumber);
    void setHighlightedNumbers(const std::set<uint16_t> &numbers);

    QVector<ShowObjects::FixtureCreateInfo> createInfosForNumbers(const QList<uint16_t> &numbers) const;
    QVector<ShowObjects::FixtureCreateInfo> allCreateInfos() const;

    // The item at a grid slot, or null.
    LayoutWizardPlanFixture *itemAt(int row, int column) const;
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }

signals:
    void fixtureClicked(int number);
    void numberConflictStatusChanged(bool conflict);

protected:
    bool event(QEvent *event) override;

private:
    void addItem(int row, int column, uint32_t number);
    void removeItem(LayoutWizardPlanFixture *item);
    uint32_t lowestFreeNumber() const;
    // Where the item of a grid slot lies, for the current layer templates and cell size: the
    // same rule for items added now and for items a change of type keeps.
    QPointF cellPosition(int row, int column) const;
    ShowObjects::FixtureCreateInfo createInfo(const LayoutWizardPlanFixture &item) const;

    QSizeF m_cellSize;
    QVector<LayoutLayerTemplate> m_templates;
    bool m_showNumbers = true;
    std::set<uint16_t> m_highlighted;
    // Entry n - 1 set: number n is not used by an item.
    std::vector<bool> m_freeNumbers;
    std::vector<LayoutWizardPlanFixture *> m_grid;
    int m_rows = 0;
    int m_columns = 0;
    PlanColourScheme m_scheme;
};

class LayoutWizardPlanView : public QGraphicsView
{
public:
    LayoutWizardPlanView(QGraphicsScene *scene, QWidget *parent = nullptr);
    void fitScene();

protected:
    void resizeEvent(QResizeEvent *event) override;
};
