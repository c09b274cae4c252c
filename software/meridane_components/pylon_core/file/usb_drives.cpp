/*
 * Keeps one process-wide list of drive names and one of change callbacks, both in a single state
 * object guarded by a recursive mutex.
 */
#include "pylon_core/file/usb_drives.h"

#include "pylon_core/threads/recursive_mutex.h"

#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace Pylon {

namespace {

struct State {
    RecursiveMutex mutex;
    QStringList drives;
    std::vector<std::pair<UsbDrives::ChangeCallback, void *>> callbacks;
};

State &state()
{
    // Built on first use, so it is ready even for a call made during static initialization.
    static State instance;
    return instance;
}

} // namespace

void UsbDrives::clear()
{
    state().drives.clear();
}

void UsbDrives::addDefault()
{
    state().drives.append(QStringLiteral("sda1"));
}

bool UsbDrives::contains(const QString &drive)
{
    State &s = state();
    RecursiveMutexLocker lock(&s.mutex);
    return s.drives.contains(drive, Qt::CaseSensitive);
}

// Pairs are not checked for duplicates: one added twice is stored and counted twice.
void UsbDrives::addCallback(ChangeCallback callback, void *context)
{
    State &s = state();
    RecursiveMutexLocker lock(&s.mutex);
    s.callbacks.emplace_back(callback, context);
}

void UsbDrives::removeCallback(ChangeCallback callback)
{
    State &s = state();
    RecursiveMutexLocker lock(&s.mutex);
    // Matches on the function alone, so every registration of this callback goes, whatever its
    // context.
    s.callbacks.erase(std::remove_if(s.callbacks.begin(), s.callbacks.end(),
                                     [&](const auto &entry) { return entry.first == callback; }),
                      s.callbacks.end());
}

int UsbDrives::callbackCount()
{
    State &s = state();
    RecursiveMutexLocker lock(&s.mutex);
    return static_cast<int>(s.callbacks.size());
}

} // namespace Pylon
