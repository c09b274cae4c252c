/*
 * Checks the unit mappers against real QDoubleSpinBox widgets: what text a length in millimetres
 * becomes, and what length is read back. Each test first sets the show's pixel scale through
 * ShowScale, then creates mappers, because a mapper copies that scale when it is made. Further
 * tests type into a box as an operator would, and check that the cache hands out one mapper per
 * unit and passes on a new scale.
 */
#include "kel_app/main/services/units_mapper.h"

#include "kel_app/main/show_values.h"

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Holds the show's scale for one test. The values are shared by the whole program, so the
// destructor resets them, also when an ASSERT leaves the test early.
struct ShowScale {
    ShowScale(uint8_t mode, double pitch)
    {
        ShowValues::setCurrentInterpolationMode(mode);
        ShowValues::setCurrentPixelPitch(pitch);
    }
    ~ShowScale() { ShowValues::reset(); }
};

// A spin box as the property editors use it: wide range, configured by the mapper.
std::unique_ptr<QDoubleSpinBox> configuredBox(const UnitsMapper &mapper)
{
    // The range is widened first because Qt's default ends at 99.99 and setValue clamps to the
    // range without any notice.
    auto box = std::make_unique<QDoubleSpinBox>();
    box->setRange(-1e9, 1e9);
    mapper.configureSpinBox(box.get());
    return box;
}

} // namespace

TEST(UnitsMapperTest, ShowsMillimetresInTheChosenUnit)
{
    const struct {
        const char *name;
        unsigned unit;
        uint8_t mode;
        double millimetres;
        double exactUnits;  // millimetres x the unit's factor
        const char *text;   // what the operator sees
        int decimals;
        double step;
    } cases[] = {
        {"mm", Millimeters, 0, 12.346, 12.346, "12.35mm", 2, 1.0},
        {"pixels real world", Pixels, 0, 52.1, 10.0, "10.00px", 2, 1.0},
        {"pixels one-to-one", Pixels, 1, 52.1, 10.0, "10px", 0, 1.0},
        {"inches use 0.0393700787, not 1/25.4", Inches, 0, 25.4, 0.99999999898, "1.00\"", 2, 1.0},
        {"feet", Feet, 0, 1000.0, 3.2808398916666666, "3'", 0, 1.0},
        {"meters", Meters, 0, 1234.6, 1.2346, "1.235m", 3, 0.1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before create(), which reads mode and pitch once. With a pitch of 5.21, 52.1
        // mm make 10 pixels.
        const ShowScale scale(c.mode, 5.21);
        const auto mapper = UnitsMapper::create(c.unit);
        ASSERT_TRUE(mapper);
        EXPECT_NEAR(c.millimetres * mapper->unitsPerMillimetre(), c.exactUnits, 1e-12);

        auto box = configuredBox(*mapper);
        // Attached after the box is configured, so it counts signals from setValue alone.
        QSignalSpy changed(box.get(), qOverload<double>(&QDoubleSpinBox::valueChanged));
        mapper->setValue(box.get(), c.millimetres);
        EXPECT_EQ(changed.count(), 0) << "setting from the program must not look like an edit";
        EXPECT_EQ(box->decimals(), c.decimals);
        EXPECT_DOUBLE_EQ(box->singleStep(), c.step);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.text));
        // Read back: the millimetres again, up to the box's rounding.
        const double rounding = 0.5 * std::pow(10.0, -c.decimals) / mapper->unitsPerMillimetre();
        // For meters, 1234.6 mm shows as 1.235 and reads back as 1235 mm: 0.4 mm off, within the
        // 0.5 mm allowed.
        EXPECT_NEAR(mapper->value(box.get()), c.millimetres, rounding + 1e-9);
    }
}

TEST(UnitsMapperTest, OperatorTypingIsReadBackInMillimetres)
{
    const ShowScale scale(0, 5.21);
    const auto inches = UnitsMapper::create(Inches);
    auto box = configuredBox(*inches);
    inches->setMaximum(box.get(), 254.0);
    // 254 mm is 9.99999999 in, shown as 10.00: read back up to that rounding.
    EXPECT_NEAR(inches->maximum(box.get()), 254.0, 0.005 / 0.0393700787);
    box->show();

    // Selecting the old number makes the typed one replace it.
    box->selectAll();
    QTest::keyClicks(box.get(), QStringLiteral("2.5"));
    QTest::keyClick(box.get(), Qt::Key_Enter);
    EXPECT_NEAR(inches->value(box.get()), 2.5 / 0.0393700787, 1e-9);

    QTest::keyClick(box.get(), Qt::Key_Down);
    EXPECT_NEAR(inches->value(box.get()), 1.5 / 0.0393700787, 1e-9) << "one step is one inch";

    // The box stops at its maximum: 10.00 in, about 254 mm.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(box.get(), Qt::Key_Up);
    // From 1.5 the ninth press would reach 10.5 and is held at 10.00; the other three change
    // nothing.
    EXPECT_NEAR(inches->value(box.get()), 254.0, 0.005 / 0.0393700787);
}

TEST(UnitsMapperTest, CacheKeepsOneMapperPerUnitAndRescalesThemAll)
{
    const ShowScale scale(0, 5.21);
    UnitsMapperCache cache;
    UnitsMapper *pixels = cache.mapper(Pixels);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(cache.mapper(Pixels), pixels);
    // Asked twice on purpose: the first call stores a null entry, the second finds it.
    EXPECT_EQ(cache.mapper(5), nullptr);
    EXPECT_EQ(cache.mapper(5), nullptr);
    EXPECT_EQ(UnitsMapper::create(5), nullptr);

    cache.setPixelScale(1, 8.0);
    // Configured after the scale changed, as decimals are chosen at that moment: mode 1 gives
    // none, and 80 mm at 8.0 per pixel is 10.
    auto box = configuredBox(*pixels);
    pixels->setValue(box.get(), 80.0);
    EXPECT_EQ(box->text(), QStringLiteral("10px"));
    EXPECT_EQ(cache.mapper(Millimeters)->dotPitch(), 5.21) << "a mapper made later takes the show's scale";
}
