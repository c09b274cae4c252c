#pragma once
// A show database with a three-layer and a free-pixel type, the program selection over a
// small device tree, and helpers that add fixtures, groups and devices.

#include "device_tree_keys.h"
#include "kel_selection_manager.h"
#include "selection_keys.h"

#include "show_support/show_database.h"
#include "show_support/test_templates.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "show_objects/objects/devices/node.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace PlanTest {

using namespace SelectionKeys;

const FixtureTypeKey kThreeLayerKey{0x7001, 3, 1, 0};
const FixtureTypeKey kFreePixelKey{0x7001, 4, 1, 0};

inline Pylon::bitvector bits(uint64_t size, std::initializer_list<uint64_t> set)
{
    Pylon::bitvector result(size);
    for (uint64_t bit : set)
        result.set(bit);
    return result;
}

inline std::vector<uint64_t> listOf(const Pylon::bitvector &set) { return std::vector<uint64_t>(set.begin(), set.end()); }

// A device tree of one column: the controller, then one row per (array, id) given.
class TreeFixture : public DeviceTreeKeys
{
public:
    explicit TreeFixture(std::initializer_list<ArchiveKey> rows)
    {
        model.appendRow(new QStandardItem(QStringLiteral("controller")));
        for (const ArchiveKey &row : rows) {
            auto *item = new QStandardItem(QStringLiteral("%1:%2").arg(row.arrayId).arg(row.id));
            item->setData(row.arrayId, Qt::UserRole);
            item->setData(row.id, Qt::UserRole + 1);
            model.appendRow(item);
        }
    }

    QModelIndex indexForArchiveKey(uint32_t arrayId, uint32_t id) const override
    {
        for (int row = 1; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            if (index.data(Qt::UserRole).toUInt() == arrayId && index.data(Qt::UserRole + 1).toUInt() == id)
                return index;
        }
        return {};
    }
    std::optional<ArchiveKey> archiveKeyForIndex(const QModelIndex &index) const override
    {
        if (!index.isValid() || index.row() == 0)
            return std::nullopt;
        return ArchiveKey{index.data(Qt::UserRole).toUInt(), index.data(Qt::UserRole + 1).toUInt()};
    }
    bool isControllerEntry(const QModelIndex &index) const override { return index.isValid() && index.row() == 0; }

    QModelIndex rowOf(uint32_t arrayId, uint32_t id) const { return indexForArchiveKey(arrayId, id); }

    QStandardItemModel model;
};

class KelSelectionTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        FixtureLibrary::instance().addShowTemplate(
            ShowObjectsTest::panelTemplate(kThreeLayerKey, "Panel Three", {{8, 8}, {4, 4}, {2, 2}}),
            ShowObjects::CURRENT_SHOW_VERSION);
        FixtureTemplate freePixel = ShowObjectsTest::panelTemplate(kFreePixelKey, "Free Pixels", {{1, 1}});
        freePixel.layers[0].shape = FixtureTemplate::Shape_FREE_PIXEL;
        FixtureLibrary::instance().addShowTemplate(freePixel, ShowObjects::CURRENT_SHOW_VERSION);
        KELSelectionManager::createInstance(&tree.model, &tree);
        manager = KELSelectionManager::instance();
    }
    void TearDown() override
    {
        KELSelectionManager::destroyInstance();
        ShowDatabaseTest::TearDown();
    }

    // With pixels, a custom flexible layout of that many pixels.
    uint32_t addFixture(const FixtureTypeKey &type, int32_t id = -1, int pixels = 0, bool locked = false)
    {
        const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(type);
        Archive::ChangeContext context;
        auto fixture = std::make_unique<ShowObjects::Fixture>(*t, QVector<QSize>(), QUuid::createUuid());
        fixture->locked = locked;
        for (int i = 0; i < pixels; ++i)
            fixture->flexiFixInfo.pixels.push_back(ShowObjects::PixelData{double(i), 0, true});
        const uint32_t added = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
        context.commit();
        return added;
    }
    uint32_t addGroup(std::initializer_list<uint64_t> members)
    {
        Archive::ChangeContext context;
        auto group = std::make_unique<ShowObjects::Group>(bits(fixtureCount, members));
        const uint32_t id = Archive::addObject(ShowObjects::GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::move(group)));
        for (uint64_t member : members) {
            auto fixture = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, uint32_t(member)));
            if (fixture)
                fixture->groupId = id;
        }
        context.commit();
        return id;
    }
    void addNode(uint32_t id, const FixtureTypeKey &type)
    {
        Archive::ChangeContext context;
        auto node = std::make_unique<ShowObjects::Node>();
        node->typeKey = type;
        Archive::addObject(ShowObjects::NODE_ARRAY_ID, id, Archive::ObjectPtr(std::move(node)));
        context.commit();
    }
    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (const QModelIndex &index : manager->selectedIndexes())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    TreeFixture tree{{fixtureArray, 2}, {fixtureArray, 5}, {groupArray, 1}, {nodeArray, 30}, {moduleArray, 41}};
    KELSelectionManager *manager = nullptr;
};

} // namespace PlanTest
