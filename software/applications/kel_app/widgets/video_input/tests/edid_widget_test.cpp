// The EDID mode table: groups by aspect ratio, shared rate columns, selection.
#include "widgets/video_input/edid_widget.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using ShowObjects::EdidResolution;

namespace {

EdidResolution mode(uint32_t w, uint32_t h, float rate)
{
    EdidResolution m;
    m.hRes = w;
    m.vRes = h;
    m.rate = rate;
    return m;
}

TEST(EdidAspect, ReducedRatiosWithTheCommonNames)
{
    struct Case
    {
        EdidResolution mode;
        std::pair<uint32_t, uint32_t> ratio;
    };
    // The expected names are not always the fully reduced ratio: 1920x1200 reduces to 8:5 but
    // counts as 16:10, and 4096x2160 reduces to 256:135 but counts as 17:9. 1366x768 has no common
    // name and stays at 683:384. A rate of 0 gives {0, 0} whatever the size.
    const Case cases[] = {
        {mode(1920, 1080, 60), {16, 9}},   {mode(1920, 1200, 60), {16, 10}}, {mode(4096, 2160, 30), {17, 9}},
        {mode(1366, 768, 60), {683, 384}}, {mode(1280, 1024, 60), {5, 4}},   {mode(1920, 1080, 0), {0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(edidAspectRatio(c.mode), c.ratio) << c.mode.hRes << "x" << c.mode.vRes;
}

TEST(EdidTable, GroupsShareTheRateColumnsAndOnlyOfferedModesCount)
{
    // The rates 50 and 60 form the columns of both groups, so the 5:4 group gets two boxes
    // although it offers one mode. That makes four boxes drawn, while boxes() holds the three
    // offered modes.
    EdidWidget widget({mode(1920, 1080, 50), mode(1920, 1080, 60), mode(1280, 1024, 60)});
    const auto &groups = widget.table()->groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->title(), QStringLiteral("5:4"));
    EXPECT_EQ(groups[1]->title(), QStringLiteral("16:9"));
    const QList<QCheckBox *> fiveFour = groups[0]->findChildren<QCheckBox *>();
    ASSERT_EQ(fiveFour.size(), 2);
    EXPECT_EQ(std::count_if(fiveFour.begin(), fiveFour.end(), [](QCheckBox *b) { return !b->isEnabled(); }), 1)
        << "1280x1024 at 50 Hz is not offered";
    EXPECT_EQ(widget.table()->boxes().size(), 3u);

    // 800x600 is not among the offered modes, so selecting it leaves no trace in the result.
    widget.setSelectedResolutions({mode(1920, 1080, 60), mode(800, 600, 60)});
    EXPECT_EQ(widget.selectedResolutions(), (std::set<EdidResolution>{mode(1920, 1080, 60)}));
    QTest::mouseClick(widget.selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(widget.selectedResolutions().size(), 3u);
    for (QCheckBox *b : fiveFour)
        if (!b->isEnabled())
            EXPECT_FALSE(b->isChecked()) << "a disabled box never changes";
    QTest::mouseClick(widget.clearAllButton(), Qt::LeftButton);
    EXPECT_TRUE(widget.selectedResolutions().empty());
}

TEST(EdidTable, NothingOfferedNothingSelected)
{
    EdidWidget widget({});
    EXPECT_TRUE(widget.table()->groups().empty());
    EXPECT_TRUE(widget.selectedResolutions().empty());
}

} // namespace
