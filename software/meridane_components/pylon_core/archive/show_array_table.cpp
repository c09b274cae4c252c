#include "pylon_core/archive/show_array_table.h"

namespace Archive {

const ArrayTableRow *showArrayTable()
{
    // The names stay empty: they are the keys of the array groups in a single show
    // file. The folder form uses the short names of the fifth column instead. The last marks
    // the arrays every show of every version holds.
    static const ArrayTableRow table[] = {
        {0, 0x80000000u, "", 13, "singletons", true},
        {1, 0x80000000u, "", 2000, "fixtures", true},
        {6, 0x80000000u, "", 100, "groups", true},
        {2, 0x80000000u, "", 100, "variables"},
        {3, 0x80000000u, "", 1024, "controls"},
        {4, 0x80000000u, "", 100, "gammas"},
        {5, 0x80000000u, "", 51, "presets", true},
        {7, 0x80000000u, "", 1024, "obsolete"},
        {11, 0x80000000u, "", 2000, "colourcontrols"},
        {12, 0x80000000u, "", 50, "motioncontrols"},
        {8, RuntimeArrayFlags, "", 8192, "nodes"},
        {13, RuntimeArrayFlags, "", 2000, "onlinefixtures"},
        {-1, 0, "", 0, ""},
    };
    return table;
}

DatabaseConfig showDatabaseConfig(const QString &binarySuffix)
{
    DatabaseConfig config;
    config.name = QStringLiteral("Tessella");
    config.singleFile = true;
    config.binary = true;
    config.binarySuffix = binarySuffix;
    config.textSuffix = QStringLiteral("ket");
    config.indexFileName = QStringLiteral(".tessella");
    config.version = ShowFileVersion;
    config.autoSaveInterval = 1000;
    return config;
}

} // namespace Archive
