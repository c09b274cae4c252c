#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

class QAction;

// A set of settings addressed by integer property ids, edited by views that do not know
// where the settings are stored. A model never knows its views; it only emits its signals.
class AbstractPropertyModel : public QObject
{
    Q_OBJECT
public:
    using Flags = uint32_t;
    enum FlagBits : Flags {
        Visible = 0x2,
        Limited = 0x1000, // only the first two values of the property's enumeration apply
        DefaultFlags = 0x3,
    };

    using QObject::QObject;

    virtual QString label(int propertyId) const;
    virtual QVariant value(int propertyId) const;
    // True when the value was taken and changed something; the model has then announced
    // every id whose value changed.
    virtual bool setValue(int propertyId, const QVariant &value);
    virtual bool applyDelta(int propertyId, const QVariant &delta);
    virtual Flags flags(int propertyId) const;
    // Actions the model owns and handles; a view only places them.
    virtual QAction *action(int index) const;
    virtual std::vector<int> propertyIds() const;
    virtual void retranslate();
    virtual void notifyValueChanged(int propertyId);
    virtual void notifyFlagsChanged(int propertyId);

signals:
    void valueChanged(int propertyId, const QVariant &value);
    void flagsChanged(int propertyId, AbstractPropertyModel::Flags flags);
};
