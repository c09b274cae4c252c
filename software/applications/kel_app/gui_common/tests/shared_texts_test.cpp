/*
 * Checks the shared channel names and rotation anchors, including how values outside the enums are
 * handled.
 */
#include "text/shared_texts.h"

#include <gtest/gtest.h>

TEST(SharedTextsTest, ColourChannelNames)
{
    EXPECT_EQ(colourChannelName(ColourChannel::Red), "Red");
    EXPECT_EQ(colourChannelName(ColourChannel::Green), "Green");
    // 7 is no named channel here; such values end up as "Blue".
    EXPECT_EQ(colourChannelName(static_cast<ColourChannel>(7)), "Blue");
}

TEST(SharedTextsTest, RotationAnchorsOfARectangle)
{
    using A = Kel::RotationAnchor;
    const QRectF r(0, 0, 10, 20);
    // y grows downwards, so the bottom middle of this 10 x 20 rectangle is (5, 20).
    EXPECT_EQ(Kel::rotationAnchorPoint(A::Bottom, r), QPointF(5, 20));
    EXPECT_EQ(Kel::rotationAnchorPoint(A::Right, r), QPointF(10, 10));
    EXPECT_EQ(Kel::rotationAnchorPoint(A::TopRight, r), QPointF(10, 0));
    // An unknown anchor falls back to the bottom middle.
    EXPECT_EQ(Kel::rotationAnchorPoint(static_cast<A>(12), r), QPointF(5, 20));

    struct Case
    {
        QPointF point;
        std::optional<A> anchor;
    };
    // The second point is off by about 1e-13 and must still match, so the search cannot compare
    // coordinates exactly.
    const Case cases[] = {{{10, 10}, A::Right}, {{10, 10.0000000000001}, A::Right}, {{3, 3}, std::nullopt},
                          {{0, 0}, A::TopLeft}, {{5, 10}, A::Center}};
    for (const Case &c : cases)
        EXPECT_EQ(Kel::findRotationAnchor(c.point, r), c.anchor) << c.point.x() << "," << c.point.y();
    // All nine points coincide on an empty rectangle: the first in value order wins.
    EXPECT_EQ(Kel::findRotationAnchor(QPointF(2, 2), QRectF(2, 2, 0, 0)), A::Bottom);
    EXPECT_EQ(Kel::rotationAnchorName(A::TopLeft), "Top-Left");
}
