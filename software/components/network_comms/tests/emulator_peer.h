#pragma once
// The device emulator as a test's peer: started in the test network's peer namespace on
// its end of the veth pair, driven by stdin commands, its printed lines kept for checks. The
// emulator ends with its peer: the units of one test do not answer the next one's controller.
#include "network/network_namespaces.h"
#include "support/hang_deadline.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace NetworkCommsTest {

class EmulatorPeer
{
public:
    EmulatorPeer() = default;
    ~EmulatorPeer();
    EmulatorPeer(const EmulatorPeer&) = delete;
    EmulatorPeer& operator=(const EmulatorPeer&) = delete;

    // Writes the unit file and starts the emulator (with `extraArgs` after its own, e.g.
    // flash faults); false with error() set.
    bool start(KelTest::NetworkNamespaces& net, const QByteArray& unitsJson, const QString& pixelDumpFile = {},
               const QStringList& extraArgs = {});
    const QString& error() const { return m_error; }

    // Sends one command line and waits for its "ok <command>" line (or an error line).
    // Lines the command prints before its "ok" are returned in `output`.
    bool command(const QString& line, QStringList* output = nullptr, int timeoutMs = KelTest::kHangDeadlineMs);

    // Waits until a line at or after `fromLine` matches; calls `whileWaiting` in between
    // (e.g. to let the owner thread drain). The matching line is returned in `found`.
    bool waitForLine(const QRegularExpression& pattern, int fromLine, int timeoutMs, QString* found = nullptr,
                     const std::function<void()>& whileWaiting = {});
    int lineCount() const { return m_lines.size(); }
    const QStringList& lines() const { return m_lines; }

private:
    void readLines();

    // Owned by the test network, which may go first.
    QPointer<QProcess> m_process;
    QTemporaryDir m_dir;
    QString m_error;
    QStringList m_lines;
    QByteArray m_partial;
};

// Lets the event loop run until `done` holds or the time is up; the last answer of `done`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = KelTest::kHangDeadlineMs);

} // namespace NetworkCommsTest
