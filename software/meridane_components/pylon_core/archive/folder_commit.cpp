#include "pylon_core/archive/folder_commit.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Archive {

namespace {

// A rename is durable only once its folder is synced.
void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

} // namespace

// The folder is held by its absolute path: the moves name files relative to the committed
// folder, which only works out when both are absolute, whatever form the caller's path had.
FolderCommit::FolderCommit(const QDir &folder, const QString &indexFileName)
    : m_folder(folder.absolutePath()), m_indexName(indexFileName), m_stagingName(indexFileName + QStringLiteral("-saving")),
      m_committedName(indexFileName + QStringLiteral("-saved"))
{
}

QString FolderCommit::stagingPath() const
{
    return m_folder.filePath(m_stagingName);
}

QString FolderCommit::committedPath() const
{
    return m_folder.filePath(m_committedName);
}

FolderCommit::Entry FolderCommit::entryAt(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT ? Entry::Missing : Entry::Other;
    if (S_ISLNK(status.st_mode))
        return Entry::Link;
    if (S_ISDIR(status.st_mode))
        return Entry::Folder;
    return S_ISREG(status.st_mode) ? Entry::File : Entry::Other;
}

void FolderCommit::refuse(const QString &entry, Entry found, Entry expected) const
{
    const QString what = found == Entry::Link     ? QStringLiteral("a link")
                         : found == Entry::File   ? QStringLiteral("a file")
                         : found == Entry::Folder ? QStringLiteral("a folder")
                                                  : QStringLiteral("neither a file nor a folder");
    fail(QStringLiteral("The show folder %1 is refused: \"%2\" is %3 where a save puts %4. Nothing was moved or "
                        "removed.")
             .arg(m_folder.path(), entry, what,
                  expected == Entry::Folder ? QStringLiteral("a folder") : QStringLiteral("a file")));
}

// The files of a working folder, relative to it, once it has the shape a save gives it:
// plain files, and plain folders of plain files.
QStringList FolderCommit::partFiles(const QString &workingName) const
{
    const Entry working = entryAt(m_folder.filePath(workingName));
    if (working != Entry::Folder)
        refuse(workingName, working, Entry::Folder);
    QStringList files;
    collectPartFiles(workingName, QString(), files);
    std::sort(files.begin(), files.end());
    return files;
}

void FolderCommit::collectPartFiles(const QString &workingName, const QString &subFolder, QStringList &files) const
{
    const QDir folder(m_folder.filePath(subFolder.isEmpty() ? workingName : workingName + QLatin1Char('/') + subFolder));
    // System lists what is neither a file nor a folder, and links that lead nowhere.
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString file = subFolder.isEmpty() ? name : subFolder + QLatin1Char('/') + name;
        const Entry entry = entryAt(folder.filePath(name));
        if (entry == Entry::File)
            files << file;
        else if (entry == Entry::Folder && subFolder.isEmpty())
            collectPartFiles(workingName, file, files);
        else
            refuse(workingName + QLatin1Char('/') + file, entry, Entry::File);
    }
}

// The places the files go to in the show folder: a file or nothing, in a folder or nothing.
void FolderCommit::checkPlaces(const QStringList &files) const
{
    for (const QString &file : files) {
        const QStringList parts = file.split(QLatin1Char('/'));
        QString place;
        for (int i = 0; i < parts.size(); ++i) {
            place = i == 0 ? parts[i] : place + QLatin1Char('/') + parts[i];
            const Entry expected = i + 1 == parts.size() ? Entry::File : Entry::Folder;
            const Entry entry = entryAt(m_folder.filePath(place));
            if (entry == Entry::Missing)
                break;
            if (entry != expected)
                refuse(place, entry, expected);
        }
    }
}

void FolderCommit::checkParts(const QStringList &partNames, const QStringList &suffixes) const
{
    const Entry index = entryAt(m_folder.filePath(m_indexName));
    if (index == Entry::Missing)
        fail(QStringLiteral("The show folder %1 has no index file \"%2\".").arg(m_folder.path(), m_indexName));
    if (index != Entry::File)
        refuse(m_indexName, index, Entry::File);
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix;
    for (const QString &name : partNames) {
        for (const QString &suffix : suffixes) {
            const QString file = name + QLatin1Char('.') + suffix;
            const Entry entry = entryAt(m_folder.filePath(file));
            if (entry != Entry::Missing && entry != Entry::File)
                refuse(file, entry, Entry::File);
        }
        const Entry folder = entryAt(m_folder.filePath(name));
        if (folder == Entry::Missing)
            continue;
        if (folder != Entry::Folder)
            refuse(name, folder, Entry::Folder);
        // System lists pipes and links that lead nowhere too.
        const QStringList chunks = QDir(m_folder.filePath(name))
                                       .entryList(patterns, QDir::AllEntries | QDir::Hidden | QDir::System
                                                                | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &chunk : chunks) {
            const QString file = name + QLatin1Char('/') + chunk;
            const Entry entry = entryAt(m_folder.filePath(file));
            if (entry != Entry::File)
                refuse(file, entry, Entry::File);
        }
    }
}

void FolderCommit::recover(const StepHook &hook) const
{
    // Both working folders are checked before either is acted on.
    if (entryAt(stagingPath()) != Entry::Missing)
        partFiles(m_stagingName);
    if (entryAt(committedPath()) != Entry::Missing)
        finish(hook);
    dropStaging();
}

bool FolderCommit::checkRecovery() const
{
    if (entryAt(stagingPath()) != Entry::Missing)
        partFiles(m_stagingName);
    if (entryAt(committedPath()) == Entry::Missing)
        return false;
    checkPlaces(partFiles(m_committedName));
    return true;
}

QDir FolderCommit::beginStaging() const
{
    dropStaging();
    if (!m_folder.mkdir(m_stagingName))
        fail(QStringLiteral("Unable to make the folder %1").arg(stagingPath()));
    return QDir(stagingPath());
}

void FolderCommit::dropStaging() const
{
    switch (entryAt(stagingPath())) {
    case Entry::Missing:
        break;
    case Entry::Folder:
        // Links inside are removed themselves, never followed.
        QDir(stagingPath()).removeRecursively();
        break;
    default:
        QFile::remove(stagingPath());
        break;
    }
}

void FolderCommit::commit(const StepHook &hook) const
{
    // A committed save not yet finished would be replaced, and with it files of the show.
    if (entryAt(committedPath()) != Entry::Missing)
        finish(hook);
    // A save whose files could not be put in place is not committed.
    checkPlaces(partFiles(m_stagingName));
    if (std::rename(QFile::encodeName(stagingPath()).constData(), QFile::encodeName(committedPath()).constData()) != 0)
        fail(QStringLiteral("Unable to commit the save of %1: %2")
                 .arg(m_folder.path(), QString::fromLocal8Bit(std::strerror(errno))));
    syncFolder(m_folder.path());
    finish(hook);
}

void FolderCommit::finish(const StepHook &hook) const
{
    // Everything is checked before the first move, so that a refused folder stays as it was.
    const QStringList files = partFiles(m_committedName);
    checkPlaces(files);
    const QDir committed(committedPath());
    QStringList touched{m_folder.path()};
    uint32_t step = 0;
    for (const QString &file : files) {
        const QString target = m_folder.filePath(file);
        const QString targetFolder = QFileInfo(target).path();
        if (!QDir().mkpath(targetFolder)
            || std::rename(QFile::encodeName(committed.filePath(file)).constData(),
                           QFile::encodeName(target).constData()) != 0)
            fail(QStringLiteral("The last save of %1 is not finished: %2 could not be put in place (%3)")
                     .arg(m_folder.path(), file, QString::fromLocal8Bit(std::strerror(errno))));
        if (!touched.contains(targetFolder))
            touched << targetFolder;
        if (hook)
            hook(step);
        ++step;
    }
    for (const QString &folder : touched)
        syncFolder(folder);
    QDir(committedPath()).removeRecursively();
}

} // namespace Archive
