#pragma once

#include <QTextStream>

namespace Archive {
class Database;
}

// Writes every array of the database with its slots and, for each object, the
// elements it writes in the text form.
void printShow(const Archive::Database &database, QTextStream &out, bool withObjects);
