/*
 * Works out the folders, file dialog filters and storage icons the program uses. The documents and
 * user library folders are created on demand when their path is asked for, and folder paths end in
 * a slash so that callers can append a file name directly. The show file filters and the default
 * suffix draw on the same suffix functions, which keeps the dialogs and saved names in step.
 */
#include "kel_app/main/services/app_paths.h"

#include "tessella_style/icons/style_icons.h"

#include "prompt/prompt.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

// The icon files are built into this library; a static library registers them itself.
static void registerStorageIconResources()
{
    // Qt's macro declares a function and must be used outside any namespace, which is why this
    // wrapper stands before AppPaths opens.
    Q_INIT_RESOURCE(storage_icons);
}

namespace AppPaths {
namespace {

const QChar kSeparator = QLatin1Char('/');
const QString kModelFolder = QStringLiteral("R6-UD");
const QString kUserLibrarySubpath = QStringLiteral("Zephon Rorovedurori/R6-UD/%1");

QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList found = QStandardPaths::standardLocations(location);
    return found.isEmpty() ? QString() : found.first();
}

// An empty base leaves the folder relative to the working folder.
void ensureFolder(const QString &base, const QString &subpath)
{
    const QDir dir(base.isEmpty() ? QStringLiteral(".") : base);
    if (!dir.exists(subpath))
        dir.mkpath(subpath);
}

// Suffixes keep their order: "Show" with "a" and "b" gives "Show (*.a *.b)", and without a
// description just "*.a *.b".
QString filterFor(const QString &description, const QStringList &suffixes)
{
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix;
    const QString joined = patterns.join(QLatin1Char(' '));
    if (description.isEmpty())
        return joined;
    return description + QStringLiteral(" (") + joined + QLatin1Char(')');
}

QString showFileDescription()
{
    return QCoreApplication::translate("File operations", "T6 Showfile");
}

} // namespace

// Adds no separator: callers put one in with appendChar first.
QString join(const QString &a, const QString &b)
{
    return a + b;
}

QString appendChar(const QString &text, QChar character)
{
    return text + character;
}

QString documentsFolder()
{
    const QString base = firstLocation(QStandardPaths::DocumentsLocation);
    ensureFolder(base, kModelFolder);
    // Without a base a leading slash would point at the file system root, so the path stays
    // relative, matching the folder ensureFolder just made.
    if (base.isEmpty())
        return appendChar(kModelFolder, kSeparator);
    return appendChar(join(appendChar(base, kSeparator), kModelFolder), kSeparator);
}

QString defaultFileFolder()
{
    return documentsFolder();
}

QString controllerSettingsFile()
{
    return join(documentsFolder(), QStringLiteral("controller_settings"));
}

QString libraryFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString installed = programFolder + QStringLiteral("/library/");
    if (QFileInfo::exists(installed))
        return installed;
    // Four levels above the program folder: from /p/build/x/y/bin this reaches
    // /p/resources/library/. It is returned without a check that it exists.
    return programFolder + QStringLiteral("/../../../../resources/library/");
}

QString userLibraryFolder()
{
    const QString base = firstLocation(QStandardPaths::GenericDataLocation);
    const QString subpath = kUserLibrarySubpath.arg(QStringLiteral("user_library"));
    ensureFolder(base, subpath);
    if (base.isEmpty())
        return appendChar(subpath, kSeparator);
    return appendChar(join(appendChar(base, kSeparator), subpath), kSeparator);
}

QString lookedInText(const QString &folder)
{
    // Resolves the ".." steps that libraryFolder may return, so the operator reads a plain
    // absolute path with the platform's own separators.
    return QCoreApplication::translate("AppPaths", "The program looked in %1")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).absolutePath())));
}

QString showFileOpenFilter()
{
    // Opening accepts the older suffix too, while the save filter offers only the current one.
    return filterFor(showFileDescription(), {Pylon::currentShowSuffix(), Pylon::olderShowSuffix()});
}

QString showFileSaveFilter()
{
    return filterFor(showFileDescription(), {Pylon::currentShowSuffix()});
}

QString showFileSuffix()
{
    return Pylon::currentShowSuffix();
}

QString withShowFileSuffix(const QString &path)
{
    return Pylon::Prompt::withDefaultSuffix(path, showFileSuffix());
}

QIcon storageIcon(int kind)
{
    // The list is filled once, on the first call, from left to right. The comma expression in the
    // first entry therefore registers the resources before any icon is loaded, so it must stay
    // first.
    static const QIcon icons[] = {
        (registerStorageIconResources(), Tessella::loadIcon(QStringLiteral("tessella:/common/icons/internal_storage.svg"))),
        Tessella::loadIcon(QStringLiteral("tessella:/common/icons/new_folder.svg")),
        Tessella::loadIcon(QStringLiteral("tessella:/common/icons/usb_key.svg")),
        Tessella::loadIcon(QStringLiteral("tessella:/common/icons/up_directory.svg")),
    };
    // The kind is the index into the list, 0 to 3, so reordering the entries changes what callers
    // get; anything else yields an empty icon.
    if (kind < 0 || kind >= int(sizeof icons / sizeof icons[0]))
        return QIcon();
    return icons[kind];
}

} // namespace AppPaths
