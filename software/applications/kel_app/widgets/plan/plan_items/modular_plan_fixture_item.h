#pragma once

#include "rectangular_plan_fixture_item.h"

#include "pylon_core/containers/bitvector.h"

#include <QVector>

// A rectangle layer of a fixture made of several LED modules. In module mode (the
// Fixture Adjuster) it shows its module grid and numbers, and a press selects one module.
class ModularPlanFixtureItem : public RectangularPlanFixtureItem
{
public:
    explicit ModularPlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent = nullptr);

    int type() const override { return ModularType; }
    bool handleMousePress(QGraphicsSceneMouseEvent *event) override;
    void applyTemplate(const FixtureTemplate &fixtureTemplate, const QSize &pixels) override;
    void applyFixture(const ShowObjects::Fixture &fixture) override;
    void applyFixtureGeometry(const ShowObjects::Fixture &fixture) override;
    void paintWith(FixtureRenderSettings &settings, QPainter *painter) override;
    bool isStrip() const override { return false; }

    void setModuleMode(bool on);
    bool moduleMode() const { return m_moduleMode; }
    unsigned columns() const { return m_columns; }
    unsigned rows() const { return m_rows; }
    // Module index under a point in item coordinates (may lie outside the grid).
    int moduleAt(const QPointF &point) const;
    // Selection key of the module under the point; -1 where there is none.
    int moduleKeyAt(const QPointF &point) const;
    bool isModuleSelectedAt(const QPointF &point) const;
    // Keys of the modules whose four corners lie inside the polygon (item coordinates).
    Pylon::bitvector modulesInside(const QPolygonF &polygon) const;
    void setSelectedModules(const Pylon::bitvector &moduleKeys);
    bool isModuleSelected(int index) const;
    bool anyModuleSelected() const;
    const QVector<bool> &selectedModuleFlags() const { return m_selectedModules; }
    void updateModules();

    const QVector<QStaticText> &moduleTexts() const { return m_moduleTexts; }
    int moduleLabelPixelSize() const { return m_moduleLabelPixelSize; }

protected:
    void geometryChanged() override { updateModules(); }

private:
    QSizeF moduleSize() const;
    // Across times down in 64 bits; the device types that reach a plan hold at most 20.
    uint64_t moduleCount() const { return uint64_t(m_columns) * m_rows; }
    // Module keys exist only for 2 to 20 modules per panel and fixtures below 2000.
    bool hasModuleKeys() const;

    unsigned m_columns = 1;
    unsigned m_rows = 1;
    QVector<bool> m_selectedModules;
    int m_mouseButtons = 0;
    QVector<QStaticText> m_moduleTexts;
    int m_moduleLabelPixelSize = 0;
    bool m_moduleMode = false;
};
