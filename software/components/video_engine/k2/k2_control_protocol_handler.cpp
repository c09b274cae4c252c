/*
 * Listens on a multicast group and keeps the latest value received for each entry id.
 * `readSettings` takes the switch and group address from the project and queues `open`, which sets
 * up the socket and its notifier. Each activation of the notifier reads waiting datagrams, and the
 * parsed entries go into a map that `value` reads under the same mutex. A changed group address
 * runs `open` again, which starts with an empty map.
 */
#include "k2/k2_control_protocol_handler.h"

#include "k2/k2_datagram.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/log/log.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

#include <QSocketNotifier>
#include <QTimer>

namespace {

// A flood must not keep the GUI thread in one activation; the notifier fires again.
constexpr int kDatagramsPerActivation = 256;

Archive::TypedObjectPtr<const ShowObjects::ProjectProperties> projectProperties()
{
    return Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                              ShowObjects::ProjectPropertiesId);
}

} // namespace

K2ControlProtocolHandler::K2ControlProtocolHandler(int adapterIndex, QObject *parent)
    : QObject(parent), m_adapterIndex(adapterIndex)
{
}

K2ControlProtocolHandler::~K2ControlProtocolHandler()
{
    // The notifier watches the socket's native handle, so it has to go before the handle is
    // closed.
    m_notifier.reset();
    m_socket.close();
}

void K2ControlProtocolHandler::readSettings()
{
    // The watcher lives on the handler's thread whatever thread starts the video.
    m_settingsWatcher = std::make_unique<Archive::ObjectTransponder>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                     ShowObjects::ProjectPropertiesId);
    m_settingsWatcher->moveToThread(thread());
    // Queued, so the slot runs from the event loop of the handler's thread and not inside the
    // delivery of the change.
    connect(m_settingsWatcher.get(), &Archive::ObjectTransponder::objectChanged, this,
            &K2ControlProtocolHandler::onSettingsChanged, Qt::QueuedConnection);
    if (const auto project = projectProperties()) {
        m_enabled = project->enableRemoteControl;
        m_groupAddress = project->k2MulticastAddress;
    }
    // With the handler as context the call runs in its own thread's event loop, where the notifier
    // has to be created.
    QTimer::singleShot(0, this, &K2ControlProtocolHandler::open);
}

void K2ControlProtocolHandler::close()
{
    // With the switch off, `open` only tears down: it empties the values, drops the notifier,
    // closes the socket and returns.
    m_enabled = false;
    open();
    m_settingsWatcher.reset();
}

void K2ControlProtocolHandler::open()
{
    {
        // Values from the former group must not outlive it. The lock ends with this block, so
        // readers don't wait for the socket work.
        std::lock_guard<std::mutex> lock(m_valuesMutex);
        m_values.clear();
    }
    m_notifier.reset();
    m_socket.close();
    if (!m_enabled)
        return;
    const SocketAddress group(m_groupAddress, K2::kPort);
    // The steps run in order and stop at the first failure, which falls through to closing the
    // half-prepared socket and logging.
    if (m_socket.open(false, Socket::ReuseAddress) && m_socket.bind(group, m_adapterIndex)
        && m_socket.setMulticastMembership(SocketAddress(m_groupAddress, 0xFFFF), true, m_adapterIndex)) {
        m_notifier = std::make_unique<QSocketNotifier>(m_socket.nativeHandle(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &K2ControlProtocolHandler::readDatagrams);
        return;
    }
    m_socket.close();
    Pylon::logPrint(131, "Failed to initialize K2 protocol");
}

void K2ControlProtocolHandler::readDatagrams()
{
    // One byte more than the longest datagram read, so a longer one shows as too long
    // instead of passing the length rule truncated.
    uint8_t buffer[K2::kMaxDatagramLength + 1];
    // A zero wait only asks whether data is there, so the loop ends once the socket is drained
    // instead of blocking the thread.
    for (int i = 0; i < kDatagramsPerActivation && m_socket.waitReadable(0) > 0; ++i) {
        SocketAddress from;
        const int length = m_socket.receiveFrom(buffer, int(sizeof buffer), from);
        if (length <= 0)
            break;
        handleDatagram(buffer, size_t(length));
    }
}

void K2ControlProtocolHandler::handleDatagram(const uint8_t *data, size_t length)
{
    const K2::Datagram datagram = K2::parseDatagram(data, length);
    // The header value is kept even if the rest of the datagram is then rejected.
    if (datagram.hasHeaderValue)
        m_headerValue = datagram.headerValue;
    if (!datagram.valid)
        return;
    {
        // One lock covers all entries of the datagram. If an id occurs twice, the later entry
        // wins.
        std::lock_guard<std::mutex> lock(m_valuesMutex);
        for (const K2::Entry &entry : datagram.entries)
            m_values[entry.id] = entry.value;
    }
    m_dataReceived = true;
}

void K2ControlProtocolHandler::onSettingsChanged()
{
    const auto project = projectProperties();
    // The watcher reports changes to the project properties, not just to the address. Reopening
    // for an unchanged address would throw away the received values for nothing.
    if (!project || project->k2MulticastAddress == m_groupAddress)
        return;
    m_groupAddress = project->k2MulticastAddress;
    open();
}

bool K2ControlProtocolHandler::value(int objectNumber, int entry, int32_t &out) const
{
    std::lock_guard<std::mutex> lock(m_valuesMutex);
    const auto it = m_values.find(K2::entryId(objectNumber, entry));
    // An entry not received since the last `open` gives false and leaves `out` untouched.
    if (it == m_values.end())
        return false;
    out = it->second;
    return true;
}

bool K2ControlProtocolHandler::lastHeaderValue(int &out) const
{
    if (!m_enabled)
        return false;
    out = m_headerValue;
    return true;
}
