#pragma once

// What the operator did not ask for (a console's recall, a timer's, a device's answer) is said in
// the log and the status bar, never in a modal box that would stack behind the next one. One
// notice per kind at a time: while a kind keeps coming, its status line stays and the log names
// each new refusal once, then how many more came when the spell is over.

#include <QObject>
#include <QString>

#include <map>

class QStatusBar;
class QTimer;

class UnaskedNotices : public QObject
{
    Q_OBJECT
public:
    explicit UnaskedNotices(QStatusBar *bar, QObject *parent = nullptr);

    // A refusal of the kind `title` (the title its box would have had); `subject` names what
    // was refused (a preset's name) in the log.
    void post(const QString &title, const QString &text, const QString &subject);
    // What the notices of kind `title` said is over (the show was saved after all): its spell
    // ends and its line goes.
    void end(const QString &title);
    // The show closed: every spell ends here and its line goes with the show it was about.
    void endAll();

    // A spell of one kind ends this long after its last notice.
    static constexpr int kSpellEndMs = 5000;
    // Its status line stays this long after the spell.
    static constexpr int kShownAfterMs = 30000;

private:
    struct Spell
    {
        QTimer *end = nullptr;
        QString line;                 // the status line
        std::map<QString, int> more; // per subject logged, how many came after it
    };
    void endSpell(const QString &title, bool keepLine);

    QStatusBar *m_bar;
    std::map<QString, Spell> m_spells;
};
