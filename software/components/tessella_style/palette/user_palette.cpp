/*
 * Stores the brushes in one flat table that copies share until a write, with one mask bit per role
 * that was set explicitly. setBrush marks the bit as it writes, and resolve reads the bits to
 * choose which brushes stay. Indexes out of range are ignored on write and read as an empty brush.
 */
#include "palette/user_palette.h"

#include "style/style.h"

#include <QApplication>

namespace Tessella {

namespace {

bool validGroup(int group) { return group >= 0 && group < UserPalette::GroupCount; }
bool validRole(int role) { return role >= 0 && role < UserPalette::NColourRoles; }

} // namespace

UserPalette::UserPalette()
    : UserPalette(QApplication::style())
{
}

UserPalette::UserPalette(const QStyle *style)
{
    if (const auto *own = qobject_cast<const Style *>(style))
        d = own->palette().user.d;
    else
        d = new Table;
}

const QBrush &UserPalette::brush(int group, int role) const
{
    static const QBrush empty;
    if (!validGroup(group) || !validRole(role))
        return empty;
    // Group 1, role 3 is entry 1 * 28 + 3 = 31.
    return d->brushes[size_t(group) * NColourRoles + size_t(role)];
}

void UserPalette::setBrush(int group, int role, const QBrush &brush)
{
    if (!validGroup(group) || !validRole(role))
        return;
    // The bit covers the role in all three groups: after one group is set, resolve keeps this
    // palette's brushes for the other two as well.
    m_mask |= 1u << role;
    d->brushes[size_t(group) * NColourRoles + size_t(role)] = brush;
}

void UserPalette::setBrush(int role, const QBrush &brush)
{
    if (!validRole(role))
        return;
    m_mask |= 1u << role;
    for (int group = 0; group < GroupCount; ++group)
        d->brushes[size_t(group) * NColourRoles + size_t(role)] = brush;
}

bool UserPalette::operator==(const UserPalette &other) const
{
    return sharesTableWith(other) || d->brushes == other.d->brushes;
}

UserPalette UserPalette::resolve(const UserPalette &other) const
{
    // With nothing to merge, the result shares the other's table and no brush is copied.
    if (m_mask == 0 || (m_mask == other.m_mask && *this == other)) {
        UserPalette result = other;
        result.m_mask = m_mask;
        return result;
    }
    UserPalette result = *this;
    result.m_mask = m_mask | other.m_mask;
    for (int role = 0; role < NColourRoles; ++role) {
        if (m_mask & (1u << role))
            continue;
        for (int group = 0; group < GroupCount; ++group)
            result.d->brushes[size_t(group) * NColourRoles + size_t(role)] = other.brush(group, role);
    }
    return result;
}

} // namespace Tessella
