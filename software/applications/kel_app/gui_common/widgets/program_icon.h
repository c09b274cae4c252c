#pragma once

#include <QIcon>

// The program's icon of that file name from the icon registry; empty when unknown.
QIcon programIcon(const char *fileName);
