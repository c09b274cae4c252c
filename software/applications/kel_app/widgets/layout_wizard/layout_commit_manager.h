#pragma once
// Turns the layout wizard's preview into fixtures of the show and ties the discovered devices to
// them by writing the new fixture numbers into the devices. A layout made in one go is one
// "Create Fixtures" step on the show's stack; on the topology page every chain is one step of a
// private stack, folded into one "Layout Wizard" step when the wizard finishes. Only the chains'
// own steps go to the private stack: a change made meanwhile from elsewhere (a console's preset
// recall, a device-side edit) is a step of the show's stack, and Back never takes it back.

#include "show_objects/objects/creation/fixture_create_info.h"

#include <QList>
#include <QVector>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class FixtureLibrary;
class GeometryCache;
class LayoutDeviceNetwork;
class QUndoGroup;
class QUndoStack;

namespace Layout {
class DetectedChains;
class Properties;
}

class LayoutCommitManager
{
public:
    LayoutCommitManager(const Layout::Properties *properties, const Layout::DetectedChains *chains,
                        LayoutDeviceNetwork *network, const FixtureLibrary *library, GeometryCache *geometry);
    ~LayoutCommitManager();
    LayoutCommitManager(const LayoutCommitManager &) = delete;
    LayoutCommitManager &operator=(const LayoutCommitManager &) = delete;

    void activate();
    bool isActive() const;
    bool canUndo() const;

    bool commitLayout(const QVector<ShowObjects::FixtureCreateInfo> &records);
    bool commitChain(const QVector<ShowObjects::FixtureCreateInfo> &records, std::optional<int> chainIndex);
    void undoLastChain();
    void revertPage();
    void commit();

    int groupId() const { return m_groupId; }
    int stepCount() const { return int(m_stepRecords.size()); }

    // The record as the show will get it: type, pixel sizes and offsets, for the device at that
    // place of the chain when there is one.
    ShowObjects::FixtureCreateInfo completeCreateInfo(ShowObjects::FixtureCreateInfo record,
                                                      std::optional<uint64_t> device) const;

private:
    void renumberDevices(const QVector<ShowObjects::FixtureCreateInfo> &records, const std::vector<uint64_t> &devices);
    void centreGroupRotationPoint();
    void makeShowStackCurrent();

    const Layout::Properties *m_properties;
    const Layout::DetectedChains *m_chains;
    LayoutDeviceNetwork *m_network;
    const FixtureLibrary *m_library;
    GeometryCache *m_geometry;
    int m_groupId = -1;
    std::vector<QVector<ShowObjects::FixtureCreateInfo>> m_stepRecords;
    std::vector<QList<uint32_t>> m_stepFixtureIds;
    std::vector<int64_t> m_stepCommandCounts;
    std::set<uint16_t> m_numbersGiven;
    QUndoStack *m_showStack;
    std::unique_ptr<QUndoStack> m_privateStack;
    std::unique_ptr<QUndoGroup> m_group;
};
