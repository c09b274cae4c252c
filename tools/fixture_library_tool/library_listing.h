#pragma once

class QStringList;
class QTextStream;

// Loads device-type library folders in the order given (the installed folder first, then
// the user folder, as the program does) and prints the fixture types the library then
// holds and every message the loader produced. False when a folder failed to load.
bool printLibrary(const QStringList &folders, QTextStream &out);
