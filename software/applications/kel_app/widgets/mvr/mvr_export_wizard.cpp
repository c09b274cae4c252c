/*
 * Implements the two-page export wizard: the first page gives each fixture type a GDTF file and a
 * DMX mode, the second sets scale and mapping. On the first page the model holds the choices and
 * the two combo boxes mirror the selected row. Picking a file writes it to the model, whose
 * dataChanged refreshes the boxes and, if needed, asks the loader for the file; its modes are
 * filled in when loading completes. Code that fills the boxes blocks their signals, so that only a
 * user's pick is written back. Finishing the second page asks for the target file.
 */
#include "kel_app/widgets/mvr/mvr_export_wizard.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_load_manager.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/services/remembered_folder.h"
#include "kel_app/widgets/mvr/mvr_scale_and_mapping_page.h"
#include "kel_app/widgets/mvr/mvr_wizard_support.h"

#include "pylon_widgets/prompt/prompt.h"
#include "pylon_widgets/sections/group_section_box.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

using ExportTypeModel = MvrExport::FixtureTypeModel;

ExportTypeAndModePage::ExportTypeAndModePage(MvrExport::ExportData *rows, Gdtf::Library *library, QWidget *parent)
    : TranslatableWidget<QWizardPage>(parent), m_library(library)
{
    m_model = new ExportTypeModel(rows, this);
    m_loader = std::make_unique<GdtfLoadManager>(library);
    connect(m_loader.get(), &GdtfLoadManager::startingLoad, this, &ExportTypeAndModePage::onStartingLoad);
    connect(m_loader.get(), &GdtfLoadManager::loadCompleted, this, &ExportTypeAndModePage::onLoadCompleted);

    m_tableBox = new GroupSectionBox(this);
    m_tableBox->setContentMargins(QMargins());
    m_table = new QTableView(m_tableBox);
    m_table->setModel(m_model);
    m_table->horizontalHeader()->setCascadingSectionResizes(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableBox->setWidget(m_table);
    // The note speaks of the row selected before, so it is hidden before the editors are
    // refreshed.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_fileNote->hide();
        refreshEditors();
    });
    // completeChanged makes the wizard ask isComplete again. It is sent when a check state changed
    // or when the changed columns include column 3: a change over columns 1 to 3 counts, one over
    // 0 to 2 does not.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QVector<int> &roles) {
                refreshEditors();
                if (roles.contains(Qt::CheckStateRole) || (from.column() <= 3 && to.column() > 2))
                    emit completeChanged();
            });

    m_fileBox = new GroupSectionBox(this);
    auto *fileColumn = new QWidget(m_fileBox);
    auto *fileLayout = new QVBoxLayout(fileColumn);
    fileLayout->setContentsMargins(QMargins());
    m_files = new QComboBox(fileColumn);
    // The path goes in as item data; findData and writeChoice work with it, not with the shown
    // text.
    for (const Gdtf::SpecAndPath &spec : library->offeredSpecs())
        m_files->addItem(spec.first, spec.second);
    m_fileNote = new QLabel(fileColumn);
    m_fileNote->setTextFormat(Qt::PlainText); // it names a file from outside
    m_fileNote->setWordWrap(true);
    m_fileNote->hide();
    fileLayout->addWidget(m_files);
    fileLayout->addWidget(m_fileNote);
    m_fileBox->setWidget(fileColumn);
    // Connected after the box is filled: the first item added moves the index from -1 to 0, which
    // would otherwise call writeChoice while the page is still being built.
    connect(m_files, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { writeChoice(ExportTypeModel::MvrType, m_files); });

    m_modeBox = new GroupSectionBox(this);
    // Shows either the mode box or the loading text, never both.
    m_stack = new QStackedWidget(m_modeBox);
    m_modes = new QComboBox(m_stack);
    m_loading = new QLabel(m_stack);
    m_stack->addWidget(m_modes);
    m_stack->addWidget(m_loading);
    m_modeBox->setWidget(m_stack);
    connect(m_modes, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { writeChoice(ExportTypeModel::MvrMode, m_modes); });

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_tableBox);
    auto *side = new QWidget(splitter);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->addWidget(m_fileBox);
    sideLayout->addWidget(m_modeBox);
    sideLayout->addStretch();
    splitter->addWidget(side);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    // A new user's program has no GDTF file to offer: the page says what is missing and where it
    // goes, as Next stays off.
    m_noFiles = new QLabel(this);
    m_noFiles->setTextFormat(Qt::PlainText);
    m_noFiles->setWordWrap(true);
    m_noFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_noFiles->setVisible(m_files->count() == 0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_noFiles);
    layout->addWidget(splitter);
    refreshEditors();
}

// Defined where GdtfLoadManager is a complete type, as the unique_ptr needs that to delete it.
ExportTypeAndModePage::~ExportTypeAndModePage() = default;

// The wizard enables Next by this answer, so each change that can affect it must be followed by
// completeChanged.
bool ExportTypeAndModePage::isComplete() const
{
    return m_model->hasExportSelection();
}

// Gives the GDTF path of the table's current row, or an empty string without one. The load
// handlers compare it with the path they are told about.
QString ExportTypeAndModePage::currentFile() const
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid())
        return QString();
    return current.siblingAtColumn(ExportTypeModel::MvrType).data(Qt::EditRole).toString();
}

// Refills the mode box from a file that is already loaded, then selects the mode stored in the
// row.
void ExportTypeAndModePage::fillModes(const QString &path, const QModelIndex &row)
{
    // Clearing and adding items moves the index; unblocked, that would overwrite the row's stored
    // mode before it is read below.
    const QSignalBlocker blocker(m_modes);
    m_modes->clear();
    for (const QString &mode : m_loader->dmxModes(path))
        m_modes->addItem(mode, mode);
    m_stack->setCurrentWidget(m_modes);
    const QVariant mode = row.siblingAtColumn(ExportTypeModel::MvrMode).data(Qt::EditRole);
    // findData gives -1 for a mode this file does not have, which leaves the box blank instead of
    // picking another mode.
    m_modes->setCurrentIndex(mode.isValid() ? m_modes->findData(mode.toString()) : -1);
}

// Brings both boxes in line with the selected row. It runs after selection and model changes
// alike, so it must not write to the model through the boxes' signals; the blockers see to that.
void ExportTypeAndModePage::refreshEditors()
{
    const QSignalBlocker files(m_files), modes(m_modes);
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    // Whole rows are selected, so the list holds one index per column; the set reduces them to
    // distinct rows.
    QSet<int> rows;
    for (const QModelIndex &index : selected)
        rows.insert(index.row());
    if (rows.size() != 1) {
        m_files->setCurrentIndex(-1);
        m_files->setEnabled(false);
        m_modes->clear();
        m_modes->setEnabled(false);
        return;
    }
    const QModelIndex row = selected.first();
    const QVariant file = row.siblingAtColumn(ExportTypeModel::MvrType).data(Qt::EditRole);
    m_files->setEnabled(true);
    m_files->setCurrentIndex(file.isValid() ? m_files->findData(file.toString()) : -1);
    m_modes->setEnabled(file.isValid());
    if (!file.isValid())
        return;
    const QString path = file.toString();
    if (m_loader->isLoaded(path)) {
        if (!dropIfUnreadable(path, row))
            fillModes(path, row);
    } else {
        // Requests still queued belong to files asked for earlier, so they are cleared first. The
        // mode box is filled later, by onLoadCompleted.
        m_loader->clearQueue();
        m_loader->requestLoad(path);
    }
}

void ExportTypeAndModePage::onStartingLoad(const QString &path)
{
    // The user may have moved to another row since the request, so the loading text is shown just
    // when this file is still the current one.
    if (m_table->currentIndex().isValid() && currentFile() == path)
        m_stack->setCurrentWidget(m_loading);
}

void ExportTypeAndModePage::onLoadCompleted(const QString &path)
{
    // The path is compared first, because dropIfUnreadable changes the model and the boxes and
    // must act on the row this file belongs to.
    if (m_table->currentIndex().isValid() && currentFile() == path && !dropIfUnreadable(path, m_table->currentIndex()))
        fillModes(path, m_table->currentIndex());
}

// Returns true if the file has a problem, after taking it off the list, clearing the row's choice
// and showing why. The callers then skip fillModes.
bool ExportTypeAndModePage::dropIfUnreadable(const QString &path, const QModelIndex &row)
{
    // Only asked once the file was read: nothing is read here.
    const Gdtf::Problem problem = m_library->problemOfFile(path);
    if (problem == Gdtf::Problem::None)
        return false;
    {
        // Removing the selected item makes the combo box move to another one, which unblocked
        // would be written as the row's new choice.
        const QSignalBlocker files(m_files), modes(m_modes);
        const int offered = m_files->findData(path);
        // The path may be gone already, removed when another row with the same file was looked at;
        // offered is then -1.
        if (offered >= 0)
            m_files->removeItem(offered);
        // The last file taken back leaves nothing to offer: the note says so.
        m_noFiles->setVisible(m_files->count() == 0);
        m_modes->clear();
        m_stack->setCurrentWidget(m_modes);
    }
    // An invalid value clears the file. A refresh set off by this finds no file and returns before
    // it could ask for the same path again.
    m_model->setData(row.siblingAtColumn(ExportTypeModel::MvrType), QVariant(), Qt::EditRole);
    m_fileNote->setText(
        tr("%1 cannot be read: %2.").arg(QFileInfo(path).fileName(), Gdtf::Library::problemText(problem)));
    m_fileNote->show();
    return true;
}

// Stores the box's item data in the current row. With no item selected, currentData is invalid and
// clears the cell.
void ExportTypeAndModePage::writeChoice(int column, QComboBox *box)
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid())
        return;
    m_model->setData(current.siblingAtColumn(column), box->currentData(), Qt::EditRole);
}

void ExportTypeAndModePage::showEvent(QShowEvent *event)
{
    TranslatableWidget<QWizardPage>::showEvent(event);
    // Done on show, when the table has its real width to share out, and repeated each time the
    // page appears.
    MvrWizardSupport::spreadColumns(m_table, {2, 1, 3, 1});
}

void ExportTypeAndModePage::retranslate()
{
    // These texts are looked up in the "QWizardPage" context, while tr uses the class's own.
    // Switching one to the other would miss its existing translation.
    m_tableBox->setTitle(QCoreApplication::translate("QWizardPage", "Export Selection"));
    m_fileBox->setTitle(QCoreApplication::translate("QWizardPage", "MVR Fixture Type"));
    m_modeBox->setTitle(QCoreApplication::translate("QWizardPage", "DMX Mode"));
    m_loading->setText(QCoreApplication::translate("QWizardPage", "Loading modes from GDTF..."));
    m_noFiles->setText(tr("No GDTF files are available, and each exported fixture type needs one. Add GDTF files to "
                          "the user library in Device & Firmware Library, or put them in the folder %1.")
                           .arg(QDir::toNativeSeparators(AppPaths::userLibraryFolder())));
    m_model->resetHeader();
}

// The first page edits the rows and the second the working copy; both belong to the caller and
// must outlive the wizard.
MvrExportWizard::MvrExportWizard(MvrExport::ExportData *rows, ShowObjects::MvrPreferences *workingCopy,
                                 PreferencesManager *preferences, Gdtf::Library *library, QWidget *parent)
    : TranslatableWidget<Tessella::Wizard>(parent), m_preferences(preferences)
{
    resize(960, 480);
    MvrWizardSupport::registerComparators();
    setPage(0, new ExportTypeAndModePage(rows, library, this));
    // Page id 1 is what validateCurrentPage tests for, so the two must change together.
    setPage(1, new MvrScaleAndMappingPage(workingCopy, false, this));
}

// On the last page, asks where to save before the wizard may finish. Cancelling that prompt
// returns false, so the wizard stays open with its choices.
bool MvrExportWizard::validateCurrentPage()
{
    if (currentId() != 1)
        return TranslatableWidget<Tessella::Wizard>::validateCurrentPage();
    // Proposes the show's name up to the first dot, so "tour.show" gives "tour".
    const QString proposed = QFileInfo(m_showPath).fileName().section(QLatin1Char('.'), 0, 0);
    // The import lists "*.mvr" only: a name typed without an extension gets it.
    const QString chosen = RememberedFolder::ask(*m_preferences, PreferencesManager::LastMvrExportPath,
                                                 [this, &proposed](const QString &start) {
                                                     // A place that cannot be written is named in the
                                                     // dialog, which stays open: the choices are kept.
                                                     return Pylon::Prompt::saveFileName(
                                                         this, tr("Export MVR"), QDir(start).filePath(proposed),
                                                         Pylon::mvrFileFilter(), nullptr, QStringLiteral("mvr"),
                                                         [](const QString &path) {
                                                             // Tests the name with its suffix added, so for a
                                                             // typed "tour" the check is made on "tour.mvr", the
                                                             // file that would be written.
                                                             return Mvr::writeRefusal(QFileInfo(
                                                                 Pylon::Prompt::withDefaultSuffix(path, "mvr")));
                                                         });
                                                 });
    // Reset to an empty QFileInfo on cancel, so no path from an earlier attempt remains; exportMvr
    // reads it after the wizard is accepted.
    m_exportFile = chosen.isEmpty() ? QFileInfo() : QFileInfo(chosen);
    return !chosen.isEmpty();
}

void MvrExportWizard::retranslate()
{
    setWindowTitle(tr("Export MVR File"));
}
