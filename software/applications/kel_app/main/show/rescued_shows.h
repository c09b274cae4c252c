#pragma once

// Shows saved in a folder of the program's own because the folder that held them was gone
// (renamed, moved or removed) when the program was ended from outside, with no one there to
// ask where to save them. The folder lies with the operator's shows, where a person finds it;
// each show saved there is told again at the next start.

#include <QString>
#include <QStringList>

namespace RescuedShows {

// "<documents>/<model>/Rescued shows/"; made by the calls below that write into it.
QString folder();
// An unused name in that folder for the show that was at `show`: "<name> (saved <time>).<ext>".
QString unusedPath(const QString &show);
// Remembers a show saved there, to be told at the next start.
void noteForNextStart(const QString &saved);
// The shows saved there since the last start, forgotten once taken.
QStringList takeNoted();

} // namespace RescuedShows
