// The bank metadata preview against the calibration service over emulated devices.
#include "calibration_metadata_preview_widget.h"
#include "calibration_test_show.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Calibration;
using namespace CalibrationTest;

namespace {

// Writes the word low byte first: 3127 is 0x0C37, so 0x37 goes to offset and 0x0C to the byte
// after it.
void setWord(CalibrationPacket& packet, int offset, uint16_t value)
{
    packet.header()[offset] = uint8_t(value);
    packet.header()[offset + 1] = uint8_t(value >> 8);
}

// Gives two selected fixtures identical factory metadata, so that a test can make them disagree by
// stamping one of them again.
class MetadataPreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        show = std::make_shared<Show>();
        show->types[1] = makeType(1, false);
        tweaker = std::make_unique<CalibrationTweaker>(std::make_unique<FakeEnvironment>(show));
        tweaker->activate();
        for (const uint32_t id : {3u, 7u})
            addFixture(*show, id, 1);
        Pylon::bitvector bits(64);
        bits.set(3, true);
        bits.set(7, true);
        tweaker->onSelectionChanged({}, {{1, bits}});
        QCoreApplication::processEvents();
        // stamp() uses the result of findFixtureTweaker() unchecked, so the fixtures are selected
        // before their banks are filled.
        for (const uint32_t id : {3u, 7u})
            stamp(id, {12, 12, 2026, 20, 15, 30}, 3127);
        preview = std::make_unique<CalibrationMetadataPreviewWidget>(nullptr, tweaker.get());
        preview->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void stamp(uint32_t fixture, std::array<uint16_t, 6> date, uint16_t whiteCy)
    {
        CalibrationPacket& bank = tweaker->findFixtureTweaker(fixture, 0)->moduleCalibration(0).factory;
        // Six words from offset 50 to 61: day, month, year, hour, minute, second.
        for (int i = 0; i < 6; ++i)
            setWord(bank, 50 + 2 * i, date[size_t(i)]);
        // Twelve words from offset 62 to 85 with the values 100 to 1200, each different so that a
        // swapped label would show.
        for (int i = 0; i < 12; ++i)
            setWord(bank, 62 + 2 * i, uint16_t(100 * (i + 1)));
        // Offset 66 is the third of those words (62 + 2 * 2), so this replaces the 300. The white
        // temperature follows the last of them at 86.
        setWord(bank, 66, whiteCy);
        setWord(bank, 86, 6500);
    }

    QStringList values() const
    {
        QStringList out;
        // Reads row by row, the order in which stamp() numbers the words.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                out << preview->targetLabel(row, column)->text();
        return out;
    }

    std::shared_ptr<Show> show;
    std::unique_ptr<CalibrationTweaker> tweaker;
    std::unique_ptr<CalibrationMetadataPreviewWidget> preview;
};

} // namespace

TEST_F(MetadataPreview, ShowsWhatEveryEditedPanelAgreesOn)
{
    EXPECT_TRUE(preview->dateLabel()->text().isEmpty()) << "no bank chosen yet";
    EXPECT_TRUE(preview->whiteTemperatureLabel()->text().isEmpty());

    // Bank type 0 selects the factory bank, the one stamp() writes.
    preview->setBankType(0);
    EXPECT_EQ(preview->whiteTemperatureLabel()->text(), QStringLiteral("6500K"));
    EXPECT_EQ(values().join(','), QStringLiteral("100,200,3127,400,500,600,700,800,900,1000,1100,1200"));
    EXPECT_EQ(preview->dateLabel()->text(), QStringLiteral("Saturday December 12 20:15:30 2026"));

    preview->setLocale(QLocale(QLocale::German, QLocale::Germany));
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(preview.get(), &change);
    // Only the day and month names follow the locale; the order of the parts stays the same.
    EXPECT_EQ(preview->dateLabel()->text(), QStringLiteral("Samstag Dezember 12 20:15:30 2026"));

    // stamp() changes the packet's bytes directly and the service does not notice, so an edit has
    // to follow before the preview reads them again. Temperature and date are still equal on both
    // fixtures, yet they empty as well: the metadata is shown as a whole or not at all.
    stamp(7, {12, 12, 2026, 20, 15, 30}, 3128);
    tweaker->discardSelectedAdjustments(); // any edit refreshes
    EXPECT_TRUE(preview->whiteTemperatureLabel()->text().isEmpty()) << "one Cy differs";
    EXPECT_EQ(values().join(QString()), QString());
    EXPECT_TRUE(preview->dateLabel()->text().isEmpty());
}

TEST_F(MetadataPreview, ABankDateThatIsNoDateShowsEmpty)
{
    // 31 February at hour 99 is the same on both fixtures, so the panels agree and only the date
    // is left empty.
    for (const uint32_t id : {3u, 7u})
        stamp(id, {31, 2, 2026, 99, 0, 0}, 3127);
    preview->setBankType(0);
    EXPECT_TRUE(preview->dateLabel()->text().isEmpty());
    EXPECT_EQ(preview->whiteTemperatureLabel()->text(), QStringLiteral("6500K"));
    preview->setBankType(2);
    EXPECT_TRUE(preview->whiteTemperatureLabel()->text().isEmpty()) << "no field adjusted bank read";
}
