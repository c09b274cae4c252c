#include "kel_app/main/unasked_notices.h"

#include "pylon_core/log/log.h"

#include <QStatusBar>
#include <QTimer>

UnaskedNotices::UnaskedNotices(QStatusBar *bar, QObject *parent)
    : QObject(parent), m_bar(bar)
{
}

void UnaskedNotices::post(const QString &title, const QString &text, const QString &subject)
{
    Spell &spell = m_spells[title];
    if (!spell.end) {
        spell.end = new QTimer(this);
        spell.end->setSingleShot(true);
        spell.end->setInterval(kSpellEndMs);
        connect(spell.end, &QTimer::timeout, this, [this, title] { endSpell(title, true); });
    }
    spell.end->start();
    const auto seen = spell.more.find(subject);
    if (seen == spell.more.end()) {
        spell.more.emplace(subject, 0);
        Pylon::logPrint(Pylon::LogSystemWarning, "%s: %s (%s)", title.toUtf8().constData(), text.toUtf8().constData(),
                        subject.toUtf8().constData());
    } else {
        ++seen->second;
    }
    spell.line = tr("%1: %2").arg(title, text);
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

void UnaskedNotices::endSpell(const QString &title, bool keepLine)
{
    const auto found = m_spells.find(title);
    if (found == m_spells.end())
        return;
    Spell &spell = found->second;
    for (const auto &[subject, more] : spell.more) {
        if (more > 0)
            Pylon::logPrint(Pylon::LogSystemWarning, "%s: %d more times (%s)", title.toUtf8().constData(), more,
                            subject.toUtf8().constData());
    }
    // The line stays a while after the last refusal, for an operator who looks up late.
    if (m_bar && m_bar->currentMessage() == spell.line) {
        if (keepLine)
            m_bar->showMessage(spell.line, kShownAfterMs);
        else
            m_bar->clearMessage();
    }
    spell.end->deleteLater();
    m_spells.erase(found);
}
