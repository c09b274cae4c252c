#include "fixture_library/fixture_library.h"
#include "fixture_library/show_template_stores.h"

#include "fixture_library/library_file.h"

#include "pylon_core/file/regular_file.h"
#include "pylon_core/log/debug_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// Library files of one folder: "*.xml" in any case, no hidden files, by name ignoring case.
QFileInfoList libraryFiles(const QDir &dir)
{
    return dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Readable,
                             QDir::Name | QDir::IgnoreCase);
}

// Subfolders are walked depth first. Linked folders are not followed: a link back up
// the tree would make the walk endless.
QFileInfoList librarySubfolders(const QDir &dir)
{
    return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                             QDir::Name | QDir::IgnoreCase);
}

bool isLibraryElement(const QXmlStreamReader &reader, QLatin1String name)
{
    return reader.isStartElement() && reader.name() == name
        && reader.namespaceUri() == DeviceTypeReader::kLibraryNamespace;
}

// The lazily built parts of a template are built now, on the loading thread, so that
// readers on other threads never write to a stored template. The identity texts come
// first: the flagged-feature list holds copies of the features.
void buildCachedTexts(const FixtureTemplate &stored)
{
    for (const FixtureFeature &feature : stored.features)
        feature.identityText();
    stored.flaggedFeatures();
}

// The open show's own copy of a type, or null.
const FixtureTemplate *showCopy(const FixtureTemplateCache *showTypes, const FixtureTypeKey &key)
{
    if (!showTypes)
        return nullptr;
    const auto found = showTypes->templateMap().find(key);
    return found == showTypes->templateMap().end() ? nullptr : &found->second.fixtureTemplate;
}

} // namespace

FixtureLibrary &FixtureLibrary::instance()
{
    static FixtureLibrary library;
    return library;
}

void FixtureLibrary::readManufacturerFiles(const QString &folder)
{
    for (const QFileInfo &info : libraryFiles(QDir(folder))) {
        // Read whole at once, once its size is known to be within bounds: a buffer of the
        // device's own would only copy it.
        QFile file;
        QString refusal;
        if (!Pylon::openRegularFile(file, info.filePath(), &refusal))
            continue;
        QXmlStreamReader reader;
        DeviceTypeReader::prepare(reader);
        // Problems in these files are not reported: the template pass reads every file too.
        LibraryFile::setData(reader, file);
        while (!reader.atEnd()) {
            DeviceTypeReader::readNext(reader);
            if (isLibraryElement(reader, QLatin1String("Manufacturers")))
                DeviceTypeReader::readManufacturers(reader, m_manufacturers);
        }
        m_xmlCharactersRead += uint64_t(reader.characterOffset());
    }
}

bool FixtureLibrary::load(const QString &folder, QStringList &errors, const FixtureTemplateCache *showTypes)
{
    if (!QFileInfo(folder).isDir())
        return false;
    readManufacturerFiles(folder);
    if (m_manufacturers.empty())
        return false;

    std::set<FixtureTypeKey> freshKeys;
    if (!loadFolder(folder, freshKeys, errors))
        return false;

    const auto old = m_folderKeys.find(folder);
    if (old != m_folderKeys.end()) {
        for (const FixtureTypeKey &key : old->second) {
            if (freshKeys.count(key))
                continue;
            if (const FixtureTemplate *carried = showCopy(showTypes, key)) {
                // Assigned in place, as a reload assigns, for the pointers held elsewhere.
                FixtureTemplate &stored = m_templates[key];
                stored = *carried;
                stored.fromShow = true;
                stored.oneToOne = m_oneToOne;
                buildCachedTexts(stored);
                continue;
            }
            // Another folder's reload may already have removed it.
            if (m_templates.erase(key) == 0)
                Pylon::debugPrint("Fixture type %s was already gone from the library\n",
                                  key.toString().toLatin1().constData());
        }
    }
    m_folderKeys[folder] = std::move(freshKeys);
    return true;
}

bool FixtureLibrary::loadFolder(const QString &folder, std::set<FixtureTypeKey> &keys,
                                QStringList &errors)
{
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    for (const QFileInfo &info : libraryFiles(dir)) {
        // A link named like a library file may lead to a FIFO (a sync tool, a file manager):
        // passed over and named, never waited on.
        QFile file;
        QString refusal;
        if (!Pylon::openRegularFile(file, info.filePath(), &refusal)) {
            errors.append(info.fileName() + QStringLiteral(": ")
                          + refusal
                          + QCoreApplication::translate("FixtureLibrary", "; it was not read"));
            continue;
        }
        FixtureTemplate fixtureTemplate;
        QVector<FixtureTypeKey> aliases;
        int models = 0;
        QXmlStreamReader reader;
        DeviceTypeReader::prepare(reader);
        LibraryFile::setData(reader, file);
        while (!reader.atEnd()) {
            DeviceTypeReader::readNext(reader);
            if (isLibraryElement(reader, QLatin1String("T6Model"))) {
                DeviceTypeReader::readModel(reader, fixtureTemplate, aliases);
                ++models;
            }
        }
        m_xmlCharactersRead += uint64_t(reader.characterOffset());
        if (reader.hasError())
            errors.append(info.fileName() + QStringLiteral(": ") + reader.errorString());
        else if (models > 0)
            commit(fixtureTemplate, aliases, keys);
    }
    for (const QFileInfo &info : librarySubfolders(dir)) {
        if (!loadFolder(info.filePath(), keys, errors))
            return false;
    }
    return true;
}

void FixtureLibrary::commit(const FixtureTemplate &fixtureTemplate,
                            const QVector<FixtureTypeKey> &aliases, std::set<FixtureTypeKey> &keys)
{
    const FixtureTypeKey key = fixtureTemplate.typeKey;
    // Assigned in place so that pointers held elsewhere stay valid across reloads.
    FixtureTemplate &stored = m_templates[key];
    stored = fixtureTemplate;
    // A type read again while a one-to-one show is open keeps that show's pitch.
    stored.oneToOne = m_oneToOne;
    buildCachedTexts(stored);
    keys.insert(key);

    auto &manufacturerSeries = m_series[key.manufacturerId];
    auto series = manufacturerSeries.find(key.seriesId);
    if (series == manufacturerSeries.end())
        series = manufacturerSeries.emplace(key.seriesId, ProductSeries{fixtureTemplate.seriesName, Pylon::bitvector()}).first;
    series->second.products.set(key.productId, true);

    for (const FixtureTypeKey &alias : aliases)
        m_aliases[alias] = key;
}

const FixtureTemplate *FixtureLibrary::findTemplate(const FixtureTypeKey &key) const
{
    const auto found = m_templates.find(key);
    return found == m_templates.end() ? nullptr : &found->second;
}

bool FixtureLibrary::resolveAlias(FixtureTypeKey &key) const
{
    const auto found = m_aliases.find(key);
    if (found == m_aliases.end())
        return false;
    key = found->second;
    return true;
}

QString FixtureLibrary::manufacturerName(uint16_t manufacturerId) const
{
    const auto found = m_manufacturers.find(manufacturerId);
    return found == m_manufacturers.end() ? QString() : found->second.longName;
}

QString FixtureLibrary::manufacturerShortName(uint16_t manufacturerId) const
{
    const auto found = m_manufacturers.find(manufacturerId);
    return found == m_manufacturers.end() ? QString() : found->second.shortName;
}

QString FixtureLibrary::templateName(const FixtureTypeKey &key) const
{
    const FixtureTemplate *found = findTemplate(key);
    return found ? found->name : QString();
}

QString FixtureLibrary::seriesName(uint16_t manufacturerId, uint16_t seriesId) const
{
    const auto manufacturer = m_series.find(manufacturerId);
    if (manufacturer == m_series.end())
        return QString();
    const auto found = manufacturer->second.find(seriesId);
    return found == manufacturer->second.end() ? QString() : found->second.name;
}

void FixtureLibrary::setTemplatesFlag(bool oneToOne)
{
    m_oneToOne = oneToOne;
    for (auto &entry : m_templates)
        entry.second.oneToOne = oneToOne;
}

bool FixtureLibrary::addShowTemplate(const FixtureTemplate &showTemplate, uint16_t version)
{
    if (m_templates.count(showTemplate.typeKey))
        return true;
    if (version < 42)
        return false;
    FixtureTemplate &stored = m_templates[showTemplate.typeKey];
    stored = showTemplate;
    stored.fromShow = true;
    stored.oneToOne = m_oneToOne;
    buildCachedTexts(stored);
    return true;
}

void FixtureLibrary::removeShowTemplates()
{
    for (auto it = m_templates.begin(); it != m_templates.end();) {
        if (it->second.fromShow)
            it = m_templates.erase(it);
        else
            ++it;
    }
}

void FixtureLibrary::readManufacturers(QXmlStreamReader &reader,
                                       std::map<uint16_t, Manufacturer> &manufacturers)
{
    DeviceTypeReader::readManufacturers(reader, manufacturers);
}

void FixtureLibrary::readModel(QXmlStreamReader &reader, FixtureTemplate &fixtureTemplate,
                               QVector<FixtureTypeKey> &aliases)
{
    DeviceTypeReader::readModel(reader, fixtureTemplate, aliases);
}

bool FixtureLibrary::readModelIds(QXmlStreamReader &reader, FixtureTypeKey &key)
{
    return DeviceTypeReader::readModelIds(reader, key);
}
