/*
 * Shows fixture types as a list of push buttons and reports the chosen key and pixel size. Clicks
 * and programmatic choices both go through the list's selection model, whose change signal leads
 * to onSelectionChanged(); that stores the size and emits fixtureSelected, or opens the size
 * dialog for a custom entry. Selection models come and go with setModel(), so the connection is
 * kept and renewed there. The m_clearing flag silences the handler while clearSelection() makes
 * its own announcement.
 */
#include "fixture_types_view.h"
#include "variable_size_dialog.h"

#include "kel_app/appengine/fixture_types_model.h"
#include "show_objects/fixture_library/fixture_library.h"

#include "fonts/fonts.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// A click on the chosen entry un-chooses it, so the operator can leave the picker empty.
class ClickDeselectListView : public QListView
{
public:
    using QListView::QListView;

protected:
    // Returns without calling the base class after clearing, because the base press handling would
    // select the same entry again.
    void mousePressEvent(QMouseEvent *event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid() && selectionModel() && selectionModel()->isSelected(index)) {
            selectionModel()->clearSelection();
            return;
        }
        QListView::mousePressEvent(event);
    }
};

// Entries look like push buttons; hovering never lights one up, only the chosen one is.
class FixtureTypesViewDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionButton button;
        // Leaves a one-pixel margin inside the row: a 100 x 20 row gives a 98 x 18 button.
        button.rect = option.rect.adjusted(1, 1, -1, -1);
        // Drawn as a push button's label, where a lone "&" marks a shortcut: a type name from
        // an outside file shows it as written.
        button.text = index.data(Qt::DisplayRole).toString().replace(QLatin1Char('&'), QLatin1String("&&"));
        button.palette = option.palette;
        button.fontMetrics = option.fontMetrics;
        button.direction = option.direction;
        // These flags are set together for the chosen entry and removed together for the others,
        // so real hover or focus on an unchosen row never shows.
        const QStyle::State hot = QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_KeyboardFocusChange;
        button.state = option.state;
        if (option.state & QStyle::State_Selected)
            button.state |= hot;
        else
            button.state &= ~hot;
        // The list's own style is used when there is one, so a style set on the list alone also
        // draws the buttons.
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
    }
};

// An invalid size, so selectedSize().isValid() tells whether a size is chosen.
const QSize kNoSize(-1, -1);

} // namespace

FixtureTypesView::FixtureTypesView(QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
{
    m_list = new ClickDeselectListView(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFont(Tessella::makeFont(1, 2));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Makes the list emit customContextMenuRequested instead of handling the menu itself.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setItemDelegate(new FixtureTypesViewDelegate(m_list));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // One action serves every menu the view opens; its text is set in retranslate().
    m_removeAction = new QAction(this);
    connect(m_removeAction, &QAction::triggered, this, &FixtureTypesView::removeMenuEntry);
    connect(m_list, &QWidget::customContextMenuRequested, this, &FixtureTypesView::showContextMenu);
}

FixtureTypesView::~FixtureTypesView()
{
    // Cut first, so that tearing down the list cannot call back into a view that is being
    // destroyed.
    disconnect(m_selectionConnection);
    // The list goes before the model it shows, which the host may be holding alone.
    delete m_list;
    m_list = nullptr;
}

void FixtureTypesView::retranslate()
{
    m_removeAction->setText(tr("Remove from Library"));
}

void FixtureTypesView::setModel(std::shared_ptr<FixtureTypeProxyModel> model)
{
    // Installing the current model again keeps the choice and emits nothing.
    if (model.get() == m_model.get())
        return;
    if (m_model) {
        // Done while the old model is still installed; listeners get the empty key even if nothing
        // was chosen. The first model set on a new view skips this.
        clearSelection();
        disconnect(m_selectionConnection);
    }
    QItemSelectionModel *oldSelection = m_list->selectionModel();
    m_list->setModel(model.get());
    // The list creates a new selection model for each model and does not delete the one it
    // replaces.
    if (oldSelection && oldSelection != m_list->selectionModel())
        oldSelection->deleteLater();
    // Replaced only after the list has let go of the old model, since this may be the last
    // reference to it.
    m_model = std::move(model);
    if (m_model)
        m_selectionConnection = connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                                        &FixtureTypesView::onSelectionChanged);
}

void FixtureTypesView::setSelectionMode(QAbstractItemView::SelectionMode mode)
{
    if (mode == m_selectionMode)
        return;
    // Kept apart from the list's own mode because the menu and the select methods test it.
    m_selectionMode = mode;
    m_list->setSelectionMode(mode);
}

FixtureTypeKey FixtureTypesView::selectedFixtureType() const
{
    if (!m_list->selectionModel())
        return FixtureTypeKey();
    // Reads the current index, not the selection. Clearing a selection leaves the current index in
    // place, so hasSelection() is the test for whether something is chosen.
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    if (!current.isValid())
        return FixtureTypeKey();
    return current.data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>();
}

bool FixtureTypesView::hasSelection() const
{
    return m_model && m_list->selectionModel() && m_list->selectionModel()->hasSelection();
}

// One announcement of the empty key, not a second one from the cleared selection.
void FixtureTypesView::clearSelection()
{
    m_selectedSize = kNoSize;
    if (m_list->selectionModel()) {
        m_clearing = true;
        m_list->selectionModel()->clearSelection();
        m_clearing = false;
    }
    // Emitted on every call, including when nothing was selected before.
    emit fixtureSelected(FixtureTypeKey());
}

void FixtureTypesView::onSelectionChanged()
{
    if (m_clearing)
        return;
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    // With several entries chosen there is no single key to report; the stored size stays as it
    // was.
    if (selected.size() > 1)
        return;
    if (selected.isEmpty()) {
        m_selectedSize = kNoSize;
        emit fixtureSelected(FixtureTypeKey());
        return;
    }
    const QModelIndex index = selected.first();
    const FixtureTypeKey key = index.data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>();
    switch (index.data(FixtureTypesModel::EntryTypeRole).toInt()) {
    case FixtureTypesModel::Fixed:
    case FixtureTypesModel::StandardSize:
    case FixtureTypesModel::StoredCustomSize:
    case FixtureTypesModel::TemporaryCustomSize:
    case FixtureTypesModel::ExtraSize:
        m_selectedSize = index.data(FixtureTypesModel::PixelSizeRole).toSize();
        emit fixtureSelected(key);
        break;
    case FixtureTypesModel::CustomOption:
        // The row only stands for a question: no key is emitted until the dialog has given a size.
        chooseCustomSize(key);
        break;
    default:
        emit fixtureSelected(key);
        break;
    }
}

void FixtureTypesView::chooseCustomSize(const FixtureTypeKey &key)
{
    const std::optional<CustomSizeChoice> choice = askCustomSize(FixtureLibrary::instance(), key, this);
    // The dialog runs its own event loop, during which the host may have taken the model away, so
    // it is tested again here.
    if (!choice || !m_model) {
        clearSelection();
        return;
    }
    m_model->addEntry(key, choice->size, choice->addToLibrary);
    const QModelIndex added = m_model->indexForSize(key, choice->size);
    // Selecting the new row runs onSelectionChanged() again, which can already emit the key. The
    // lines below also cover a size for which no row was found, so listeners must accept the same
    // key twice.
    if (added.isValid())
        m_list->selectionModel()->setCurrentIndex(added, QItemSelectionModel::ClearAndSelect);
    m_selectedSize = choice->size;
    emit fixtureSelected(key);
}

void FixtureTypesView::showContextMenu(const QPoint &position)
{
    if (m_selectionMode == QAbstractItemView::NoSelection || !m_model)
        return;
    const QModelIndex index = m_list->indexAt(position);
    // Only sizes saved in the library can be removed, so other entries open no menu.
    if (!index.isValid() || index.data(FixtureTypesModel::EntryTypeRole).toInt() != FixtureTypesModel::StoredCustomSize)
        return;
    // Stores the entry's own key, not the template key that a choice reports, so removal names
    // this one saved size.
    m_menuEntry = index.data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>();
    QMenu menu(m_list);
    menu.addAction(m_removeAction);
    menu.exec(m_list->viewport()->mapToGlobal(position));
    // exec() returns once the menu has closed. With the key empty again, triggering the public
    // action outside a menu removes nothing.
    m_menuEntry = FixtureTypeKey();
}

void FixtureTypesView::removeMenuEntry()
{
    if (m_model && !m_menuEntry.isNull())
        m_model->removeEntry(m_menuEntry);
}

void FixtureTypesView::selectFixtureType(const FixtureTypeKey &key)
{
    // In display-only mode even an empty key returns here, so no signal is emitted.
    if (m_selectionMode == QAbstractItemView::NoSelection || !m_model)
        return;
    if (key.isNull()) {
        clearSelection();
        return;
    }
    selectIndex(m_model->indexForKey(key));
}

void FixtureTypesView::selectFixtureTypeOfSize(const FixtureTypeKey &key, const QSize &size)
{
    if (m_selectionMode == QAbstractItemView::NoSelection || !m_model)
        return;
    if (key.isNull() || !size.isValid()) {
        clearSelection();
        return;
    }
    selectIndex(m_model->indexForSize(key, size));
}

void FixtureTypesView::selectIndex(const QModelIndex &index)
{
    if (!index.isValid()) {
        clearSelection();
        return;
    }
    // The change signal then sets the size and emits the key as for a click. Choosing the entry
    // that is already selected changes nothing and emits nothing.
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
}
