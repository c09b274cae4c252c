#pragma once
// What the live controller tests share: a small show, the engine's real universe table
// behind a link that polls like the video thread, and datagrams sent from the peer's
// namespace of the test network.

#include "kel_app/appengine/live_control/live_controller.h"

#include "api/video_event.h"
#include "edmx/edmx_common/edmx_device.h"
#include "remote/remote_control_input.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LiveControlTest {

using namespace ShowObjects;

// 340 by 1 pixels; a fixture of it is made as wide as the universes a pixel map should use.
const FixtureTypeKey kWideKey{0x7E51, 1, 1, 0};
constexpr int kPixelsPerUniverse = 170;

void addWideType();
void addFixture(uint32_t id, uint16_t universes);
void storeObject(uint32_t array, uint32_t id, std::unique_ptr<Archive::ObjectBase> object);
// Removes every colour control, motion control and fixture.
void clearShow();
std::unique_ptr<ColourControl> pixelMap(uint32_t protocol, uint16_t first, uint32_t fixtureId);
std::unique_ptr<ColourControl> rgb(uint32_t protocol, uint16_t first, uint32_t fixtureId);
void setGlobalControl(uint16_t startAddress, const Control::Universe &universe);
void setMotionUniverse(const Control::Universe &universe);

// The engine side with the video engine's own universe table on a hand-moved clock; it
// keeps the last data of every universe and polls the devices as the video thread does.
class TableEngine : public LiveController::EngineLink
{
public:
    TableEngine() : m_table(nullptr) { m_table.setClock([this] { return m_now.load(); }); }

    void addDevice(EdmxDevice *device) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_devices.push_back(device);
    }
    void removeDevice(EdmxDevice *device) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    }
    void lockEdmx() override
    {
        m_mutex.lock();
        ++m_depth;
    }
    void unlockEdmx() override
    {
        --m_depth;
        m_mutex.unlock();
    }
    void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length) override
    {
        m_table.setUniverseData(protocol, universe, data, length);
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_last[{protocol, universe}] = QByteArray(reinterpret_cast<const char *>(data), int(length));
    }
    bool universeState(uint32_t protocol, uint16_t universe) override { return m_table.universeState(protocol, universe); }

    // One frame's poll: skipped while the controller holds the mutex.
    void poll()
    {
        if (!m_mutex.try_lock())
            return;
        for (EdmxDevice *device : m_devices)
            device->poll();
        m_mutex.unlock();
    }
    QByteArray lastData(uint32_t protocol, uint16_t universe) const
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        const auto it = m_last.find({protocol, universe});
        return it == m_last.end() ? QByteArray() : it->second;
    }
    void advance(uint64_t ms) { m_now += ms; }
    void expire() { m_table.expireUniverses(); }
    int lockDepth() const { return m_depth; }

private:
    Video::RemoteControlInput m_table;
    std::atomic<uint64_t> m_now{1000};
    std::recursive_mutex m_mutex;
    std::vector<EdmxDevice *> m_devices;
    std::atomic<int> m_depth{0};
    mutable std::mutex m_dataMutex;
    std::map<std::pair<uint32_t, uint16_t>, QByteArray> m_last;
};

// What the application does with the engine's universe status events.
class UniverseEventRoute : public QObject
{
public:
    LiveController *live = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != VideoEvent::eventType() || !live)
            return false;
        const auto *video = static_cast<VideoEvent *>(event);
        if (video->kind() < VideoEvent::InputStatusFirst || video->kind() > VideoEvent::InputStatusLast)
            return false;
        const Video::UniverseStatus status = video->payload().value<Video::UniverseStatus>();
        live->setUniverseReceiving({status.protocol, status.universe}, status.active);
        return true;
    }
};

struct Datagram {
    QString address;
    uint16_t port = 0;
    QByteArray bytes;
};

using Cid = std::array<uint8_t, 16>;
inline Cid cidOf(uint8_t n)
{
    Cid c;
    c.fill(n);
    return c;
}

Datagram artDmxTo(const QString &address, uint16_t portAddress, const QByteArray &values);
inline Datagram artDmxTo(const QString &address, uint16_t portAddress, std::initializer_list<uint8_t> values)
{
    return artDmxTo(address, portAddress, QByteArray(reinterpret_cast<const char *>(values.begin()), int(values.size())));
}
// A data packet to the universe's multicast group.
Datagram sacnTo(uint16_t universe, const Cid &cid, std::initializer_list<uint8_t> values);

// A UDP socket of the peer's namespace (the calling thread must have entered it).
class PeerSender
{
public:
    explicit PeerSender(const QString &ownAddress);
    ~PeerSender();
    void send(const Datagram &d);

private:
    int m_fd = -1;
};

// Multicast groups joined on a link, as the kernel lists them for this thread's namespace.
QStringList igmpGroups(const QString &link);

} // namespace LiveControlTest
