#pragma once

// What the main window's plan edit actions do: grouping, locking, deleting, splitting,
// flipping and the selection shortcuts. Each works on the snapshot the open menu was built for,
// else on the program's current selection, and changes the show through one undoable command.
// Actions refuse silently: a wrong page, selection kind or locked object changes nothing.

#include "plan_selection.h"
#include "show_objects/objects/creation/fixture_create_info.h"

#include <QList>
#include <QVector>

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

class PlanEditActions
{
public:
    // The main window's View values that the actions look at.
    enum View : int { NoView = 0, SetupView = 1, CalibTweakerView = 6, EdgeCompensationView = 8 };

    void setView(int view) { m_view = view; }
    int view() const { return m_view; }
    // Set while the Fixture Adjuster or Edge Compensation page is current.
    void setCalibrationMode(bool on) { m_calibrationMode = on; }
    bool calibrationMode() const { return m_calibrationMode; }
    // The snapshot of the open context menu; none in between menus.
    void setContextSelection(std::optional<PlanSelection> selection) { m_context = std::move(selection); }
    const std::optional<PlanSelection> &contextSelection() const { return m_context; }

    // The context snapshot when it holds ids, else the current selection (empty without a
    // selection manager).
    PlanSelection snapshot() const;

    void group();
    void ungroup();
    // Does nothing while focus is in a field where Delete edits text (spin box, line edit).
    void deleteSelection(const QWidget *focus);
    // Ctrl+L and Ctrl+F: fixtures or groups, by the snapshot's kind.
    void lockSelection(bool lock);
    void lockFixtures(bool lock);
    void lockGroups(bool lock);
    void toggleFixtureLock();
    void toggleGroupLock();
    void split(bool split);
    void flip(bool vertical);
    // The flexible layout and adjustment-source records of the clipboard. Paste Layout shows
    // its one refusal over the parent.
    void copyLayout();
    void pasteLayout(QWidget *parent);
    void copyAdjustmentData();

    // Copy and Paste of loose fixtures or whole groups on the Setup page through the plan
    // clipboard record; a pasted group is made anew with its fixtures in one undoable step.
    // The paste lands at the requested point, else at the first place the plan reports free
    // (areaFree), and its numbers start at the first free one from nextNumber.
    void copy(const QUuid &session);
    // Fixtures copied in another show may keep their numbers: keepNumbers is asked whether
    // any of them is taken here and answers keep, renumber or (none) cancel. Without it, and
    // within one show, the paste renumbers. Returns what the operator is told beside the paste
    // (copies that took numbers below nextNumber), or why nothing was pasted (a copied type
    // this show does not allow, too few free numbers, an unreadable record; also logged), else
    // nothing.
    using KeepNumbersQuestion = std::function<std::optional<bool>(bool clash)>;
    QString paste(const QUuid &session, const std::optional<QPointF> &requested,
                  const std::function<bool(const QRectF &)> &areaFree, double nextNumber,
                  const KeepNumbersQuestion &keepNumbers = {});

    // Mirrors the free-pixel layers of the selected fixtures, each the other way round.
    void mirror();
    // Every fixture (or device) of the one type the selection shares.
    void selectSameType();
    // Switches the lowest selected flexible pixel on or off.
    void toggleDot();

    void selectAll();
    void selectNext();
    void selectPrevious();

    // Fixtures from records, one undoable step; their ids.
    static QList<uint32_t> createFixtures(const QVector<ShowObjects::FixtureCreateInfo> &records);

private:
    bool onSetupPage() const { return m_view == SetupView; }
    void selectAdjacent(bool next);
    void selectAllForEdgeCompensation();

    int m_view = NoView;
    bool m_calibrationMode = false;
    std::optional<PlanSelection> m_context;
};
