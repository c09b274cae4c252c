#pragma once

#include "fixture_library/fixture_template.h"
#include "fixture_library/fixture_type_key.h"

#include "pylon_core/archive/object_base.h"

#include <QSize>
#include <QVector>
#include <cstdint>
#include <map>

class FixtureLibrary;

// The show's own copy of every fixture type its fixtures use, with a use count, so
// that the show opens where the library lacks a type.
class FixtureTemplateCache : public Archive::ObjectBase
{
public:
    struct Entry
    {
        FixtureTemplate fixtureTemplate;
        uint32_t useCount = 0;
    };

    void add(const FixtureTemplate &fixtureTemplate);
    void release(const FixtureTypeKey &key);
    // Holds the type with this many uses (0 drops it), in place of any copy held before.
    void setUses(const FixtureTemplate &fixtureTemplate, uint32_t useCount);
    const std::map<FixtureTypeKey, Entry> &templateMap() const { return m_templateMap; }

    void read(Archive::InStream &in) override;
    void write(Archive::OutStream &out) const override;
    int32_t typeId() const override;
    std::unique_ptr<Archive::ObjectBase> clone() const override;

    // Reads the cache and hands every template the library lacks to the library.
    void readInto(Archive::InStream &in, FixtureLibrary &library);

private:
    std::map<FixtureTypeKey, Entry> m_templateMap;
};

// The custom pixel sizes the user defined per fixture type, in the order added.
class CustomSizeTemplates : public Archive::ObjectBase
{
public:
    // The caller must not add a size the key's list already holds.
    void add(const FixtureTypeKey &key, const QSize &size);
    void remove(const FixtureTypeKey &key, const QSize &size);
    const std::map<FixtureTypeKey, QVector<QSize>> &customMap() const { return m_customMap; }

    void read(Archive::InStream &in) override;
    void write(Archive::OutStream &out) const override;
    int32_t typeId() const override;
    std::unique_ptr<Archive::ObjectBase> clone() const override;

private:
    std::map<FixtureTypeKey, QVector<QSize>> m_customMap;
};
