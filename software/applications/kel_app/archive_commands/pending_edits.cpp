#include "kel_app/archive_commands/pending_edits.h"

#include <algorithm>
#include <vector>

namespace PendingEdits {

namespace {

std::vector<Registration *> &registered()
{
    static std::vector<Registration *> editors;
    return editors;
}

} // namespace

Registration::Registration(std::function<void()> commit) : m_commit(std::move(commit))
{
    registered().push_back(this);
}

Registration::~Registration()
{
    auto &editors = registered();
    editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
}

void commitAll()
{
    // A commit may close or open an editor: each one still registered is asked once.
    const std::vector<Registration *> editors = registered();
    for (Registration *editor : editors) {
        const auto &now = registered();
        if (std::find(now.begin(), now.end(), editor) != now.end() && editor->m_commit)
            editor->m_commit();
    }
}

} // namespace PendingEdits
