/*
 * Shows a two-column table of fixture types and the GDTF revision chosen for each, with a combo
 * box held open in every revision cell. Rows come from a chain of filter and sort models; the
 * proxy model adds the revision column by asking the resolver for a choice and resolving it
 * against the library. Picking an entry commits through the delegate into setData, which writes to
 * the preferences. Their change signals come back as dataChanged and reload the combo box. When
 * the library's available files change, the widget rebuilds the combo boxes, because their entries
 * are read once at creation.
 */
#include "kel_app/widgets/mvr/current_gdtf_revision_widget.h"

#include "kel_app/appengine/fixture_type_filters.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_preferences.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A combo box in a scrolled table must not change while the wheel scrolls past it.
class WheelEventBlocker : public QObject
{
public:
    // The box is also the QObject parent, so the filter is deleted with it.
    explicit WheelEventBlocker(QComboBox *box) : QObject(box), m_box(box) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning true stops the event before the box sees it; other events pass through.
        return event->type() == QEvent::Wheel && !m_box->hasFocus();
    }

private:
    QComboBox *m_box;
};

} // namespace

// --- CurrentGdtfRevisionModel ----------------------------------------------------------

CurrentGdtfRevisionModel::CurrentGdtfRevisionModel(GdtfSpecResolver *resolver, Gdtf::Library *library, QObject *parent)
    : QAbstractProxyModel(parent), m_resolver(resolver), m_library(library)
{
    // A change of one preference refreshes one cell, while a reset refreshes the whole column.
    // Library changes alter which choices resolve, and so the displayed text and the availability.
    GdtfPreferences *prefs = resolver->preferences();
    connect(prefs, &GdtfPreferences::preferredSpecChanged, this,
            [this](FixtureTypeKey key, const Gdtf::SpecName &) { refreshKey(QVariant::fromValue(key)); });
    connect(prefs, &GdtfPreferences::preferredSpecRemoved, this,
            [this](FixtureTypeKey key) { refreshKey(QVariant::fromValue(key)); });
    connect(prefs, &GdtfPreferences::preferencesReset, this,
            [this] { refreshAll({Qt::DisplayRole, Qt::EditRole, SpecRole, AvailableRole}); });
    connect(library, &Gdtf::Library::availableGdtfChanged, this,
            [this] { refreshAll({Qt::DisplayRole, AvailableRole}); });
}

// Replaces the source inside a model reset. The lookups object must return indexes whose rows
// match those of the source, because refreshKey uses these rows directly; the widget passes the
// sorted model for both.
void CurrentGdtfRevisionModel::setTypeSource(QAbstractItemModel *source, FixtureTypesModelInterface *lookups)
{
    beginResetModel();
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    m_lookups = lookups;
    if (source) {
        // QAbstractProxyModel does not forward structural changes by itself. Rows map one to one,
        // so the source's row numbers can be passed on unchanged, each begin call paired with its
        // end call.
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &CurrentGdtfRevisionModel::beginResetModel);
        connect(source, &QAbstractItemModel::modelReset, this, &CurrentGdtfRevisionModel::endResetModel);
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { emit layoutAboutToBeChanged(); });
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] { emit layoutChanged(); });
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { beginInsertRows(QModelIndex(), first, last); });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    }
    endResetModel();
}

QModelIndex CurrentGdtfRevisionModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= 2)
        return {};
    return createIndex(row, column);
}

QModelIndex CurrentGdtfRevisionModel::parent(const QModelIndex &) const
{
    return {};
}

int CurrentGdtfRevisionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
}

int CurrentGdtfRevisionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

// Column 1 exists in this proxy alone, so it maps to no source index. Code that needs the type
// behind a revision cell goes to source column 0 of the same row.
QModelIndex CurrentGdtfRevisionModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.column() != 0 || !sourceModel())
        return {};
    return sourceModel()->index(proxyIndex.row(), 0);
}

QModelIndex CurrentGdtfRevisionModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.column() != 0)
        return {};
    return index(sourceIndex.row(), 0);
}

QVariant CurrentGdtfRevisionModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Both columns describe the type in source column 0.
    const QModelIndex source = sourceModel()->index(index.row(), 0);
    // This range is answered by the source before the proxy's own roles are looked at, so SpecRole
    // and AvailableRole must have values outside it.
    if (role >= Qt::UserRole && role <= Qt::UserRole + 5)
        return source.data(role);
    if (role == Qt::DisplayRole && index.column() == 0)
        return source.data(Qt::DisplayRole);
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != SpecRole && role != AvailableRole)
        return {};
    const auto instance = source.data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>();
    const GdtfSpecChoice choice = m_resolver->specForFixtureType(instance);
    if (role == AvailableRole)
        return GdtfSpecChoice::isSpecAvailable(choice, *m_library);
    const std::optional<Gdtf::SpecAndPath> resolved = GdtfSpecChoice::resolveSpec(choice, *m_library);
    // The text tells three cases apart: the resolved name, a chosen spec that the library cannot
    // resolve, and no choice at all.
    if (role == Qt::DisplayRole) {
        if (resolved)
            return resolved->first;
        return choice.spec ? tr("GDTF missing") : tr("Not defined");
    }
    // EditRole and SpecRole give an empty string when nothing resolves. It still converts to
    // QString, which the delegate tests before it creates a combo box.
    return resolved ? resolved->first : QString();
}

// Stores the choice for the row's type; an empty value removes the preference instead. No
// dataChanged is emitted here, as the refresh arrives through the preference signals connected in
// the constructor.
bool CurrentGdtfRevisionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != 1)
        return false;
    const auto instance =
        sourceModel()->index(index.row(), 0).data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>();
    const QString spec = value.toString();
    if (spec.isEmpty()) {
        m_resolver->preferences()->removePreferredSpec(instance);
        return true;
    }
    return m_resolver->preferences()->setPreferredSpec(spec, instance);
}

QVariant CurrentGdtfRevisionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return tr("Fixture");
    if (section == 1)
        return tr("GDTF Revision");
    return {};
}

Qt::ItemFlags CurrentGdtfRevisionModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return index.column() == 1 ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled;
}

// Refreshes the revision cell of one type. A key that the filtered source does not list yields an
// invalid index and is ignored, as is any key while no source or lookups are set.
void CurrentGdtfRevisionModel::refreshKey(const QVariant &key)
{
    if (!m_lookups || !sourceModel())
        return;
    const QModelIndex row = mapFromSource(m_lookups->typeIndexForKey(key.value<FixtureTypeKey>()));
    if (!row.isValid())
        return;
    const QModelIndex cell = index(row.row(), 1);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole, SpecRole, AvailableRole});
}

void CurrentGdtfRevisionModel::refreshAll(const QVector<int> &roles)
{
    // With no rows the last index would be row -1, which is invalid, so nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0, 1), index(rowCount() - 1, 1), roles);
}

// The placeholders for missing and undefined revisions are translated in data(), so the cells need
// a refresh along with the headers.
void CurrentGdtfRevisionModel::refreshTexts()
{
    emit headerDataChanged(Qt::Horizontal, 0, 1);
    refreshAll({Qt::DisplayRole});
}

// --- GdtfRevisionDelegate ----------------------------------------------------------------

GdtfRevisionDelegate::GdtfRevisionDelegate(Gdtf::Library *library, QObject *parent)
    : QStyledItemDelegate(parent), m_library(library)
{
}

// Measures the revision name from EditRole, not the displayed text, which may be a placeholder.
QSize GdtfRevisionDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant text = index.data(Qt::EditRole);
    if (text.canConvert<QString>())
        return option.fontMetrics.boundingRect(text.toString()).size();
    return QStyledItemDelegate::sizeHint(option, index);
}

QWidget *GdtfRevisionDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    if (!index.data(Qt::EditRole).canConvert<QString>())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *box = new QComboBox(parent);
    box->setFrame(false);
    box->setFocusPolicy(Qt::NoFocus);
    box->installEventFilter(new WheelEventBlocker(box));
    // Filling happens before the signal is connected, since the first added item makes the box
    // select index 0 and would otherwise commit it. The name is stored as item data too, for
    // findData and currentData.
    for (const Gdtf::SpecAndPath &spec : m_library->offeredSpecs())
        box->addItem(spec.first, spec.first);
    // Commits on each change of selection, as a persistent editor is not closed to finish an edit.
    // No closeEditor follows, so the box stays open. The cast is needed because createEditor is
    // const and the signal is not.
    connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, box] {
        emit const_cast<GdtfRevisionDelegate *>(this)->commitData(box);
    });
    return box;
}

void GdtfRevisionDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box)
        return QStyledItemDelegate::setEditorData(editor, index);
    // Loading a value must not count as a choice. Unblocked, setCurrentIndex would commit: a
    // merely resolved name would be stored as a preference, and a change to -1 would remove the
    // stored one.
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(index.data(CurrentGdtfRevisionModel::AvailableRole).toBool()
                             ? box->findData(index.data(Qt::EditRole).toString())
                             : -1);
}

void GdtfRevisionDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box)
        return QStyledItemDelegate::setModelData(editor, model, index);
    // With no entry selected, currentData is an invalid variant that setData reads as an empty
    // string, and so as a removal.
    model->setData(index, box->currentData(), Qt::EditRole);
}

void GdtfRevisionDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &) const
{
    // The box covers the entire cell rather than the text area the base class would use.
    editor->setGeometry(option.rect);
}

void GdtfRevisionDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(CurrentGdtfRevisionModel::AvailableRole).toBool()) {
        // The editor shows the value.
        option->text.clear();
        option->icon = QIcon();
    }
}

// --- CurrentGdtfRevisionWidget ---------------------------------------------------------------

CurrentGdtfRevisionWidget::CurrentGdtfRevisionWidget(GdtfSpecResolver *resolver, Gdtf::Library *library,
                                                     QWidget *parent)
    : TranslatableWidget<QWidget>(parent), m_resolver(resolver)
{
    // Each model reads from the one before it: templates, then entry types, then sorting, then the
    // revision column. The proxy is attached last and so starts from a sorted list.
    m_templates = std::make_unique<FixtureTemplateFilterModel>(resolver->fixtureTypes());
    m_entries = std::make_unique<EntryTypeFilterModel>();
    m_entries->setEntryTypes({FixtureTypesModel::Fixed, FixtureTypesModel::StandardSize});
    m_entries->setSourceModel(m_templates.get());
    m_sorted = std::make_unique<FixtureTypeSortModel>();
    m_sorted->setSourceModel(m_entries.get());
    m_sorted->sort(0);
    m_model = std::make_unique<CurrentGdtfRevisionModel>(resolver, library);
    m_model->setTypeSource(m_sorted.get(), m_sorted.get());

    m_caption = new QLabel(this);
    m_table = new QTableView(this);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setModel(m_model.get());
    // The view does not take ownership of a delegate, so the table is given as its parent.
    m_table->setItemDelegateForColumn(1, new GdtfRevisionDelegate(library, m_table));
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_caption);
    layout->addWidget(m_table, 1);
    reopenEditors();
    connect(library, &Gdtf::Library::availableGdtfChanged, this, &CurrentGdtfRevisionWidget::reopenEditors);
}

CurrentGdtfRevisionWidget::~CurrentGdtfRevisionWidget()
{
    // The table is a child widget and is deleted after this body has run, so it is detached from
    // the model first. The models then go from the top of the chain down, each before the source
    // it reads from.
    m_table->setModel(nullptr);
    m_model.reset();
    m_sorted.reset();
    m_entries.reset();
    m_templates.reset();
}

void CurrentGdtfRevisionWidget::reopenEditors()
{
    // A box keeps the entries it was created with, so new ones are needed to offer the current
    // specs. On the first call nothing is open yet and closing does nothing.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_table->closePersistentEditor(m_model->index(row, 1));
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_table->openPersistentEditor(m_model->index(row, 1));
    // Sizes are taken after opening because the table view includes the size hints of persistent
    // editors.
    m_table->resizeRowsToContents();
    m_table->resizeColumnToContents(1);
}

void CurrentGdtfRevisionWidget::retranslate()
{
    m_caption->setText(tr("Default MVR export GDTF"));
    m_model->refreshTexts();
}
