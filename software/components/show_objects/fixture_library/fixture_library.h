#pragma once

#include "fixture_library/device_type_reader.h"
#include "fixture_library/fixture_template.h"
#include "fixture_library/fixture_type_key.h"

#include "pylon_core/containers/bitvector.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <set>

class FixtureTemplateCache;
class QXmlStreamReader;

// The process-wide catalogue of fixture types, filled from folders of device-type
// files and, while a show is open, from the templates the show brings along.
// Used on the GUI thread; other threads may read templates while no reload runs.
class FixtureLibrary
{
public:
    using Manufacturer = DeviceTypeReader::Manufacturer;
    struct ProductSeries
    {
        QString name;
        Pylon::bitvector products; // bit n: a template with product id n has been read
    };

    // A library of its own, for tools and tests; the program uses instance().
    FixtureLibrary() = default;
    FixtureLibrary(const FixtureLibrary &) = delete;
    FixtureLibrary &operator=(const FixtureLibrary &) = delete;

    static FixtureLibrary &instance();

    // Reads the folder again where it was read before: a type whose file is gone leaves the
    // library, unless `showTypes` (the open show's template cache) carries it, whose copy then
    // takes its place as a type from the show.
    bool load(const QString &folder, QStringList &errors, const FixtureTemplateCache *showTypes = nullptr);

    const FixtureTemplate *findTemplate(const FixtureTypeKey &key) const;
    bool resolveAlias(FixtureTypeKey &key) const;
    QString manufacturerName(uint16_t manufacturerId) const;
    QString manufacturerShortName(uint16_t manufacturerId) const;
    QString templateName(const FixtureTypeKey &key) const;
    QString seriesName(uint16_t manufacturerId, uint16_t seriesId) const;
    // The open show's mode: applied to every template now and to every template read,
    // committed or taken from a show later, until it is set again.
    void setTemplatesFlag(bool oneToOne);
    bool addShowTemplate(const FixtureTemplate &showTemplate, uint16_t version);
    void removeShowTemplates();

    const std::map<FixtureTypeKey, FixtureTemplate> &templates() const { return m_templates; }
    const std::map<FixtureTypeKey, FixtureTypeKey> &aliases() const { return m_aliases; }
    const std::map<uint16_t, Manufacturer> &manufacturers() const { return m_manufacturers; }
    const std::map<uint16_t, std::map<uint16_t, ProductSeries>> &series() const { return m_series; }
    // Characters of library files the XML reader has read, over every load: a file refused
    // before it is parsed adds none.
    uint64_t xmlCharactersRead() const { return m_xmlCharactersRead; }

    static void readManufacturers(QXmlStreamReader &reader, std::map<uint16_t, Manufacturer> &manufacturers);
    static void readModel(QXmlStreamReader &reader, FixtureTemplate &fixtureTemplate,
                          QVector<FixtureTypeKey> &aliases);
    static bool readModelIds(QXmlStreamReader &reader, FixtureTypeKey &key);

private:
    bool loadFolder(const QString &folder, std::set<FixtureTypeKey> &keys, QStringList &errors);
    void readManufacturerFiles(const QString &folder);
    void commit(const FixtureTemplate &fixtureTemplate, const QVector<FixtureTypeKey> &aliases,
                std::set<FixtureTypeKey> &keys);

    std::map<FixtureTypeKey, FixtureTemplate> m_templates;
    std::map<QString, std::set<FixtureTypeKey>> m_folderKeys;
    std::map<FixtureTypeKey, FixtureTypeKey> m_aliases;
    std::map<uint16_t, Manufacturer> m_manufacturers;
    std::map<uint16_t, std::map<uint16_t, ProductSeries>> m_series;
    uint64_t m_xmlCharactersRead = 0;
    bool m_oneToOne = false;
};
