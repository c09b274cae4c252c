#pragma once

// Tool-tip texts in the style's look: plain texts escaped, titled tips as a small table.

#include <QString>

class QFont;

namespace Tessella {

QString toolTipText(const QString &text);
QString toolTipWithTitle(const QString &title, const QString &body);
// CSS font shorthand: weight x 8, size in px (or pt with two decimals), family.
QString fontCss(const QFont &font);

} // namespace Tessella
