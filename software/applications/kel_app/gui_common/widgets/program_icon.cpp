/*
 * Finds an icon by walking the registry's ids in order, skipping those without a name; the first
 * exact, case-sensitive match wins.
 */
#include "widgets/program_icon.h"

#include "icon_registry.h"

#include <cstring>

QIcon programIcon(const char *fileName)
{
    for (int id = 0; id < Icons::kIconCount; ++id) {
        const char *name = Icons::fileName(id);
        if (name && std::strcmp(name, fileName) == 0)
            return Icons::icon(id);
    }
    return QIcon();
}
