#pragma once
// Forwards log records as BSD syslog lines over UDP to port 514 of a configured server.
#include "edmx/edmx_common/platform/socket.h"

#include <cstdint>
#include <string>

namespace SyslogSender {

constexpr int Port = 514;
constexpr int LineCapacity = 1472;

void configure(int adapter, const SocketAddress& destination, const std::string& tag, int threshold);
bool start();
void stop();
bool isRunning();
void sendLine(unsigned priority, int64_t time, const char* text, void* context = nullptr);

// Formats one record as it goes on the wire (without sending it).
std::string formatLine(unsigned priority, int64_t time, const char* text);

} // namespace SyslogSender
