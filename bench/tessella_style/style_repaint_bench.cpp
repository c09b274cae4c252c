// Repainting a full-HD table view and tree view with the program's style against Qt's Fusion
// style, both in this run; the "ratio" counters compare like with like (target: <= 2).

#include "palette/palette.h"
#include "style/style.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTableView>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

// With `nested`, each of the 60 rows gets one child under its first column, so an expanded tree
// shows 120 rows. The model takes ownership of the items.
std::unique_ptr<QStandardItemModel> makeModel(bool nested)
{
    auto model = std::make_unique<QStandardItemModel>(0, 8);
    for (int row = 0; row < 60; ++row) {
        QList<QStandardItem *> items;
        for (int column = 0; column < 8; ++column)
            items << new QStandardItem(QStringLiteral("Panel %1.%2").arg(row).arg(column));
        if (nested)
            items.first()->appendRow(new QStandardItem(QStringLiteral("Layer")));
        model->appendRow(items);
    }
    return model;
}

// The order of the members matters. A view owns neither its model nor its style, so both are
// declared before it and are destroyed after it.
template <class View>
struct ViewFixture
{
    std::unique_ptr<QStandardItemModel> model = makeModel(std::is_same<View, QTreeView>::value);
    std::unique_ptr<QStyle> style;
    View view;
    // The image has the size of the view, so one paint covers all of it. The premultiplied format
    // spares the raster painter a conversion.
    QImage target{1920, 1080, QImage::Format_ARGB32_Premultiplied};

    explicit ViewFixture(std::unique_ptr<QStyle> s)
        : style(std::move(s))
    {
        view.setStyle(style.get());
        view.setModel(model.get());
        view.setAlternatingRowColors(true);
        view.resize(1920, 1080);
        // QTableView has no expandAll(), so the branch must be dropped at compile time for the
        // table.
        if constexpr (std::is_same<View, QTreeView>::value)
            view.expandAll();
        // Polishing normally waits until a widget is first shown or drawn. Doing it here keeps
        // that one-time cost out of the first timed paint.
        view.ensurePolished();
    }
    // render() draws straight into the image before it returns, so the view never has to be shown.
    void paint() { view.render(&target); }
};

std::unique_ptr<QStyle> programStyle()
{
    return std::make_unique<Tessella::Style>(Tessella::themedPalette(Tessella::Theme::Dark));
}

std::unique_ptr<QStyle> fusionStyle()
{
    return std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")));
}

// Returns the total for all repetitions, not the mean. The steady clock cannot jump when the
// system time is changed.
double secondsFor(const std::function<void()> &work, int repetitions)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class View>
void repaint(benchmark::State &state, bool program)
{
    ViewFixture<View> f(program ? programStyle() : fusionStyle());
    for (auto _ : state)
        f.paint();
}

// Both views exist side by side and take turns, three paints each per iteration, so a slow spell
// of the machine affects both sums alike. The benchmark's own time therefore covers six paints,
// and only the counter compares the styles.
template <class View>
void ratio(benchmark::State &state)
{
    ViewFixture<View> subject(programStyle());
    ViewFixture<View> baseline(fusionStyle());
    double s = 0, b = 0;
    for (auto _ : state) {
        s += secondsFor([&] { subject.paint(); }, 3);
        b += secondsFor([&] { baseline.paint(); }, 3);
    }
    // The sums are divided, not the single rounds, which evens out noise: 0.6 s against 0.4 s
    // gives 1.5. Without a measured baseline the counter is 0 instead of a division by zero.
    state.counters["ratio"] = b > 0 ? s / b : 0;
}

void BM_TableRepaintProgramStyle(benchmark::State &state) { repaint<QTableView>(state, true); }
void BM_TableRepaintFusion(benchmark::State &state) { repaint<QTableView>(state, false); }
void BM_TableRatio(benchmark::State &state) { ratio<QTableView>(state); }
void BM_TreeRepaintProgramStyle(benchmark::State &state) { repaint<QTreeView>(state, true); }
void BM_TreeRepaintFusion(benchmark::State &state) { repaint<QTreeView>(state, false); }
void BM_TreeRatio(benchmark::State &state) { ratio<QTreeView>(state); }

// These lines only register the functions, before main starts. The views and styles are built when
// the benchmarks run, by which time the application exists.
BENCHMARK(BM_TableRepaintProgramStyle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRepaintFusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRepaintProgramStyle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRepaintFusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRatio)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept. The default has to be in place before the
    // QApplication reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Tessella::registerResources();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
