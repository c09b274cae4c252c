#pragma once
// The commit point of a show saved as a folder. A save writes its new files into a staging
// folder inside the show folder; renaming that folder is the one step that commits the
// save; the committed files are then moved over the old ones. Whatever point a save dies
// at, the next save or open sees the old show whole (not committed: the staging folder is
// dropped) or the new one whole (committed: the moves are finished). Both working folders
// are hidden entries that readers of the folder form skip.
//
// A show folder comes from anywhere, so the working folders are acted on only when they have
// the shape a save gives them: plain folders holding plain files and plain folders of plain
// files, whose places in the show folder are plain files and folders too. A link or anything
// else at any of these names is refused before anything is moved or removed, so that nothing
// outside the show folder is ever touched.

#include <QDir>
#include <QString>
#include <functional>

namespace Archive {

class FolderCommit
{
public:
    // Called after each file put in place, with its position; a test makes a save die there.
    using StepHook = std::function<void(uint32_t file)>;

    FolderCommit(const QDir &folder, const QString &indexFileName);

    // Finishes a save that passed its commit point and drops one that did not. Throws
    // std::runtime_error naming the file when a committed save cannot be finished or an
    // entry is refused.
    void recover(const StepHook &hook = {}) const;
    // What recover() would refuse, refused the same way without moving or removing anything.
    // True when it would finish a committed save, which may yet change the parts.
    bool checkRecovery() const;
    // A new empty staging folder (a left-over one is dropped first).
    QDir beginStaging() const;
    // Removes the staging folder; a link in its place is removed, never followed.
    void dropStaging() const;
    // The commit point, then the moves; throws std::runtime_error when either fails or an
    // entry is refused (then before the commit point).
    void commit(const StepHook &hook = {}) const;
    // Refuses a show folder, naming the entry, unless its index is a plain file and each
    // part is what a save puts there or absent: "<name>.<suffix>" a plain file, "<name>" a
    // plain folder whose "*.<suffix>" entries are plain files. A save could not replace a
    // link, and a reader could hang on a pipe.
    void checkParts(const QStringList &partNames, const QStringList &suffixes) const;

    QString stagingPath() const;
    QString committedPath() const;

private:
    // What lies at a name, links not followed.
    enum class Entry { Missing, File, Folder, Link, Other };
    static Entry entryAt(const QString &path);

    void finish(const StepHook &hook) const;
    QStringList partFiles(const QString &workingName) const;
    void collectPartFiles(const QString &workingName, const QString &subFolder, QStringList &files) const;
    void checkPlaces(const QStringList &files) const;
    [[noreturn]] void refuse(const QString &entry, Entry found, Entry expected) const;

    QDir m_folder;
    QString m_indexName;
    QString m_stagingName;
    QString m_committedName;
};

} // namespace Archive
