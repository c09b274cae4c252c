#pragma once

// The open show's life cycle: creating a show file from the new-show settings, loading a
// file (read-only, older-version and older-suffix prompts, upgrade), activating it, saving
// it with retries and a rescue copy, saving it under another name and closing it. Boxes and
// file dialogs go through the prompt interface with the main window as parent. GUI thread.

#include "kel_app/main/show/show_content.h"
#include "kel_app/main/show_life_cycle.h"

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;
class QTimer;
class ShowServices;

class ShowSession : public QObject, public ShowLifeCycle
{
    Q_OBJECT
public:
    // The block through which the crash programs learn the show path; null: not published.
    using SharedBlock = std::function<uint8_t *()>;

    enum UpgradeChoice { CancelUpgrade = 0, SaveBackupFirst = 1, Overwrite = 2 };
    struct BackupResult
    {
        bool saved = false;
        QString path;
    };

    ShowSession(ShowServices *services, SharedBlock sharedBlock, QObject *parent = nullptr);
    ~ShowSession() override;

    // Parent of every box and dialog (the main window once it exists).
    void setWindow(QWidget *window) { m_window = window; }

    // Path of the open show; empty while none is open.
    const QString &showPath() const override { return m_path; }
    bool hasShow() const override { return !m_path.isEmpty(); }
    QUuid activationId() const { return m_activationId; }

    // The operator's flows. The caller of createShow closes the open show first.
    void createShow(const QString &path, const QSize &canvas, uint8_t interpolationMode, double dotPitch,
                    bool unpatchedDmxOverride) override;
    // Opens the show at `path` in place of the open one. A refusal told without loading it
    // (no such file or folder, no show, held by another copy, a read-only show declined)
    // leaves the open show as it is; one that only loading finds closes the open show and
    // opens it again.
    void loadShow(const QString &path) override;
    // True when the open show is on disk (three attempts, each failure logged). A show file
    // another program replaced or removed is left as it is: a show with unsaved changes is
    // saved under a new name beside it, which it keeps from then on, and the log and standard
    // error say so; one whose folder is gone too is not saved here (see placeGone).
    bool saveShow() override;
    QString saveError() const override { return m_saveError; }
    // After saveShow failed at close: offers to save the show under another name.
    void saveShowWithRetries();
    // The open show continues under the new name (its own name saves it in place, after asking
    // whether to save over a file another program put there). Throws std::runtime_error, with
    // a text for the operator.
    void saveShowAs(const QString &path) override;
    // Writes a copy and stays with the open file; refuses the open file itself and a show
    // another running copy holds. Throws std::runtime_error, with a text for the operator.
    void saveShowCopy(const QString &path) override;
    // Why a save under another name may not write `path`, as a lock tells it before any question
    // to replace what is there: a show another running copy holds, or the open show itself for a
    // `copy` (Save As onto the open show's own name saves it); empty when the lock lets it.
    QString lockedTargetReason(const QString &path, bool copy) const;
    void closeShow() override;
    void closeShowWithoutQuestions() override;
    QString placeAtEnd() const override;
    // The show saved and its lock given up, with nothing else done: the program ends right
    // after (its display went away).
    void saveAndReleaseShow();
    void publishShowPath();
    // Tells the shows the last run saved in the program's own folder as it was ended (their
    // folders were gone), in the log, on standard error and in a box; once.
    void tellShowsSavedAtTheEnd();

    // Steps of the flows above, open for the main window and tests.
    int openShowDatabase(const QString &path, bool openExisting, QString &errors, uint32_t databaseId);
    std::optional<QString> handleReadOnlyShow(const QString &path);
    BackupResult saveBackupCopy(const QString &path, bool isBackup);
    UpgradeChoice confirmOldShowUpgrade(uint16_t version, uint32_t databaseId);
    std::optional<QString> upgradeShowFileExtension(const QFileInfo &file, uint16_t version);
    bool upgradeShowGeometry(uint16_t version, QString *error);
    // Lets go of group memberships that only one side claims; the operator is told which.
    bool repairShowGroups(QString *error);
    bool createShowDirectories(QString *error);
    bool activateShow(const QString &path);
    void checkShowCapacity();

    // The process-wide show values as they are while no show is open.
    static void resetShowValues();
    // The capacity warning for a show of this size; empty when the model can run it.
    static QString capacityText(uint64_t pixels, uint32_t fixtures, unsigned colourControlUniverses);

signals:
    // The open show is kept under another name from now on, not chosen through Save As (a
    // place chosen for a show whose folder is gone, a name beside a changed file, the
    // program's own folder at the end): the recent shows and the window name it.
    void showKeptAs(const QString &path);
    // The open show is about to close (its services stopped, then saved): whatever shows it
    // lets go of it now.
    void closingShow();
    // Something the operator did not ask for, of the kind `title` (the autosave failed, the
    // show's file was changed on disk), and what they can do; `subject` names the show. Said
    // in the log and the status bar, never in a box.
    void unaskedNotice(const QString &title, const QString &text, const QString &subject);
    // What the notices of that kind said is over: the show was saved.
    void unaskedNoticeOver(const QString &title);
    void createProjectFailed(const QString &errors);
    void loadProjectSucceeded(const QString &path);
    void loadProjectFailed(const QString &path, const QString &errors);

private:
    // Takes the lock beside the show at `path` in place of the one held; false with the reason
    // when another running copy of the program holds it or its place holds no lock file.
    bool lockShow(const QString &path, QString *refusal, bool saving = false);
    // The open show holds no lock (none could be made: a full disk): it is taken now if it can
    // be, else the status line says the show has none and it is tried again a little later.
    // Ends that notice once the lock is held or no show is open.
    void retryShowLock();
    // Stops trying to lock the show just closed, and takes back what was said of it.
    void endLockRetry();
    // Saves the open show under `path` and holds that name in place of the old one, which
    // stays held when the save fails (std::runtime_error propagates, with a text for the
    // operator). `path` naming the open show itself saves it where it is: false then.
    bool saveUnderNewName(const QString &path);
    // The steps of loadShow that need neither loading nor closing the open show: a path that
    // is no file or folder, missing or no show, the read-only question, another copy's lock.
    // The file to open (a copy of a read-only show) and, unless it is the open show's own,
    // its lock; none when refused, with the operator told why.
    std::optional<QString> checkOpening(const QString &path, std::unique_ptr<QLockFile> *lock);
    // Why the file or folder at `path` is no show this program opens, told from its name and
    // header without loading it; empty when it may be one.
    static QString showFormProblem(const QString &path);
    // The steps of loadShow for one file, with the open show closed.
    void openShowFile(const QString &path);
    // Closes the open show, saving it first, and hands back the name it was last saved under
    // (empty without a show). Its lock stays held. A failed save is offered to be saved under
    // another name when asked to; otherwise it is logged.
    QString closeKeepingLock(bool askOnFailure);
    // Why the show is not saved, where it is still seen once the program has ended.
    void tellNotSavedAtEnd();
    // The folder that held the open show is gone (renamed, moved or removed), or the show's file
    // is absent and the folder's file system is another than the one it was opened or last saved
    // on (a disk taken away from under its mount point): nothing can be saved in it or beside it.
    bool placeGone() const;
    // Records the file system of the show's folder while its file is there.
    void notePlace();
    // The program ends with no one to ask: a show whose folder is gone is saved in the
    // program's own folder and said; otherwise, or when that fails too, why it is not saved.
    void keepAtEnd();
    // An autosave found the show's folder gone: Save As or the close chooses another place.
    void noteFolderGone();
    // Says a failed autosave, with its reason, while the failures go on; ends the notice once
    // one succeeds.
    void noteAutoSave(const QString &error);
    // An autosave found the show file replaced or removed by another program: nothing is
    // saved over it unless the operator saves the show under its own name and says so.
    void noteChangedFile();
    // The operator saves the show under its own name while another program's file stands
    // there: asked whether to save over it; true when saved over.
    bool askToSaveOverChangedFile();
    // A save reached the show's file or a new place: what the autosave's notices said is over.
    void endSaveNotices();
    bool saveBesideChangedFile();
    // Autosaves again a while after one failed (a full disk that has space again), with no
    // box: the failure was said once.
    void retrySave();
    bool workspaceFits(const QSize &canvas);
    void abandonOpening(uint32_t databaseId);

    ShowServices *m_services;
    SharedBlock m_sharedBlock;
    QPointer<QWidget> m_window;
    QString m_path;
    // The file system of the show's folder when it was last opened or saved there.
    std::optional<quint64> m_placeDevice;
    QString m_saveError;
    // A failed save was shown and no save has succeeded since.
    bool m_saveFailureShown = false;
    // The show file was found changed by another program (or its folder gone) and the show
    // has not been saved since.
    bool m_changedFileAsked = false;
    QTimer *m_saveRetry = nullptr;
    QTimer *m_lockRetry = nullptr;
    QUuid m_activationId;
    // Held while the show is open, so that a second copy of the program does not save over it.
    std::unique_ptr<QLockFile> m_showLock;
    QString m_showLockPath;
    // While another show is being opened, the lock of the one open before: it is opened
    // again should the other not open, and no other copy may take it meanwhile.
    std::unique_ptr<QLockFile> m_previousLock;
    QString m_previousLockPath;
};
