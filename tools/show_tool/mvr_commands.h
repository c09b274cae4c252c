#pragma once
// show_tool's MVR side: the export with the collection's defaults (no wizard), and the
// import's rows, numbers, positions, rotations and patches printed instead of applied.

#include <QStringList>

class QTextStream;

struct MvrToolSetup
{
    QStringList gdtfFolders;   // installed library first, then the user library
    int mappingMode = -1;      // -1: the show's
    int scalingMode = -1;
    // The import's type choices, as the wizard's type page takes them: "SPEC=TYPE" or
    // "SPEC=TYPE@MODE" maps every entry of the MVR spec onto the device type named TYPE, in its
    // DMX mode MODE (else the one of the file's mode name).
    QStringList typeChoices;
};

// The open show (database 0 of the tool) to an MVR file; false with a message on failure.
bool exportMvr(const QString &target, const MvrToolSetup &setup, QTextStream &out, QTextStream &err);
bool printMvrImport(const QString &file, const MvrToolSetup &setup, QTextStream &out, QTextStream &err);
