#pragma once

// The fixture type picker the wizards and the library panel share: a list of push-button
// entries over the host's fixture type proxy chain. The host owns the chain (shared) and
// may swap models; choosing a custom entry asks for its size.

#include "kel_app/appengine/fixture_type_filters.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include "templates/translatable_widget.h"

#include <QAbstractItemView>
#include <QSize>
#include <QWidget>

#include <memory>

class QAction;
class QItemSelection;
class QListView;

class FixtureTypesView : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    explicit FixtureTypesView(QWidget *parent = nullptr);
    ~FixtureTypesView() override;

    void retranslate() override;

    void setModel(std::shared_ptr<FixtureTypeProxyModel> model);
    FixtureTypeProxyModel *model() const { return m_model.get(); }

    // NoSelection makes the view a display only: no menu, no programmatic selection.
    void setSelectionMode(QAbstractItemView::SelectionMode mode);
    QAbstractItemView::SelectionMode selectionMode() const { return m_selectionMode; }

    // Template key (variant 0) of the current entry; the empty key without one.
    FixtureTypeKey selectedFixtureType() const;
    // Pixel size of the chosen entry; invalid when nothing is chosen.
    QSize selectedSize() const { return m_selectedSize; }
    bool hasSelection() const;
    void clearSelection();
    void selectFixtureType(const FixtureTypeKey &key);
    void selectFixtureTypeOfSize(const FixtureTypeKey &key, const QSize &size);

    QListView *listView() const { return m_list; }
    QAction *removeAction() const { return m_removeAction; }

signals:
    void fixtureSelected(FixtureTypeKey key);

private:
    void onSelectionChanged();
    void chooseCustomSize(const FixtureTypeKey &key);
    void showContextMenu(const QPoint &position);
    void selectIndex(const QModelIndex &index);
    void removeMenuEntry();

    QListView *m_list = nullptr;
    QSize m_selectedSize{-1, -1};
    QAbstractItemView::SelectionMode m_selectionMode = QAbstractItemView::SingleSelection;
    QAction *m_removeAction = nullptr;
    std::shared_ptr<FixtureTypeProxyModel> m_model;
    QMetaObject::Connection m_selectionConnection;
    bool m_clearing = false;
    FixtureTypeKey m_menuEntry; // the saved custom size the open menu is for
};
