#pragma once

// Which firmware each device type runs, which GDTF file each fixture type uses, and the user
// library folder with a browser of the computer's drives to copy from. The dialog only edits
// files; its caller reloads the libraries when told the user library may have changed.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <functional>

class FileTreeView;
class FirmwareLibrary;
class FixtureFirmwareModel;
class LibraryFileSystemModel;
class QLabel;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;

class DeviceAndFirmwareLibraryDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    // The GDTF revisions tab belongs to the GDTF library's view; it registers it at start-up and
    // the tab is left out until then.
    using RevisionsTabFactory = std::function<QWidget *(QWidget *parent)>;
    static void setRevisionsTabFactory(RevisionsTabFactory factory);

    static constexpr int kDriveCheckMs = 2000;

    // `userLibraryFolder` is the folder the library tree shows (the application's user library).
    DeviceAndFirmwareLibraryDialog(FirmwareLibrary *firmware, const QString &userLibraryFolder,
                                   QWidget *parent = nullptr);

    void retranslate() override;

    QTabWidget *tabs() const { return m_tabs; }
    int userLibraryTab() const { return m_userLibraryTab; }
    QTableView *firmwareTable() const { return m_firmwareTable; }
    FileTreeView *libraryTree() const { return m_libraryTree; }
    QTreeView *browserTree() const { return m_browserTree; }
    LibraryFileSystemModel *libraryModel() const { return m_libraryModel; }
    LibraryFileSystemModel *browserModel() const { return m_browserModel; }
    QToolButton *newFolderButton() const { return m_newFolder; }

    // The drive check: rebuilds the browser when the number of mounted volumes changed.
    void checkDrives();

    void done(int result) override;

signals:
    void userLibraryChanged();

private:
    void buildUserLibraryTab(const QString &userLibraryFolder);
    void openFirmwareEditors();
    void onTabChanged(int index);
    void deleteEntry(const QModelIndex &index);
    void renameEntry(const QModelIndex &index, const QString &name);
    void createFolder();

    FixtureFirmwareModel *m_firmwareModel;
    QTableView *m_firmwareTable;
    QSortFilterProxyModel *m_firmwareSort;
    QLabel *m_browserLabel = nullptr;
    QLabel *m_libraryLabel = nullptr;
    QToolButton *m_newFolder = nullptr;
    LibraryFileSystemModel *m_libraryModel = nullptr;
    LibraryFileSystemModel *m_browserModel = nullptr;
    FileTreeView *m_libraryTree = nullptr;
    QToolButton *m_browserNewFolder = nullptr;
    QToolButton *m_removeUsb = nullptr;
    QTreeView *m_browserTree = nullptr;
    int m_driveCount = 0;
    QTabWidget *m_tabs;
    int m_trackedTab = -1;
    int m_firmwareTab = -1;
    int m_revisionsTab = -1;
    int m_userLibraryTab = -1;
};
