#pragma once

#include <string>

// Handlers for the fatal signals that write a crash dump (see crash_dump_format.h) to the
// monitor's socket, or into a file where no monitor of our user listens. One set per
// process. The handlers run on an alternate stack, so that a stack overflow of the thread
// that installed them is still written down; other threads use their own stacks.
namespace FatalSignalHandler {

struct Setup {
    std::string socketPath;  // empty: no monitor, always write the file
    std::string dumpFolder;  // existing private folder for the file
    std::string programName; // first part of the file name
};

// Replaces an earlier installation. Everything the handler needs is prepared here; the
// handler itself only makes system calls that are safe in a signal handler.
bool install(const Setup &setup);
void uninstall();
bool installed();

// True when a listener of our own user accepts connections on the socket path. The probe
// connection closes without bytes.
bool monitorListening(const std::string &socketPath);

} // namespace FatalSignalHandler
