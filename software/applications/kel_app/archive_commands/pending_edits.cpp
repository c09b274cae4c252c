#include "kel_app/archive_commands/pending_edits.h"

#include "kel_app/archive_commands/archive_commands.h"

#include <QObject>

#include <algorithm>
#include <vector>

namespace PendingEdits {

namespace {

std::vector<Registration *> &registered()
{
    static std::vector<Registration *> editors;
    return editors;
}

// A held edit commits as a step, and the step's push asks for held edits first: the editors
// already being asked are not asked again from inside.
bool g_committing = false;

// Holds a registration for as long as its owner lives.
class OwnedRegistration : public QObject
{
public:
    OwnedRegistration(QObject *owner, std::function<bool()> commit)
        : QObject(owner), m_registration(std::move(commit), owner)
    {
    }

private:
    Registration m_registration;
};

} // namespace

Registration::Registration(std::function<bool()> commit, const void *editor)
    : m_commit(std::move(commit)), m_editor(editor ? editor : this)
{
    registered().push_back(this);
}

Registration::~Registration()
{
    auto &editors = registered();
    editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
}

void registerFor(QObject *owner, std::function<bool()> commit)
{
    new OwnedRegistration(owner, std::move(commit));
}

void commitAll() { commitAllBut(nullptr); }

bool isCommitting() { return g_committing; }

void commitAllBut(const void *editor)
{
    // Inside a step nothing can be recorded: a held edit committed now would be refused and lost.
    if (g_committing || ArchiveCommands::isRunningStep())
        return;
    // Reset however the commits end: a step that throws leaves later held edits committable.
    struct Committing
    {
        Committing() { g_committing = true; }
        ~Committing() { g_committing = false; }
    } committing;
    // Each pass can only hand a value on to another editor, so there are never more passes
    // than editors; the bound keeps an editor that always claims a held edit from hanging.
    const size_t passes = registered().size() + 1;
    for (size_t pass = 0; pass < passes; ++pass) {
        bool held = false;
        // A commit may close or open an editor: each one still registered is asked once a pass.
        const std::vector<Registration *> editors = registered();
        for (Registration *other : editors) {
            const auto &now = registered();
            if (std::find(now.begin(), now.end(), other) == now.end() || other->m_editor == editor)
                continue;
            if (other->m_commit && other->m_commit())
                held = true;
        }
        if (!held)
            break;
    }
}

} // namespace PendingEdits
