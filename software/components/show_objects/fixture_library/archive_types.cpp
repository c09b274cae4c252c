/*
 * Gives the archive registry the names of the fixture template records and, for the two template
 * stores, a factory that creates them. addOnce passes over a code that is already registered, so a
 * second call of registerFixtureLibraryArchiveTypes changes nothing.
 */
#include "fixture_library/archive_types.h"

#include "fixture_library/show_template_stores.h"
#include "fixture_library/template_stream.h"

#include "pylon_core/archive/archive_registry.h"

namespace {

// The default is an empty factory, so such a code gets a name but nothing that creates an object.
void addOnce(int32_t code, const QString &name, Archive::ArchiveRegistry::Factory factory = {})
{
    if (!Archive::ArchiveRegistry::contains(code))
        Archive::ArchiveRegistry::add(code, name, std::move(factory));
}

} // namespace

void registerFixtureLibraryArchiveTypes()
{
    const QString templateData = QStringLiteral("FixtureTemplateData");
    addOnce(TemplateTypeCode::FixtureTemplate, QStringLiteral("FixtureTemplate"));
    addOnce(TemplateTypeCode::FixtureFeature, QStringLiteral("FixtureFeature"));
    addOnce(TemplateTypeCode::FixtureTemplateCache, QStringLiteral("FixtureTemplateCache"),
            [] { return std::unique_ptr<Archive::ObjectBase>(new FixtureTemplateCache()); });
    addOnce(TemplateTypeCode::CustomSizeTemplates, QStringLiteral("CustomSizeTemplates"),
            [] { return std::unique_ptr<Archive::ObjectBase>(new CustomSizeTemplates()); });
    addOnce(TemplateTypeCode::FixtureTypeKey, QStringLiteral("FixtureTypeKey"));
    // These five codes share one name.
    for (int32_t code : {int32_t(TemplateTypeCode::DmxChannel), int32_t(TemplateTypeCode::DmxMode),
                         int32_t(TemplateTypeCode::DmxModes), int32_t(TemplateTypeCode::ConfigurationOptions),
                         int32_t(TemplateTypeCode::OnOffValues)})
        addOnce(code, templateData);
}
