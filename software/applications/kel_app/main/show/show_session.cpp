#include "kel_app/main/show/show_session.h"

#include "kel_app/main/show/fixture_directory_repair.h"
#include "kel_app/main/show/fixture_group_repair.h"
#include "kel_app/main/show/show_file_copy.h"
#include "kel_app/main/show/show_places.h"
#include "kel_app/main/show/show_session_parts.h"
#include "kel_app/main/show/show_services.h"
#include "kel_app/main/show/show_upgrade.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "kel_app/appengine/remote_control/patched_universes.h"
#include "kel_app/appengine/remote_control/unfit_controls.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/presets/transformations.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_numbers.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/stream_types.h"
#include "pylon_core/file/regular_file.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "pylon_core/progress/activity_hooks.h"
#include "pylon_core/version/software_version.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QScopeGuard>

#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

using namespace ShowObjects;
using namespace ShowSessionParts;

namespace {

constexpr uint32_t kOlderShowDatabase = 2;
// Versions before this one kept live controls that cannot be carried over.
constexpr uint16_t kLiveControlsVersion = 111;

// A name beside the target that no file has: the new show is built there and written to
// the target only once it is complete.
QString unusedNameBeside(const QString &target)
{
    const QFileInfo info(target);
    QString candidate;
    do {
        candidate = info.dir().filePath(QStringLiteral(".%1.%2.new").arg(info.fileName(),
                                                                          QUuid::createUuid().toString(QUuid::Id128)));
    } while (QFileInfo::exists(candidate));
    return candidate;
}

// Windows marks a file read-only for every account; the closest here is the owner's write
// bit, which also holds for root, who may write any file.
bool isWritableShow(const QFileInfo &info)
{
    return info.isWritable() && (info.permissions() & QFileDevice::WriteOwner);
}

// The version that last saved the show; none when the file does not say.
std::optional<Pylon::SoftwareVersion> savingVersion(uint32_t databaseId)
{
    const auto project = Archive::objectCast<ProjectProperties>(
        Archive::getObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, databaseId));
    if (!project)
        return std::nullopt;
    const Pylon::SoftwareVersion &v = project->saveVersion;
    if (v.major == 0 && v.minor == 0 && v.patch == 0)
        return std::nullopt;
    return v;
}

bool olderThanProgram(const Pylon::SoftwareVersion &v)
{
    const Pylon::SoftwareVersion p = Pylon::SoftwareVersion::program();
    return std::tie(v.major, v.minor, v.patch) < std::tie(p.major, p.minor, p.patch);
}

// The operator is given the cause of a refused reading (a refused entry, a missing index, a
// newer version), not the code; empty when `read` did not throw.
template <typename Read>
QString readingFailure(Read read)
{
    try {
        read();
    } catch (const Archive::version_exception &e) {
        return text("The showfile was created in a newer software\nversion (%1) and is unable to load")
            .arg(e.fileVersion());
    } catch (const Archive::archive_exception &e) {
        return QString::fromStdString(e.reason());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Copies the show file at `source` to `target` unless another running copy of the program
// holds a show there; the target's lock is held while it is written. False with a reason.
bool copyShowFile(const QString &source, const QString &target, QString *reason)
{
    std::unique_ptr<QLockFile> lock;
    // A copy onto the show itself is refused by the copy, with its own reason.
    if (!ShowFiles::sameFile(source, target)) {
        QString refusal;
        lock = ShowPlaces::takeLock(target, &refusal, true);
        if (!refusal.isEmpty()) {
            *reason = refusal;
            return false;
        }
    }
    return ShowFiles::copyFile(source, target, reason);
}

// Nothing is written while a show opens: what its repairs changed is saved when the operator
// saves, or by the autosave once the show is open (a refused opening writes nothing at all).
class OpeningAutoSaveHold
{
public:
    OpeningAutoSaveHold()
    {
        try {
            m_database = &Archive::getDatabase(kCurrentShowDatabase);
        } catch (const Archive::archive_exception &) {
            return; // no show database: the opening itself says so
        }
        m_database->holdAutoSave(true);
    }
    ~OpeningAutoSaveHold()
    {
        if (m_database)
            m_database->holdAutoSave(false);
    }
    OpeningAutoSaveHold(const OpeningAutoSaveHold &) = delete;
    OpeningAutoSaveHold &operator=(const OpeningAutoSaveHold &) = delete;

private:
    QPointer<Archive::Database> m_database;
};

// The presets whose fade time the file held longer than a show holds now, each with the
// fade time it was given, in preset order.
QStringList limitedFadeTimes()
{
    QStringList limited;
    if (!Archive::getArray(CAPTURE_PRESET_ARRAY_ID))
        return limited;
    auto it = Archive::iterate(CAPTURE_PRESET_ARRAY_ID);
    while (it.next()) {
        const auto *preset = dynamic_cast<const CapturePreset *>(it.current().get());
        if (preset && preset->fadeTimeLimited())
            limited << text("Preset %1 \"%2\": %3 ms")
                           .arg(QString::number(it.current()->objectId()), preset->name(),
                                QString::number(preset->fadeTime()));
    }
    return limited;
}

} // namespace

ShowSession::ShowSession(ShowServices *services, SharedBlock sharedBlock, QObject *parent)
    : QObject(parent), m_services(services), m_sharedBlock(std::move(sharedBlock))
{
    m_saveRetry = new QTimer(this);
    m_saveRetry->setSingleShot(true);
    m_saveRetry->setInterval(kSaveRetryMs);
    connect(m_saveRetry, &QTimer::timeout, this, &ShowSession::retrySave);
    m_lockRetry = new QTimer(this);
    m_lockRetry->setInterval(kSaveRetryMs);
    connect(m_lockRetry, &QTimer::timeout, this, &ShowSession::retryShowLock);
}

ShowSession::~ShowSession() = default;

bool ShowSession::lockShow(const QString &path, QString *refusal, bool saving)
{
    refusal->clear();
    const QString lockPath = ShowPlaces::lockPath(path);
    if (m_showLock && m_showLockPath == lockPath)
        return true;
    if (m_previousLock && m_previousLockPath == lockPath) {
        m_showLock = std::move(m_previousLock);
        m_showLockPath = lockPath;
        return true;
    }
    std::unique_ptr<QLockFile> lock = ShowPlaces::takeLock(path, refusal, saving);
    if (!refusal->isEmpty())
        return false;
    if (!lock) {
        // Where no lock can be made (a full disk, a read-only place), saves fail on their own and
        // say so; the lock is tried again until it is made.
        Pylon::logPrint(Pylon::LogSystemWarning, "No lock could be made beside show %s",
                        logFileName(path).constData());
    }
    m_showLock = std::move(lock);
    m_showLockPath = lockPath;
    if (!m_showLock) {
        // Said once the opening is over, and tried again from then on.
        m_lockRetry->start();
        QTimer::singleShot(0, this, &ShowSession::retryShowLock);
    }
    return true;
}

void ShowSession::retryShowLock()
{
    const bool wanted = !m_showLock && !m_showLockPath.isEmpty();
    // While a show is being opened (this may run inside its waits, with no show or another one
    // open yet), the lock it wants is not the open show's: tried again once it is.
    if (wanted && (m_path.isEmpty() || m_previousLock || m_showLockPath != ShowPlaces::lockPath(m_path)))
        return;
    if (wanted) {
        QString refusal;
        std::unique_ptr<QLockFile> lock = ShowPlaces::takeLock(m_path, &refusal, true);
        if (lock) {
            Pylon::logPrint(Pylon::LogSystemInfo, "The lock beside show %s is made", logFileName(m_path).constData());
            m_showLock = std::move(lock);
        } else {
            m_lockRetry->start();
            emit unaskedNotice(text("Show not locked"),
                               refusal.isEmpty()
                                   ? text("No lock could be made beside the show (is its disk full?): another copy "
                                          "of the program could open it too. It is tried again at each save and "
                                          "every few seconds.")
                                   : text("No lock could be made beside the show: %1").arg(refusal),
                               QFileInfo(m_path).fileName());
            return;
        }
    }
    m_lockRetry->stop();
    emit unaskedNoticeOver(text("Show not locked"));
}

QString ShowSession::lockedTargetReason(const QString &path, bool copy) const
{
    // This copy's own locks: the open show's, and while another opens, the one open before.
    const QString lock = ShowPlaces::lockPath(path);
    if (lock == m_showLockPath || (!m_previousLockPath.isEmpty() && lock == m_previousLockPath))
        return copy ? openShowCopyText() : QString();
    return ShowPlaces::lockRefusal(path);
}

bool ShowSession::saveUnderNewName(const QString &path)
{
    if (ShowPlaces::identity(path) == ShowPlaces::identity(m_path)) {
        // The show's own name, as the Save As dialog proposes it: saved where it is, as every
        // save is (a show saved just before is not written again).
        if (!saveShow())
            throw std::runtime_error((m_saveError.isEmpty() ? text("The show could not be saved.") : m_saveError)
                                         .toStdString());
        return false;
    }
    std::unique_ptr<QLockFile> previous = std::move(m_showLock);
    const QString previousPath = m_showLockPath;
    try {
        QString refusal;
        if (!lockShow(path, &refusal, true))
            throw std::runtime_error(refusal.toStdString());
        const QString problem = ShowPlaces::saveTargetProblem(path, QFileInfo(m_path).isDir());
        if (!problem.isEmpty())
            throw std::runtime_error(problem.toStdString());
        writeShowFile([&path] { Archive::saveDatabaseAs(path, CURRENT_SHOW_VERSION, 0, 0); });
    } catch (...) {
        m_showLock = std::move(previous);
        m_showLockPath = previousPath;
        throw;
    }
    // The old name's lock goes, wherever its folder went.
    ShowPlaces::releaseLock(previous, previousPath);
    return true;
}

// Whatever a refused or cancelled opening left behind goes: the database, the fixture
// types the file brought, what the readers collected and the pixels they counted.
void ShowSession::abandonOpening(uint32_t databaseId)
{
    Archive::clearDatabase(databaseId);
    FixtureLibrary::instance().removeShowTemplates();
    LegacyTransformations::clear();
    Fixture::legacyTemplates().clear();
    Fixture::grownTypes().clear();
    resetShowValues();
}

void ShowSession::resetShowValues()
{
    ShowValues::reset();
    ShowValues::setCurrentCanvasSize(Platform::maxWorkspaceSize());
    totalPixelCount() = 0;
}

// ------------------------------------------------------------------ creation

void ShowSession::createShow(const QString &path, const QSize &canvas, uint8_t interpolationMode, double dotPitch,
                             bool unpatchedDmxOverride)
{
    Pylon::logPrint(Pylon::LogSystemInfo, "Creating showfile %s", logFileName(path).constData());
    // The callers close the open show first; should one not, its edits are saved, not dropped.
    closeShow();
    if (!(dotPitch < std::numeric_limits<double>::max()))
        Pylon::fatalError("Assert: 'dotPitch < std::numeric_limits<double>::max()' is FALSE", __LINE__, __FILE__);
    const OpeningAutoSaveHold hold;
    // Refused before anything is written, so that the file at the path stays as it was.
    if (!workspaceFits(canvas)) {
        emit createProjectFailed(QString());
        return;
    }
    // Held only by an opening that ends with the show open.
    const auto release = qScopeGuard([this] {
        if (!hasShow())
            m_showLock.reset();
    });
    QString refusal;
    if (!lockShow(path, &refusal)) {
        emit createProjectFailed(refusal);
        return;
    }

    QString errors;
    const int version = openShowDatabase(unusedNameBeside(path), false, errors, kCurrentShowDatabase);
    if (version < 0) {
        emit createProjectFailed(errors);
        return;
    }
    if (version != 0) {
        // Creation must never go on over the objects of an existing show.
        Pylon::printErrorLocation("Logic error: 'loadedStreamVersion == 0' is FALSE", __LINE__, __FILE__);
        Archive::clearDatabase(kCurrentShowDatabase);
        emit createProjectFailed(text("The new show could not be created: an existing show was found in its place"));
        return;
    }
    const ShowContent::NewShowSettings settings{canvas, interpolationMode, dotPitch, unpatchedDmxOverride};
    QString error;
    if (!createShowDirectories(&error) || !ShowContent::applyNewShowSettings(settings, &error)) {
        Archive::clearDatabase(kCurrentShowDatabase);
        emit createProjectFailed(error);
        return;
    }
    // A pitch taken from a device type's file is refused before the new show is written.
    error = unusableShowReason(kCurrentShowDatabase);
    if (!error.isEmpty()) {
        Archive::clearDatabase(kCurrentShowDatabase);
        emit createProjectFailed(error);
        return;
    }
    try {
        Archive::saveDatabaseAs(path, CURRENT_SHOW_VERSION, 0, 0, kCurrentShowDatabase);
    } catch (const std::exception &e) {
        Archive::clearDatabase(kCurrentShowDatabase);
        emit createProjectFailed(QString::fromUtf8(e.what()));
        return;
    }
    if (activateShow(path))
        emit loadProjectSucceeded(path);
    else
        emit createProjectFailed(QString());
}

bool ShowSession::createShowDirectories(QString *error)
{
    const unsigned sources = m_services ? m_services->supportedCaptureSources() : 0;
    const auto edid = m_services ? m_services->edidResolutions() : std::nullopt;
    return ShowContent::completeShowObjects(sources, edid, error);
}

// ------------------------------------------------------------------ loading

void ShowSession::loadShow(const QString &path)
{
    Pylon::logPrint(Pylon::LogSystemInfo, "Loading show %s", logFileName(path).constData());
    // What can be told without loading is told while the open show stays open, with its
    // history, selection and page: such a refusal costs the operator nothing.
    std::unique_ptr<QLockFile> lock;
    const std::optional<QString> current = checkOpening(path, &lock);
    if (!current)
        return;
    // What only loading finds does not cost the operator the show open before either: that
    // is closed (and so saved) and, its lock still held, opened again from its file.
    const QString previous = closeKeepingLock(true);
    m_previousLock = std::move(m_showLock);
    m_previousLockPath = std::exchange(m_showLockPath, QString());
    const auto dropPrevious = qScopeGuard([this] {
        m_previousLock.reset();
        m_previousLockPath.clear();
    });
    if (lock) {
        m_showLock = std::move(lock);
        m_showLockPath = ShowPlaces::lockPath(*current);
    }
    openShowFile(*current);
    if (hasShow() || previous.isEmpty())
        return;
    Pylon::logPrint(Pylon::LogSystemInfo, "Opening show %s again", logFileName(previous).constData());
    openShowFile(previous);
}

std::optional<QString> ShowSession::checkOpening(const QString &path, std::unique_ptr<QLockFile> *lock)
{
    const QFileInfo named(path);
    const auto refuse = [this](const QString &show, const QString &reason) -> std::optional<QString> {
        Pylon::logPrint(Pylon::LogSystemCritical, "Show %s refused: %s", logFileName(show).constData(),
                        reason.toUtf8().constData());
        emit loadProjectFailed(show, reason);
        return std::nullopt;
    };
    // Named as the other refusals name it (a FIFO, a device), never opened.
    const QString kind = Pylon::specialFileRefusal(path);
    if (!kind.isEmpty())
        return refuse(path, text("\"%1\" cannot be opened: %2.").arg(named.fileName(), kind));
    if (!named.exists())
        return refuse(path, text("There is no file or folder of that name."));
    const QString reason = showFormProblem(path);
    if (!reason.isEmpty())
        return refuse(path, reason);
    const std::optional<QString> usable = handleReadOnlyShow(path);
    if (!usable) {
        // A show that is there was declined by the operator, who could not or would not copy it.
        Pylon::Prompt::critical(m_window, text("Load error"),
                                text("The show %1 is read-only and was not opened.").arg(path));
        return std::nullopt;
    }
    // The open show's own lock is held already.
    if (ShowPlaces::lockPath(*usable) != m_showLockPath) {
        QString refusal;
        *lock = ShowPlaces::takeLock(*usable, &refusal);
        if (!refusal.isEmpty()) {
            Pylon::logPrint(Pylon::LogSystemCritical, "Show %s refused: %s", logFileName(*usable).constData(),
                            refusal.toUtf8().constData());
            emit loadProjectFailed(*usable, refusal);
            return std::nullopt;
        }
    }
    return usable;
}

QString ShowSession::showFormProblem(const QString &path)
{
    const bool old = QFileInfo(path).suffix() == Pylon::olderShowSuffix();
    Archive::OpenRequest request;
    request.path = path;
    request.version = CURRENT_SHOW_VERSION;
    const uint32_t database = old ? kOlderShowDatabase : kCurrentShowDatabase;
    return readingFailure([&request, database] { Archive::probeDatabase(request, database); });
}

void ShowSession::openShowFile(const QString &path)
{
    const OpeningAutoSaveHold hold;
    QString current = path;
    // Held only by an opening that ends with the show open.
    const auto release = qScopeGuard([this] {
        if (!hasShow())
            m_showLock.reset();
    });
    QString refusal;
    if (!lockShow(current, &refusal)) {
        Pylon::logPrint(Pylon::LogSystemCritical, "Show %s refused: %s", logFileName(current).constData(),
                        refusal.toUtf8().constData());
        emit loadProjectFailed(current, refusal);
        return;
    }
    const bool old = QFileInfo(current).suffix() == Pylon::olderShowSuffix();
    const uint32_t database = old ? kOlderShowDatabase : kCurrentShowDatabase;

    QString errors;
    const int version = openShowDatabase(current, true, errors, database);
    if (version < 0) {
        emit loadProjectFailed(current, errors);
        return;
    }
    // Refused before the upgrade question and any rename: such a show would end the program
    // as soon as its plan is drawn, and at every start after it.
    errors = unusableShowReason(database);
    if (!errors.isEmpty()) {
        Pylon::logPrint(Pylon::LogSystemCritical, "Show %s refused: %s", logFileName(current).constData(),
                        errors.toUtf8().constData());
        abandonOpening(database);
        emit loadProjectFailed(current, errors);
        return;
    }
    if (version < CURRENT_SHOW_VERSION) {
        const UpgradeChoice choice = confirmOldShowUpgrade(uint16_t(version), database);
        if (choice == CancelUpgrade) {
            abandonOpening(database);
            return;
        }
        if (old) {
            const std::optional<QString> renamed = upgradeShowFileExtension(QFileInfo(current), uint16_t(version));
            if (!renamed)
                return;
            current = *renamed;
        }
        if (choice == SaveBackupFirst)
            saveBackupCopy(current, true);
    } else if (old) {
        const std::optional<QString> renamed = upgradeShowFileExtension(QFileInfo(current), uint16_t(version));
        if (!renamed)
            return;
        current = *renamed;
    }

    QString error;
    if (!upgradeShowGeometry(uint16_t(version), &error)) {
        abandonOpening(kCurrentShowDatabase);
        emit loadProjectFailed(current, error);
        return;
    }
    if (activateShow(current))
        emit loadProjectSucceeded(current);
    else
        emit loadProjectFailed(path, QString());
}

int ShowSession::openShowDatabase(const QString &path, bool openExisting, QString &errors, uint32_t databaseId)
{
    // The readers collect what old files hand on and count pixels as they go: each show
    // starts from nothing.
    Archive::clearDatabase(databaseId);
    LegacyTransformations::clear();
    Fixture::legacyTemplates().clear();
    Fixture::grownTypes().clear();
    totalPixelCount() = 0;
    Archive::OpenRequest request;
    request.path = path;
    request.version = CURRENT_SHOW_VERSION;
    request.openExisting = openExisting;
    errors = readingFailure([&request, databaseId] { Archive::openDatabase(request, databaseId); });
    if (errors.isEmpty())
        return request.fileVersion;
    abandonOpening(databaseId);
    return -1;
}

std::optional<QString> ShowSession::handleReadOnlyShow(const QString &path)
{
    if (isWritableShow(QFileInfo(path)))
        return path;
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = text("Loading read-only show");
    prompt.textFormat = Qt::RichText;
    prompt.text = text("<p>The showfile you are trying to load is read-only<br>Please create a writable copy of "
                       "the show to use instead");
    prompt.buttons = QMessageBox::NoButton;
    prompt.customButtons = QStringList{text("Save a copy"), text("Cancel")};
    if (Pylon::Prompt::ask(m_window, prompt).customButton != 0)
        return std::nullopt;
    const BackupResult copy = saveBackupCopy(path, false);
    if (!copy.saved)
        return std::nullopt;
    // The copy keeps the original's permissions plus read and write for its owner.
    QFile::setPermissions(copy.path, QFile::permissions(copy.path) | QFileDevice::ReadOwner
                                         | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    return copy.path;
}

ShowSession::BackupResult ShowSession::saveBackupCopy(const QString &path, bool isBackup)
{
    const QString word = isBackup ? text("Backup") : text("Copy");
    const QFileInfo show(path);
    QString proposed = show.dir().filePath(QStringLiteral("Copy of %1").arg(show.fileName()));
    for (;;) {
        // The copy keeps the form of the file it copies, and so its extension.
        const auto refusal = [this](const QString &target) { return lockedTargetReason(target, true); };
        QString chosen = Pylon::Prompt::saveFileName(m_window, word + text(" filename:"), proposed,
                                                     AppPaths::showFileSaveFilter(), nullptr, show.suffix(), refusal);
        if (chosen.isEmpty())
            return {};
        if (QFileInfo(chosen).suffix().isEmpty() && !show.suffix().isEmpty())
            chosen += QLatin1Char('.') + show.suffix();
        // Asked again: the dialog's answer may come from elsewhere, and time has passed.
        QString reason = refusal(chosen);
        if (reason.isEmpty() && copyShowFile(path, chosen, &reason))
            return {true, chosen};
        Pylon::logPrint(Pylon::LogSystemCritical, "Failed to copy show to %s: %s", chosen.toUtf8().constData(),
                        reason.toUtf8().constData());
        Pylon::MessagePrompt prompt;
        prompt.icon = QMessageBox::Critical;
        prompt.title = text("Save ") + word;
        prompt.text = isBackup ? text("Failed to save a backup to the chosen file name.")
                               : text("Failed to save a copy to the chosen file name.");
        prompt.informativeText = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(chosen), reason);
        Pylon::Prompt::ask(m_window, prompt);
        // Another place may take the copy: the dialog asks again, from the one that failed.
        proposed = chosen;
    }
}

ShowSession::UpgradeChoice ShowSession::confirmOldShowUpgrade(uint16_t version, uint32_t databaseId)
{
    const std::optional<Pylon::SoftwareVersion> saved = savingVersion(databaseId);
    QString message;
    if (!saved || olderThanProgram(*saved)) {
        message = text("<p>The showfile was last saved in an older version%1<br>Loading the showfile means you "
                       "will no longer be able to load the file with that version<br>Do you want to save a "
                       "backup of the file or do you want to overwrite the file?")
                      .arg(saved ? QStringLiteral(" (%1)").arg(Pylon::SoftwareVersion::toString(*saved, false))
                                 : QString());
    } else {
        // A build of this version (or a later one) that wrote an earlier file format: calling
        // the version older would contradict the title bar.
        message = text("<p>The showfile was saved by version %1 in an older file format (%2)<br>Loading the "
                       "showfile means you will no longer be able to load the file with software that reads only "
                       "that format<br>Do you want to save a backup of the file or do you want to overwrite the "
                       "file?")
                      .arg(Pylon::SoftwareVersion::toString(*saved, false))
                      .arg(version);
    }
    if (version < kLiveControlsVersion && Archive::objectCount(OBSOLETE_ARRAY_ID, databaseId) > 0) {
        message += text("<p><b>This show contains live controls which are not compatible with this version of the "
                        "software and cannot be upgraded. These controls will be lost if overwrite is chosen.</b>");
    }
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = text("Loading old show");
    prompt.textFormat = Qt::RichText;
    prompt.text = message;
    prompt.buttons = QMessageBox::NoButton;
    prompt.customButtons = QStringList{text("Save a backup"), text("Overwrite"), text("Cancel")};
    switch (Pylon::Prompt::ask(m_window, prompt).customButton) {
    case 0: return SaveBackupFirst;
    case 1: return Overwrite;
    default: return CancelUpgrade;
    }
}

std::optional<QString> ShowSession::upgradeShowFileExtension(const QFileInfo &file, uint16_t version)
{
    Archive::clearDatabase(kOlderShowDatabase);
    const QString newPath = file.absolutePath() + QLatin1Char('/') + file.baseName() + QLatin1Char('.') + Pylon::currentShowSuffix();
    // Never over another file: QFile::rename refuses an existing target.
    if (!QFile::rename(file.filePath(), newPath)) {
        abandonOpening(kOlderShowDatabase);
        Pylon::Prompt::critical(m_window, text("Load error"), text("Unable to update showfile to new file extension."));
        return std::nullopt;
    }
    QString ignored;
    if (openShowDatabase(newPath, true, ignored, kCurrentShowDatabase) != int(version)) {
        abandonOpening(kCurrentShowDatabase);
        emit loadProjectFailed(file.filePath(), QString());
        return std::nullopt;
    }
    return newPath;
}

bool ShowSession::upgradeShowGeometry(uint16_t version, QString *error)
{
    QStringList grown;
    if (!createShowDirectories(error) || !ShowUpgrade::upgradeGeometry(version, error, &grown))
        return false;
    QStringList repaired;
    try {
        Archive::ChangeContext context;
        repaired = FixtureDirectoryRepair::repair();
        if (!repaired.isEmpty())
            context.commit();
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    if (!repaired.isEmpty()) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Fixture directory repaired: %s",
                        repaired.join(QLatin1Char(' ')).toUtf8().constData());
        Pylon::Prompt::information(m_window, text("Fixture Numbers Repaired"),
                                   text("The show's fixture numbers did not match its fixtures and were "
                                        "repaired:\n\n%1")
                                       .arg(repaired.join(QLatin1Char('\n'))));
    }
    if (!repairShowGroups(error))
        return false;
    if (!grown.isEmpty()) {
        Pylon::Prompt::information(m_window, text("Device Types Changed"),
                                   text("These device types have more layers in the library than when the show was "
                                        "saved:\n\n%1\n\nTheir fixtures take each new layer at the type's own size, "
                                        "laid over the fixture's first layer: the layers cover the fixture's one "
                                        "outline.")
                                       .arg(grown.join(QLatin1Char('\n'))));
    }
    const QStringList limited = limitedFadeTimes();
    if (!limited.isEmpty()) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Preset fade times longer than a show holds set to the longest: %s",
                        limited.join(QStringLiteral("; ")).toUtf8().constData());
        Pylon::Prompt::information(m_window, text("Preset Fade Times Shortened"),
                                   text("These presets held fade times longer than a show holds now and were given "
                                        "the longest it holds:\n\n%1")
                                       .arg(limited.join(QLatin1Char('\n'))));
    }
    return true;
}

bool ShowSession::repairShowGroups(QString *error)
{
    QStringList repaired;
    try {
        Archive::ChangeContext context;
        repaired = FixtureGroupRepair::repair();
        if (!repaired.isEmpty())
            context.commit();
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    if (repaired.isEmpty())
        return true;
    Pylon::logPrint(Pylon::LogSystemWarning, "Fixture groups repaired: %s",
                    repaired.join(QLatin1Char(' ')).toUtf8().constData());
    Pylon::Prompt::information(m_window, text("Fixture Groups Repaired"),
                               text("The show's fixtures and groups did not agree on who belongs where and were "
                                    "repaired:\n\n%1")
                                   .arg(repaired.join(QLatin1Char('\n'))));
    return true;
}

// ------------------------------------------------------------------ activation

bool ShowSession::workspaceFits(const QSize &canvas)
{
    const QSize limit = Platform::maxWorkspaceSize();
    if (canvas.width() <= limit.width() && canvas.height() <= limit.height())
        return true;
    Pylon::Prompt::critical(m_window, text("Load error"), text("Showfile workspace is too large to open on this platform."));
    return false;
}

bool ShowSession::activateShow(const QString &path)
{
    const auto project =
        Archive::objectCast<ProjectProperties>(Archive::getObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    if (project) {
        ShowValues::setCurrentInterpolationMode(project->interpolationMode);
        ShowValues::setCurrentPixelPitch(project->dotPitch);
        ShowValues::setCurrentCanvasSize(project->canvasSize);
    } else {
        resetShowValues();
    }
    if (!workspaceFits(ShowValues::currentCanvasSize())) {
        abandonOpening(kCurrentShowDatabase);
        return false;
    }
    // An older show was renamed on the way; its new name is held from now on.
    QString refusal;
    if (!lockShow(path, &refusal)) {
        abandonOpening(kCurrentShowDatabase);
        Pylon::Prompt::critical(m_window, text("Load error"), refusal);
        return false;
    }
    m_activationId = QUuid::createUuid();
    Pylon::LivenessFlags::checkIn(Pylon::LivenessFlags::GuiThread);

    const uint8_t mode = ShowValues::currentInterpolationMode();
    if (mode == RealWorld || mode == FreeScale || mode == OneToOne) {
        const bool oneToOne = mode == OneToOne;
        FixtureLibrary::instance().setTemplatesFlag(oneToOne);
        PreferencesManager::instance()->setValue(PreferencesManager::PlanSnapFlexibleFixtures, oneToOne);
    }
    if (m_services)
        m_services->startShowServices();
    connect(&Archive::getDatabase(kCurrentShowDatabase), &Archive::Database::autoSaveFinished, this,
            &ShowSession::noteAutoSave, Qt::UniqueConnection);
    connect(&Archive::getDatabase(kCurrentShowDatabase), &Archive::Database::autoSaveFoundFileChanged, this,
            &ShowSession::noteChangedFile, Qt::UniqueConnection);
    m_saveFailureShown = false;
    m_changedFileAsked = false;
    m_path = path;
    publishShowPath();
    checkShowCapacity();
    return true;
}

QString ShowSession::capacityText(uint64_t pixels, uint32_t fixtures, unsigned colourControlUniverses)
{
    QString message;
    if (pixels > uint64_t(Platform::pixelCapacity()))
        message = text("Showfile contains more pixels (%1)").arg(pixels);
    if (fixtures > uint32_t(Platform::maxFixtures())) {
        if (!message.isEmpty())
            message += text(" and fixtures (%1)").arg(fixtures);
        else
            message = text("Showfile contains more fixtures (%1)").arg(fixtures);
    }
    if (!message.isEmpty())
        message += text(" than this processor supports, some fixtures will not output.");
    if (colourControlUniverses > unsigned(Platform::maxControlUniverses())) {
        if (!message.isEmpty())
            message += QStringLiteral("\n\n");
        message += QStringLiteral("Showfile uses more colour control universes than this processor supports, some "
                                  "controls will not function.");
    }
    return message;
}

void ShowSession::checkShowCapacity()
{
    const QString message = capacityText(totalPixelCount(), Archive::objectCount(FIXTURE_ARRAY_ID),
                                         RemoteControl::patchedUniverseCount(FixtureLibrary::instance()));
    if (!message.isEmpty())
        Pylon::Prompt::warning(m_window, text("Showfile Exceeds Capacity"), message);
    // A show saved before the patch rule tightened opens; what no longer fits is named.
    const QStringList unfit = RemoteControl::controlsThatDoNotFit(FixtureLibrary::instance());
    if (!unfit.isEmpty())
        Pylon::Prompt::warning(m_window, text("Light Controls Do Not Fit"),
                               text("These light controls run past the end of their universe. They drive nothing "
                                    "until they are patched at an address where they fit:\n\n%1")
                                   .arg(unfit.join(QLatin1Char('\n'))));
}
