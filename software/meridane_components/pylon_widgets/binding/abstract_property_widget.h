#pragma once

#include "binding/abstract_property_model.h"

#include <QPointer>
#include <QWidget>

// A view of one AbstractPropertyModel. The widget never owns the model: it holds it weakly
// and treats a model that has gone as absent.
class AbstractPropertyWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~AbstractPropertyWidget() override;

    // Blanks every property of the previous model, loads every property of the new one and
    // follows its signals from then on. Nothing happens when the model is the one held.
    void setModel(AbstractPropertyModel *model);
    AbstractPropertyModel *model() const { return m_model.data(); }

    // The model's answer, or false when there is no model (any more).
    bool setModelValue(int propertyId, const QVariant &value);

protected:
    virtual void onValueChanged(int propertyId, const QVariant &value) = 0;
    virtual void onFlagsChanged(int propertyId, AbstractPropertyModel::Flags flags) = 0;
    virtual void onModelChanged(AbstractPropertyModel *previous, AbstractPropertyModel *current);

private:
    QPointer<AbstractPropertyModel> m_model;
};
