/*
 * Lists each distinct physical size found below the shared filter and narrows the filter to the
 * chosen one. A source change makes rebuild() refill the combo box, whose index changes call
 * apply(), so the filter and sizeSelected follow the refill without a separate selection step.
 */
#include "fixture_size_filter_widget.h"

#include "kel_app/appengine/fixture_type_filters.h"
#include "kel_app/appengine/fixture_types_model.h"

#include "models/proxy_model_source_listener.h"

#include <QComboBox>
#include <QVBoxLayout>

FixtureSizeFilterWidget::FixtureSizeFilterWidget(const FixtureLibrary *library, std::shared_ptr<FixtureSizeFilterModel> filter,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_library(library)
    , m_filter(std::move(filter))
{
    m_listener = new ProxyModelSourceListener(m_filter, this);
    m_listener->role = FixtureTypesModel::PhysicalSizeRole;
    connect(m_listener, &ProxyModelSourceListener::sourceModelChanged, this, &FixtureSizeFilterWidget::rebuild);
    m_combo = new QComboBox(this);
    connect(m_combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &FixtureSizeFilterWidget::apply);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_combo);
    rebuild();
}

QString FixtureSizeFilterWidget::sizeText(const QSizeF &size)
{
    // Six significant digits are for display only; entries are told apart by their exact sizes.
    return QString::number(size.width(), 'g', 6) + QStringLiteral(" x ") + QString::number(size.height(), 'g', 6);
}

QSizeF FixtureSizeFilterWidget::selectedSize() const
{
    const QVariant data = m_combo->currentData(Qt::UserRole);
    return data.isValid() ? data.toSizeF() : QSizeF();
}

void FixtureSizeFilterWidget::rebuild()
{
    if (!m_combo)
        return;
    m_filter->clearSize();
    // Emptying a filled combo box moves its index to -1, so apply() runs here with an invalid
    // size.
    m_combo->clear();
    m_sizes.clear();
    for (int row = 0; row < m_listener->rowCount(); ++row) {
        const QSizeF size = m_listener->data(row, 0, FixtureTypesModel::PhysicalSizeRole).toSizeF();
        if (m_sizes.insert(size).second)
            m_combo->addItem(sizeText(size), size);
    }
}

void FixtureSizeFilterWidget::apply()
{
    const QSizeF size = selectedSize();
    m_filter->setSize(size);
    emit sizeSelected(size);
}
