/*
 * Maps fixture types to GDTF specs and back, with the operator's pins taking precedence over the
 * specs the fixture templates name. A choice carries a flag saying how to read its name: a pinned
 * spec stands for one file, a template's spec is a prefix that can fit several. The resolver makes
 * such choices without looking at the files, and the static functions of GdtfSpecChoice then match
 * them against the GDTF library. The fixture types model supplies the rows that link a key, its
 * template and its size.
 */
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"

#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/mvr/gdtf_preferences.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QFileInfo>

namespace {

// Gives nothing both when no size was chosen and when the choice holds something other than a
// QSize.
std::optional<QSize> sizeOf(const ExactFixtureTypeKey &ref)
{
    if (ref.sizeChoice && std::holds_alternative<QSize>(*ref.sizeChoice))
        return std::get<QSize>(*ref.sizeChoice);
    return std::nullopt;
}

} // namespace

std::optional<Gdtf::SpecAndPath> GdtfSpecChoice::resolveSpec(const GdtfSpecChoice &choice,
                                                             const Gdtf::Library &library)
{
    if (!choice.spec)
        return std::nullopt;
    if (!choice.isPrefix) {
        // The file's own name: a pin stored cut short names the file it resolves to.
        if (const auto path = library.filePathForSpec(*choice.spec))
            return Gdtf::SpecAndPath(Gdtf::specNameOfFile(QFileInfo(*path).fileName()), *path);
        return std::nullopt;
    }
    const QList<Gdtf::SpecAndPath> specs = library.specsWithPrefix(*choice.spec);
    if (specs.isEmpty())
        return std::nullopt;
    // Of several files that fit the prefix, the first in the library's order is taken.
    return specs.first();
}

// Branches as resolveSpec() does, so that both agree on what a choice means, but builds no list of
// matches.
bool GdtfSpecChoice::isSpecAvailable(const GdtfSpecChoice &choice, const Gdtf::Library &library)
{
    if (!choice.spec)
        return false;
    return choice.isPrefix ? library.hasSpecWithPrefix(*choice.spec) : library.gdtfFileExists(*choice.spec);
}

GdtfSpecResolver::GdtfSpecResolver(const FixtureLibrary &library, PreferencesManager *preferences)
    : m_library(library)
    , m_model(std::make_unique<FixtureTypesModel>(library))
    , m_preferences(std::make_unique<GdtfPreferences>(preferences))
{
    // GdtfPreferences starts empty, so the stored pins are read here before any look-up.
    m_preferences->reload();
}

GdtfSpecResolver::~GdtfSpecResolver()
{
    m_preferences.reset();
    m_model.reset();
}

GdtfSpecChoice GdtfSpecResolver::specForFixtureType(const FixtureTypeKey &fixtureInstance) const
{
    // The pin is asked for before the model and the template, so it answers even for a type the
    // fixture library does not hold.
    if (const auto pinned = m_preferences->preferredSpec(fixtureInstance))
        return {*pinned, false};
    const QModelIndex index = m_model->typeIndexForKey(fixtureInstance);
    const FixtureTemplate *t = m_library.findTemplate(FixtureTypesModel::templateKeyOf(fixtureInstance));
    if (!index.isValid() || !t)
        return {std::nullopt, true};
    // A listed size asks the template for the spec of that size, and a fixed type asks without
    // one. Any other kind of row yields no spec.
    const int entryType = index.data(FixtureTypesModel::EntryTypeRole).toInt();
    if (entryType == FixtureTypesModel::StandardSize)
        return {librarySpecOf(*t, index.data(FixtureTypesModel::PixelSizeRole).toSize()), true};
    if (entryType == FixtureTypesModel::Fixed)
        return {librarySpecOf(*t, std::nullopt), true};
    return {std::nullopt, true};
}

GdtfSpecChoice GdtfSpecResolver::specForTypeRef(const ExactFixtureTypeKey &typeRef) const
{
    const std::optional<QSize> size = sizeOf(typeRef);
    const FixtureTypeKey typeKey = FixtureTypesModel::templateKeyOf(typeRef.key);
    // Pins are stored per type and size, so the reference is first turned into a model row, whose
    // own key is the one to look up.
    const QModelIndex index = size ? m_model->indexForSize(typeKey, *size) : m_model->indexForKey(typeKey);
    if (index.isValid()) {
        const auto instance = index.data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>();
        if (const auto pinned = m_preferences->preferredSpec(instance))
            return {*pinned, false};
    }
    // Reached when there is no row or no pin. The template is asked with the size from the
    // reference, which therefore need not have a row of its own.
    const FixtureTemplate *t = m_library.findTemplate(typeKey);
    if (!t)
        return {std::nullopt, true};
    return {librarySpecOf(*t, size), true};
}

// The reverse direction: one spec can be pinned to several types, so pins can give several
// results, while the library's own specs give at most one and are asked only when no pin matches.
QList<ExactFixtureTypeKey> GdtfSpecResolver::fixtureTypesForSpec(const QString &spec) const
{
    const QList<FixtureTypeKey> pinned = m_preferences->fixtureInstancesForSpec(spec);
    if (pinned.isEmpty())
        return libraryTypeForSpec(spec);
    QList<ExactFixtureTypeKey> out;
    for (const FixtureTypeKey &instance : pinned) {
        const QModelIndex index = m_model->typeIndexForKey(instance);
        if (!index.isValid())
            continue; // a pin of a type the library no longer has
        ExactFixtureTypeKey ref;
        ref.key = index.data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>();
        // A fixed type keeps its size choice empty.
        if (index.data(FixtureTypesModel::EntryTypeRole).toInt() == FixtureTypesModel::StandardSize)
            ref.sizeChoice = FixtureSizeChoice(index.data(FixtureTypesModel::PixelSizeRole).toSize());
        out.append(ref);
    }
    return out;
}

QList<ExactFixtureTypeKey> GdtfSpecResolver::libraryTypeForSpec(const QString &spec) const
{
    // As a pinned spec is found: the file's name without regard to case or surrounding space.
    const QString normalised = GdtfPreferences::normaliseSpecName(Gdtf::specNameOfFile(spec.trimmed()));
    for (const auto &[key, t] : m_library.templates()) {
        const std::optional<VariableSizeInfo> variable = t.layerVariableSize(0);
        if (variable && variable->isVariable()) {
            // A variable type is matched through its listed sizes alone, as each size may name a
            // different spec; the size that fits goes into the result.
            for (const VariableSizeInfo::StandardSize &listed : variable->standardSizes) {
                const std::optional<QString> own = librarySpecOf(t, listed.size);
                if (own && !own->isEmpty() && normalised.startsWith(*own, Qt::CaseInsensitive))
                    return {ExactFixtureTypeKey{key, FixtureSizeChoice(listed.size)}};
            }
            continue;
        }
        const std::optional<QString> own = librarySpecOf(t, std::nullopt);
        // An empty spec is passed over because each name starts with the empty string, and it
        // would match whatever was asked for.
        if (own && !own->isEmpty() && normalised.startsWith(*own, Qt::CaseInsensitive))
            return {ExactFixtureTypeKey{key, std::nullopt}};
    }
    return {};
}

std::optional<Gdtf::SpecName> GdtfSpecResolver::librarySpecOf(const FixtureTemplate &type,
                                                            const std::optional<QSize> &size)
{
    const std::optional<QString> name = type.gdtfSpecForSize(size);
    if (!name)
        return std::nullopt;
    // The extension has to go because the name serves as a prefix: "Spot.gdtf" would not fit
    // "Spot@V_2", but "Spot" does.
    return Gdtf::specNameOfFile(*name);
}
