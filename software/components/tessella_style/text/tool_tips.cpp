/*
 * Builds rich-text strings for tool tips. Both tip builders pass their texts through
 * richOrEscaped, so markup is kept and plain text shows literally; the titled tip also turns its
 * two fonts into CSS with fontCss.
 */
#include "text/tool_tips.h"

#include "fonts/fonts.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <QToolTip>

namespace Tessella {

namespace {

QString richOrEscaped(const QString &text)
{
    return Qt::mightBeRichText(text) ? text : text.toHtmlEscaped();
}

} // namespace

QString toolTipText(const QString &text)
{
    // The wrapper forces rich-text mode, without which the escaped characters would show as raw
    // entities.
    return QStringLiteral("<qt>") + richOrEscaped(text) + QStringLiteral("</qt>");
}

QString fontCss(const QFont &font)
{
    // pixelSize() is -1 for a font sized in points, so such a font is written in pt.
    const QString size = font.pixelSize() > 0 ? QString::number(font.pixelSize()) + QStringLiteral("px")
                                              : QString::number(font.pointSizeF(), 'f', 2) + QStringLiteral("pt");
    // A weight of 50 becomes 400.
    return QStringLiteral("%1 %2 %3").arg(font.weight() * 8).arg(size, font.family());
}

QString toolTipWithTitle(const QString &title, const QString &body)
{
    const QFont bodyFont = makeFont(1, 2);
    const QFont titleFont = QToolTip::font();
    // Eight pixels expressed in em: a font height of 16 gives 0.50.
    const QString margin = QString::number(8.0 / QFontMetrics(QToolTip::font()).height(), 'f', 2);
    return QStringLiteral("<head><meta name=\"description\" content=\"%1\"><style>table { border-style: none; "
                          "border-collapse: collapse; margin: %2em; }th { text-align: left; font: %3; }td { font: "
                          "%4; white-space: pre-line; }</style></head><body><table><tr><th>%5</th></tr><tr><td>%6</"
                          "td></tr></table></body>")
        .arg(QStringLiteral("ts-detailed-tooltip"), margin, fontCss(titleFont), fontCss(bodyFont),
             richOrEscaped(title), richOrEscaped(body));
}

} // namespace Tessella
