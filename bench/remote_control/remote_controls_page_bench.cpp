// The Remote Controls page on full-scale shows, each against its time budget in the same run:
// - one live refresh of a monitored universe full of controls (170 RGB controls and a
//   32-segment Pixel Map) with the repaint of its views, against the 100 ms refresh period
//   ("share_of_period", the aim is at most 0.05);
// - the Patch table after a commit in a 2000-control show: rows rebuilt, Name sort and repaint,
//   against a 60 Hz frame ("share_of_frame", the aim is at most 1).
#include "kel_app/widgets/remote_control/colour_controls_data_set.h"
#include "kel_app/widgets/remote_control/live_data_sets.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QApplication>
#include <QComboBox>

#include <benchmark/benchmark.h>

using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;

namespace {

// Calls after the first find the existing application and change nothing. The application object
// is never deleted, so it outlives every benchmark that builds widgets.
void ensureApplication()
{
    // QApplication keeps references to argc and argv for its whole life, so these are static
    // rather than locals of this call.
    static int argc = 1;
    static char name[] = "remote_controls_page_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // Qt picks its platform while the application is constructed, so the variable has to be
        // set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

// The reset comes before the new database so that nothing is left from a benchmark run earlier in
// the process. The fixture types are installed before the show that is filled from `counts`.
void openShow(const ShowObjectsTest::FullShowCounts& counts)
{
    ensureApplication();
    registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::populateFullShow(counts);
}

void closeShow()
{
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
}

// The page over the committed show, monitoring from a buffer the caller changes.
std::unique_ptr<RemoteControl::RemoteControlsPage> openPage(const QByteArray* received)
{
    RemoteControl::RemoteControlsPage::Services services;
    services.library = &FixtureLibrary::instance();
    // The lambda holds the caller's pointer and reads through it at each call, so the buffer must
    // outlive the page. Any universe other than Art-Net 1 gets an empty array.
    services.monitorUniverse = [received](uint32_t protocol, uint16_t universe) {
        return protocol == Control::ArtNet && universe == 1 ? *received : QByteArray();
    };
    auto page = std::make_unique<RemoteControl::RemoteControlsPage>(std::move(services));
    page->resize(1600, 1000);
    page->show();
    QCoreApplication::processEvents();
    return page;
}

void LiveRefresh(benchmark::State& state)
{
    ShowObjectsTest::FullShowCounts counts;
    // Fixtures 0 to 169 each get an RGB control and fixture 170 gets the Pixel Map. The show
    // starts without controls, so the ones added below are the only ones.
    counts.fixtures = 171;
    counts.colourControls = 0;
    counts.motionControls = 0;
    openShow(counts);
    {
        Archive::ChangeContext context;
        // RGB controls start three addresses apart: control 0 at 1, control 1 at 4, control 169 at
        // 508. Together they fill addresses 1 to 510 of the 512.
        for (uint32_t i = 0; i < 170; ++i)
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, i,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::ArtNet), 1,
                                                                                  uint16_t(1 + 3 * i), FIXTURE_ARRAY_ID,
                                                                                  i, Modes::Rgb, 0, 0, 0, false)));
        // The Pixel Map also starts at address 1, so it reads the same part of the buffer as the
        // first RGB controls.
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 170,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::ArtNet), 1, 1,
                                                                              FIXTURE_ARRAY_ID, 170, Modes::PixelMap,
                                                                              0, 1, 32, false)));
        context.commit();
    }
    QByteArray received(512, '\0');
    auto page = openPage(&received);
    page->onColourControlsChanged();
    // The entries are looked up by data and by text, so the benchmark does not depend on their
    // order in the boxes.
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(2));
    page->universeFilterBox()->setCurrentIndex(page->universeFilterBox()->findText(QStringLiteral("Art-Net 1")));
    QCoreApplication::processEvents();
    // A page without its live views would give a good time for doing nothing. Skipping before the
    // loop makes it run no iterations, while the clean-up below still runs.
    if (page->dynamicLiveViews().isEmpty() || page->fixedLiveViews()[2].dataSet->getNumRows() != 170)
        state.SkipWithError("the views of the monitored universe were not built");

    char level = 0;
    for (auto _ : state) {
        // A new level each time means that no refresh sees the bytes of the one before. The
        // counter wraps round after 256 levels, and the buffer keeps its 512 bytes.
        received.fill(++level);
        page->refreshColourLiveValues();
        // repaint() draws before it returns, so the drawing falls inside the timed iteration;
        // update() would only queue it.
        page->repaint();
    }
    // The inverted rate is time / (iterations / 10), the time of one refresh divided by 0.1 s. A
    // refresh of 5 ms gives 0.05.
    state.counters["share_of_period"] = benchmark::Counter(
        double(state.iterations()) / 10.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The page goes first, while the show it displays and the buffer it reads still exist.
    page.reset();
    closeShow();
}
BENCHMARK(LiveRefresh)->Unit(benchmark::kMillisecond);

void PatchAfterCommit(benchmark::State& state)
{
    openShow(ShowObjectsTest::FullShowCounts());
    QByteArray received;
    auto page = openPage(&received);
    Spreadsheet* patch = page->patchViewer()->spreadsheet();
    // With the sort set before the loop, the rows rebuilt after each commit have to be put in Name
    // order too.
    patch->setSort({RemoteControl::ColourControlsDataSet::Name});
    page->repaint();
    if (page->patchDataSet()->getNumRows() < 2000)
        state.SkipWithError("the show has fewer than 2000 light controls");

    uint16_t address = 1;
    for (auto _ : state) {
        // The commit is only preparation. The timer stands still until the change context has
        // closed, so just the page's reaction and its repaint are measured.
        state.PauseTiming();
        {
            Archive::ChangeContext context;
            Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, 0))->startAddress =
                address;
            context.commit();
        }
        // Alternating between 1 and 2 makes each commit after the first store an address different
        // from the last one.
        address = address == 1 ? 2 : 1;
        state.ResumeTiming();
        page->onColourControlsChanged();
        page->repaint();
    }
    // This is the time of one update divided by 1/60 s: 8 ms gives 0.48.
    state.counters["share_of_frame"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    page.reset();
    closeShow();
}
BENCHMARK(PatchAfterCommit)->Unit(benchmark::kMillisecond);

}  // namespace
