// The numbers of a show that reach a division or a size on their way to the plans, fuzzed: a
// small show with every layer kind the plan draws gets hostile and random values in those
// fields (pitch, canvas, background scale, interpolation mode, layer scale factors, offsets,
// group places, pixel sizes, flexible pixel positions, and the rows of the hostile-number
// table, the show's device-type copies among them), goes through the binary writer and reader, and is
// drawn as the program draws it (Setup and Live plans, fitted and zoomed) or refused with a
// reason. A crash, a hang or a huge allocation ends the run; under the address sanitizer so
// does any overflow into memory. Bounded and seeded, so that every run searches the same way.

#include "plan_selection_service.h"
#include "plan_shots.h"

#include "show_support/full_show.h"
#include "show_support/hostile_numbers.h"
#include "show_support/test_templates.h"

#include "icon_registry.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/fixture_library/drawable_numbers.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_numbers.h"
#include "theme/apply_theme.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

using namespace ShowObjects;

namespace {

double hostileDouble(QRandomGenerator &random)
{
    static const double table[] = {0.0,
                                   -0.0,
                                   5e-324,
                                   DBL_MIN,
                                   1e-300,
                                   1e-9,
                                   -1.0,
                                   -5.21,
                                   std::nan(""),
                                   HUGE_VAL,
                                   -HUGE_VAL,
                                   1e300,
                                   DBL_MAX,
                                   1e9,
                                   kMinimumDotPitch,
                                   kMaximumDotPitch,
                                   std::nextafter(kMinimumDotPitch, 0.0),
                                   std::nextafter(kMaximumDotPitch, HUGE_VAL),
                                   0.5,
                                   8.0,
                                   1e6,
                                   1e160,
                                   -1e300,
                                   5e39, // finite, but past a float
                                   3.5e38,
                                   kMaximumCoordinate,
                                   std::nextafter(-kMaximumCoordinate, -HUGE_VAL),
                                   1e15, // finite, and a scale the outlines stroke for minutes
                                   kMaximumScaleFactor,
                                   std::nextafter(kMaximumScaleFactor, HUGE_VAL)};
    if (random.bounded(4) == 0) {
        const quint64 bits = random.generate64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    return table[random.bounded(int(std::size(table)))];
}

int hostileInt(QRandomGenerator &random)
{
    static const int table[] = {0, -1, -2, 1, 2, 4096, 65535, 65536, 1 << 24, INT_MAX, INT_MIN};
    if (random.bounded(4) == 0)
        return int(random.generate());
    return table[random.bounded(int(std::size(table)))];
}

std::vector<uint32_t> fixtureIds()
{
    std::vector<uint32_t> ids;
    auto it = Archive::iterateInContext(FIXTURE_ARRAY_ID);
    while (it.next())
        ids.push_back(uint32_t(it.current()->objectId()));
    return ids;
}

// One to three fields of the show get a hostile value, in one change.
void mutate(QRandomGenerator &random)
{
    Archive::ChangeContext context;
    const std::vector<uint32_t> fixtures = fixtureIds();
    for (int n = 1 + int(random.bounded(3)); n > 0; --n) {
        const int field = int(random.bounded(11));
        if (field < 6) {
            auto project = Archive::objectCast<ProjectProperties>(
                Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
            switch (field) {
            case 0: project->dotPitch = hostileDouble(random); break;
            case 1: project->canvasSize.setWidth(hostileInt(random)); break;
            case 2: project->canvasSize.setHeight(hostileInt(random)); break;
            case 3: project->backgroundImageScale.showSize = hostileDouble(random); break;
            case 4: project->backgroundImageScale.imageSize = hostileDouble(random); break;
            default: project->interpolationMode = uint8_t(random.bounded(256)); break;
            }
            continue;
        }
        if (fixtures.empty())
            continue;
        const uint32_t id = fixtures[random.bounded(int(fixtures.size()))];
        if (field < 8) {
            auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
            LayerTransformations placement = preset->fixtureTransformations(id);
            if (placement.layers.isEmpty())
                continue;
            LayerTransformation &layer = placement.layers[random.bounded(placement.layers.size())];
            if (field == 6)
                layer.scaleFactor = hostileDouble(random);
            else
                layer.offset = QPointF(hostileDouble(random), hostileDouble(random));
            preset->setFixtureTransformation(id, placement);
            continue;
        }
        if (field == 10) {
            auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
            if (!preset->getSetupProperties() || preset->getSetupProperties()->transformations.empty())
                continue;
            SetupCaptureProperties setup = *preset->getSetupProperties();
            GroupTransformation &group = setup.transformations.begin()->second;
            (random.bounded(2) ? group.offset : group.rotationAnchor) =
                QPointF(hostileDouble(random), hostileDouble(random));
            preset->setSetupProperties(setup);
            continue;
        }
        auto fixture = Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, id));
        if (field == 8 && !fixture->pixelSize.isEmpty()) {
            fixture->pixelSize[random.bounded(fixture->pixelSize.size())] = QSize(hostileInt(random), hostileInt(random));
        } else if (field == 9 && !fixture->flexiFixInfo.pixels.isEmpty()) {
            PixelData &pixel = fixture->flexiFixInfo.pixels[random.bounded(fixture->flexiFixInfo.pixels.size())];
            pixel.x = hostileDouble(random);
            pixel.y = hostileDouble(random);
        }
    }
    context.commit();
}

void reopen(uint32_t databaseId, const QString &path)
{
    Archive::getDatabase(databaseId).clear();
    Archive::OpenRequest request;
    request.path = path;
    request.version = Archive::ShowFileVersion;
    Archive::getDatabase(databaseId).open(request);
}

} // namespace

TEST(PlanNumbersFuzz, HostileNumbersOfAShowAreDrawnOrRefusedNeverCrashThePlans)
{
    registerShowTypes();
    Tessella::registerResources();
    Icons::registerResources();
    Tessella::applyTheme(Tessella::Theme::Dark);
    const uint32_t databaseId = Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()),
                                                        Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = 40;
    counts.groups = 2;
    counts.presets = 2;
    counts.colourControls = 0;
    counts.motionControls = 0;
    counts.gammaSettings = 1;
    counts.planLayerKinds = true;
    ShowObjectsTest::populateFullShow(counts);
    {
        // A background image, so that its scale reaches the drawing.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        Archive::ChangeContext context;
        auto project = Archive::objectCast<ProjectProperties>(
            Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        project->backgroundImage = png;
        project->displayMode = 1;
        context.commit();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.t6show"));
    const QString round = dir.filePath(QStringLiteral("round.t6show"));
    Archive::getDatabase(databaseId).saveTo(good, Archive::ShowFileVersion, 1, 1, true);

    PlanSelectionService::start();
    QRandomGenerator random(60);
    const int zooms[] = {0, 20, 100, 5000};
    int drawn = 0, refused = 0;
    for (int n = 0; n < 40; ++n) {
        reopen(databaseId, good);
        mutate(random);
        // Now and then a number of the table every show test refuses (the type copies' pitches
        // among them), on top of the random ones.
        if (random.bounded(4) == 0) {
            const auto &table = ShowObjectsTest::hostileShowNumbers();
            table[random.bounded(int(table.size()))].apply();
        }
        QFile::remove(round);
        try {
            Archive::getDatabase(databaseId).saveTo(round, Archive::ShowFileVersion, 1, 1, true);
            reopen(databaseId, round);
        } catch (const std::exception &) {
            ++refused; // the writer or the reader refused the values: nothing to draw
            continue;
        }
        ShotOptions options;
        options.plan = n % 2 ? QStringLiteral("live") : QStringLiteral("setup");
        options.size = QSize(320, 180);
        options.zoom = zooms[random.bounded(int(std::size(zooms)))];
        options.selectFirst = int(random.bounded(3)) * 10;
        QString error;
        const QImage image = planShot(options, &error);
        if (image.isNull()) {
            EXPECT_FALSE(error.isEmpty()) << "round " << n << " refused without a reason";
            ++refused;
        } else {
            EXPECT_EQ(image.size(), options.size) << "round " << n;
            ++drawn;
        }
    }
    PlanSelectionService::stop();
    EXPECT_GT(drawn, 0);
    EXPECT_GT(refused, 0);
}
