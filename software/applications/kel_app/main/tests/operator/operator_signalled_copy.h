#pragma once

// A copy of this executable that a case ends by a signal. The case itself may run with signals
// ignored (started in the background by a non-interactive shell, it ignores SIGINT and SIGQUIT),
// which its children inherit: the copy starts with every signal that ends a program at its
// default, apart from those the case names as ignored at its start (as nohup leaves SIGHUP).

#include <QProcess>

#include <vector>

namespace Operator {

class SignalledCopy : public QProcess
{
public:
    explicit SignalledCopy(std::vector<int> ignoredAtStart = {});

    // What the running process `pid` does with `signalNumber`, as the system says.
    enum class Disposition { Unknown, Default, Ignored, Caught };
    static Disposition disposition(qint64 pid, int signalNumber);

protected:
    void setupChildProcess() override;

private:
    std::vector<int> m_ignored; // read in the child, between fork and exec
};

} // namespace Operator
