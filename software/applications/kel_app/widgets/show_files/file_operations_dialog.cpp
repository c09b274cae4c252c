/*
 * Builds a modal dialog of cards, keeps the recent show list in the settings, and turns a click
 * into a result code and a path for the caller. New, Close and the recent cards close the dialog
 * directly; Open, Save As and Save Backup go through chooseFile, which hides it and has exec show
 * it again if no file is picked. loadRecentShows rebuilds the recent cards from the settings and
 * drops unusable entries there too. One timer serves the countdown: a click on a card stops it,
 * and when the time runs out the newest card is clicked by code. The static functions for the
 * recent list work on the settings alone.
 */
#include "file_operations_dialog.h"

#include "kel_app/main/icons/icon_registry.h"
#include "kel_app/main/services/app_paths.h"
#include "recent_show_places.h"

#include "prompt/prompt.h"
#include "pylon_core/log/log.h"
#include "settings/versioned_settings.h"
#include "widgets/card_button.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Shared by all dialogs of the process: set when the first countdown starts, so a later dialog
// built with autoLoad leaves its timer stopped.
bool s_countdownStarted = false;
const QString kOpeningShowKey = QStringLiteral("File Operations/OpeningShow");

// Searches the icon table by file name. A name that is not in it gives an empty icon, so a
// misspelt name shows up only as a card without a picture.
QIcon iconNamed(const char *name)
{
    for (int id = 0; id < Icons::kIconCount; ++id) {
        if (std::strcmp(Icons::fileName(id), name) == 0)
            return Icons::icon(id);
    }
    return QIcon();
}

QVBoxLayout *boxLayout(QGroupBox *box)
{
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    return layout;
}

// Drops the folder and only the last suffix: "/shows/tour.v2.abc" becomes "tour.v2".
QString baseName(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

} // namespace

// The button group, the timer and the recent box must exist before the cards are made and
// loadRecentShows runs, since both use them. No titles or button texts are set here; retranslate
// supplies them.
FileOperationsDialog::FileOperationsDialog(VersionedSettings *settings, const QString &currentShowPath, bool autoLoad,
                                           QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_settings(settings)
    , m_currentShowPath(currentShowPath)
{
    setModal(true);
    m_recentGroup = new QButtonGroup(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);

    auto *layout = new QVBoxLayout(this);
    m_recentBox = new QGroupBox(this);
    m_recentLayout = boxLayout(m_recentBox);
    m_createBox = new QGroupBox(this);
    QVBoxLayout *createLayout = boxLayout(m_createBox);
    m_open = addCard(createLayout, m_createBox, "file_open.svg");
    m_new = addCard(createLayout, m_createBox, "file_new.svg");
    m_saveBox = new QGroupBox(this);
    QVBoxLayout *saveLayout = boxLayout(m_saveBox);
    m_backup = addCard(saveLayout, m_saveBox, "file_save.svg");
    m_saveAs = addCard(saveLayout, m_saveBox, "file_save.svg");
    m_closeBox = new QGroupBox(this);
    m_close = addCard(boxLayout(m_closeBox), m_closeBox, "file_close.svg");
    layout->addWidget(m_recentBox);
    layout->addWidget(m_createBox);
    layout->addWidget(m_saveBox);
    layout->addWidget(m_closeBox);
    layout->addStretch();

    connect(m_new, &QAbstractButton::clicked, this, [this] { choose(New); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { choose(Close); });
    connect(m_open, &QAbstractButton::clicked, this, [this] { chooseFile(Open); });
    connect(m_saveAs, &QAbstractButton::clicked, this, [this] { chooseFile(SaveAs); });
    connect(m_backup, &QAbstractButton::clicked, this, [this] { chooseFile(SaveBackup); });
    connect(m_recentGroup, &QButtonGroup::idClicked, this, &FileOperationsDialog::chooseRecent);

    // Saving, backing up and closing need an open show; New, Open and the recent cards do not.
    const bool showOpen = !m_currentShowPath.isEmpty();
    m_backup->setEnabled(showOpen);
    m_saveAs->setEnabled(showOpen);
    m_close->setEnabled(showOpen);

    // Null means no recent show, or a newest one that is unavailable. The null test must come
    // before the comparison: openingShow gives an empty string when nothing is marked, and Qt
    // treats null and empty strings as equal, so without it "no show" would count as unfinished.
    const QString newest = loadRecentShows();
    m_newestUnfinished = !newest.isNull() && newest == openingShow(m_settings);
    // loadRecentShows labelled the card before this flag was known, so its label is built again.
    if (m_newestUnfinished)
        updateAutoLoadCountdown(0);
    if (!newest.isNull() && autoLoad && !m_newestUnfinished) {
        connect(m_timer, &QTimer::timeout, this, &FileOperationsDialog::countdownTick);
        if (!s_countdownStarted) {
            m_timer->start();
            s_countdownStarted = true;
        }
        // Again a second labelling: only now is the timer running, which the countdown text
        // depends on.
        updateAutoLoadCountdown(0);
    }
}

// Needs m_timer to exist. The stop is connected here, ahead of the constructor's own connections,
// so the timer is already stopped when chooseFile opens its file dialog, and no tick can load a
// show behind it.
Tessella::CardButton *FileOperationsDialog::addCard(QVBoxLayout *layout, QWidget *parent, const char *iconName)
{
    auto *card = new Tessella::CardButton(iconNamed(iconName), parent);
    // Any choice ends the countdown.
    connect(card, &QAbstractButton::clicked, m_timer, &QTimer::stop);
    layout->addWidget(card);
    return card;
}

// Affects only dialogs built afterwards; a timer already running goes on.
void FileOperationsDialog::resetAutoLoadCountdown()
{
    s_countdownStarted = false;
}

// Hiding a dialog ends its event loop, so the base exec also returns when chooseFile merely steps
// aside. m_rerun tells that case from a real end; the result of the last pass is returned.
int FileOperationsDialog::exec()
{
    int result = Rejected;
    do {
        m_rerun = false;
        result = Tessella::Dialog::exec();
    } while (m_rerun);
    return result;
}

// Stops the timer for each way of accepting, not only for card clicks, so that no tick clicks a
// card after the dialog has closed.
void FileOperationsDialog::accept()
{
    m_timer->stop();
    Tessella::Dialog::accept();
}

// For operations without a path; the code is set before accept so that it is in place when the
// dialog closes.
void FileOperationsDialog::choose(int code)
{
    m_resultCode = code;
    accept();
}

// The id is the card's position in the list, and the path is read from the stored entry at that
// position, not from the card. Cards and entries must therefore stay in step, which is why
// loadRecentShows removes a dropped entry from the settings as well.
void FileOperationsDialog::chooseRecent(int id)
{
    m_chosenPath = m_settings ? m_settings->value(recentShowKey(id)).toString() : QString();
    m_resultCode = Open;
    accept();
    m_timer->stop();
}

// Fixes the `copy` argument so that the file dialog can ask with a path alone. The function is
// captured by value, so the result does not depend on this dialog's member; with no refusal set,
// an empty function is returned.
Pylon::SaveTargetRefusal FileOperationsDialog::refusalFor(bool copy) const
{
    if (!m_targetRefusal)
        return {};
    return [refusal = m_targetRefusal, copy](const QString &path) { return refusal(path, copy); };
}

// The dialog steps aside while the file dialog is open; a cancelled file dialog brings it back.
void FileOperationsDialog::chooseFile(int code)
{
    // The hide below makes the running event loop end once this slot returns; exec then shows the
    // dialog again unless a chosen path clears the flag.
    m_rerun = true;
    hide();
    // Stays set after a cancelled file dialog too, so callers must look at exec's result before
    // they use the code.
    m_resultCode = code;
    // This dialog is hidden by now, so the file dialog is given its parent as owner.
    QWidget *owner = parentWidget();
    const QString folder = AppPaths::defaultFileFolder();
    QString path;
    if (code == Open) {
        // A show kept as a folder is chosen like a show file.
        path = Pylon::Prompt::openFileOrPackageName(owner, tr("Load Existing Show"), folder, AppPaths::showFileOpenFilter());
    } else if (code == SaveAs) {
        // The open show's own place is proposed, wherever it is kept: taking it saves the show
        // where it is (a show kept as a folder too), not a second show in the default folder.
        // A show kept as a folder is proposed by its name beside it, whatever that name is.
        const QString own = QDir::toNativeSeparators(QFileInfo(m_currentShowPath).absoluteFilePath());
        path = Pylon::Prompt::saveFileOrPackageName(owner, tr("Save As"), own, AppPaths::showFileSaveFilter(),
                                                    AppPaths::showFileSuffix(), refusalFor(false),
                                                    QFileInfo(m_currentShowPath).isDir());
    } else {
        // The backup is proposed in the default folder, not beside the show: for "/media/tour.abc"
        // the name is "Copy of tour", with the suffix handed over separately.
        const QString proposed = tr("Copy of") + QLatin1Char(' ') + baseName(m_currentShowPath);
        path = Pylon::Prompt::saveFileName(owner, tr("Save Backup"),
                                           QDir::toNativeSeparators(AppPaths::join(folder, proposed)),
                                           AppPaths::showFileSaveFilter(), nullptr,
                                           AppPaths::showFileSuffix(), refusalFor(true));
    }
    if (!path.isEmpty()) {
        // A path to open is kept exactly as picked, since it names something that exists; a path
        // to save gets the show suffix.
        m_chosenPath = code == Open ? path : AppPaths::withShowFileSuffix(path);
        m_rerun = false;
        // The dialog is already hidden, but accept still has to set the result that exec returns.
        accept();
        return;
    }
    // Cancelled: files may have come or gone meanwhile, so the recent cards are checked and built
    // again. The countdown stays stopped.
    loadRecentShows();
    updateAutoLoadCountdown(0);
}

// Runs once a second while the timer is active. From 10, nine ticks show 9 down to 1 and the tenth
// clicks card 0, which takes the same path as a user's click, through chooseRecent.
void FileOperationsDialog::countdownTick()
{
    --m_countdown;
    if (m_countdown <= 0) {
        m_timer->stop();
        if (QAbstractButton *card = m_recentGroup->button(0))
            card->click();
    }
    updateAutoLoadCountdown(0);
}

// Builds the label of any recent card, not just the counting one. "Unavailable" wins over the
// countdown, and the countdown over the unfinished mark; the last two apply to card 0 only. With 7
// seconds left, "/shows/tour.abc" reads "(Auto load in 7 seconds)  tour". An id without a card is
// ignored, so calling it with an empty list does nothing.
void FileOperationsDialog::updateAutoLoadCountdown(int id)
{
    auto *card = qobject_cast<Tessella::CardButton *>(m_recentGroup->button(id));
    if (!card)
        return;
    const QString path = card->property("config-name").toString();
    card->setDetailText(QFileInfo(path).absoluteFilePath());
    QString text = baseName(path);
    if (!card->isEnabled())
        text = tr("(Unavailable)") + QStringLiteral("  ") + text;
    else if (id == 0 && m_timer->isActive())
        text = tr("(Auto load in %1 seconds)").arg(m_countdown) + QStringLiteral("  ") + text;
    else if (id == 0 && m_newestUnfinished)
        text = tr("(Did not finish opening last time)") + QStringLiteral("  ") + text;
    card->setText(text);
}

QString FileOperationsDialog::recentShowKey(int index)
{
    return QStringLiteral("File Operations/RecentConfig") + QString::number(index);
}

// An empty path removes the key, after which openingShow returns an empty string.
void FileOperationsDialog::setOpeningShow(VersionedSettings *settings, const QString &path)
{
    if (!settings)
        return;
    if (path.isEmpty())
        settings->remove(kOpeningShowKey);
    else
        settings->setValue(kOpeningShowKey, path);
    // The mark is for a program that ends before the store would write it by itself.
    settings->sync();
}

QString FileOperationsDialog::openingShow(VersionedSettings *settings)
{
    return settings ? settings->value(kOpeningShowKey).toString() : QString();
}

// The stored entries as they are, empty ones left out.
QStringList FileOperationsDialog::storedRecentShows(VersionedSettings *settings)
{
    // Null settings give an empty list, so recentShows and loadRecentShows pass theirs on
    // unchecked.
    QStringList list;
    if (!settings)
        return list;
    for (int i = 0; i < kRecentShowCount; ++i) {
        const QString value = settings->value(recentShowKey(i)).toString();
        if (!value.isEmpty())
            list << value;
    }
    return list;
}

// An entry without its folder would name whatever file of that name the folder the program
// starts in holds: only absolute paths count.
QStringList FileOperationsDialog::recentShows(VersionedSettings *settings)
{
    QStringList list;
    for (const QString &path : storedRecentShows(settings)) {
        if (QDir::isAbsolutePath(path))
            list << path;
    }
    return list;
}

QString FileOperationsDialog::recentShowPlaceKey(int index)
{
    return QStringLiteral("File Operations/RecentConfigPlace") + QString::number(index);
}

// The file system each stored entry was added on, by path; an entry's place names its path, so
// that one left beside another entry is never taken for it.
QHash<QString, QStringList> FileOperationsDialog::storedRecentPlaces(VersionedSettings *settings)
{
    // Settings must not be null here; the callers check first.
    QHash<QString, QStringList> places;
    for (int i = 0; i < kRecentShowCount; ++i) {
        const QStringList place = settings->value(recentShowPlaceKey(i)).toStringList();
        if (!place.isEmpty() && place.first() == settings->value(recentShowKey(i)).toString())
            places.insert(place.first(), place);
    }
    return places;
}

// Rewrites all the slots, so a shorter list clears the ones behind it and entries past the last
// slot are dropped. Places are looked up by path and so follow their show when it moves: with the
// list B, A and a place known only for A, slot 0 loses its place and slot 1 gets A's. Settings
// must not be null.
void FileOperationsDialog::writeRecentShows(VersionedSettings *settings, const QStringList &list,
                                            const QHash<QString, QStringList> &places)
{
    for (int i = 0; i < kRecentShowCount; ++i) {
        if (i < list.size())
            settings->setValue(recentShowKey(i), list.at(i));
        else
            settings->remove(recentShowKey(i), true);
        const QStringList place = i < list.size() ? places.value(list.at(i)) : QStringList();
        if (!place.isEmpty())
            settings->setValue(recentShowPlaceKey(i), place);
        else
            settings->remove(recentShowPlaceKey(i), true);
    }
}

// Puts the show first and moves it there if already listed: A, B, C, D plus C gives C, A, B, D;
// plus E it gives E, A, B, C. The old places are read before the slots are rewritten, as they are
// stored by slot.
void FileOperationsDialog::addRecentShow(VersionedSettings *settings, const QString &path)
{
    if (!settings || path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QHash<QString, QStringList> places = storedRecentPlaces(settings);
    // Kept from now on: the show's folder may later be an empty mount point.
    places.insert(absolute, RecentShowPlaces::toStored(
                                absolute, RecentShowPlaces::holding(QFileInfo(absolute).absolutePath())));
    QStringList list = recentShows(settings);
    list.removeAll(absolute);
    list.prepend(absolute);
    writeRecentShows(settings, list.mid(0, kRecentShowCount), places);
}

// The path must equal the stored text exactly; it is not made absolute, so that entries stored
// without a folder can be removed as well. If nothing matches, the settings are not written.
void FileOperationsDialog::removeRecentShow(VersionedSettings *settings, const QString &path)
{
    if (!settings)
        return;
    QStringList list = storedRecentShows(settings);
    if (list.removeAll(path) == 0)
        return;
    writeRecentShows(settings, list, storedRecentPlaces(settings));
}

// Returns the newest show if it can be opened now, otherwise a null string. Entries known to be
// unusable are also deleted from the settings.
QString FileOperationsDialog::loadRecentShows()
{
    // Old cards leave the group first, so that ids from 0 upwards are free for the new ones. They
    // are hidden at once, but deleted only when control is back in the event loop.
    for (QAbstractButton *card : m_recentGroup->buttons()) {
        m_recentGroup->removeButton(card);
        card->hide();
        card->deleteLater();
    }
    QStringList list;
    QSet<QString> unavailable;
    // Read once before the loop: removals below move entries to other slots, but these places are
    // keyed by path and stay right. The loop likewise runs over its own copy of the list.
    const QHash<QString, QStringList> places = m_settings ? storedRecentPlaces(m_settings) : QHash<QString, QStringList>();
    for (const QString &path : storedRecentShows(m_settings)) {
        if (!QDir::isAbsolutePath(path)) {
            Pylon::logPrint(Pylon::LogSystemWarning, "Recent show \"%s\" is stored without its folder: left out",
                            path.toUtf8().constData());
            removeRecentShow(m_settings, path);
        } else if (QFileInfo::exists(path)) {
            list << path;
        } else if (RecentShowPlaces::knownGone(path, places.value(path))) {
            removeRecentShow(m_settings, path);
        } else {
            // Its folder is gone with it, or the file system that held it is not there (a stick
            // pulled leaves its mount point, empty; a share not mounted): kept for when it comes
            // back, shown as unavailable.
            list << path;
            unavailable << path;
        }
    }
    if (list.isEmpty()) {
        m_recentBox->hide();
        return QString();
    }
    m_recentBox->show();
    for (int i = 0; i < list.size(); ++i) {
        auto *card = new Tessella::CardButton(iconNamed("file_operations.svg"), m_recentBox);
        card->setProperty("config-name", list.at(i));
        card->setEnabled(!unavailable.contains(list.at(i)));
        connect(card, &QAbstractButton::clicked, m_timer, &QTimer::stop);
        // The id, the path property and the enabled state must be set before the label is built,
        // because updateAutoLoadCountdown finds the card by id and reads the other two.
        m_recentGroup->addButton(card, i);
        m_recentLayout->addWidget(card);
        updateAutoLoadCountdown(i);
    }
    // Nothing counts down to a show that is not there.
    return unavailable.contains(list.first()) ? QString() : list.first();
}

// Goes by id, so the cards come newest first, whatever order the group holds them in; ids without
// a card are skipped.
QList<Tessella::CardButton *> FileOperationsDialog::recentCards() const
{
    QList<Tessella::CardButton *> cards;
    for (int i = 0; i < kRecentShowCount; ++i) {
        if (auto *card = qobject_cast<Tessella::CardButton *>(m_recentGroup->button(i)))
            cards << card;
    }
    return cards;
}

// Gives nullptr for a value outside the enum.
Tessella::CardButton *FileOperationsDialog::operationButton(ResultCode code) const
{
    switch (code) {
    case New: return m_new;
    case Open: return m_open;
    case SaveAs: return m_saveAs;
    case SaveBackup: return m_backup;
    case Close: return m_close;
    }
    return nullptr;
}

void FileOperationsDialog::retranslate()
{
    setWindowTitle(tr("Showfile Operations"));
    m_recentBox->setTitle(tr("Recent Shows"));
    m_createBox->setTitle(tr("Create"));
    m_saveBox->setTitle(tr("Save"));
    m_closeBox->setTitle(tr("Close"));
    m_open->setText(tr("Open"));
    m_new->setText(tr("New"));
    m_backup->setText(tr("Save Backup"));
    m_saveAs->setText(tr("Save As"));
    m_close->setText(tr("Close"));
    // The countdown label contains translated text as well; building it again does not change the
    // seconds left.
    if (m_timer->isActive())
        updateAutoLoadCountdown(0);
}
