#pragma once

#include <cstddef>

#include <cstdint>

// The few operating-system calls the runtime services need, kept in one place so the
// rest of the code stays free of platform headers.
namespace Pylon::Platform {

// Kernel id of the calling thread.
uint32_t currentThreadId();

// Sets the scheduling priority of a thread given its kernel id. `relativePriority`
// runs from -2 (lowest) to 2 (highest); 0 is normal. Returns 0 or the error number.
int setThreadPriority(uint32_t threadId, int relativePriority);

// Nice value that the given relative priority maps to.
int niceValueForPriority(int relativePriority);

// Milliseconds since system start, counting suspend time.
uint64_t bootTimeMs();

// Monotonic clock reading in nanoseconds.
int64_t monotonicNs();

// Resolution of the monotonic clock in nanoseconds, or -1 when it cannot be read.
int64_t monotonicResolutionNs();

// Writes a finished text to the debug output channel (standard error).
void writeDebugOutput(const char *text);

// Last error number of the calling thread.
int lastError();

} // namespace Pylon::Platform

namespace Pylon::Platform {

// Creates (or truncates) a regular file for writing without following a symbolic link in
// its last path component. Returns the descriptor or -1 with errno set.
int createFileNoFollow(const char *path);
// Sets the permission bits (the low nine) of an open file; 0 or the error number.
int setFilePermissions(int fd, unsigned permissions);
int closeFile(int fd);
// Writes all `length` bytes, retrying after interruptions and short writes.
bool writeAll(int fd, const char *data, size_t length);

} // namespace Pylon::Platform
