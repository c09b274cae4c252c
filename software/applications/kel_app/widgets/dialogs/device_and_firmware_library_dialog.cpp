/*
 * Shows the device firmware table, an optional revisions tab and a page for managing the user
 * library's files. The browser tree is rebuilt by a timer when the count of mounted volumes
 * changes, while the library tree keeps one model for the dialog's life. Delete, rename and new
 * folder act directly on the disk. The dialog remembers which tab is open so that it can emit
 * userLibraryChanged when the user library tab is left, or when the dialog closes on it.
 */
#include "device_and_firmware_library_dialog.h"

#include "file_tree_view.h"
#include "library_file_operations.h"
#include "library_file_system_model.h"

#include "fixture_features/firmware/fixture_firmware_model.h"
#include "fixture_features/widgets/fixture_firmware_delegate.h"
#include "icon_registry.h"
#include "kel_app/main/services/app_paths.h"
#include "prompt/prompt.h"

#include "pylon_core/file/file_system.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A static inside the function is built at the first call, so a factory can be registered during
// start-up whatever the order of other initialisers. Until then it is an empty function, which
// tests false.
DeviceAndFirmwareLibraryDialog::RevisionsTabFactory &revisionsFactory()
{
    static DeviceAndFirmwareLibraryDialog::RevisionsTabFactory factory;
    return factory;
}

QToolButton *makeToolButton(QWidget *parent, const QIcon &icon)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(icon);
    QSizePolicy policy = button->sizePolicy();
    // A hidden button keeps its place, so the row does not shift or change height when it is
    // shown.
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    return button;
}

} // namespace

// Replaces any earlier factory. The constructor calls the factory once, so dialogs already open
// keep the tabs they have.
void DeviceAndFirmwareLibraryDialog::setRevisionsTabFactory(RevisionsTabFactory factory)
{
    revisionsFactory() = std::move(factory);
}

DeviceAndFirmwareLibraryDialog::DeviceAndFirmwareLibraryDialog(FirmwareLibrary *firmware,
                                                               const QString &userLibraryFolder, QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_firmwareModel(new FixtureFirmwareModel(firmware, this))
    , m_firmwareTable(new QTableView(this))
    , m_firmwareSort(new QSortFilterProxyModel(this))
    , m_tabs(new QTabWidget(this))
{
    setInitialSize(QSize(520, 570), Tessella::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs, 1);

    m_firmwareSort->setSourceModel(m_firmwareModel);
    m_firmwareTable->setModel(m_firmwareSort);
    // Turning sorting on sorts at once by the header's current indicator, so the column and order
    // are set first.
    m_firmwareTable->sortByColumn(0, Qt::AscendingOrder);
    m_firmwareTable->setSortingEnabled(true);
    m_firmwareTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_firmwareTable->verticalHeader()->hide();
    m_firmwareTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_firmwareTable->setItemDelegate(new FixtureFirmwareDelegate(m_firmwareTable));
    // Persistent editors are tied to single indexes and do not survive a model reset, so they are
    // opened again for every row. Inserted rows need the same, which the next connection does for
    // the new rows alone.
    connect(m_firmwareSort, &QAbstractItemModel::modelReset, this, &DeviceAndFirmwareLibraryDialog::openFirmwareEditors);
    connect(m_firmwareSort, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row)
            m_firmwareTable->openPersistentEditor(m_firmwareSort->index(row, 1));
    });
    // Covers the rows that were in the model before the two connections were made.
    openFirmwareEditors();
    m_firmwareTab = m_tabs->addTab(m_firmwareTable, QString());

    // Without a factory, or when it returns null, m_revisionsTab stays -1 and retranslate() skips
    // that tab.
    if (revisionsFactory())
        if (QWidget *revisions = revisionsFactory()(m_tabs))
            m_revisionsTab = m_tabs->addTab(revisions, QString());

    buildUserLibraryTab(userLibraryFolder);
    // Connected after the tabs are added, so the selection Qt makes when the first one is inserted
    // is not heard. m_trackedTab therefore stays -1 until the user first switches.
    connect(m_tabs, &QTabWidget::currentChanged, this, &DeviceAndFirmwareLibraryDialog::onTabChanged);
    m_tabs->setCurrentIndex(m_firmwareTab);
}

void DeviceAndFirmwareLibraryDialog::openFirmwareEditors()
{
    for (int row = 0; row < m_firmwareSort->rowCount(); ++row)
        m_firmwareTable->openPersistentEditor(m_firmwareSort->index(row, 1));
}

// Builds the drive browser above and the library below. The browser tree gets no model here;
// checkDrives() at the end supplies it, so the tree must exist before that call.
void DeviceAndFirmwareLibraryDialog::buildUserLibraryTab(const QString &userLibraryFolder)
{
    auto *page = new QWidget(m_tabs);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *browserRow = new QHBoxLayout;
    browserRow->setSpacing(4);
    m_browserLabel = new QLabel(page);
    m_browserNewFolder = makeToolButton(page, AppPaths::storageIcon(AppPaths::NewFolder));
    m_removeUsb = makeToolButton(page, Icons::icon(23));
    m_browserNewFolder->hide();
    m_removeUsb->hide();
    browserRow->addWidget(m_browserLabel);
    browserRow->addStretch();
    browserRow->addWidget(m_browserNewFolder);
    browserRow->addWidget(m_removeUsb);
    layout->addLayout(browserRow);

    m_browserTree = new QTreeView(page);
    m_browserTree->setDragEnabled(true);
    m_browserTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_browserTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_browserTree, 1);

    auto *libraryRow = new QHBoxLayout;
    m_libraryLabel = new QLabel(page);
    m_newFolder = makeToolButton(page, AppPaths::storageIcon(AppPaths::NewFolder));
    connect(m_newFolder, &QToolButton::clicked, this, &DeviceAndFirmwareLibraryDialog::createFolder);
    libraryRow->addWidget(m_libraryLabel);
    libraryRow->addStretch();
    libraryRow->addWidget(m_newFolder);
    layout->addLayout(libraryRow);

    m_libraryModel = new LibraryFileSystemModel(this);
    m_libraryTree = new FileTreeView(page);
    m_libraryTree->setModel(m_libraryModel);
    m_libraryTree->setRootIndex(m_libraryModel->index(userLibraryFolder));
    m_libraryTree->setColumnWidth(0, 150);
    m_libraryTree->setColumnWidth(1, 50);
    m_libraryTree->setColumnWidth(2, 100);
    // A name is edited by clicking an entry that is already selected or by the edit key.
    // Double-click is left out, so it does not start a rename.
    m_libraryTree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_libraryTree->setDragDropMode(QAbstractItemView::DragDrop);
    m_libraryTree->setDragDropOverwriteMode(true);
    // The tree only reports the request; the file work is done by the dialog's slots.
    connect(m_libraryTree, &FileTreeView::deleteIndex, this, &DeviceAndFirmwareLibraryDialog::deleteEntry);
    connect(m_libraryTree, &FileTreeView::renameIndex, this, &DeviceAndFirmwareLibraryDialog::renameEntry);
    layout->addWidget(m_libraryTree, 1);

    auto *drives = new QTimer(this);
    connect(drives, &QTimer::timeout, this, &DeviceAndFirmwareLibraryDialog::checkDrives);
    drives->start(kDriveCheckMs);
    // The timer first fires after 2000 ms, so the first check is made directly to fill the browser
    // at once. m_driveCount starts at 0, so any mounted volume makes this call build the model.
    checkDrives();
    m_userLibraryTab = m_tabs->addTab(page, QString());
}

void DeviceAndFirmwareLibraryDialog::checkDrives()
{
    const int count = QStorageInfo::mountedVolumes().size();
    // The usual tick ends here, so the user's place in the tree is left alone. Going from 3
    // volumes to 4, for example, leads to a rebuild.
    if (count == m_driveCount)
        return;
    m_driveCount = count;
    QString topPath;
    QStringList expanded;
    if (m_browserModel) {
        // Expanded folders and the topmost visible entry are kept as paths, because indexes die
        // with the old model.
        topPath = m_browserModel->filePath(m_browserTree->indexAt(QPoint(0, 0)));
        // indexBelow() steps through the rows as displayed, so the row under an entry is its child
        // only when that entry is expanded. If C:/ is followed by C:/Data, then C:/ is recorded;
        // if it is followed by D:/, it is not.
        for (QModelIndex at = m_browserModel->index(0, 0, m_browserTree->rootIndex()); at.isValid();
             at = m_browserTree->indexBelow(at)) {
            const QModelIndex next = m_browserTree->indexBelow(at);
            if (next.isValid() && next.parent() == at)
                expanded << m_browserModel->filePath(at);
        }
        // The view lets go of the model before it is deleted, so it never refers to a dead one.
        m_browserTree->setModel(nullptr);
        delete m_browserModel;
    }
    m_browserModel = new LibraryFileSystemModel(this);
    m_browserTree->setModel(m_browserModel);
    // The walk went from top to bottom, so parents come before their children in the list and
    // nested folders open in the right order.
    for (const QString &path : expanded)
        m_browserTree->expand(m_browserModel->index(path));
    // The path is empty on the first run, when there was no earlier model to keep a position from.
    if (!topPath.isEmpty())
        m_browserTree->scrollTo(m_browserModel->index(topPath), QAbstractItemView::PositionAtTop);
}

// currentChanged gives only the new tab, so m_trackedTab still holds the one being left while the
// test runs, and is updated afterwards. The test for >= 0 keeps two unset values of -1 from
// counting as a match.
void DeviceAndFirmwareLibraryDialog::onTabChanged(int index)
{
    if (m_trackedTab == m_userLibraryTab && m_userLibraryTab >= 0)
        emit userLibraryChanged();
    m_trackedTab = index;
}

// Every way of closing ends here (the title bar, Escape), so the caller hears of the user
// library once whichever is used.
void DeviceAndFirmwareLibraryDialog::done(int result)
{
    // Checked before the base call, since that hides the dialog. A second done() on a dialog
    // already hidden emits nothing.
    if (isVisible() && m_trackedTab == m_userLibraryTab && m_userLibraryTab >= 0)
        emit userLibraryChanged();
    TranslatableWidget<Tessella::Dialog>::done(result);
}

// Uses the model the index came from and ignores an index that has none or belongs to another kind
// of model. No is the default answer, so pressing Enter by habit does not delete.
void DeviceAndFirmwareLibraryDialog::deleteEntry(const QModelIndex &index)
{
    auto *model = qobject_cast<const LibraryFileSystemModel *>(index.model());
    if (!model)
        return;
    const QFileInfo entry = model->fileInfo(index);
    const QString kind = entry.isDir() ? tr("Folder") : tr("File");
    if (Pylon::Prompt::question(this, tr("Delete %1").arg(kind),
                                tr("Are you sure you want to delete the %1 \"%2\"?").arg(kind, entry.fileName()),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes)
        Pylon::FileSystem::deletePath(entry.absoluteFilePath(), false);
}

void DeviceAndFirmwareLibraryDialog::renameEntry(const QModelIndex &index, const QString &name)
{
    auto *model = qobject_cast<const LibraryFileSystemModel *>(index.model());
    if (!model)
        return;
    // Typed text names an entry of the same folder, never a path elsewhere.
    if (!LibraryFileOperations::isValidEntryName(name)) {
        Pylon::Prompt::critical(this, tr("Rename"), tr("\"%1\" is not a valid name.").arg(name));
        return;
    }
    const QFileInfo entry = model->fileInfo(index);
    QString newPath;
    // For a file, absolutePath() is already the containing folder. For a folder the parent has to
    // be reached with cdUp(), which fails at the root. Renaming /lib/a to b thus steps up to /lib
    // and gives /lib/b.
    if (entry.isDir()) {
        QDir parent(entry.absoluteFilePath());
        if (!parent.cdUp()) {
            Pylon::Prompt::critical(this, tr("Rename Directory"), tr("Cannot rename top level directories."));
            return;
        }
        newPath = parent.absolutePath() + QLatin1Char('/') + name;
        if (!QDir().rename(entry.absoluteFilePath(), newPath))
            return;
    } else {
        newPath = entry.absolutePath() + QLatin1Char('/') + name;
        // QFile::rename() does not replace an existing file; it fails, and the entry and the
        // selection stay as they were.
        if (!QFile::rename(entry.absoluteFilePath(), newPath))
            return;
    }
    // The old index stood for the old name, so the entry is looked up by its new path and selected
    // again, if the model already knows it.
    const QModelIndex renamed = m_libraryModel->index(newPath);
    if (renamed.isValid())
        m_libraryTree->selectionModel()->select(renamed, QItemSelectionModel::ClearAndSelect);
}

void DeviceAndFirmwareLibraryDialog::createFolder()
{
    QModelIndex target = m_libraryTree->rootIndex();
    const QModelIndexList selected = m_libraryTree->selectionModel()->selectedIndexes();
    // A selected folder receives the new one inside it, a selected file gets it as a neighbour,
    // and with no selection it goes into the library's root.
    if (!selected.isEmpty())
        target = m_libraryModel->isDir(selected.first()) ? selected.first() : selected.first().parent();
    const QDir folder(m_libraryModel->filePath(target));
    QString name = tr("New Folder");
    // The first free name is taken. If "New Folder" and "New Folder 1" exist, the loop tries both
    // and stops at "New Folder 2".
    for (int counter = 1; folder.exists(name); ++counter)
        name = tr("New Folder") + QStringLiteral(" %1").arg(counter);
    const QModelIndex created = m_libraryModel->mkdir(target, name);
    if (!created.isValid())
        return;
    // Scrolled into view before editing starts, so the user can type the real name over the
    // proposed one at once.
    m_libraryTree->scrollTo(created);
    m_libraryTree->edit(created);
}

// Tabs, labels and tool buttons are created without text and get it here, so a language change
// needs no rebuilding.
void DeviceAndFirmwareLibraryDialog::retranslate()
{
    setWindowTitle(tr("Device & Firmware Library"));
    m_tabs->setTabText(m_firmwareTab, tr("Current Device Firmware"));
    if (m_revisionsTab >= 0)
        m_tabs->setTabText(m_revisionsTab, tr("Current GDTF Revisions"));
    m_tabs->setTabText(m_userLibraryTab, tr("User Library"));
    m_browserLabel->setText(tr("File Browser"));
    m_libraryLabel->setText(tr("Library"));
    m_newFolder->setToolTip(tr("New Folder"));
    m_browserNewFolder->setToolTip(tr("New Folder"));
    m_removeUsb->setToolTip(QStringLiteral("Remove USB Key"));
}
