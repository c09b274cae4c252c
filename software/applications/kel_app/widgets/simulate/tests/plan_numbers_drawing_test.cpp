// Every show the numbers table opens is drawn as the program draws it: each named number of a
// small show with every layer kind, set in turn to the values no editor writes and to the
// largest and smallest values the open check accepts for it, read from the text form, judged,
// and when usable drawn on the Setup and Live plans, fitted, at 100 % and at the largest zoom.
// A drawing that does not finish within the hang deadline ends the run naming the show.

#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "live_plan_scene.h"
#include "plan_selection_service.h"
#include "plan_transform_controller.h"
#include "plan_view.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/services/preferences_manager.h"
#include "icon_registry.h"
#include "theme/apply_theme.h"
#include "theme/theme.h"
#include "kel_app/main/show_values.h"
#include "show_support/show_database.h"
#include "show_support/show_number_fields.h"
#include "support/hang_deadline.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_numbers.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// Ends the run when one drawing outlasts the hang deadline; a drawing cannot be interrupted,
// and a run that hangs names nothing.
class DrawingWatchdog
{
public:
    DrawingWatchdog()
        : m_thread([this] { watch(); })
    {
    }
    ~DrawingWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void arm(const std::string &what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_what = what;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KelTest::kHangDeadlineMs);
        m_armed = true;
        m_wake.notify_all();
    }
    void disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            if (!m_armed) {
                m_wake.wait(lock);
                continue;
            }
            if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed
                && std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "Drawing %s did not finish within %d ms: the plans hang on it.\n",
                             m_what.c_str(), KelTest::kHangDeadlineMs);
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_what;
    bool m_armed = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// The largest and smallest values the open check accepts for the numbers that size, place or
// scale what the plans draw.
const std::map<ShowNumberField, QStringList> &acceptedExtremes()
{
    static const QStringList coordinates = {"-1e9", "1e9"};
    static const QStringList spacings = {"0", "4294967295"};
    static const std::map<ShowNumberField, QStringList> extremes = {
        {{"double", "dotPitch"}, {"0.01", "100000"}},
        {{"double", "showSize"}, {"0.0001", "1e9"}},
        {{"double", "imageSize"}, {"0.0001", "1e9"}},
        {{"double", "0"}, {"0", "100000"}},
        {{"double", "freePixelOneToOneHeight"}, coordinates},
        {{"double", "freePixelOneToOneWidth"}, coordinates},
        {{"double", "freePixelRealWorldHeight"}, coordinates},
        {{"double", "freePixelRealWorldWidth"}, coordinates},
        {{"double", "freePixelOneToOnePixelX"}, coordinates},
        {{"double", "freePixelOneToOnePixelY"}, coordinates},
        {{"double", "freePixelRealWorldPixelX"}, coordinates},
        {{"double", "freePixelRealWorldPixelY"}, coordinates},
        {{"double", "maxPixelSpacing"}, spacings},
        {{"double", "zzHorizontalSpacing"}, spacings},
        {{"double", "zzVerticalSpacing"}, spacings},
        {{"double", "x"}, coordinates},
        {{"double", "y"}, coordinates},
        {{"double", "scaleFactor"}, {"-1", "1e6"}},
        {{"QPointF", "offset"}, coordinates},
        {{"QPointF", "rotationAnchor"}, coordinates},
        {{"QSize", "canvasSize"}, {"0", "16384"}},
    };
    return extremes;
}

// Read as the program reads a show; empty when it opened and the open check finds it usable.
QString openShow(const QString &path)
{
    const QString refused = readShowFile(path);
    return refused.isEmpty() ? unusableShowReason(0) : refused;
}

// The open show's plan as the program's pages build it: the scene, its view and the one zoom
// both plans share.
QImage drawPlan(bool live, int zoom)
{
    const auto properties =
        Archive::objectCast<ProjectProperties>(Archive::getObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    if (!properties)
        return QImage();
    ShowValues::setCurrentPixelPitch(properties->dotPitch);
    ShowValues::setCurrentCanvasSize(properties->canvasSize);
    GeometryCache::instance().rebuildAll();
    const PlanColourScheme scheme = PlanColourScheme::forTheme(Tessella::Theme::Dark);
    PlanTransformController controller;
    controller.setZoomRange(1, 5000);
    std::unique_ptr<PlanViewSceneAdaptor> scene;
    std::unique_ptr<PlanView> view;
    if (live) {
        auto liveScene = std::make_unique<LivePlanScene>(scheme);
        liveScene->onCaptureSettingsChanged(Archive::ObjectPtr(),
                                            Archive::ObjectPtr(std::make_unique<ProjectProperties>(*properties)));
        scene = std::move(liveScene);
        view = std::make_unique<PlanView>();
    } else {
        auto setup = std::make_unique<KELPlanScene>(scheme);
        setup->applyWorkspace();
        scene = std::move(setup);
        view = std::make_unique<KelPlanView>();
    }
    view->setTransformController(&controller);
    view->resize(320, 180);
    view->setPlanScene(scene.get());
    view->show();
    QApplication::processEvents();
    if (zoom > 0) {
        controller.setZoom(uint(zoom));
        view->centerOn(view->planScene()->workspaceRect().center());
    } else {
        view->zoomToFit();
    }
    QApplication::processEvents();
    const QImage image = view->grab().toImage();
    view->setPlanScene(nullptr);
    return image;
}

}  // namespace

class PlanNumbersDrawingTest : public ShowDatabaseTest
{
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        // The icons and the style of the dark theme, as the program has them.
        Tessella::registerResources();
        Icons::registerResources();
        Tessella::applyTheme(Tessella::Theme::Dark);
        // The dot grid at its finest spacing: the one drawing that loops over the workspace.
        setPreference(PreferencesManager::PlanShowGrid, true);
        setPreference(PreferencesManager::PlanGridSpacing, 1);
        PlanSelectionService::start();
    }
    void TearDown() override
    {
        PlanSelectionService::stop();
        for (const auto &[id, value] : m_savedPreferences)
            PreferencesManager::instance()->setValue(id, value);
        ShowValues::reset();
        ShowDatabaseTest::TearDown();
    }

private:
    void setPreference(int id, const QVariant &value)
    {
        m_savedPreferences.emplace(id, PreferencesManager::instance()->value(id));
        PreferencesManager::instance()->setValue(id, value);
    }

    std::map<int, QVariant> m_savedPreferences;
};

TEST_F(PlanNumbersDrawingTest, EveryShowTheNumbersTableOpensIsDrawnOnBothPlansWithinTheHangDeadline)
{
    populateNumbersShow();
    {
        // A background image on show, so that its scale reaches the drawing.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        Archive::ChangeContext context;
        auto project =
            Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        project->backgroundImage = png;
        project->displayMode = 1;
        context.commit();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString original = dir.filePath("show.ket");
    const QString text = savedShowText(original);
    ASSERT_FALSE(text.isEmpty());
    const auto first = firstShowNumbers(text);
    for (const auto &[field, values] : acceptedExtremes())
        EXPECT_TRUE(first.count(field)) << "the show holds no " << field.first.toStdString() << " "
                                        << field.second.toStdString();

    DrawingWatchdog watchdog;
    const QString changed = dir.filePath("changed.ket");
    int drawn = 0;
    for (const auto &[field, place] : first) {
        const auto extremes = acceptedExtremes().find(field);
        QStringList values = hostileNumberTexts();
        if (extremes != acceptedExtremes().end())
            values += extremes->second;
        for (const QString &value : values) {
            const std::string name = QStringLiteral("%1 %2 = %3").arg(field.first, field.second, value).toStdString();
            SCOPED_TRACE(name);
            QFile out(changed);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(withShowNumber(text, field, place, value).toUtf8());
            out.close();
            const QString refused = openShow(changed);
            if (!refused.isEmpty()) {
                // An accepted extreme is never what refuses the show.
                EXPECT_FALSE(extremes != acceptedExtremes().end() && extremes->second.contains(value))
                    << refused.toStdString();
                continue;
            }
            for (const bool live : {false, true}) {
                for (const int zoom : {0, 100, 5000}) {
                    watchdog.arm(name + (live ? " on the Live plan" : " on the Setup plan") + " at zoom "
                                 + std::to_string(zoom));
                    const QImage image = drawPlan(live, zoom);
                    watchdog.disarm();
                    EXPECT_EQ(image.size(), QSize(320, 180)) << (live ? "live" : "setup") << " zoom " << zoom;
                }
            }
            ++drawn;
        }
    }
    EXPECT_GT(drawn, 0);
}
