#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

// Tells the program when a USB storage key is plugged in or pulled out. The runtime's drive
// list calls back from its own context; the call becomes a posted event, and the signals
// are emitted on the thread that owns this object (the GUI thread).
class USBSupport : public QObject
{
    Q_OBJECT
public:
    static USBSupport *instance();
    static void destroyInstance();

    bool keyPresent() const { return m_keyPresent; }

    // The callback registered with the drive list: posts a notice to `receiver` (a
    // USBSupport). Safe to call from any thread.
    static void notify(const QString &device, int inserted, void *receiver);

    bool event(QEvent *event) override;

signals:
    void usbKeyInserted();
    void usbKeyRemoved();
    // No mount operation exists on this platform: never emitted.
    void usbKeyMounted();
    void usbKeyUnmounted();

private:
    USBSupport();
    ~USBSupport() override;

    bool m_keyPresent = false;
    int m_mountCount = 0;
};

class DeviceNotificationEvent : public QEvent
{
public:
    // The program's one event type for device notices.
    static QEvent::Type eventType();

    DeviceNotificationEvent(const QString &device, bool inserted)
        : QEvent(eventType()), m_device(device), m_inserted(inserted)
    {
    }

    const QString &device() const { return m_device; }
    bool inserted() const { return m_inserted; }

private:
    QString m_device;
    bool m_inserted;
};
