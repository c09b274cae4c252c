#pragma once

#include <functional>

class QObject;

// Editors that hold an operator's edit back for a moment (a gate while a control moves, a
// short delay before a send, a box that finishes its edit after a pause) register here. The
// edit belongs to what it was made for: it is committed there as a step of its own before
// anything else touches the show, that is before another step, an undo, a redo, a preset
// recall, a save, a close and a page change.
namespace PendingEdits {

// Registered while it lives; `commit` commits the held edit, if any, does nothing else, and
// says whether there was one.
class Registration
{
public:
    // `editor` names the editor for commitAllBut; the registration itself when none is given.
    explicit Registration(std::function<bool()> commit, const void *editor = nullptr);
    ~Registration();
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    friend void commitAllBut(const void *editor);
    std::function<bool()> m_commit;
    const void *m_editor;
};

// A registration that lives as long as `owner`, the editor's name for commitAllBut.
void registerFor(QObject *owner, std::function<bool()> commit);

// Commits every held edit, in the order the editors registered. An edit may hand its value to
// another editor that holds it in turn (a typed box to its model's gate): the editors are asked
// again until none holds anything. Does nothing when called from inside one of the commits.
void commitAll();

// Called as an editor starts to hold a new edit: what the other editors hold was made before it
// and lands first, each as its own step, so that the steps keep the order the operator made them
// in. Does nothing when called from inside one of the commits.
void commitAllBut(const void *editor);

// True while held edits are being committed: a step running now is one of them, and an editor
// still holding its own edit keeps it (it is committed next, as its own step).
bool isCommitting();

} // namespace PendingEdits
