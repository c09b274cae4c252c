#pragma once

// A combo box whose entries are shown in natural ("file name") order, with an optional
// empty placeholder entry that goes away once a real entry is chosen.

#include <QComboBox>
#include <QSortFilterProxyModel>

class QStandardItemModel;

class IndexedStringSortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit IndexedStringSortFilterProxyModel(QObject *parent = nullptr);
    Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive;

    // Digit runs compare by value, other runs as text; ties fall back to code-unit order so
    // that no two different texts are each "less" than the other.
    static bool naturalLess(const QString &a, const QString &b, Qt::CaseSensitivity cs);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

class SortedComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit SortedComboBox(QWidget *parent = nullptr, QSortFilterProxyModel *proxy = nullptr);

    QStandardItemModel *itemModel() const { return m_items; }
    QSortFilterProxyModel *proxy() const { return m_proxy; }
    void showPlaceholder();
    bool isPlaceholderShown() const { return m_placeholderShown; }
    void setCurrentRow(int row);

signals:
    void entrySelected(int index);

private:
    int placeholderRow() const;
    // Removes the placeholder and returns `row` corrected for its removal.
    int dropPlaceholder(int row);

    QStandardItemModel *m_items;
    QSortFilterProxyModel *m_proxy;
    bool m_placeholderShown = false;
    QVariant m_placeholderData;
};
