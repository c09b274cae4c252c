/*
 * Passes a prepared message to the desktop by one of two routes: send() runs xdg-email when it is
 * found, and otherwise opens the URL that mailtoUrl() builds. Both use the recipient's address and
 * neither uses the name.
 */
#include "crash_reporter/mail_handoff.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace MailHandoff {

QString mailtoUrl(const Message &message)
{
    QString text = message.text;
    if (!message.attachmentPath.isEmpty())
        text += QStringLiteral("\n\n") + QCoreApplication::translate("T6CrashReporterApplication", "Please attach the crash report: %1").arg(message.attachmentPath);
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(message.recipientAddress);
    QUrlQuery query;
    // Encoded before entering the query, so an "&" in the subject becomes %26 and cannot begin
    // another field.
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(message.subject)));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

bool send(const Message &message)
{
    const QString xdgEmail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!xdgEmail.isEmpty()) {
        // Arguments go to the program as they are, never through a shell.
        QStringList arguments{QStringLiteral("--subject"), message.subject, QStringLiteral("--body"), message.text};
        if (!message.attachmentPath.isEmpty())
            arguments << QStringLiteral("--attach") << message.attachmentPath;
        arguments << message.recipientAddress;
        // Waits until xdg-email ends. A failed start or a crash gives a negative result and so
        // counts as failure; the mailto: route is not tried afterwards.
        return QProcess::execute(xdgEmail, arguments) == 0;
    }
    return QDesktopServices::openUrl(QUrl(mailtoUrl(message), QUrl::StrictMode));
}

} // namespace MailHandoff
