// The layout wizard's preview at its limit of 2000 fixtures against a baseline drawing the
// same grid in this executable, so that the "ratio" counter compares like with like (target
// <= 2).
//   BM_PreviewRatio: resize the grid (50 x 40 and 40 x 50 in turn), renumber it as a
//   serpentine and render it, against as many QGraphicsRectItems made again, numbered and
//   rendered with their numbers drawn the same way.

#include "layout_wizard_plan_scene.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Size of one grid cell, shared by the preview's layer template and the baseline's rectangles. 50
// x 40 cells cover 8000 x 3200 units, 40 x 50 cover 6400 x 4000.
const QSizeF kCell(160, 80);

// Returns the wall time of all the repeats together, not a mean, so two results may be divided
// only if both used the same count.
double secondsFor(const std::function<void()> &step, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The flag makes later calls return at once, since each PreviewFixture calls this and another pass
// would reset the databases under a show that is already made.
void makeShow()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    ShowObjects::registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::ChangeContext context;
    Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId,
                       Archive::ObjectPtr(std::make_unique<ShowObjects::FixtureDirectory>()));
    context.commit();
}

// The same outline, marker and centred number as the preview draws, on a plain rectangle.
class NumberedRect : public QGraphicsRectItem
{
public:
    NumberedRect(const QRectF &rect, const QBrush &brush, const QColor &text)
        : QGraphicsRectItem(rect)
        , m_text(text)
    {
        setBrush(brush);
    }
    void setNumber(uint32_t number)
    {
        m_number = number;
        setToolTip(QString::number(number));
        update();
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        QGraphicsRectItem::paint(painter, option, widget);
        // For a 160 x 80 cell the marker is a 10 x 10 square in the top left corner.
        painter->fillRect(QRectF(rect().topLeft(), QSizeF(rect().width() / 16, rect().height() / 8)), m_text);
        // A negative size means "not measured yet": the first item painted measures for all the
        // others, which is right only while they share one rectangle size and painter font.
        if (s_pointSize < 0) {
            const QFontMetricsF metrics(painter->font());
            // The tighter of height and width decides, with 2 units to spare. A 10 point font 18
            // high, with "2000" 28 wide, gives min(80 / 20, 160 / 30) = 4, so 40 points.
            s_pointSize = painter->font().pointSizeF()
                * std::min(rect().height() / (metrics.height() + 2),
                           rect().width() / (metrics.horizontalAdvance(QStringLiteral("2000")) + 2));
        }
        QFont font = painter->font();
        font.setPointSizeF(s_pointSize);
        painter->setFont(font);
        painter->setPen(m_text);
        painter->drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }
    static double s_pointSize;

private:
    QColor m_text;
    uint32_t m_number = 0;
};
double NumberedRect::s_pointSize = -1;

// The source is the items' present bounds because a scene's own growing rectangle does not shrink
// when the grid changes shape. A grid of 8000 x 3200 is scaled by about 0.16 to fit the 1280 x 800
// image.
void render(QGraphicsScene &scene, QImage &target)
{
    target.fill(Qt::black);
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(target.rect()), scene.itemsBoundingRect(), Qt::KeepAspectRatio);
}

struct PreviewFixture
{
    PreviewFixture()
    {
        makeShow();
        scene.setLayerTemplates({LayoutLayerTemplate{QRectF(QPointF(0, 0), kCell), QSize(16, 8), 0, QPointF()}}, kCell);
    }
    void step()
    {
        // Both shapes hold 2000 cells, so turning between them forces a real resize at each step
        // while the amount drawn stays the same.
        wide = !wide;
        scene.setDimensions(wide ? QSize(50, 40) : QSize(40, 50));
        scene.renumber(Layout::Horizontal, Pylon::BottomRightCorner, 3, 1);
        render(scene, target);
    }
    // The same work by hand: the items of the dropped columns go, those of the new rows come,
    // every item is numbered again and the scene is drawn.
    void stepBaseline()
    {
        baselineWide = !baselineWide;
        const QSize size = baselineWide ? QSize(50, 40) : QSize(40, 50);
        std::vector<NumberedRect *> kept;
        for (NumberedRect *item : grid) {
            // The position is turned back into column and row: an item at (7200, 400) is column
            // 45, row 5, which stays at 50 columns and goes at 40.
            const QPointF cell(item->pos().x() / kCell.width(), item->pos().y() / kCell.height());
            if (cell.x() < size.width() && cell.y() < size.height())
                kept.push_back(item);
            else
                delete item;
        }
        // Deleting an item also takes it out of the scene, so the grid must be replaced by the
        // survivors before it is read again. The scene owns the items; the grid just points at
        // them.
        grid = kept;
        std::vector<bool> filled(size_t(size.width() * size.height()), false);
        // Slots count row by row at the new width: column 3, row 2 at 40 columns is slot 83. The
        // items kept lie inside the new size, so the index stays in range.
        for (NumberedRect *item : grid)
            filled[size_t(int(item->pos().y() / kCell.height()) * size.width() + int(item->pos().x() / kCell.width()))] = true;
        for (int slot = 0; slot < int(filled.size()); ++slot) {
            if (filled[size_t(slot)])
                continue;
            auto *item = new NumberedRect(QRectF(QPointF(0, 0), kCell), scheme.brush(PlanColourScheme::UnselectedRole),
                                          scheme.textColourForRole(PlanColourScheme::UnselectedRole));
            // Reverses the slot sum, with whole-number division giving the row: slot 83 at 40
            // columns goes to (480, 160).
            item->setPos(kCell.width() * (slot % size.width()), kCell.height() * (slot / size.width()));
            baseline.addItem(item);
            grid.push_back(item);
        }
        uint32_t number = 1;
        for (NumberedRect *item : grid)
            item->setNumber(number++);
        // Forces one new font measurement per render, so its cost is part of each baseline step.
        NumberedRect::s_pointSize = -1;
        render(baseline, target);
    }

    PlanColourScheme scheme = PlanColourScheme::dark();
    // Built from the scheme, which must therefore stay declared above it.
    LayoutWizardPlanScene scene{scheme};
    QGraphicsScene baseline;
    QImage target{1280, 800, QImage::Format_ARGB32_Premultiplied};
    bool wide = false;
    bool baselineWide = false;
    std::vector<NumberedRect *> grid;
};

void BM_PreviewStep(benchmark::State &state)
{
    PreviewFixture f;
    for (auto _ : state)
        f.step();
}
BENCHMARK(BM_PreviewStep)->Unit(benchmark::kMillisecond);

void BM_PreviewBaseline(benchmark::State &state)
{
    PreviewFixture f;
    for (auto _ : state)
        f.stepBaseline();
}
BENCHMARK(BM_PreviewBaseline)->Unit(benchmark::kMillisecond);

void BM_PreviewRatio(benchmark::State &state)
{
    PreviewFixture f;
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        // Subject and baseline take turns within an iteration, so a change in the machine's speed
        // falls on both. Each flips its own flag three times, so the two go through the same
        // sequence of shapes.
        subject += secondsFor([&] { f.step(); }, 3);
        baseline += secondsFor([&] { f.stepBaseline(); }, 3);
    }
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
}
BENCHMARK(BM_PreviewRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed. A value already
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
