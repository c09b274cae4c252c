/*
 * Checks the folders, file filters and storage icons of AppPaths against a real file system.
 * XdgFolders redirects Qt's documents and data folders through the environment, so the folder test
 * creates its folders in a temporary place. The library test works beside the test program itself
 * and the icon test reads the style's own pictures.
 */
#include "kel_app/main/services/app_paths.h"

#include "tessella_style/theme/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points the XDG documents and data folders at a fresh temporary folder for one test. Qt
// reads the documents folder from user-dirs.dirs in the config folder.
class XdgFolders
{
public:
    // The old variables are read before they are replaced, for the destructor to put back.
    XdgFolders()
    {
        m_oldData = qgetenv("XDG_DATA_HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        QDir().mkpath(path("config"));
        QFile dirs(path("config") + QStringLiteral("/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_DOCUMENTS_DIR=\"" + path("docs").toUtf8() + "\"\n");
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
    }
    // A variable that was unset comes back empty, which the XDG rules treat alike. The body runs
    // before m_root is destroyed, so the environment no longer points at the folder when it is
    // deleted.
    ~XdgFolders()
    {
        qputenv("XDG_DATA_HOME", m_oldData);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    QString path(const char *name) const { return m_root.path() + QLatin1Char('/') + QLatin1String(name); }

private:
    QTemporaryDir m_root;
    QByteArray m_oldData, m_oldConfig;
};

} // namespace

TEST(AppPathsTest, FoldersLieInTheXdgFoldersAndAreCreated)
{
    XdgFolders xdg;
    QDir().mkpath(xdg.path("docs"));
    // Tests the set-up itself: if Qt ignored user-dirs.dirs, the checks below would fail for a
    // reason outside AppPaths.
    ASSERT_EQ(QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0), xdg.path("docs"))
        << "Qt did not take the documents folder from XDG_DOCUMENTS_DIR";

    const QString documents = AppPaths::documentsFolder();
    EXPECT_EQ(documents, xdg.path("docs") + QStringLiteral("/R6-UD/"));
    EXPECT_TRUE(QFileInfo(documents).isDir());
    EXPECT_EQ(AppPaths::defaultFileFolder(), documents);
    EXPECT_EQ(AppPaths::controllerSettingsFile(), documents + QStringLiteral("controller_settings"));

    const QString userLibrary = AppPaths::userLibraryFolder();
    EXPECT_EQ(userLibrary, xdg.path("data") + QStringLiteral("/Zephon Rorovedurori/R6-UD/user_library/"));
    EXPECT_TRUE(QFileInfo(userLibrary).isDir());
}

TEST(AppPathsTest, InstalledLibraryWinsOverTheDevelopmentTree)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString installed = programFolder + QStringLiteral("/library/");
    const bool existed = QFileInfo::exists(installed);
    // The fallback can be seen only while no library lies beside the program. One that was there
    // before is used as it is and left in place at the end.
    if (!existed) {
        EXPECT_EQ(AppPaths::libraryFolder(), programFolder + QStringLiteral("/../../../../resources/library/"))
            << "the fallback is returned even where it does not exist";
    }

    ASSERT_TRUE(QDir().mkpath(installed));
    EXPECT_EQ(AppPaths::libraryFolder(), installed);
    if (!existed)
        QDir(installed).removeRecursively();
}

// Opening also accepts *.kel, while saving offers *.t6show alone.
TEST(AppPathsTest, ShowFileFilters)
{
    EXPECT_EQ(AppPaths::showFileOpenFilter(), QStringLiteral("T6 Showfile (*.t6show *.kel)"));
    EXPECT_EQ(AppPaths::showFileSaveFilter(), QStringLiteral("T6 Showfile (*.t6show)"));
}

TEST(AppPathsTest, StorageIconsAreDrawnFromTheStyleSearchPath)
{
    // As the application's style set-up does.
    QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(Tessella::Theme::Dark));
    for (int kind : {AppPaths::InternalStorage, AppPaths::NewFolder, AppPaths::UsbKey, AppPaths::UpDirectory}) {
        SCOPED_TRACE(kind);
        const QImage picture = AppPaths::storageIcon(kind).pixmap(24, 24).toImage();
        ASSERT_FALSE(picture.isNull());
        int drawn = 0;
        // Counts the pixels that are not fully transparent; an empty picture of the right size
        // would pass the null check but count 0 here.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                drawn += qAlpha(picture.pixel(x, y)) > 0;
        EXPECT_GT(drawn, 20) << "the file was found and drawn";
    }
    // 4 and -1 lie just outside the StorageIcon values 0 to 3.
    EXPECT_TRUE(AppPaths::storageIcon(4).isNull());
    EXPECT_TRUE(AppPaths::storageIcon(-1).isNull());
}
