/*
 * Turns log records into single UDP datagrams for one syslog server. Once started, the log hub
 * calls the sink, which passes each record through the threshold check, the formatter and the
 * socket in turn. All state is namespace-level, so there is one sender per process, and the
 * settings can be stored before or after starting because they are read anew for each record.
 */
#include "edmx/edmx_common/syslog_sender.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "pylon_core/log/log.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace SyslogSender {
namespace {

char sourceText[32] = "";
char tag[32] = "";
SocketAddress destination;
int threshold = 192;
std::unique_ptr<Socket> socket;
bool running = false;

void sink(uint32_t priority, int64_t time, const char* text, void*) { sendLine(priority, time, text); }

// Formats into `line`; returns the number of bytes that go on the wire.
int format(char (&line)[LineCapacity], unsigned priority, int64_t time, const char* text)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // At most 12 bytes, so the prefix cannot fill the line.
    int n = std::snprintf(line, sizeof line, "<%u>", priority);
    // A time of -1 leaves the timestamp out, and so does a time that cannot be converted.
    if (time != -1) {
        const std::time_t t = std::time_t(time);
        std::tm local{};
        if (localtime_r(&t, &local) && local.tm_mon >= 0 && local.tm_mon < 12)
            n += std::snprintf(line + n, sizeof line - size_t(n), "%s %02d %02d:%02d:%02d ", months[local.tm_mon],
                               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    if (n < int(sizeof line))
        n += std::snprintf(line + n, sizeof line - size_t(n), "%s %s %s", sourceText, tag, text ? text : "");
    // snprintf reports what it would have written; the datagram carries what fits.
    return n < int(sizeof line) ? n : int(sizeof line) - 1;
}

} // namespace

void configure(int adapter, const SocketAddress& dest, const std::string& newTag, int newThreshold)
{
    const uint32_t a = NetworkAdapters::ipv4Address(adapter);
    std::snprintf(sourceText, sizeof sourceText, "%d:%d:%d:%d ", int(a >> 24), int((a >> 16) & 255),
                  int((a >> 8) & 255), int(a & 255));
    // The caller's port is dropped: records go to Port whatever the address carried.
    destination = SocketAddress(dest.address(), Port);
    std::snprintf(tag, sizeof tag, "%.31s", newTag.c_str());
    threshold = newThreshold;
}

bool start()
{
    if (running)
        stop();
    socket = std::make_unique<Socket>();
    socket->open(false, 0);
    // Registered last, because a record may arrive as soon as the sink is known and sendLine()
    // drops it while there is no socket.
    Pylon::logAddSink(&sink, nullptr);
    running = true;
    return true;
}

void stop()
{
    if (!running)
        return;
    // Removed under the hub's lock first, so no record can reach the socket afterwards.
    Pylon::logRemoveSink(&sink, nullptr);
    socket->close();
    socket.reset();
    running = false;
}

bool isRunning() { return running; }

std::string formatLine(unsigned priority, int64_t time, const char* text)
{
    char line[LineCapacity];
    const int n = format(line, priority, time, text);
    return std::string(line, size_t(n));
}

void sendLine(unsigned priority, int64_t time, const char* text, void*)
{
    // The threshold is inclusive: with 192, a priority of 192 is sent and 193 is dropped.
    if (priority > unsigned(threshold) || !socket)
        return;
    char line[LineCapacity];
    const int n = format(line, priority, time, text);
    socket->sendTo(line, n, destination);
}

} // namespace SyslogSender
