/*
 * Draws the labels of one plan item and, on destruction, puts back the pen and transform found at
 * construction. Both label methods set the font first, turn the painter about a rectangle's centre
 * and end in drawTextCentred. The font is not saved, so the last one set stays on the painter.
 * Once a font or turn has changed the painter, m_painterChanged stays set and each later text is
 * laid out again before it is measured.
 */
#include "fixture_draw_context.h"

#include "plan_fixture_item.h"

#include <QPainter>
#include <QStaticText>
#include <cmath>

namespace {
// Labels at or below this many device pixels cannot be read and are not drawn.
constexpr double kReadablePixels = 7.0;
} // namespace

FixtureDrawContext::FixtureDrawContext(QPainter *painter, const PlanFixtureItem &item, const QRectF &rect,
                                       double markerSize, double levelOfDetail)
    : m_painter(painter), m_savedPen(painter->pen()), m_savedTransform(painter->transform()),
      m_rotation(item.itemRotation()), m_rect(rect), m_markerSize(markerSize), m_levelOfDetail(levelOfDetail)
{
}

FixtureDrawContext::~FixtureDrawContext()
{
    m_painter->setPen(m_savedPen);
    m_painter->setTransform(m_savedTransform);
}

void FixtureDrawContext::applyPenColour(const QColor &colour)
{
    // A pen of the right colour but another style is replaced too: with Qt::NoPen no text would
    // appear.
    if (m_painter->pen().color() != colour || m_painter->pen().style() != Qt::SolidLine)
        m_painter->setPen(colour);
}

void FixtureDrawContext::applyFont(const QFont &font)
{
    if (m_painter->font() != font) {
        m_painter->setFont(font);
        m_painterChanged = true;
    }
}

void FixtureDrawContext::rotateUpright(const QRectF &rect)
{
    if (m_rotation == 0)
        return;
    // Moving the origin to the centre and back keeps the centre fixed while the item's own
    // rotation is undone.
    const QPointF centre = rect.center();
    m_painter->translate(centre);
    m_painter->rotate(-m_rotation);
    m_painter->translate(-centre);
    m_painterChanged = true;
}

void FixtureDrawContext::drawTextCentred(QStaticText &text, const QRectF &rect)
{
    // The size read next must belong to the painter's present font, so the layout is renewed
    // first.
    if (m_painterChanged)
        text.prepare(m_painter->transform(), m_painter->font());
    const QSizeF size = text.size();
    m_painter->drawStaticText(QPointF(rect.center().x() - size.width() / 2 + textOffsetX,
                                      rect.center().y() - size.height() / 2),
                              text);
}

void FixtureDrawContext::drawLabel(QStaticText &text, double value, int pixelSize, bool upright, bool visible)
{
    // An infinite value means the fixture has no number. A 14 pixel label at level of detail 0.5
    // gives exactly 7 and is skipped; 15 gives 7.5 and is drawn.
    if (std::isinf(value) || pixelSize * m_levelOfDetail <= kReadablePixels || !visible)
        return;
    QFont font = m_painter->font();
    font.setPixelSize(std::max(1, pixelSize));
    applyFont(font);
    applyPenColour(textColour);
    if (upright) {
        rotateUpright(m_rect);
        textOffsetX = m_markerSize / 2;
    } else {
        // Along the long side of a strip.
        double turn = 0;
        const bool portrait = m_rect.width() / m_rect.height() < 1;
        if (portrait)
            turn = m_rotation < 0 ? 270 : 90;
        else if (m_rotation > 90 || m_rotation < -90)
            turn = 180;
        if (turn != 0) {
            const QPointF centre = m_rect.center();
            m_painter->translate(centre);
            m_painter->rotate(turn);
            m_painter->translate(-centre);
            m_painterChanged = true;
        }
        const bool positive = m_rotation == 0 || (portrait && m_rotation < 0);
        textOffsetX = positive ? m_markerSize / 2 : -m_markerSize / 2;
    }
    if (!upright && m_rect.width() < m_rect.height()) {
        // The text runs along the height once turned: centre it in the turned rectangle.
        const QPointF c = m_rect.center();
        // A strip 2 wide and 8 high around the origin becomes (-4, -1, 8, 2), with the same
        // centre.
        drawTextCentred(text, QRectF(c.x() - m_rect.height() / 2, c.y() - m_rect.width() / 2, m_rect.height(),
                                     m_rect.width()));
    } else {
        drawTextCentred(text, m_rect);
    }
}

void FixtureDrawContext::drawLabels(const QVector<QRectF> &cells, QVector<QStaticText> &texts, int pixelSize,
                                    const QVector<bool> &selectedModules, bool itemSelected)
{
    if (pixelSize * m_levelOfDetail <= kReadablePixels || cells.size() != texts.size())
        return;
    QFont font = m_painter->font();
    font.setPixelSize(std::max(1, pixelSize));
    applyFont(font);
    // Each cell turns about its own centre, so the transform is reset after every cell; otherwise
    // the turns would add up.
    const QTransform base = m_painter->transform();
    for (int i = 0; i < cells.size(); ++i) {
        // A module without an entry in the flags counts as not selected.
        const bool selected = itemSelected || (i < selectedModules.size() && selectedModules[i]);
        applyPenColour(selected ? selectedTextColour : textColour);
        rotateUpright(cells[i]);
        drawTextCentred(texts[i], cells[i]);
        m_painter->setTransform(base);
    }
}
