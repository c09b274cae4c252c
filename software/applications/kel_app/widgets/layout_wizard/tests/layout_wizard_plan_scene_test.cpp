/*
 * Exercises the preview scene on its own, without the wizard around it. Each test sizes the grid,
 * has it numbered from a corner in a direction, and then reads the result back through the items,
 * the creation records or the signals. The scene gets one layer template of 160 x 80 with 16 x 8
 * pixels, so cell positions in the expectations are multiples of 160 and 80. The show matters only
 * where taken numbers are reported. The last test paints a single fixture item into an image and
 * probes its pixels.
 */
#include "layout_wizard_plan_scene.h"

#include "layout_test_show.h"

#include <QSignalSpy>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace LayoutTest;

namespace {

class PlanSceneTest : public LayoutShowTest
{
protected:
    void SetUp() override
    {
        LayoutShowTest::SetUp();
        scene = std::make_unique<LayoutWizardPlanScene>(PlanColourScheme::dark());
        scene->setLayerTemplates({LayoutLayerTemplate{QRectF(0, 0, 160, 80), QSize(16, 8), 0, QPointF()}}, QSizeF(160, 80));
    }
    void TearDown() override
    {
        // The scene goes first because it checks its numbers against the show, which the base
        // class then takes down.
        scene.reset();
        LayoutShowTest::TearDown();
    }

    // The numbers row by row from the top, each row left to right.
    std::vector<std::vector<uint32_t>> numbers() const
    {
        std::vector<std::vector<uint32_t>> rows(size_t(scene->rowCount()));
        for (int row = 0; row < scene->rowCount(); ++row)
            for (int column = 0; column < scene->columnCount(); ++column)
                rows[size_t(row)].push_back(scene->itemAt(row, column)->number());
        return rows;
    }

    std::unique_ptr<LayoutWizardPlanScene> scene;
};

TEST_F(PlanSceneTest, NumbersRunAsASerpentineFromTheCorner)
{
    using R = std::vector<std::vector<uint32_t>>;
    // A band is the number of rows, or of columns when vertical, that one serpentine covers; 0
    // means the whole grid. Each new band starts again at the corner's side. With bands of 3 rows
    // from the bottom left on a 2 x 5 grid, the rows run 1 2, then 4 3, then 5 6; the next band
    // begins at the left again with 7 8 rather than turning back from 6.
    struct Case
    {
        const char *what;
        QSize size;
        Layout::Direction direction;
        Pylon::Corner corner;
        int band;
        uint16_t start;
        R expected;
    };
    // The start is lowered when the grid would pass 65535: six fixtures from 65533 would end at
    // 65538, so numbering begins at 65535 - 5 = 65530.
    const Case cases[] = {
        {"top left", {4, 4}, Layout::Horizontal, Pylon::TopLeftCorner, 0, 1,
         {{1, 2, 3, 4}, {8, 7, 6, 5}, {9, 10, 11, 12}, {16, 15, 14, 13}}},
        {"rows of one", {4, 2}, Layout::Horizontal, Pylon::TopLeftCorner, 1, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"top right", {3, 2}, Layout::Horizontal, Pylon::TopRightCorner, 0, 1, {{3, 2, 1}, {4, 5, 6}}},
        {"bottom left", {3, 2}, Layout::Horizontal, Pylon::BottomLeftCorner, 0, 1, {{6, 5, 4}, {1, 2, 3}}},
        {"bottom right, start 10", {3, 2}, Layout::Horizontal, Pylon::BottomRightCorner, 0, 10, {{13, 14, 15}, {12, 11, 10}}},
        {"vertical top left", {2, 3}, Layout::Vertical, Pylon::TopLeftCorner, 0, 1, {{1, 6}, {2, 5}, {3, 4}}},
        {"vertical bottom right in bands of 2", {4, 2}, Layout::Vertical, Pylon::BottomRightCorner, 2, 1,
         {{7, 6, 3, 2}, {8, 5, 4, 1}}},
        {"bands of 3 rows from the bottom", {2, 5}, Layout::Horizontal, Pylon::BottomLeftCorner, 3, 1,
         {{10, 9}, {7, 8}, {5, 6}, {4, 3}, {1, 2}}},
        {"vertical top right, bands of 1", {3, 2}, Layout::Vertical, Pylon::TopRightCorner, 1, 1, {{5, 3, 1}, {6, 4, 2}}},
        {"a start too close to the highest number moves down", {3, 2}, Layout::Horizontal, Pylon::TopLeftCorner, 0,
         65533, {{65530, 65531, 65532}, {65535, 65534, 65533}}},
        {"the highest number last", {3, 2}, Layout::Horizontal, Pylon::TopLeftCorner, 0, 65530,
         {{65530, 65531, 65532}, {65535, 65534, 65533}}},
    };
    for (const Case &c : cases) {
        // Emptying the grid drops the items of the previous case, which a plain resize would keep
        // along with their numbers.
        scene->setDimensions(QSize(0, 0));
        scene->setDimensions(c.size);
        scene->renumber(c.direction, c.corner, c.band, c.start);
        EXPECT_EQ(numbers(), c.expected) << c.what;
    }
}

TEST_F(PlanSceneTest, ResizingKeepsItemsAndReusesLowestNumbers)
{
    scene->setDimensions(QSize(2, 2));
    scene->renumber(Layout::Horizontal, Pylon::TopLeftCorner, 0, 1);
    // Cell (1, 1) exists in both sizes, so the same item must survive, not merely an equal one.
    QGraphicsItem *kept = scene->itemAt(1, 1);
    scene->setDimensions(QSize(3, 3));
    EXPECT_EQ(scene->itemAt(1, 1), kept);
    EXPECT_EQ(scene->items().size(), 9);
    // New row first, then the new column of the old rows, each with the lowest free number.
    EXPECT_EQ(numbers(), (std::vector<std::vector<uint32_t>>{{1, 2, 8}, {4, 3, 9}, {5, 6, 7}}));
    // Row 2 starts at 2 x 80 = 160.
    EXPECT_EQ(scene->itemAt(2, 0)->pos(), QPointF(0, 160));

    scene->setDimensions(QSize(1, 1));
    EXPECT_EQ(scene->items().size(), 1);
    scene->setDimensions(QSize(2, 1));
    EXPECT_EQ(scene->itemAt(0, 1)->number(), 2u) << "the numbers of removed items are free again";
}

TEST_F(PlanSceneTest, ReportsNumbersTakenByTheShow)
{
    addFixture(12);
    scene->setDimensions(QSize(2, 2));
    // Attached after the grid is sized, so only the three renumber() calls are counted.
    QSignalSpy conflicts(scene.get(), &LayoutWizardPlanScene::numberConflictStatusChanged);
    scene->renumber(Layout::Horizontal, Pylon::TopLeftCorner, 0, 9);
    scene->renumber(Layout::Horizontal, Pylon::TopLeftCorner, 0, 13);
    scene->renumber(Layout::Horizontal, Pylon::TopLeftCorner, 0, 8);
    // Every renumbering reports its status, even when it is the same as before: the second and
    // third are both free of conflicts. The four fixtures take 9 to 12, 13 to 16 and 8 to 11 in
    // turn.
    ASSERT_EQ(conflicts.count(), 3);
    EXPECT_TRUE(conflicts.at(0).at(0).toBool());
    EXPECT_FALSE(conflicts.at(1).at(0).toBool());
    EXPECT_FALSE(conflicts.at(2).at(0).toBool()) << "8 to 11 stay below 12";
}

TEST_F(PlanSceneTest, CreationRecordsInNumberOrder)
{
    scene->setDimensions(QSize(3, 2));
    scene->renumber(Layout::Vertical, Pylon::BottomRightCorner, 0, 5);
    const auto all = scene->allCreateInfos();
    ASSERT_EQ(all.size(), 6);
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].fixtureNumber, 5 + i);
    // Vertical numbering from the bottom right gives the lowest number to column 2, row 1, at 2 x
    // 160 and 1 x 80.
    EXPECT_EQ(all[0].layers.at(0).offset, QPointF(320, 80)) << "bottom right cell";
    EXPECT_EQ(all[0].layers.at(0).size, QSize(16, 8));
    EXPECT_EQ(all[0].layers.at(0).intensity, 0xFFFF);
    // The scene was given layer templates only, so the records carry a default type key.
    EXPECT_EQ(all[0].typeKey, FixtureTypeKey());

    const auto some = scene->createInfosForNumbers({7, 99, 5});
    ASSERT_EQ(some.size(), 2) << "numbers without an item are skipped";
    // The records come in the order asked for, not in number order.
    EXPECT_EQ(some[0].fixtureNumber, 7);
    EXPECT_EQ(some[1].fixtureNumber, 5);
}

TEST_F(PlanSceneTest, ClicksAndHighlights)
{
    scene->setDimensions(QSize(2, 1));
    scene->renumber(Layout::Horizontal, Pylon::TopLeftCorner, 0, 1);
    scene->setHighlightedNumbers({2});
    EXPECT_FALSE(scene->itemAt(0, 0)->isHighlighted());
    EXPECT_TRUE(scene->itemAt(0, 1)->isHighlighted());

    LayoutWizardPlanView view(scene.get());
    view.resize(400, 200);
    view.show();
    view.fitScene();
    QSignalSpy clicks(scene.get(), &LayoutWizardPlanScene::fixtureClicked);
    // The second cell spans x from 160 to 320, so this is its centre. The view has to be sized,
    // shown and fitted before the mapping, or the point would belong to another transform.
    const QPoint at = view.mapFromScene(QPointF(240, 40));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 2);
}

TEST_F(PlanSceneTest, MarkerCellIsAQuarterForTinyFixtures)
{
    const PlanColourScheme scheme = PlanColourScheme::dark();
    struct Case
    {
        QSize pixels;
        // With 2 x 2 pixels a pixel cell is 50 x 50 and reaches (40, 40). With 3 x 1 it is only
        // about 33 wide, and with 1 x 1 it would fill the layer, so there the marker has to be
        // smaller than a pixel.
        bool markerAt40; // the marker covers (40, 40) of a 100 x 100 layer
    } cases[] = {{{2, 2}, true}, {{1, 1}, false}, {{3, 1}, false}};
    for (const Case &c : cases) {
        LayoutWizardPlanFixture item(scheme);
        // The number's digits could otherwise colour one of the probed points.
        item.setShowNumber(false);
        item.addLayer({QRectF(0, 0, 100, 100), c.pixels, 0, QPointF()});
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        item.paint(&painter, nullptr, nullptr);
        painter.end();
        // The far corner lies outside the marker in each case and gives the plain colour to
        // compare with.
        const QRgb body = image.pixel(80, 80);
        EXPECT_NE(image.pixel(4, 4), body) << "the marker sits at the top left";
        EXPECT_EQ(image.pixel(40, 40) != body, c.markerAt40) << c.pixels.width() << "x" << c.pixels.height();
    }
}

} // namespace
