#pragma once

#include <QIcon>
#include <QString>

// The folders the program uses outside a show, and the file-dialog filters of show files.
// Folder results end with "/"; folders that are missing are created (a failure shows
// later, where the folder is used).
namespace AppPaths {

QString join(const QString &a, const QString &b);
QString appendChar(const QString &text, QChar character);

// The model's folder in the operator's documents folder.
QString documentsFolder();
// Where file dialogs start.
QString defaultFileFolder();
QString controllerSettingsFile();
// The installed library beside the program, else the development tree's.
QString libraryFolder();
QString userLibraryFolder();
// Says which folder was read, for a library error box: the operator can then put it right.
QString lookedInText(const QString &folder);

QString showFileOpenFilter();
QString showFileSaveFilter();
// The show file's extension without the dot, and the path with it added where the operator
// typed a name without any extension.
QString showFileSuffix();
QString withShowFileSuffix(const QString &path);

enum StorageIcon { InternalStorage = 0, NewFolder = 1, UsbKey = 2, UpDirectory = 3 };
// Icons of the folder and storage buttons of file dialogs, built once; empty for other
// kinds. Resolved through the style's "tessella" search paths.
QIcon storageIcon(int kind);

} // namespace AppPaths
