// Where an Update places the show's fixtures when another tool wrote the file: random rigs (a
// row, rows, scattered; loose and in turned layers and groups), rewritten with another origin,
// turn and units, a random share of the fixtures moved by random vectors, imported in each
// scaling mode. Checked: a fixture the file did not move stays unless the plan names it as
// moving, by its move; one it moved moves by what the file moved it, at the scale the unmoved
// agree on, or keeps its place and is named as kept; no two fixtures end on one place; a rig
// that moved as a whole moves nothing and names nothing; each fixture moved its own way keeps
// every place. Known seeds are rows; KEL_MVR_PLACEMENT_SEED runs another ("random": any).
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_conversions.h"
#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/appengine/mvr/mvr_mapping.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"

#include "../../../archive_commands/tests/small_show.h"
#include "mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <QLineF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>

namespace {

using namespace ShowObjects;

// A type of its own: the GDTF name no other test's library gives a type.
const FixtureTypeKey kBarKey{0x4D58, 1, 9, 0};
constexpr double kPi = 3.14159265358979323846;
// Final places closer than this are one place (the file holds floats).
constexpr double kPlaceTolerance = 0.5;

enum class Share { None, One, Some, Most, AllApart, AllAsOne };
const char *const kShareNames[] = {"none", "one", "some", "most", "all, each its own way", "all by one vector"};
enum class Rewrite { Shift, Scaled, ScaledPerAxis, Turned };
const char *const kRewriteNames[] = {"another origin", "another origin and unit", "another origin, each axis scaled",
                                     "another origin, turned"};

// How the other tool wrote the rig: its origin, its units per axis and a turn about the axis
// the plan looks along.
struct ToolFrame
{
    Rewrite kind = Rewrite::Shift;
    QVector3D origin;
    QVector3D scale{1, 1, 1};
    double turn = 0.0; // degrees
};

struct Scenario
{
    std::vector<QPointF> places; // plan centres in the show
    std::vector<QPointF> moves;  // plan moves the file gives (zero for unmoved)
    std::vector<double> depthMoves; // moves along the axis the plan does not show
    std::vector<int> container;  // 0 loose, 1 turned layer, 2 group, 3 group in the turned layer
    Share share = Share::None;
    ToolFrame tool;
    std::string rig;
};

bool moved(const QPointF &move)
{
    return std::hypot(move.x(), move.y()) > kPlaceTolerance;
}

bool samePlace(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) <= kPlaceTolerance && std::abs(a.y() - b.y()) <= kPlaceTolerance;
}

std::string text(const QPointF &p)
{
    std::ostringstream out;
    out << "(" << p.x() << ", " << p.y() << ")";
    return out.str();
}

QByteArray matrixText(const MvrGdtf::TransformMatrixValue &m)
{
    const auto n = [](double v) { return QByteArray::number(v, 'g', 12); };
    return "{" + n(m.ux) + "," + n(m.uy) + "," + n(m.uz) + "}{" + n(m.vx) + "," + n(m.vy) + "," + n(m.vz) + "}{"
        + n(m.wx) + "," + n(m.wy) + "," + n(m.wz) + "}{" + n(m.ox) + "," + n(m.oy) + "," + n(m.oz) + "}";
}

// The transform that, placed in `container` (turned, not scaled), places as `world` does.
MvrGdtf::TransformMatrixValue inContainer(const MvrGdtf::TransformMatrixValue &world,
                                          const MvrGdtf::TransformMatrixValue &c)
{
    const auto back = [&c](double x, double y, double z, double &ox, double &oy, double &oz) {
        ox = x * c.ux + y * c.uy + z * c.uz;
        oy = x * c.vx + y * c.vy + z * c.vz;
        oz = x * c.wx + y * c.wy + z * c.wz;
    };
    MvrGdtf::TransformMatrixValue r;
    back(world.ux, world.uy, world.uz, r.ux, r.uy, r.uz);
    back(world.vx, world.vy, world.vz, r.vx, r.vy, r.vz);
    back(world.wx, world.wy, world.wz, r.wx, r.wy, r.wz);
    back(world.ox - c.ox, world.oy - c.oy, world.oz - c.oz, r.ox, r.oy, r.oz);
    return r;
}

class UpdatePlacementTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
        SmallShowTest::SetUp();
        FixtureTemplate bar;
        bar.typeKey = kBarKey;
        bar.name = "Bar";
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = 1;
        layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        bar.layers = {layer};
        DmxMode rgb;
        rgb.value = 1;
        rgb.legacyMode = 1;
        rgb.gdtfMode = "Default";
        bar.dmxModes.modes = {rgb};
        bar.dmxModes.gdtfSpec = "Placement_Bar";
        FixtureLibrary::instance().addShowTemplate(bar, 280);
        resolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), &store);
        // A workspace of 10 m, larger than any rig and its moves.
        Archive::ChangeContext context;
        auto project = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        project->canvasSize = QSize(1000, 1000);
        project->dotPitch = 10;
        context.commit();
        // As the program keeps them once it opens the show.
        pitchBefore = ShowValues::currentPixelPitch();
        canvasBefore = ShowValues::currentCanvasSize();
        ShowValues::setCurrentPixelPitch(10);
        ShowValues::setCurrentCanvasSize(QSize(1000, 1000));
    }
    void TearDown() override
    {
        ShowValues::setCurrentPixelPitch(pitchBefore);
        ShowValues::setCurrentCanvasSize(canvasBefore);
        resolver.reset();
        SmallShowTest::TearDown();
    }

    Scenario draw(std::mt19937 &random) const;
    QByteArray fileOf(const Scenario &s, const std::vector<QUuid> &uuids, std::mt19937 &random) const;
    void run(uint32_t seed);

    PreferencesManager store{nullptr};
    std::unique_ptr<GdtfSpecResolver> resolver;
    QTemporaryDir dir;
    double pitchBefore = 0.0;
    QSize canvasBefore;
};

Scenario UpdatePlacementTest::draw(std::mt19937 &random) const
{
    const auto uniform = [&random](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    const auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    Scenario s;
    const QPointF corner(uniform(3000, 4000), uniform(3000, 4000));
    switch (pick(0, 2)) {
    case 0: {
        const int n = pick(3, 8);
        s.rig = "a row of " + std::to_string(n);
        for (int i = 0; i < n; ++i)
            s.places.push_back(corner + QPointF(240.0 * i, 0));
        break;
    }
    case 1: {
        const int rows = pick(2, 3);
        s.rig = std::to_string(rows) + " rows";
        for (int r = 0; r < rows; ++r) {
            const int n = pick(2, 5);
            const double indent = pick(0, 1) * 120.0;
            s.rig += " " + std::to_string(n);
            for (int i = 0; i < n; ++i)
                s.places.push_back(corner + QPointF(indent + 240.0 * i, 400.0 * r));
        }
        break;
    }
    default: {
        const int n = pick(3, 8);
        s.rig = std::to_string(n) + " scattered";
        while (int(s.places.size()) < n) {
            const QPointF p = corner + QPointF(uniform(0, 2500), uniform(0, 2500));
            if (std::none_of(s.places.begin(), s.places.end(),
                             [&p](const QPointF &q) { return QLineF(p, q).length() < 200; }))
                s.places.push_back(p);
        }
    }
    }
    const int n = int(s.places.size());
    s.share = Share(pick(0, 5));
    int count = 0;
    switch (s.share) {
    case Share::None: count = 0; break;
    case Share::One: count = 1; break;
    case Share::Some: count = pick(1, n / 3); break;
    case Share::Most: count = pick(n / 2 + 1, n - 1); break;
    default: count = n;
    }
    std::vector<int> order(size_t(n), 0);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    s.moves.assign(size_t(n), QPointF());
    s.depthMoves.assign(size_t(n), 0.0);
    // A move in any direction, or along one plan axis only.
    const auto vector = [&]() {
        const double length = uniform(300, 1500);
        const double angle = pick(0, 1) ? uniform(0, 2 * kPi) : pick(0, 3) * kPi / 2;
        return QPointF(length * std::cos(angle), length * std::sin(angle));
    };
    const QPointF common = vector();
    const double commonDepth = uniform(-800, 800);
    for (int k = 0; k < count; ++k) {
        const int i = order[size_t(k)];
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QPointF move = s.share == Share::AllAsOne ? common : vector();
            const QPointF to = s.places[size_t(i)] + move;
            // Never onto another fixture's place, old or new: a stack would be the file's own.
            bool clear = true;
            for (int j = 0; j < n; ++j)
                if (j != i && (QLineF(to, s.places[size_t(j)]).length() < 150
                               || QLineF(to, s.places[size_t(j)] + s.moves[size_t(j)]).length() < 150))
                    clear = false;
            if (clear || s.share == Share::AllAsOne) {
                s.moves[size_t(i)] = move;
                break;
            }
        }
        s.depthMoves[size_t(i)] = s.share == Share::AllAsOne ? commonDepth : uniform(-800, 800);
    }
    s.tool.kind = Rewrite(pick(0, 3));
    s.tool.origin = QVector3D(float(uniform(-20000, 20000)), float(uniform(-20000, 20000)), float(uniform(-20000, 20000)));
    if (s.tool.kind == Rewrite::Scaled)
        s.tool.scale = QVector3D(1, 1, 1) * float(uniform(0.5, 3));
    else if (s.tool.kind == Rewrite::ScaledPerAxis)
        s.tool.scale = QVector3D(float(uniform(0.5, 3)), float(uniform(0.5, 3)), float(uniform(0.5, 3)));
    else if (s.tool.kind == Rewrite::Turned)
        s.tool.turn = uniform(10, 350);
    for (int i = 0; i < n; ++i)
        s.container.push_back(pick(0, 3));
    return s;
}

QByteArray UpdatePlacementTest::fileOf(const Scenario &s, const std::vector<QUuid> &uuids, std::mt19937 &random) const
{
    const auto uniform = [&random](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    const QVector3D turnAngles(0, float(s.tool.turn), 0);
    const MvrGdtf::TransformMatrixValue turn = Mvr::toMvrMatrix(QVector3D(), turnAngles);
    const auto randomTurn = [&]() {
        return Mvr::toMvrMatrix(QVector3D(float(uniform(-3000, 3000)), float(uniform(-3000, 3000)), float(uniform(-3000, 3000))),
                                QVector3D(float(uniform(-180, 180)), float(uniform(-90, 90)), float(uniform(-180, 180))));
    };
    const MvrGdtf::TransformMatrixValue layerB = randomTurn(), group = randomTurn(), groupInB = randomTurn();
    const MvrGdtf::TransformMatrixValue containers[4] = {MvrGdtf::TransformMatrixValue(), layerB, group,
                                                         Mvr::placedIn(groupInB, layerB)};
    const float depth = float(uniform(-2000, 2000));
    const QVector3D euler = MvrExport::mvrRotation(0, 0, MvrMapping::Front);
    QByteArray held[4];
    for (size_t i = 0; i < s.places.size(); ++i) {
        const QPointF at = s.places[i] + s.moves[i];
        QVector3D world = MvrExport::mapPosition(at.x(), at.y(), MvrMapping::Front);
        world.setY(depth + float(s.depthMoves[i]));
        MvrGdtf::TransformMatrixValue m = Mvr::placedIn(Mvr::toMvrMatrix(world, euler), turn);
        m.ox = s.tool.origin.x() + s.tool.scale.x() * m.ox;
        m.oy = s.tool.origin.y() + s.tool.scale.y() * m.oy;
        m.oz = s.tool.origin.z() + s.tool.scale.z() * m.oz;
        const int c = s.container[i];
        held[c] += "<Fixture name=\"Bar " + QByteArray::number(int(i) + 1) + "\" uuid=\""
            + uuids[i].toString(QUuid::WithoutBraces).toLatin1() + "\"><Matrix>"
            + matrixText(inContainer(m, containers[c])) + "</Matrix><GDTFSpec>Placement_Bar.gdtf</GDTFSpec>"
            + "<GDTFMode>Default</GDTFMode><FixtureID>" + QByteArray::number(int(i) + 1) + "</FixtureID></Fixture>";
    }
    const auto container = [](const QByteArray &element, const QByteArray &uuidTail, const QByteArray &matrix,
                              const QByteArray &children) {
        return "<" + element + " name=\"" + element + uuidTail + "\" uuid=\"00000000-0000-0000-0001-" + uuidTail + "\">"
            + (matrix.isEmpty() ? QByteArray() : "<Matrix>" + matrix + "</Matrix>") + "<ChildList>" + children
            + "</ChildList></" + element + ">";
    };
    const QByteArray scene =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><UserData/>"
        "<Scene><Layers>"
        + container("Layer", "000000000001", {}, held[0] + container("GroupObject", "000000000002", matrixText(group), held[2]))
        + container("Layer", "000000000003", matrixText(layerB),
                    held[1] + container("GroupObject", "000000000004", matrixText(groupInB), held[3]))
        + "</Layers></Scene></GeneralSceneDescription>";
    return MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}});
}

void UpdatePlacementTest::run(uint32_t seed)
{
    std::mt19937 random(seed);
    Scenario s = draw(random);
    const size_t n = s.places.size();
    std::ostringstream told;
    told << "seed " << seed << ": " << s.rig << ", moved: " << kShareNames[int(s.share)] << ", "
         << kRewriteNames[int(s.tool.kind)];
    for (size_t i = 0; i < n; ++i)
        if (moved(s.moves[i]))
            told << "; Bar " << i + 1 << " by " << text(s.moves[i]);
    SCOPED_TRACE(told.str());

    std::vector<uint32_t> ids;
    std::vector<QUuid> uuids;
    std::vector<QPointF> shown;
    for (size_t i = 0; i < n; ++i) {
        // Placed by its centre, as the plan shows it.
        ids.push_back(addFixture(double(i + 1), s.places[i], kBarKey));
        uuids.push_back(committed<Fixture>(FIXTURE_ARRAY_ID, ids.back())->uuid);
        shown.push_back(SmallShow::planRect(ids.back(), 0).center());
    }
    // The file places the fixtures by their centres.
    s.places = shown;
    const QString path = dir.filePath(QStringLiteral("rig%1.mvr").arg(seed));
    ASSERT_TRUE(MvrTestFiles::writeFile(path, fileOf(s, uuids, random)));

    // What the file moved each fixture by, against the rig: a rig moved as a whole is the rig at
    // another origin, and none of it moved.
    std::vector<QPointF> truth = s.moves;
    if (s.share == Share::AllAsOne)
        truth.assign(n, QPointF());
    // Whether the mode can take the tool's frame back to the show's.
    const auto expressible = [&s](int mode) {
        if (s.tool.kind == Rewrite::Turned)
            return false;
        if (mode == 0)
            return s.tool.kind == Rewrite::Shift;
        if (mode == 2)
            return s.tool.kind != Rewrite::ScaledPerAxis;
        return true;
    };
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE("scaling mode " + std::to_string(mode));
        MvrPreferences preferences;
        preferences.scalingMode = uint8_t(mode);
        MvrImport::ImportPreparation preparation(FixtureLibrary::instance(), resolver.get());
        Mvr::FileHandle handle;
        QString error;
        const QList<Mvr::SceneFixture> read = Mvr::readMvrFile(handle, QFileInfo(path), &error);
        ASSERT_EQ(size_t(read.size()), n) << error.toStdString();
        for (const Mvr::SceneFixture &f : read)
            preparation.addMvrFixture(f);
        preparation.addShowFixtures();
        const MvrImport::PlacementPlan plan = MvrImport::planPlacement(preparation, preferences);
        MvrImport::Importer importer(preparation, preferences);
        importer.collect();
        QString warning;
        ASSERT_TRUE(ArchiveCommands::execute(new ImportMvrCommand(importer.settle(&warning), preferences)));

        std::vector<QPointF> landed;
        for (size_t i = 0; i < n; ++i)
            landed.push_back(SmallShow::planRect(ids[i], 0).center());
        const auto label = [](size_t i) { return QStringLiteral("\"Bar %1\"").arg(i + 1); };
        const auto movingOf = [&plan, &label](size_t i) -> std::optional<QPointF> {
            for (const MvrImport::MovingFixture &m : plan.moving)
                if (m.label == label(i))
                    return m.move;
            return std::nullopt;
        };
        // The moves the unmoved fixtures' scale gives: per axis, or the one scale of either axis.
        const auto expectedMoves = [&](size_t i) {
            const QPointF inFile(s.tool.scale.x() * truth[i].x(), s.tool.scale.z() * truth[i].y());
            std::vector<QPointF> moves{truth[i]};
            if (mode == 2)
                for (double scale : {s.tool.scale.x(), s.tool.scale.z()})
                    moves.push_back(inFile / scale);
            return moves;
        };
        size_t movedCount = 0;
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE("Bar " + std::to_string(i + 1));
            const QPointF went = landed[i] - shown[i];
            const bool kept = plan.kept.contains(label(i));
            const std::optional<QPointF> named = movingOf(i);
            if (named)
                EXPECT_TRUE(samePlace(*named, went)) << "named as moving by " << text(*named) << ", moved " << text(went);
            EXPECT_FALSE(kept && moved(went)) << "named as kept, moved " << text(went);
            if (!moved(truth[i])) {
                EXPECT_TRUE(!moved(went) || named) << "unmoved in the file, moved " << text(went) << " unnamed";
                continue;
            }
            ++movedCount;
            const std::vector<QPointF> expected = expectedMoves(i);
            const bool asFile = std::any_of(expected.begin(), expected.end(),
                                            [&went](const QPointF &e) { return samePlace(e, went); });
            // Where the mode cannot take the tool's frame back (a turn, scales it does not fit),
            // the frame the fixtures decide may move a moved one by more: it is named with that.
            EXPECT_TRUE(asFile || (!moved(went) && kept) || (named && !expressible(mode)))
                << "moved " << text(truth[i]) << " in the file, moved " << text(went) << (kept ? ", named as kept" : "");
        }
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                EXPECT_FALSE(samePlace(landed[i], landed[j])) << "Bar " << i + 1 << " and Bar " << j + 1 << " on "
                                                              << text(landed[i]);
        const bool whole = s.share == Share::None || s.share == Share::AllAsOne;
        if (whole && expressible(mode)) {
            for (size_t i = 0; i < n; ++i)
                EXPECT_FALSE(moved(landed[i] - shown[i])) << "Bar " << i + 1 << " moved with the rig";
            EXPECT_TRUE(plan.kept.isEmpty()) << plan.kept.join(", ").toStdString();
            EXPECT_TRUE(plan.moving.isEmpty()) << plan.moving.size() << " named as moving";
        }
        if (s.share == Share::AllApart) {
            EXPECT_EQ(size_t(plan.kept.size()), n) << plan.kept.join(", ").toStdString();
            for (size_t i = 0; i < n; ++i)
                EXPECT_FALSE(moved(landed[i] - shown[i])) << "Bar " << i + 1;
        }
        if (mode == 0 && expressible(mode) && 3 * movedCount <= n) {
            EXPECT_TRUE(plan.kept.isEmpty()) << plan.kept.join(", ").toStdString();
            for (size_t i = 0; i < n; ++i)
                EXPECT_TRUE(samePlace(landed[i] - shown[i], truth[i]))
                    << "Bar " << i + 1 << " moved " << text(landed[i] - shown[i]) << ", the file " << text(truth[i]);
        }
        ArchiveCommands::undo();
    }
}

class UpdatePlacementSeedTest : public UpdatePlacementTest, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(UpdatePlacementSeedTest, PlacesWhatTheFileMovedAndNamesWhatItCannotTell)
{
    run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, UpdatePlacementSeedTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u));

// A seed of the machine's, or the one given, printed so that a failure can be run again.
TEST_F(UpdatePlacementTest, AFreshSeedPlacesAsTheKnownOnes)
{
    const QByteArray given = qgetenv("KEL_MVR_PLACEMENT_SEED");
    const uint32_t seed = given.isEmpty() || given == "random" ? std::random_device()() : given.toUInt();
    std::cout << "placement seed " << seed << " (KEL_MVR_PLACEMENT_SEED repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    run(seed);
}

} // namespace
