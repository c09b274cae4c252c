/*
 * Declares the band selector and the strategies it chooses between. The selector owns both the
 * strategies and three records: the selection before the band, what the band selects now, and what
 * the running update finds. A strategy judges scene items and fills the records, and the selector
 * turns them into manager calls. Callers use begin(), update() as the band moves, and end(), in
 * that order.
 */
#pragma once

#include "show_objects/fixture_library/fixture_type_key.h"

#include "pylon_core/containers/bitvector.h"

#include <QRectF>
#include <map>
#include <memory>

class KELSelectionManager;
class PlanFixtureItem;
class QGraphicsItem;
class QGraphicsScene;

// Band selection on the setup plan. What a band may select depends on the page showing
// the plan; the selector keeps the selection from before the band and changes the program
// selection by the difference to the previous update, so it follows the band both ways
// and Ctrl adds to the earlier selection.
namespace RubberBand {

enum PageKind : int { SetupPage = 0, FixtureAdjusterPage = 1, EdgeCompensationPage = 2 };

// A fixture band uses both vectors, ids for whole fixtures and layerKeys for split ones; group and
// module bands use ids alone.
struct BandRecord
{
    int arrayId = -1; // 1 fixtures, 6 groups, 9 modules
    Pylon::bitvector ids;
    Pylon::bitvector layerKeys;

    void reset(int array);
    void clearBits();
};

class SelectionStrategy
{
public:
    virtual ~SelectionStrategy();

    virtual bool isEnabled() const { return true; }
    virtual Qt::ItemSelectionMode itemSelectionMode() const { return Qt::IntersectsItemShape; }
    virtual void orderItems(QList<QGraphicsItem *> &items, bool rightToLeft);
    virtual void reset() {}
    // An override may change state, as in EdgeCompensationStrategy, so collect() calls it once per
    // item and after orderItems().
    virtual bool accepts(const PlanFixtureItem &item) = 0;
    // Called for an accepted item while current has no array. It must set the array in both
    // records, or add() is never reached.
    virtual void begin(const PlanFixtureItem &item) = 0;
    virtual void add(const PlanFixtureItem &item) = 0;

    bool alternate = false;
    QRectF bandRect;
    // Both records belong to the Selector, which sets these pointers in selectStrategy() before
    // the strategy is used.
    BandRecord *current = nullptr;
    BandRecord *next = nullptr;

protected:
    void beginFixtures();
    void addFixtureOrLayer(const PlanFixtureItem &item);
};

class SetupStrategy : public SelectionStrategy
{
public:
    bool accepts(const PlanFixtureItem &item) override;
    void begin(const PlanFixtureItem &) override { beginFixtures(); }
    void add(const PlanFixtureItem &item) override { addFixtureOrLayer(item); }
};

class FixtureAdjusterStrategy : public SelectionStrategy
{
public:
    Qt::ItemSelectionMode itemSelectionMode() const override;
    bool accepts(const PlanFixtureItem &item) override;
    void begin(const PlanFixtureItem &item) override;
    void add(const PlanFixtureItem &item) override;
};

class EdgeCompensationStrategy : public SelectionStrategy
{
public:
    void orderItems(QList<QGraphicsItem *> &items, bool rightToLeft) override;
    void reset() override { typeKey = FixtureTypeKey(); }
    bool accepts(const PlanFixtureItem &item) override;
    void begin(const PlanFixtureItem &) override { beginFixtures(); }
    void add(const PlanFixtureItem &item) override { addFixtureOrLayer(item); }

    // A default key means that no type has been chosen in this pass.
    FixtureTypeKey typeKey;
};

class NullStrategy : public SelectionStrategy
{
public:
    bool isEnabled() const override { return false; }
    bool accepts(const PlanFixtureItem &) override { return false; }
    void begin(const PlanFixtureItem &) override {}
    void add(const PlanFixtureItem &) override {}
};

class Selector
{
public:
    explicit Selector(QGraphicsScene *scene);
    ~Selector();
    Selector(const Selector &) = delete;
    Selector &operator=(const Selector &) = delete;

    void selectFixtureAdjuster(bool on);
    void selectEdgeCompensation(bool on);
    void begin();
    void update(const QRectF &band, bool rightToLeft, Qt::KeyboardModifiers modifiers);
    void end();

    const BandRecord &initial() const { return m_initial; }
    const BandRecord &current() const { return m_current; }
    SelectionStrategy *strategy() const { return m_strategy; }

private:
    SelectionStrategy *selectStrategy(int pageKind);
    void collect(const QRectF &band, bool rightToLeft);
    void apply();

    BandRecord m_initial;
    BandRecord m_current;
    BandRecord m_next;
    bool m_additive = false;
    // May be null after construction; begin() looks the manager up again, and without one a band
    // does nothing.
    KELSelectionManager *m_manager;
    QGraphicsScene *m_scene;
    std::map<int, std::unique_ptr<SelectionStrategy>> m_strategies;
    // Points to an entry of m_strategies, which owns it.
    SelectionStrategy *m_strategy = nullptr;
};

} // namespace RubberBand
