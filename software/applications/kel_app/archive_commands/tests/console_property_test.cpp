// A console works while the operator does: it recalls presets through the program's own live
// recall path and moves controls (levels of grouped fixtures, feature values, group placements,
// the curve) between random commands, Undo and Redo, from fixed seeds. After every Undo or Redo:
// each field of the working preset the step did not change holds what the console gave it last;
// the step's own fields hold their value from before it (Undo) or as it set them (Redo); the
// rest of the show, which no console touches, is as the history left it; and where no console
// came between, the show is exactly as it was. The fields are the ones listed below, not the
// ones the commands keep. The seed is printed; KEL_CONSOLE_SEED runs another.
#include "command_generators.h"
#include "random_answers.h"

#include <QByteArray>
#include "show_snapshot.h"

#include "archive_commands/archive_command.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/operations/preset_property_record.h"

#include "appengine/video_input/preset_manager.h"
#include "appengine/video_input/video_input_config_model.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <QUndoStack>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace CommandTest;
using namespace ShowObjects;

namespace {

// Field name to value. A name's every leading part up to a '/' is itself a field that says the
// part, placement or layer is there; a field under one that is not there does not exist.
using Fields = std::map<std::string, std::string>;

std::string number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string point(const QPointF &p) { return number(p.x()) + "," + number(p.y()); }

std::string rect(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
        + std::to_string(r.height());
}

std::string bytes(const QByteArray &value) { return value.toHex().toStdString(); }

// What the operator (or a console) can change alone: in the working preset its fade time, the
// curve, the brightness and the colour temperature; the video source, areas and image controls
// (not the genlock choice and the internal rate, which are set outside the history); per
// fixture (per layer) its offset, rotation, mirroring, scale and four levels and the split flag;
// per group its offset, rotation point and rotation; per device of the feature part each
// feature value; and which stored preset each part was recalled from.
Fields workingFields()
{
    Fields f;
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    const auto info = Archive::getObject<ActivePresetInfo>(SINGLETON_ARRAY_ID, ActivePresetInfoId);
    if (!preset || !info)
        return f;
    f["fade time"] = std::to_string(preset->fadeTime());
    f["recalled"] = "";
    f["recalled/global"] = std::to_string(info->globalPropsPresetId);
    f["recalled/video"] = std::to_string(info->videoPropsPresetId);
    f["recalled/setup"] = std::to_string(info->setupPropsPresetId);
    f["recalled/features"] = std::to_string(PresetPropertyRecord::activeFeaturePresetId());
    if (const GlobalScreenProperties *global = preset->getGlobalProperties()) {
        f["global"] = "";
        f["global/curve"] = std::to_string(global->gammaCurve);
        f["global/brightness"] = std::to_string(global->maxBrightness);
        f["global/colour temperature"] = std::to_string(global->colourTemp);
    }
    if (const VideoCaptureProperties *video = preset->getVideoProperties()) {
        f["video"] = "";
        f["video/source"] = std::to_string(video->sourceType) + " " + std::to_string(video->input) + " "
            + std::to_string(video->settings.index());
        f["video/active area"] = rect(video->activeArea);
        f["video/input area"] = rect(video->inputArea);
        f["video/scaler aspect"] = std::to_string(video->scalerAspect);
        const std::pair<const char *, uint16_t> controls[] = {
            {"brightness", video->brightness}, {"contrast", video->contrast},     {"lowlight", video->lowlight},
            {"gain", video->gain},             {"hue", video->hue},               {"saturation", video->saturation},
            {"sharpness", video->sharpness},   {"tint", video->tint}};
        for (const auto &control : controls)
            f[std::string("video/") + control.first] = std::to_string(control.second);
    }
    if (const SetupCaptureProperties *setup = preset->getSetupProperties()) {
        f["setup"] = "";
        for (const auto &[id, placement] : setup->fixtureTransformations) {
            const std::string fixture = "setup/fixture " + std::to_string(id);
            f[fixture] = "";
            f[fixture + "/split"] = placement.split ? "split" : "whole";
            for (int n = 0; n < placement.layers.size(); ++n) {
                const LayerTransformation &layer = placement.layers[n];
                const std::string at = fixture + "/layer " + std::to_string(n);
                f[at] = "";
                f[at + "/offset"] = point(layer.offset);
                f[at + "/rotation"] = std::to_string(layer.rotation);
                f[at + "/mirrored"] = std::to_string(layer.mirrored);
                f[at + "/scale"] = number(layer.scaleFactor);
                f[at + "/intensity"] = std::to_string(layer.intensity);
                f[at + "/red"] = std::to_string(layer.red);
                f[at + "/green"] = std::to_string(layer.green);
                f[at + "/blue"] = std::to_string(layer.blue);
            }
        }
        // A group without a placement of its own sits where the default one puts it.
        std::vector<uint32_t> groups;
        for (auto it = Archive::iterate(GROUP_ARRAY_ID); it.next();)
            groups.push_back(uint32_t(it.current()->objectId()));
        for (const auto &entry : setup->transformations)
            groups.push_back(entry.first);
        for (const uint32_t id : groups) {
            const GroupTransformation placement = findGroupTransformation(setup->transformations, id);
            const std::string group = "setup/group " + std::to_string(id);
            f[group] = "";
            f[group + "/offset"] = point(placement.offset);
            f[group + "/rotation point"] = point(placement.rotationAnchor);
            f[group + "/rotation"] = std::to_string(placement.rotation);
        }
    }
    if (const FeatureCaptureProperties *features = preset->getFeatureProperties()) {
        f["features"] = "";
        for (const FixtureFeatureSet &set : features->fixtureFeatures) {
            const std::string device =
                "features/device " + std::to_string(set.fixtureNumber) + " " + std::to_string(set.type.toUInt64());
            f[device] = "";
            for (const FeatureValue &value : set.features)
                f[device + "/feature " + std::to_string(value.featureId)] = bytes(value.value);
        }
    }
    return f;
}

// What a step changed: per field its value before and after (empty: not there).
struct FieldChange
{
    std::optional<std::string> before;
    std::optional<std::string> after;
};
using StepChanges = std::map<std::string, FieldChange>;

StepChanges changesBetween(const Fields &before, const Fields &after)
{
    StepChanges changes;
    for (const auto &entry : before) {
        const auto found = after.find(entry.first);
        if (found == after.end())
            changes[entry.first] = {entry.second, std::nullopt};
        else if (found->second != entry.second)
            changes[entry.first] = {entry.second, found->second};
    }
    for (const auto &entry : after)
        if (!before.count(entry.first))
            changes[entry.first] = {std::nullopt, entry.second};
    return changes;
}

// One step of two: each field as the older found it and as the newer left it.
void mergeChanges(StepChanges &older, const StepChanges &newer)
{
    for (const auto &entry : newer) {
        const auto found = older.find(entry.first);
        if (found == older.end())
            older.insert(entry);
        else
            found->second.after = entry.second.after;
    }
}

// The fields as they must be after the step is undone (or redone) over `current`.
Fields expectedAfter(const Fields &current, const StepChanges &step, bool undo)
{
    Fields expected = current;
    for (const auto &entry : step) {
        const std::optional<std::string> &value = undo ? entry.second.before : entry.second.after;
        if (value)
            expected[entry.first] = *value;
        else
            expected.erase(entry.first);
    }
    // A field whose part, placement or layer is not there is not there either.
    for (auto it = expected.begin(); it != expected.end();) {
        bool held = true;
        for (size_t slash = it->first.find('/'); held && slash != std::string::npos; slash = it->first.find('/', slash + 1))
            held = expected.count(it->first.substr(0, slash)) != 0;
        it = held ? std::next(it) : expected.erase(it);
    }
    return expected;
}

std::string fieldDifference(const Fields &expected, const Fields &actual)
{
    std::string text;
    int shown = 0;
    for (const auto &entry : expected) {
        const auto found = actual.find(entry.first);
        if ((found == actual.end() || found->second != entry.second) && shown++ < 12)
            text += "\n  " + entry.first + ": expected " + entry.second + ", is "
                + (found == actual.end() ? std::string("not there") : found->second);
    }
    for (const auto &entry : actual)
        if (!expected.count(entry.first) && shown++ < 12)
            text += "\n  " + entry.first + ": expected not there, is " + entry.second;
    return text;
}

std::set<uint32_t> fixtureIds()
{
    std::set<uint32_t> ids;
    for (auto it = Archive::iterate(FIXTURE_ARRAY_ID); it.next();)
        ids.insert(uint32_t(it.current()->objectId()));
    return ids;
}

void dropFixture(Fields &fields, uint32_t id)
{
    const std::string placement = "setup/fixture " + std::to_string(id);
    for (auto it = fields.lower_bound(placement); it != fields.end() && it->first.compare(0, placement.size(), placement) == 0;)
        it = (it->first.size() == placement.size() || it->first[placement.size()] == '/') ? fields.erase(it) : std::next(it);
}

// The show without the working preset and the recalled-preset indication: what no console touches.
ShowSnapshot withoutWorkingPreset(ShowSnapshot snapshot)
{
    snapshot.objects.erase({CAPTURE_PRESET_ARRAY_ID, 0});
    snapshot.objects.erase({SINGLETON_ARRAY_ID, ActivePresetInfoId});
    return snapshot;
}

// The console's own presets: the working set-up with grouped fixtures turned and their levels
// changed, groups moved, another curve at full brightness, and feature values.
void writeConsolePresets(std::mt19937 &random)
{
    Archive::ChangeContext context(0);
    const auto working = Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, 0));
    for (uint32_t slot = 46; slot <= 50; ++slot) {
        const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, slot));
        preset->setName(QStringLiteral("Console %1").arg(slot));
        preset->setFadeTime(0);
        preset->setGlobalProperties({slot % 4, 100, uint16_t(4000 + 200 * slot)});
        SetupCaptureProperties setup = *working->getSetupProperties();
        for (auto &[id, placement] : setup.fixtureTransformations) {
            const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id);
            if (!fixture || fixture->groupId == NO_OBJECT_ID || random() % 2)
                continue;
            for (int n = 0; n < placement.layers.size(); ++n) {
                placement.setRotation(int16_t(90 * (random() % 4)), n);
                placement.setEdgeCompensation(int(random() % 4), uint16_t(random() % 65536), n);
            }
        }
        for (auto &entry : setup.transformations) {
            entry.second.offset += QPointF(double(random() % 200), -double(random() % 200));
            entry.second.rotation = int16_t(random() % 360);
        }
        preset->setSetupProperties(setup);
        if (slot >= 48) {
            FeatureCaptureProperties features;
            for (uint16_t n = 1; n <= 8; ++n)
                features.fixtureFeatures.push_back(
                    {n, FixtureTypeKey::fromUInt64(random() % 3), {{1, QByteArray(1, char(random()))}, {7, QByteArray(2, char(n))}}});
            preset->setFeatureProperties(features);
        } else {
            preset->clearFeatureProperties();
        }
    }
    context.commit();
}

// A console's control changes one field of the working preset, outside the history, as live
// input arrives. False when the working preset offers nothing of the chosen kind.
bool moveConsoleControl(std::mt19937 &random, std::string &what)
{
    Archive::ChangeContext context(0);
    const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    const auto pick = [&random](size_t count) { return size_t(random() % count); };
    switch (random() % 4) {
    case 0: { // a level of a grouped fixture
        const SetupCaptureProperties *setup = preset->getSetupProperties();
        std::vector<uint32_t> grouped;
        for (const auto &entry : setup ? setup->fixtureTransformations : FixtureTransformationMap()) {
            const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, entry.first);
            if (fixture && fixture->groupId != NO_OBJECT_ID)
                grouped.push_back(entry.first);
        }
        if (grouped.empty())
            return false;
        const uint32_t id = grouped[pick(grouped.size())];
        LayerTransformations placement = preset->fixtureTransformations(id);
        const int layer = int(pick(size_t(std::max(1, int(placement.layers.size())))));
        const int kind = int(pick(4));
        placement.setEdgeCompensation(kind, uint16_t(random() % 65536), layer);
        preset->setFixtureTransformation(id, placement);
        what = "level " + std::to_string(kind) + " of fixture " + std::to_string(id) + " layer " + std::to_string(layer);
        break;
    }
    case 1: { // a feature value
        const FeatureCaptureProperties *features = preset->getFeatureProperties();
        if (!features || features->fixtureFeatures.empty())
            return false;
        FeatureCaptureProperties changed = *features;
        FixtureFeatureSet &set = changed.fixtureFeatures[pick(changed.fixtureFeatures.size())];
        if (set.features.empty())
            return false;
        set.features[pick(set.features.size())].value = QByteArray(1 + int(pick(2)), char(random()));
        preset->setFeatureProperties(changed);
        what = "a feature of device " + std::to_string(set.fixtureNumber);
        break;
    }
    case 2: { // a group's placement
        std::vector<uint32_t> groups;
        for (auto it = Archive::iterate(GROUP_ARRAY_ID); it.next();)
            groups.push_back(uint32_t(it.current()->objectId()));
        if (groups.empty() || !preset->getSetupProperties())
            return false;
        const uint32_t id = groups[pick(groups.size())];
        GroupTransformation placement = preset->groupTransformation(id);
        if (random() % 2)
            placement.offset += QPointF(double(random() % 100), double(random() % 100));
        else
            placement.rotation = int16_t(random() % 360);
        preset->setGroupTransformation(id, placement);
        what = "placement of group " + std::to_string(id);
        break;
    }
    default: { // the curve
        const GlobalScreenProperties *global = preset->getGlobalProperties();
        std::vector<uint32_t> curves;
        for (auto it = Archive::iterate(GAMMA_ARRAY_ID); it.next();)
            curves.push_back(uint32_t(it.current()->objectId()));
        if (!global || curves.empty())
            return false;
        GlobalScreenProperties changed = *global;
        changed.gammaCurve = curves[pick(curves.size())];
        preset->setGlobalProperties(changed);
        what = "curve " + std::to_string(changed.gammaCurve);
        break;
    }
    }
    context.commit();
    return true;
}

class ConsolePropertyTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    void runSequence(uint32_t seed);
};

class ConsolePropertyKnownSeedTest : public ConsolePropertyTest, public ::testing::WithParamInterface<uint32_t>
{
};

// Fresh seeds on asking: KEL_CONSOLE_SEED=<n> repeats one, KEL_CONSOLE_SEED=random draws one.
// Not drawn by default: a seed that finds a fault becomes a row below once it is mended.
TEST_F(ConsolePropertyTest, UndoAndRedoSetOnlyTheirOwnFieldsUnderAConsole)
{
    const QByteArray given = qgetenv("KEL_CONSOLE_SEED");
    if (given.isEmpty())
        GTEST_SKIP() << "KEL_CONSOLE_SEED=random (or a seed) runs a fresh sequence";
    runSequence(given == "random" ? std::random_device()() : given.toUInt());
}

TEST_P(ConsolePropertyKnownSeedTest, UndoAndRedoSetOnlyTheirOwnFields) { runSequence(GetParam()); }

// 1: the operator's recall undone over a console's recall of the preset it named already. 2: an
// edit of the working preset undone over a console's recall. 3: Ungroup undone over a console's
// levels. 17: a deletion redone over a console's recall of the deleted fixtures. 28: colour
// temperature edits merged around a console's recall. 52: a paste redone over a console's group
// placement. 61: created fixtures redone over a console's level. 74, 87: a group placed from
// none, merged and undone over a console's recall. 90: a group's removal redone over a console's
// placement. 111, 118: a deleted curve the console recalls again. 1744809381: group rotations
// merged and undone over a console's recall. 2902560109: Group redone over a console's recall.
// 1212847858: a lock's feature part undone over a console's feature value. 2171064313: a created
// curve undone after the console chose it. 1464893409: a save into the working state undone
// over a console's curve. 1859699493: anchor edits merged around a console's recall that placed
// a group the first found unplaced, undone. 2661533255: a group's deletion redone over a
// console's recall that placed a member the first run found unplaced.
INSTANTIATE_TEST_SUITE_P(Seeds, ConsolePropertyKnownSeedTest,
                         ::testing::Values(1u, 2u, 3u, 17u, 28u, 52u, 61u, 74u, 87u, 90u, 111u, 118u, 1744809381u,
                                           2902560109u, 1212847858u, 2171064313u, 1464893409u, 1859699493u,
                                           2661533255u));

void ConsolePropertyTest::runSequence(uint32_t seed)
{
    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = 200;
    counts.groups = 10;
    counts.colourControls = 200;
    counts.motionControls = 10;
    ShowObjectsTest::populateFullShow(counts);
    uint64_t pixels = 0;
    for (auto it = Archive::iterate(FIXTURE_ARRAY_ID); it.next();)
        for (uint64_t n : static_cast<const Fixture &>(*it.current()).layerPixelCounts())
            pixels += n;
    totalPixelCount() = pixels;
    std::cout << "console sequence seed " << seed << " (KEL_CONSOLE_SEED repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    writeConsolePresets(random);

    RandomAnswers answers(random);
    Pylon::Prompt::ScopedHandler prompts(&answers);
    const GeneratedColourTargets targets;
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    const std::unique_ptr<QUndoStack, void (*)(QUndoStack *)> current(&stack, [](QUndoStack *) {
        ArchiveCommands::setUndoStack(nullptr);
    });
    // The program's recall path; the model behind it only reports input sizes, which no step here changes.
    VideoInput::VideoInputConfigPropertyModel model(nullptr, nullptr, nullptr);
    VideoInput::PresetManager presets(&model);
    presets.setMaxCaptureSize([] { return QSize(8192, 8192); });

    const std::vector<CommandGenerator> generators = commandGenerators();
    // Per stack index the show as the history left it, and how many console changes had come by then.
    std::vector<std::pair<ShowSnapshot, int>> atIndex{{takeSnapshot(), 0}};
    std::vector<StepChanges> steps;
    Fields fields = workingFields();
    int consoleChanges = 0;
    // The stack's index at the console's last change, and the lowest it has been since: a
    // state recorded after that change comes back exactly while no step from before it was
    // undone (its undo and redo set its own fields over what the console gave the rest).
    int consoleIndex = 0;
    int lowestSince = 0;
    int sequence = 1;
    int lastGenerator = -1;
    uint32_t targetSeed = 0;
    int undone = 0, redone = 0, consoled = 0;
    std::string history;

    for (int step = 0; step < 300; ++step) {
        const int choice = std::uniform_int_distribution<int>(0, 19)(random);
        std::string what;
        if (choice < 3) {
            const int slot = choice == 0 ? int(46 + random() % 5) : int(1 + random() % 50);
            const VideoInput::RecallResult result = presets.recallPreset(slot, VideoInput::PresetManager::Origin::Remote);
            history += " console recalls " + std::to_string(slot)
                + (result == VideoInput::RecallResult::Recalled ? ";" : " (refused);");
            if (result != VideoInput::RecallResult::Recalled)
                continue;
        } else if (choice < 6) {
            if (!moveConsoleControl(random, what))
                continue;
            history += " console " + what + ";";
        } else if (choice < 14) {
            const int roll = std::uniform_int_distribution<int>(0, 9)(random);
            if (roll >= 5 || lastGenerator < 0) {
                lastGenerator = std::uniform_int_distribution<int>(0, int(generators.size()) - 1)(random);
                targetSeed = uint32_t(random());
                if (roll == 0)
                    ++sequence;
            }
            const Fields before = workingFields();
            GeneratorContext context(targetSeed, random, roll == 1 ? -1 : sequence);
            const CommandGenerator &generator = generators[size_t(lastGenerator)];
            ArchiveCommand *command = generator.make(context);
            if (!command)
                continue;
            const int indexBefore = stack.index();
            const bool taken = ArchiveCommands::execute(command);
            history += std::string(" ") + generator.name
                + (taken ? (stack.index() == indexBefore ? "(merged);" : ";") : "(refused);");
            if (!taken)
                continue;
            const StepChanges changes = changesBetween(before, workingFields());
            steps.resize(size_t(stack.index()));
            if (stack.index() == indexBefore)
                mergeChanges(steps.back(), changes);
            else
                steps.back() = changes;
            atIndex.resize(size_t(stack.index()) + 1);
            atIndex[size_t(stack.index())] = {takeSnapshot(), consoleChanges};
            fields = workingFields();
            continue;
        } else {
            const bool undo = choice < 17;
            const int index = stack.index();
            if (undo ? !stack.canUndo() : !stack.canRedo())
                continue;
            const std::string text = (undo ? stack.undoText() : stack.redoText()).toStdString();
            const std::set<uint32_t> fixturesBefore = fixtureIds();
            undo ? ArchiveCommands::undo() : ArchiveCommands::redo();
            what = (undo ? "undo " : "redo ") + text;
            history += " " + what + ";";
            ++(undo ? undone : redone);
            Fields expected = expectedAfter(fields, steps[size_t(undo ? index - 1 : index)], undo);
            // A fixture the step takes out of the show takes its placement with it, one a
            // console's recall put in since included: a placement of no fixture places nothing.
            const std::set<uint32_t> fixturesAfter = fixtureIds();
            for (const uint32_t id : fixturesBefore)
                if (!fixturesAfter.count(id))
                    dropFixture(expected, id);
            Fields actual = workingFields();
            ASSERT_EQ(stack.index(), undo ? index - 1 : index + 1);
            // Deleting a curve moves every preset that names it then to curve 0, worked out anew
            // at each redo (and put back by its undo), and a created curve's undo does the same,
            // so that no preset names a curve the show no longer has: there the working curve and
            // its recalled preset follow that rule, not this one.
            if (text == "Delete Gamma Curve" || text == "Create Gamma Curve") {
                for (const char *held : {"global/curve", "recalled/global"}) {
                    expected.erase(held);
                    actual.erase(held);
                }
            }
            const std::string difference = fieldDifference(expected, actual);
            ASSERT_TRUE(difference.empty()) << "step " << step << " (" << what << ", seed " << seed << "):" << difference
                                            << "\nsteps:" << history;
            const auto &[recorded, consoleThen] = atIndex[size_t(stack.index())];
            const ShowSnapshot now = takeSnapshot();
            const std::string rest = snapshotDifference(withoutWorkingPreset(recorded), withoutWorkingPreset(now),
                                                        Comparison::AsTheHistoryRestores);
            ASSERT_TRUE(rest.empty()) << "step " << step << " (" << what << ", seed " << seed << "):" << rest
                                      << "\nsteps:" << history;
            lowestSince = std::min(lowestSince, stack.index());
            if (consoleThen == consoleChanges && lowestSince >= consoleIndex) {
                const std::string exact = snapshotDifference(recorded, now, Comparison::AsTheHistoryRestores);
                ASSERT_TRUE(exact.empty()) << "no console between, step " << step << " (" << what << ", seed " << seed
                                           << "):" << exact << "\nsteps:" << history;
            }
            fields = workingFields();
            continue;
        }
        // The console changed the working preset.
        consoleIndex = lowestSince = stack.index();
        ++consoleChanges;
        ++consoled;
        fields = workingFields();
    }
    std::cout << consoled << " console changes, " << undone << " undone, " << redone << " redone" << std::endl;
    EXPECT_GT(consoled, 10);
    EXPECT_GT(undone, 10);
    EXPECT_GT(redone, 5);
}

} // namespace
