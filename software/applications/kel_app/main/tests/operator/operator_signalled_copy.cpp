/*
 * Sets the signal dispositions a child process starts with, and reads back from /proc those a
 * running process has.
 */
#include "operator_signalled_copy.h"

#include <QFile>
#include <QRegularExpression>

#include <csignal>

namespace Operator {

SignalledCopy::SignalledCopy(std::vector<int> ignoredAtStart) : m_ignored(std::move(ignoredAtStart)) {}

SignalledCopy::Disposition SignalledCopy::disposition(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // The range keeps the shift below within 0 to 63, the width of the mask; a process already
    // gone has no status file to open.
    if (signalNumber < 1 || signalNumber > 64 || !status.open(QIODevice::ReadOnly))
        return Disposition::Unknown;
    const QString text = QString::fromLatin1(status.readAll());
    const auto has = [&](const char *field) {
        const QRegularExpressionMatch mask =
            QRegularExpression(QStringLiteral("^%1:\\s*([0-9a-f]+)$").arg(QLatin1String(field)), QRegularExpression::MultilineOption)
                .match(text);
        bool ok = false;
        const quint64 bits = mask.hasMatch() ? mask.captured(1).toULongLong(&ok, 16) : 0;
        // Signal n is bit n - 1: SIGTERM (15) is set in a mask of 4000 hex.
        return ok && (bits >> (signalNumber - 1)) & 1;
    };
    if (has("SigIgn"))
        return Disposition::Ignored;
    return has("SigCgt") ? Disposition::Caught : Disposition::Default;
}

void SignalledCopy::setupChildProcess()
{
    // Only what is safe between fork and exec.
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::signal(number, SIG_DFL);
    // Runs after the resets, so a signal in both lists ends ignored, which exec preserves.
    for (const int number : m_ignored)
        ::signal(number, SIG_IGN);
}

} // namespace Operator
