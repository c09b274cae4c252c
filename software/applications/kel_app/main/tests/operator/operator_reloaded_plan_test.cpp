// The Setup plan when the library is read again or the placement changes under a group: the
// fixtures' items are drawn as a fresh start draws them, with the selection kept, and a group's
// outline does not keep a fixture that left the placement.

#include "operator_reloaded_types.h"

#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/widgets/video_input/presets_widget.h"
#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QPushButton>

namespace Operator {
namespace ReloadedTypes {
namespace {

// The plan's own items of a fixture's layers: which there are, where they are drawn and whether
// they show selected.
QString planItemsText(KELPlanScene &scene, const QVector<uint32_t> &fixtures)
{
    QString text;
    for (uint32_t id : fixtures)
        for (int layer = 0; layer < 4; ++layer)
            if (PlanFixtureItem *item = scene.layerItem(id, layer))
                text += QStringLiteral("fixture %1 layer %2: %3 selected %4\n")
                            .arg(id).arg(layer)
                            .arg(rectText(item->sceneTransform().mapRect(item->layerRect())))
                            .arg(item->isSelected());
    return text;
}

QString idsText(const Pylon::bitvector &ids)
{
    QStringList text;
    for (const uint64_t id : ids)
        text << QString::number(id);
    return text.join(QLatin1Char(','));
}

// The plan's items as a cache built afresh places them, selected where the fixture is.
QString expectedPlanItemsText(const QVector<uint32_t> &fixtures, const Pylon::bitvector &selected)
{
    GeometryCache fresh;
    fresh.rebuildAll();
    QString text;
    for (uint32_t id : fixtures) {
        const GeometryCache::FixtureEntry &entry = fresh.fixtureEntry(id);
        for (int layer = 0; layer < entry.layers.size(); ++layer)
            text += QStringLiteral("fixture %1 layer %2: %3 selected %4\n")
                        .arg(id).arg(layer)
                        .arg(rectText(entry.layers[layer].worldTransform.mapRect(entry.layers[layer].rect)))
                        .arg(selected.size() > id && selected.test(id));
    }
    return text;
}

// Fixture 1 selected on the Setup plan; its type's newer file doubles the pitch: once the library
// dialog closes, the plan draws both fixtures at the size a fresh start draws them, fixture 1
// still selected. A file with the pitch as before brings the size back.
TEST_F(OperatorReloadedTypesTest, ThePlanDrawsTheFixturesAsTheirTypeReadAgainAndKeepsTheSelection)
{
    openAShowOf(kPlain);
    if (HasFatalFailure())
        return;
    window()->resize(1280, 800);
    window()->show();
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
    KELPlanScene *scene = setupScene(window());
    ASSERT_TRUE(scene);
    const QVector<uint32_t> fixtures{objectIdOfFixtureNumber(1), objectIdOfFixtureNumber(2)};
    KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({1}),
                                                    KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    const Pylon::bitvector selected = KELSelectionManager::instance()->selectedFixtures();
    ASSERT_TRUE(selected.size() > fixtures[0] && selected.test(fixtures[0]));
    ASSERT_EQ(planItemsText(*scene, fixtures).toStdString(), expectedPlanItemsText(fixtures, selected).toStdString())
        << "the plan as opened";

    const struct
    {
        const char *folder;
        TypeVersion version;
    } reloads[] = {{"twice", kTwicePitch}, {"again", kPlain}};
    for (const auto &reload : reloads) {
        SCOPED_TRACE(reload.folder);
        const QString after = m_files.filePath(QLatin1String(reload.folder) + QLatin1Char('/') + kTypeFile);
        ASSERT_TRUE(writeFile(after, typeFile(reload.version)));
        throughTheLibraryDialog(after, true);
        const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(kTypeKey);
        ASSERT_TRUE(type && type->layerHorizontalPixelPitch(0) == reload.version.pitch)
            << "the newer file did not replace the type";
        EXPECT_EQ(idsText(KELSelectionManager::instance()->selectedFixtures()), idsText(selected)) << "the selection";
        EXPECT_EQ(planItemsText(*scene, fixtures).toStdString(), expectedPlanItemsText(fixtures, selected).toStdString())
            << "the plan's items";
    }
}

// A stored Setup preset in which fixture 2 has no place (as a show may hold one), the two
// fixtures grouped: the operator recalls it on the presets bar, and fixture 2 leaves the
// placement. The group's outline then no longer reaches where fixture 2 was (it waits for its
// member); once Ctrl+Z brings fixture 2 back, the plan's geometry of both fixtures and their
// group is what a cache built afresh has.
TEST_F(OperatorReloadedTypesTest, AFixtureLeavingThePlacementLeavesItsGroupsOutline)
{
    openAShowOf(kPlain);
    if (HasFatalFailure())
        return;
    const uint32_t group = groupTheFixtures();
    const QVector<uint32_t> fixtures{objectIdOfFixtureNumber(1), objectIdOfFixtureNumber(2)};
    const auto working = [] {
        return Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    };
    ASSERT_TRUE(working() && working()->getSetupProperties());
    {
        ShowObjects::SetupCaptureProperties setup = *working()->getSetupProperties();
        ASSERT_EQ(setup.fixtureTransformations.erase(fixtures[1]), 1u);
        Archive::ChangeContext context;
        const auto stored = Archive::objectCast<ShowObjects::CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 1));
        ASSERT_TRUE(stored);
        stored->setName(QStringLiteral("Without 2"));
        stored->setSetupProperties(setup);
        context.commit();
    }
    const auto placed = [&working, &fixtures] {
        return working() && working()->getSetupProperties()
            && working()->getSetupProperties()->hasFixture(fixtures[1]);
    };
    GeometryCache &cache = GeometryCache::instance();
    const auto expectAsFresh = [&](const char *step) {
        SCOPED_TRACE(step);
        GeometryCache fresh;
        fresh.rebuildAll();
        EXPECT_EQ(geometryText(cache, fixtures, group).toStdString(), geometryText(fresh, fixtures, group).toStdString())
            << "the plan's geometry";
    };
    const auto outlineText = [&cache, group] {
        QStringList points;
        for (const QPointF &point : cache.groupOutline(group))
            points << QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
        return points.join(QLatin1Char(' ')).toStdString();
    };
    const auto worldRect = [&cache](uint32_t fixture) {
        Pylon::bitvector one(GeometryCache::kFixtureEntries);
        one.set(fixture);
        return cache.fixturesBoundingRect(one, true);
    };
    expectAsFresh("as opened");
    const QRectF staying = worldRect(fixtures[0]);
    ASSERT_FALSE(staying.contains(worldRect(fixtures[1]))) << "the fixtures lie on one another";
    ASSERT_FALSE(outlineText().empty()) << "the plan drew no outline of the group";

    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    PresetsWidget *bar = window()->findChild<PresetsWidget *>();
    ASSERT_TRUE(bar && bar->button(1));
    QPushButton *one = bar->button(1)->pushButton();
    click(one, one->rect().center());
    ASSERT_TRUE(waitFor([&] { return !placed(); })) << "the preset was not recalled";
    const QPolygonF outline = cache.groupOutline(group);
    EXPECT_TRUE(outline.isEmpty() || staying.contains(outline.boundingRect()))
        << "the outline still reaches where fixture 2 was: " << outlineText();

    ASSERT_TRUE(trigger(toolBarShortcut(window(), QKeySequence(Qt::CTRL | Qt::Key_Z))));
    ASSERT_TRUE(waitFor(placed)) << "Ctrl+Z did not bring fixture 2 back";
    expectAsFresh("undone");
}

} // namespace
} // namespace ReloadedTypes
} // namespace Operator
