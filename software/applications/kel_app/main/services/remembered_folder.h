#pragma once

// File dialogs that start where the operator last was: in the folder a preference keeps (the
// default file folder when that one is gone), keeping afterwards the folder of the file chosen
// or, when the operator cancelled, the folder the dialog showed last.

#include "kel_app/main/services/preferences_manager.h"

#include <QString>

#include <functional>

namespace RememberedFolder {

// Runs `dialog` with the start folder and returns the file it chose: empty when it was
// cancelled or named a folder rather than a file.
QString ask(PreferencesManager &preferences, PreferencesManager::Preference folder,
            const std::function<QString(const QString &startFolder)> &dialog);

} // namespace RememberedFolder
