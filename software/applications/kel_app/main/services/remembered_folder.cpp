/*
 * Picks a start folder that exists, runs the caller's dialog there and keeps the folder where it
 * ended if that differs from the start.
 */
#include "kel_app/main/services/remembered_folder.h"

#include "kel_app/main/services/app_paths.h"

#include "prompt/dialog_folder.h"

#include <QDir>
#include <QFileInfo>

namespace RememberedFolder {

QString ask(PreferencesManager &preferences, PreferencesManager::Preference folder,
            const std::function<QString(const QString &startFolder)> &dialog)
{
    QString kept = preferences.value(folder).toString();
    if (kept.isEmpty() || !QDir(kept).exists())
        kept = AppPaths::defaultFileFolder();
    const QString start = QDir(kept).absolutePath();
    // Cleared so that a folder left by an earlier dialog is not taken for this one's.
    Pylon::Prompt::setLastDialogFolder(QString());
    QString chosen = dialog(start);
    // A path such as "/shows/" has no file name and counts as cancelled.
    if (!chosen.isEmpty() && QFileInfo(chosen).fileName().isEmpty())
        chosen.clear();
    // The folder the operator went to is remembered even when no file was chosen there.
    const QString ended = chosen.isEmpty() ? Pylon::Prompt::lastDialogFolder() : QFileInfo(chosen).absolutePath();
    if (!ended.isEmpty() && QDir(ended).absolutePath() != start)
        preferences.setValue(folder, QDir(ended).absolutePath());
    return chosen;
}

} // namespace RememberedFolder
