#pragma once
// The failures both stream forms report when the file itself cannot be read or written.

#include <QString>

namespace Archive {

[[noreturn]] void throwReadFailure();
// "Error writing to file", followed by ": <reason>" when the system gave one (a full disk).
[[noreturn]] void throwWriteFailure(const QString &reason = QString());

} // namespace Archive
