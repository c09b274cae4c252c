/*
 * Runs the show-file dialogs modally and copies their results into plain values for the caller.
 * The path of the open show is asked for afresh whenever a dialog needs it, so it is current at
 * that moment. The recent shows and the opening mark are passed on to FileOperationsDialog with
 * the shared settings.
 */
#include "show_file_operations.h"

#include "file_operations_dialog.h"
#include "new_show_wizard.h"

#include "kel_app/main/services/app_paths.h"

#include "prompt/prompt.h"

#include <QDir>
#include <QFileInfo>

ShowFileOperations::ShowFileOperations(VersionedSettings *settings, std::function<QString()> currentShowPath,
                                       std::function<QString(const QString &path, bool copy)> targetRefusal,
                                       QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_currentShowPath(std::move(currentShowPath))
    , m_targetRefusal(std::move(targetRefusal))
{
}

bool ShowFileOperations::chooseOperation(QWidget *parent, bool startupForm, Choice &choice)
{
    // Without a path callback the dialog is told that no show is open.
    FileOperationsDialog dialog(m_settings, m_currentShowPath ? m_currentShowPath() : QString(), startupForm, parent);
    dialog.setTargetRefusal(m_targetRefusal);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice.operation = dialog.resultCode();
    choice.path = dialog.chosenPath();
    // Acceptance alone is not enough: a negative code means that no operation was chosen, although
    // the choice has been filled in by then.
    return choice.operation >= 0;
}

bool ShowFileOperations::runNewShowWizard(QWidget *parent, NewShow &settings)
{
    NewShowWizard wizard(m_settings, parent);
    if (wizard.exec() != QDialog::Accepted)
        return false;
    // The leading colons reach the namespace; inside this class the bare name means the
    // parameter's type. The reference points into the wizard, so the values are copied before it
    // goes out of scope.
    const ::NewShow::ShowSettings &chosen = wizard.settings();
    settings.path = chosen.path;
    settings.canvas = chosen.workspaceSize;
    settings.interpolationMode = chosen.interpolationMode;
    settings.dotPitch = chosen.pixelPitch;
    settings.unpatchedDmxOverride = chosen.unpatchedWithoutDmx;
    settings.positionUnits = int(chosen.positionUnits);
    return true;
}

QString ShowFileOperations::chooseSaveAsPath(QWidget *parent)
{
    // Where it is, the show cannot be saved: the operator's own folder is proposed.
    const QString name = QFileInfo(m_currentShowPath ? m_currentShowPath() : QString()).fileName();
    // Only the file name is kept: a show open as /media/stick/Stage.t6show is proposed as
    // Stage.t6show in the default folder.
    const QString proposed = QDir(AppPaths::defaultFileFolder()).filePath(name);
    // The check gets false because this is a Save As and not a backup copy; an empty answer means
    // no objection.
    const QString path = Pylon::Prompt::saveFileName(
        parent, FileOperationsDialog::tr("Save As"), QDir::toNativeSeparators(proposed), AppPaths::showFileSaveFilter(),
        nullptr, AppPaths::showFileSuffix(), [refusal = m_targetRefusal](const QString &target) {
            return refusal ? refusal(target, false) : QString();
        });
    return AppPaths::withShowFileSuffix(path);
}

void ShowFileOperations::addRecentShow(const QString &path)
{
    FileOperationsDialog::addRecentShow(m_settings, path);
}

void ShowFileOperations::setOpeningShow(const QString &path)
{
    FileOperationsDialog::setOpeningShow(m_settings, path);
}
