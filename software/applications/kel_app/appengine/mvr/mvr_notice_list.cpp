/*
 * Cuts long lists and long texts to a given size for messages, marking what was left out.
 */
#include "kel_app/appengine/mvr/mvr_notice_list.h"

#include <QCoreApplication>

namespace MvrImport {

QString listedNames(const QStringList &names, int shown)
{
    if (shown < 0 || names.size() <= shown)
        return names.join(QLatin1Char('\n'));
    QStringList lines = names.mid(0, shown);
    // Nine names with `shown` at 8 give eight lines and a ninth that counts one more.
    lines << QCoreApplication::translate("MvrImport", "... and %n more", nullptr, names.size() - shown);
    return lines.join(QLatin1Char('\n'));
}

QString shortened(const QString &text, int shown)
{
    return text.size() <= shown ? text : text.left(shown) + QStringLiteral("...");
}

} // namespace MvrImport
