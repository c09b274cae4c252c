/*
 * Keeps two archived maps keyed by fixture type: templates with a use count, and lists of custom
 * sizes. Both are written as a size followed by key and value pairs, and reading must open the
 * same tags in the same order. Loading the templates also registers each kept one with the fixture
 * library and folds the entries of one old series into four products.
 */
#include "fixture_library/show_template_stores.h"

#include "fixture_library/fixture_library.h"
#include "fixture_library/template_stream.h"

#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"
#include "pylon_core/archive/stream_containers.h"
#include "pylon_core/log/debug_print.h"

#include <stdexcept>

namespace Code = Archive::TypeCode;

namespace {

// Types of one early product series whose sizes were later folded into four products.
constexpr uint16_t kFoldedManufacturer = 0x5A4B;
constexpr uint16_t kFoldedSeries = 7;

// A key with a non-zero variant does not belong to the folded series, so its entry loads
// unchanged.
bool isFoldedSeries(const FixtureTypeKey &key)
{
    return key.manufacturerId == kFoldedManufacturer && key.seriesId == kFoldedSeries && key.variant == 0;
}

} // namespace

void FixtureTemplateCache::add(const FixtureTemplate &fixtureTemplate)
{
    // A type already held keeps its stored template even when the one passed in differs; only the
    // count rises. setUses is the way to replace the content.
    const auto found = m_templateMap.find(fixtureTemplate.typeKey);
    if (found != m_templateMap.end()) {
        ++found->second.useCount;
        return;
    }
    m_templateMap.emplace(fixtureTemplate.typeKey, Entry{fixtureTemplate, 1});
}

void FixtureTemplateCache::release(const FixtureTypeKey &key)
{
    const auto found = m_templateMap.find(key);
    if (found == m_templateMap.end())
        return;
    // Testing for 1 or less also covers a count of 0 read from an archive, which a decrement would
    // wrap to 4294967295.
    if (found->second.useCount <= 1)
        m_templateMap.erase(found);
    else
        --found->second.useCount;
}

void FixtureTemplateCache::setUses(const FixtureTemplate &fixtureTemplate, uint32_t useCount)
{
    if (useCount == 0)
        m_templateMap.erase(fixtureTemplate.typeKey);
    else
        m_templateMap[fixtureTemplate.typeKey] = Entry{fixtureTemplate, useCount};
}

void FixtureTemplateCache::write(Archive::OutStream &out) const
{
    out.beginTag(Code::Map, QStringLiteral("templateMap"), true);
    out.write(uint32_t(m_templateMap.size()), QStringLiteral("size"));
    for (const auto &[key, entry] : m_templateMap) {
        // The packed key is written beside the template because readInto needs it to file the
        // entry and to recognise the folded series.
        out.write(key.toUInt64(), QStringLiteral("key"));
        out.beginTag(Code::Pair, QStringLiteral("value"), true);
        out.beginTag(TemplateTypeCode::FixtureTemplate, QStringLiteral("first"), true);
        writeFixtureTemplate(entry.fixtureTemplate, out);
        out.endTag(TemplateTypeCode::FixtureTemplate);
        out.checkStatus();
        out.write(entry.useCount, QStringLiteral("second"));
        out.endTag(Code::Pair);
        out.checkStatus();
    }
    out.endTag(Code::Map);
    out.checkStatus();
}

void FixtureTemplateCache::read(Archive::InStream &in)
{
    readInto(in, FixtureLibrary::instance());
}

// Merges the archive's entries into the map: an equal key is replaced and other entries already
// held stay. An exception leaves the entries stored up to then in place.
void FixtureTemplateCache::readInto(Archive::InStream &in, FixtureLibrary &library)
{
    const uint16_t version = in.getVersion();
    std::map<FixtureTypeKey, uint32_t> foldedCounts;
    in.beginTag(Code::Map, QStringLiteral("templateMap"));
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    // The count comes from the stream, so it is checked before it drives the loop.
    Archive::checkCount(in, size);
    for (uint32_t i = 0; i < size; ++i) {
        uint64_t rawKey = 0;
        in.read(rawKey, QStringLiteral("key"));
        const FixtureTypeKey key = FixtureTypeKey::fromUInt64(rawKey);
        Entry entry;
        in.beginTag(Code::Pair, QStringLiteral("value"));
        in.beginTag(TemplateTypeCode::FixtureTemplate, QStringLiteral("first"));
        readFixtureTemplate(entry.fixtureTemplate, in);
        in.endTag(TemplateTypeCode::FixtureTemplate);
        in.checkStatus();
        in.read(entry.useCount, QStringLiteral("second"));
        in.endTag(Code::Pair);
        in.checkStatus();

        if (version <= 76 && isFoldedSeries(key)) {
            // Products 4 to 19 keep only their use count, credited to the product modulo 4: 6 goes
            // to 2 and 19 to 3. Their templates reach neither the map nor the library.
            if (key.productId >= 4 && key.productId <= 19) {
                FixtureTypeKey target = key;
                target.productId = key.productId % 4;
                // A missing target starts at 0, so products 5 and 9 with counts 2 and 3 leave 5
                // for product 1.
                foldedCounts[target] += entry.useCount;
                continue;
            }
            if (key.productId <= 3) {
                // The four remaining products take the library's definition when it has one, since
                // the archived one predates the folding. The archived use count stays.
                if (const FixtureTemplate *current = library.findTemplate(key))
                    entry.fixtureTemplate = *current;
            }
        }
        // Copied before the move below, which leaves entry's template unusable for the library
        // call.
        const FixtureTemplate copy = entry.fixtureTemplate;
        m_templateMap[key] = std::move(entry);
        if (!library.addShowTemplate(copy, version))
            throw std::runtime_error("Invalid fixture type detected");
    }
    in.endTag(Code::Map);
    in.checkStatus();
    // Added only after the loop, because a target may come later in the stream than the products
    // folded into it, and its assignment would overwrite an earlier sum. A target stored with 4
    // uses and owed 5 ends at 9; one that is not in the map gets no entry.
    for (const auto &[key, count] : foldedCounts) {
        const auto found = m_templateMap.find(key);
        if (found != m_templateMap.end())
            found->second.useCount += count;
    }
}

int32_t FixtureTemplateCache::typeId() const
{
    return TemplateTypeCode::FixtureTemplateCache;
}

std::unique_ptr<Archive::ObjectBase> FixtureTemplateCache::clone() const
{
    auto copy = std::make_unique<FixtureTemplateCache>(*this);
    // The copy must not keep the source's object id, or two objects would claim the same one.
    copy->setObjectId(Archive::INVALID_OBJECT);
    return copy;
}

void CustomSizeTemplates::add(const FixtureTypeKey &key, const QSize &size)
{
    QVector<QSize> &sizes = m_customMap[key];
    // Callers must not add a size twice: remove takes out a single occurrence, so a duplicate
    // would survive it.
    PYLON_ASSERT(!sizes.contains(size));
    sizes.append(size);
}

void CustomSizeTemplates::remove(const FixtureTypeKey &key, const QSize &size)
{
    const auto found = m_customMap.find(key);
    if (found == m_customMap.end())
        return;
    found->second.removeOne(size);
    // A key leaves with its last size, so removal leaves no empty list behind to be archived.
    if (found->second.isEmpty())
        m_customMap.erase(found);
}

void CustomSizeTemplates::write(Archive::OutStream &out) const
{
    out.beginTag(Code::Map, QStringLiteral("customMap"), true);
    out.write(uint32_t(m_customMap.size()), QStringLiteral("size"));
    for (const auto &[key, sizes] : m_customMap) {
        out.write(key.toUInt64(), QStringLiteral("key"));
        out.beginTag(Code::List, QStringLiteral("value"), true);
        out.write(uint32_t(sizes.size()), QStringLiteral("size"));
        // Each size is tagged with its index, \"0\", \"1\" and so on, and read builds the same
        // names.
        for (int i = 0; i < sizes.size(); ++i)
            out.write(sizes[i], QString::number(i));
        out.endTag(Code::List);
        out.checkStatus();
    }
    out.endTag(Code::Map);
    out.checkStatus();
}

void CustomSizeTemplates::read(Archive::InStream &in)
{
    in.beginTag(Code::Map, QStringLiteral("customMap"));
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    Archive::checkCount(in, size);
    for (uint32_t i = 0; i < size; ++i) {
        uint64_t rawKey = 0;
        in.read(rawKey, QStringLiteral("key"));
        in.beginTag(Code::List, QStringLiteral("value"));
        uint32_t count = 0;
        in.read(count, QStringLiteral("size"));
        // Checked before the count is narrowed to int and used to allocate the list.
        Archive::checkCount(in, count);
        QVector<QSize> sizes(static_cast<int>(count));
        for (uint32_t k = 0; k < count; ++k)
            in.read(sizes[int(k)], QString::number(k));
        in.endTag(Code::List);
        in.checkStatus();
        // Assignment replaces a list already held for this key instead of appending to it, so
        // reading the same key again cannot double its sizes.
        m_customMap[FixtureTypeKey::fromUInt64(rawKey)] = sizes;
    }
    in.endTag(Code::Map);
    in.checkStatus();
}

int32_t CustomSizeTemplates::typeId() const
{
    return TemplateTypeCode::CustomSizeTemplates;
}

std::unique_ptr<Archive::ObjectBase> CustomSizeTemplates::clone() const
{
    auto copy = std::make_unique<CustomSizeTemplates>(*this);
    copy->setObjectId(Archive::INVALID_OBJECT);
    return copy;
}
