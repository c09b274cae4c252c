/*
 * Indexes the firmware bundles found in folders and unpacks one only when its flash images are
 * asked for. A scan reads each bundle's description out of the archive and files the result under
 * the first type key it names, while the further keys become aliases of that entry. Every version
 * has a factory slot and a user slot, so the two sources can come and go separately. Loading picks
 * the selected version's bundle, compares the file with the stamp the scan took, extracts it,
 * reads the images and empties the folder. While the extraction path is empty, neither scanning
 * nor loading succeeds.
 */
#include "fixture_features/firmware/firmware_library.h"

#include "fixture_features/firmware/firmware_bundle_reader.h"
#include "pylon_core/file/file_archive.h"
#include "pylon_core/file/regular_file.h"
#include "show_objects/fixture_library/library_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// As a product ID this marks an entry that covers a whole series.
constexpr uint16_t kWholeSeries = 0xFFFF;

// Keys {5, 2, 17, 3} and {5, 2, 40, 0} both become {5, 2, 0xFFFF, 0}, so all products of a series
// meet in one lookup key.
FixtureTypeKey seriesKey(const FixtureTypeKey &key)
{
    return {key.manufacturerId, key.seriesId, kWholeSeries, 0};
}

// The OR is zero only when all three parts are zero: 0.0.1 counts as a version, 0.0.0 as none
// chosen.
bool noVersion(const Pylon::SoftwareVersion &v)
{
    return (v.major | v.minor | v.patch) == 0;
}

// 7-Zip is not read: its reader loads a link's target before the entry can be refused.
const int kArchiveFormats[] = {Pylon::FileArchive::TarGzip, Pylon::FileArchive::Zip};

// Whether the file starts as a 7-Zip archive does.
bool isSevenZip(const QString &path)
{
    // The length is given so that exactly six bytes are compared; a shorter file yields fewer
    // bytes and does not match.
    static const QByteArray signature("7z\xBC\xAF\x27\x1C", 6);
    QFile file;
    QString refusal;
    return Pylon::openRegularFile(file, path, &refusal, FirmwareLibrary::kMaxBundleFileBytes)
           && file.read(signature.size()) == signature;
}

// Opens `archive` on the bundle in the first format that takes it; that format, or -1.
int openBundle(QFile &file, Pylon::FileArchive &archive)
{
    for (const int format : kArchiveFormats) {
        // Each try starts from the first byte, since a format that turned the file down may
        // already have read part of it.
        if (!file.seek(0))
            return -1;
        if (archive.open(Pylon::FileArchive::Read, &file, format))
            return format;
    }
    return -1;
}

BundleFileStamp stampOf(const QFile &file)
{
    // The open descriptor is asked, not the path, so the stamp belongs to the file actually being
    // read even if another one is renamed over it. A failed call gives a default stamp.
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0)
        return {};
    // The change time is folded into nanoseconds: 2 s and 5 ns become 2000000005. It moves on
    // content and metadata changes alike, so a rewrite that keeps the size still shows.
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
            int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// A description is a "*.xml" file, named in any case, at the top of the bundle.
bool isDescription(const QString &name)
{
    // "Info.XML" is taken, "docs/info.xml" is not.
    return !name.contains(QLatin1Char('/')) && name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
}

} // namespace

FirmwareLibrary::FirmwareLibrary(QObject *parent) : QObject(parent)
{
    // The static makes the registration run once, however many libraries are created.
    static const int registered = qRegisterMetaType<FixtureRecord>("FixtureRecord");
    Q_UNUSED(registered);
}

FirmwareLibrary::~FirmwareLibrary() = default;

bool FirmwareLibrary::clearExtractionFolder()
{
    return m_extraction.prepare();
}

// Tries the exact key, then the series entry, then an alias of the exact key, then an alias of the
// series. A series entry therefore outranks an alias naming the very product. Aliases are followed
// for one step only, as addBundle points them straight at an entry's key.
const FixtureRecord *FirmwareLibrary::findRecord(const FixtureTypeKey &key) const
{
    const auto entry = [this](const FixtureTypeKey &k) -> const FixtureRecord * {
        const auto it = m_entries.find(k);
        return it == m_entries.end() ? nullptr : &it->second;
    };
    if (const FixtureRecord *exact = entry(key))
        return exact;
    const FixtureTypeKey series = seriesKey(key);
    if (const FixtureRecord *seriesRecord = entry(series))
        return seriesRecord;
    auto alias = m_aliases.find(key);
    if (alias == m_aliases.end())
        alias = m_aliases.find(series);
    return alias == m_aliases.end() ? nullptr : entry(alias->second);
}

FixtureRecord *FirmwareLibrary::findRecordForChange(const FixtureTypeKey &key)
{
    // The cast is valid because this method is not const, so the record lives in a map that may be
    // changed. Going through findRecord keeps a single lookup order for readers and writers.
    return const_cast<FixtureRecord *>(findRecord(key));
}

Pylon::SoftwareVersion FirmwareLibrary::firmwareVersion(const FixtureTypeKey &key) const
{
    const FixtureRecord *record = findRecord(key);
    return record ? record->currentVersion : Pylon::SoftwareVersion();
}

bool FirmwareLibrary::selectVersion(const FixtureTypeKey &key, const Pylon::SoftwareVersion &version, bool emitChange)
{
    FixtureRecord *record = findRecordForChange(key);
    // A version the record does not hold is turned down, because loadReloadSteps looks the
    // selected version up in this same map and would find nothing.
    if (!record || record->versions.count(version) == 0)
        return false;
    record->currentVersion = version;
    if (emitChange)
        emit firmwareVersionChanged();
    return true;
}

std::map<FixtureTypeKey, std::set<FixtureTypeKey>> FirmwareLibrary::availableFirmware() const
{
    std::map<FixtureTypeKey, std::set<FixtureTypeKey>> result;
    // Indexing creates an empty set, so entries without aliases are listed too.
    for (const auto &entry : m_entries)
        result[entry.first];
    for (const auto &alias : m_aliases) {
        const auto it = result.find(alias.second);
        if (it != result.end())
            it->second.insert(alias.first);
    }
    return result;
}

bool FirmwareLibrary::scanFolder(const QString &folder, QStringList *errors, bool selectNewest, bool factory)
{
    // The signal is sent here and not in the recursion, so a tree of many folders causes one
    // notification, after all of it has been read.
    const bool changed = scanFolderRecursive(folder, errors, selectNewest, factory);
    if (changed)
        emit firmwareVersionChanged();
    return changed;
}

bool FirmwareLibrary::scanFolderRecursive(const QString &folder, QStringList *errors, bool selectNewest,
                                          bool factory)
{
    QDir dir(folder);
    if (!dir.exists())
        return false;
    bool changed = false;
    std::set<QString> seen;
    // The System filter also lists FIFOs, devices and broken links, which then get a line in the
    // errors instead of being passed over silently.
    const QFileInfoList bundles =
        dir.entryInfoList({QStringLiteral("*.t6fw")}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &bundle : bundles) {
        loadBundle(bundle.filePath(), errors, selectNewest, factory);
        // Noted whether or not the bundle loaded: only a file gone from the folder is dropped
        // below.
        if (!factory)
            seen.insert(bundle.filePath());
        changed = true;
    }
    if (!factory) {
        // Compares this scan with the previous one of the same folder: if that saw a and b and
        // this one sees only a, b is removed. On the first scan the previous set is empty.
        const QString key = dir.absolutePath();
        for (const QString &previous : m_userFolders[key])
            if (seen.count(previous) == 0 && removeUserBundle(previous))
                changed = true;
        m_userFolders[key] = std::move(seen);
    }
    // Linked folders are not followed: a link could lead the scan anywhere, or in a circle.
    const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo &subfolder : subfolders) {
        if (subfolder.isSymLink())
            continue;
        // The call stands in the condition by itself, not behind a test of the flag, so every
        // subfolder is scanned even once a change is known.
        if (scanFolderRecursive(subfolder.filePath(), errors, selectNewest, factory))
            changed = true;
    }
    return changed;
}

// Walks all entries, since one description can yield several bundles and so one path can sit in
// several records. True when at least one slot was cleared.
bool FirmwareLibrary::removeUserBundle(const QString &path)
{
    bool removed = false;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        FixtureRecord &record = entry->second;
        bool selectedDropped = false;
        for (auto version = record.versions.begin(); version != record.versions.end();) {
            auto &held = version->second;
            if (held.user && held.user->path == path) {
                // Only the user slot is cleared; a factory bundle of the same version keeps that
                // version in the record.
                held.user.reset();
                removed = true;
            }
            if (!held.user && !held.factory) {
                // Has to be noted before the erase, which makes the iterator and its key unusable.
                selectedDropped = selectedDropped || version->first == record.currentVersion;
                version = record.versions.erase(version);
            } else {
                ++version;
            }
        }
        if (record.versions.empty()) {
            // Aliases leave together with their entry, because one left behind would lead
            // findRecord to a key that no longer exists.
            const FixtureTypeKey key = entry->first;
            for (auto alias = m_aliases.begin(); alias != m_aliases.end();)
                alias = alias->second == key ? m_aliases.erase(alias) : std::next(alias);
            entry = m_entries.erase(entry);
            continue;
        }
        // The selection moves to the last version in the map's order. There is one, as a record
        // left without versions was erased above.
        if (selectedDropped)
            record.currentVersion = record.versions.rbegin()->first;
        ++entry;
    }
    return removed;
}

// The scan and the extraction both take their bounds from here, so they judge a bundle alike. The
// byte limit is read on each call, so a changed limit holds from the next archive on.
Pylon::FileArchive::ExtractionLimits FirmwareLibrary::bundleLimits() const
{
    Pylon::FileArchive::ExtractionLimits limits;
    limits.maxTotalBytes = m_extractLimit;
    limits.maxEntries = kMaxBundleEntries;
    limits.maxDepth = kMaxBundleDepth;
    return limits;
}

bool FirmwareLibrary::readDescriptions(const QString &path, std::map<QString, QByteArray> *descriptions,
                                       BundleFileStamp *stamp, QString *refusal)
{
    // Never waited on, never read without end: a FIFO or a device (or a link to one) is named.
    refusal->clear();
    QFile file;
    QString why;
    if (!Pylon::openRegularFile(file, path, &why, kMaxBundleFileBytes)) {
        // What stands there and a size past the bound are named; a file that cannot be opened
        // fails as a bundle that cannot be read.
        if (!Pylon::specialFileRefusal(path).isEmpty() || QFileInfo(path).size() > kMaxBundleFileBytes)
            *refusal = why;
        return false;
    }
    // Taken before reading: a change while it is read makes the stamp stale.
    *stamp = stampOf(file);
    Pylon::FileArchive archive;
    archive.setExtractionLimits(bundleLimits());
    if (openBundle(file, archive) < 0)
        return false;
    const bool read = archive.survey(isDescription, descriptions, uint64_t(LibraryFile::kBudget.maxBytes));
    // Added before the result is returned, so entries of an archive that failed are counted too.
    m_readCounts.archiveEntries += archive.entriesRead();
    return read;
}

bool FirmwareLibrary::extractBundle(const QString &path, const BundleFileStamp &surveyed)
{
    QFile file;
    QString refusal;
    if (!Pylon::openRegularFile(file, path, &refusal, kMaxBundleFileBytes))
        return false;
    // A file changed since the scan read it through is read through again first, so that one
    // past the bounds is refused before anything of it is written. Extracting holds to the same
    // bounds entry by entry.
    if (!stampOf(file).sameAs(surveyed)) {
        // The second look uses the same open file as the extraction, with openBundle rewinding it
        // in between, so a file swapped in at the path meanwhile does not get extracted
        // unsurveyed.
        Pylon::FileArchive survey;
        survey.setExtractionLimits(bundleLimits());
        const bool fits = openBundle(file, survey) >= 0 && survey.survey();
        m_readCounts.archiveEntries += survey.entriesRead();
        if (!fits)
            return false;
    }
    Pylon::FileArchive archive;
    archive.setExtractionLimits(bundleLimits());
    if (openBundle(file, archive) < 0)
        return false;
    const bool extracted = archive.extract(m_extraction.path());
    m_readCounts.archiveEntries += archive.entriesRead();
    archive.close();
    // An extraction that stops halfway may have written some files already; they are cleared out
    // here.
    if (!extracted)
        m_extraction.empty();
    return extracted;
}

// Turns one bundle file into index entries. A failure up to the parsing adds one line and returns,
// leaving the index untouched.
void FirmwareLibrary::loadBundle(const QString &path, QStringList *errors, bool selectNewest, bool factory)
{
    const auto report = [errors](const QString &line) {
        if (errors)
            errors->append(line);
    };
    // The description is read from the archive itself: a scan extracts nothing, and nothing of
    // a bundle that could not be read whole, or that breaks a bound, is parsed.
    std::map<QString, QByteArray> descriptions;
    BundleFileStamp stamp;
    QString unread;
    // The path test comes first, so without an extraction folder the bundle is not even opened and
    // `unread` stays empty.
    if (m_extraction.path().isEmpty() || !readDescriptions(path, &descriptions, &stamp, &unread)) {
        // The specific reason goes first. The 7-Zip test opens the file again, so it runs only for
        // bundles that have already failed.
        if (!unread.isEmpty())
            report(tr("Failed to read firmware bundle %1: %2").arg(path, unread));
        else if (isSevenZip(path))
            report(tr("Failed to extract firmware bundle %1: it is a 7-Zip archive, which is not read; a firmware "
                      "bundle is read from a tar.gz or ZIP archive")
                       .arg(path));
        else
            report(tr("Failed to extract firmware bundle %1").arg(path));
        return;
    }
    if (descriptions.empty()) {
        report(tr("Failed to parse firmware bundle %1 (XML file not present or unable to be extracted)").arg(path));
        return;
    }
    if (descriptions.size() > 1) {
        report(tr("Failed to parse firmware bundle %1 (more than 1 XML file found)").arg(path));
        return;
    }
    // The buffer works on the bytes held in the map without copying them, so `descriptions` has to
    // outlive it.
    QBuffer xml(&descriptions.begin()->second);
    xml.open(QIODevice::ReadOnly);
    QString refusal;
    // Bundles the reader returns are added even if it also sets a refusal, which is then reported
    // after them.
    for (const ParsedFirmwareBundle &parsed : readFirmwareBundles(&xml, &refusal, &m_readCounts.xmlCharacters))
        addBundle(path, stamp, parsed, selectNewest, factory);
    if (!refusal.isEmpty())
        report(tr("Failed to parse firmware bundle %1 (%2)").arg(path, refusal));
}

// Needs at least one type in `parsed`, because the first one becomes the entry's key.
void FirmwareLibrary::addBundle(const QString &path, const BundleFileStamp &stamp, const ParsedFirmwareBundle &parsed,
                                bool selectNewest, bool factory)
{
    const FixtureTypeKey first = parsed.types.front();
    // Indexing creates the record and the version where they are new. Both references stay valid
    // below, since only the alias map is changed after them.
    FixtureRecord &record = m_entries[first];
    FixtureRecord::Bundles &held = record.versions[parsed.version];
    std::shared_ptr<const FirmwareBundleInfo> &slot = factory ? held.factory : held.user;
    if (slot)
        return; // the first bundle of a version wins
    auto info = std::make_shared<FirmwareBundleInfo>();
    info->path = path;
    info->stamp = stamp;
    info->sectors = parsed.sectors;
    info->steps = parsed.steps;
    slot = std::move(info);
    // Starts at 1 because type 0 is the entry itself: types A, B, C give B to A and C to A. An
    // alias already present is pointed at the new entry.
    for (size_t i = 1; i < parsed.types.size(); ++i)
        m_aliases[parsed.types[i]] = first;
    if (!selectNewest)
        return;
    // A user bundle is selected whatever its version, so a user 1.5.0 replaces a selected 2.0.0. A
    // factory bundle is selected only when nothing is chosen yet or the current version orders
    // before it.
    if (!factory || noVersion(record.currentVersion) || FirmwareVersionOrder()(record.currentVersion, parsed.version))
        record.currentVersion = parsed.version;
}

bool FirmwareLibrary::safeSrecPath(const QString &name, QString *path) const
{
    // The name comes from the bundle: it must stay inside the extraction folder.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")))
        return false;
    // lstat does not follow a link in the last part of the name, so a link is refused here even if
    // its target is a regular file. Links among the parent folders are caught by the resolved
    // paths below.
    const QString candidate = m_extraction.path() + QLatin1Char('/') + name;
    struct stat st {};
    if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The folder is resolved as well, as its own path may run through a link and the two would
    // then not share a prefix.
    const QString root = QFileInfo(m_extraction.path()).canonicalFilePath();
    const QString resolved = QFileInfo(candidate).canonicalFilePath();
    // The added slash matters: without it a root of /tmp/fw would also match /tmp/fw2/a.srec.
    if (root.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        return false;
    *path = resolved;
    return true;
}

// Returns false with `out` untouched when no bundle is found for the key. After that point `out`
// holds every step, even if loading an image fails, so the result must be checked before the
// images are used.
bool FirmwareLibrary::loadReloadSteps(const FixtureTypeKey &key, std::vector<ReloadStepImage> *out)
{
    const FixtureRecord *record = findRecord(key);
    if (!record)
        return false;
    const auto version = record->versions.find(record->currentVersion);
    if (version == record->versions.end())
        return false;
    // The user's bundle goes before the factory one of the same version. Holding the shared
    // pointer keeps its data alive for the whole load.
    const std::shared_ptr<const FirmwareBundleInfo> bundle =
        version->second.user ? version->second.user : version->second.factory;
    if (!bundle)
        return false;

    out->clear();
    for (const ReloadStep &step : bundle->steps) {
        ReloadStepImage image;
        image.step = step;
        out->push_back(std::move(image));
    }
    if (m_extraction.path().isEmpty())
        return false;
    // A bundle file that cannot be read leaves nothing to load: the program steps fail below.
    if (QFileInfo::exists(bundle->path) && !extractBundle(bundle->path, bundle->stamp)) {
        m_extraction.empty();
        return false;
    }

    // The groups carry only count and size; the position comes from the first run's address alone.
    // Four sectors of 256 bytes at 4096 give the group {4, 256} and the base 4096.
    std::vector<Pylon::SrecImage::SectorGroup> layout;
    for (const FlashSectorRun &run : bundle->sectors)
        layout.push_back({run.count, run.size});
    const uint32_t base = bundle->sectors.empty() ? 0 : bundle->sectors.front().address;
    bool loaded = true;
    for (ReloadStepImage &image : *out) {
        // A step that does not program has no S-record file to load, so its image stays as it was
        // made.
        if (!image.step.programs())
            continue;
        image.image.reset(layout, base);
        QString path;
        if (!safeSrecPath(image.step.srecFile, &path)
            || !image.image.load(path, false, image.step.addressOffset)) {
            loaded = false;
            break;
        }
    }
    // Reached after success and after a failed image alike, so the unpacked files do not outlive
    // the call. It must follow the loop, which reads them.
    m_extraction.empty();
    return loaded;
}
