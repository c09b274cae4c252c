/*
 * Runs the device emulator as a child process and talks to it through text lines. Output flows
 * from the process through readLines into m_lines, which only grows, so an index into it stays
 * valid and marks a point in time. start waits for the first "ready " line, and command builds on
 * the same waitForLine search.
 */
#include "emulator_peer.h"
#include "support/hang_deadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace NetworkCommsTest {

EmulatorPeer::~EmulatorPeer()
{
    KelTest::NetworkNamespaces::stopProcess(m_process, 1000);
}

bool EmulatorPeer::start(KelTest::NetworkNamespaces& net, const QByteArray& unitsJson, const QString& pixelDumpFile,
                         const QStringList& extraArgs)
{
    const QString unitsPath = m_dir.filePath("units.json");
    QFile f(unitsPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(unitsJson) != unitsJson.size()) {
        m_error = "cannot write the unit file";
        return false;
    }
    // Flushes QFile's buffer to disk before the emulator opens the file; the size check above only
    // shows that the bytes were accepted.
    f.close();
    QStringList args{"--interface", net.peerLink(), "--units", unitsPath};
    if (!pixelDumpFile.isEmpty())
        args << "--pixel-dump" << pixelDumpFile;
    args << extraArgs;
    m_process = net.startInPeer(KEL_DEVICE_EMULATOR, args);
    if (!m_process) {
        m_error = "the device emulator did not start";
        return false;
    }
    if (!waitForLine(QRegularExpression("^ready "), 0, KelTest::kHangDeadlineMs)) {
        m_error = "the device emulator is not ready: " + QString::fromLocal8Bit(m_process->readAllStandardError())
            + m_lines.join('\n');
        return false;
    }
    return true;
}

void EmulatorPeer::readLines()
{
    if (!m_process)
        return;
    // An unfinished line stays in m_partial until its newline arrives: "ok se" then "t\n" gives
    // one line "ok set". Decoding whole lines also keeps a UTF-8 character from being split
    // between two reads.
    m_partial += m_process->readAllStandardOutput();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

bool EmulatorPeer::waitForLine(const QRegularExpression& pattern, int fromLine, int timeoutMs, QString* found,
                               const std::function<void()>& whileWaiting)
{
    QElapsedTimer timer;
    timer.start();
    int checked = fromLine;
    for (;;) {
        readLines();
        for (; checked < m_lines.size(); ++checked)
            if (pattern.match(m_lines[checked]).hasMatch()) {
                if (found)
                    *found = m_lines[checked];
                return true;
            }
        // Checked after the search, so a line already received matches even with a timeout of 0.
        // m_process is tested on each round because the network may delete it during whileWaiting.
        if (timer.elapsed() > timeoutMs || !m_process || m_process->state() != QProcess::Running)
            return false;
        m_process->waitForReadyRead(5);
        if (whileWaiting)
            whileWaiting();
    }
}

bool EmulatorPeer::command(const QString& line, QStringList* output, int timeoutMs)
{
    if (!m_process)
        return false;
    readLines();
    // Taken after draining old output, so the answer to an earlier command of the same name cannot
    // match: with 7 lines stored, the search starts at index 7.
    const int from = m_lines.size();
    m_process->write((line + "\n").toUtf8());
    m_process->waitForBytesWritten(1000);
    const QString name = QRegularExpression::escape(line.section(' ', 0, 0));
    QString reply;
    const bool answered = waitForLine(QRegularExpression("^(ok|error) " + name + "\\b"), from, timeoutMs, &reply);
    if (output) {
        output->clear();
        for (int i = from; i < m_lines.size() && m_lines[i] != reply; ++i)
            if (!m_lines[i].startsWith("rx "))
                *output << m_lines[i];
    }
    if (!answered)
        m_error = "no answer to " + line;
    else if (reply.startsWith("error"))
        m_error = reply;
    return answered && reply.startsWith("ok");
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        QThread::msleep(1);
    }
    // One last check, so a condition met during the final sleep still counts.
    return done();
}

} // namespace NetworkCommsTest
