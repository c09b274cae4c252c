#pragma once

// The style's 28 colour roles beyond QPalette's, in the same three colour groups. Copies
// share one brush table until one of them is changed.

#include <QBrush>
#include <QMetaType>
#include <QPalette>
#include <QSharedData>
#include <QSharedDataPointer>

#include <array>
#include <cstdint>

class QStyle;

namespace Tessella {

class UserPalette
{
    Q_GADGET
public:
    enum ColourRole {
        ActiveBase, ActiveText, HoverBase, Frame, PanelFrame, CellBase, CellAltBase, CellText,
        TableGrid, ViewItemBase, ViewItemAltBase, ViewItemText, ViewItemActiveBase,
        ViewItemActiveText, HeaderBase, HeaderText, SliderBase, ScrollBarBase,
        ScrollBarControlBase, ScrollBarControlFrame, TabBase, IndicatorBase, ArrowIconBase,
        MenuIconBase, AlternateHighlight, Success, Warning, Error, NColourRoles
    };
    Q_ENUM(ColourRole)

    static constexpr int GroupCount = 3; // Active, Disabled, Inactive

    // Shares the table of the application's style when that is the program's style.
    UserPalette();
    explicit UserPalette(const QStyle *style);

    const QBrush &brush(int group, int role) const;
    const QBrush &brush(int role) const { return brush(m_currentGroup, role); }
    QColor color(int role) const { return brush(role).color(); }
    QColor color(int group, int role) const { return brush(group, role).color(); }

    void setBrush(int group, int role, const QBrush &brush);
    void setBrush(int role, const QBrush &brush); // all three groups
    void setColor(int role, const QColor &colour) { setBrush(role, QBrush(colour)); }
    void setColor(int group, int role, const QColor &colour) { setBrush(group, role, QBrush(colour)); }

    uint32_t resolveMask() const { return m_mask; }
    void setResolveMask(uint32_t mask) { m_mask = mask; }
    int currentColorGroup() const { return m_currentGroup; }
    void setCurrentColorGroup(int group) { m_currentGroup = group; }

    // Roles this palette did not set explicitly take the other's brushes.
    UserPalette resolve(const UserPalette &other) const;

    bool sharesTableWith(const UserPalette &other) const { return d.constData() == other.d.constData(); }
    bool operator==(const UserPalette &other) const;
    bool operator!=(const UserPalette &other) const { return !(*this == other); }

private:
    struct Table : QSharedData
    {
        std::array<QBrush, GroupCount * NColourRoles> brushes;
    };
    QSharedDataPointer<Table> d;
    uint32_t m_mask = 0;
    int m_currentGroup = QPalette::Active;
};

} // namespace Tessella

Q_DECLARE_METATYPE(Tessella::UserPalette)
