#pragma once

// The "Showfile Operations" dialog: new, open (a file or one of the four recent shows),
// save as, save a backup, close. It performs nothing itself: it closes with the operation's
// code and, where one is needed, a path; the caller acts. At program start it can count
// down and open the most recent show by itself.

#include "prompt/prompt.h"
#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <QHash>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QGroupBox;
class QTimer;
class QVBoxLayout;
class VersionedSettings;

namespace Tessella {
class CardButton;
}

class FileOperationsDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT

public:
    enum ResultCode : int { New = 0, Open = 1, SaveAs = 2, SaveBackup = 3, Close = 4 };

    static constexpr int kRecentShowCount = 4;
    static constexpr int kAutoLoadSeconds = 10;

    // currentShowPath: the open show's file, empty without one.
    FileOperationsDialog(VersionedSettings *settings, const QString &currentShowPath, bool autoLoad,
                         QWidget *parent = nullptr);

    int exec() override;
    void accept() override;
    void retranslate() override;

    // Why Save As (`copy` false) or Save Backup (`copy` true) may not write a chosen file, asked
    // in the file dialog before it asks to replace the file; empty when it may.
    using TargetRefusal = std::function<QString(const QString &path, bool copy)>;
    void setTargetRefusal(TargetRefusal refusal) { m_targetRefusal = std::move(refusal); }

    int resultCode() const { return m_resultCode; }
    QString chosenPath() const { return m_chosenPath; }

    static void addRecentShow(VersionedSettings *settings, const QString &path);
    static void removeRecentShow(VersionedSettings *settings, const QString &path);
    // The recent shows, newest first: absolute paths only. A show is stored by its absolute path.
    static QStringList recentShows(VersionedSettings *settings);
    static QString recentShowKey(int index);
    // Beside each entry: the show's path, the device and the mount point of the file system that
    // held it when it was added.
    static QString recentShowPlaceKey(int index);
    // The show whose opening began and has not finished, written to disk at once (empty:
    // none). One still named at the next start ended the program while it opened, so the
    // countdown does not open it again.
    static void setOpeningShow(VersionedSettings *settings, const QString &path);
    static QString openingShow(VersionedSettings *settings);
    // The countdown runs once per program run; tests start a new run.
    static void resetAutoLoadCountdown();

    QString loadRecentShows();
    void updateAutoLoadCountdown(int id);
    void countdownTick();

    QTimer *countdownTimer() const { return m_timer; }
    int countdown() const { return m_countdown; }
    QGroupBox *recentBox() const { return m_recentBox; }
    QList<Tessella::CardButton *> recentCards() const;
    Tessella::CardButton *operationButton(ResultCode code) const;

private:
    static QStringList storedRecentShows(VersionedSettings *settings);
    static QHash<QString, QStringList> storedRecentPlaces(VersionedSettings *settings);
    static void writeRecentShows(VersionedSettings *settings, const QStringList &list,
                                 const QHash<QString, QStringList> &places);
    Tessella::CardButton *addCard(QVBoxLayout *layout, QWidget *parent, const char *iconName);
    void choose(int code);
    void chooseRecent(int id);
    void chooseFile(int code);
    Pylon::SaveTargetRefusal refusalFor(bool copy) const;

    VersionedSettings *m_settings;
    QString m_currentShowPath;
    TargetRefusal m_targetRefusal;
    QButtonGroup *m_recentGroup = nullptr;
    int m_countdown = kAutoLoadSeconds;
    bool m_newestUnfinished = false;
    QTimer *m_timer = nullptr;
    int m_resultCode = -1;
    QString m_chosenPath;
    bool m_rerun = false;

    QGroupBox *m_recentBox = nullptr;
    QVBoxLayout *m_recentLayout = nullptr;
    QGroupBox *m_createBox = nullptr;
    QGroupBox *m_saveBox = nullptr;
    QGroupBox *m_closeBox = nullptr;
    Tessella::CardButton *m_open = nullptr;
    Tessella::CardButton *m_new = nullptr;
    Tessella::CardButton *m_backup = nullptr;
    Tessella::CardButton *m_saveAs = nullptr;
    Tessella::CardButton *m_close = nullptr;
};
