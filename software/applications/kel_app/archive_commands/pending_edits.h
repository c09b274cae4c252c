#pragma once

#include <functional>

// Editors that hold an operator's edit back for a moment (a gate while a control moves, a
// short delay before a send) register here. The edit belongs to what it was made for: it is
// committed there before the show moves under it or is written, that is before an undo, a
// redo, a preset recall, a save and a close.
namespace PendingEdits {

// Registered while it lives; `commit` commits the held edit, if any, and does nothing else.
class Registration
{
public:
    explicit Registration(std::function<void()> commit);
    ~Registration();
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    friend void commitAll();
    std::function<void()> m_commit;
};

// Commits every held edit, in the order the editors registered.
void commitAll();

} // namespace PendingEdits
