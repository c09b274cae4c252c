/*
 * Gives each test a fresh show database and compares show objects by content. Set-up and teardown
 * also reset state that outlives a single test: the fixture library, the legacy transformations
 * and templates, and the total pixel count. The comparison picks the concrete type by type id and
 * uses its equality, with special handling for the directory, template cache and custom sizes.
 */
#include "show_database.h"

#include "test_templates.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/presets/transformations.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/show_template_stores.h"

namespace ShowObjectsTest {

// Old databases are reset before the new one is created, so the test starts with its own alone.
// The pixel count is set to zero only here, not in teardown.
void ShowDatabaseTest::SetUp()
{
    ShowObjects::registerShowTypes();
    Archive::resetDatabasesForTest();
    createShowDatabase();
    installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjects::LegacyTransformations::clear();
    ShowObjects::totalPixelCount() = 0;
}

// The library is a process-wide instance, so show templates left in it would reach the next test.
// Legacy templates are cleared only here, not in SetUp.
void ShowDatabaseTest::TearDown()
{
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
    ShowObjects::LegacyTransformations::clear();
    ShowObjects::Fixture::legacyTemplates().clear();
}

uint32_t ShowDatabaseTest::createShowDatabase()
{
    return Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
}

namespace {
// Sets known only when both objects really are a T. It is left untouched on a failed cast, so the
// caller can tell a type that was compared from one that was not.
template <typename T>
bool equalAs(const Archive::ObjectBase& a, const Archive::ObjectBase& b, bool& known)
{
    const T* x = dynamic_cast<const T*>(&a);
    const T* y = dynamic_cast<const T*>(&b);
    if (!x || !y)
        return false;
    known = true;
    return *x == *y;
}
}  // namespace

// True only for equal objects of a type listed in the switch. Any other type gives false, even for
// an object compared with itself, so a new show type needs its own case.
bool sameShowObject(const Archive::ObjectBase& a, const Archive::ObjectBase& b)
{
    using namespace ShowObjects;
    if (a.typeId() != b.typeId())
        return false;
    bool known = false;
    bool equal = false;
    switch (a.typeId()) {
    case FixtureType: equal = equalAs<Fixture>(a, b, known); break;
    case FixtureDirectoryType: {
        const auto* x = dynamic_cast<const FixtureDirectory*>(&a);
        const auto* y = dynamic_cast<const FixtureDirectory*>(&b);
        known = true;
        equal = x && y && sameDirectory(*x, *y);
        break;
    }
    case CapturePresetType: equal = equalAs<CapturePreset>(a, b, known); break;
    case GammaSettingType: equal = equalAs<GammaSetting>(a, b, known); break;
    case ProjectPropertiesType: equal = equalAs<ProjectProperties>(a, b, known); break;
    case GroupType: equal = equalAs<Group>(a, b, known); break;
    case GroupListType: equal = equalAs<GroupList>(a, b, known); break;
    case ColourTargetLookupType: equal = equalAs<ColourTargetLookup>(a, b, known); break;
    case ColourStatusType: equal = equalAs<ColourStatus>(a, b, known); break;
    case ActivePresetInfoType: equal = equalAs<ActivePresetInfo>(a, b, known); break;
    case UserThermalSettingsType: equal = equalAs<UserThermalSettings>(a, b, known); break;
    case ColourControlType: equal = equalAs<ColourControl>(a, b, known); break;
    case MotionControlType: equal = equalAs<MotionControl>(a, b, known); break;
    case GlobalControlType: equal = equalAs<GlobalControl>(a, b, known); break;
    case MvrPreferencesType: equal = equalAs<MvrPreferences>(a, b, known); break;
    case FixtureTemplateCacheType: {
        const auto* x = dynamic_cast<const FixtureTemplateCache*>(&a);
        const auto* y = dynamic_cast<const FixtureTemplateCache*>(&b);
        known = true;
        equal = x && y && x->templateMap().size() == y->templateMap().size();
        // Equal sizes are a precondition of the walk below, which tests only i against the end and
        // advances j with it.
        if (equal) {
            auto i = x->templateMap().begin();
            auto j = y->templateMap().begin();
            for (; i != x->templateMap().end(); ++i, ++j)
            {
                // A show's copy of a template carries no variable sizes and no layer names.
                FixtureTemplate p = i->second.fixtureTemplate;
                // Both sides are copied because the next loop clears fields, and the objects being
                // compared must stay as they are.
                FixtureTemplate q = j->second.fixtureTemplate;
                for (FixtureTemplate* t : {&p, &q})
                    for (FixtureTemplate::Layer& layer : t->layers) {
                        layer.variableSize = VariableSizeInfo();
                        layer.name.clear();
                    }
                // Keeping the earlier result in the condition stops a later matching pair from
                // hiding a difference. Use counts must agree too, not just the templates.
                equal = equal && i->first == j->first && i->second.useCount == j->second.useCount && p.sameContent(q);
            }
        }
        break;
    }
    case CustomSizeTemplatesType: {
        const auto* x = dynamic_cast<const CustomSizeTemplates*>(&a);
        const auto* y = dynamic_cast<const CustomSizeTemplates*>(&b);
        known = true;
        equal = x && y && x->customMap() == y->customMap();
        break;
    }
    // Leaves known false, so the result is false.
    default: break;
    }
    return known && equal;
}

}  // namespace ShowObjectsTest
