// The show-file dialogs behind the main window's Showfiles action and the start-up choice.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"

#include "show_file_operations.h"

void KelApplication::installShowFileDialogs()
{
    // Owned by the window that runs them.
    auto *dialogs = new ShowFileOperations(m_settings.get(), [this] { return showPath(); }, m_mainWindow.get());
    m_mainWindow->setShowFileDialogs(dialogs);
}
