#pragma once
// The test network every network test uses: two network namespaces named after the
// process id, joined by a veth pair with IPv4 addresses and MTU 9000. The test thread
// enters the controller's namespace; peers run in the other under `ip netns exec`;
// dumpcap can capture the controller's end for tshark to read. Teardown stops every
// started process by its own id, returns to the original namespace and deletes both
// namespaces.
//
// Set-up failures are skips that name the failing command (not root, no `ip`, a refused
// `ip netns add`, any later command); only what a test does afterwards can fail it.
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include "support/hang_deadline.h"

#include <functional>
#include <memory>
#include <vector>

namespace KelTest {

struct CommandResult {
    int code = -1; // -1: did not start, timed out or crashed
    QString output;
};

// Runs a program to its end (bounded), stdout and stderr merged. `whileWaiting` is
// called every few milliseconds, e.g. to poll receivers.
CommandResult runCommand(const QString& program, const QStringList& args, int timeoutMs = KelTest::kHangDeadlineMs,
                         const std::function<void()>& whileWaiting = {});

// A python 3 that imports crcmod (outside readers and writers of CRC'd files); empty, with
// `why` set, when there is none.
QString pythonWithCrcmod(QString& why);

class NetworkNamespaces
{
public:
    struct Options {
        QString prefix = "kel";                  // namespaces <prefix>c<pid> and <prefix>p<pid>
        QString controllerAddress = "10.202.0.1/24";
        QString peerAddress = "10.202.0.2/24";
        int mtu = 9000;
    };

    NetworkNamespaces();
    explicit NetworkNamespaces(const Options& options);
    ~NetworkNamespaces();
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    // Builds the network; false with skipReason() naming the failing command.
    bool setUp();
    const QString& skipReason() const { return m_skipReason; }

    const QString& controllerNamespace() const { return m_controllerNs; }
    const QString& peerNamespace() const { return m_peerNs; }
    const QString& controllerLink() const { return m_controllerLink; }
    const QString& peerLink() const { return m_peerLink; }
    // The addresses without their prefix length.
    QString controllerIp() const;
    QString peerIp() const;

    // Moves the calling thread into the controller's namespace (remembering where it
    // was, for the return at teardown). Adapters listed afterwards are the namespace's.
    bool enterController();
    // Moves the calling thread into a named namespace (e.g. a helper thread into the peer's).
    static bool enterNamespace(const QString& name);

    // Starts a program in the peer's namespace; it is stopped at teardown unless the test
    // stopped it first. Null when it does not start.
    QProcess* startInPeer(const QString& program, const QStringList& args,
                          QProcess::ProcessChannelMode mode = QProcess::SeparateChannels);
    // Waits until a process started in the peer listens on a TCP port: false when it ended
    // first or `timeoutMs` passed. Clients that start a server of their own when none answers
    // yet (OLA's tools start a default olad) run only after this.
    bool waitForPeerListener(QProcess* process, quint16 port, int timeoutMs = KelTest::kHangDeadlineMs);
    // Stops one started process by its own id: terminate, then kill after `graceMs`.
    static void stopProcess(QProcess* process, int graceMs = 3000);

    // Whether captures can be made and read: tshark, and dumpcap that captures for it.
    static bool haveTshark();
    // A capture of the controller's end into `file`, run by dumpcap. It ends by itself
    // after `packetCount` frames (0: no limit) or `maxSeconds` after it went live. It
    // returns once dumpcap has said it has the filter on the link and the file open
    // (Capture::live()), or has failed; null only when dumpcap is not installed.
    class Capture;
    Capture* startCapture(const QString& captureFilter, const QString& file, int maxSeconds = 30,
                          int packetCount = 0);
    // Gives the capture up to `settleMs` to end by itself at its frame count, then stops it;
    // true when dumpcap ended well and the file is complete. A stopped capture can lack frames
    // of the last fraction of a second: the kernel hands frames over in blocks, and dumpcap
    // ends without reading the one still open. A capture that must hold given frames names
    // their count.
    bool stopCapture(Capture* capture, int settleMs = 1500);
    // Reads fields of every frame matching `displayFilter`, one list per frame.
    // `diagnostics`, when given, gets how tshark ended, what it wrote to stderr and how long it took.
    static std::vector<QStringList> captureFields(const QString& file, const QString& displayFilter,
                                                  const QStringList& fields, QString* diagnostics = nullptr);

    // Stops every process, returns to the original namespace and deletes both
    // namespaces; called by the destructor as well. Safe to call twice.
    void tearDown();

private:
    bool fail(const QString& command, const QString& output);

    Options m_options;
    QString m_skipReason;
    QString m_controllerNs, m_peerNs, m_controllerLink, m_peerLink;
    bool m_created = false;
    int m_originalNs = -1;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::vector<std::unique_ptr<Capture>> m_captures;
};

class NetworkNamespaces::Capture
{
public:
    // dumpcap said the capture filter is on the link and the file open: every frame that
    // matches from now on goes into the file.
    bool live() const { return m_liveMs >= 0; }
    // The command, what dumpcap wrote and when each step happened, for failure messages.
    QString report() const;

private:
    friend class NetworkNamespaces;
    enum class End { Running, BeforeStop, ByItself, Stopped };
    void readOutput() const;
    bool endedWell() const;

    QString m_command;
    mutable QProcess m_process;
    mutable QByteArray m_output; // stdout and stderr
    QElapsedTimer m_clock;       // from the start of dumpcap
    qint64 m_liveMs = -1;
    qint64 m_startReturnedMs = -1;
    qint64 m_stopAskedMs = -1;
    qint64 m_endedMs = -1;
    int m_settleMs = 0;
    End m_end = End::Running;
};

} // namespace KelTest
