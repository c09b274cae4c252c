// A datagram's way through the sACN receiver, the live controller and the video engine's
// universe table into the panel processor's live-control buffer, for 256 universes of
// two sources each; BM_SacnTwoSourcesPerUniverse (the receiver alone) is the baseline.
#include "kel_app/appengine/live_control/live_controller.h"

#include "edmx/sacn/sacn_builder.h"
#include "highlight/highlight_state.h"
#include "panel_processing/panel_processor.h"
#include "remote/remote_control_input.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_support/test_templates.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>

using namespace ShowObjects;

namespace {

constexpr uint16_t kUniverses = 256;

std::vector<uint8_t> sacnFrame(uint16_t universe, uint8_t source)
{
    std::vector<uint8_t> b(126 + 512, 0);
    auto put16 = [&b](size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 8);
        b[at + 1] = uint8_t(v);
    };
    put16(0, 0x0010);
    std::memcpy(&b[4], "ASC-E1.17\0\0\0", 12);
    put16(16, 0x7000 | uint32_t(b.size() - 16));
    put16(20, 4);
    std::memset(&b[22], 0xA0 + source, 16);
    put16(38, 0x7000 | uint32_t(b.size() - 38));
    put16(42, 2);
    b[108] = 100;
    put16(113, universe);
    put16(115, 0x7000 | uint32_t(b.size() - 115));
    b[117] = 0x02;
    b[118] = 0xA1;
    put16(121, 1);
    put16(123, 513);
    for (size_t i = 0; i < 512; ++i)
        b[126 + i] = uint8_t(i * source + universe);
    return b;
}

// The engine side as the program has it: the universe table feeding the panel processor.
class EngineTable : public LiveController::EngineLink
{
public:
    explicit EngineTable(PanelProcessor *processor) : table(processor) {}
    void addDevice(EdmxDevice *) override {}
    void removeDevice(EdmxDevice *) override {}
    void lockEdmx() override { mutex.lock(); }
    void unlockEdmx() override { mutex.unlock(); }
    void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length) override
    {
        table.setUniverseData(protocol, universe, data, length);
    }
    bool universeState(uint32_t protocol, uint16_t universe) override { return table.universeState(protocol, universe); }

    Video::RemoteControlInput table;
    std::recursive_mutex mutex;
};

// One panel and 256 RGB colour controls on sACN universes 1 to 256.
void makeShow()
{
    registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    FixtureLibrary &library = FixtureLibrary::instance();
    ShowObjectsTest::installShowFixtureTypes(library);
    Archive::ChangeContext context;
    Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
    Archive::addObject(FIXTURE_ARRAY_ID, 0,
                       Archive::ObjectPtr(std::make_unique<Fixture>(*library.findTemplate(ShowObjectsTest::kOneLayerKey),
                                                                    QVector<QSize>(), QUuid())));
    for (uint16_t u = 1; u <= kUniverses; ++u)
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, u,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::sACN), u, 1, FIXTURE_ARRAY_ID,
                                                                              0, Control::Colour::Rgb, 0, 0, 1, false)));
    context.commit();
}

void BM_SacnThroughLiveControllerIntoPanelProcessor(benchmark::State &state)
{
    makeShow();
    PanelProcessor processor(std::make_shared<HighlightState>(), nullptr, kUniverses);
    processor.start();
    if (processor.universeSet().size() != kUniverses) {
        state.SkipWithError("the panel processor does not hold the 256 control universes");
        return;
    }
    auto engine = std::make_shared<EngineTable>(&processor);
    LiveController::Settings settings;
    settings.edmxAdapter = [] { return -1; };
    LiveController live(settings, engine);
    live.rebuild();
    if (live.subscribedSacn().size() != kUniverses) {
        state.SkipWithError("the live controller did not subscribe the 256 universes");
        return;
    }
    std::vector<std::vector<uint8_t>> frames;
    for (uint16_t u = 1; u <= kUniverses; ++u) {
        frames.push_back(sacnFrame(u, 1));
        frames.push_back(sacnFrame(u, 2));
    }
    SacnDevice &device = *live.sacnDevice();
    ReceivedPacket packet;
    packet.from = SocketAddress(0x7F000002, 5568);
    uint32_t round = 0;
    for (auto _ : state) {
        // A changing channel each round, so that every universe is copied into the buffer.
        ++round;
        for (auto &f : frames) {
            f[126] = uint8_t(round);
            packet.data = f.data();
            packet.size = int64_t(f.size());
            device.dispatch(packet);
        }
        device.getReceiver()->beforePoll();
        device.getReceiver()->afterPoll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
    live.stop();
    processor.stop();
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
}
BENCHMARK(BM_SacnThroughLiveControllerIntoPanelProcessor);

} // namespace
