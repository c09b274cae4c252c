// Saving and closing the open show: the autosave's reports, a show file another program
// replaced or removed, the rescue copy of a show that cannot be saved, and the end of the program.

#include "kel_app/main/show/show_session.h"

#include "kel_app/main/show/rescued_shows.h"
#include "kel_app/main/show/show_places.h"
#include "kel_app/main/show/show_session_parts.h"
#include "kel_app/main/show/show_file_copy.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/archive_commands/pending_edits.h"

#include "show_objects/fixture_library/fixture_library.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/progress/device_wait.h"
#include "pylon_core/archive/database.h"
#include "pylon_core/archive/stream_types.h"
#include "pylon_core/archive/startup/program_constants.h"
#include "prompt/prompt.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include <stdexcept>
#include <utility>

#include <sys/stat.h>

using namespace ShowSessionParts;

bool ShowSession::saveShow()
{
    // What the devices were sent is in every copy saved: edits still held back go in first.
    PendingEdits::commitAll();
    m_saveError.clear();
    // A show opened without its lock takes it before it is written, where it now can.
    if (m_lockRetry->isActive())
        retryShowLock();
    // With nothing unsaved nothing is written, whatever became of the file.
    const Archive::Database &database = Archive::getDatabase(kCurrentShowDatabase);
    if (database.isDirty() && database.changedOnDisk())
        return saveBesideChangedFile();
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        try {
            Archive::saveDatabase();
            notePlace();
            m_saveError.clear();
            m_saveFailureShown = false;
            endSaveNotices();
            return true;
        } catch (const Archive::archive_exception &e) {
            Pylon::logPrint(Pylon::LogSystemCritical, "Failed to save show, Archive Exception: %s\n", e.what());
            // The operator is given the cause (a full disk, a refused file), not the code.
            m_saveError = QString::fromStdString(e.reason());
        } catch (const std::runtime_error &e) {
            Pylon::logPrint(Pylon::LogSystemCritical, "Failed to save show, Runtime Error: %s\n", e.what());
            m_saveError = QString::fromUtf8(e.what());
        }
    }
    // Its caller shows this failure; the autosaves of the same spell stay quiet.
    m_saveFailureShown = true;
    return false;
}

void ShowSession::noteAutoSave(const QString &error)
{
    if (m_lockRetry->isActive())
        retryShowLock();
    // No box: a line in the status bar takes no input, so it is said at once, also while the
    // program waits on devices.
    if (error.isEmpty()) {
        notePlace();
        m_saveFailureShown = false;
        m_saveRetry->stop();
        endSaveNotices();
        return;
    }
    if (m_path.isEmpty())
        return;
    m_saveRetry->start();
    // Logged once a spell: an autosave follows every change, and each retry fails the same way.
    if (!m_saveFailureShown) {
        m_saveFailureShown = true;
        Pylon::logPrint(Pylon::LogSystemCritical, "Failed to autosave show %s: %s", logFileName(m_path).constData(),
                        error.toUtf8().constData());
    }
    // Said on each failure, so that the line stays while the failures go on.
    emit unaskedNotice(text("Failed to save show"),
                       text("The show could not be saved (%1). Changes are not on disk until a save succeeds: it is "
                            "tried again every few seconds, and Save As writes the show to another place.")
                           .arg(error),
                       QFileInfo(m_path).fileName());
}

void ShowSession::retrySave()
{
    if (Pylon::DeviceWait::running()) {
        Pylon::DeviceWait::whenIdle(this, [this] { retrySave(); }, QStringLiteral("autosave retry"));
        return;
    }
    Archive::Database &database = Archive::getDatabase(kCurrentShowDatabase);
    if (m_path.isEmpty() || !database.isDirty())
        return;
    // As the autosave does: its report starts the next try, or ends the spell.
    database.autoSaveTimeout();
}

QString ShowSession::placeAtEnd() const
{
    return placeGone() ? RescuedShows::folder() : QString();
}

namespace {

// The file system of the folder that holds `path`, while that folder is there.
std::optional<quint64> folderDevice(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &status) != 0)
        return std::nullopt;
    return quint64(status.st_dev);
}

} // namespace

bool ShowSession::placeGone() const
{
    if (m_path.isEmpty())
        return false;
    const QFileInfo show(m_path);
    if (!show.dir().exists())
        return true;
    // The folder stays but the file system that held the show went (a stick pulled from a fixed
    // mount point): what is there now is the disk beneath, where nobody would look for it. A
    // show file still there is the same place, whatever device number its disk came back with.
    if (show.exists() || show.isSymLink() || !m_placeDevice)
        return false;
    const std::optional<quint64> now = folderDevice(m_path);
    return now && *now != *m_placeDevice;
}

void ShowSession::notePlace()
{
    if (!m_path.isEmpty() && QFileInfo::exists(m_path))
        m_placeDevice = folderDevice(m_path);
}

void ShowSession::noteChangedFile()
{
    if (m_path.isEmpty())
        return;
    if (placeGone()) {
        noteFolderGone();
        return;
    }
    if (!m_changedFileAsked)
        Pylon::logPrint(Pylon::LogSystemCritical,
                        "The show file %s was replaced or removed by another program: not saved over",
                        logFileName(m_path).constData());
    m_changedFileAsked = true;
    emit unaskedNotice(text("Show file changed"),
                       text("The show file %1 was replaced or removed by another program. Nothing was saved over "
                            "it. Save As under its own name asks whether to save over it; otherwise the show is "
                            "saved under a new name beside it when it is closed.")
                           .arg(m_path),
                       QFileInfo(m_path).fileName());
}

void ShowSession::noteFolderGone()
{
    const QFileInfo show(m_path);
    if (!m_changedFileAsked)
        Pylon::logPrint(Pylon::LogSystemCritical, "The folder that held the show %s is gone: not saved",
                        logFileName(m_path).constData());
    m_changedFileAsked = true;
    // Says only what happens: the show is saved where the operator chooses, now through Save
    // As or when the show is closed.
    const QString place = show.dir().exists()
        ? text("The file system that held the show %2 in the folder %1 is gone: the show cannot be saved there. "
               "Save As chooses another place; otherwise closing the show asks for one.")
        : text("The folder %1 that held the show %2 is gone: the show cannot be saved there. Save As chooses "
               "another place; otherwise closing the show asks for one.");
    emit unaskedNotice(text("Show file changed"), place.arg(show.absolutePath(), show.fileName()), show.fileName());
}

bool ShowSession::askToSaveOverChangedFile()
{
    Pylon::MessagePrompt question;
    question.icon = QMessageBox::Warning;
    question.title = text("Show file changed");
    question.text = text("The show file %1 was replaced or removed by another program. Nothing was saved over it.")
                        .arg(m_path);
    question.informativeText = text("Save this show over it? If not, changes are not saved until the show is "
                                    "closed, and then under a new name beside it.");
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::No;
    question.escapeButton = QMessageBox::No;
    if (Pylon::Prompt::ask(m_window, question).button != QMessageBox::Yes || m_path.isEmpty())
        return false;
    Pylon::logPrint(Pylon::LogSystemInfo, "The show file %s, replaced or removed by another program, is saved over",
                    logFileName(m_path).constData());
    Archive::getDatabase(kCurrentShowDatabase).overwriteChangedFile();
    return true;
}

void ShowSession::endSaveNotices()
{
    m_changedFileAsked = false;
    emit unaskedNoticeOver(text("Failed to save show"));
    emit unaskedNoticeOver(text("Show file changed"));
}

bool ShowSession::saveBesideChangedFile()
{
    const QFileInfo changed(m_path);
    // Gone with its folder (a deleted folder, a drive taken away): nothing is beside it, and
    // a folder made again in its place could be on another disk than the operator's.
    if (placeGone()) {
        m_saveError = (changed.dir().exists()
                           ? text("The file system that held the show in the folder %1 is gone: the show cannot be "
                                  "saved beside it.")
                           : text("The folder %1 that held the show is gone: the show cannot be saved beside it."))
                          .arg(changed.absolutePath());
        Pylon::logPrint(Pylon::LogSystemCritical, "Failed to save show %s, removed with its folder",
                        logFileName(m_path).constData());
        m_saveFailureShown = true;
        return false;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    QString beside;
    for (int number = 1; beside.isEmpty() || QFileInfo(beside).exists() || QFileInfo(beside).isSymLink(); ++number) {
        const QString name = number == 1 ? text("%1 (saved %2).%3").arg(changed.completeBaseName(), stamp, changed.suffix())
                                         : text("%1 (saved %2, %4).%3")
                                               .arg(changed.completeBaseName(), stamp, changed.suffix())
                                               .arg(number);
        beside = changed.dir().filePath(name);
    }
    try {
        saveUnderNewName(beside);
    } catch (const std::runtime_error &e) {
        m_saveError = QString::fromUtf8(e.what());
        Pylon::logPrint(Pylon::LogSystemCritical, "Failed to save show beside %s, replaced by another program: %s",
                        logFileName(m_path).constData(), e.what());
        m_saveFailureShown = true;
        return false;
    }
    logAndPrint("The show file " + logFileName(m_path)
                + " was replaced or removed by another program: the show was saved as " + logFileName(beside));
    m_path = beside;
    publishShowPath();
    emit showKeptAs(beside);
    endSaveNotices();
    return true;
}

void ShowSession::saveShowWithRetries()
{
    Pylon::MessagePrompt question;
    question.icon = QMessageBox::Question;
    question.title = text("Failed to save show");
    question.text = text("The show could not be saved after multiple retries, would you like to back it up?");
    question.informativeText = m_saveError;
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::Yes;
    if (Pylon::Prompt::ask(m_window, question).button != QMessageBox::Yes)
        return;
    const QFileInfo show(m_path);
    // A folder that is gone cannot take the copy: the dialog starts among the operator's shows.
    const QDir into = placeGone() ? QDir(AppPaths::documentsFolder()) : show.dir();
    const QString proposed = into.filePath(text("Copy of %1").arg(show.fileName()));
    const QString chosen = AppPaths::withShowFileSuffix(Pylon::Prompt::saveFileName(
        m_window, text("Save As"), proposed, AppPaths::showFileSaveFilter(), nullptr, AppPaths::showFileSuffix(),
        [this](const QString &target) { return lockedTargetReason(target, false); }));
    if (chosen.isEmpty())
        return;
    try {
        if (saveUnderNewName(chosen)) {
            m_path = chosen;
            publishShowPath();
            emit showKeptAs(chosen);
        }
    } catch (const std::runtime_error &e) {
        Pylon::logPrint(Pylon::LogSystemCritical, "Could not save as show on close, %s", e.what());
        Pylon::MessagePrompt prompt;
        prompt.icon = QMessageBox::Critical;
        prompt.title = text("Failed to save show");
        prompt.text = text("The show could not be backed up, data may be lost");
        prompt.informativeText = QString::fromUtf8(e.what());
        Pylon::Prompt::ask(m_window, prompt);
    }
}

namespace {

// The show form is told by the file's extension: another one is refused with a reason the
// operator can act on, before the archive refuses it with a code.
void checkShowFileSuffix(const QString &path)
{
    if (QFileInfo(path).suffix() != AppPaths::showFileSuffix())
        throw std::runtime_error(QStringLiteral("The file name does not end in \".%1\".")
                                     .arg(AppPaths::showFileSuffix()).toStdString());
}

} // namespace

void ShowSession::saveShowAs(const QString &path)
{
    PendingEdits::commitAll();
    checkShowFileSuffix(path);
    // The show's own name, where another program's file now stands: saved over only when the
    // operator says so here, where they chose to save.
    const Archive::Database &database = Archive::getDatabase(kCurrentShowDatabase);
    if (ShowPlaces::identity(path) == ShowPlaces::identity(m_path) && !placeGone() && database.isDirty()
        && database.changedOnDisk() && !askToSaveOverChangedFile())
        return;
    if (!saveUnderNewName(path))
        return;
    m_path = path;
    publishShowPath();
    endSaveNotices();
}

void ShowSession::saveShowCopy(const QString &path)
{
    PendingEdits::commitAll();
    if (ShowFiles::sameFile(path, m_path))
        throw std::runtime_error(openShowCopyText().toStdString());
    checkShowFileSuffix(path);
    QString refusal;
    // Held while the copy is written: no other copy opens it half written.
    const std::unique_ptr<QLockFile> lock = ShowPlaces::takeLock(path, &refusal, true);
    if (!refusal.isEmpty())
        throw std::runtime_error(refusal.toStdString());
    const QString problem = ShowPlaces::saveTargetProblem(path, QFileInfo(m_path).isDir());
    if (!problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    writeShowFile([&path] { Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 0, 0, false); });
}

void ShowSession::closeShow()
{
    closeKeepingLock(true);
    ShowPlaces::releaseLock(m_showLock, m_showLockPath);
    endLockRetry();
}

void ShowSession::closeShowWithoutQuestions()
{
    closeKeepingLock(false);
    ShowPlaces::releaseLock(m_showLock, m_showLockPath);
    endLockRetry();
}

void ShowSession::endLockRetry()
{
    // A closed show wants no lock: the next show opened starts over, and the line about the
    // closed one goes.
    m_lockRetry->stop();
    emit unaskedNoticeOver(text("Show not locked"));
}

void ShowSession::saveAndReleaseShow()
{
    if (!m_path.isEmpty() && !saveShow())
        keepAtEnd();
    ShowPlaces::releaseLock(m_showLock, m_showLockPath);
}

void ShowSession::tellNotSavedAtEnd()
{
    logAndPrint("The show " + logFileName(m_path) + " could not be saved as the program ended: " + m_saveError.toUtf8());
}

void ShowSession::keepAtEnd()
{
    if (!placeGone()) {
        tellNotSavedAtEnd();
        return;
    }
    const QString gone = QFileInfo(m_path).absolutePath();
    const QString rescued = RescuedShows::unusedPath(m_path);
    try {
        saveUnderNewName(rescued);
    } catch (const std::runtime_error &e) {
        m_saveError = QString::fromUtf8(e.what());
        tellNotSavedAtEnd();
        return;
    }
    // The folder may be there again, on the disk beneath the one that went.
    const QByteArray what = QFileInfo(gone).isDir() ? "The file system that held the show " + logFileName(m_path)
                                                          + " in the folder " + gone.toUtf8()
                                                    : "The folder " + gone.toUtf8() + " that held the show "
                                                          + logFileName(m_path);
    logAndPrint(what + " is gone: the show was saved as " + rescued.toUtf8());
    RescuedShows::noteForNextStart(rescued);
    m_path = rescued;
    publishShowPath();
    emit showKeptAs(rescued);
}

void ShowSession::tellShowsSavedAtTheEnd()
{
    const QStringList saved = RescuedShows::takeNoted();
    if (saved.isEmpty())
        return;
    for (const QString &show : saved)
        logAndPrint("Saved as the program last ended, its folder or its disk being gone: " + show.toUtf8());
    Pylon::Prompt::information(m_window, text("Shows saved at the end"),
                               text("When the program last ended, the open show's folder, or the disk that held "
                                    "it, was gone. The show was saved as:\n\n%1")
                                   .arg(saved.join(QLatin1Char('\n'))));
}

QString ShowSession::closeKeepingLock(bool askOnFailure)
{
    if (m_path.isEmpty())
        return {};
    PendingEdits::commitAll();
    emit closingShow();
    if (m_services)
        m_services->stopShowServices();
    m_saveRetry->stop();
    if (!saveShow()) {
        if (askOnFailure)
            saveShowWithRetries();
        else
            keepAtEnd();
    }
    const QString closed = std::exchange(m_path, QString());
    m_placeDevice.reset();
    publishShowPath();
    Archive::clearDatabase();
    FixtureLibrary::instance().removeShowTemplates();
    resetShowValues();
    return closed;
}

void ShowSession::publishShowPath()
{
    // Each new name the show takes was just opened or written there.
    notePlace();
    // The reporter packs the show from another working folder.
    SharedClientInfo::writeShowPath(m_sharedBlock ? m_sharedBlock() : nullptr,
                                    m_path.isEmpty() ? m_path : QFileInfo(m_path).absoluteFilePath());
}
