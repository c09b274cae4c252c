#pragma once

// Every icon of the program by a fixed integer id. Each icon is built on its first request
// and shared from then on: copies share one engine and its cached renderings.

#include <QIcon>

namespace Icons {

constexpr int kIconCount = 146;
constexpr int kWindowIcon = 83;

// An empty icon for ids outside the list (negative ones included); nothing is cached for them.
QIcon icon(int id);

// The file name behind an id, empty for ids outside the list.
const char *fileName(int id);

// Registers the compiled-in icon files (":/icons", ":/dark/icons", ":/light/icons"); a static
// library's resources need this explicit call once at start-up.
void registerResources();

} // namespace Icons
