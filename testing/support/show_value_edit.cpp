/*
 * Edits a show by way of its text form: an outside tool converts the source to text, one part of
 * that text is replaced as a plain string, and the edited text is either the result or is
 * converted again into the target. The edits share one conversion step, and those that work on
 * whole slots also share one search for the slot's text. Nothing here parses the text as a tree,
 * so the searches depend on the tool's exact spelling and indentation. The order is fixed: remove
 * an old output, convert, edit, write, convert back.
 */
#include "support/show_value_edit.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace KelTest {

namespace {

// Success needs the output file to exist, so callers remove `to` beforehand; a file left from an
// earlier run would otherwise pass for a new one. On failure `error` carries what the tool printed
// on both its channels.
bool convert(const QString &showTool, const QString &from, const QString &to, QString *error)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(showTool, {from, QStringLiteral("--summary"), QStringLiteral("--convert"), to});
    // False when the tool did not start or ran longer than 60 seconds; the exit code is trusted
    // only together with this and a normal exit.
    const bool finished = tool.waitForFinished(60000);
    const QString said = QString::fromUtf8(tool.readAll());
    // A show the program refuses is written as it is, and the conversion fails saying so: the
    // hostile shows these edits make are such shows.
    const bool writtenAsItIs =
        tool.exitCode() == 1 && said.contains(QStringLiteral("was written as the show is: the program refuses it"));
    if (finished && tool.exitStatus() == QProcess::NormalExit && (tool.exitCode() == 0 || writtenAsItIs)
        && QFile::exists(to))
        return true;
    *error = QStringLiteral("show_tool %1 --convert %2 failed: %3").arg(from, to, said);
    return false;
}

// The text of a show's slot: where its object's part starts (after the slot's id, sequence
// number and time stamp) and where the slot closes; `found` false when the array or the slot is
// not in the text.
struct SlotText
{
    bool found = false;
    int bodyStart = 0;
    int bodyEnd = 0;
};

SlotText slotText(const QString &content, uint32_t arrayId, uint32_t objectId)
{
    SlotText slot;
    // The id must stand directly before its array, with white space only between them, so the same
    // id elsewhere in the text does not match.
    const QRegularExpression array(QStringLiteral("<uint32 name=\"arrayId\">%1</uint32>\\s*<ArchiveArray>").arg(arrayId));
    const QRegularExpressionMatch arrayMatch = array.match(content);
    if (!arrayMatch.hasMatch())
        return slot;
    const int arrayEnd = content.indexOf(QStringLiteral("</ArchiveArray>"), arrayMatch.capturedEnd());
    // Slots stand at one indentation; the base parts of their objects deeper, without a name.
    const QString open = QStringLiteral("\n            <ObjectBase name=\"%1\">").arg(objectId);
    const int start = content.indexOf(open, arrayMatch.capturedEnd());
    // The search for the slot runs on past the array. If array 3 has no object 7 but array 4 has
    // one, `start` lies behind the end of array 3 and the slot counts as missing.
    if (start < 0 || arrayEnd < 0 || start > arrayEnd)
        return slot;
    const QString stamp = QStringLiteral("<uint32 name=\"TimeStamp\">");
    const int stampAt = content.indexOf(stamp, start);
    const int stampEnd = stampAt < 0 ? -1 : content.indexOf(QLatin1Char('\n'), stampAt);
    // The line break and the twelve spaces belong to the search text, so the deeper closing tags
    // of base parts are passed over. A time stamp found behind this closing tag belongs to a later
    // slot.
    const int close = content.indexOf(QStringLiteral("\n            </ObjectBase>"), start + open.size());
    if (stampEnd < 0 || close < 0 || stampEnd > close)
        return slot;
    slot.found = true;
    // Both ends fall on the start of a line, so a body is whole lines with their line breaks. A
    // slot that closes on the line after its stamp gives two equal positions, an empty body.
    slot.bodyStart = stampEnd + 1;
    slot.bodyEnd = close + 1;
    return slot;
}

} // namespace

// Only the body is copied: the receiving slot keeps its own id, sequence number and time stamp.
bool writeShowWithObjectCopied(const QString &showTool, const QString &source, uint32_t fromArray,
                               uint32_t fromObject, uint32_t toArray, uint32_t toObject, const QString &target,
                               QString *error)
{
    const QFileInfo info(target);
    // A text show is written as edited: show_tool converts no damaged show.
    const bool textTarget = info.suffix() == QStringLiteral("ket");
    const QString text =
        textTarget ? target : info.dir().filePath(info.completeBaseName() + QStringLiteral(".object-copy.ket"));
    QFile::remove(text);
    if (!convert(showTool, source, text, error))
        return false;
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + text;
        return false;
    }
    QString content = QString::fromUtf8(file.readAll());
    file.close();
    // Both ranges are taken from the unedited text; one taken after the replacement could be
    // shifted by the difference in length.
    const SlotText from = slotText(content, fromArray, fromObject);
    const SlotText to = slotText(content, toArray, toObject);
    if (!from.found || !to.found) {
        *error = QStringLiteral("the show's text form lacks array %1 object %2")
                     .arg(from.found ? toArray : fromArray)
                     .arg(from.found ? toObject : fromObject);
        return false;
    }
    // The object is copied out before the replacement, so it does not matter which of the two
    // slots comes first in the text.
    const QString object = content.mid(from.bodyStart, from.bodyEnd - from.bodyStart);
    content.replace(to.bodyStart, to.bodyEnd - to.bodyStart, object);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + text;
        return false;
    }
    file.close();
    if (textTarget)
        return true;
    // The old target goes first so that its existence afterwards proves the conversion. The
    // intermediate text is removed whether or not that conversion worked.
    QFile::remove(target);
    const bool converted = convert(showTool, text, target, error);
    QFile::remove(text);
    return converted;
}

// Unlike the slot edits, this one converts back whatever the target's suffix is.
bool writeShowWithValue(const QString &showTool, const QString &source, const QString &key, const QString &value,
                        const QString &target, QString *error)
{
    const QFileInfo info(target);
    const QString text = info.dir().filePath(info.completeBaseName() + QStringLiteral(".value-edit.ket"));
    QFile::remove(text);
    if (!convert(showTool, source, text, error))
        return false;
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + text;
        return false;
    }
    QString content = QString::fromUtf8(file.readAll());
    file.close();
    // The value runs up to the next "<", which must begin a closing tag, so an element that holds
    // other elements does not match. The key is escaped and matches literally.
    const QRegularExpression element(QStringLiteral("(<\\w+ name=\"%1\">)[^<]*(</)")
                                         .arg(QRegularExpression::escape(key)));
    int found = 0;
    for (auto it = element.globalMatch(content); it.hasNext(); it.next())
        ++found;
    // The replacement below changes every match, so a key found twice is refused here instead of
    // altering two elements.
    if (found != 1) {
        *error = QStringLiteral("the show's text form holds \"%1\" %2 times").arg(key).arg(found);
        return false;
    }
    // A value that starts with a digit is no trouble: with two groups in the pattern, "\10" is
    // read as group 1 followed by "0".
    content.replace(element, QStringLiteral("\\1") + value + QStringLiteral("\\2"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + text;
        return false;
    }
    file.close();
    QFile::remove(target);
    const bool converted = convert(showTool, text, target, error);
    QFile::remove(text);
    return converted;
}

// The callback sees the body only, not the slot's id, sequence number or time stamp. If it returns
// false, the call ends before the edited text is written or converted.
bool writeShowWithSlotEdited(const QString &showTool, const QString &source, uint32_t arrayId, uint32_t objectId,
                             const std::function<bool(QString &body)> &edit, const QString &target, QString *error)
{
    const QFileInfo info(target);
    // A text show is written as edited: converting it back would read it first.
    const bool textTarget = info.suffix() == QStringLiteral("ket");
    const QString text =
        textTarget ? target : info.dir().filePath(info.completeBaseName() + QStringLiteral(".slot-edit.ket"));
    QFile::remove(text);
    if (!convert(showTool, source, text, error))
        return false;
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + text;
        return false;
    }
    QString content = QString::fromUtf8(file.readAll());
    file.close();
    const SlotText slot = slotText(content, arrayId, objectId);
    if (!slot.found) {
        *error = QStringLiteral("the show's text form lacks array %1 object %2").arg(arrayId).arg(objectId);
        return false;
    }
    QString body = content.mid(slot.bodyStart, slot.bodyEnd - slot.bodyStart);
    if (!edit(body)) {
        *error = QStringLiteral("the edit found nothing to change in array %1 object %2").arg(arrayId).arg(objectId);
        return false;
    }
    content.replace(slot.bodyStart, slot.bodyEnd - slot.bodyStart, body);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + text;
        return false;
    }
    file.close();
    if (textTarget)
        return true;
    QFile::remove(target);
    const bool converted = convert(showTool, text, target, error);
    QFile::remove(text);
    return converted;
}

} // namespace KelTest
