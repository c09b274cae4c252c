#pragma once

#include <QString>

// Texts fixed by the build: shown by the about dialog and the main window.
namespace BuildInfo {

QString buildDate();
QString commitId();
QString buildTime();

} // namespace BuildInfo
