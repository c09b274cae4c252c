#pragma once

// An X display of the case's own for a copy of the program, which the case can take away as a
// session's end does. Xvfb takes a free display number itself and names it on its standard
// output once it accepts clients (-displayfd), so shards starting displays at once never race
// for one number.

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
