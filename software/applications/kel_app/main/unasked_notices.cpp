#include "kel_app/main/unasked_notices.h"

#include "pylon_core/log/log.h"

#include <QStatusBar>
#include <QTimer>

UnaskedNotices::UnaskedNotices(QStatusBar *bar, QObject *parent)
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
    spell.end->start();
    spell.lasting = lasting;
    spell.shownAt = ++m_posts;
    const auto seen = spell.more.find(subject);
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
}

void UnaskedNotices::logMore(Spell &spell, const QString &title)
{
    for (auto &[subject, more] : spell.more) {
        if (more > 0)
            Pylon::logPrint(Pylon::LogSystemWarning, "%s: %d more times (%s)", title.toUtf8().constData(), more,
                            subject.toUtf8().constData());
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
    const QString line = spell.line;
    spell.end->deleteLater();
    m_spells.erase(found);
    // The line stays a while after the last refusal, for an operator who looks up late.
    if (m_bar && m_bar->currentMessage() == line) {
        if (keepLine)
            m_bar->showMessage(line, kShownAfterMs);
        else
            m_bar->clearMessage();
    }
}

void UnaskedNotices::giveBackLine()
{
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
