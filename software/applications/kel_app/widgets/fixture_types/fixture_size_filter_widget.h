#pragma once

// Physical size choice above a fixture type list: one entry per distinct size in the list
// below the host's size filter; the chosen size sets that filter.

#include <QSizeF>
#include <QWidget>

#include <memory>
#include <set>

class FixtureLibrary;
class FixtureSizeFilterModel;
class ProxyModelSourceListener;
class QComboBox;

class FixtureSizeFilterWidget : public QWidget
{
    Q_OBJECT

public:
    FixtureSizeFilterWidget(const FixtureLibrary *library, std::shared_ptr<FixtureSizeFilterModel> filter,
                            QWidget *parent = nullptr);

    // The current entry's size; invalid without one.
    QSizeF selectedSize() const;
    QComboBox *comboBox() const { return m_combo; }

    static QString sizeText(const QSizeF &size);

signals:
    void sizeSelected(QSizeF);

private:
    struct WidthThenHeight
    {
        bool operator()(const QSizeF &a, const QSizeF &b) const
        {
            return a.width() < b.width() || (a.width() == b.width() && a.height() < b.height());
        }
    };

    void rebuild();
    void apply();

    std::set<QSizeF, WidthThenHeight> m_sizes;
    const FixtureLibrary *m_library; // kept for hosts, not consulted
    ProxyModelSourceListener *m_listener = nullptr;
    std::shared_ptr<FixtureSizeFilterModel> m_filter;
    QComboBox *m_combo = nullptr;
};
