// Remote-control work on the full-scale show (2000 fixtures, 2000 light controls):
// - reading a light-control CSV file against reading its lines with QTextStream in the same
//   run ("vs_textstream", the aim is at most 10; "ns_per_row" should hold from 200 to 2000 rows);
// - reading a 16 MiB light-control file of short comma fields, within the limits of size, rows
//   and line length, against reading its lines with QTextStream ("vs_textstream", the aim is at
//   most 10: its fields are bounded before they are built);
// - one check of the light control wizard's plan for 2000 fixtures against a 60 Hz frame
//   ("share_of_frame", the aim is at most 1);
// - the control action manager taking a commit that changes the control of a 2000-fixture group
//   against 5 ms ("share_of_5ms", the aim is at most 1).
#include "remote_control/control_action_manager.h"
#include "remote_control/control_csv.h"
#include "remote_control/input_widget.h"
#include "remote_control/light_control_wizard.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTextStream>

#include <benchmark/benchmark.h>

using namespace ShowObjects;

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "remote_control_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

void openFullShow()
{
    ensureApplication();
    registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::populateFullShow();
}

void closeShow()
{
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
}

void CsvImport(benchmark::State& state)
{
    openFullShow();
    const FixtureLibrary& library = FixtureLibrary::instance();
    QList<QByteArray> lines = RemoteControl::writeLightControls(library).split('\n');
    const int rows = int(state.range(0));
    // The header, the global control line, then the rows asked for.
    while (lines.size() > rows + 2)
        lines.removeLast();
    const QByteArray file = lines.join('\n') + '\n';

    qint64 csvNs = 0;
    qint64 streamNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const RemoteControl::LightControlFile read = RemoteControl::readLightControls(file, library);
        csvNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(read.rows.size());

        timer.restart();
        QTextStream stream(file);
        int count = 0;
        QString line;
        while (stream.readLineInto(&line))
            count += line.size();
        streamNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(count);
    }
    state.counters["vs_textstream"] = double(csvNs) / double(std::max<qint64>(streamNs, 1));
    state.counters["ns_per_row"] = double(csvNs) / double(state.iterations()) / double(rows);
    closeShow();
}
BENCHMARK(CsvImport)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void CsvShortFields(benchmark::State& state)
{
    openFullShow();
    const FixtureLibrary& library = FixtureLibrary::instance();
    QByteArray line;
    while (line.size() < 4000)
        line += "1,";
    line += '\n';
    QByteArray file = "Name,Mode,Universe,Address,Pixel Flip\n";
    while (file.size() + line.size() <= 16 * 1024 * 1024 && file.count('\n') < 4000)
        file += line;

    qint64 csvNs = 0;
    qint64 streamNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const RemoteControl::LightControlFile read = RemoteControl::readLightControls(file, library);
        csvNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(read.refusedLines.size());

        timer.restart();
        QTextStream stream(file);
        int count = 0;
        QString text;
        while (stream.readLineInto(&text))
            count += text.size();
        streamNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(count);
    }
    state.counters["vs_textstream"] = double(csvNs) / double(std::max<qint64>(streamNs, 1));
    state.counters["file_MiB"] = double(file.size()) / (1024.0 * 1024.0);
    closeShow();
}
BENCHMARK(CsvShortFields)->Unit(benchmark::kMillisecond);

void LightWizardCheck(benchmark::State& state)
{
    openFullShow();
    RemoteControl::ColourControlModeOptions selection;
    selection.targetArray = int32_t(FIXTURE_ARRAY_ID);
    for (int32_t id = 0; id < 2000; ++id)
        selection.ids << id;
    selection.types.insert(ExactFixtureType{FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey), std::nullopt});
    RemoteControl::LightControlWizard wizard(selection, FixtureLibrary::instance(), ProjectProperties());
    QSpinBox* address = wizard.inputWidget()->addressBox();
    int value = 1;
    for (auto _ : state) {
        // Each change of the start address re-plans every control.
        value = value == 1 ? 2 : 1;
        address->setValue(value);
        benchmark::DoNotOptimize(wizard.plannedStarts().size());
    }
    state.counters["share_of_frame"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    closeShow();
}
BENCHMARK(LightWizardCheck)->Unit(benchmark::kMillisecond);

void ManagerGroupCommit(benchmark::State& state)
{
    openFullShow();
    {
        // Group 0 holds every fixture; light control 0 drives it.
        Archive::ChangeContext context;
        auto group = Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0));
        for (uint32_t f = 0; f < 2000; ++f)
            group->addFixture(f);
        auto control = Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, 0));
        control->controlledArray = GROUP_ARRAY_ID;
        control->controlledObject = 0;
        context.commit();
    }
    ControlActionManager::DeviceAccess devices;
    devices.writeFeature = [](uint64_t, uint8_t, const QByteArray& value, bool) { benchmark::DoNotOptimize(value.size()); };
    devices.fixtureForNode = [](int32_t node) { return node; };
    ControlActionManager manager(nullptr, FixtureLibrary::instance(), devices);
    manager.rebuildControlIndex();
    QCoreApplication::processEvents();

    Archive::ObjectChangeMap changes;
    const Archive::ObjectPtr control = Archive::getObject(COLOUR_CONTROL_ARRAY_ID, 0);
    changes[0] = Archive::ObjectChange(0, control, control);
    for (auto _ : state) {
        manager.onColourControlsChanged(changes);
        // The queued device writes run after the commit's own handling, as in the program.
        QCoreApplication::processEvents();
    }
    state.counters["share_of_5ms"] = benchmark::Counter(
        double(state.iterations()) * 0.005, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    closeShow();
}
BENCHMARK(ManagerGroupCommit)->Unit(benchmark::kMillisecond);

}  // namespace
