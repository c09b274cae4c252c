#include "input/style_input_focus_helper.h"

#include "paint/colour_utils.h"

#include <QEvent>
#include <QWidget>

namespace Tessella {

StyleInputFocusHelper::StyleInputFocusHelper(const Palette &palette, QObject *parent)
    : QObject(parent)
{
    const QBrush activeText = paletteBrush(palette, QPalette::Active, UserPalette::ActiveText);
    const QBrush activeBase = paletteBrush(palette, QPalette::Active, UserPalette::ActiveBase);
    m_focusBrushes = {
        {QPalette::WindowText, activeText},
        {QPalette::Text, activeText},
        {QPalette::Base, activeBase},
        {QPalette::Window, activeBase},
        {QPalette::PlaceholderText, QBrush(Pylon::blendColours(activeText.color(), activeBase.color(), 0.8))},
    };
}

// The focused field is left as it is: the helper goes with its style, and a style goes either
// after unpolishing every widget (a new style, see Style::unpolish) or while the application
// closes, when a palette change would reach a widget whose style is half destroyed.
StyleInputFocusHelper::~StyleInputFocusHelper() = default;

void StyleInputFocusHelper::setFocusWidget(QWidget *widget)
{
    if (widget == m_widget)
        return;
    if (m_widget && !m_overriddenRoles.empty()) {
        m_widget->removeEventFilter(this);
        restorePalette();
    }
    m_widget = widget;
    m_savedPalette = QPalette();
    m_overriddenRoles.clear();
    m_paletteChanged = false;
    if (!widget)
        return;
    applyFocusPalette();
    if (!m_overriddenRoles.empty())
        widget->installEventFilter(this);
}

void StyleInputFocusHelper::applyFocusPalette()
{
    m_savedPalette = m_widget->palette();
    QPalette focused = m_savedPalette;
    for (const auto &entry : m_focusBrushes) {
        // A colour the widget sets itself wins over the focus colour.
        if (m_savedPalette.isBrushSet(QPalette::Active, entry.first))
            continue;
        focused.setBrush(QPalette::Active, entry.first, entry.second);
        m_overriddenRoles.insert(entry.first);
    }
    if (!m_overriddenRoles.empty())
        m_widget->setPalette(focused);
}

void StyleInputFocusHelper::restorePalette()
{
    QPalette result = m_savedPalette;
    if (m_paletteChanged) {
        // Keep what others changed while the field had focus; drop only the focus brushes.
        const QPalette current = m_widget->palette();
        for (int group : {QPalette::Active, QPalette::Disabled, QPalette::Inactive}) {
            const auto g = static_cast<QPalette::ColorGroup>(group);
            for (int r = 0; r <= QPalette::PlaceholderText; ++r) {
                const auto role = static_cast<QPalette::ColorRole>(r);
                const QBrush &brush = current.brush(g, role);
                const bool overridden = g == QPalette::Active && m_overriddenRoles.count(role) != 0;
                const QBrush &reference = overridden ? m_focusBrushes.at(role) : m_savedPalette.brush(g, role);
                if (brush != reference)
                    result.setBrush(g, role, brush);
            }
        }
    }
    m_widget->setPalette(result);
}

bool StyleInputFocusHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::PaletteChange)
        m_paletteChanged = true;
    return false;
}

} // namespace Tessella
