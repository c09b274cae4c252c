/*
 * Makes one blocking call to the settings portal, peels the variants off the reply and maps the
 * number inside to a colour scheme. Each failure on the way, from a missing bus to a reply that is
 * no number, ends in Unknown.
 */
#include "platform/desktop_colour_scheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace Tessella::Platform {

namespace {

// The reply is a variant that may itself wrap a variant (the portal's Read nests one).
QVariant unwrap(QVariant value)
{
    // Each pass takes off one layer, and the bound ends the loop on a deeper nesting. A value
    // still wrapped then fails the number conversion in the caller.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            // Extracting a variant from an argument of another type would fail; the invalid
            // QVariant makes toUInt report false instead.
            if (argument.currentType() != QDBusArgument::VariantType)
                return QVariant();
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

} // namespace

ColourScheme desktopColourScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return ColourScheme::Unknown;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A missing portal must not stall start-up for the default 25 s.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return ColourScheme::Unknown;
    bool ok = false;
    const uint scheme = unwrap(reply.arguments().constFirst()).toUInt(&ok);
    if (!ok)
        return ColourScheme::Unknown;
    if (scheme == 1)
        return ColourScheme::Dark;
    if (scheme == 2)
        return ColourScheme::Light;
    // 0, the portal's "no preference", ends here too.
    return ColourScheme::Unknown;
}

} // namespace Tessella::Platform
