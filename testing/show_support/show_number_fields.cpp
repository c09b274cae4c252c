/*
 * Finds the numbers or flags in a show's saved text by regular expression and puts one of them to
 * another value. populateNumbersShow fills the open show, savedShowText turns it into text, and
 * firstElements maps each type and name to the offset and length of its value for withShowNumber
 * to replace. Those places hold only for the text that was searched, so each edit must start from
 * that text and not from an edited copy. readShowFile takes a path, so an edited text has to be in
 * a file before it can be read back.
 */
#include "show_number_fields.h"

#include "full_show.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QFile>
#include <QRegularExpression>
#include <QVector>

#include <exception>

namespace ShowObjectsTest {

void populateNumbersShow()
{
    FullShowCounts counts;
    counts.fixtures = 40;
    counts.groups = 2;
    counts.presets = 3;
    counts.colourControls = 4;
    counts.motionControls = 2;
    counts.gammaSettings = 2;
    counts.planLayerKinds = true;
    populateFullShow(counts);
}

const QStringList &hostileNumberTexts()
{
    static const QStringList texts = {"nan", "inf", "1e308", "-1", "65536", "65539", "4294967296"};
    return texts;
}

namespace {

// The first element of each type `number` matches and of each name, as firstShowNumbers tells.
std::map<ShowNumberField, ShowNumberPlace> firstElements(const QString &text, const QRegularExpression &number)
{
    // Every element: a number's type, its name attribute and its value, or any other opening
    // or closing tag. A number without a name is known by its record (the element around it)
    // and its place among that record's numbers without a name: "MotionControl#5".
    static const QRegularExpression element(
        "<(/?)([A-Za-z_][A-Za-z0-9_]*)((?: [^>]*)?)>(?:([^<]*)</\\2>)?");
    static const QRegularExpression named(" name=\"([^\"]+)\"");
    std::map<ShowNumberField, ShowNumberPlace> first;
    std::map<QString, bool> indexed;
    struct Record
    {
        QString name;
        int unnamed = 0;
    };
    // The open elements around the current position, innermost last, each with its own count of
    // unnamed numbers.
    QVector<Record> records;
    for (auto it = element.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString type = match.captured(2);
        if (!match.captured(1).isEmpty()) {
            // A closing tag that does not match the innermost record leaves the stack as it is.
            if (!records.isEmpty() && records.last().name == type)
                records.removeLast();
            continue;
        }
        // A leaf element: its value and its closing tag in the match.
        const bool leaf = match.capturedStart(4) >= 0;
        // A group that took no part reports start -1, while an empty value reports its position
        // with length 0, so <a></a> still counts as a leaf.
        if (!leaf) {
            records.append({type, 0});
            continue;
        }
        if (!number.match(type).hasMatch())
            continue;
        const QRegularExpressionMatch nameMatch = named.match(match.captured(3));
        QString name = nameMatch.captured(1);
        if (name.isEmpty()) {
            if (records.isEmpty())
                continue;
            // The count rises before it is used, so it starts at 1, and only types matched by
            // `number` advance it. A second MotionControl starts again at #1 and so meets the
            // names of the first.
            name = QStringLiteral("%1#%2").arg(records.last().name).arg(++records.last().unnamed);
        }
        bool index = false;
        name.toUInt(&index);
        // A name that parses as a number is an item's index: after uint16 "0", the items "1" and
        // "2" of that type are passed over.
        if (index && indexed[type])
            continue;
        if (index)
            indexed[type] = true;
        // emplace keeps an entry that is already there, so the earliest element in the text wins.
        first.emplace(std::make_pair(type, name), std::make_pair(match.capturedStart(4), match.capturedLength(4)));
    }
    return first;
}

} // namespace

std::map<ShowNumberField, ShowNumberPlace> firstShowNumbers(const QString &text)
{
    // The anchors make the whole type name match: QSize is taken, QSizeF and a plain int are not.
    static const QRegularExpression number("^(double|float|u?int(?:8|16|32|64)|QSize|QPoint|QPointF)$");
    return firstElements(text, number);
}

std::map<ShowNumberField, ShowNumberPlace> firstShowFlags(const QString &text)
{
    static const QRegularExpression flag("^bool$");
    return firstElements(text, flag);
}

QString savedShowText(const QString &path)
{
    Archive::saveDatabaseCopy(path, ShowObjects::CURRENT_SHOW_VERSION, 2, 1, false);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString readShowFile(const QString &path)
{
    // Emptied outside the try: only what is thrown from building the request onwards comes back as
    // text.
    Archive::getDatabase(0).clear();
    try {
        Archive::OpenRequest request;
        request.path = path;
        request.version = ShowObjects::CURRENT_SHOW_VERSION;
        Archive::getDatabase(0).open(request);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

QString withShowNumber(const QString &text, const ShowNumberField &field, const ShowNumberPlace &place,
                       const QString &value)
{
    // The QPoint prefix covers QPointF too; "-1" is written as "-1,-1" for these types.
    const bool pair = field.first.startsWith("QSize") || field.first.startsWith("QPoint");
    QString edited = text;
    edited.replace(place.first, place.second, pair ? value + "," + value : value);
    return edited;
}

}  // namespace ShowObjectsTest
