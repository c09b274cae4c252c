#include "kel_app/appengine/mvr/mvr_file_bridge.h"

#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"
#include "pylon_core/file/regular_file.h"
#include "show_objects/fixture_library/drawable_numbers.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace Mvr {

using MvrGdtf::ESceneObjType;
using MvrGdtf::ISceneObj;
using MvrGdtf::RefPtr;

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}


// A fixture number as other tools write it: digits only, with any white space around them
// (some writers pad the element across lines). 0 gives no number, as other tools write it for
// "none"; so does text past 64 bits, a point number or a sign.
std::optional<uint64_t> parseFixtureId(const QString &text)
{
    const QString id = text.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    for (const QChar c : id)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qulonglong value = id.toULongLong(&ok, 10);
    if (!ok || value == 0)
        return std::nullopt;
    return uint64_t(value);
}

// The text FixtureID, else the FixtureIDNumeric other tools write beside it or instead of it
// (filling the text id with "0"). An id given that yields no number is kept as written.
void readFixtureId(ISceneObj *object, SceneFixture &f)
{
    const char *written = object->GetFixtureId();
    const char *writtenNumeric = object->GetFixtureIdNumeric();
    const QString text = QString::fromUtf8(written ? written : "");
    const QString numeric = QString::fromUtf8(writtenNumeric ? writtenNumeric : "");
    f.fixtureId = parseFixtureId(text);
    if (!f.fixtureId)
        f.fixtureId = parseFixtureId(numeric);
    if (!f.fixtureId)
        f.unusableFixtureId = !text.trimmed().isEmpty() ? text.trimmed() : numeric.trimmed();
}

QString utf8(const char *text)
{
    return QString::fromUtf8(text ? text : "");
}

// The transform of a layer or group; one the file holds but that cannot be read leaves what it
// holds without a place (an offset that is no number carries through to them).
MvrGdtf::TransformMatrixValue ownTransform(ISceneObj *object)
{
    MvrGdtf::TransformMatrixValue matrix;
    if (object->GetTransformMatrix(matrix) != 0)
        matrix.ox = matrix.oy = matrix.oz = std::numeric_limits<double>::quiet_NaN();
    return matrix;
}

// `container` places the fixture's layer or group on the stage: the fixture's own transform
// is relative to it.
std::optional<SceneFixture> readFixture(ISceneObj *object, const MvrGdtf::TransformMatrixValue &container)
{
    ESceneObjType type{};
    if (object->GetType(type) != 0 || type != ESceneObjType::Fixture)
        return std::nullopt;
    SceneFixture f;
    f.name = utf8(object->GetName());
    f.gdtfSpec = utf8(object->GetGdtfSpec());
    f.gdtfMode = utf8(object->GetGdtfMode());
    MvrGdtf::UuidValue guid;
    if (object->GetGuid(guid) == 0)
        f.uuid = fromMvrUuid(guid);
    readFixtureId(object, f);
    const QUuid multipatch(utf8(object->GetMultipatch()).trimmed());
    if (multipatch != f.uuid)
        f.multipatchOf = multipatch;
    // A Matrix that cannot be read whole leaves the fixture without a place, as one that is no
    // number does: the identity it holds then is no place the file gives.
    MvrGdtf::TransformMatrixValue matrix;
    const bool readable = object->GetTransformMatrix(matrix) == 0;
    matrix = placedIn(matrix, container);
    if (readable && isFinite(matrix)) {
        f.position = positionFromMatrix(matrix);
        f.rotation = toEulerDegrees(matrix);
        f.rotationZyx = rotationFromAngles(f.rotation);
    } else {
        f.hasTransform = false;
    }
    size_t count = 0;
    if (object->GetAddressCount(count) == 0 && count > 0) {
        f.hasAddress = true;
        // The fixture's own patch is the address of break 0, else of the lowest break, in
        // whatever order the file lists them; the others patch its further DMX breaks.
        std::optional<MvrGdtf::DmxAddressValue> patch;
        for (size_t i = 0; i < count; ++i) {
            MvrGdtf::DmxAddressValue address;
            if (object->GetAddressAt(i, address) != 0 || (patch && patch->breakId == 0))
                continue;
            if (!patch || address.breakId == 0 || address.breakId < patch->breakId)
                patch = address;
        }
        // 0 patches nothing, as other tools write an unpatched fixture; an address the 32
        // bits cannot hold, or text that names none, counts as 0 too but is named.
        f.dmxAddress = 0;
        if (!patch || patch->address < 0 || patch->address >= int64_t(kNoDmxAddress)) {
            f.unreadableAddress = true;
            if (patch)
                f.addressText = QString::fromStdString(patch->text).trimmed();
        } else
            f.dmxAddress = uint32_t(patch->address);
    }
    return f;
}

// Nested containers deeper than this are hostile, not a stage.
constexpr int kMaxGroupDepth = 64;

// Objects whose child list may hold fixtures: layers and groups, and the trusses, scene
// objects and fixtures other tools hang fixtures on.
bool holdsFixtures(ESceneObjType type)
{
    return type == ESceneObjType::Layer || type == ESceneObjType::Group || type == ESceneObjType::Truss
        || type == ESceneObjType::SceneObject || type == ESceneObjType::Fixture;
}

// The name of the first fixture anywhere under `container`, walked without recursion (the
// nesting is what is too deep); none when it holds no fixture.
std::optional<QString> firstFixtureBelow(MvrGdtf::IMediaRessourceVectorInterface *mvr, ISceneObj *container)
{
    std::vector<RefPtr<ISceneObj>> pending;
    RefPtr<ISceneObj> child;
    if (mvr->GetFirstChild(container, &child) == 0 && child)
        pending.push_back(std::move(child));
    while (!pending.empty()) {
        RefPtr<ISceneObj> object = std::move(pending.back());
        pending.pop_back();
        RefPtr<ISceneObj> next;
        if (mvr->GetNextObject(object, &next) == 0 && next)
            pending.push_back(std::move(next));
        ESceneObjType type{};
        if (object->GetType(type) != 0)
            continue;
        if (type == ESceneObjType::Fixture) {
            const QString name = utf8(object->GetName());
            MvrGdtf::UuidValue guid;
            if (!name.isEmpty() || object->GetGuid(guid) != 0)
                return name;
            return fromMvrUuid(guid).toString(QUuid::WithoutBraces);
        }
        RefPtr<ISceneObj> first;
        if (type != ESceneObjType::Layer && holdsFixtures(type) && mvr->GetFirstChild(object, &first) == 0 && first)
            pending.push_back(std::move(first));
    }
    return std::nullopt;
}

// `outer` places the container's own parent on the stage (the identity for a layer). A child
// is placed by its own transform within its container's, as a group places what it holds.
// False, with `error` set, when a fixture lies deeper than the walk follows: leaving it out
// would plan its removal from the show.
bool collectFixtures(MvrGdtf::IMediaRessourceVectorInterface *mvr, ISceneObj *container, QList<SceneFixture> &out,
                     int depth, const MvrGdtf::TransformMatrixValue &outer, QString &error)
{
    ESceneObjType type{};
    if (container->GetType(type) != 0 || !holdsFixtures(type))
        return true;
    if (depth > kMaxGroupDepth) {
        if (const std::optional<QString> name = firstFixtureBelow(mvr, container)) {
            error = translated("The mvr file holds the fixture \"%1\" more than %2 objects deep, which cannot be "
                               "read; nothing is imported from it.")
                        .arg(*name)
                        .arg(kMaxGroupDepth);
            return false;
        }
        return true;
    }
    // Most fixtures hold nothing: their transform is not worked out for an empty list.
    RefPtr<ISceneObj> child;
    if (mvr->GetFirstChild(container, &child) != 0 || !child)
        return true;
    const MvrGdtf::TransformMatrixValue placement = placedIn(ownTransform(container), outer);
    QList<SceneFixture> found;
    while (child) {
        ESceneObjType childType{};
        if (child->GetType(childType) != 0)
            return true; // the whole layer or group yields nothing
        if (childType == ESceneObjType::Fixture) {
            if (auto f = readFixture(child, placement))
                found.append(*f);
        }
        if (childType != ESceneObjType::Layer && holdsFixtures(childType)
            && !collectFixtures(mvr, child, found, depth + 1, placement, error))
            return false;
        RefPtr<ISceneObj> next;
        if (mvr->GetNextObject(child, &next) != 0 || !next)
            break;
        child = std::move(next);
    }
    out.append(found);
    return true;
}

// The first problem that ended the reading of the scene description part-way, as the
// person is told it; empty when it was read to its end.
QString unreadDescription(const SceneData::TGdtfParsingErrorArray &errors)
{
    for (const SceneData::GdtfParsingError &e : errors) {
        if (e.GetErrorType() != SceneData::eXmlParsingError)
            continue;
        uint64_t line = 0, column = 0;
        e.GetLineAndColumnNumber(line, column);
        const QString why = QString::fromStdString(e.GetErrorMessage().ToStdString()).trimmed();
        return translated("The scene description of the mvr file cannot be read to its end (line %1, column %2: "
                          "%3); nothing is imported from it.")
            .arg(line)
            .arg(column)
            .arg(why.isEmpty() ? translated("damaged") : why);
    }
    return QString();
}

// Why the library refused to open the file, as the person is told it: the budget it went
// past, else that it cannot be read.
QString refusal(const SceneData::TGdtfParsingErrorArray &errors)
{
    for (const SceneData::GdtfParsingError &e : errors)
        if (e.GetErrorType() == SceneData::eValueError_BudgetExceeded)
            return translated("Failed to open mvr file for reading, as it goes past what this program reads: %1")
                .arg(QString::fromStdString(e.GetErrorMessage().ToStdString()));
    return translated("Failed to open mvr file for reading");
}

// Gathers the library's problems with the file read on this thread while it lives.
class ReadProblems
{
public:
    ReadProblems() : m_outer(__ERROR_CONTAINER_POINTER) { __ERROR_CONTAINER_POINTER = &m_errors; }
    ~ReadProblems() { __ERROR_CONTAINER_POINTER = m_outer; }
    ReadProblems(const ReadProblems &) = delete;
    ReadProblems &operator=(const ReadProblems &) = delete;
    const SceneData::TGdtfParsingErrorArray &errors() const { return m_errors; }

private:
    SceneData::TGdtfParsingErrorArray m_errors;
    SceneData::TGdtfParsingErrorArray *m_outer;
};

} // namespace

FileHandle::~FileHandle()
{
    reset();
}

void FileHandle::reset(MvrGdtf::IMediaRessourceVectorInterface *object)
{
    if (m_interface) {
        MvrGdtf::IMediaRessourceVectorInterface *old = m_interface;
        m_interface = nullptr;
        old->Close();
        old->Release();
    }
    m_interface = object;
}

MvrGdtf::IMediaRessourceVectorInterface *FileHandle::take()
{
    MvrGdtf::IMediaRessourceVectorInterface *object = m_interface;
    m_interface = nullptr;
    return object;
}

bool openMvrFile(FileHandle &handle, const QFileInfo &file, bool forWriting)
{
    handle.reset();
    void *created = nullptr;
    if (MvrGdtf::CreateObjectByIid(MvrGdtf::IMediaRessourceVectorInterface::kIid, &created) != 0 || !created)
        return false;
    handle.reset(static_cast<MvrGdtf::IMediaRessourceVectorInterface *>(created));
    const std::string path = toStdPath(file.absoluteFilePath());
    const uint32_t result =
        forWriting ? handle.get()->OpenForWrite(path.c_str()) : handle.get()->OpenForRead(path.c_str());
    return result == 0;
}

bool closeMvrFile(FileHandle &handle)
{
    MvrGdtf::IMediaRessourceVectorInterface *object = handle.take();
    if (!object)
        return true;
    const bool ok = object->Close() == 0;
    object->Release();
    return ok;
}

QString writeRefusal(const QFileInfo &target)
{
    const QString path = QDir::toNativeSeparators(target.absoluteFilePath());
    if (target.isDir())
        return translated("Failed to write to export file %1: it is a folder").arg(path);
    // A FIFO or a device there (or a link to one) is never written to nor replaced.
    const QString kind = Pylon::specialFileRefusal(target.filePath());
    if (!kind.isEmpty())
        return translated("Failed to write to export file %1: %2").arg(path, kind);
    // The folder must take a new file: the library writes beside the target and renames.
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        return translated("Failed to write to export file %1: the folder does not exist").arg(path);
    QTemporaryFile probe(folder.filePath(QStringLiteral(".mvr_probe_XXXXXX")));
    if (!probe.open())
        return translated("Failed to write to export file %1: %2").arg(path, probe.errorString());
    return QString();
}

WriteResult writeMvrFile(FileHandle &handle, const QFileInfo &target, const SceneExport &scene)
{
    // The old file stays untouched until the library renames the complete new one over it.
    const QString refused = writeRefusal(target);
    if (!refused.isEmpty())
        return {false, refused};
    if (!openMvrFile(handle, target, true))
        return {false, translated("Failed to open mvr file for writing")};
    if (!exportSceneData(handle, scene)) {
        // Dropping the object unwritten keeps the old file.
        MvrGdtf::IMediaRessourceVectorInterface *object = handle.take();
        object->Release();
        return {false, translated("Failed to export data")};
    }
    if (closeMvrFile(handle))
        return {true, QString()};
    return {false, translated("Failed to save file")};
}

bool exportSceneData(FileHandle &handle, const SceneExport &scene)
{
    MvrGdtf::IMediaRessourceVectorInterface *mvr = handle.get();
    if (!mvr)
        return false;
    RefPtr<ISceneObj> layer;
    const QByteArray layerName = scene.layerName.toUtf8();
    if (mvr->CreateLayer(toMvrUuid(scene.layerUuid), layerName.constData(), &layer) != 0 || !layer)
        return false;
    bool ok = true;
    for (const SceneFixture &f : scene.fixtures) {
        RefPtr<ISceneObj> fixture;
        const QByteArray name = f.name.toUtf8();
        if (mvr->CreateFixture(toMvrUuid(f.uuid), toMvrMatrix(f.position, f.rotation), name.constData(), layer,
                               &fixture) != 0 ||
            !fixture) {
            ok = false;
            continue;
        }
        fixture->SetFixtureId(QByteArray::number(qulonglong(f.fixtureId.value_or(0))).constData());
        fixture->SetGdtfSpec(f.gdtfSpec.toUtf8().constData());
        fixture->SetGdtfMode(f.gdtfMode.toUtf8().constData());
        if (f.hasAddress)
            fixture->AddAddress(int64_t(f.dmxAddress), 0);
    }
    // A file the archive cannot take leaves fixtures naming a type it does not hold.
    for (const QFileInfo &file : scene.gdtfFiles)
        ok = mvr->AddFile(toStdPath(file.absoluteFilePath()).c_str()) == 0 && ok;
    return ok;
}

namespace {

QList<SceneFixture> readOpenedMvrFile(FileHandle &handle, const SceneData::TGdtfParsingErrorArray &problems,
                                     QString *error)
{
    QList<SceneFixture> fixtures;
    MvrGdtf::IMediaRessourceVectorInterface *mvr = handle.get();
    RefPtr<ISceneObj> layer;
    // The library reads a ZIP archive without a scene description, or with one that is no
    // XML, as a scene without layers. Such a file is no scene to import: taken as one without
    // fixtures, its import would offer to remove every fixture of the show.
    if (mvr->GetFirstLayer(&layer) != 0 || !layer) {
        closeMvrFile(handle);
        if (error)
            *error = translated("Failed to open mvr file for reading");
        return fixtures;
    }
    // Nor is what was read before the description broke off: taken as the scene, its import
    // would offer to remove every fixture the rest of the file holds.
    const QString unread = unreadDescription(problems);
    if (!unread.isEmpty()) {
        closeMvrFile(handle);
        if (error)
            *error = unread;
        return fixtures;
    }
    QString tooDeep;
    while (layer) {
        if (!collectFixtures(mvr, layer, fixtures, 0, MvrGdtf::TransformMatrixValue(), tooDeep)) {
            closeMvrFile(handle);
            if (error)
                *error = tooDeep;
            return QList<SceneFixture>();
        }
        RefPtr<ISceneObj> next;
        if (mvr->GetNextObject(layer, &next) != 0 || !next)
            break;
        layer = std::move(next);
    }
    closeMvrFile(handle);
    // A multipatch naming no fixture of the file, or leading back round, has nothing to add its
    // address to: it is a fixture of its own. One naming another multipatch patches the fixture
    // that one patches.
    QSet<QUuid> own;
    QHash<QUuid, QUuid> patches;
    for (const SceneFixture &f : fixtures) {
        if (f.multipatchOf.isNull())
            own.insert(f.uuid);
        else
            patches.insert(f.uuid, f.multipatchOf);
    }
    for (SceneFixture &f : fixtures) {
        if (f.multipatchOf.isNull())
            continue;
        QUuid root = f.multipatchOf;
        for (int step = 0; step < patches.size() && !own.contains(root) && patches.contains(root); ++step)
            root = patches.value(root);
        if (!own.contains(root))
            f.strayMultipatch = patches.contains(root) ? SceneFixture::StrayMultipatch::Circle
                                                       : SceneFixture::StrayMultipatch::Missing;
        f.multipatchOf = own.contains(root) ? root : QUuid();
    }
    // A place no stage has (checked as the scene holds it, in floats) is no layout to import
    // part of: the file is refused, naming the fixture, and the show stays as it is.
    for (const SceneFixture &f : fixtures) {
        if (!f.hasTransform || (isUsableCoordinate(f.position.x()) && isUsableCoordinate(f.position.y())
                                && isUsableCoordinate(f.position.z())))
            continue;
        if (error)
            *error = translated("The mvr file places the fixture \"%1\" at (%2 mm, %3 mm, %4 mm), which cannot be "
                                "used: %5.")
                         .arg(f.name, QString::number(f.position.x(), 'g', 6),
                              QString::number(f.position.y(), 'g', 6), QString::number(f.position.z(), 'g', 6),
                              coordinateRangeText());
        return QList<SceneFixture>();
    }
    return fixtures;
}

} // namespace

QList<SceneFixture> readMvrFile(FileHandle &handle, const QFileInfo &file, QString *error)
{
    if (error)
        error->clear();
    if (!file.exists()) {
        if (error)
            *error = translated("The mvr file does not exist");
        return {};
    }
    // Opened without waiting and judged as opened (a FIFO would block for good, a device never
    // ends); the library then reads that very file through its descriptor, not the name again.
    auto source = std::make_unique<QFile>();
    QString refused;
    if (!Pylon::openRegularFile(*source, file.filePath(), &refused, kMaxMvrFileBytes)) {
        if (error)
            *error = translated("\"%1\" cannot be read: %2.").arg(QDir::toNativeSeparators(file.filePath()), refused);
        return {};
    }
    const QFileInfo opened(QStringLiteral("/proc/self/fd/%1").arg(source->handle()));
    try {
        ReadProblems problems;
        const bool open = openMvrFile(handle, opened, false);
        handle.keepSource(std::move(source));
        if (!open) {
            if (error)
                *error = refusal(problems.errors());
            return {};
        }
        return readOpenedMvrFile(handle, problems.errors(), error);
    } catch (const std::bad_alloc &) {
        // A file whose scene needs more memory than the program can have is refused like
        // any unreadable file, with what it took given back.
        handle.reset();
        if (error)
            *error = translated("Failed to open mvr file for reading");
        return {};
    }
}

} // namespace Mvr
