/*
 * Checks how plan positions and rotations turn into MVR positions and angles, and back. The first
 * tests compare the export side with fixed values for each mode and rotation type. The last one
 * sends export results through a matrix rounded as in a file and then through the import side,
 * which must return the starting values. The fixed values are needed because a round trip alone
 * would also pass if both directions shared one mistake.
 */
#include "kel_app/appengine/mvr/mvr_conversions.h"
#include "kel_app/appengine/mvr/mvr_mapping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MvrMapping, PlanPositionsMapPerMode)
{
    struct Case { uint8_t mode; QVector3D mvr; };
    // The plan point is (100, 50) throughout. In mode 1 its x becomes -y and its y becomes -z,
    // giving (0, -100, -50); in mode 4 y becomes -y and z stays 0.
    const Case cases[] = {{0, {100, 0, -50}}, {1, {0, -100, -50}}, {2, {-100, 0, -50}},
                          {3, {0, 100, -50}}, {4, {100, -50, 0}},  {5, {100, 50, 0}},
                          {9, {100, 0, -50}}}; // a damaged mode maps as Front
    for (const Case &c : cases) {
        EXPECT_EQ(MvrExport::mapPosition(100, 50, c.mode), c.mvr) << int(c.mode);
        const Mvr::RotationAngles none;
        // Mode 9 is checked on export only, since the way back is tested just for the modes 0 to
        // 5.
        if (c.mode <= 5)
            EXPECT_EQ(MvrImport::mapPosition(c.mvr, none, 0, c.mode, nullptr).centre, QPointF(100, 50)) << int(c.mode);
    }
}

TEST(MvrMapping, RotationsPerTypeAndMode)
{
    EXPECT_EQ(MvrExport::mvrRotation(MvrMapping::YokeFixture, 30, 0), QVector3D(0, -30, 180));
    EXPECT_EQ(MvrExport::mvrRotation(MvrMapping::Vertical, 30, 5), QVector3D(0, 0, 120));
    EXPECT_EQ(MvrExport::mvrRotation(MvrMapping::Horizontal, 30, 4), QVector3D(180, 0, -30));
    EXPECT_EQ(MvrExport::mvrRotation(MvrMapping::Vertical, 30, 1), QVector3D(90, 60, 90));
    EXPECT_EQ(MvrExport::mvrRotation(7, 30, 0), QVector3D(0, 0, 0));
}

TEST(MvrMapping, ZeroHeadOffsetLeavesThePlaceAlone)
{
    for (uint8_t mode = 0; mode < 6; ++mode)
        EXPECT_EQ(MvrExport::compensateHeadOffset({1, 2, 3}, {}, {0, -30, 180}, mode), QVector3D(1, 2, 3));
}

// What the file holds: six decimals per value.
MvrGdtf::TransformMatrixValue asWritten(MvrGdtf::TransformMatrixValue m)
{
    for (double *v : {&m.ux, &m.uy, &m.uz, &m.vx, &m.vy, &m.vz, &m.wx, &m.wy, &m.wz, &m.ox, &m.oy, &m.oz})
        *v = std::round(*v * 1e6) / 1e6;
    return m;
}

// Every whole degree of every rotation type in every mode comes back as exported, and so
// does the place, a yoke's head offset included.
TEST(MvrMapping, EveryWholeDegreeAndPlaceRoundTrips)
{
    const QVector3D head(0, 0, -179.822f);
    const QPointF plan(1234, 567);
    int wrongRotations = 0, wrongPlaces = 0;
    // The angles run from -179 to 180 so that each direction occurs once: -180 is the same
    // direction as 180 and could not come back as a distinct number.
    for (uint8_t type = 0; type < 3; ++type)
        for (uint8_t mode = 0; mode < 6; ++mode)
            for (int r = -179; r <= 180; ++r) {
                const QVector3D euler = MvrExport::mvrRotation(type, r, mode);
                QVector3D position = MvrExport::mapPosition(plan.x(), plan.y(), mode);
                const bool yoke = type == MvrMapping::YokeFixture;
                // The offset is compensated with the same angles that go into the matrix, and the
                // import gets the same head, so the two corrections must cancel out.
                if (yoke)
                    position = MvrExport::compensateHeadOffset(position, head, euler, mode);
                const MvrGdtf::TransformMatrixValue m = asWritten(Mvr::toMvrMatrix(position, euler));
                const Mvr::RotationAngles zyx = Mvr::rotationFromAngles(Mvr::toEulerDegrees(m));
                const MvrImport::PlanPlacement back =
                    MvrImport::mapPosition(Mvr::positionFromMatrix(m), zyx, type, mode, yoke ? &head : nullptr);
                // The counter rises on each mismatch but only the first ten are printed, so the
                // final check still shows the full total.
                if (back.rotation != r && wrongRotations++ < 10)
                    ADD_FAILURE() << "type " << int(type) << " mode " << int(mode) << " r " << r << " came back as "
                                  << back.rotation;
                if ((std::fabs(back.centre.x() - plan.x()) > 0.01 || std::fabs(back.centre.y() - plan.y()) > 0.01) &&
                    wrongPlaces++ < 10)
                    ADD_FAILURE() << "type " << int(type) << " mode " << int(mode) << " r " << r << " placed at "
                                  << back.centre.x() << "," << back.centre.y();
            }
    EXPECT_EQ(wrongRotations, 0);
    EXPECT_EQ(wrongPlaces, 0);
}

} // namespace
