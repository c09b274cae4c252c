#pragma once

// The folder a file dialog showed when it closed, accepted or cancelled: callers that
// remember where the operator last looked read it after asking. The handler in use sets it.

#include <QString>

namespace Pylon {
namespace Prompt {

QString lastDialogFolder();
void setLastDialogFolder(const QString &folder);

} // namespace Prompt
} // namespace Pylon
