#include "show_number_fields.h"

#include "full_show.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QFile>
#include <QRegularExpression>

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
    static const QStringList texts = {"nan", "inf", "1e308", "-1", "65536", "4294967296"};
    return texts;
}

std::map<ShowNumberField, ShowNumberPlace> firstShowNumbers(const QString &text)
{
    static const QRegularExpression element(
        "<(double|float|u?int(?:8|16|32|64)|QSize|QPoint|QPointF) name=\"([^\"]+)\">([^<]*)</");
    std::map<ShowNumberField, ShowNumberPlace> first;
    std::map<QString, bool> indexed;
    for (auto it = element.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        bool index = false;
        match.captured(2).toUInt(&index);
        if (index && indexed[match.captured(1)])
            continue;
        if (index)
            indexed[match.captured(1)] = true;
        first.emplace(std::make_pair(match.captured(1), match.captured(2)),
                      std::make_pair(match.capturedStart(3), match.capturedLength(3)));
    }
    return first;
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
    const bool pair = field.first.startsWith("QSize") || field.first.startsWith("QPoint");
    QString edited = text;
    edited.replace(place.first, place.second, pair ? value + "," + value : value);
    return edited;
}

}  // namespace ShowObjectsTest
