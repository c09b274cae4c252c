/*
 * Gathers repeated notices into one spell per title, so that a refusal that goes on gives one
 * status line and few log entries. post() opens or extends a spell, and endSpell() logs the
 * counted repeats and closes it after a quiet time or on request. m_spells holds what is running,
 * m_shown what the bar lists, which may stay longer. m_posts numbers posts and quiet ends in one
 * sequence, used for order and to recognise outdated removals.
 */
#include "kel_app/main/unasked_notices.h"

#include "kel_app/main/notice_status_bar.h"
#include "pylon_core/log/log.h"

#include <QTimer>

#include <algorithm>
#include <vector>

UnaskedNotices::UnaskedNotices(NoticeStatusBar *bar, QObject *parent)
    : QObject(parent), m_bar(bar)
{
    if (m_bar) {
        // Queued: the bar finishes telling everyone of the cleared line first.
        connect(m_bar, &QStatusBar::messageChanged, this, [this](const QString &line) {
            if (line.isEmpty())
                QTimer::singleShot(0, this, &UnaskedNotices::giveBackLine);
        });
    }
}

void UnaskedNotices::post(const QString &title, const QString &text, const QString &subject, Lasting lasting)
{
    Spell &spell = m_spells[title];
    if (!spell.end) {
        spell.end = new QTimer(this);
        spell.end->setSingleShot(true);
        spell.end->setInterval(kSpellEndMs);
        connect(spell.end, &QTimer::timeout, this, [this, title] { endSpell(title, true); });
    }
    // Each post restarts the timer, so the quiet time runs from the latest post and not from the
    // first.
    spell.end->start();
    spell.lasting = lasting;
    spell.shownAt = ++m_posts;
    const auto seen = spell.more.find(subject);
    // The first post of a subject is logged at once and repeats are only counted: three posts give
    // one entry now and "2 more times" when logMore() runs.
    if (seen == spell.more.end()) {
        spell.more.emplace(subject, 0);
        if (subject.isEmpty())
            Pylon::logPrint(Pylon::LogSystemWarning, "%s: %s", title.toUtf8().constData(), text.toUtf8().constData());
        else
            Pylon::logPrint(Pylon::LogSystemWarning, "%s: %s (%s)", title.toUtf8().constData(),
                            text.toUtf8().constData(), subject.toUtf8().constData());
    } else {
        ++seen->second;
    }
    if (!subject.isEmpty() && !text.contains(subject) && !spell.subjects.contains(subject))
        spell.subjects << subject;
    // The line names what was refused, so that a refusal that goes on can be found while it does.
    spell.line = spell.subjects.isEmpty() ? tr("%1: %2").arg(title, text)
                                          : tr("%1: %2 (%3)").arg(title, text, spell.subjects.join(QStringLiteral(", ")));
    Shown &shown = m_shown[title];
    // A title keeps its place in the list through repeats, as since is set only for a new line.
    // Clearing endedAt makes a removal timer left from an earlier spell miss.
    if (shown.line.isEmpty())
        shown.since = spell.shownAt;
    shown.line = spell.line;
    shown.endedAt = 0;
    showLines();
    if (m_bar && m_bar->currentMessage() != spell.line)
        m_bar->showMessage(spell.line);
}

void UnaskedNotices::end(const QString &title)
{
    endSpell(title, false);
}

void UnaskedNotices::endAll()
{
    while (!m_spells.empty()) {
        const QString title = m_spells.begin()->first;
        endSpell(title, false);
    }
    m_shown.clear();
    showLines();
}

void UnaskedNotices::logMore(Spell &spell, const QString &title)
{
    for (auto &[subject, more] : spell.more) {
        if (more > 0)
            Pylon::logPrint(Pylon::LogSystemWarning, "%s: %d more times (%s)", title.toUtf8().constData(), more,
                            subject.toUtf8().constData());
        // The subject stays known with its count at zero, so a spell that continues logs just the
        // newer repeats next time.
        more = 0;
    }
}

void UnaskedNotices::endSpell(const QString &title, bool keepLine)
{
    const auto found = m_spells.find(title);
    if (found == m_spells.end())
        return;
    Spell &spell = found->second;
    logMore(spell, title);
    // A cause that lasts until it is said to be over keeps its line and its spell till then.
    if (keepLine && spell.lasting == Lasting::UntilEnded)
        return;
    // The line is copied because erase() ends the life of spell. The timer goes by deleteLater()
    // since this may run inside its own timeout.
    const QString line = spell.line;
    spell.end->deleteLater();
    m_spells.erase(found);
    // The line stays a while after the last refusal, for an operator who looks up late.
    if (keepLine) {
        // If a spell ends as number 5, a new post takes 6 and its end 7, the first timer finds 7
        // and leaves the line alone.
        const qint64 endedAt = ++m_posts;
        m_shown[title].endedAt = endedAt;
        QTimer::singleShot(kShownAfterMs, this, [this, title, endedAt] {
            const auto shown = m_shown.find(title);
            // A newer spell of the kind keeps its line.
            if (shown != m_shown.end() && shown->second.endedAt == endedAt) {
                m_shown.erase(shown);
                showLines();
            }
        });
    } else {
        m_shown.erase(title);
        showLines();
    }
    // The bar is touched only if it still shows this line, so a message from elsewhere stays.
    if (m_bar && m_bar->currentMessage() == line) {
        if (keepLine)
            m_bar->showMessage(line, kShownAfterMs);
        else
            m_bar->clearMessage();
    }
}

void UnaskedNotices::showLines()
{
    if (!m_bar)
        return;
    std::vector<const Shown *> newestFirst;
    for (const auto &entry : m_shown)
        newestFirst.push_back(&entry.second);
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const Shown *a, const Shown *b) { return a->since > b->since; });
    QStringList lines;
    for (const Shown *shown : newestFirst)
        lines << shown->line;
    m_bar->setNotices(lines);
}

void UnaskedNotices::giveBackLine()
{
    // Checked again because this runs a turn of the event loop later, when another message may
    // already be up.
    if (!m_bar || !m_bar->currentMessage().isEmpty())
        return;
    const Spell *newest = nullptr;
    for (const auto &entry : m_spells) {
        const Spell &spell = entry.second;
        if (spell.lasting == Lasting::UntilEnded && (!newest || spell.shownAt > newest->shownAt))
            newest = &spell;
    }
    if (newest)
        m_bar->showMessage(newest->line);
}
