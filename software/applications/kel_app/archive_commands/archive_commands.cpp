#include "archive_commands/archive_commands.h"

#include "archive_commands/archive_command.h"
#include "kel_app/archive_commands/pending_edits.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QObject>
#include <QUndoStack>

#include <memory>
#include <utility>

namespace {

QUndoStack *g_stack = nullptr;
bool g_firstExecution = false;
CommandRefusal g_lastRefusal;
uint64_t g_refusalSerial = 0; // of the last refusal reported
uint64_t g_saidSerial = 0;    // of the last refusal a page read to say it
bool g_byOperator = false;
ArchiveCommands::RefusalListener g_refusalListener;

// What the front end is doing: a step runs and commits (a push, an undo or a redo), and
// whether that step walks the history. Handlers that hear the commit run inside it.
enum class Activity { Idle, Pushing, Walking };
Activity g_activity = Activity::Idle;

class ActivityScope
{
public:
    explicit ActivityScope(Activity activity) : m_before(g_activity) { g_activity = activity; }
    ~ActivityScope() { g_activity = m_before; }
    ActivityScope(const ActivityScope &) = delete;
    ActivityScope &operator=(const ActivityScope &) = delete;

private:
    Activity m_before;
};

// What the stack holds for one command. The front end runs the command itself before it moves
// the stack, so the entry ignores the one call of the stack that follows.
class StackEntry : public QUndoCommand
{
public:
    explicit StackEntry(ArchiveCommand *command) : QUndoCommand(command->text()), m_command(command)
    {
        m_skip = true; // the push that follows the first run
    }

    ArchiveCommand *command() const { return m_command.get(); }
    void skipNextCall() { m_skip = true; }
    // A step whose run the archive refused: the front end passes over it from then on.
    bool isSpent() const { return m_spent; }
    void spend() { m_spent = true; }

    void redo() override
    {
        if (!takeSkip() && !m_spent)
            m_command->redo();
    }
    void undo() override
    {
        if (!takeSkip() && !m_spent)
            m_command->undo();
    }
    int id() const override { return m_command->id(); }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *entry = dynamic_cast<const StackEntry *>(other);
        if (m_spent || !entry || !m_command->mergeWith(entry->command()))
            return false;
        setText(m_command->text());
        return true;
    }

private:
    bool takeSkip()
    {
        const bool skip = m_skip;
        m_skip = false;
        return skip;
    }

    std::unique_ptr<ArchiveCommand> m_command;
    bool m_skip = false;
    bool m_spent = false;
};

StackEntry *entryAt(int index)
{
    if (!g_stack || index < 0 || index >= g_stack->count())
        return nullptr;
    return dynamic_cast<StackEntry *>(const_cast<QUndoCommand *>(g_stack->command(index)));
}

struct FirstExecutionScope
{
    FirstExecutionScope() { g_firstExecution = true; }
    ~FirstExecutionScope() { g_firstExecution = false; }
};

// Commands keep the show's pixel total up to date as they run; a change the archive refuses
// is discarded, and the total must go back with it.
class ShowPixelCountGuard
{
public:
    ShowPixelCountGuard() : m_before(ShowObjects::totalPixelCount().load()) {}
    void restore() const { ShowObjects::totalPixelCount().store(m_before); }

private:
    uint64_t m_before;
};

enum class Direction { Undo, Redo };

void run(ArchiveCommand *command, Direction direction)
{
    if (direction == Direction::Undo)
        command->undo();
    else
        command->redo();
}

// The operator's explanation when a lock keeps a recorded step from running now; empty when
// nothing holds it.
QString lockRefusal(const StackEntry &entry, Direction direction)
{
    QString reason = entry.command()->lockedReason();
    if (reason.isEmpty() && direction == Direction::Redo)
        reason = entry.command()->redoRefusal();
    if (reason.isEmpty())
        return QString();
    const QString message = direction == Direction::Undo
        ? QObject::tr("\"%1\" was not undone. %2").arg(entry.text(), reason)
        : QObject::tr("\"%1\" was not redone. %2").arg(entry.text(), reason);
    Pylon::logPrint(Pylon::LogSystemWarning, "%s", message.toUtf8().constData());
    return message;
}

// Runs one direction of a recorded command in its own context and commits; false when the
// archive refused the change, which is then gone. A swap command hands its held values to the
// change it makes, so a commit refused after the run would lose them: undo and redo therefore
// keep other threads from committing between their run and their commit (another thread's
// conflicting commit is refused instead, and that thread sees the refusal).
bool runAndCommit(ArchiveCommand *command, Direction direction)
{
    const ActivityScope walking(Activity::Walking);
    Pylon::RecursiveMutexLocker noCommitsMeanwhile(&Archive::getDatabase(0).contextsLock());
    Archive::ChangeContext context(0);
    const ShowPixelCountGuard pixelCount;
    try {
        run(command, direction);
        context.commit();
    } catch (const Archive::archive_exception &) {
        context.discard();
        pixelCount.restore();
        return false;
    }
    return true;
}

// The operator's explanation when the archive refused a recorded step; the step is passed
// over from then on, so that the steps before it (or after it) can still be reached.
QString runRefusal(StackEntry &entry, Direction direction)
{
    entry.spend();
    const QString message = direction == Direction::Undo
        ? QObject::tr("\"%1\" could not be undone.").arg(entry.text())
        : QObject::tr("\"%1\" could not be redone.").arg(entry.text());
    Pylon::logPrint(Pylon::LogSystemWarning, "%s", message.toUtf8().constData());
    return message;
}

// Moves the stack's index over the entry without running its command again.
void passOver(StackEntry &entry, Direction direction)
{
    const ActivityScope walking(Activity::Walking);
    entry.skipNextCall();
    if (direction == Direction::Undo)
        g_stack->undo();
    else
        g_stack->redo();
}

// Refuses what a handler pushes while a step runs and commits.
bool refusedWhileRunning(const ArchiveCommand &command)
{
    if (g_activity == Activity::Idle)
        return false;
    Pylon::logPrint(Pylon::LogSystemWarning, "\"%s\" was not recorded: another step is running.",
                    command.text().toUtf8().constData());
    return true;
}

// A command's stated refusal goes back to whoever pushed it, and to the log.
void reportRefusal(const CommandRefusal &refusal)
{
    if (refusal.isEmpty())
        return;
    g_lastRefusal = refusal;
    ++g_refusalSerial;
    Pylon::logPrint(Pylon::LogSystemWarning, "%s: %s", refusal.title.toUtf8().constData(),
                    refusal.text.toUtf8().constData());
    if (g_refusalListener)
        g_refusalListener(refusal, g_refusalSerial, g_byOperator);
}

QString walk(Direction direction)
{
    if (!g_stack || g_activity != Activity::Idle)
        return QString();
    // An edit still held back is a step of its own, taken before this one moves.
    PendingEdits::commitAll();
    StackEntry *entry = entryAt(direction == Direction::Undo ? g_stack->index() - 1 : g_stack->index());
    if (!entry)
        return QString();
    if (entry->isSpent()) {
        passOver(*entry, direction);
        return QString();
    }
    const QString refusal = lockRefusal(*entry, direction);
    if (!refusal.isEmpty())
        return refusal;
    if (!runAndCommit(entry->command(), direction)) {
        const QString message = runRefusal(*entry, direction);
        passOver(*entry, direction);
        return message;
    }
    passOver(*entry, direction);
    entry->command()->executed(direction == Direction::Undo);
    return QString();
}

} // namespace

namespace ArchiveCommands {

void setUndoStack(QUndoStack *stack) { g_stack = stack; }

QUndoStack *undoStack() { return g_stack; }

StackScope::StackScope(QUndoStack *stack) : m_before(g_stack) { g_stack = stack; }

StackScope::~StackScope() { g_stack = m_before; }

bool isFirstExecution() { return g_firstExecution; }

bool isWalkingHistory() { return g_activity == Activity::Walking; }

bool isRunningStep() { return g_activity != Activity::Idle; }

ArchiveCommand *command(int index)
{
    StackEntry *entry = entryAt(index);
    return entry ? entry->command() : nullptr;
}

CommandRefusal lastRefusal()
{
    if (!g_lastRefusal.isEmpty())
        g_saidSerial = g_refusalSerial;
    return g_lastRefusal;
}

void setRefusalListener(RefusalListener listener) { g_refusalListener = std::move(listener); }

bool refusalSaid(uint64_t serial) { return g_saidSerial >= serial; }

OperatorScope::OperatorScope(bool byOperator) : m_before(g_byOperator) { g_byOperator = byOperator; }

OperatorScope::~OperatorScope() { g_byOperator = m_before; }

bool push(ArchiveCommand *command)
{
    g_lastRefusal = CommandRefusal();
    if (!g_stack || !command || refusedWhileRunning(*command))
        return false;
    // An edit still held back was made on the show as it is: it lands as a step of its own
    // before this one (a held edit's own push finds nothing more held).
    PendingEdits::commitAll();
    // validate first: a refusal it explains is not made silent by the lock check.
    if (!command->validate()) {
        reportRefusal(command->refusal());
        return false;
    }
    if (!command->lockedReason().isEmpty())
        return false;

    const ActivityScope pushing(Activity::Pushing);
    // Opened outside the guard: a context already open on this thread reaches the caller.
    Archive::ChangeContext context(0);
    const ShowPixelCountGuard pixelCount;
    try {
        FirstExecutionScope first;
        command->redo();
    } catch (const Archive::archive_exception &) {
        context.discard();
        pixelCount.restore();
        return false;
    }
    try {
        context.commit();
    } catch (const Archive::archive_exception &) {
        // Another thread committed a change of an object this command changed. The command
        // is not on the stack yet; the caller frees it.
        context.discard();
        pixelCount.restore();
        return false;
    }

    // From here the command belongs to the stack, merged away or appended.
    QUndoStack *stack = g_stack;
    stack->push(new StackEntry(command));
    if (ArchiveCommand *top = ArchiveCommands::command(stack->index() - 1))
        top->executed(false);
    return true;
}

bool execute(ArchiveCommand *command)
{
    const bool taken = push(command);
    if (!taken)
        delete command;
    return taken;
}

QString undo() { return walk(Direction::Undo); }

QString redo() { return walk(Direction::Redo); }

} // namespace ArchiveCommands
