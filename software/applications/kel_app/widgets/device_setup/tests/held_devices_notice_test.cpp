/*
 * Gives the held-devices notice lists of devices grouped by holder and compares the whole text it
 * builds, then checks that it hides once the list is empty. The cases stand in a table that a
 * single test walks through, with a new notice for each.
 */
#include "held_devices_notice.h"

#include <gtest/gtest.h>

namespace {

// The expected texts below spell these addresses out, so a change here has to be made there as
// well.
const QString kUnitA = QStringLiteral("02:00:00:00:0a:01");
const QString kUnitB = QStringLiteral("02:00:00:00:0a:02");
const QString kHolderB = QStringLiteral("02:00:00:00:bb:01");
const QString kHolderC = QStringLiteral("02:00:00:00:cc:01");

// Each held device is given as number, unit and address on that unit: {9, kUnitA, 1} must read as
// device 9 at address 1.
struct DescribeCase
{
    const char *name;
    std::vector<HeldDevicesNotice::Held> held;
    const char *said;
};

// Two walls may number their devices alike: every clause names the unit and the addresses on it
// beside the numbers, one clause per holder and unit.
const DescribeCase kCases[] = {
    {"one device", {{kHolderB, {{3, kUnitA, 3}}}},
     "Device 3 (address 3 of unit 02:00:00:00:0a:01) is held by the controller at 02:00:00:00:bb:01"},
    {"numbers unlike their addresses", {{kHolderB, {{9, kUnitA, 1}, {10, kUnitA, 2}}}},
     "Devices 9, 10 (addresses 1, 2 of unit 02:00:00:00:0a:01) are held by the controller at 02:00:00:00:bb:01"},
    {"one holder, two units", {{kHolderB, {{1, kUnitA, 1}, {5, kUnitB, 1}, {2, kUnitA, 2}}}},
     "Devices 1, 2 (addresses 1, 2 of unit 02:00:00:00:0a:01) are held by the controller at 02:00:00:00:bb:01; "
     "Device 5 (address 1 of unit 02:00:00:00:0a:02) is held by the controller at 02:00:00:00:bb:01"},
    {"two holders", {{kHolderB, {{1, kUnitA, 1}}}, {kHolderC, {{2, kUnitA, 2}}}},
     "Device 1 (address 1 of unit 02:00:00:00:0a:01) is held by the controller at 02:00:00:00:bb:01; "
     "Device 2 (address 2 of unit 02:00:00:00:0a:01) is held by the controller at 02:00:00:00:cc:01"},
};

TEST(HeldDevicesNoticeTest, NamesEachDeviceByNumberUnitAndAddressWithItsHolder)
{
    for (const DescribeCase &c : kCases) {
        SCOPED_TRACE(c.name);
        HeldDevicesNotice notice;
        notice.setHeld(c.held);
        EXPECT_EQ(notice.text(), QString::fromLatin1(c.said));
        EXPECT_FALSE(notice.isHidden());
    }
    HeldDevicesNotice notice;
    // Filled first, so that the empty list has to hide a notice already shown; a new one might be
    // hidden anyway.
    notice.setHeld(kCases[0].held);
    notice.setHeld({});
    EXPECT_TRUE(notice.isHidden()) << "shown with nothing held";
}

} // namespace
