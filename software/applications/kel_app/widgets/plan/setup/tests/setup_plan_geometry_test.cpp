/*
 * Pins down the arithmetic behind the setup plan with fixed numbers: wrapping angles, keeping
 * moved rectangles in the workspace, choosing what to scroll to, writing coordinates and laying
 * out dropped devices. The functions are called directly with plain values, without a view or a
 * show, and several tests walk a table of cases in one loop. Y grows downwards, so a negative y
 * step is a move up.
 */
#include "setup_plan_geometry.h"

#include <gtest/gtest.h>

using namespace SetupPlan;

// The range runs from -180, excluded, to 180, included. 720 + 181 = 901 loses three turns and ends
// at -179; -540 gains two turns and ends at 180.
TEST(SetupPlanGeometryTest, RotationsWrapIntoTheirRanges)
{
    struct Case
    {
        int in;
        int wrapped;
    };
    // Key R at 90 on a layer at 170 gives -100; -180 is written as 180.
    for (const Case &c : {Case{170 + 90, -100}, Case{180, 180}, Case{-180, 180}, Case{-179, -179}, Case{0, 0},
                          Case{360, 0}, Case{-45 - 180, 135}, Case{720 + 181, -179}, Case{-540, 180}})
        EXPECT_EQ(wrapRotation(c.in), c.wrapped) << c.in;

    // Placing: 270 turned by 270 twice is 180 after 180 (one wrap per turn).
    EXPECT_EQ(wrapPlacementRotation(270 + 270), 180);
    // Placement angles run from 0 to below 360, unlike the signed range above.
    EXPECT_EQ(wrapPlacementRotation(359), 359);
    EXPECT_EQ(wrapPlacementRotation(360), 0);
}

TEST(SetupPlanGeometryTest, ClampKeepsTheMovedRectangleInTheWorkspace)
{
    const QRectF workspace(0, 0, 1000, 500);
    struct Case
    {
        const char *name;
        QRectF rect;
        QPointF delta;
        QPointF clamped;
    };
    // In the bottom right case the rectangle ends at 950 and 450, so 50 is left on both axes. One
    // too large for the workspace can't satisfy both edges: right and bottom win, 1000 - 1200 =
    // -200, and its other edge ends up outside.
    const Case cases[] = {
        {"inside stays", {100, 100, 50, 50}, {10, -20}, {10, -20}},
        {"past left", {10, 100, 50, 50}, {-30, 0}, {-10, 0}},
        {"past bottom right", {900, 400, 50, 50}, {100, 100}, {50, 50}},
        {"wider ends aligned right", {0, 0, 1200, 50}, {0, 0}, {-200, 0}},
        {"taller ends aligned bottom", {0, 0, 50, 700}, {0, 0}, {0, -200}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clampToWorkspace(workspace, c.rect, c.delta), c.clamped) << c.name;
}

TEST(SetupPlanGeometryTest, KeyStepStopsAtTheEdgeWithoutJumping)
{
    const QRectF workspace(0, 0, 1000, 500);
    struct Case
    {
        const char *name;
        QRectF rect;
        QPointF step;
        QPointF taken;
    };
    // A key step may be shortened but not reversed or made longer. 940 + 50 = 990 leaves 10 of the
    // 25 asked for. A rectangle at 1100 ends at 1150, and fitting it in would take -150 on a step
    // to the right, so it stays put.
    const Case cases[] = {
        {"inside steps whole", {100, 100, 50, 50}, {10, 0}, {10, 0}},
        {"shortened at the right edge", {940, 100, 50, 50}, {25, 0}, {10, 0}},
        {"shortened at the top edge", {100, 5, 50, 50}, {0, -25}, {0, -5}},
        {"on the edge stays", {950, 100, 50, 50}, {10, 0}, {0, 0}},
        {"past the right edge is not pulled back by Right", {1100, 100, 50, 50}, {10, 0}, {0, 0}},
        {"past the right edge steps in by Left", {1100, 100, 50, 50}, {-10, 0}, {-10, 0}},
        {"past the left edge does not jump sideways on Down", {-100, 100, 50, 50}, {0, 10}, {0, 10}},
        {"wider than the workspace is not moved back", {0, 100, 1200, 50}, {10, 0}, {0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clampKeyStep(workspace, c.rect, c.step), c.taken) << c.name;
}

TEST(SetupPlanGeometryTest, DeltaInARotatedGroupTurnsIntoItsFrame)
{
    // The distance turns against the group's angle, so that the group's own turn brings it back to
    // (10, 0). The tolerance absorbs the rounding of sine and cosine.
    const QPointF turned = toGroupFrame(QPointF(10, 0), 90);
    EXPECT_NEAR(turned.x(), 0.0, 1e-12);
    EXPECT_NEAR(turned.y(), -10.0, 1e-12);
    EXPECT_EQ(toGroupFrame(QPointF(3, 4), 0), QPointF(3, 4));
}

TEST(SetupPlanGeometryTest, EdgeHintFollowsTheMove)
{
    EXPECT_EQ(edgeHint({0, -1}), EdgeTop);
    EXPECT_EQ(edgeHint({0, 1}), EdgeBottom);
    // Each axis gives its own bit, so a diagonal move combines two.
    EXPECT_EQ(edgeHint({1, 1}), EdgeBottom | EdgeRight);
    EXPECT_EQ(edgeHint({-1, -1}), EdgeTop | EdgeLeft);
    EXPECT_EQ(edgeHint({0, 0}), 0);
}

TEST(SetupPlanGeometryTest, VisibleTargetKeepsTheLeadingEdge)
{
    const QRect visible(0, 0, 400, 300);
    struct Case
    {
        const char *name;
        QRectF rect;
        int edges;
        QRectF target;
    };
    // Only the side that doesn't fit is cut, to the visible size less 20: 380 or 280. Moving down
    // then starts at 1000 - 280 = 720, moving left at 1000 - 380 = 620, and without a hint the cut
    // piece sits in the middle, (1000 - 380) / 2 = 310.
    const Case cases[] = {
        {"fits whole", {50, 50, 100, 100}, EdgeTop, {50, 50, 100, 100}},
        {"taller moving up keeps top minus 10", {0, 0, 100, 1000}, EdgeTop, {0, -10, 100, 280}},
        {"taller moving down keeps bottom", {0, 0, 100, 1000}, EdgeBottom, {0, 720, 100, 280}},
        {"wider moving right keeps left", {0, 0, 1000, 100}, EdgeRight, {0, 0, 380, 100}},
        {"wider moving left keeps right", {0, 0, 1000, 100}, EdgeLeft, {620, 0, 380, 100}},
        {"no hint centres", {0, 0, 1000, 100}, 0, {310, 0, 380, 100}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(visibleTarget(visible, c.rect, c.edges), c.target) << c.name;
}

TEST(SetupPlanGeometryTest, CoordinatesShowTwoDecimalsOrWholePixels)
{
    struct Case
    {
        double value;
        bool pixels;
        const char *text;
    };
    // Pixel values lose their decimals only when they are whole within a small tolerance: at a
    // million, 1e-7 off still counts as whole and 1e-5 doesn't. Without the pixel flag even 12
    // gets two decimals.
    for (const Case &c : {Case{12, true, "12"}, Case{3.5, true, "3.50"}, Case{12, false, "12.00"},
                          Case{1e6 + 1e-7, true, "1000000"}, Case{1e6 + 1e-5, true, "1000000.00"},
                          Case{2.0000000000001, true, "2"}, Case{-7, true, "-7"}})
        EXPECT_EQ(formatCoordinate(c.value, c.pixels), c.text) << c.value;
}

TEST(SetupPlanGeometryTest, RotationOffsetTurnsAboutThePreviewCentre)
{
    // A 100 x 50 layer of 10 mm pixels: its first pixel's centre is the origin.
    const QRectF preview(-5, -5, 100, 50);
    EXPECT_EQ(layerRotationOffset(preview, QSizeF(10, 10), 0, false), QPointF());
    const QPointF offset = layerRotationOffset(preview, QSizeF(10, 10), 90, false);
    // c = (45, 20); turned by 90 (clockwise on screen) it is (-20, 45).
    EXPECT_NEAR(offset.x(), 65, 1e-9);
    // The offset is c minus the turned c: 45 + 20 = 65 and 20 - 45 = -25, which puts the centre
    // back where it was.
    EXPECT_NEAR(offset.y(), -25, 1e-9);
    EXPECT_EQ(layerRotationOffset(preview, QSizeF(10, 10), 90, true), QPointF());
}

TEST(SetupPlanGeometryTest, DroppedDevicesLayOutInRows)
{
    const auto always = [](const QSizeF &) { return true; };
    // Three 400 mm devices on a 1000 mm wide workspace tall enough for two rows.
    const QSizeF panel(400, 300);
    auto placed = layOutDevices({{panel}, {panel}, {panel}}, QSizeF(1000, 700), always);
    ASSERT_EQ(placed.size(), 3);
    // Two panels fill 800 of 1000 and a third would need 1200, so it starts a new row at 300, the
    // height of the first. That row ends at 600, which fits in 700 but not in the 500 used next.
    EXPECT_EQ(placed[0].position, QPointF(0, 0));
    EXPECT_EQ(placed[1].position, QPointF(400, 0));
    EXPECT_EQ(placed[2].device, 2);
    EXPECT_EQ(placed[2].position, QPointF(0, 300));

    // No third row: the third device is dropped.
    placed = layOutDevices({{panel}, {panel}, {panel}}, QSizeF(1000, 500), always);
    EXPECT_EQ(placed.size(), 2);

    // A layer taller than the workspace, or refused by the platform, is skipped.
    placed = layOutDevices({{QSizeF(100, 900)}, {QSizeF(50, 50), QSizeF(60, 60)}}, QSizeF(1000, 500),
                           [](const QSizeF &s) { return s.width() != 60; });
    // Device 1 keeps its index from the input although device 0 yields nothing, and skipped layers
    // take up no room.
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed[0].device, 1);
    EXPECT_EQ(placed[0].layer, 0);
    EXPECT_EQ(placed[0].position, QPointF(0, 0));

    // The layers of one device share its place; the next device follows its widest layer.
    placed = layOutDevices({{QSizeF(100, 50), QSizeF(200, 80)}, {QSizeF(10, 10)}}, QSizeF(1000, 500), always);
    // There is one entry per layer, not per device.
    ASSERT_EQ(placed.size(), 3);
    EXPECT_EQ(placed[1].position, QPointF(0, 0));
    EXPECT_EQ(placed[2].position, QPointF(200, 0));
}

TEST(SetupPlanGeometryTest, DragMarginsMeasureFromThePress)
{
    // The press works out as the whole point (30, 20), so opposite margins add up to the size: 20
    // + 80 = 100 and 10 + 40 = 50.
    EXPECT_EQ(dragMargins(QPointF(30.7, 20.2), QRectF(10, 10, 100, 50)), QMargins(20, 10, 80, 40));
}
