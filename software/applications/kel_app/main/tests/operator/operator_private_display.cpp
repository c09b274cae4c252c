#include "operator_private_display.h"

#include "composed_program.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Operator {

bool PrivateDisplay::start(QString *error)
{
    // Numbers from a place of this process's own, so shards seldom meet at one; a number whose
    // lock another server holds makes Xvfb end at once, and the next is tried.
    constexpr int kFirst = 300;
    constexpr int kSpread = 400;
    constexpr int kTries = 40;
    const int from = int(QCoreApplication::applicationPid() % kSpread);
    QString reasons;
    for (int i = 0; i < kTries; ++i) {
        const int number = kFirst + (from + i) % kSpread;
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        if (QFileInfo::exists(lock))
            continue;
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral(":%1").arg(number), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted(5000)) {
            *error = QStringLiteral("Xvfb does not start: ") + m_server.errorString();
            return false;
        }
        // A copy in a network namespace of its own cannot see the server's abstract socket: it
        // reaches the display through the socket in the file system.
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        waitFor([&] { return QFileInfo::exists(socket) || m_server.state() == QProcess::NotRunning; }, 10000);
        if (m_server.state() == QProcess::Running && QFileInfo::exists(socket)) {
            m_name = QStringLiteral(":%1").arg(number);
            return true;
        }
        reasons += QStringLiteral(":%1: ").arg(number) + QString::fromLocal8Bit(m_server.readAllStandardError()).trimmed()
            + QLatin1Char('\n');
        stop();
    }
    *error = QStringLiteral("Xvfb took no display number:\n") + reasons;
    return false;
}

void PrivateDisplay::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished(5000);
}

} // namespace Operator
