#pragma once
// What an MVR import says before it runs, with the rows as ticked now and the preferences
// chosen: the limits past which it is refused, and what its Update does with the places of the
// show's fixtures. The wizard's page of rows and the tools say it from here.

#include "kel_app/appengine/mvr/mvr_import_preparation.h"

#include <QString>
#include <QStringList>

namespace ShowObjects {
class MvrPreferences;
}

namespace MvrImport {

struct ImportNotes
{
    // Each limit the import is past: such an import is refused whole and imports nothing.
    QStringList refusals;
    // The show's fixtures the Update leaves where the show has them, as the file and the show do
    // not tell where the file puts them; empty where there are none.
    QString kept;
    // Those it moves where the file cannot say whether the rig or they moved; empty where none.
    QString moving;
};

// Each list is cut after `listed` fixtures (all of them when negative).
ImportNotes importNotes(ImportPreparation &preparation, const ShowObjects::MvrPreferences &preferences, int listed);

} // namespace MvrImport
