#include "kel_app/main/services/usb_support.h"

#include "pylon_core/file/usb_drives.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

TEST(UsbSupportTest, OneInstanceThatFollowsTheDriveList)
{
    USBSupport::destroyInstance(); // none yet: does nothing
    USBSupport *usb = USBSupport::instance();
    EXPECT_EQ(USBSupport::instance(), usb);
    EXPECT_TRUE(usb->keyPresent()) << "the drive list holds sda1 from its start";
    EXPECT_TRUE(Pylon::UsbDrives::contains(QStringLiteral("sda1")));
    EXPECT_EQ(Pylon::UsbDrives::callbackCount(), 1);

    USBSupport::destroyInstance();
    EXPECT_EQ(Pylon::UsbDrives::callbackCount(), 0);
    EXPECT_FALSE(Pylon::UsbDrives::contains(QStringLiteral("sda1")));
    USBSupport::destroyInstance();
}

// Notices come from the drive list's own thread and are handled on the GUI thread.
TEST(UsbSupportTest, NoticesFromAnotherThreadArriveAsSignals)
{
    USBSupport *usb = USBSupport::instance();
    QSignalSpy inserted(usb, &USBSupport::usbKeyInserted);
    QSignalSpy removed(usb, &USBSupport::usbKeyRemoved);
    const struct {
        const char *device;
        int inserted;
        int expectInserted;
        int expectRemoved;
    } cases[] = {
        {"sda1", 0, 0, 1},  // listed key pulled out
        {"sda1", 1, 1, 0},  // and put back
        {"sdc1", 1, 0, 0},  // not a watched prefix
        {"mmcblk0", 1, 0, 0},
        {"sdb1", 1, 0, 0},  // watched prefix but not listed as a storage key
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        inserted.clear();
        removed.clear();
        std::thread monitor([&] { USBSupport::notify(QString::fromLatin1(c.device), c.inserted, usb); });
        monitor.join();
        EXPECT_EQ(inserted.count() + removed.count(), 0) << "nothing may happen on the calling thread";
        QCoreApplication::sendPostedEvents(usb);
        EXPECT_EQ(inserted.count(), c.expectInserted);
        EXPECT_EQ(removed.count(), c.expectRemoved);
        if (c.expectInserted + c.expectRemoved) {
            EXPECT_EQ(usb->keyPresent(), c.inserted != 0);
        }
    }
    USBSupport::destroyInstance();
}
