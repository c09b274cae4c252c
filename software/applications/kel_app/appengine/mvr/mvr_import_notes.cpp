/*
 * Builds the texts an MVR import shows before it runs: refusals when it would go past the fixture
 * or light control limit, and notes on show fixtures that keep their places or move. importNotes
 * starts with the limits, which are counted from the prepared rows, then plans the placement under
 * the chosen preferences and words its result. Where fixtures are kept, it plans again under the
 * other scaling modes to find advice that holds.
 */
#include "kel_app/appengine/mvr/mvr_import_notes.h"

#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/appengine/mvr/mvr_notice_list.h"
#include "kel_app/main/services/controller_model.h"

#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>

namespace MvrImport {

namespace {

QString pageText(const char *text)
{
    // Translations are filed by context, so a text moved to another context shows untranslated
    // until its translation moves too.
    return QCoreApplication::translate("QWizardPage", text);
}

QStringList limitRefusals(const ImportPreparation &preparation)
{
    // The two limits are checked apart from each other: an import past both gets two texts.
    QStringList refusals;
    const FixtureRoom room = fixtureRoom(preparation);
    if (room.over() > 0) {
        const QString removeFirst = removeFirstText(room);
        // Each arg() fills the lowest marker left, so the calls must follow the order %1 to %4.
        // The advice on what to remove is joined on afterwards, so a percent sign in it is not
        // taken for a marker.
        refusals << pageText("The show can take %1 more fixtures (the fixture limit is %2): the %3 new fixtures are %4 too "
                       "many. Untick Add or Swap rows, or delete fixtures from the show first: an import past the "
                       "limit is refused and imports nothing.")
                            .arg(room.room)
                            .arg(Platform::maxFixtures())
                            .arg(room.adding)
                            .arg(room.over())
                + (removeFirst.isEmpty() ? QString() : QLatin1Char(' ') + removeFirst);
    }
    const ControlRoom controls = controlRoom(preparation);
    if (controls.over() > 0)
        refusals << pageText("The show can take %1 more light controls (the limit is %2; an Update's patch takes the place "
                       "of the fixture's own control): this import makes %3, %4 too many. Untick Import Patch or "
                       "Update Patch of rows, or delete light controls from the show first: an import past the limit "
                       "is refused and imports nothing.")
                        .arg(qulonglong(controls.room))
                        .arg(qulonglong(controls.limit))
                        .arg(qulonglong(controls.adding))
                        .arg(qulonglong(controls.over()));
    return refusals;
}

// A move on the plan as the operator reads it, in whole millimetres.
QString moveText(const MovingFixture &moving)
{
    // A move of (1234.6, -20.2) reads as 1235 mm across and -20 mm down: the sign is what tells up
    // from down and left from right.
    return pageText("%1: %2 mm across, %3 mm down")
        .arg(moving.label)
        .arg(qRound64(moving.move.x()))
        .arg(qRound64(moving.move.y()));
}

} // namespace

ImportNotes importNotes(ImportPreparation &preparation, const ShowObjects::MvrPreferences &preferences, int listed)
{
    ImportNotes notes;
    notes.refusals = limitRefusals(preparation);
    const PlacementPlan plan = planPlacement(preparation, preferences);
    if (!plan.kept.isEmpty()) {
        // Only advice that works when followed: a scaling mode under which the file places
        // every one of them. Unticking rows leaves them where they are, as this does.
        QString advice;
        // The lowest mode that works is named. With mode 0 chosen, 1 is tried and then 2; if
        // neither places them all, the note goes out without advice.
        for (uint8_t mode = 0; mode < 3 && advice.isEmpty(); ++mode) {
            if (mode == preferences.scalingMode)
                continue;
            // Only the scaling mode differs from the operator's choice, so the advice holds with
            // the other preferences left as they are.
            ShowObjects::MvrPreferences other = preferences;
            other.scalingMode = mode;
            if (planPlacement(preparation, other).kept.isEmpty())
                advice = QLatin1Char(' ')
                    + pageText("Choose the scaling mode \"%1\" to place them where the file puts them.")
                          .arg(ShowObjects::mvrScaleModeName(mode));
        }
        notes.kept = pageText("The MVR file and the show do not tell where the file puts these fixtures (no clear majority "
                        "of them keeps its place, two readings fit as well, a lone fixture, a move along an axis "
                        "whose scale cannot be told, or the whole layout turned or scaled): they keep their places "
                        "in the show.")
            + advice + QLatin1Char('\n') + listedNames(plan.kept, listed);
    }
    // Both notes can be set at once, as one plan may keep some fixtures and move others.
    if (!plan.moving.isEmpty()) {
        QStringList moves;
        for (const MovingFixture &moving : plan.moving)
            moves << moveText(moving);
        notes.moving = pageText("The MVR file cannot say whether the whole layout moved or only some fixtures did: the "
                          "Update takes the fixtures that keep their places to each other as unmoved and moves these "
                          "by what the file moved them. Untick Update Position of their rows, or cancel, to keep them "
                          "where they are:")
            + QLatin1Char('\n') + listedNames(moves, listed);
    }
    return notes;
}

} // namespace MvrImport
