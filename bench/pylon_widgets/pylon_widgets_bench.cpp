// Repainting the widget library's picture and label against what they replace, each pair run
// in this executable so the reported "ratio" counters compare like with like
// (targets: picture <= 0.2, label <= 1.2).

#include "labels/elided_label.h"
#include "labels/static_svg_widget.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

// A picture with enough shapes that rendering it costs something, as the splash and about
// pictures do.
QByteArray pictureSvg()
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200' viewBox='0 0 400 200'>";
    for (int i = 0; i < 200; ++i) {
        // Plain arithmetic on i gives the same picture in every run, with centres inside the view
        // box: i = 10 gives cx 380, cy 180 and r 4. The fill stays within six hex digits up to i =
        // 199.
        svg += QByteArray("<circle cx='") + QByteArray::number(10 + (i * 37) % 380) + "' cy='"
            + QByteArray::number(10 + (i * 53) % 180) + "' r='" + QByteArray::number(3 + i % 9)
            + "' fill='#" + QByteArray::number(0x203040 + i * 0x010203, 16).right(6) + "' stroke='#112233'/>";
    }
    svg += "</svg>";
    return svg;
}

// Gives both contenders the same SVG file, the same 400 x 200 size and the same target image. The
// directory is declared first, so it is removed only after the widget and renderer are gone.
struct PictureFixture
{
    QTemporaryDir dir;
    QString path;
    StaticSvgWidget widget;
    QSvgRenderer renderer;
    QImage target{400, 200, QImage::Format_ARGB32_Premultiplied};

    PictureFixture()
    {
        path = dir.path() + "/picture.svg";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(pictureSvg());
        // Closing flushes the buffered bytes, so both loads below find the complete picture on
        // disk.
        file.close();
        widget.load(path);
        widget.resize(400, 200);
        renderer.load(path);
    }

    void paintWidget()
    {
        // Cleared here and in renderEachTime() alike, so the cost of clearing weighs on both sides
        // and no frame blends over the last one.
        target.fill(Qt::transparent);
        widget.render(&target);
    }

    void renderEachTime()
    {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        renderer.render(&painter, QRectF(0, 0, 400, 200));
    }
};

// Both labels are initialised from text, which therefore has to stay declared before them. They
// share size and target, so only the painting differs.
struct LabelFixture
{
    const QString text = QStringLiteral("Controller R6-UD 10.0.0.17 \xe2\x80\x94 module 12 of 48, firmware 6.1.0");
    ElidedLabel elided{text};
    QLabel plain{text};
    QImage target{300, 30, QImage::Format_ARGB32_Premultiplied};

    LabelFixture()
    {
        elided.resize(300, 30);
        plain.resize(300, 30);
    }
    void paintElided() { elided.render(&target); }
    void paintPlain() { plain.render(&target); }
};

// Returns the total for all repetitions, not the time of one. The call through std::function costs
// the same for both sides of a ratio.
double secondsFor(const std::function<void()> &work, int repetitions)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StaticSvgWidgetRepaint(benchmark::State &state)
{
    PictureFixture f;
    for (auto _ : state)
        f.paintWidget();
}
BENCHMARK(BM_StaticSvgWidgetRepaint)->Unit(benchmark::kMicrosecond);

void BM_SvgRendererEachTime(benchmark::State &state)
{
    PictureFixture f;
    for (auto _ : state)
        f.renderEachTime();
}
BENCHMARK(BM_SvgRendererEachTime)->Unit(benchmark::kMicrosecond);

// The cached picture's repaint as a fraction of rendering the SVG each time.
void BM_PictureRatio(benchmark::State &state)
{
    PictureFixture f;
    double subject = 0;
    double baseline = 0;
    // Each iteration times 20 repaints of one kind and then 20 of the other, so a change in
    // machine speed during the run touches both sums. The benchmark's own reported time covers
    // both; the counter is the figure to read.
    for (auto _ : state) {
        subject += secondsFor([&] { f.paintWidget(); }, 20);
        baseline += secondsFor([&] { f.renderEachTime(); }, 20);
    }
    // Sums over all iterations are divided, not averaged per iteration: 2 ms against 10 ms gives
    // 0.2. A baseline of zero reports 0 instead of dividing by it.
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
}
BENCHMARK(BM_PictureRatio)->Unit(benchmark::kMillisecond);

void BM_ElidedLabelRepaint(benchmark::State &state)
{
    LabelFixture f;
    for (auto _ : state)
        f.paintElided();
}
BENCHMARK(BM_ElidedLabelRepaint)->Unit(benchmark::kMicrosecond);

void BM_QLabelRepaint(benchmark::State &state)
{
    LabelFixture f;
    for (auto _ : state)
        f.paintPlain();
}
BENCHMARK(BM_QLabelRepaint)->Unit(benchmark::kMicrosecond);

// The eliding label's repaint as a multiple of a plain label with the same text.
void BM_LabelRatio(benchmark::State &state)
{
    LabelFixture f;
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        // Interleaved as in BM_PictureRatio, with blocks of 50 repaints.
        subject += secondsFor([&] { f.paintElided(); }, 50);
        baseline += secondsFor([&] { f.paintPlain(); }, 50);
    }
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
}
BENCHMARK(BM_LabelRatio)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // already set in the environment is kept, so the benchmarks can still run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
