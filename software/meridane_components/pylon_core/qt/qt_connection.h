#pragma once

#include <QMetaObject>
#include <QObject>

namespace Pylon {

// Holds one Qt connection; assigning a new one disconnects the old.
class QtConnection
{
public:
    void assign(const QMetaObject::Connection &connection)
    {
        if (m_connection)
            QObject::disconnect(m_connection);
        m_connection = connection;
    }
    const QMetaObject::Connection &connection() const { return m_connection; }

private:
    QMetaObject::Connection m_connection;
};

} // namespace Pylon
