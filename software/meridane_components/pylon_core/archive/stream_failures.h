#pragma once
// The failures both stream forms report when the file itself cannot be read or written.

namespace Archive {

[[noreturn]] void throwReadFailure();
[[noreturn]] void throwWriteFailure();

} // namespace Archive
