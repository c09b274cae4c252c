/*
 * Sets up a tool button as a card with a second font and text for its detail line. The icon
 * constructor delegates to the plain one, so both share the same fonts, size policy and icon size.
 */
#include "widgets/card_button.h"

#include "fonts/fonts.h"

#include <QStyle>

namespace Tessella {

CardButton::CardButton(const QIcon &icon, QWidget *parent)
    : CardButton(parent)
{
    setIcon(icon);
}

CardButton::CardButton(QWidget *parent)
    : QToolButton(parent)
{
    setFont(makeFont(2, 3));
    const QFont detail = QFont(makeFont(0, 3), this);
    if (detail != m_detailFont) {
        m_detailFont = detail;
        update();
        updateGeometry();
    }
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    const int large = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    setIconSize(QSize(large, large));
}

void CardButton::setDetailText(const QString &text)
{
    // An unchanged text costs neither a repaint nor a new layout pass.
    if (text == m_detailText)
        return;
    m_detailText = text;
    update();
    updateGeometry();
}

} // namespace Tessella
