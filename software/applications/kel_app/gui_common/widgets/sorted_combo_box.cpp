/*
 * Fills a combo box from an item model behind a sorting proxy, so the box's row numbers are proxy
 * rows and must be mapped before the items are touched. The placeholder is a temporary item
 * recognised by a unique id in its data. Choosing another row or calling setCurrentRow() removes
 * it, and since that can shift the rows, dropPlaceholder() returns where the wanted row went.
 */
#include "widgets/sorted_combo_box.h"

#include <QRegularExpression>
#include <QStandardItemModel>
#include <QUuid>

namespace {

QStringList chunks(const QString &text)
{
    // Splits into runs of digits and of other characters: "a10b" gives "a", "10", "b".
    static const QRegularExpression pattern(QStringLiteral("(?:[\\D]+)|(?:[\\d]+)"));
    QStringList result;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        result << it.next().captured(0);
    return result;
}

} // namespace

IndexedStringSortFilterProxyModel::IndexedStringSortFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

bool IndexedStringSortFilterProxyModel::naturalLess(const QString &a, const QString &b, Qt::CaseSensitivity cs)
{
    if (a == b)
        return false;
    const QStringList left = chunks(a);
    const QStringList right = chunks(b);
    for (int i = 0; i < left.size(); ++i) {
        // All chunks so far were equal and the right text has ended, so the shorter one sorts
        // first.
        if (i >= right.size())
            return false;
        bool leftNumber = false, rightNumber = false;
        // Digit runs compare as numbers, which puts "a2" before "a10". A run too long for 64 bits
        // fails to convert and is compared as text.
        const qulonglong l = left[i].toULongLong(&leftNumber);
        const qulonglong r = right[i].toULongLong(&rightNumber);
        int order;
        if (leftNumber && rightNumber)
            order = l < r ? -1 : (l > r ? 1 : 0);
        else
            order = QString::compare(left[i], right[i], cs);
        if (order != 0)
            return order < 0;
    }
    if (left.size() < right.size())
        return true;
    // Equal chunk by chunk ("a01" and "a1"): decide by code units.
    return a < b;
}

bool IndexedStringSortFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant l = left.data(Qt::DisplayRole);
    const QVariant r = right.data(Qt::DisplayRole);
    // Only two strings get the natural order; other types keep the base class's comparison.
    if (l.userType() == QMetaType::QString && r.userType() == QMetaType::QString)
        return naturalLess(l.toString(), r.toString(), caseSensitivity);
    return QSortFilterProxyModel::lessThan(left, right);
}

SortedComboBox::SortedComboBox(QWidget *parent, QSortFilterProxyModel *proxy)
    : QComboBox(parent)
    , m_items(new QStandardItemModel(0, 1, this))
    , m_proxy(proxy ? proxy : new IndexedStringSortFilterProxyModel(this))
{
    // The box takes over a proxy passed in by the caller as well.
    m_proxy->setParent(this);
    m_proxy->setSourceModel(m_items);
    setModel(m_proxy);
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!m_placeholderShown) {
            emit entrySelected(index);
            return;
        }
        // Picking the placeholder itself selects no entry.
        if (index == placeholderRow())
            return;
        // The signal's index still counts the placeholder: with it at row 0, row 3 becomes row 2,
        // so currentIndex() is what gets reported.
        setCurrentIndex(dropPlaceholder(index));
        emit entrySelected(currentIndex());
    });
}

int SortedComboBox::placeholderRow() const
{
    return findData(m_placeholderData, Qt::UserRole, Qt::MatchExactly);
}

void SortedComboBox::showPlaceholder()
{
    if (!m_placeholderShown) {
        // A fresh id cannot match the data of a real entry, so findData() finds the placeholder
        // only.
        m_placeholderData = QUuid::createUuid().toString();
        auto *item = new QStandardItem(QIcon(), QString());
        item->setData(m_placeholderData, Qt::UserRole);
        m_items->insertRow(0, item);
        m_placeholderShown = true;
    }
    // The proxy may sort the item elsewhere than source row 0, so its row is looked up. A repeated
    // call only selects it again.
    setCurrentIndex(placeholderRow());
}

int SortedComboBox::dropPlaceholder(int row)
{
    // Both source rows are read before the removal, which changes the proxy's rows. Row -1 maps to
    // -1 and comes back as -1.
    const int wantedSource = m_proxy->mapToSource(m_proxy->index(row, 0)).row();
    const int placeholderSource = m_proxy->mapToSource(m_proxy->index(placeholderRow(), 0)).row();
    m_items->removeRow(placeholderSource);
    m_placeholderShown = false;
    m_placeholderData = QVariant();
    // Rows are looked up again through the proxy: the source row moved up when the
    // placeholder was above it.
    const int source = placeholderSource < wantedSource ? wantedSource - 1 : wantedSource;
    return m_proxy->mapFromSource(m_items->index(source, 0)).row();
}

void SortedComboBox::setCurrentRow(int row)
{
    // The given row counts the placeholder while it is shown.
    if (m_placeholderShown)
        row = dropPlaceholder(row);
    setCurrentIndex(row);
}
