/*
 * Keeps a view in step with one model by turning the model's state and its signals into calls of
 * the onValueChanged and onFlagsChanged hooks. Changing the model blanks the old ids, loads the
 * new ones, connects, and then reports both models through onModelChanged.
 */
#include "binding/abstract_property_widget.h"

AbstractPropertyWidget::~AbstractPropertyWidget()
{
    if (m_model)
        m_model->disconnect(this);
    m_model.clear();
}

void AbstractPropertyWidget::setModel(AbstractPropertyModel *model)
{
    if (model == m_model.data())
        return;
    const QPointer<AbstractPropertyModel> previous = m_model;
    if (previous) {
        // Disconnected before the blanking, so a signal from the old model cannot refill a
        // property already blanked.
        previous->disconnect(this);
        for (int id : previous->propertyIds()) {
            onValueChanged(id, QVariant());
            onFlagsChanged(id, 0);
        }
    }
    m_model = model;
    if (m_model) {
        for (int id : m_model->propertyIds()) {
            onValueChanged(id, m_model->value(id));
            onFlagsChanged(id, m_model->flags(id));
        }
        // Connected after the load, with this as the context object; that is what lets
        // disconnect(this) remove the lambdas later.
        connect(m_model, &AbstractPropertyModel::valueChanged, this,
                [this](int id, const QVariant &value) { onValueChanged(id, value); });
        connect(m_model, &AbstractPropertyModel::flagsChanged, this,
                [this](int id, AbstractPropertyModel::Flags flags) { onFlagsChanged(id, flags); });
    }
    onModelChanged(previous.data(), m_model.data());
}

bool AbstractPropertyWidget::setModelValue(int propertyId, const QVariant &value)
{
    if (!m_model)
        return false;
    return m_model->setValue(propertyId, value);
}

void AbstractPropertyWidget::onModelChanged(AbstractPropertyModel *, AbstractPropertyModel *)
{
}
