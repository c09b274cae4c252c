#pragma once

#include "selection_manager.h"

#include <QItemSelectionModel>

class DeviceTreeKeys;

// The program's one selection: fixtures, layers, groups, devices, modules, flexible
// pixels or the controller entry of the device tree, with the kind of what is selected.
// It is also the device tree's selection model and keeps the tree's rows in step.
class KELSelectionManager : public SelectionManager, public QItemSelectionModel
{
public:
    enum Kind : int {
        NoKind = 0,
        FixtureKind = 1,
        PixelKind = 2,
        GroupKind = 3,
        ModuleKind = 4,
        DeviceKind = 5,
        ControllerKind = 6,
        LayerKind = 7,
        FixtureAndLayerKind = 8,
    };

    // The tree model and its keys may be null (no device tree yet). A second call does nothing.
    static void createInstance(QAbstractItemModel *treeModel = nullptr, const DeviceTreeKeys *treeKeys = nullptr);
    static KELSelectionManager *instance();
    static void destroyInstance();

    ~KELSelectionManager() override;

    // The selection's own names, over the item-selection names they share.
    using SelectionManager::ClearFirst;
    using SelectionManager::Deselect;
    using SelectionManager::Select;
    using SelectionManager::clear;
    using SelectionManager::isSelected;
    using SelectionManager::selection;

    int kind() const { return m_kind; }
    // The array of the current kind; allIds for nothing.
    unsigned currentArrayId() const;

    void selectFixtures(const Pylon::bitvector &fixtures, int flags);
    void selectFixture(uint32_t fixture, int flags);
    void selectLayers(const Pylon::bitvector &layerKeys, int flags);
    void selectLayer(uint32_t layerKey, int flags);
    void selectGroups(const Pylon::bitvector &groups, int flags);
    void selectGroup(uint32_t group, int flags);
    void selectNodes(const Pylon::bitvector &nodes, int flags);
    void selectNode(uint32_t node, int flags);
    void selectModule(uint32_t moduleKey, int flags);
    void selectFlexiPixel(uint32_t fixture, uint32_t pixel, int flags);
    void selectInArray(unsigned arrayId, const Pylon::bitvector &ids, int flags);
    // One array or all (allIds); the kind becomes nothing either way.
    void clearSelection(unsigned arrayId);

    Pylon::bitvector selectedFixtures() const;
    Pylon::bitvector selectedFixturesIncludingLayers() const;
    Pylon::bitvector selectedLayersIncludingFixtures() const;
    Pylon::bitvector selectedLayersOf(const Pylon::bitvector &fixtures) const;
    // As many bits as the fixture has layers: the selected ones, or all.
    Pylon::bitvector layerMask(uint32_t fixture, bool selectedOnly) const;

    // Holds the tree's rows still (during a rubber band) until the matching end.
    void beginDeferredModelSync();
    void endDeferredModelSync();

    // The device tree's requests.
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;
    void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;

protected:
    void selectionChanged(const IdChangeSet &deselected, const IdChangeSet &selected) override;

private:
    KELSelectionManager(QAbstractItemModel *treeModel, const DeviceTreeKeys *treeKeys);

    void selectOneKind(unsigned arrayId, int kind, const Pylon::bitvector &ids, int flags);
    void selectOneKindId(unsigned arrayId, int kind, unsigned id, int flags);
    bool clearForOneKind(int kind, int flags);
    bool clearForFixturesOrLayers(int flags);
    void applyTreeRequest(int kind, uint32_t arrayId, const Pylon::bitvector &ids,
                          QItemSelectionModel::SelectionFlags command);
    QItemSelection treeSelectionOf(const IdChangeSet &set) const;

    int m_kind = NoKind;
    bool m_deferModelSync = false;
    IdChangeSet m_deferred;
    const DeviceTreeKeys *m_treeKeys = nullptr;
};
