// Opening the device and firmware library dialog on its GDTF revisions tab, with 1000 fixture
// types and 1000 GDTF specs, against a plain QTableView of the same 1000 rows holding one
// QComboBox of the same 1000 specs per row, timed in alternating runs. Target: the "ratio"
// counter (dialog over plain table) at most 2.

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/mvr/current_gdtf_revision_widget.h"

#include "fixture_features/firmware/firmware_library.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Builds one shared library of fixture types and spec files, then times two windows over it in the
// same loop and reports both mean times and their quotient. buildLibrary fills the Library that g
// points to, and both open functions read from it, so main sets g and calls buildLibrary before
// the benchmarks run. openPlainTable and openDialog each construct, show, paint and destroy their
// window inside the timed span, so teardown is counted too.
constexpr int kTypes = 1000;
constexpr int kSpecs = 1000;

// Members are destroyed in reverse order, so resolver, which is built on types and preferences,
// goes before both of them.
struct Library
{
    QTemporaryDir folder;
    QString userLibrary;
    FixtureLibrary types;
    Gdtf::Library gdtf;
    PreferencesManager preferences{nullptr};
    std::unique_ptr<GdtfSpecResolver> resolver;
    FirmwareLibrary firmware;
    QStringList specNames;
};
// Does not own the library: it points at a local of main, from before buildLibrary until main
// clears it.
Library *g = nullptr;

void buildLibrary()
{
    g->userLibrary = g->folder.filePath(QStringLiteral("user"));
    QDir().mkpath(g->userLibrary);
    const QString specs = g->folder.filePath(QStringLiteral("gdtf"));
    QDir().mkpath(specs);
    for (int i = 0; i < kSpecs; ++i) {
        QFile file(QStringLiteral("%1/Maker_Panel%2@rev%3.gdtf").arg(specs).arg(i, 4, 10, QLatin1Char('0')).arg(i % 3));
        // Opening for writing is enough to create the file, which stays empty; the QFile
        // destructor closes it.
        file.open(QIODevice::WriteOnly);
    }
    g->gdtf.updateFolder(specs);
    for (const auto &spec : g->gdtf.availableSpecs())
        g->specNames << spec.first;

    for (int i = 0; i < kTypes; ++i) {
        FixtureTemplate type;
        type.typeKey = {9, 1, uint16_t(i + 1), 0};
        type.name = QStringLiteral("Panel %1").arg(i, 4, 10, QLatin1Char('0'));
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = 1;
        layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        type.layers = {layer};
        // Names the spec without its "@rev" part, so type 7 asks for Maker_Panel0007 and leaves
        // the revision open.
        type.dmxModes.gdtfSpec = QStringLiteral("Maker_Panel%1").arg(i, 4, 10, QLatin1Char('0'));
        g->types.addShowTemplate(type, 280);
    }
    g->resolver = std::make_unique<GdtfSpecResolver>(g->types, &g->preferences);
    // The lambda captures nothing and reads g when a dialog calls it, so g must still be set at
    // that time.
    DeviceAndFirmwareLibraryDialog::setRevisionsTabFactory([](QWidget *parent) -> QWidget * {
        return new CurrentGdtfRevisionWidget(g->resolver.get(), &g->gdtf, parent);
    });
}

void openDialog()
{
    DeviceAndFirmwareLibraryDialog dialog(&g->firmware, g->userLibrary);
    dialog.show();
    dialog.tabs()->setCurrentIndex(1); // the revisions
    // Handles the events queued by show and the tab change inside the timed span; repaint then
    // draws at once instead of queueing.
    QCoreApplication::processEvents();
    dialog.repaint();
}

// What any table of these rows with a spec chooser per row costs.
void openPlainTable()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *table = new QTableView(&window);
    layout->addWidget(table);
    QStandardItemModel model(kTypes, 2);
    for (int row = 0; row < kTypes; ++row)
        model.setItem(row, 0, new QStandardItem(QStringLiteral("Panel %1").arg(row, 4, 10, QLatin1Char('0'))));
    table->setModel(&model);
    table->verticalHeader()->hide();
    for (int row = 0; row < kTypes; ++row) {
        auto *box = new QComboBox;
        for (const QString &spec : g->specNames)
            box->addItem(spec, spec);
        box->setCurrentIndex(row);
        // The view takes ownership of the box, which is why it is created without a parent.
        table->setIndexWidget(model.index(row, 1), box);
    }
    table->resizeRowsToContents();
    table->resizeColumnToContents(1);
    window.resize(520, 570);
    window.show();
    QCoreApplication::processEvents();
    window.repaint();
    // The model is declared after the window and so is destroyed first; detaching it leaves the
    // view no pointer to it.
    table->setModel(nullptr);
}

void BM_LibraryDialogAgainstPlainTable(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration dialogTime{}, tableTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        openPlainTable();
        tableTime += Clock::now() - start;
        start = Clock::now();
        openDialog();
        dialogTime += Clock::now() - start;
    }
    const double runs = double(state.iterations());
    state.counters["table_ms"] = std::chrono::duration<double, std::milli>(tableTime).count() / runs;
    state.counters["dialog_ms"] = std::chrono::duration<double, std::milli>(dialogTime).count() / runs;
    // Taken from the summed times, so the run count cancels out: 1000 ms of tables and 1500 ms of
    // dialogs give 1.5.
    state.counters["ratio"] = double(dialogTime.count()) / double(tableTime.count());
}
BENCHMARK(BM_LibraryDialogAgainstPlainTable)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, which is when Qt picks its platform
    // plugin; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerPreferenceTypes();
    Library library;
    g = &library;
    buildLibrary();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The factory goes before g is cleared, since its lambda dereferences g.
    DeviceAndFirmwareLibraryDialog::setRevisionsTabFactory({});
    g = nullptr;
    return 0;
}
