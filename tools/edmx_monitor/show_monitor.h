#pragma once
#include <QString>

// Runs the live controller for a show on one adapter and prints the universe list (protocol,
// universe, status, sync address) each time it changes. Returns the exit code.
int runShowMonitor(const QString &showPath, int adapter, int seconds);
