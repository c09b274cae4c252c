/*
 * Lets drawing code ask for a colour by role instead of by value. colour() reads from brush(), and
 * the ForRole helpers feed that colour into the choice of a contrasting one.
 */
#pragma once

#include <QBrush>
#include <cstdint>
#include <memory>

namespace Tessella {
// Declared with its underlying type, which makes it complete enough to pass by value without the
// theme header.
enum class Theme : uint8_t;
}

// The plan's 23 colour roles in a light and a dark variant. Immutable and shared: copies
// hold the same array, and the two schemes are built once per process.
class PlanColourScheme
{
public:
    // Sizes the brush array and bounds brush(), so it must stay one above the last role.
    static constexpr int kRoleCount = 23;
    enum Role : int {
        TextPartnerRole = 0,
        PlanBackgroundRole = 1,
        WorkspaceRole = 2,
        SetupForegroundRole = 3,
        SetupAccentRole = 4,
        SelectedRole = 5,
        UnselectedRole = 6,
        OutlineRole = 7,
        GroupSelectedRole = 8,
        HighlightAddressedRole = 9,
        HighlightCandidateRole = 10,
        PartlySelectedRole = 11,
        LiveSelectedOutlineRole = 12,
        LiveOutlineRole = 13,
        EmptyVideoRole = 14,
        MajorGridRole = 15,
        MinorGridRole = 16,
        CurrentPixelRole = 17,
        DisabledPixelRole = 18,
        LabelCandidateRole = 19,
        LabelPartnerRole = 20,
        TextCandidateRole = 21,
        LiveOutsideRole = 22,
    };

    static PlanColourScheme light();
    static PlanColourScheme dark();
    static PlanColourScheme forTheme(Tessella::Theme theme);

    const QBrush &brush(int role) const;
    // An out-of-range role gives the black of a default brush, not an invalid colour.
    QColor colour(int role) const { return brush(role).color(); }
    QColor labelColourOn(const QColor &background) const;
    QColor labelColourForRole(int role) const { return labelColourOn(colour(role)); }
    QColor textColourOn(const QColor &background) const;
    QColor textColourForRole(int role) const { return textColourOn(colour(role)); }

    bool operator!=(const PlanColourScheme &other) const;
    bool operator==(const PlanColourScheme &other) const { return !(*this != other); }

    // Public so that the file-local builder can name it, yet defined only in the source file.
    struct Brushes;

private:
    explicit PlanColourScheme(std::shared_ptr<const Brushes> brushes);
    std::shared_ptr<const Brushes> m_brushes;
};
