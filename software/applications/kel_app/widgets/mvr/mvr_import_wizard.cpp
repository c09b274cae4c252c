/*
 * Takes the operator through an MVR import on three pages: the first two share one
 * ImportPreparation, the last two one working copy of the MVR preferences. Choices on the first
 * page go into its table model, and leaving the page runs prepareImport; the second page then
 * builds its four row groups anew from the preparation. A scaling or mapping change on the third
 * page makes the second work out its notes again, and the text on places comes back by signal.
 * Finish runs the callback given to setFinish before the dialog closes, so a refused import leaves
 * the wizard open.
 */
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "kel_app/appengine/fixture_type_filters.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/mvr/mvr_import_models.h"
#include "kel_app/appengine/mvr/mvr_import_preparation.h"
#include "kel_app/appengine/mvr/mvr_import_notes.h"
#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/appengine/mvr/mvr_notice_list.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/widgets/mvr/mvr_scale_and_mapping_page.h"
#include "kel_app/widgets/mvr/mvr_wizard_support.h"

#include "fixture_series_filter_widget.h"
#include "fixture_types_view.h"
#include "remote_control/colour_control_mode_widget.h"

#include "pylon_core/archive/archive.h"
#include "pylon_widgets/sections/group_section_box.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/project/project_properties.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

using ImportTypeModel = MvrImport::FixtureTypeModel;

namespace Detail {

// Makes the combo box for one cell. The row's value is not set here: the view calls setEditorData
// for that once the editor exists.
QWidget *DmxProtocolComboDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                const QModelIndex &) const
{
    auto *box = new QComboBox(parent);
    // The protocol id travels as item data: positions 0, 1 and 2 stand for ids 1, 2 and 8, so the
    // value must be looked up and read back by data, not by index.
    for (uint32_t protocol : {1u, 2u, 8u})
        box->addItem(ShowObjects::inputProtocolName(protocol), protocol);
    // The editors stay open: a choice reaches the model at once, not when the cell is left.
    auto *self = const_cast<DmxProtocolComboDelegate *>(this);
    // Connected after the entries are added, because the first addItem moves the index from -1 to
    // 0 and would otherwise commit that entry to the model. The cast is needed as createEditor is
    // const while the commitData signal is not.
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), self, [self, box] { emit self->commitData(box); });
    return box;
}

// Shows the model's protocol in the box. The blocker keeps setCurrentIndex from firing the commit
// connected in createEditor, which would write the value straight back. An id other than 1, 2 or 8
// makes findData return -1 and leaves the box without a current entry.
void DmxProtocolComboDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QComboBox *>(editor);
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(box->findData(index.data(Qt::EditRole).toUInt()));
}

// Runs on each commitData, so once per choice in the box, and stores the protocol id rather than
// the position: picking the third entry writes 8, not 2.
void DmxProtocolComboDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    model->setData(index, static_cast<QComboBox *>(editor)->currentData(), Qt::EditRole);
}

void DmxProtocolComboDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                    const QModelIndex &) const
{
    // One pixel is left free above and below, so the open editors of neighbouring rows do not
    // touch: a cell 30 pixels high gets a box of 28.
    editor->setGeometry(option.rect.adjusted(0, 1, 0, -1));
}

} // namespace Detail

// --- TypeAndModePage ------------------------------------------------------------------

TypeAndModePage::TypeAndModePage(MvrImport::ImportPreparation *preparation, Gdtf::Library *library,
                                 QString installedFolder, QWidget *parent)
    : TranslatableWidget<QWizardPage>(parent), m_preparation(preparation), m_library(library),
      m_installedFolder(std::move(installedFolder))
{
    for (auto &box : m_boxes) {
        box = new GroupSectionBox(this);
        box->setContentMargins(QMargins());
    }
    m_model = new ImportTypeModel(preparation, this);
    m_table = new QTableView(m_boxes[0]);
    m_table->setModel(m_model);
    m_table->horizontalHeader()->setCascadingSectionResizes(true);
    m_table->verticalHeader()->hide();
    m_boxes[0]->setWidget(m_table);

    // Only the types that suit the open show are offered, and picking one never asks for a
    // custom size: the custom entry is left out.
    m_types = std::make_unique<FixtureTypesModel>(FixtureLibrary::instance());
    // Each model takes the one before it as its source: all types, those that suit, those without
    // the custom entry, sorted, then filtered by series. The list and the series filter widget
    // both work on the last link.
    m_suitingTypes = FixtureTypesModel::createFilterChain(m_types.get());
    m_entryTypes = std::make_unique<EntryTypeFilterModel>();
    m_entryTypes->setSourceModel(m_suitingTypes.get());
    m_entryTypes->setEntryTypeEnabled(FixtureTypesModel::CustomOption, false);
    m_sortedTypes = std::make_unique<FixtureTypeSortModel>();
    m_sortedTypes->setSourceModel(m_entryTypes.get());
    m_sortedTypes->sort(0, Qt::AscendingOrder);
    m_seriesTypes = std::make_shared<FixtureSeriesFilterModel>();
    m_seriesTypes->setSourceModel(m_sortedTypes.get());
    auto *typeColumn = new QWidget(m_boxes[1]);
    auto *typeLayout = new QVBoxLayout(typeColumn);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    m_seriesFilter = new FixtureSeriesFilterWidget(&FixtureLibrary::instance(), m_seriesTypes, typeColumn);
    m_typeList = new FixtureTypesView(typeColumn);
    m_typeList->setModel(m_seriesTypes);
    typeLayout->addWidget(m_seriesFilter);
    typeLayout->addWidget(m_typeList);
    m_boxes[1]->setWidget(typeColumn);

    m_modeEditor = new RemoteControl::ColourControlModeWidget(FixtureLibrary::instance(), m_boxes[2]);
    auto *modeColumn = new QWidget(m_boxes[2]);
    auto *modeLayout = new QVBoxLayout(modeColumn);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->addWidget(m_modeEditor);
    modeLayout->addStretch();
    m_boxes[2]->setWidget(modeColumn);

    // This must follow setModel, which gives the table a new selection model; a connection made
    // earlier would hang on the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TypeAndModePage::refreshEditors);
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QVector<int> &roles) {
                refreshEditors();
                // The column test holds when the changed range takes in column 3: 3 to 3 and 2 to
                // 4 pass, 0 to 2 and 4 to 4 do not. Other edits still refresh the editors but do
                // not make the wizard ask isComplete again.
                if (roles.contains(Qt::CheckStateRole) || (from.column() <= 3 && to.column() > 2))
                    emit completeChanged();
            });
    connect(m_typeList, &FixtureTypesView::fixtureSelected, this, &TypeAndModePage::onTypeChosen);
    connect(m_modeEditor, &RemoteControl::ColourControlModeWidget::modeDataChanged, this,
            &TypeAndModePage::onModeChanged);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    for (GroupSectionBox *box : m_boxes)
        splitter->addWidget(box);
    // Qt weighs these factors by the initial size of each pane, so 3, 1, 1 favours the table
    // without fixing a 60/20/20 split.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    // Nothing is selected yet, so this first call puts the type list and the mode editor in their
    // disabled state.
    refreshEditors();
}

TypeAndModePage::~TypeAndModePage()
{
    // The picker goes with the page; the model chain it shows must outlive it.
    delete m_typeList;
    // Both widgets are deleted by hand because members are destroyed before QObject deletes the
    // children: left to the parent, they would still be there when the models owned by the page
    // are gone.
    delete m_seriesFilter;
}

// The wizard asks again when completeChanged is emitted, so an edit that can alter this answer has
// to reach the emit in the constructor's dataChanged handler.
bool TypeAndModePage::isComplete() const
{
    return m_model->hasImportSelection();
}

// QWizard calls this on Next, before it initializes the following page, so the row groups are
// built from a preparation that prepareImport has already worked on. A false result keeps the
// operator on this page.
bool TypeAndModePage::validatePage()
{
    return MvrImport::prepareImport(*m_preparation, *m_library, m_installedFolder, this);
}

// Brings the type list and the mode editor in line with the selected table cell, in three steps:
// no single cell, a row without a type, a row with a type but perhaps no mode.
void TypeAndModePage::refreshEditors()
{
    // Selecting a type or setting a mode below would otherwise come back through onTypeChosen or
    // onModeChanged and overwrite the row just being shown. The blockers hold until whichever
    // return is taken.
    const QSignalBlocker list(m_typeList), modes(m_modeEditor);
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    // Cells are counted, not rows: two selected cells of the same row also switch the editors off.
    if (selected.size() != 1) {
        m_typeList->clearSelection();
        m_typeList->setEnabled(false);
        m_modeEditor->setEnabled(false);
        m_modeEditor->clear();
        m_modeEditor->setExactMode(std::nullopt);
        return;
    }
    m_typeList->setEnabled(true);
    const QVariant typeValue = selected.first().siblingAtColumn(ImportTypeModel::ShowType).data(Qt::EditRole);
    // A row without a type keeps the list enabled, as that is where its type is picked; the mode
    // editor waits until there is a type to offer modes for.
    if (!typeValue.isValid()) {
        m_modeEditor->setEnabled(false);
        m_typeList->clearSelection();
        m_modeEditor->setExactMode(std::nullopt);
        return;
    }
    m_modeEditor->setEnabled(true);
    const ExactFixtureType type = typeValue.value<ExactFixtureType>();
    // The type is set before any mode, since a DMX mode is passed on as a bare index that needs a
    // type to refer to.
    m_modeEditor->setFixtureType(ShowObjects::ControlTargetSummary::fromExactType(type));
    if (const std::optional<QSize> size = type.customSize())
        m_typeList->selectFixtureTypeOfSize(type.templateKey(), *size);
    else
        m_typeList->selectFixtureType(type.templateKey());
    const QVariant modeValue = selected.first().siblingAtColumn(ImportTypeModel::ShowMode).data(Qt::EditRole);
    if (!modeValue.isValid()) {
        m_modeEditor->setExactMode(std::nullopt);
        return;
    }
    const MvrImport::ModeData mode = modeValue.value<MvrImport::ModeData>();
    RemoteControl::ColourControlModeChoice choice;
    // The index counts for the DMX mode kind alone; for the other kinds the kind itself is the
    // whole choice.
    choice.mode = mode.kind == ShowObjects::Control::Colour::FixtureDmxMode
                      ? ShowObjects::Control::Colour::ExactMode::dmx(mode.dmxModeIndex)
                      : ShowObjects::Control::Colour::ExactMode::of(mode.kind);
    // The first value says how to read the second: a number of segments per fixture when true,
    // pixels per segment when false. onModeChanged fills the same fields the other way round.
    choice.settings = {mode.segmentsPerFixtureForm, mode.segmentSetting, mode.flipped};
    m_modeEditor->setExactMode(choice);
}

// Writes the picked type into the row of the table's current cell, whichever column that cell is
// in. A key the fixture library does not know leaves the row as it was.
void TypeAndModePage::onTypeChosen(const FixtureTypeKey &key)
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid())
        return;
    const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(key);
    if (!t)
        return;
    ExactFixtureTypeKey chosen{key, std::nullopt};
    const std::optional<VariableSizeInfo> variable = t->layerVariableSize(0);
    // A size goes along only for a template with exactly one layer whose size is variable. With
    // two layers the choice stays empty, even if layer 0 could be sized.
    if (t->numLayers() == 1 && variable && variable->isVariable())
        chosen.sizeChoice = FixtureSizeChoice(m_typeList->selectedSize());
    m_model->setData(current.siblingAtColumn(ImportTypeModel::ShowType), QVariant::fromValue(chosen), Qt::EditRole);
}

// Builds a complete ModeData from the mode editor and stores it in the current row; nothing is
// merged with the row's earlier mode. A row without a type is left alone.
void TypeAndModePage::onModeChanged()
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid())
        return;
    const QVariant typeValue = current.siblingAtColumn(ImportTypeModel::ShowType).data(Qt::EditRole);
    if (!typeValue.isValid())
        return;
    const ExactFixtureType type = typeValue.value<ExactFixtureType>();
    // The variant can hold a type without a template, and segmentCount is called through that
    // pointer below.
    if (!type.fixtureTemplate)
        return;
    MvrImport::ModeData mode;
    mode.kind = m_modeEditor->mode();
    mode.dmxModeIndex = m_modeEditor->dmxModeIndex();
    mode.typeKey = type.templateKey();
    mode.segmentsPerFixtureForm = m_modeEditor->isSegmentsPerFixtureMode();
    // With 4 segments per fixture, both fields become 4. With 10 pixels per segment,
    // segmentSetting is 10 and segmentsPerFixture is what the template works out from 10 and the
    // custom size, so the latter is a segment count in either form.
    if (mode.segmentsPerFixtureForm) {
        mode.segmentSetting = mode.segmentsPerFixture = m_modeEditor->segmentsPerFixture();
    } else {
        mode.segmentSetting = m_modeEditor->pixelsPerSegment();
        mode.segmentsPerFixture = type.fixtureTemplate->segmentCount(mode.segmentSetting, type.customSize());
    }
    mode.flipped = m_modeEditor->isPixelOrderFlipped();
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                           ShowObjects::ProjectPropertiesId);
    // The behaviour comes from the open show, not from the editor, and falls back to 0 when the
    // show has no project properties object.
    mode.universeBoundaryBehaviour = project ? project->dmxUniverseBoundaryBehaviour : 0;
    m_model->setData(current.siblingAtColumn(ImportTypeModel::ShowMode), QVariant::fromValue(mode), Qt::EditRole);
}

void TypeAndModePage::showEvent(QShowEvent *event)
{
    TranslatableWidget<QWizardPage>::showEvent(event);
    // Done on show because the table does not have its laid-out width in the constructor.
    MvrWizardSupport::spreadColumns(m_table, {3, 1, 2, 1});
}

// The constructor sets no titles; they come from here. The context "QWizardPage" is part of the
// lookup key, so changing it would lose the translations. The table's column titles belong to the
// model, which has to renew them itself.
void TypeAndModePage::retranslate()
{
    m_boxes[0]->setTitle(QCoreApplication::translate("QWizardPage", "Match Fixture Type & Modes"));
    m_boxes[1]->setTitle(QCoreApplication::translate("QWizardPage", "T6 Fixture Type"));
    m_boxes[2]->setTitle(QCoreApplication::translate("QWizardPage", "T6 DMX Mode"));
    m_model->resetHeader();
}

// --- AddUpdateRemoveSwapPage ---------------------------------------------------------------

AddUpdateRemoveSwapPage::AddUpdateRemoveSwapPage(MvrImport::ImportPreparation *preparation,
                                                 const ShowObjects::MvrPreferences *preferences, QWidget *parent)
    : TranslatableWidget<QWizardPage>(parent), m_preparation(preparation), m_preferences(preferences)
{
    auto *layout = new QVBoxLayout(this);
    m_limitNote = new QLabel(this);
    m_limitNote->setWordWrap(true);
    m_limitNote->hide();
    layout->addWidget(m_limitNote);
    m_placeNote = new QLabel(this);
    m_placeNote->setWordWrap(true);
    // Keeps the note literal: with automatic detection a QLabel would render text that looks like
    // HTML as markup.
    m_placeNote->setTextFormat(Qt::PlainText);
    m_placeNote->hide();
    layout->addWidget(m_placeNote);
    // The same index picks the box, the table, the proxy's row type and the title: 0 Add, 1
    // Update, 2 Remove, 3 Swap. A new order has to be made in all of these places.
    for (int kind = 0; kind < 4; ++kind) {
        m_boxes[size_t(kind)] = new GroupSectionBox(this);
        m_tables[size_t(kind)] = new QTableView(m_boxes[size_t(kind)]);
        m_tables[size_t(kind)]->verticalHeader()->hide();
        m_boxes[size_t(kind)]->setWidget(m_tables[size_t(kind)]);
        layout->addWidget(m_boxes[size_t(kind)]);
    }
}

// The tables are children and outlive the members, so they let go of the proxies first. The
// proxies are declared after m_model and therefore go before their source model does.
AddUpdateRemoveSwapPage::~AddUpdateRemoveSwapPage()
{
    for (QTableView *table : m_tables)
        table->setModel(nullptr);
}

// The groups follow the type choices of the first page: built again on every visit.
void AddUpdateRemoveSwapPage::initializePage()
{
    for (QTableView *table : m_tables)
        table->setModel(nullptr);
    // Teardown runs from the view inwards: tables detached, proxies dropped, and only then the
    // source model replaced, so nothing is left pointing at a deleted model.
    m_proxies = {};
    m_model = std::make_unique<MvrImport::FixtureModel>(m_preparation);
    for (int kind = 0; kind < 4; ++kind) {
        auto proxy = std::make_unique<MvrImport::RowTypeFilterProxyModel>(kind);
        proxy->setSourceModel(m_model.get());
        QTableView *table = m_tables[size_t(kind)];
        table->setModel(proxy.get());
        table->hideColumn(0); // the row type
        const int protocol = proxy->sourceColumnIndex(MvrImport::FixtureModel::Protocol);
        // A group without a protocol column gives a negative index and gets no delegate. The view
        // does not take ownership of a delegate, hence the table as its parent.
        if (protocol >= 0)
            table->setItemDelegateForColumn(protocol, new Detail::DmxProtocolComboDelegate(table));
        table->resizeColumnsToContents();
        // Empty groups take no room on the page. This is decided on each visit, not when a row
        // changes later.
        m_boxes[size_t(kind)]->setVisible(proxy->rowCount() > 0);
        m_proxies[size_t(kind)] = std::move(proxy);
    }
    // A reset closes the persistent editors, so they are opened again. The proxies were attached
    // to the model earlier and slots run in connection order, so the tables have already been
    // reset by then. Both connections end with the model and are made anew on each visit.
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, &AddUpdateRemoveSwapPage::openEditors);
    connect(m_model.get(), &QAbstractItemModel::dataChanged, this, &AddUpdateRemoveSwapPage::showLimits);
    openEditors();
    showLimits();
}

// An import past the fixture or the light-control limit is refused whole: the operator is told
// before Finish, as are the places the Update keeps and the fixtures it moves.
void AddUpdateRemoveSwapPage::showLimits()
{
    // The third page's signals can arrive before this page was first visited, when there is no
    // model yet.
    if (!m_model)
        return;
    // The working copy is read afresh on each call, so a mode chosen on the third page counts at
    // once.
    const ShowObjects::MvrPreferences preferences = m_preferences ? *m_preferences : ShowObjects::MvrPreferences();
    const MvrImport::ImportNotes notes = MvrImport::importNotes(*m_preparation, preferences, MvrImport::kListedInMessage);
    m_limitNote->setVisible(!notes.refusals.isEmpty());
    if (!notes.refusals.isEmpty())
        m_limitNote->setText(notes.refusals.join(QStringLiteral("\n\n")));
    QStringList places;
    // Empty notes are left out so that no stray blank lines remain: with only the moving note the
    // text is that note alone, with both they are parted by one blank line.
    for (const QString &note : {notes.kept, notes.moving})
        if (!note.isEmpty())
            places << note;
    const QString text = places.join(QStringLiteral("\n\n"));
    m_placeNote->setVisible(!text.isEmpty());
    m_placeNote->setText(text);
    // Sent even when the text is empty, so that the scaling page drops a note that no longer
    // applies.
    emit placesNoted(text);
}

// Every editable cell shows its editor, so the protocol of each row can be seen and chosen.
void AddUpdateRemoveSwapPage::openEditors()
{
    for (QTableView *table : m_tables) {
        QAbstractItemModel *model = table->model();
        // A table has no model until the first visit to the page.
        if (!model)
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                if (index.flags() & Qt::ItemIsEditable)
                    table->openPersistentEditor(index);
            }
        }
    }
}

void AddUpdateRemoveSwapPage::retranslate()
{
    m_boxes[0]->setTitle(QCoreApplication::translate("QWizardPage", "Add"));
    m_boxes[1]->setTitle(QCoreApplication::translate("QWizardPage", "Update"));
    m_boxes[2]->setTitle(QCoreApplication::translate("QWizardPage", "Remove"));
    m_boxes[3]->setTitle(QCoreApplication::translate("QWizardPage", "Swap"));
}

// --- MvrImportWizard ----------------------------------------------------------------------

MvrImportWizard::MvrImportWizard(MvrImport::ImportPreparation *preparation, ShowObjects::MvrPreferences *workingCopy,
                                 Gdtf::Library *library, const QString &installedFolder, QWidget *parent)
    : TranslatableWidget<Tessella::Wizard>(parent)
{
    resize(960, 480);
    MvrWizardSupport::registerComparators();
    // The wizard visits pages in the order of their ids, and the second page relies on the first
    // having been validated before it.
    setPage(0, new TypeAndModePage(preparation, library, installedFolder, this));
    auto *rows = new AddUpdateRemoveSwapPage(preparation, workingCopy, this);
    setPage(1, rows);
    auto *scaling = new MvrScaleAndMappingPage(workingCopy, true, this);
    setPage(2, scaling);
    // What the Update does with places depends on the scaling mode: said again where it is chosen.
    connect(rows, &AddUpdateRemoveSwapPage::placesNoted, scaling, &MvrScaleAndMappingPage::setPlaceNote);
    // The notes are worked out from the working copy, so it must already hold the new mode when
    // either of these signals is emitted.
    connect(scaling->scalingWidget(), &MvrScalingModeWidget::scalingModeChanged, rows,
            &AddUpdateRemoveSwapPage::showLimits);
    connect(scaling->mappingWidget(), &MvrMappingModeWidget::mappingModeChanged, rows,
            &AddUpdateRemoveSwapPage::showLimits);
}

// The callback comes before the base accept because that closes the dialog. Without a callback,
// Finish simply accepts.
void MvrImportWizard::accept()
{
    if (m_finish && !m_finish())
        return;
    TranslatableWidget<Tessella::Wizard>::accept();
}

void MvrImportWizard::retranslate()
{
    setWindowTitle(tr("Import MVR File"));
}
