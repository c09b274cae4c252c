/*
 * Runs a line-driven session on one network adapter: text commands go to the single
 * NodeController, and answers and device changes come out as lines on stdout. start creates the
 * controller and has to succeed before execute is given commands that act on devices. From then on
 * printChanges reports changes of the node array, while execute answers the command itself; both
 * write through reply. The controller and the flash command use the same firmware store, which the
 * constructor fills.
 */
#include "device_network_session.h"

#include "network_comms/controller/node_text.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using ShowObjects::Node;

namespace {

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

DeviceNetworkSession::DeviceNetworkSession(int adapter, const QString& firmwareFolder, QObject* parent)
    : QObject(parent), m_adapter(adapter), m_out(stdout)
{
    // Without a folder name, or when the extraction folder cannot be cleared, nothing is scanned
    // and the session goes on without that firmware.
    if (!firmwareFolder.isEmpty() && m_firmware.clearExtractionFolder()) {
        QStringList errors;
        m_firmware.scanFolder(firmwareFolder, &errors, true, false);
        for (const QString& error : errors)
            reply(QStringLiteral("firmware-error %1").arg(error));
    }
}

DeviceNetworkSession::~DeviceNetworkSession()
{
    // The controller was given a pointer to m_firmware, so it is stopped and destroyed here,
    // before the members go. m_nodes is released in between, once the controller has been told to
    // stop.
    if (NodeController* controller = NodeController::instance())
        controller->stop();
    m_nodes.reset();
    NodeController::destroyInstance();
}

void DeviceNetworkSession::reply(const QString& text)
{
    m_out << text << '\n';
    // Flushed after each line so that a program reading through a pipe sees it at once.
    m_out.flush();
}

bool DeviceNetworkSession::start()
{
    NodeController* controller = NodeController::createInstance(&m_firmware);
    controller->createRawInterfaces({m_adapter});
    // After a failure the controller instance stays until the destructor destroys it.
    if (controller->openedAdapters().empty() || !controller->start())
        return false;
    m_nodes = std::make_unique<Archive::ArrayTransponder>(ShowObjects::NODE_ARRAY_ID);
    connect(m_nodes.get(), &Archive::ArrayTransponder::arrayChanged, this, &DeviceNetworkSession::printChanges);
    reply(QStringLiteral("started %1").arg(QString::fromLatin1(macText(NetworkAdapters::macAddress(m_adapter)))));
    return true;
}

void DeviceNetworkSession::printDevice(const char* what, const Node& node)
{
    const NodeAddress address(node.address);
    // 0xFFFFFFFF lies outside the 16-bit range and is printed as -1.
    const uint32_t number = node.featureUInt16(false);
    reply(QStringLiteral("%1 %2 %3 id=%4 number=%5 type=%6 flags=0x%7 version=%8")
              .arg(QLatin1String(what), QString::fromLatin1(addressText(address)))
              .arg(address.firstIndex())
              .arg(node.objectId())
              .arg(number == 0xFFFFFFFF ? -1 : int(number))
              .arg(node.typeKey.toString())
              .arg(node.statusFlags, 0, 16)
              .arg(hex(node.featureValue(2, false))));
}

void DeviceNetworkSession::printChanges(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    // Both objects present means changed, only a new one added, only an old one removed.
    for (const auto& item : *change.changes) {
        const auto now = Archive::objectCast<Node>(item.second.newObject);
        const auto before = Archive::objectCast<Node>(item.second.oldObject);
        if (now)
            printDevice(before ? "changed" : "added", *now);
        else if (before)
            printDevice("removed", *before);
    }
}

bool DeviceNetworkSession::parseAddress(const QStringList& words, int at, NodeAddress* address)
{
    // Two words are needed from position at on, the MAC and the device index: with at 1, the line
    // must have at least three words.
    if (words.size() <= at + 1)
        return false;
    const QStringList bytes = words[at].split(QLatin1Char(':'));
    bool ok = bytes.size() == 6;
    MacAddress mac{};
    for (int i = 0; ok && i < 6; ++i) {
        const uint value = bytes[i].toUInt(&ok, 16);
        ok = ok && value <= 0xFF;
        mac[size_t(i)] = uint8_t(value);
    }
    const uint device = words[at + 1].toUInt(&ok);
    if (!ok || device > 255)
        return false;
    *address = NodeAddress(mac, uint8_t(device), uint8_t(device));
    return true;
}

// Returns false only for quit, which gets no reply; a blank line gets none either. A line that
// matches no branch, through an unknown name, a wrong word count or a refused address, gets an
// error line and the session goes on.
bool DeviceNetworkSession::execute(const QString& line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    NodeController* controller = NodeController::instance();
    const QString& command = words[0];
    NodeAddress address;
    if (command == QLatin1String("quit"))
        return false;
    if (command == QLatin1String("list")) {
        Archive::ArrayIterator<Node> nodes(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
        while (nodes.next())
            printDevice("device", *nodes.current());
    } else if (command == QLatin1String("wait") && words.size() == 2) {
        QElapsedTimer timer;
        timer.start();
        // The wait is capped at one minute, and text that is not a number counts as 0. Events are
        // handled throughout in slices of up to 10 ms, and the 1 ms sleep keeps the loop from
        // spinning.
        const int ms = std::min(words[1].toInt(), 60000);
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
    } else if (command == QLatin1String("join") && parseAddress(words, 1, &address)) {
        reply(controller->joinNode(address) ? QStringLiteral("joined") : QStringLiteral("not joined"));
    } else if (command == QLatin1String("write") && words.size() == 5 && parseAddress(words, 1, &address)) {
        const QByteArray value = QByteArray::fromHex(words[4].toLatin1());
        reply(controller->writeFeature(address, uint8_t(words[3].toUInt()), value, true, false, true)
                  ? QStringLiteral("written")
                  : QStringLiteral("refused"));
    } else if (command == QLatin1String("renumber") && words.size() == 4 && parseAddress(words, 1, &address)) {
        controller->renumberNode(address, uint16_t(words[3].toUInt()));
    } else if (command == QLatin1String("reset") && parseAddress(words, 1, &address)) {
        controller->resetNode(address);
    } else if (command == QLatin1String("flash") && parseAddress(words, 1, &address)) {
        FirmwareReloadController reload(&m_firmware);
        // The signals overwrite these, so the reply shows the last values delivered during
        // reloadNode, or 0/0 if none came.
        int maximum = 0;
        int reached = 0;
        connect(&reload, &FirmwareReloadController::maxReloadProgress, this, [&](int m) { maximum = m; });
        connect(&reload, &FirmwareReloadController::currentReloadProgress, this, [&](int p) { reached = p; });
        const int result = reload.reloadNode(address);
        reply(QStringLiteral("flash result=%1 progress=%2/%3").arg(result).arg(reached).arg(maximum));
    } else {
        reply(QStringLiteral("error %1").arg(line));
        return true;
    }
    // This marks the end of the command's output, not its success: a refused join prints "not
    // joined" and then "ok join".
    reply(QStringLiteral("ok %1").arg(command));
    return true;
}
