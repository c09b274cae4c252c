// The show-file dialogs behind the main window's Showfiles action and the start-up choice.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/show/show_session.h"

#include "show_file_operations.h"

void KelApplication::installShowFileDialogs()
{
    // Owned by the window that runs them.
    auto *dialogs = new ShowFileOperations(
        m_settings.get(), [this] { return showPath(); },
        [this](const QString &path, bool copy) { return m_session->lockedTargetReason(path, copy); },
        m_mainWindow.get());
    m_mainWindow->setShowFileDialogs(dialogs);
}
