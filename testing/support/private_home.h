#pragma once

// A test program's own home: HOME, the XDG folders and TMPDIR of this process point at fresh
// folders, so that settings, data, the runtime folder and temporary files of the program under
// test never touch the user's own or another test's.

#include <QString>
#include <QStringList>

namespace KelTest {

// Makes "config", "data", "run" (private, 0700), "tmp" and the `extra` folders below `home` and
// points the process's environment at them.
void usePrivateHome(const QString &home, const QStringList &extra = {});

} // namespace KelTest
