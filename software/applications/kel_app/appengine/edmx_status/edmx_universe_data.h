#pragma once
// The DMX universes the show's live controls use, each with its reception and
// synchronisation state, in the order they were first used (the rows of the status
// table). GUI thread only.

#include "show_objects/objects/controls/control_universe.h"

#include <QObject>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace Archive {
struct ArrayChangeSignal;
}

class EdmxUniverseData : public QObject
{
    Q_OBJECT

public:
    using Universe = ShowObjects::Control::Universe;
    using InputStatus = ShowObjects::Control::InputStatus;
    // Whether a universe's data is arriving now, as the video engine sees it.
    using ReceptionQuery = std::function<bool(const Universe &)>;

    enum Status { Initialised = 0, Active = 1, Syncing = 2, Lost = 3, SyncLost = 4 };

    EdmxUniverseData();

    // Until the video engine is wired, every new universe starts as not arriving.
    void setReceptionQuery(ReceptionQuery query) { m_receptionQuery = std::move(query); }

    void addUniverse(const Universe &u);
    void removeUniverse(const Universe &u);

    // The list worked out again from the show, read through the calling thread's change
    // context: every universe a colour control, the enabled global control or a motion control
    // reads, with its number of users.
    void refresh();
    void onColourControlsChanged(const Archive::ArrayChangeSignal &change);
    void onMotionControlsChanged(const Archive::ArrayChangeSignal &change);
    void onFixturesChanged(const Archive::ArrayChangeSignal &change);

    // Empties the list and forgets the control records and reception flags of the
    // show that closed; views see a reset.
    void clear();

    void setReceiving(const Universe &u, bool receiving);
    void setSyncActive(const Universe &u, bool active);
    void setSyncAddress(uint16_t sacnUniverse, uint32_t address);
    void setWaitForSync(uint16_t sacnUniverse, bool wait);

    int rowCount() const { return int(m_entries.size()); }
    int rowOf(const Universe &u) const;
    uint16_t universeNumber(int row) const;
    int32_t protocol(int row) const;
    int status(int row) const;
    uint32_t syncAddress(int row) const;
    int userCount(int row) const;
    InputStatus receivedProtocols() const { return m_received; }

signals:
    void aboutToAddUniverse(const ShowObjects::Control::Universe &u);
    void universeAdded(const ShowObjects::Control::Universe &u);
    void aboutToRemoveUniverse(const ShowObjects::Control::Universe &u);
    void universeRemoved(const ShowObjects::Control::Universe &u);
    void statusChanged(int row);
    void controlStatusChanged(const ShowObjects::Control::InputStatus &activeStatus);
    void aboutToClear();
    void cleared();

private:
    struct Entry {
        Universe universe;
        bool receiving = false;
        bool seen = false;
        bool syncing = false;
        bool waitForSync = false;
        uint32_t syncAddress = 0;
        int32_t count = 0;
    };

    static uint32_t keyOf(const Universe &u) { return uint32_t(u.universe) * 65536u + u.protocol; }
    Entry *find(const Universe &u);
    void eraseRow(int row);
    static std::vector<std::pair<Universe, int32_t>> usedUniverses();
    void setFlags(const InputStatus &flags);

    std::vector<Entry> m_entries;
    std::map<uint32_t, int> m_rows; // key -> row
    InputStatus m_received;
    ReceptionQuery m_receptionQuery;
};
