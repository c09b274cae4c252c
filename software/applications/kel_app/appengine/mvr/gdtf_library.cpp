#include "kel_app/appengine/mvr/gdtf_library.h"

#include "kel_app/appengine/mvr/mvr_conversions.h"

#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/interfaces/gdtf_interfaces.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Gdtf {

using MvrGdtf::IGdtfFixture;
using MvrGdtf::IGdtfGeometry;
using MvrGdtf::RefPtr;

namespace {

const QStringList &emptyModes()
{
    static const QStringList empty;
    return empty;
}

QStringList readDmxModeNames(IGdtfFixture *fixture)
{
    QStringList names;
    size_t count = 0;
    if (fixture->GetDmxModeCount(count) != 0)
        return names;
    for (size_t i = 0; i < count; ++i) {
        RefPtr<MvrGdtf::IGdtfDmxMode> mode;
        if (fixture->GetDmxModeAt(i, &mode) != 0 || !mode)
            continue;
        const char *name = mode->GetName();
        names.append(QString::fromUtf8(name ? name : ""));
    }
    return names;
}

bool nameIs(IGdtfGeometry *geometry, const char *wanted)
{
    const char *name = geometry->GetName();
    return name && std::strcmp(name, wanted) == 0;
}

// A geometry's place in the fixture: the rows of its turn and its offset, in metres. A point
// of the geometry lies at turn * point + offset in the fixture's frame.
struct Placement
{
    double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double offset[3] = {0, 0, 0};
};

// The child's place in the fixture, from its parent's place and its own matrix, which is
// relative to the parent.
Placement composed(const Placement &parent, const MvrGdtf::TransformMatrixValue &m)
{
    const double own[3][3] = {{m.ux, m.uy, m.uz}, {m.vx, m.vy, m.vz}, {m.wx, m.wy, m.wz}};
    const double ownOffset[3] = {m.ox, m.oy, m.oz};
    Placement out;
    for (int i = 0; i < 3; ++i) {
        out.offset[i] = parent.offset[i];
        for (int j = 0; j < 3; ++j) {
            out.turn[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                out.turn[i][j] += parent.turn[i][k] * own[k][j];
            out.offset[i] += parent.turn[i][j] * ownOffset[j];
        }
    }
    return out;
}

struct FoundGeometry
{
    RefPtr<IGdtfGeometry> geometry;
    Placement placement;
    bool placed = true; // false when a matrix on the way cannot be used
};

// Depth first in document order; geometry trees deeper than this are hostile. The found
// geometry comes with its place in the fixture, every matrix from `geometry` down composed.
std::optional<FoundGeometry> findGeometryByName(IGdtfGeometry *geometry, const char *wanted,
                                                const Placement &parent = {}, bool placed = true, int depth = 0)
{
    MvrGdtf::TransformMatrixValue m;
    const bool own = geometry->GetTransformMatrix(m) == 0 && Mvr::isFinite(m);
    const Placement here = own ? composed(parent, m) : parent;
    placed = placed && own;
    if (nameIs(geometry, wanted)) {
        geometry->AddRef();
        return FoundGeometry{RefPtr<IGdtfGeometry>(geometry), here, placed};
    }
    if (depth > 256)
        return std::nullopt;
    size_t count = 0;
    if (geometry->GetInternalGeometryCount(count) != 0)
        return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfGeometry> child;
        if (geometry->GetInternalGeometryAt(i, &child) != 0 || !child)
            return std::nullopt;
        if (std::optional<FoundGeometry> found = findGeometryByName(child, wanted, here, placed, depth + 1))
            return found;
    }
    return std::nullopt;
}

// Where the head's model is centred in the fixture, in millimetres: the head's place composed
// from the top-level geometry down (a head turns and moves with its yoke), lowered by half the
// model's height along the head's own up axis. With it, the offset earlier versions took from
// the head's own matrix alone, which an MVR file they exported holds the fixture by.
void readHeadOffset(IGdtfFixture *fixture, FileContent &content)
{
    size_t count = 0;
    if (fixture->GetGeometryCount(count) != 0)
        return;
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfGeometry> top;
        if (fixture->GetGeometryAt(i, &top) != 0 || !top)
            continue;
        const std::optional<FoundGeometry> head = findGeometryByName(top, "Head");
        if (!head)
            continue;
        // A head without a model counts as flat.
        double height = 0.0;
        RefPtr<MvrGdtf::IGdtfModel> model;
        if (head->geometry->GetModel(&model) != 0 || !model || model->GetHeight(height) != 0
            || !std::isfinite(height))
            height = 0.0;
        MvrGdtf::TransformMatrixValue own;
        if (head->geometry->GetTransformMatrix(own) == 0 && Mvr::isFinite(own))
            content.earlierHeadOffset = QVector3D(float(own.ox) * 1000.0f, float(own.oy) * 1000.0f,
                                                  float(own.oz - height * 0.5) * 1000.0f);
        if (!head->placed)
            return;
        const Placement &p = head->placement;
        double centre[3];
        for (int k = 0; k < 3; ++k)
            centre[k] = (p.offset[k] - p.turn[k][2] * height * 0.5) * 1000.0;
        if (std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(centre[2]))
            content.headOffset = QVector3D(float(centre[0]), float(centre[1]), float(centre[2]));
        return;
    }
}

bool readerReported(IGdtfFixture *fixture, SceneData::EGdtfParsingError kind)
{
    size_t count = 0;
    if (fixture->GetParsingErrorCount(count) != 0)
        return false;
    for (size_t i = 0; i < count; ++i) {
        RefPtr<MvrGdtf::IGdtfXmlParsingError> error;
        int32_t type = 0;
        if (fixture->GetParsingErrorAt(i, &error) == 0 && error && error->GetErrorType(type) == 0 && type == kind)
            return true;
    }
    return false;
}

uint16_t le16(const char *at)
{
    return uint16_t(uint8_t(at[0]) | uint8_t(at[1]) << 8);
}

uint32_t le32(const char *at)
{
    return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16;
}

Problem problemAtEnds(int fd, int64_t size);

// Why a file the reader could not take is no GDTF file: told apart by its first bytes, as a
// ZIP archive starts with a local entry (or, empty, with its end record).
Problem problemOfUnreadFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Problem::CannotOpen;
    const QByteArray head = file.read(4);
    if (head.isEmpty())
        return Problem::CannotOpen;
    if (head != QByteArrayLiteral("PK\x03\x04") && head != QByteArrayLiteral("PK\x05\x06"))
        return Problem::NotAnArchive;
    // A sound archive of no entries holds no description; its ends tell.
    if (head == QByteArrayLiteral("PK\x05\x06") && problemAtEnds(file.handle(), file.size()) == Problem::NoDescription)
        return Problem::NoDescription;
    return Problem::DamagedArchive;
}

// `length` bytes of the file from `offset`; empty when the file does not hold them.
QByteArray bytesAt(int fd, int64_t offset, int64_t length)
{
    QByteArray bytes(int(length), Qt::Uninitialized);
    int64_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return QByteArray();
        done += got;
    }
    return bytes;
}

// The end record's place in `tail` (the file's last bytes), or -1.
int endRecordIn(const QByteArray &tail)
{
    constexpr int kEndRecord = 22;
    for (int end = tail.size() - kEndRecord; end >= 0; --end) {
        const char *at = tail.constData() + end;
        if (std::memcmp(at, "PK\x05\x06", 4) == 0 && end + kEndRecord + le16(at + 20) <= tail.size())
            return end;
    }
    return -1;
}

// What a file's ends tell without unpacking it: whether it is a ZIP archive at all, whether
// its end record and central directory are there (a file cut short has lost them), and
// whether the directory lists a description. Only the first bytes, the last ones and the
// directory are read; what this cannot tell (a damaged entry, a damaged description) the
// full read finds.
Problem problemAtEnds(int fd, int64_t size)
{
    constexpr int64_t kShortTail = 4096;
    constexpr int64_t kLongestTail = 22 + 0xFFFF; // the end record and the longest comment
    constexpr int kDirectoryEntry = 46;
    // A directory this large is no GDTF file's: the full read judges it within its own bounds.
    constexpr uint32_t kLargestDirectory = 8u << 20;
    if (size <= 0)
        return Problem::CannotOpen;
    // Most archives end with their record, and their directory is short: one small read, which
    // holds the first bytes too for a small file.
    int64_t tailStart = std::max<int64_t>(0, size - kShortTail);
    QByteArray tail = bytesAt(fd, tailStart, size - tailStart);
    if (tail.isEmpty())
        return Problem::CannotOpen;
    const QByteArray head = tailStart == 0 ? tail.left(4) : bytesAt(fd, 0, 4);
    if (head != QByteArrayLiteral("PK\x03\x04") && head != QByteArrayLiteral("PK\x05\x06"))
        return head.isEmpty() ? Problem::CannotOpen : Problem::NotAnArchive;
    int end = endRecordIn(tail);
    if (end < 0 && tailStart > 0) {
        tailStart = std::max<int64_t>(0, size - kLongestTail);
        tail = bytesAt(fd, tailStart, size - tailStart);
        end = endRecordIn(tail);
    }
    if (end < 0)
        return Problem::DamagedArchive;
    const char *record = tail.constData() + end;
    const uint16_t entries = le16(record + 10);
    const uint32_t directorySize = le32(record + 12);
    const uint32_t directoryOffset = le32(record + 16);
    // A ZIP64 archive keeps its numbers elsewhere: the full read tells.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu)
        return Problem::None;
    // No entries and no directory before the end record: a sound archive, but empty.
    if (entries == 0 && directorySize == 0 && int64_t(directoryOffset) == tailStart + end)
        return Problem::NoDescription;
    if (entries == 0 || int64_t(directoryOffset) + directorySize > tailStart + end)
        return Problem::DamagedArchive;
    if (directorySize > kLargestDirectory)
        return Problem::None;
    const QByteArray directory = int64_t(directoryOffset) >= tailStart
        ? tail.mid(int(directoryOffset - tailStart), int(directorySize))
        : bytesAt(fd, directoryOffset, directorySize);
    if (directory.size() != int(directorySize))
        return Problem::DamagedArchive;
    static const QByteArray kDescription = QByteArrayLiteral("description.xml");
    for (int at = 0, entry = 0; entry < entries; ++entry) {
        if (at + kDirectoryEntry > directory.size() || std::memcmp(directory.constData() + at, "PK\x01\x02", 4) != 0)
            return Problem::DamagedArchive;
        const char *fields = directory.constData() + at;
        const int nameLength = le16(fields + 28);
        const int next = at + kDirectoryEntry + nameLength + le16(fields + 30) + le16(fields + 32);
        if (next > directory.size())
            return Problem::DamagedArchive;
        if (nameLength == kDescription.size()
            && std::memcmp(fields + kDirectoryEntry, kDescription.constData(), size_t(nameLength)) == 0)
            return Problem::None;
        at = next;
    }
    return Problem::DamagedArchive;
}

// One stat call, no date conversion: a scan stamps every file it lists.
FileStamp stampOf(const QString &filePath)
{
    struct stat info;
    if (::stat(QFile::encodeName(filePath).constData(), &info) != 0)
        return {};
    return {int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// The file's stamp, and with `ends` what its ends tell (problemAtEnds): one open and one
// status call for both.
FileStamp examine(const QString &filePath, Problem *ends)
{
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        *ends = Problem::CannotOpen;
        return stampOf(filePath);
    }
    struct stat info;
    FileStamp stamp;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        stamp = {int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
        *ends = problemAtEnds(fd, stamp.size);
    } else {
        *ends = Problem::CannotOpen;
    }
    ::close(fd);
    return stamp;
}

} // namespace

SpecName specNameOfFile(const QString &fileName)
{
    static const QLatin1String suffix(".gdtf");
    return fileName.endsWith(suffix, Qt::CaseInsensitive) ? fileName.chopped(suffix.size()) : fileName;
}

QString cutSpecName(const SpecName &spec)
{
    return spec.left(spec.indexOf(QLatin1Char('.')));
}

FileContent readGdtfFile(const QString &filePath)
{
    FileContent unreadable;
    unreadable.problem = Problem::CannotOpen;
    void *created = nullptr;
    if (MvrGdtf::CreateObjectByIid(IGdtfFixture::kIid, &created) != 0 || !created)
        return unreadable;
    RefPtr<IGdtfFixture> fixture(static_cast<IGdtfFixture *>(created));
    try {
        const bool read = fixture->ReadFromFile(Mvr::toStdPath(filePath).c_str()) == 0;
        // An archive the reader refused tells most: it is damaged or holds more than it may.
        if (readerReported(fixture, SceneData::eValueError_ArchiveEntryRefused)) {
            unreadable.problem = Problem::ArchiveRefused;
            return unreadable;
        }
        if (!read) {
            unreadable.problem = problemOfUnreadFile(filePath);
            return unreadable;
        }
        if (readerReported(fixture, SceneData::eXmlParsingError)) {
            unreadable.problem = Problem::DamagedDescription;
            return unreadable;
        }
        FileContent content;
        content.dmxModes = readDmxModeNames(fixture);
        readHeadOffset(fixture, content);
        fixture->Close(); // nothing to write for a file that was read
        return content;
    } catch (const std::bad_alloc &) {
        return unreadable; // a file that needs more memory than the program can have is unreadable
    }
}

Library::Library(QObject *parent) : QObject(parent) {}

Library::~Library() = default;

bool Library::updateFolder(const QString &folder, QStringList *added)
{
    if (!QFileInfo(folder).isDir())
        return false;
    std::set<SpecName> names;
    QStringList replaced;
    if (!scanFolder(folder, names, added ? &replaced : nullptr))
        return false;
    const auto old = m_folderSpecs.find(folder);
    const bool changed = old == m_folderSpecs.end() ? !names.empty() : old->second != names;
    if (old != m_folderSpecs.end()) {
        for (const SpecName &name : old->second)
            if (!names.count(name))
                removeEntry(name);
    }
    if (added) {
        for (const SpecName &name : names) {
            const Entry *entry = m_bySpec.value(name, nullptr);
            if (entry && (old == m_folderSpecs.end() || !old->second.count(name) || replaced.contains(entry->filePath)))
                added->append(entry->filePath);
        }
    }
    m_folderSpecs[folder] = std::move(names);
    if (changed)
        emit availableGdtfChanged();
    return true;
}

bool Library::scanFolder(const QString &folder, std::set<SpecName> &names, QStringList *replaced)
{
    QDir dir(folder);
    if (!dir.exists())
        return false;
    // One pass over the folder: files by name, sub-folders after them. Links are not
    // followed: a link may lead out of the library or round in a circle.
    QStringList subFolders;
    QDirIterator it(dir.absolutePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (it.fileInfo().isDir()) {
            subFolders.append(path);
        } else if (name.endsWith(QLatin1String(".gdtf"), Qt::CaseInsensitive)) {
            const SpecName spec = specNameOfFile(name);
            addEntry(path, spec, replaced);
            names.insert(spec);
        }
    }
    for (const QString &sub : subFolders)
        if (!scanFolder(sub, names, replaced))
            return false;
    return true;
}

void Library::addEntry(const QString &filePath, const SpecName &spec, QStringList *replaced)
{
    if (Entry *known = m_byPath.value(filePath, nullptr)) {
        if (!replaced)
            return;
        // Another file under the same name: what was read of the old one no longer holds. A
        // file no scan stamped before is only stamped.
        const FileStamp now = stampOf(filePath);
        if (known->stamp.size >= 0 && known->stamp != now) {
            Problem ends = Problem::None;
            known->stamp = examine(filePath, &ends);
            setEnds(*known, ends);
            replaced->append(filePath);
            return;
        }
        known->stamp = now;
        return;
    }
    if (m_bySpec.contains(spec))
        return;
    auto entry = std::make_unique<Entry>();
    entry->filePath = filePath;
    entry->specName = spec;
    if (replaced) {
        Problem ends = Problem::None;
        entry->stamp = examine(filePath, &ends);
        setEnds(*entry, ends);
    }
    m_byPath[filePath] = entry.get();
    m_bySpec[spec] = entry.get();
    m_entries.push_back(std::move(entry));
}

void Library::setEnds(Entry &entry, Problem ends)
{
    entry.content.reset();
    if (ends == Problem::None)
        return;
    FileContent unreadable;
    unreadable.problem = ends;
    entry.content = unreadable;
}

void Library::removeEntry(const SpecName &spec)
{
    // A name another folder's rescan already dropped has no entry left: nothing to do.
    const auto it = m_bySpec.find(spec);
    if (it == m_bySpec.end())
        return;
    Entry *entry = it.value();
    m_byPath.remove(entry->filePath);
    m_bySpec.erase(it);
    m_entries.erase(std::find_if(m_entries.begin(), m_entries.end(),
                                 [entry](const std::unique_ptr<Entry> &e) { return e.get() == entry; }));
}

const FileContent &Library::loadEntry(Entry &entry)
{
    if (!entry.content)
        entry.content = readGdtfFile(entry.filePath);
    return *entry.content;
}

Library::Entry *Library::entryForPath(const QString &filePath) const
{
    return m_byPath.value(filePath, nullptr);
}

Library::Entry *Library::entryForSpec(const SpecName &spec) const
{
    if (Entry *exact = m_bySpec.value(spec, nullptr))
        return exact;
    // A name without a dot may be one cut short by an earlier version: the first file
    // found under that short name stands for it, as it did then.
    if (spec.isEmpty() || spec.contains(QLatin1Char('.')))
        return nullptr;
    const auto legacy = std::find_if(m_entries.begin(), m_entries.end(), [&spec](const std::unique_ptr<Entry> &e) {
        return e->specName.size() > spec.size() && cutSpecName(e->specName) == spec;
    });
    return legacy == m_entries.end() ? nullptr : legacy->get();
}

QList<SpecAndPath> Library::availableSpecs() const
{
    QList<SpecAndPath> out;
    for (const auto &e : m_entries)
        out.append({e->specName, e->filePath});
    return out;
}

QList<SpecAndPath> Library::offeredSpecs()
{
    QList<SpecAndPath> out;
    for (const SpecAndPath &spec : availableSpecs())
        if (!isLoaded(spec.second) || problemOfFile(spec.second) == Problem::None)
            out.append(spec);
    return out;
}

std::optional<QString> Library::filePathForSpec(const SpecName &spec) const
{
    if (const Entry *e = entryForSpec(spec))
        return e->filePath;
    return std::nullopt;
}

bool Library::gdtfFileExists(const SpecName &spec) const
{
    const Entry *e = entryForSpec(spec);
    return e && QFileInfo(e->filePath).isFile();
}

bool Library::hasSpecWithPrefix(const QString &prefix) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const std::unique_ptr<Entry> &e) { return e->specName.startsWith(prefix); });
}

QList<SpecAndPath> Library::specsWithPrefix(const QString &prefix) const
{
    QList<SpecAndPath> out;
    for (const auto &e : m_entries)
        if (e->specName.startsWith(prefix))
            out.append({e->specName, e->filePath});
    return out;
}

QList<SpecAndPath> Library::specsWithPrefixInFolder(const QString &specPrefix, const QString &pathPrefix) const
{
    QList<SpecAndPath> out;
    for (const auto &e : m_entries)
        if (e->specName.startsWith(specPrefix) && e->filePath.startsWith(pathPrefix))
            out.append({e->specName, e->filePath});
    return out;
}

bool Library::isLoaded(const QString &filePath) const
{
    const Entry *e = entryForPath(filePath);
    return e && e->content;
}

const QStringList &Library::dmxModesForFile(const QString &filePath)
{
    Entry *e = entryForPath(filePath);
    return e ? loadEntry(*e).dmxModes : emptyModes();
}

std::optional<Problem> Library::knownProblemOfFile(const QString &filePath) const
{
    const Entry *e = entryForPath(filePath);
    if (!e)
        return Problem::CannotOpen;
    if (!e->content)
        return std::nullopt;
    return e->content->problem;
}

Problem Library::problemOfFile(const QString &filePath)
{
    Entry *e = entryForPath(filePath);
    return e ? loadEntry(*e).problem : Problem::CannotOpen;
}

QString Library::problemText(Problem problem)
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::CannotOpen:
        return tr("it cannot be opened or is empty");
    case Problem::NotAnArchive:
        return tr("it is not a GDTF archive");
    case Problem::DamagedArchive:
        return tr("its archive is damaged or cut short");
    case Problem::DamagedDescription:
        return tr("its description is damaged");
    case Problem::ArchiveRefused:
        return tr("its archive is damaged or unpacks to more than a GDTF file may hold");
    case Problem::NoDescription:
        return tr("its archive holds no description.xml");
    }
    return QString();
}

const QStringList &Library::dmxModesForSpec(const SpecName &spec)
{
    Entry *e = entryForSpec(spec);
    return e ? loadEntry(*e).dmxModes : emptyModes();
}

QVector3D Library::earlierHeadOffsetForSpec(const SpecName &spec)
{
    Entry *e = entryForSpec(spec);
    return e ? loadEntry(*e).earlierHeadOffset : QVector3D();
}


QVector3D Library::headOffsetForSpec(const SpecName &spec)
{
    Entry *e = entryForSpec(spec);
    return e ? loadEntry(*e).headOffset : QVector3D();
}

void Library::setFileContent(const QString &filePath, const FileContent &content)
{
    if (Entry *e = entryForPath(filePath))
        e->content = content;
}

} // namespace Gdtf
