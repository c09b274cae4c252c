// Generators of the preset, colour, gamma, show settings and thermal commands for the random
// undo/redo test.
#include "command_generators.h"

#include "archive_commands/colour_target_services.h"
#include "archive_commands/gamma_setting_commands.h"
#include "archive_commands/preset_commands.h"
#include "archive_commands/show_settings_commands.h"
#include "archive_commands/thermal_settings_commands.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"

using namespace ShowObjects;

namespace CommandTest {

namespace {

// A gamma setting of the show, -1 when there is none.
int64_t gammaSetting(GeneratorContext &g)
{
    // The ids are gathered first so that the pick can index into a known count. The archive is
    // read again on each call, so curves created or deleted by earlier steps are taken into
    // account.
    QList<uint32_t> ids;
    auto it = Archive::iterate(GAMMA_ARRAY_ID);
    while (it.next())
        ids.push_back(uint32_t(it.current()->objectId()));
    // The emptiness test must come before the pick, which has no valid index in an empty list. The
    // wider signed return type keeps -1 apart from each possible 32-bit id, so callers only need
    // to test for a negative value.
    return ids.isEmpty() ? -1 : int64_t(ids[g.pick(ids.size())]);
}

// The panel's key under the context's sequence, as the continuing edit of one control; -1 for no control.
MergeKey someKey(GeneratorContext &g)
{
    const int sequence = g.sequence();
    return sequence < 0 ? MergeKey{} : MergeKey{MergeKey::ScreenSettingsPanel, sequence};
}

// The range starts at 0 and its upper bound is one above MAX_N_CAPTURE_PRESETS, so it is not
// limited to the ids from 1 up to that constant. The fade and rename steps below use a fixed 1 to
// 50 instead.
uint32_t presetId(GeneratorContext &g) { return uint32_t(g.between(0, int(MAX_N_CAPTURE_PRESETS) + 1)); }

GlobalScreenProperties someGlobal(GeneratorContext &g)
{
    // Braced initialisers are evaluated left to right, so the three draws are taken from the
    // context in the order written. Reordering them would change what a given run of random
    // numbers produces.
    return {uint32_t(g.value(0, 9)), uint8_t(g.value(0, 100)), uint16_t(g.value(2000, 9000))};
}

// The curve builder's targets, as a calibration leaves them: a generator sets them before the
// step that stores them.
class GeneratedTargets : public ColourTargetServices
{
public:
    // Returns a copy, so whoever asked keeps the targets as they were at that moment, even if a
    // later step changes the map.
    std::map<ColourTargetKey, ColourGamut> currentTargets() const override { return targets; }
    std::map<ColourTargetKey, ColourGamut> targets;
};

// The one instance shared by the install function and the "save colour targets" step: what that
// step writes here is what the installed service reports. As a function-local static it is built
// on first use and outlives the test run, so the installed pointer does not dangle between steps.
GeneratedTargets &generatedTargets()
{
    static GeneratedTargets services;
    return services;
}

} // namespace

void installGeneratedColourTargets(bool install)
{
    // Cleared on both install and uninstall, because the map is static and would otherwise carry
    // targets from one run into the next.
    generatedTargets().targets.clear();
    ColourTargetServices::install(install ? &generatedTargets() : nullptr);
}

// Builds the table of named steps. The lambdas capture nothing and do their work when called, so
// ids and random values are drawn against the archive as it stands at that step. Each call returns
// a newly allocated command for the caller to take over, or null when the step needs a gamma curve
// or fixture and there is none; callers must handle that null.
std::vector<CommandGenerator> settingsGenerators()
{
    return {
        {"recall a preset", [](GeneratorContext &g) -> ArchiveCommand * { return new RecallPresetCommand(presetId(g)); }},
        {"configure the edit preset",
         [](GeneratorContext &g) -> ArchiveCommand * {
             // Stays empty when the chance fails, so the command is also built without global
             // properties.
             std::optional<GlobalScreenProperties> global;
             if (g.chance(0.8))
                 global = someGlobal(g);
             return new ConfigureEditPresetCommand(global, {}, {}, {}, g.value(-2, 2000), someKey(g));
         }},
        {"save a preset",
         [](GeneratorContext &g) -> ArchiveCommand * {
             return new SavePresetCommand(presetId(g), QStringLiteral("Saved %1").arg(g.value(0, 99)), g.value(-1, 3000),
                                          g.between(0, 15), Pylon::bitvector(MAX_N_NODES));
         }},
        {"set a preset's fade", [](GeneratorContext &g) -> ArchiveCommand * { return new SetCaptureFadeCommand(uint32_t(g.between(1, 50)), g.value(-1, 5000)); }},
        {"rename a preset",
         [](GeneratorContext &g) -> ArchiveCommand * { return new SetCaptureNameCommand(uint32_t(g.between(1, 50)), QStringLiteral("P%1").arg(g.value(0, 9))); }},
        {"set the colour temperature",
         [](GeneratorContext &g) -> ArchiveCommand * { return new SetGlobalColourTempCommand(uint16_t(g.value(2000, 9000)), someKey(g)); }},
        {"set gamma and brightness",
         [](GeneratorContext &g) -> ArchiveCommand * {
             return new SetGlobalGammaAndBrightnessCommand(uint8_t(g.value(0, 100)), g.value(-1, 9), someKey(g));
         }},
        {"save colour targets",
         [](GeneratorContext &g) -> ArchiveCommand * {
             auto &targets = generatedTargets().targets;
             // Targets add up over the steps, since the map is not cleared here. With zero passes
             // the save sees the map unchanged. The small key range, with a second part of 0 or 1,
             // makes repeats likely, and a repeated key overwrites the earlier gamut.
             for (int i = g.between(0, 2); i > 0; --i) {
                 ColourGamut gamut;
                 gamut.luminance = uint32_t(g.value(100, 900));
                 // Integer draws scaled to fractions: 650 becomes 0.65. Dividing by a double
                 // avoids integer division, which would give 0.
                 gamut.redX = g.value(600, 700) / 1000.0;
                 gamut.redY = g.value(280, 340) / 1000.0;
                 targets[ColourTargetKey{uint64_t(g.between(1, 4)), uint8_t(g.pick(2))}] = gamut;
             }
             return new SaveColourTargetsCommand(someKey(g));
         }},
        {"create a gamma curve", [](GeneratorContext &) -> ArchiveCommand * { return new CreateGammaSettingCommand(); }},
        {"delete a gamma curve",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = gammaSetting(g);
             return id < 0 ? nullptr : new DeleteGammaSettingCommand(uint32_t(id));
         }},
        {"set a gamma curve",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = gammaSetting(g);
             // The three draws from 10 to 30 become 1.0 to 3.0 in tenths, so 22 gives 2.2.
             return id < 0 ? nullptr
                           : new SetGammaSettingCommand(uint32_t(id), g.valueChance(0.5), g.value(10, 30) / 10.0,
                                                        g.value(10, 30) / 10.0, g.value(10, 30) / 10.0);
         }},
        {"rename a gamma curve",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = gammaSetting(g);
             return id < 0 ? nullptr : new SetGammaSettingNameCommand(uint32_t(id), QStringLiteral("Curve %1").arg(g.value(0, 9)));
         }},
        {"lock or unlock a preset",
         [](GeneratorContext &g) -> ArchiveCommand * {
             return new SetPresetLockedCommand(presetId(g), uint8_t(g.between(1, 15)), g.valueChance(0.6));
         }},
        {"set the display mode", [](GeneratorContext &g) -> ArchiveCommand * { return new SetDisplayModeCommand(uint8_t(g.value(0, 3))); }},
        {"set the live display mode", [](GeneratorContext &g) -> ArchiveCommand * { return new SetLiveDisplayModeCommand(uint8_t(g.value(0, 3))); }},
        {"set the background image",
         [](GeneratorContext &g) -> ArchiveCommand * {
             BackgroundImageScale scale;
             scale.imageSize = g.value(50, 150);
             // The byte array's length is drawn as well: 0 gives empty data, 3 gives "xxx".
             return new SetBackgroundImageSettingsCommand(QStringLiteral("plan%1.png").arg(g.value(0, 2)),
                                                          QByteArray(g.value(0, 3), 'x'), g.value(0, 10) / 10.0, scale);
         }},
        {"set project options",
         [](GeneratorContext &g) -> ArchiveCommand * {
             QVector<EdidResolution> edid;
             // Counts down, so the largest resolution comes first and only the last entry has its
             // final flag set. Starting at 3 gives 3200x1800, 2560x1440 and 1920x1080, the last
             // one flagged; starting at 0 leaves the list empty.
             for (int i = g.value(0, 3); i > 0; --i)
                 edid.push_back({uint32_t(1280 + 640 * i), uint32_t(720 + 360 * i), 60.0f, i == 1});
             return new SetProjectOptionsCommand(uint32_t(0xEFC30000 + g.value(0, 9)), uint8_t(g.value(0, 2)), edid,
                                                 g.valueChance(0.5), uint32_t(g.value(0, 2)));
         }},
        {"enable remote control", [](GeneratorContext &g) -> ArchiveCommand * { return new SetRemoteControlEnabledCommand(g.valueChance(0.5)); }},
        {"enable thermal groups",
         [](GeneratorContext &g) -> ArchiveCommand * {
             std::set<uint32_t> groups;
             // Repeated draws collapse in the set, so it can hold fewer groups than passes: 2, 2
             // and 5 give {2, 5}.
             for (int i = g.between(1, 3); i > 0; --i)
                 groups.insert(uint32_t(g.between(0, 5)));
             return new SetThermalGroupEnabledCommand(groups, g.valueChance(0.5));
         }},
        {"thermal group to defaults",
         [](GeneratorContext &g) -> ArchiveCommand * { return new SetThermalGroupSettingsToDefaultsCommand(uint32_t(g.between(0, 5))); }},
        {"set a thermal property",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t fixtureId = g.fixture();
             if (fixtureId < 0)
                 return nullptr;
             // The fixture is loaded only for its type key, which together with the group number
             // forms the thermal key. It is dereferenced directly, so the id must belong to a
             // fixture present in the archive.
             const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, fixtureId);
             return new SetThermalPropertyCommand(ThermalKey{uint32_t(g.between(0, 5)), fixture->fixTypeKey}, g.between(0, 3),
                                                  g.value(-5, 140));
         }},
        {"set the thermal mode", [](GeneratorContext &g) -> ArchiveCommand * { return new SetThermalModeCommand(g.value(0, 1)); }},
        {"add a thermal partner",
         [](GeneratorContext &g) -> ArchiveCommand * { return new AddThermalSyncIpAddressCommand(uint32_t(0x0A000000 + g.value(0, 5))); }},
        {"remove a thermal partner",
         [](GeneratorContext &g) -> ArchiveCommand * { return new RemoveThermalSyncIpAddressCommand(uint32_t(0x0A000000 + g.value(0, 5))); }},
    };
}

} // namespace CommandTest
