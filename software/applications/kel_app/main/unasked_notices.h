#pragma once

// What the operator did not ask for (a console's recall, a timer's, a device's answer) is said in
// the log and the status bar, never in a modal box that would stack behind the next one. One
// notice per kind at a time: while a kind keeps coming, its status line stays and names what it
// refused, the log names each new subject once, then how many more came when the spell is over.
// A notice whose cause lasts until it is said to be over (a show that cannot be saved) keeps its
// line until then; a shorter line of something else that covers it gives it back as it goes.
// Every kind whose line stays is shown at once in the bar, newest first: one never hides another.

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>

class NoticeStatusBar;
class QTimer;

class UnaskedNotices : public QObject
{
    Q_OBJECT
public:
    // How long a kind's line stays: a while after its last notice, or until end() is called.
    enum class Lasting { AfterLast, UntilEnded };

    explicit UnaskedNotices(NoticeStatusBar *bar, QObject *parent = nullptr);

    // A refusal of the kind `title` (the title its box would have had); `subject` names what
    // was refused (a preset's name): the log names it, and the line does where `text` does not.
    void post(const QString &title, const QString &text, const QString &subject, Lasting lasting = Lasting::AfterLast);
    // What the notices of kind `title` said is over (the show was saved after all): its spell
    // ends and its line goes.
    void end(const QString &title);
    // The show closed: every spell ends here and its line goes with the show it was about.
    void endAll();

    // A spell of one kind ends this long after its last notice.
    static constexpr int kSpellEndMs = 5000;
    // Its status line stays this long after the spell, unless it lasts until ended.
    static constexpr int kShownAfterMs = 30000;

private:
    struct Spell
    {
        QTimer *end = nullptr;
        QString line;                 // the status line
        QStringList subjects;         // named in the line, in the order they came
        std::map<QString, int> more; // per subject logged, how many came after it
        Lasting lasting = Lasting::AfterLast;
        qint64 shownAt = 0; // orders the lines given back
    };
    // A kind's line as the bar shows it beside the others.
    struct Shown
    {
        QString line;
        qint64 since = 0;   // its first notice of the spell: the newest kind first, none moving
        qint64 endedAt = 0; // its spell's end, while the line stays after it
    };
    void endSpell(const QString &title, bool keepLine);
    void logMore(Spell &spell, const QString &title);
    // The line of the newest kind still lasting, once nothing else is shown.
    void giveBackLine();
    // Tells the bar every kind's line.
    void showLines();

    NoticeStatusBar *m_bar;
    std::map<QString, Spell> m_spells;
    // Per kind, its line while its spell lasts and for a while after, unless it was ended.
    std::map<QString, Shown> m_shown;
    qint64 m_posts = 0;
};
