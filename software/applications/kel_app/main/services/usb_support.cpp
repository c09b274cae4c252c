/*
 * Turns drive list callbacks into Qt signals about a USB key. The constructor fills the drive list
 * and registers notify(), which may run on another thread and only posts an event. Qt then
 * delivers it to event() on the object's own thread, where the device is filtered, the signal sent
 * and the state updated.
 */
#include "kel_app/main/services/usb_support.h"

#include "pylon_core/archive/startup/event_types.h"
#include "pylon_core/file/usb_drives.h"
#include "pylon_core/log/debug_print.h"

#include <QCoreApplication>
#include <QStringList>

QEvent::Type DeviceNotificationEvent::eventType()
{
    return QEvent::Type(Pylon::EventTypes::deviceNotification());
}

namespace {

USBSupport *g_instance = nullptr;

const QStringList &watchedDevices()
{
    static const QStringList names{QStringLiteral("sda1"), QStringLiteral("sda"), QStringLiteral("sdb1"),
                                   QStringLiteral("sdb")};
    return names;
}

bool isStorageKey(const QString &device)
{
    return Pylon::UsbDrives::contains(device);
}

} // namespace

USBSupport *USBSupport::instance()
{
    if (!g_instance)
        g_instance = new USBSupport;
    return g_instance;
}

void USBSupport::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

USBSupport::USBSupport()
{
    Pylon::UsbDrives::addDefault();
    Pylon::UsbDrives::addCallback(&USBSupport::notify, this);
    for (const QString &name : watchedDevices()) {
        if (isStorageKey(name))
            m_keyPresent = true;
    }
}

USBSupport::~USBSupport()
{
    // The callback goes first because it was registered with a pointer to this object.
    Pylon::UsbDrives::removeCallback(&USBSupport::notify);
    Pylon::UsbDrives::clear();
}

void USBSupport::notify(const QString &device, int inserted, void *receiver)
{
    // postEvent takes ownership, so the event has to be made with new.
    QCoreApplication::postEvent(static_cast<QObject *>(receiver), new DeviceNotificationEvent(device, inserted != 0));
}

bool USBSupport::event(QEvent *event)
{
    if (event->type() != DeviceNotificationEvent::eventType())
        return QObject::event(event);
    const auto *notice = static_cast<DeviceNotificationEvent *>(event);
    const QString &device = notice->device();
    const bool watchedPrefix = device.startsWith(QLatin1String("sda")) || device.startsWith(QLatin1String("sdb"));
    // Applies to removals too: a pulled key is announced only if the list still holds its name
    // when the event is handled. Other notices count as handled.
    if (!watchedPrefix || !isStorageKey(device))
        return true;
    Pylon::debugPrint("USB key %s\n", notice->inserted() ? "inserted" : "removed");
    if (notice->inserted())
        emit usbKeyInserted();
    else
        emit usbKeyRemoved();
    // Set after the signals, so a directly connected slot still sees the previous state in
    // keyPresent().
    m_keyPresent = notice->inserted();
    return true;
}
