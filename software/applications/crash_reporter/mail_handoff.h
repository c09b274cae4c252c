#pragma once

#include <QString>

// Hands a crash package to the desktop's mail client as the attachment of a prepared
// message. Nothing is sent by us: the operator sends it from the mail client.
namespace MailHandoff {

struct Message {
    QString recipientName;
    QString recipientAddress;
    QString subject;
    QString text;
    QString attachmentPath;
};

// With `xdg-email` on the search path: runs it with the subject, text and attachment and
// answers whether it succeeded. Without it: opens a mailto: URL whose text names the
// attachment's path (mailto cannot attach), and answers whether a handler took it.
bool send(const Message &message);

// The mailto: URL used without xdg-email.
QString mailtoUrl(const Message &message);

} // namespace MailHandoff
