// The live controller as the program runs it, with the video engine's universe table in
// place of the engine: the universe list shows what the program's status table would.
#include "show_monitor.h"

#include "kel_app/appengine/edmx_status/edmx_status_model.h"
#include "kel_app/appengine/live_control/live_controller.h"

#include "api/video_event.h"
#include "edmx/edmx_common/edmx_device.h"
#include "remote/remote_control_input.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/controls/control_universe.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Takes the engine's place for the controller: it holds the devices the controller adds and passes
// universe data and state queries to the table. The devices are not owned, and they are polled
// only when runShowMonitor calls poll.
class UniverseTableLink : public LiveController::EngineLink
{
public:
    UniverseTableLink() : table(nullptr) {}
    void addDevice(EdmxDevice *device) override { devices.push_back(device); }
    void removeDevice(EdmxDevice *device) override
    {
        devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    }
    void lockEdmx() override { mutex.lock(); }
    void unlockEdmx() override { mutex.unlock(); }
    void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length) override
    {
        table.setUniverseData(protocol, universe, data, length);
    }
    bool universeState(uint32_t protocol, uint16_t universe) override { return table.universeState(protocol, universe); }
    void poll()
    {
        // Holds the lock that lockEdmx hands out, so a caller holding it on another thread keeps
        // polling out. Being recursive, it lets a call made from within a device's poll take the
        // lock again on this thread without a deadlock.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        for (EdmxDevice *device : devices)
            device->poll();
    }

    Video::RemoteControlInput table;
    std::recursive_mutex mutex;
    std::vector<EdmxDevice *> devices;
};

// The engine's universe reports go to the controller, as the application forwards them.
class UniverseReports : public QObject
{
public:
    explicit UniverseReports(LiveController *live) : m_live(live) {}

protected:
    // Installed on the application object, so it sees the events of every object in the main
    // thread. Returning false lets an event go on to its receiver; true ends its delivery here.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type must be checked before the cast, as any kind of event can arrive.
        if (event->type() != VideoEvent::eventType())
            return false;
        const auto *video = static_cast<VideoEvent *>(event);
        // Both ends of the range count as status reports; other video events pass through
        // untouched.
        if (video->kind() < VideoEvent::InputStatusFirst || video->kind() > VideoEvent::InputStatusLast)
            return false;
        const Video::UniverseStatus status = video->payload().value<Video::UniverseStatus>();
        m_live->setUniverseReceiving({status.protocol, status.universe}, status.active);
        return true;
    }

private:
    LiveController *m_live;
};

// Writes one line per row of the universe list. The caller also uses the text to detect changes,
// so only what is written here can trigger a new print.
QString listText(const EdmxUniverseData &data)
{
    QString text;
    for (int row = 0; row < data.rowCount(); ++row) {
        const uint32_t address = data.syncAddress(row);
        text += QStringLiteral("  %1 %2: %3, sync address %4\n")
                    .arg(ShowObjects::inputProtocolName(uint32_t(data.protocol(row))))
                    .arg(data.universeNumber(row))
                    .arg(EdmxStatusModel::statusText(data.status(row)))
                    .arg(address ? QString::number(address) : QStringLiteral("--"));
    }
    return text;
}

} // namespace

int runShowMonitor(const QString &showPath, int adapter, int seconds)
{
    // The order matters: the show types are registered and the database is created before the file
    // is opened into it. An exception from any of these steps ends the run with exit code 1,
    // before a controller exists.
    try {
        ShowObjects::registerShowTypes();
        Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()), Archive::showArrayTable());
        Archive::OpenRequest request;
        request.path = showPath;
        request.version = Archive::ShowFileVersion;
        Archive::getDatabase(Archive::defaultDatabaseId()).open(request);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "edmx_monitor: %s\n", e.what());
        return 1;
    }

    // Shared with the controller, while this function keeps its own handle to poll the devices and
    // expire the table.
    auto engine = std::make_shared<UniverseTableLink>();
    LiveController::Settings settings;
    settings.nodeInfo = makeArtNetNodeInfo(QStringLiteral("edmx monitor"), 1, 0);
    settings.edmxAdapter = [adapter] { return adapter; };
    LiveController live(settings, engine);
    UniverseReports reports(&live);
    // In place before the rebuild, so that reports arising from it already reach the controller.
    QCoreApplication::instance()->installEventFilter(&reports);
    live.rebuild();
    std::printf("receivers %s; subscribed Art-Net %zu, sACN %zu\n", live.receiversStarted() ? "started" : "stopped",
                live.subscribedArtNet().size(), live.subscribedSacn().size());

    QString shown;
    QElapsedTimer timer, expiry;
    timer.start();
    expiry.start();
    // Each pass polls the devices, expires old universes if due, delivers events and only then
    // compares the list. A report posted by the first two steps can therefore show up in the same
    // pass.
    while (timer.elapsed() < qint64(seconds) * 1000) {
        engine->poll();
        // Expiry runs at most every 100 ms, although the devices are polled about every 5 ms.
        if (expiry.elapsed() >= 100) {
            engine->table.expireUniverses();
            expiry.restart();
        }
        // No exec() runs here, so events posted to this thread are delivered by this call.
        QCoreApplication::processEvents();
        const QString now = listText(*live.universeData());
        // The text shown starts empty, so a list without rows prints nothing at first. If the rows
        // vanish later, the heading is printed alone.
        if (now != shown) {
            std::printf("universes at %lld ms:\n%s", (long long)timer.elapsed(), qPrintable(now));
            std::fflush(stdout);
            shown = now;
        }
        QThread::msleep(5);
    }
    // Removed before the stop, so reports sent while the controller shuts down no longer reach it.
    QCoreApplication::instance()->removeEventFilter(&reports);
    live.stop();
    return 0;
}
