/*
 * Builds two fixed palettes of solid brushes and hands out cheap copies that share them. Each
 * palette starts as a list of colours in role order, is turned into a brush array and is then kept
 * in a function-local static. Colour lookups go through brush(), which guards the index.
 */
#include "plan_colour_scheme.h"

#include "paint/colour_utils.h"
#include "theme/theme.h"

#include <array>

struct PlanColourScheme::Brushes
{
    std::array<QBrush, kRoleCount> brushes;
};

namespace {

const QColor kAmber(252, 211, 77);

QColor mix(const QColor &a, const QColor &b)
{
    return Pylon::blendColours(a, b, 0.5);
}

std::array<QColor, PlanColourScheme::kRoleCount> lightColours()
{
    // The position in the list is the role number, so the order must follow the Role enum: index
    // 5, the red (226, 88, 77), is SelectedRole. A list that is too short still compiles and
    // leaves invalid colours at its end.
    return {QColor(255, 255, 255), QColor(238, 239, 240), QColor(229, 231, 233), QColor(66, 72, 78),
            QColor(92, 163, 218), QColor(226, 88, 77), QColor(184, 192, 204), QColor(160, 171, 187),
            QColor(34, 124, 194), mix(kAmber, Qt::black), kAmber, QColor(248, 185, 180),
            QColor(226, 88, 77), QColor(34, 124, 194), QColor(0, 0, 0), QColor(200, 205, 211),
            QColor(66, 72, 78), QColor(127, 186, 17), QColor(0, 0, 0),
            mix(QColor(255, 255, 255), QColor(184, 192, 204)), mix(QColor(60, 65, 71), QColor(184, 192, 204)),
            QColor(60, 65, 71), QColor(60, 65, 71)};
}

std::array<QColor, PlanColourScheme::kRoleCount> darkColours()
{
    // Role order again; roles 8 to 18 hold the same colours as in the light list.
    return {QColor(24, 28, 33), QColor(33, 40, 49), QColor(24, 28, 33), QColor(200, 205, 211),
            QColor(92, 163, 218), QColor(226, 88, 77), QColor(119, 128, 138), QColor(66, 72, 78),
            QColor(34, 124, 194), mix(kAmber, Qt::black), kAmber, QColor(248, 185, 180),
            QColor(226, 88, 77), QColor(34, 124, 194), QColor(0, 0, 0), QColor(200, 205, 211),
            QColor(66, 72, 78), QColor(127, 186, 17), QColor(0, 0, 0),
            mix(QColor(24, 28, 33), QColor(119, 128, 138)), mix(QColor(255, 255, 255), QColor(119, 128, 138)),
            QColor(255, 255, 255), QColor(25, 26, 26)};
}

template <typename Colours>
std::shared_ptr<const PlanColourScheme::Brushes> build(const Colours &colours)
{
    auto brushes = std::make_shared<PlanColourScheme::Brushes>();
    for (int i = 0; i < PlanColourScheme::kRoleCount; ++i)
        brushes->brushes[size_t(i)] = QBrush(colours[size_t(i)], Qt::SolidPattern);
    return brushes;
}

} // namespace

PlanColourScheme::PlanColourScheme(std::shared_ptr<const Brushes> brushes) : m_brushes(std::move(brushes)) {}

PlanColourScheme PlanColourScheme::light()
{
    // Built on the first call; later calls copy only a shared pointer.
    static const PlanColourScheme scheme(build(lightColours()));
    return scheme;
}

PlanColourScheme PlanColourScheme::dark()
{
    static const PlanColourScheme scheme(build(darkColours()));
    return scheme;
}

PlanColourScheme PlanColourScheme::forTheme(Tessella::Theme theme)
{
    // The theme is resolved to a concrete one first, and whatever is not Light then gets the dark
    // scheme.
    return Tessella::resolveTheme(theme) == Tessella::Theme::Light ? light() : dark();
}

const QBrush &PlanColourScheme::brush(int role) const
{
    // Static because a reference to it is returned and must outlive the call.
    static const QBrush empty;
    if (role < 0 || role >= kRoleCount)
        return empty;
    return m_brushes->brushes[size_t(role)];
}

QColor PlanColourScheme::labelColourOn(const QColor &background) const
{
    return Pylon::contrastingColour(colour(LabelPartnerRole), colour(LabelCandidateRole), background);
}

QColor PlanColourScheme::textColourOn(const QColor &background) const
{
    return Pylon::contrastingColour(colour(TextCandidateRole), colour(TextPartnerRole), background);
}

bool PlanColourScheme::operator!=(const PlanColourScheme &other) const
{
    // Copies of one scheme share their array, so this settles the usual comparison without looking
    // at 23 brushes.
    if (m_brushes == other.m_brushes)
        return false;
    return m_brushes->brushes != other.m_brushes->brushes;
}
