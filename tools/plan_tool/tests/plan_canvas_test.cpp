// The largest canvas a show file holds, at the coarsest pitch, drawn in both plans: their scene
// rectangles (three canvases wide, in millimetres on the Setup plan) run far past an int, so
// under the sanitizer stage any int arithmetic or rounding on the way halts the run. The
// program refuses such a canvas when it opens the show; the tool draws it.

#include "plan_selection_service.h"
#include "plan_shots.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include "icon_registry.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"
#include "theme/apply_theme.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <climits>

using namespace ShowObjects;

namespace {

class PlanCanvas : public ShowObjectsTest::ShowDatabaseTest {};

TEST_F(PlanCanvas, TheLargestCanvasAShowHoldsIsDrawnInBothPlans)
{
    Tessella::registerResources();
    Icons::registerResources();
    Tessella::applyTheme(Tessella::Theme::Dark);
    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = 4;
    counts.groups = 1;
    counts.presets = 1;
    counts.colourControls = 0;
    counts.motionControls = 0;
    counts.gammaSettings = 1;
    ShowObjectsTest::populateFullShow(counts);
    // A background image: the Setup plan clips it to the scene.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));

    PlanSelectionService::start();
    for (const QSize canvas : {QSize(INT_MAX, 1080), QSize(1920, INT_MAX), QSize(INT_MAX, INT_MAX)}) {
        {
            Archive::ChangeContext context;
            auto project = Archive::objectCast<ProjectProperties>(
                Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
            project->canvasSize = canvas;
            project->dotPitch = kMaximumDotPitch;
            project->backgroundImage = png;
            project->displayMode = 1; // the image shown
            context.commit();
        }
        for (const QString plan : {QStringLiteral("setup"), QStringLiteral("live")}) {
            ShotOptions options;
            options.plan = plan;
            options.size = QSize(320, 180);
            QString error;
            const QImage image = planShot(options, &error);
            EXPECT_EQ(image.size(), options.size) << plan.toStdString() << " plan of " << canvas.width() << " x "
                                                  << canvas.height() << ": " << error.toStdString();
        }
    }
    PlanSelectionService::stop();
}

} // namespace
