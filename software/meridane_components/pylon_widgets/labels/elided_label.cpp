/*
 * Paints one line of text cut to the width of the contents rectangle. Two results are cached: the
 * shortened string with its flag, and the size hint, which is measured from the whole text. A
 * change of text, font or contents rectangle renews the first, empties the second and asks for a
 * new layout and a repaint. A resize concerns the shortened string alone, and painting draws what
 * is cached.
 */
#include "labels/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

ElidedLabel::ElidedLabel(QWidget *parent)
    : ElidedLabel(QString(), parent)
{
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QFrame(parent)
    , m_text(text)
{
    // With the Maximum policy a layout may squeeze the label below its hint but does not stretch
    // it past the full text.
    setSizePolicy(QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred, QSizePolicy::Label));
    updateElidedText();
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    textChanged();
}

void ElidedLabel::clear()
{
    if (m_text.isEmpty())
        return;
    m_text.clear();
    textChanged();
}

void ElidedLabel::textChanged()
{
    updateElidedText();
    // An invalid size marks the hint as stale. It is emptied before updateGeometry() so that the
    // layout measures the new text.
    m_sizeHint = QSize();
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == m_elideMode)
        return;
    // ElideNone alone changes minimumSizeHint(), so a switch between the other modes leaves the
    // layout untouched.
    const bool noneInvolved = mode == Qt::ElideNone || m_elideMode == Qt::ElideNone;
    m_elideMode = mode;
    if (noneInvolved)
        updateGeometry();
    updateElidedText();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    update();
}

void ElidedLabel::updateElidedText()
{
    m_elidedText = QFontMetrics(font()).elidedText(m_text, m_elideMode, contentsRect().width());
    m_elided = m_elidedText != m_text;
}

QSize ElidedLabel::sizeHint() const
{
    if (!m_sizeHint.isValid()) {
        const QFontMetricsF metrics(font());
        const QMargins margins = contentsMargins();
        // Rounded up, since a fraction lost would elide a text at its own hint: 40.2 pixels become
        // 41, plus the margins.
        m_sizeHint = QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + margins.left() + margins.right(),
                           static_cast<int>(std::ceil(metrics.height())) + margins.top() + margins.bottom());
    }
    return m_sizeHint;
}

QSize ElidedLabel::minimumSizeHint() const
{
    if (m_elideMode == Qt::ElideNone)
        return sizeHint();
    return QSize(0, static_cast<int>(std::ceil(QFontMetricsF(font()).height())));
}

bool ElidedLabel::event(QEvent *event)
{
    switch (event->type()) {
    // A change of margins moves the contents rectangle without a resize event, so it is handled
    // here.
    case QEvent::ContentsRectChange:
        updateElidedText();
        m_sizeHint = QSize();
        updateGeometry();
        update();
        break;
    case QEvent::ToolTip:
        if (m_elided) {
            const auto *help = static_cast<QHelpEvent *>(event);
            // The text is often a name from outside (a file, a show): the tip, which would take
            // markup in it for rich text, shows it as written, on one line as a plain tip does.
            const QString tip = Qt::mightBeRichText(m_text)
                ? QStringLiteral("<p style=\"white-space:pre\">") + m_text.toHtmlEscaped() + QStringLiteral("</p>")
                : m_text;
            QToolTip::showText(help->globalPos(), tip, this, rect());
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        updateElidedText();
        m_sizeHint = QSize();
        updateGeometry();
        update();
    }
    QFrame::changeEvent(event);
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    // A text that is whole and still fits needs no measuring: with a hint of 100, going from 150
    // to 120 is skipped. An elided one is always redone, as widening may bring back more of it.
    if (event->size().width() < sizeHint().width() || m_elided)
        updateElidedText();
    QFrame::resizeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(m_alignment), palette(), isEnabled(),
                          m_elidedText, foregroundRole());
}
