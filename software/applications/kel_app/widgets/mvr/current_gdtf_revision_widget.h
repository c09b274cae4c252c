/*
 * Declares a proxy model over the fixture types, the delegate that edits its cells and the widget
 * that shows both in a table. Qt's view asks the model for data and the delegate for an editor; a
 * choice goes back through the delegate's setModelData and the model's setData. Model, delegate
 * and widget are each given the same kind of Gdtf::Library pointer, and model and widget a
 * GdtfSpecResolver as well, held as plain pointers that must outlive them. The model needs
 * setTypeSource before it has rows to map.
 */
#pragma once
// The "Current GDTF Revisions" tab of the device and firmware library dialog: every fixture
// type (one row per fixed type and per listed size) with the GDTF spec the MVR export uses
// for it; another revision picked in the second column is pinned at once.

#include "tessella_style/templates/translatable_widget.h"

#include <QAbstractProxyModel>
#include <QStyledItemDelegate>

#include <memory>

class EntryTypeFilterModel;
class FixtureTemplateFilterModel;
class FixtureTypeSortModel;
class FixtureTypesModelInterface;
class GdtfSpecResolver;
class QLabel;
class QTableView;
namespace Gdtf {
class Library;
}

class CurrentGdtfRevisionModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    // Custom roles 262 and 263, as Qt::UserRole is 256; they must not collide with roles passed
    // through from the source model.
    enum Role { SpecRole = Qt::UserRole + 6, AvailableRole = Qt::UserRole + 7 };

    CurrentGdtfRevisionModel(GdtfSpecResolver *resolver, Gdtf::Library *library, QObject *parent = nullptr);

    // The one way to set the source: it must also answer the fixture type lookups.
    void setTypeSource(QAbstractItemModel *source, FixtureTypesModelInterface *lookups);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Deliberately does nothing: a source set through the base interface would come without its
    // lookups, so setTypeSource takes both together.
    void setSourceModel(QAbstractItemModel *) override {}
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    void refreshTexts();

private:
    void refreshKey(const QVariant &key);
    void refreshAll(const QVector<int> &roles);

    // Null until setTypeSource is called, unlike the two pointers below, which come with the
    // constructor.
    FixtureTypesModelInterface *m_lookups = nullptr;
    GdtfSpecResolver *m_resolver;
    Gdtf::Library *m_library;
};

// The view calls createEditor, then setEditorData to show the cell's value, and setModelData when
// the editor commits.
class GdtfRevisionDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    GdtfRevisionDelegate(Gdtf::Library *library, QObject *parent);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    Gdtf::Library *m_library;
};

class CurrentGdtfRevisionWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    CurrentGdtfRevisionWidget(GdtfSpecResolver *resolver, Gdtf::Library *library, QWidget *parent = nullptr);
    // Defined out of line because the unique_ptr members hold types that are incomplete here.
    ~CurrentGdtfRevisionWidget() override;

    void retranslate() override;
    QTableView *table() const { return m_table; }
    CurrentGdtfRevisionModel *model() const { return m_model.get(); }

private:
    void reopenEditors();

    GdtfSpecResolver *m_resolver;
    // Members are destroyed in reverse order, so m_model goes first and m_templates last. Keep
    // this order where one model reads from another.
    std::unique_ptr<FixtureTemplateFilterModel> m_templates;
    std::unique_ptr<EntryTypeFilterModel> m_entries;
    std::unique_ptr<FixtureTypeSortModel> m_sorted;
    std::unique_ptr<CurrentGdtfRevisionModel> m_model;
    QLabel *m_caption;
    QTableView *m_table;
};
