#pragma once

#include "pylon_core/archive/database.h"

namespace Archive {

// The program's array table, in the order arrays are saved, read and notified.
const ArrayTableRow *showArrayTable();

// Configuration of the show databases; binarySuffix is "t6show" for the current show
// and "kel" for the database that only reads older shows.
DatabaseConfig showDatabaseConfig(const QString &binarySuffix);

constexpr uint16_t ShowFileVersion = 281;

} // namespace Archive
