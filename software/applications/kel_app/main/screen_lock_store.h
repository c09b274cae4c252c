#pragma once

// The screen-lock passcode of the open show, in the stored (hashed) form of its project
// properties. Changes are not undoable commands: they are committed at once.

#include <QString>

#include <functional>
#include <optional>

namespace ScreenLockStore {

// The stored form; none when the show's properties cannot be read.
std::optional<QString> read();
// Stores a new passcode hashed, or clears it (empty). False when the change could not be
// committed; the stored form is then the old one.
bool writePasscode(const QString &clear);

// Test seam: runs after the change is made and before it is committed.
void setBeforeCommitHook(std::function<void()> hook);

} // namespace ScreenLockStore
