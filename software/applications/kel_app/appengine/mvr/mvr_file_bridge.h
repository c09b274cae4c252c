#pragma once
// The one place where the program reads and writes MVR files: a prepared scene (one layer
// of fixtures plus the GDTF files they use) goes into a new file, and every fixture of a
// file comes back as a plain record.

#include "kel_app/appengine/mvr/mvr_conversions.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVector3D>

#include <cstdint>
#include <memory>
#include <optional>

namespace MvrGdtf {
class IMediaRessourceVectorInterface;
}

namespace Mvr {

// The name of the one layer this program's export writes.
inline const QString kExportLayerName = QStringLiteral("T6 System Controller");

// Addresses are absolute (1-based, 512 per universe) and kept in 32 bits so that the
// universes past 128 survive both ways.
constexpr uint32_t kNoDmxAddress = 0xFFFFFFFFu;

struct SceneFixture
{
    QString name;
    QString gdtfSpec;
    QString gdtfMode;
    QUuid uuid;
    std::optional<uint64_t> fixtureId;
    // The fixture id as the file writes it, when neither it nor FixtureIDNumeric gives a
    // number (not a whole number, 0, negative, past 64 bits): the import names the fixture.
    QString unusableFixtureId;
    QVector3D position;
    QVector3D rotation;
    RotationAngles rotationZyx;
    QVector3D headOffset;
    bool hasHeadOffset = false;
    // False when the file's transform cannot be read whole or holds a value that is not
    // finite: the fixture has no place, and position and rotations stay zero.
    bool hasTransform = true;
    bool hasAddress = false;
    uint32_t dmxAddress = kNoDmxAddress;
    // The fixture's patch address is text that names no address, or one past 32 bits: it
    // reads as 0, and the import names the fixture it leaves unpatched.
    bool unreadableAddress = false;
    // That address as the file writes it.
    QString addressText;
    // The fixture of the file this one is a further patch of (its multipatch attribute),
    // when the file holds that fixture; null for a fixture of its own.
    QUuid multipatchOf;
    // Its multipatch attribute names a fixture the file does not hold, or leads back round to
    // it: it is then a fixture of its own, and the import names it.
    enum class StrayMultipatch : uint8_t { None, Missing, Circle };
    StrayMultipatch strayMultipatch = StrayMultipatch::None;
};

struct SceneExport
{
    QUuid layerUuid;
    QString layerName;
    QList<SceneFixture> fixtures;
    QList<QFileInfo> gdtfFiles;
};

struct WriteResult
{
    bool success = false;
    QString message;
};

// Owns at most one MVR interface object; closes and releases it when destroyed.
class FileHandle
{
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    MvrGdtf::IMediaRessourceVectorInterface *get() const { return m_interface; }
    bool isEmpty() const { return m_interface == nullptr; }
    // Stores a new interface (one reference adopted), closing and releasing any old one.
    void reset(MvrGdtf::IMediaRessourceVectorInterface *object = nullptr);
    // Clears the handle and hands the reference to the caller.
    MvrGdtf::IMediaRessourceVectorInterface *take();
    // The file the interface reads, kept open while the handle lives: the interface reads it
    // through its open descriptor, never again by its name.
    void keepSource(std::unique_ptr<QFile> source) { m_source = std::move(source); }

private:
    MvrGdtf::IMediaRessourceVectorInterface *m_interface = nullptr;
    std::unique_ptr<QFile> m_source;
};

bool openMvrFile(FileHandle &handle, const QFileInfo &file, bool forWriting);
bool closeMvrFile(FileHandle &handle);
// Writes the scene to `target`; the old file there is replaced only by a complete new one.
// Why an MVR file cannot be written at `target`, with its path, as the person is told it;
// empty when it can (the file is written beside it and renamed over it).
QString writeRefusal(const QFileInfo &target);
WriteResult writeMvrFile(FileHandle &handle, const QFileInfo &target, const SceneExport &scene);
// False when the library refused the layer or a fixture.
bool exportSceneData(FileHandle &handle, const SceneExport &scene);
// The largest MVR file read: its entries may unpack to no more than this in all.
constexpr qint64 kMaxMvrFileBytes = qint64(1) << 30;
// Every fixture under the file's layers, their nested groups and the trusses, scene objects
// and fixtures that hold fixtures, depth first in document
// order; empty when the file is missing, refused or holds no layer (no scene description),
// is no file (a FIFO, a device, or a link to one: never waited on) or is larger than
// kMaxMvrFileBytes, has a scene description that cannot be read to its end, holds a fixture nested deeper than
// the walk follows, or places a fixture where no stage is (isUsableCoordinate), and then
// `error` (when given) says why.
QList<SceneFixture> readMvrFile(FileHandle &handle, const QFileInfo &file, QString *error = nullptr);

} // namespace Mvr
