#pragma once

namespace ShowObjects {

// Registers the archive type code, name and factory of every show class and
// value record (codes 100 to 158). Safe to call more than once; the program
// calls it during start-up before any show is opened.
void registerShowTypes();

}  // namespace ShowObjects
