/*
 * Gives a property model neutral defaults: empty labels and values, refused edits, no actions and
 * no ids, so a subclass overrides just the parts it supports. The two notify methods read the
 * current state back through the virtual getters and emit it, so a subclass must store a change
 * before it calls them.
 */
#include "binding/abstract_property_model.h"

QString AbstractPropertyModel::label(int) const
{
    return QString();
}

QVariant AbstractPropertyModel::value(int) const
{
    return QVariant();
}

bool AbstractPropertyModel::setValue(int, const QVariant &)
{
    return false;
}

bool AbstractPropertyModel::applyDelta(int, const QVariant &)
{
    return false;
}

AbstractPropertyModel::Flags AbstractPropertyModel::flags(int) const
{
    return DefaultFlags;
}

QAction *AbstractPropertyModel::action(int) const
{
    return nullptr;
}

std::vector<int> AbstractPropertyModel::propertyIds() const
{
    return {};
}

void AbstractPropertyModel::retranslate()
{
}

void AbstractPropertyModel::notifyValueChanged(int propertyId)
{
    emit valueChanged(propertyId, value(propertyId));
}

void AbstractPropertyModel::notifyFlagsChanged(int propertyId)
{
    emit flagsChanged(propertyId, flags(propertyId));
}
