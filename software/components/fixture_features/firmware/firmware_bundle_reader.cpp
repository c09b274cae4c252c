/*
 * Turns an XML description into a list of firmware bundles. readFirmwareBundles walks the document
 * and, at a FirmwareBundle element in the right namespace, lets readBundle feed a fresh
 * BundleBuilder child by child. The builder drops flash runs and steps that break its rules, and
 * its accepted check then decides whether the bundle is kept. The helpers share one XML reader, so
 * each must leave it just behind the element it was given. Unreadable numbers become 0 and do not
 * stop the reading; a parse error does.
 */
#include "fixture_features/firmware/firmware_bundle_reader.h"

#include "show_objects/fixture_library/device_type_reader.h"
#include "show_objects/fixture_library/library_file.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <initializer_list>

const char kFirmwareBundleNamespace[] = "urn:kel:firmware-bundle:1";

namespace {

// A layout the flash model can hold: no more sectors than this in all runs together.
constexpr uint64_t kMaxSectors = 65536;
// Kept in 64 bits so that a run may end exactly at the top of the 32-bit address space.
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

uint64_t readNumber(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 10);
    return ok ? value : 0;
}

// A number too large for the type becomes 0 and is not cut, so 4294967297 does not turn into 1.
uint32_t readUInt32(const QString &text)
{
    const uint64_t value = readNumber(text);
    return value <= 0xFFFFFFFFu ? uint32_t(value) : 0;
}

uint16_t readUInt16(const QString &text)
{
    const uint64_t value = readNumber(text);
    return value <= 0xFFFFu ? uint16_t(value) : 0;
}

// Skips what follows an element that does not belong where it stands, up to the first end
// tag: reading stops at the first end tag met at the level being read, which is its own.
bool skipToEndTag(QXmlStreamReader &xml)
{
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            return true;
        // Passes over a nested element whole, so that its end tag is not taken for the one being
        // looked for.
        if (token == QXmlStreamReader::StartElement)
            xml.skipCurrentElement();
    }
    return false;
}

// Reads the children of the current element until the first end tag at its level. Each of
// the `allowed` children is read as whole element text and handed to `onChild`; any other
// child ends the element early. False on a parse error.
template <typename OnChild>
bool readTextChildren(QXmlStreamReader &xml, std::initializer_list<const char *> allowed, OnChild onChild)
{
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            return true;
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Copied because name() refers to the current token, and readElementText moves the reader
        // on.
        const QString name = xml.name().toString();
        // What was read before the foreign child still counts. If FlashSectors holds Count, Foo,
        // Size, the end tag of Foo ends the run with size 0 and addRun drops it; readBundle then
        // meets Size, foreign at its level, and ends the bundle too.
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char *a) { return name == QLatin1String(a); }))
            return skipToEndTag(xml) && !xml.hasError();
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError())
            return false;
        onChild(name, text);
    }
    return false;
}

// Collects one bundle while it is read. The sector total and next address change only when a run
// is taken, so a dropped run leaves no trace in them.
struct BundleBuilder
{
    ParsedFirmwareBundle bundle;
    uint64_t sectorTotal = 0;
    uint64_t nextSectorAddress = 0;

    void addRun(const FlashSectorRun &run, bool addressGiven)
    {
        if (run.count == 0 || run.size == 0 || !addressGiven)
            return;
        // The first run may start anywhere; later ones must follow without a gap or overlap, in
        // document order. Four sectors of 0x4000 at 0x08000000 end at 0x08010000, where the next
        // run has to start.
        if (!bundle.sectors.empty() && run.address != nextSectorAddress)
            return;
        // Widened before multiplying: the largest 32-bit count, size and address together still
        // fit 64 bits, so the check against the address space sees the true end.
        const uint64_t end = uint64_t(run.address) + uint64_t(run.count) * run.size;
        if (sectorTotal + run.count > kMaxSectors || end > kAddressSpace)
            return;
        sectorTotal += run.count;
        nextSectorAddress = end;
        bundle.sectors.push_back(run);
    }

    void addStep(const ReloadStep &step)
    {
        if (step.operation == ReloadStep::None)
            return;
        // A programming step needs a file but may leave its size at 0; an erase-only step has
        // nothing but its size to say how much to clear.
        const bool usable = step.programs() ? !step.srecFile.isEmpty() : step.size != 0;
        if (usable)
            bundle.steps.push_back(step);
    }

    // A version whose major, minor and patch are all 0 is refused, whatever its tag.
    bool accepted() const
    {
        const Pylon::SoftwareVersion &v = bundle.version;
        return !bundle.types.empty() && (v.major | v.minor | v.patch) != 0 && !bundle.sectors.empty()
            && !bundle.steps.empty();
    }
};

// The match is exact, including case and spaces. Other text gives None, and addStep then drops the
// step.
uint8_t readOperation(const QString &text)
{
    if (text == QLatin1String("erase"))
        return ReloadStep::Erase;
    if (text == QLatin1String("program"))
        return ReloadStep::Program;
    if (text == QLatin1String("erase+program"))
        return ReloadStep::EraseAndProgram;
    return ReloadStep::None;
}

// Reads one FirmwareBundle element; false on a parse error.
bool readBundle(QXmlStreamReader &xml, BundleBuilder &builder)
{
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            return true;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("FixtureType")) {
            // A child left out keeps its value from here, while one that is present but unreadable
            // becomes 0.
            FixtureTypeKey key{0, 0, 0xFFFF, 0};
            const bool ok = readTextChildren(xml, {"ManufacturerId", "SeriesId", "ProductId"}, [&](const QString &child, const QString &text) {
                if (child == QLatin1String("ManufacturerId"))
                    key.manufacturerId = readUInt16(text);
                else if (child == QLatin1String("SeriesId"))
                    key.seriesId = readUInt16(text);
                else if (child == QLatin1String("ProductId"))
                    key.productId = readUInt16(text);
            });
            if (!ok)
                return false;
            builder.bundle.types.push_back(key);
        } else if (name == QLatin1String("Version")) {
            const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (xml.hasError())
                return false;
            // A later Version element replaces an earlier one.
            builder.bundle.version = parseFirmwareVersion(text);
        } else if (name == QLatin1String("FlashSectors")) {
            FlashSectorRun run;
            // Tells a run at address 0 from one without an Address, as both leave run.address at
            // 0.
            bool addressGiven = false;
            const bool ok = readTextChildren(xml, {"Count", "Size", "Address"}, [&](const QString &child, const QString &text) {
                if (child == QLatin1String("Count"))
                    run.count = readUInt32(text);
                else if (child == QLatin1String("Size"))
                    run.size = readUInt32(text);
                else if (child == QLatin1String("Address")) {
                    run.address = readUInt32(text);
                    addressGiven = true;
                }
            });
            if (!ok)
                return false;
            builder.addRun(run, addressGiven);
        } else if (name == QLatin1String("ReloadStep")) {
            ReloadStep step;
            const bool ok = readTextChildren(xml, {"Operation", "Address", "Size", "SrecFile", "AddressOffset"}, [&](const QString &child, const QString &text) {
                if (child == QLatin1String("Operation"))
                    step.operation = readOperation(text);
                else if (child == QLatin1String("Address"))
                    step.address = readUInt32(text);
                else if (child == QLatin1String("Size"))
                    step.size = readUInt32(text);
                else if (child == QLatin1String("SrecFile"))
                    step.srecFile = text;
                else if (child == QLatin1String("AddressOffset"))
                    step.addressOffset = readUInt32(text);
            });
            if (!ok)
                return false;
            builder.addStep(step);
        } else {
            // Only the children above belong here: the end tag of any other child ends
            // the bundle early, as it is met at this level.
            return skipToEndTag(xml) && !xml.hasError();
        }
    }
    // The input ended before the bundle's end tag, so the caller drops this bundle.
    return false;
}

} // namespace

// Parts beyond the fourth are ignored and each number keeps its low byte: "1.2.300" becomes 1, 2,
// 44 and tag 0.
Pylon::SoftwareVersion parseFirmwareVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    uint8_t bytes[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        bytes[i] = uint8_t(readNumber(parts[i]) & 0xFF);
    Pylon::SoftwareVersion version{bytes[0], bytes[1], bytes[2], bytes[3]};
    // Clearing the tag makes releases that differ only in that part the same version.
    if (version.kind() == Pylon::SoftwareVersion::Release)
        version.tag = 0;
    return version;
}

std::vector<ParsedFirmwareBundle> readFirmwareBundles(QIODevice *device, QString *refusal, uint64_t *charactersRead)
{
    std::vector<ParsedFirmwareBundle> bundles;
    QXmlStreamReader xml;
    if (!LibraryFile::setData(xml, *device)) {
        // Refused before a character of it is read.
        if (refusal)
            *refusal = xml.errorString();
        return bundles;
    }
    while (!xml.atEnd()) {
        // A document type can stand only before the root element, so this loop is the one place
        // that has to check for it.
        const QXmlStreamReader::TokenType token = DeviceTypeReader::readNext(xml);
        if (token == QXmlStreamReader::DTD && xml.hasError()) {
            // The document type comes before any bundle: nothing of the file is read.
            if (refusal)
                *refusal = xml.errorString();
            break;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The namespace itself is compared, so the prefix used in the document does not matter.
        // Elements that do not match are entered, not skipped, so a bundle is found below them
        // too.
        if (xml.name() != QLatin1String("FirmwareBundle")
            || xml.namespaceUri() != QLatin1String(kFirmwareBundleNamespace))
            continue;
        BundleBuilder builder;
        const bool complete = readBundle(xml, builder);
        // A parse error ends the reading but keeps earlier bundles; a bundle that is merely not
        // accepted is left out and the loop goes on.
        if (!complete || xml.hasError())
            break;
        if (builder.accepted())
            bundles.push_back(std::move(builder.bundle));
    }
    // Added to the caller's number, so one counter can sum several documents; it has to be
    // initialised before the first call. Reading that stopped early is counted as well.
    if (charactersRead)
        *charactersRead += uint64_t(xml.characterOffset());
    return bundles;
}
