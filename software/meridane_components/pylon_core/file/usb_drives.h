#pragma once

#include <QString>

namespace Pylon {

// The removable drives the program knows of, and who wants to hear of changes.
class UsbDrives
{
public:
    using ChangeCallback = void (*)(const QString &drive, int change, void *context);

    // clear and addDefault run only while USB support is set up or torn down on the GUI
    // thread and take no lock; the rest may be called from any thread.
    static void clear();
    static void addDefault();
    static bool contains(const QString &drive);
    static void addCallback(ChangeCallback callback, void *context);
    static void removeCallback(ChangeCallback callback);
    static int callbackCount();
};

} // namespace Pylon
