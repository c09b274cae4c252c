#pragma once

// An X display of the case's own for a copy of the program, which the case can take away as a
// session's end does. The case runs in a network namespace of its own, where a server choosing
// its own number (-displayfd) sees only the abstract sockets of that namespace: it would take a
// number a server elsewhere holds and unlink that server's socket in /tmp. So the number is
// named, from a range no chosen number reaches, and held by the server's lock file in /tmp,
// which every namespace shares.

#include <QProcess>
#include <QString>

namespace Operator {

class PrivateDisplay
{
public:
    ~PrivateDisplay() { stop(); }
    // False, with the reason in `error`, when no display could be started.
    bool start(QString *error);
    // The display's name for DISPLAY (":<number>").
    const QString &name() const { return m_name; }
    // The X server goes away, as it does when the session ends.
    void stop();

private:
    QProcess m_server;
    QString m_name;
};

} // namespace Operator
