#pragma once
// Where the syslog sender registers its log sink. The application installs the
// logging hub's own add and remove functions; a sink is called for every record on the
// logging thread while the hub's lock is held.
#include <cstdint>
#include <functional>

namespace Edmx {

using LogSink = void (*)(unsigned priority, int64_t time, const char* text, void* context);

struct LogHub {
    std::function<void(LogSink, void*)> addSink;
    std::function<void(LogSink, void*)> removeSink;
};

void setLogHub(LogHub hub);
const LogHub& logHub();

} // namespace Edmx
