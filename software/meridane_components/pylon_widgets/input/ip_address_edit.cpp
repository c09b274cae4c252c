/*
 * Edits a dotted address while keeping two copies of it in step: the numbers in m_octets, which
 * address() packs, and the text of the line edit. Single digits and backspaces change the text
 * first, through the base class, and updateValue then reads the current octet back and reports it.
 * setAddress, paste and clearing a selection over several octets set the numbers first and write
 * the text from there or from the pasted string. Since setText drops the selection, those paths
 * select the current octet again where the user goes on typing. m_edited lasts from the first real
 * change until the focus leaves.
 */
#include "input/ip_address_edit.h"

#include "pylon_core/log/debug_print.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>

namespace {

// Both ends belong to the range. The first also stands in for 0 when a multicast address has its
// first octet emptied.
constexpr int kMulticastFirst = 224;
constexpr int kMulticastLast = 239;

} // namespace

IPAddressEdit::IPAddressEdit(QWidget *parent)
    : IPAddressEdit(0, parent)
{
}

IPAddressEdit::IPAddressEdit(uint32_t address, QWidget *parent)
    : QLineEdit(parent)
{
    // The top byte comes first: 0xC0A80001 is shifted by 24, 16, 8 and 0 and gives 192, 168, 0, 1.
    for (int i = 0; i < 4; ++i)
        m_octets[size_t(i)] = int((address >> (24 - 8 * i)) & 0xFF);
    setDragEnabled(false);
    // Text reaches the editor only through its own keys and checked paste.
    setAcceptDrops(false);
    // An input method commits text without going through keyPressEvent, past the octet rules.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    updateText();
}

void IPAddressEdit::setAddress(uint32_t address)
{
    for (int i = 0; i < 4; ++i)
        m_octets[size_t(i)] = int((address >> (24 - 8 * i)) & 0xFF);
    updateText();
    applyOctetConstraint(0);
}

void IPAddressEdit::setFlag(Flag flag, bool on)
{
    if (on)
        m_flags |= flag;
    else
        m_flags &= uint8_t(~flag);
    // Turning the flag on corrects an address already held; turning it off leaves the octets as
    // they are.
    applyOctetConstraint(0);
}

void IPAddressEdit::updateText()
{
    setText(QStringLiteral("%1.%2.%3.%4").arg(m_octets[0]).arg(m_octets[1]).arg(m_octets[2]).arg(m_octets[3]));
    if (hasFocus()) {
        m_current = 0;
        selectCurrentOctet();
    }
}

IPAddressEdit::Bounds IPAddressEdit::octetBounds(int index) const
{
    PYLON_ASSERT(index < 4);
    const QString t = text();
    int start = 0;
    for (int i = 0; i < index; ++i) {
        const int dot = t.indexOf(QLatin1Char('.'), start);
        if (dot < 0)
            return {t.size(), t.size()};
        start = dot + 1;
    }
    int end = t.indexOf(QLatin1Char('.'), start);
    if (end < 0)
        end = t.size();
    return {start, end};
}

QString IPAddressEdit::octetText(int index) const
{
    const Bounds b = octetBounds(index);
    return text().mid(b.start, b.end - b.start);
}

// The selection ends with the cursor right behind the octet, thus on the next dot; the period key
// relies on that.
void IPAddressEdit::selectCurrentOctet()
{
    const Bounds b = octetBounds(m_current);
    setSelection(b.start, b.end - b.start);
}

// Changes the text alone: the caller brings m_octets in step and restores the selection.
void IPAddressEdit::setOctetText(int index, int value)
{
    const Bounds b = octetBounds(index);
    QString t = text();
    t.replace(b.start, b.end - b.start, QString::number(value));
    setText(t);
}

bool IPAddressEdit::selectNextOctet()
{
    if (m_current >= 3)
        return false;
    // Checked on leaving, not while typing, since 2 and 23 on the way to 239 are out of range
    // themselves.
    applyOctetConstraint(m_current);
    ++m_current;
    selectCurrentOctet();
    return true;
}

void IPAddressEdit::applyOctetConstraint(int index)
{
    if (index != 0 || !(m_flags & Multicast))
        return;
    if (m_octets[0] >= kMulticastFirst && m_octets[0] <= kMulticastLast)
        return;
    // Any number out of range becomes 224, also one above it: 250 does not turn into 239.
    m_octets[0] = kMulticastFirst;
    const bool restoreSelection = hasFocus() && m_current == 0;
    setOctetText(0, kMulticastFirst);
    if (restoreSelection)
        selectCurrentOctet();
}

int IPAddressEdit::zeroFor(int index) const
{
    return index == 0 && (m_flags & Multicast) ? kMulticastFirst : 0;
}

void IPAddressEdit::updateValue()
{
    bool ok = false;
    const int value = octetText(m_current).toInt(&ok);
    // An empty octet keeps its last number, and retyping the same number is not reported as an
    // edit.
    if (!ok || value == m_octets[size_t(m_current)])
        return;
    m_octets[size_t(m_current)] = value;
    m_edited = true;
    emit addressEdited();
}

void IPAddressEdit::focusInEvent(QFocusEvent *event)
{
    // The base goes first: when focus comes by Tab it selects the whole text, and the octet's
    // selection has to replace that.
    QLineEdit::focusInEvent(event);
    if (!m_edited) {
        m_current = 0;
        selectCurrentOctet();
    }
}

void IPAddressEdit::focusOutEvent(QFocusEvent *event)
{
    // Before the base handler, which may emit editingFinished: its listeners then read the
    // corrected first octet.
    applyOctetConstraint(m_current);
    QLineEdit::focusOutEvent(event);
    deselect();
    m_edited = false;
}

void IPAddressEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button pastes the X11 selection: checked as any paste, never inserted as text.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        event->accept();
        if (!isReadOnly())
            pasteText(QApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
    m_current = std::min(3, int(text().left(cursorPosition()).count(QLatin1Char('.'))));
    selectCurrentOctet();
}

void IPAddressEdit::keyPressEvent(QKeyEvent *event)
{
    // Escape belongs to the dialog around the field: it closes it as from any other field.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    // Keys without a branch below end here, so Delete, Cut and Undo never reach the base class,
    // which would edit the text without regard to the octets.
    event->accept();
    if (!m_edited && !isVisible()) {
        m_current = 0;
        selectCurrentOctet();
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Period: {
        const int cursor = cursorPosition();
        // Moves on only from the end of an octet. In the last one no dot follows, and the key does
        // nothing.
        if (cursor < text().size() && text().at(cursor) == QLatin1Char('.'))
            selectNextOctet();
        return;
    }
    case Qt::Key_Right:
        selectNextOctet();
        return;
    case Qt::Key_Left:
        if (m_current != 0) {
            applyOctetConstraint(m_current);
            --m_current;
            selectCurrentOctet();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key is not passed to the base class, so its two signals are sent from here.
        emit returnPressed();
        emit editingFinished();
        return;
    case Qt::Key_Backspace:
        backspace(event);
        return;
    default:
        break;
    }
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9 && event->text().size() == 1)
        typeDigit(event);
}

bool IPAddressEdit::clearOctetsSelectedAcrossDots()
{
    if (!selectedText().contains(QLatin1Char('.')))
        return false;
    const QString t = text();
    const int first = int(t.left(selectionStart()).count(QLatin1Char('.')));
    const int last = std::min(3, int(t.left(selectionEnd()).count(QLatin1Char('.'))));
    bool changed = false;
    for (int i = first; i <= last; ++i) {
        // Compared before the octet is overwritten; a selection of zeros is not reported as an
        // edit.
        changed = changed || m_octets[size_t(i)] != zeroFor(i);
        m_octets[size_t(i)] = zeroFor(i);
    }
    // updateText would send a focused field back to octet 0, but typing has to go on at the first
    // cleared one.
    setText(QStringLiteral("%1.%2.%3.%4").arg(m_octets[0]).arg(m_octets[1]).arg(m_octets[2]).arg(m_octets[3]));
    m_current = first;
    selectCurrentOctet();
    if (changed) {
        m_edited = true;
        emit addressEdited();
    }
    return true;
}

void IPAddressEdit::typeDigit(QKeyEvent *event)
{
    // A selection over several octets is replaced by what is typed, from its first octet on.
    clearOctetsSelectedAcrossDots();
    if (hasSelectedText()) {
        QLineEdit::keyPressEvent(event);
    } else {
        const QString s = octetText(m_current);
        // The octet is full when it is 0, has three digits or would pass 255: after 19 a 2 makes
        // 192 and stays, after 25 a 6 would make 256 and goes to the next octet. That one is
        // selected by then, so the digit replaces its old number.
        if (s == QLatin1String("0") || s.size() >= 3 || (s + event->text()).toInt() > 255) {
            if (!selectNextOctet())
                return; // no octet after the last: the digit is dropped
            QLineEdit::keyPressEvent(event);
        } else {
            QLineEdit::keyPressEvent(event);
        }
    }
    updateValue();
}

void IPAddressEdit::backspace(QKeyEvent *event)
{
    if (clearOctetsSelectedAcrossDots())
        return;
    const int cursor = cursorPosition();
    if (cursor == 0)
        return;
    if (selectedText() == QLatin1String("0")) {
        if (m_current == 0)
            return;
        --m_current;
        setOctetText(m_current, zeroFor(m_current));
        selectCurrentOctet();
        updateValue();
        return;
    }
    if (text().at(cursor - 1) == QLatin1Char('.'))
        return;
    QLineEdit::keyPressEvent(event);
    const int after = cursorPosition();
    if (after == 0 || text().at(after - 1) == QLatin1Char('.')) {
        const bool emptied = after >= text().size() || text().at(after) == QLatin1Char('.');
        if (emptied) {
            QString t = text();
            t.insert(after, QString::number(zeroFor(m_current)));
            setText(t);
            selectCurrentOctet();
        }
    }
    updateValue();
}

void IPAddressEdit::paste()
{
    pasteText(QApplication::clipboard()->text());
}

void IPAddressEdit::pasteText(const QString &pasted)
{
    // Anchored at both ends: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
        "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)")));
    const QRegularExpressionMatch match = pattern.match(pasted);
    // All or nothing: with a space around the address or an octet of 256, field and numbers stay
    // as they were.
    if (!match.hasMatch())
        return;
    // Read as decimal, so a pasted 010 counts as 10.
    for (int i = 0; i < 4; ++i)
        m_octets[size_t(i)] = match.captured(i + 1).toInt();
    setText(pasted);
    m_current = 0;
    selectCurrentOctet();
    // A pasted address is the operator's edit as much as a typed one.
    m_edited = true;
    // Sent for each accepted paste, also of the address already held.
    emit addressEdited();
}

void IPAddressEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // Only what keeps the text a dotted address: copy, the checked paste, select all.
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QLineEdit::tr("&Copy"), this, &QLineEdit::copy, QKeySequence::Copy);
    copyAction->setEnabled(hasSelectedText() && echoMode() == QLineEdit::Normal);
    QAction *pasteAction = menu.addAction(QLineEdit::tr("&Paste"), this, &IPAddressEdit::paste, QKeySequence::Paste);
    // Enabled for any text on the clipboard; whether it is an address is checked when the action
    // runs.
    pasteAction->setEnabled(!isReadOnly() && !QApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    menu.addAction(QLineEdit::tr("Select All"), this, &QLineEdit::selectAll, QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}
