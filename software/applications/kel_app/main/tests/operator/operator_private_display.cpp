#include "operator_private_display.h"

#include "composed_program.h"

#include <QFileInfo>

namespace Operator {

bool PrivateDisplay::start(QString *error)
{
    m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!m_server.waitForStarted(5000)) {
        *error = QStringLiteral("Xvfb does not start: ") + m_server.errorString();
        return false;
    }
    QByteArray named;
    waitFor([&] {
        named += m_server.readAllStandardOutput();
        return named.contains('\n') || m_server.state() == QProcess::NotRunning;
    }, 10000);
    bool ok = false;
    const int number = named.trimmed().toInt(&ok);
    if (!ok || m_server.state() != QProcess::Running) {
        *error = QStringLiteral("Xvfb did not come up: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return false;
    }
    // A copy in a network namespace of its own cannot see the server's abstract socket: it
    // reaches the display through the socket in the file system.
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    if (!waitFor([&socket] { return QFileInfo::exists(socket); }, 10000)) {
        *error = QStringLiteral("Xvfb made no socket at ") + socket;
        return false;
    }
    m_name = QStringLiteral(":%1").arg(number);
    return true;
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
