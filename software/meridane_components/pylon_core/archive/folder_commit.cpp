#include "pylon_core/archive/folder_commit.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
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
    : m_folder(folder.absolutePath()), m_stagingName(indexFileName + QStringLiteral("-saving")),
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

void FolderCommit::recover(const StepHook &hook) const
{
    if (QFileInfo(committedPath()).isDir())
        finish(hook);
    if (QFileInfo::exists(stagingPath()))
        dropStaging();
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
    const QFileInfo staging(stagingPath());
    if (staging.isSymLink() || staging.isFile())
        QFile::remove(staging.filePath());
    else if (staging.isDir())
        QDir(staging.filePath()).removeRecursively();
}

void FolderCommit::commit(const StepHook &hook) const
{
    // A committed save not yet finished would be replaced, and with it files of the show.
    if (QFileInfo::exists(committedPath()))
        finish(hook);
    if (std::rename(QFile::encodeName(stagingPath()).constData(), QFile::encodeName(committedPath()).constData()) != 0)
        fail(QStringLiteral("Unable to commit the save of %1: %2")
                 .arg(m_folder.path(), QString::fromLocal8Bit(std::strerror(errno))));
    syncFolder(m_folder.path());
    finish(hook);
}

void FolderCommit::finish(const StepHook &hook) const
{
    const QString committed = committedPath();
    // Links are never followed: only the files the save wrote are moved.
    QStringList files;
    QDirIterator it(committed, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(committed).relativeFilePath(it.next());
    std::sort(files.begin(), files.end());
    QStringList touched{m_folder.path()};
    uint32_t step = 0;
    for (const QString &file : files) {
        const QString target = m_folder.filePath(file);
        const QString targetFolder = QFileInfo(target).path();
        if (!QDir().mkpath(targetFolder)
            || std::rename(QFile::encodeName(QDir(committed).filePath(file)).constData(),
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
    QDir(committed).removeRecursively();
}

} // namespace Archive
