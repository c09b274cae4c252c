/*
 * Shows the whole file system as a tree and turns a drop on one of its folders into copies or
 * moves on the disk. The drop handling of QFileSystemModel is replaced: each local URL goes
 * through LibraryFileOperations::place, and what fails is gathered for a single message at the
 * end.
 */
#include "library_file_system_model.h"

#include "library_file_operations.h"

#include "prompt/prompt.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

LibraryFileSystemModel::LibraryFileSystemModel(QObject *parent)
    : QFileSystemModel(parent)
{
    // QFileSystemModel starts read-only; in that state dropMimeData below refuses every drop.
    setReadOnly(false);
    setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    // Entries that match no filter stay visible but disabled, since nameFilterDisables is left at
    // its default of true.
    setNameFilters(Pylon::libraryImportFilters());
    setRootPath(QDir::rootPath());
}

Qt::DropActions LibraryFileSystemModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool LibraryFileSystemModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                          const QModelIndex &parent)
{
    // An invalid parent is a drop beside the entries, where there is no folder to place into.
    if (!parent.isValid() || isReadOnly() || !data)
        return false;
    if (action != Qt::CopyAction && action != Qt::MoveAction)
        return false;
    const QString folder = filePath(parent) + QLatin1Char('/');
    QStringList failed;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) {
            // A failed item does not stop the loop; the remaining ones are still placed.
            failed << url.toDisplayString();
            continue;
        }
        const QString source = url.toLocalFile();
        const QString name = QFileInfo(source).fileName();
        QString refusal;
        // Most failures leave the refusal empty, and then the name stands alone in the list.
        if (!LibraryFileOperations::place(source, folder + name, action == Qt::MoveAction, &refusal))
            failed << (refusal.isEmpty() ? name : tr("%1: %2").arg(name, refusal));
    }
    if (failed.isEmpty())
        return true;
    Pylon::Prompt::warning(nullptr, tr("User Library"),
                           tr("The following items could not be copied; nothing of them was changed:\n\n%1")
                               .arg(failed.join(QLatin1Char('\n'))));
    // False as soon as one item failed, even when others were placed.
    return false;
}
