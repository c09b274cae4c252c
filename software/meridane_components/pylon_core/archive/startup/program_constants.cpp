/*
 * Supplies shared lookup tables, option lists and strings through accessor functions. Those that
 * return a reference hold their value in a function-local static: the first call builds it, and
 * later calls return the same object. supportedResolutions and resolutionChoices instead return
 * copies that the caller may change, and edgeCompensationIndex looks a name up in the shared map.
 */
#include "pylon_core/archive/startup/program_constants.h"

#include "pylon_core/log/debug_print.h"

#include <QCoreApplication>

namespace {

using Pylon::DisplayMode;

// Pairs each size with each rate, so 2 sizes and 3 rates give 6 modes. The set drops repeats and
// sorts them with DisplayMode's operator<.
std::set<DisplayMode> modesOf(std::initializer_list<std::pair<int32_t, int32_t>> sizes,
                              std::initializer_list<float> rates)
{
    std::set<DisplayMode> modes;
    for (const auto &size : sizes)
        for (float rate : rates)
            modes.insert(DisplayMode{size.first, size.second, rate});
    return modes;
}

// Built on first use, so no other unit's static initialiser can see it half made.
const std::map<int, std::set<DisplayMode>> &supportedResolutionsByVariant()
{
    static const std::map<int, std::set<DisplayMode>> table = [] {
        std::map<int, std::set<DisplayMode>> byVariant;
        // 14 sizes at 5 rates give 70 modes.
        byVariant[0] = modesOf({{800, 600}, {1024, 768}, {1600, 1200}, {2048, 1536}, {1280, 1024},
                                {2560, 2048}, {2048, 1080}, {4096, 2160}, {1920, 1200}, {2560, 1600},
                                {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}},
                               {25, 30, 50, 60, 75});
        byVariant[1] = modesOf({{800, 600}, {1024, 768}, {1280, 1024}, {1280, 720}}, {25, 30, 50, 60, 75});
        // 1920x1080 is added separately because this variant has it without the rate of 75: 4
        // sizes at 5 rates plus 1 size at 4 rates make 24 modes.
        const std::set<DisplayMode> fullHd = modesOf({{1920, 1080}}, {25, 30, 50, 60});
        byVariant[1].insert(fullHd.begin(), fullHd.end());
        return byVariant;
    }();
    return table;
}

// The option lists keep their English source texts: they are marked for translation
// but never translated here, as no translator exists when they are built.
Pylon::OptionList optionList(std::initializer_list<const char *> texts)
{
    Pylon::OptionList list;
    // An item's data is its position in the initialiser, counted from 0, so inserting or
    // reordering texts changes the data of the items that move.
    int data = 0;
    for (const char *text : texts)
        list.append({QString::fromLatin1(text), data++});
    return list;
}

} // namespace

namespace Pylon {

std::set<DisplayMode> supportedResolutions(int variant)
{
    const auto &table = supportedResolutionsByVariant();
    const auto iResolutions = table.find(variant);
    // An unknown variant must not get past this check, since the dereference below would then act
    // on end(); the code relies on fatalError not returning.
    if (iResolutions == table.end())
        fatalError("Assert: 'iResolutions != ::supportedResolutionsByVariant.end()' is FALSE", __LINE__,
                   __FILE__);
    return iResolutions->second;
}

const std::map<QString, int> &edgeCompensationNames()
{
    static const std::map<QString, int> names{
        {QStringLiteral("EdgeCompensationBottom"), 0},
        {QStringLiteral("EdgeCompensationInnerHorizontal"), 1},
        {QStringLiteral("EdgeCompensationInnerVertical"), 2},
        {QStringLiteral("EdgeCompensationLeft"), 3},
        {QStringLiteral("EdgeCompensationRight"), 4},
        {QStringLiteral("EdgeCompensationTop"), 5},
        {QStringLiteral("EndCompensation"), 6},
    };
    return names;
}

// Index 0 is a real result (EdgeCompensationBottom), so callers must test for a value and not for
// non-zero. The match is exact and case sensitive.
std::optional<int> edgeCompensationIndex(const QString &featureName)
{
    const auto &names = edgeCompensationNames();
    const auto found = names.find(featureName);
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

const QStringList &lightControlColumns()
{
    static const QStringList columns{"Name", "Mode", "Universe", "Address", "Pixel Flip"};
    return columns;
}

const QStringList &dmxMotionControlColumns()
{
    static const QStringList columns{
        "Name", "Start Address", "X Min Value", "Y Min Value", "Rotation Min Value", "X Max Value",
        "Y Max Value", "Rotation Max Value", "X Min Position", "Y Min Position", "Rotation Min Position",
        "X Max Position", "Y Max Position", "Rotation Max Position"};
    return columns;
}

const QStringList &k2MotionControlColumns()
{
    static const QStringList columns{"Name", "Construct", "X Axis", "Y Axis", "Rotation Axis",
                                     "X Offset", "Y Offset", "Rotation Offset"};
    return columns;
}

const QString &pixelFlipOffText()
{
    static const QString text = QStringLiteral("Off");
    return text;
}

const QString &pixelFlipOnText()
{
    static const QString text = QStringLiteral("On");
    return text;
}

const QRegExp &numericCellPattern()
{
    // The star lets an empty cell match too. Only a whole-string match is a useful test:
    // exactMatch takes "" and "120" but not "-5" or "1.5", while a search succeeds on any text
    // with an empty match.
    static const QRegExp pattern(QStringLiteral("\\d*"), Qt::CaseSensitive);
    return pattern;
}

const OptionList &timeoutOptions()
{
    // The data is the position, not a number of minutes: "Never" carries 0, "15 min" 2 and "1
    // hour" 4.
    static const OptionList list = optionList({QT_TRANSLATE_NOOP("ControllerSettings", "Never"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "5 min"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "15 min"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "30 min"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "1 hour")});
    return list;
}

const OptionList &languageOptions()
{
    // The macro leaves the text as it is and only marks it under the context ControllerSettings,
    // so a later translation must use that same context to find it.
    static const OptionList list = optionList({QT_TRANSLATE_NOOP("ControllerSettings", "English - UK"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "English - US"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "French"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "German")});
    return list;
}

const OptionList &resolutionOptions()
{
    static const OptionList list = optionList({QT_TRANSLATE_NOOP("ControllerSettings", "Auto"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "800x600"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "1024x768"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "1280x1024"),
                                               QT_TRANSLATE_NOOP("ControllerSettings", "1920x1080")});
    return list;
}

OptionList resolutionChoices()
{
    OptionList choices = resolutionOptions();
    // Works on the copy, so the shared list keeps its "800x600". The remaining items keep their
    // data, so row and data differ from here on: row 1 is "1024x768" with data 2, and row 3 is
    // "1920x1080" with data 4.
    choices.removeAt(1);
    return choices;
}

const QString &mvrFileFilter()
{
    static const QString filter = QStringLiteral("*.mvr");
    return filter;
}

const QStringList &libraryImportFilters()
{
    static const QStringList filters{"*.xml", "*.t6fw", "*.gdtf"};
    return filters;
}

const QString &currentShowSuffix()
{
    // Bare suffix without dot or wildcard, unlike the import filters above.
    static const QString suffix = QStringLiteral("t6show");
    return suffix;
}

const QString &olderShowSuffix()
{
    static const QString suffix = QStringLiteral("kel");
    return suffix;
}

const QString &lastNewConfigSettingsKey()
{
    static const QString key = QStringLiteral("File Operations/LastNewConfig");
    return key;
}

const QRegularExpression &nameSeparatorPattern()
{
    // The hyphen stands last in the class, so it is literal and forms no range. The plus takes a
    // mixed run as one separator: "Pan _-Fine" has one match, not three.
    static const QRegularExpression pattern(QStringLiteral("[ _-]+"));
    return pattern;
}

} // namespace Pylon
