#pragma once

#include "pylon_core/archive/archive_array.h"
#include "pylon_core/archive/folder_commit.h"
#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/threads/recursive_mutex.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QFileInfo;

namespace Archive {

class AutoSaveTimer;

struct DatabaseConfig
{
    QString name;
    bool singleFile = true;
    bool binary = true;
    QString binarySuffix;
    QString textSuffix;
    QString indexFileName;
    uint16_t version = 0;
    // Milliseconds; AutoSaveDisabled turns autosave off.
    int32_t autoSaveInterval = 1000;
    // Milliseconds: every commit puts the autosave off by the interval, but a change is saved
    // within this much of its making, however often the show changes after it (live input).
    int32_t autoSaveMaxDelay = 5000;
};

constexpr int32_t AutoSaveDisabled = 2147483647;

// One row of an array table; a row with arrayId -1 ends the table.
struct ArrayTableRow
{
    int32_t arrayId;
    uint32_t flags;
    const char *name;
    uint32_t capacity;
    // Name of the array's file or sub-folder when a show is saved as a folder.
    const char *folderName;
    // Every show of every version holds this array: a show folder whose index lists no parts
    // (written before the index did) is refused without its file.
    bool inEveryShow = false;
};

struct OpenRequest
{
    QString path;
    uint16_t version = 0;
    bool openExisting = true;
    uint16_t fileVersion = 0;
    QByteArray callerData;
};

enum class ChangeKind : int32_t { Modify = 0, Add = 1, Delete = 2, ReleaseId = 4, Restore = 5 };

struct ChangeRecord
{
    ChangeKind kind = ChangeKind::Modify;
    uint32_t arrayId = 0;
    uint32_t objectId = 0;
    ObjectPtr object;
    uint32_t expectedSequenceNum = 0xFFFFFFFFu;
};

// Test seam: called between the slot records of a save, so that a test can make the
// save die half way; in a folder save also after each file put in place once the save is
// committed, with arrayId 0xFFFFFFFF and the file's position as slot.
using SaveFaultHook = std::function<void(uint32_t arrayId, uint32_t slot)>;

// A show held in memory: the arrays of one table, change contexts per thread, files.
class Database : public QObject
{
    Q_OBJECT
public:
    Database();
    ~Database() override;

    void init(const DatabaseConfig &config, const ArrayTableRow *table, uint32_t id);

    uint32_t id() const { return m_id; }
    const QString &name() const { return m_name; }
    QString path() const;
    QUuid dbGuid() const;
    QByteArray callerData() const;
    void setCallerData(const QByteArray &data);
    bool isDirty() const;
    bool isSingleFile() const { return m_singleFile; }
    bool isBinary() const { return m_binary; }
    uint16_t version() const { return m_version; }
    const QString &binarySuffix() const { return m_binarySuffix; }
    const QString &textSuffix() const { return m_textSuffix; }
    int32_t autoSaveInterval() const { return m_autoSaveInterval; }
    const std::vector<uint32_t> &tableOrder() const { return m_tableOrder; }

    // Error 8 for an id without an array.
    ArchiveArray &array(uint32_t arrayId) const;

    ObjectPtr getObject(uint32_t arrayId, int64_t objectId) const;
    ObjectPtr getContextObject(uint32_t arrayId, int64_t objectId) const;
    ObjectPtr modifyObject(uint32_t arrayId, uint32_t objectId);
    uint32_t addObject(uint32_t arrayId, int64_t objectId, ObjectPtr handle);
    void removeObject(uint32_t arrayId, const ObjectPtr &handle);
    void restoreObject(uint32_t arrayId, const ObjectPtr &handle);

    void openContext();
    void commitContext();
    void discardContext();
    bool hasContext() const;

    void clear();

    void open(OpenRequest &request);
    // Refuses what open() would refuse before reading any object, with the same failures,
    // and touches nothing: the file's form and header, or a folder's index, parts and an
    // unfinished save. Fills the request's file version and caller data where the file's
    // header holds them (a show folder keeps its version with the objects).
    void probe(OpenRequest &request) const;
    // Refuses (error 7) while the show's file or folder is not the one last read or written
    // here, until overwriteChangedFile().
    void save(bool force);
    void saveAs(const QString &path, uint16_t version, int format, int layout);
    QUuid saveTo(const QString &path, uint16_t version, int format, int layout, bool keepGuid);

    // The file (or any file of a folder: its index and parts) at the show's path is not the one
    // this database last read or wrote there: another program replaced, added or removed it. A
    // file holding what was last read or written is the same file, whatever its stamp.
    bool changedOnDisk() const;
    // The operator chose to save over what another program put at the show's path.
    void overwriteChangedFile();

    // While held, no autosave runs: a show being opened is written only once it is open. The
    // release starts the autosave for what changed meanwhile.
    void holdAutoSave(bool held);
    // Replaces the Qt timer of the autosave (tests drive time themselves).
    void setAutoSaveTimer(std::unique_ptr<AutoSaveTimer> timer);
    // What the autosave timer runs when it fires.
    void autoSaveTimeout();
    void setSaveFaultHook(SaveFaultHook hook) { m_saveFaultHook = std::move(hook); }
    // Test seam: called by open() once the show is read, before what was read is noted.
    void setOpenReadHook(std::function<void()> hook) { m_openReadHook = std::move(hook); }
    const SaveFaultHook &saveFaultHook() const { return m_saveFaultHook; }

    // Seconds since 1970 used to stamp commits; replaceable for tests.
    void setClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

    Pylon::RecursiveMutex &dataLock() const { return m_dataLock; }
    Pylon::RecursiveMutex &contextsLock() const { return m_contextsLock; }
    Pylon::RecursiveMutex &fileLock() const { return m_fileLock; }

signals:
    void requestAutoSaveTimer();
    // After each autosave: empty when it saved (or had nothing to save), else why it failed.
    void autoSaveFinished(const QString &error);
    // An autosave wrote nothing: the show's file was replaced or removed by another program.
    void autoSaveFoundFileChanged();

private:
    friend class ArchiveArray;

    void startAutoSaveTimer();
    std::vector<ChangeRecord> *context();
    std::vector<ChangeRecord> &requireContext(uint32_t objectId, uint32_t arrayId);
    void releaseRecordIds(std::vector<ChangeRecord> &records, size_t from);
    void writeDatabase(OutStream &out, const QUuid &guid) const;
    // Notes each file it wrote in `written` (by its path in the folder), when given.
    void writeFolder(const QString &folder, const QUuid &guid, uint16_t version, bool force,
                     PartDigests *written = nullptr);
    QUuid writeCopy(const QString &path, uint16_t version, int format, int layout, bool keepGuid,
                    PartDigests *written);
    FolderCommit::StepHook folderStepHook() const;
    // Every slot is in the saved file or folder: the next folder save may skip them.
    void forgetSavedChanges();
    void checkSingleFileSuffix(const QString &path, bool binary) const;
    // Whether a single file with this name is of the binary form; error 5 for another suffix.
    bool binaryFileForm(const QFileInfo &file) const;
    // Refuses a show folder whose index or parts are not what a save puts there (error 5).
    void checkFolderParts(const FolderCommit &commit) const;
    // The folder's index: the caller data, the show's id (error 5 without an id) and the parts
    // the last save left in the folder (none from a save before the index listed them).
    QUuid readFolderIndex(const QString &folder, QByteArray &callerData, QStringList *parts = nullptr) const;
    // Refuses (error 5, naming it) a folder without a part its index lists, or, for an index
    // listing none, without a part every show holds: the rest would be saved without it.
    void checkMissingParts(const QString &folder) const;
    // The parts a save of the folder leaves there: those written to `staging` and those the
    // folder holds already.
    QStringList partsAfterSave(const QString &folder, const QDir &staging) const;
    // Whether the folder holds the array's file or sub-folder.
    bool holdsPart(const QDir &folder, const ArchiveArray &array) const;
    // What tells the file last read or written at the show's path from another put there. A
    // stamp that differs is checked against the content: a sync client, "cp -p" then "mv", or a
    // file system without stable inode numbers gives the same bytes a new stamp.
    struct DiskStamp
    {
        bool exists = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const DiskStamp &o) const
        {
            return exists == o.exists && device == o.device && inode == o.inode && size == o.size
                && modifiedNs == o.modifiedNs;
        }
    };
    // The files whose stamps and contents tell the show's saves apart, by their paths in the
    // show folder: the show file alone (an empty path), or a folder's index and every part
    // file in it.
    QStringList diskPartNames() const;
    QStringList diskPartNames(const QString &path, bool singleFile) const;
    QString diskPartPath(const QString &part) const;
    DiskStamp stampOnDisk(const QString &part) const;
    static DiskStamp stampOfFile(const QString &file);
    // The parts' stamps as a reading of the show at `path` begins.
    using ReadStamps = std::map<QString, DiskStamp>;
    ReadStamps stampsBeforeReading(const QString &path, bool singleFile) const;
    // A digest of the part's bytes; empty when it cannot be read.
    QByteArray digestOnDisk(const QString &part) const;
    // What is at the show's path now, each part read and digested (after an opening, or when
    // the caller chose to save over another program's file).
    void noteDiskStamp();
    // noteDiskStamp() after an opening: a part whose stamp moved since `read` was taken holds
    // another version than the one read, and is noted as changed.
    void noteDiskStampAsRead(const ReadStamps &read);
    // What a save just wrote: the digests taken while writing, without reading anything back.
    // A folder's parts the save did not rewrite keep what was noted of them.
    void noteWrittenParts(const PartDigests &written);
    [[noreturn]] void fail(int32_t code, uint32_t objectId = 0xFFFFFFFFu,
                           uint32_t arrayId = 0xFFFFFFFFu) const;

    bool m_initialised = false;
    uint32_t m_id = 0;
    QString m_name;
    bool m_singleFile = true;
    bool m_binary = true;
    QString m_binarySuffix;
    QString m_textSuffix;
    QString m_indexFileName;
    QUuid m_dbGuid;
    uint16_t m_version = 0;
    int32_t m_autoSaveInterval = AutoSaveDisabled;
    int32_t m_autoSaveMaxDelay = AutoSaveDisabled;
    bool m_autoSaveHeld = false;
    // When (the autosave timer's clock) the oldest change not yet tried by an autosave asked
    // for one; empty when none waits. The database's thread only.
    std::optional<uint64_t> m_unsavedSince;
    QString m_path;
    QByteArray m_callerData;
    // What was last read or written at the show's path, per part: its stamp, refreshed by
    // changedOnDisk() when a new stamp turns out to hold the same content, and its digest.
    struct DiskPart
    {
        DiskStamp stamp;
        QByteArray digest;
    };
    mutable std::map<QString, DiskPart> m_diskParts;
    // No stamp is held for a show not yet read or written here (a new one, a cleared database).
    bool m_diskStampKnown = false;
    // Lock order: m_contextsLock -> m_fileLock -> m_dataLock, then (after all three are let go)
    // the hubs of a commit's delivery. The node controller's mutex, where the GUI holds it,
    // comes before all of them. A save holds m_fileLock for its whole write and every commit
    // waits for it, so only the GUI thread (which saves) commits: the video thread reads
    // (m_dataLock, held for a copy) and posts its changes to the GUI.
    mutable Pylon::RecursiveMutex m_dataLock;
    mutable Pylon::RecursiveMutex m_contextsLock;
    mutable Pylon::RecursiveMutex m_fileLock;
    std::vector<std::unique_ptr<ArchiveArray>> m_arrays;
    std::vector<uint32_t> m_tableOrder;
    std::vector<uint32_t> m_inEveryShow;
    bool m_dirty = false;
    std::map<std::thread::id, std::vector<ChangeRecord>> m_contexts;
    std::unique_ptr<AutoSaveTimer> m_autoSaveTimer;
    SaveFaultHook m_saveFaultHook;
    std::function<void()> m_openReadHook;
    std::function<uint32_t()> m_clock;
};

// The timer behind the autosave: restarted by every commit that dirtied the show,
// it calls Database::autoSaveTimeout once when it runs out.
class AutoSaveTimer
{
public:
    virtual ~AutoSaveTimer();
    virtual void restart(int32_t intervalMs) = 0;
    virtual void stop() = 0;
    // Milliseconds on the clock the timer runs by (monotonic).
    virtual uint64_t nowMs() const;
};

} // namespace Archive
