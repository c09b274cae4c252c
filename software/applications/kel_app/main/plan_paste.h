#pragma once

// The arithmetic of pasting copied fixtures: the numbers they get and the place they land.
// Numbers and bounds come from the clipboard, which any program can fill: values that are no
// numbers, or far out of range, never reach the loops.

#include <QRectF>
#include <QStringList>
#include <QVector>

#include <functional>

namespace PlanPaste {

// New numbers for copied ones: the lowest copied number (base) goes to the first free number
// at or above start, the others keep their distance from it, skipping numbers the show uses
// (taken: usedCount numbers) and numbers given earlier in the same paste. Each search looks at
// no more numbers than are used: empty when one finds none free (taken says yes to all). Where
// the distances would run past the highest fixture number (a start past it included), the
// copies take the free numbers from start on, in their order; when those run out, the first
// free numbers below start, and tookNumbersBelow says so.
QVector<double> renumber(const QVector<double> &numbers, double base, double start,
                         const std::function<bool(double)> &taken, size_t usedCount,
                         bool *tookNumbersBelow = nullptr);

// The group name, or the first of "<name> Copy", "<name> Copy 2", ... not in use.
QString uniqueGroupName(const QString &name, const QStringList &used);

// Where copied content of the given bounds lands inside the workspace: at the requested
// point when it fits there, else at the first free place scanning right then down from the
// bounds' own place, moved inside the workspace's top-left edges (areaFree says whether plan
// items cover an area), else 10 pixel pitches away from the original, else on the original.
QPointF position(const QRectF &bounds, const QRectF &workspace, const QPointF *requested,
                 const std::function<bool(const QRectF &)> &areaFree, double pixelPitch);

} // namespace PlanPaste
