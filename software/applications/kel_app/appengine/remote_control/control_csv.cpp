/*
 * Turns the show's light and motion controls into CSV text, and reads such text back into a
 * command that creates controls. On export the archive's objects become rows and the finished
 * bytes go to disk in one piece. On import the bytes become records, and the readers sort these
 * into accepted rows and refused lines with reasons. A command is executed only after that, so
 * reading by itself does not change the show. Names are resolved against the show as it stands, so
 * its fixtures and groups must be there before an import. Writers and row parsers agree on the
 * field order by index alone: a column moved in one must move in the other and in the heading
 * tables.
 */
#include "remote_control/control_csv.h"

#include "remote_control/csv_text.h"
#include "remote_control/light_control_modes.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_control_commands.h"
#include "archive_commands/global_control_commands.h"
#include "archive_commands/motion_control_commands.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/startup/program_constants.h"
#include "pylon_core/file/regular_file.h"
#include "pylon_widgets/prompt/prompt.h"

#include <QLocale>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <set>

namespace RemoteControl {

using namespace ShowObjects;
using Control::Universe;

namespace {

// DMX channels a motion control takes from its address.
constexpr uint32_t kMotionChannels = 6;
// DMX channels the global control takes from its address.
constexpr uint32_t kGlobalChannels = 4;

// Headline of the box that reportRefusedRows builds; the reasons of the single rows follow it as
// informative text.
const char kImportErrorText[] =
    "Some or all of your controls have not been correctly imported.  Please check your .csv file or export the control "
    "configuration again.";

// Fetches one of the objects that share the singleton array and differ by id. The result can be
// empty, so callers test it before use.
template <typename T>
Archive::TypedObjectPtr<T> singleton(uint32_t id)
{
    return Archive::getObject<T>(SINGLETON_ARRAY_ID, id);
}

// Falls back to a default-constructed object when the show has none, so the two writers can read
// an input without a test. The import fetches the object itself instead, because there a missing
// one has to mean that there is no input to compare with.
ProjectProperties projectProperties()
{
    const auto p = singleton<ProjectProperties>(ProjectPropertiesId);
    return p ? *p : ProjectProperties();
}

// Gives the first field of a row, the counterpart of parseControlTarget: a fixture goes out by its
// number from the directory's reverse map, a group by its name. Object ids never reach the file.
QString targetName(uint32_t array, uint32_t object)
{
    if (array == FIXTURE_ARRAY_ID) {
        const auto directory = singleton<FixtureDirectory>(FixtureDirectoryId);
        if (directory) {
            const auto found = directory->reverseMap.find(int32_t(object));
            if (found != directory->reverseMap.end())
                return CsvText::exactNumber(found->second);
        }
        // Stands for a fixture that has no number in the directory. fixtureNumbered turns away
        // numbers that are not finite, so this text does not read back as a fixture.
        return QStringLiteral("inf");
    }
    if (array == GROUP_ARRAY_ID) {
        const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, object);
        // A group that cannot be found leaves the field empty, which parseControlTarget takes as
        // no target.
        return group ? group->name : QString();
    }
    return QString();
}

// The fixture whose number the text reads as exactly, as the file writes fixture numbers.
std::optional<int32_t> fixtureNumbered(const QString& text)
{
    bool isNumber = false;
    // The C locale keeps the decimal sign a point whatever the operator's system uses. The parsed
    // number is the lookup key, so "12" and "12.0" find the same fixture, while "12.5" finds one
    // only if the show has that number.
    const double number = QLocale::c().toDouble(text.trimmed(), &isNumber);
    // Qt converts "inf" and "nan" without reporting an error, so the finite test is what stops
    // them here.
    if (!isNumber || !std::isfinite(number))
        return std::nullopt;
    const auto directory = singleton<FixtureDirectory>(FixtureDirectoryId);
    if (!directory)
        return std::nullopt;
    const auto found = directory->map.find(number);
    if (found == directory->map.end())
        return std::nullopt;
    return found->second;
}

QString recordLine(const QStringList& fields)
{
    return CsvText::line(fields) + QLatin1Char('\n');
}

bool isHeader(const QStringList& fields, const QStringList& header)
{
    // The row may be longer than the heading, for instance by empty fields a spreadsheet added,
    // but not shorter. Blanks around a field are ignored; letter case is not.
    if (fields.size() < header.size())
        return false;
    for (int i = 0; i < header.size(); ++i) {
        if (QStringRef(&fields.at(i)).trimmed() != header.at(i))
            return false;
    }
    return true;
}

bool isMotionHeader(const QStringList& fields)
{
    // Either motion heading counts, whatever the input is. readMotionControls takes the layout of
    // the rows from the input line, not from which of the two headings matched.
    return isHeader(fields, k2MotionHeader()) || isHeader(fields, dmxMotionHeader());
}

// Decimal digits only, at most `max`; an empty field is 0.
std::optional<uint32_t> wholeNumber(const QString& field, uint32_t max, bool emptyIsZero)
{
    QRegExp digits = Pylon::numericCellPattern();
    if (!digits.exactMatch(field))
        return std::nullopt;
    // Only the motion address asks for an empty field to count as 0, and its parser then refuses
    // the 0 with its own range message.
    if (field.isEmpty() && !emptyIsZero)
        return std::nullopt;
    if (field.isEmpty())
        return 0u;
    bool ok = false;
    // The conversion reports overflow through ok, so a run of thirty digits is refused there, and
    // smaller values are compared with max while still 64 bits wide. The cast below therefore
    // loses nothing.
    const qulonglong value = field.toULongLong(&ok);
    if (!ok || value > max)
        return std::nullopt;
    return uint32_t(value);
}

std::optional<int32_t> signedNumber(const QString& field, int32_t min, int32_t max)
{
    // Takes an optional minus sign and digits, so "+5" and an empty field are refused. The pattern
    // is static because a motion row on a DMX-family input runs it twelve times.
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    if (!integer.match(field).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Converted in 64 bits so that a number too large for int32_t is compared with the bounds
    // instead of wrapping. Both bounds are inclusive: with -32768 as the minimum, -32768 passes
    // and -32769 does not.
    const qlonglong value = field.toLongLong(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return int32_t(value);
}

std::optional<float> offsetNumber(const QString& field)
{
    // Leaves out exponents and a bare leading point: "-2" and "2.75" match, "1e3" and ".5" do not,
    // although a float conversion could read them.
    static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.?\\d*$"));
    if (!decimal.match(field).hasMatch())
        return std::nullopt;
    bool ok = false;
    const float value = QLocale::c().toFloat(field, &ok);
    // A long run of digits can match the pattern and still be beyond the range of a float, so the
    // result is tested as well.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The fixtures and groups already given a control by earlier rows of the file.
class TargetsRead {
public:
    // False when the target, or a fixture it drives, was read before.
    bool claim(const ControlTarget& target)
    {
        if (target.array != int32_t(GROUP_ARRAY_ID)) {
            // The negative test has to come before the cast, which would turn an id of -1 into the
            // bit index 18446744073709551615.
            if (target.object < 0 || m_fixtures.test(uint64_t(target.object)))
                return false;
            m_fixtures.set(uint64_t(target.object), true);
            return true;
        }
        Pylon::bitvector fixtures;
        if (target.array == int32_t(GROUP_ARRAY_ID)) {
            if (m_groups.count(target.object))
                return false;
            // A group that cannot be found leaves the set empty, so only its own id is held
            // against it.
            if (const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, target.object))
                fixtures = group->fixtureIds;
        } else {
            fixtures.set(uint64_t(target.object), true);
        }
        // All members are tested before the first is recorded, so a refused group leaves no trace.
        // With fixture 5 already claimed, a group of 4 and 5 is refused, and a later row for
        // fixture 4 alone is still accepted.
        for (const uint64_t f : fixtures) {
            if (m_fixtures.test(f))
                return false;
        }
        for (const uint64_t f : fixtures)
            m_fixtures.set(f, true);
        if (target.array == int32_t(GROUP_ARRAY_ID))
            m_groups.insert(target.object);
        return true;
    }

private:
    // Ids claimed directly or through a group. Both kinds of target are reduced to fixtures here,
    // which is how a group row and a fixture row are found to overlap.
    Pylon::bitvector m_fixtures;
    // Needed beside the fixtures because a group without members sets no bit above, and a second
    // row for it would otherwise pass.
    std::set<int32_t> m_groups;
};

QString importText(const char* text)
{
    // The free functions here have no tr() of their own, so they borrow this context. Qt looks a
    // translation up by context and English text together, so rewording a message also loses its
    // translation until that is renewed.
    return QCoreApplication::translate("ControlActionManager", text);
}

// The input of the committed show's global control, which its DMX-family motion controls share.
std::optional<Universe> sharedControlInput()
{
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    // Without project properties there is nothing to compare with, and readLightControls then
    // accepts the row's input as it is.
    if (!project)
        return std::nullopt;
    return project->globalControl;
}

// Whether the committed show has a motion control: they share the global control's input, which
// then moves only from the page, which asks first.
bool showHasMotionControls()
{
    auto controls = Archive::iterate(MOTION_CONTROL_ARRAY_ID);
    // One step of the iterator is enough to know whether the array holds an object.
    return controls.next();
}

// The network protocol a refused field names with a universe of digits alone, which only its
// range can have refused; nothing for any other field.
std::optional<uint32_t> networkProtocolOutsideRange(const QString& field)
{
    // Expects that parseControlInput was tried first, because a universe inside the range would
    // give its protocol here too. A network protocol name followed by "99999" gives that protocol;
    // the same name followed by "x" gives nothing, and neither does K2.
    const QStringList tokens = field.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Two tokens mean the field is not empty, so at(0) is valid. A leading blank is ruled out
    // because parseControlInput refuses it for the blank itself, and a message about the range
    // would mislead.
    if (tokens.size() != 2 || field.at(0).isSpace())
        return std::nullopt;
    const QString& digits = tokens.at(1);
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return std::nullopt;
    for (const uint32_t protocol : {uint32_t(Control::ArtNet), uint32_t(Control::sACN)})
        if (tokens.first().compare(inputProtocolName(protocol), Qt::CaseInsensitive) == 0)
            return protocol;
    return std::nullopt;
}

// Whether controls on input `a` listen where controls on `b` do: DMX and K2 have no universe,
// whatever number the show keeps beside them.
bool sameInput(const Universe& a, const Universe& b)
{
    // parseControlInput gives DMX and K2 the universe 0, so a plain comparison with a show that
    // keeps DMX beside a 7 would refuse each row. Here those two match, while two sACN inputs must
    // also agree on the universe.
    return a.protocol == b.protocol && (a.protocol == Control::DMX || a.protocol == Control::K2 || a.universe == b.universe);
}

QString inputText(const Universe& input)
{
    // Protocols without a universe are passed on with 0, so a number the show merely keeps beside
    // them does not appear in the message.
    const bool network = input.protocol == Control::ArtNet || input.protocol == Control::sACN;
    return Universe::toString(input.protocol, network ? input.universe : 0);
}

// A row of a file that is not read: its line and why, for the operator.
template <class File>
void refuseRow(File& file, const CsvText::Record& record, const QString& why)
{
    // The flag and the list are set together and nowhere else, so a set flag means that
    // reportRefusedRows has at least one line to name. It is a template because the light and the
    // motion file are separate types that share these two members.
    file.rowError = true;
    file.refusedLines.append({record.line, why});
}

// The row's target, or why it has none.
std::optional<ControlTarget> targetOf(const QString& field, QString& why)
{
    bool ambiguous = false;
    const std::optional<ControlTarget> target = parseControlTarget(field, &ambiguous);
    // An ambiguous field also comes back without a target, so this test has to come first, or the
    // field would be reported as unknown.
    if (ambiguous)
        why = importText("\"%1\" is both a fixture number and a group of this show, so it is not clear which it means")
                  .arg(field.trimmed());
    else if (!target)
        why = importText("\"%1\" is no fixture number and no group of this show").arg(field.trimmed());
    return target;
}

// Whether the row's control fits its universe at its address, as the show's patch rule asks;
// an exported show saved before the rule tightened may hold one that does not.
bool fitsItsAddress(const ColourControlSpec& spec, const FixtureLibrary& library)
{
    // A local control built only to ask the question, so the file is held to the same rule as the
    // show. The 16-bit casts rely on parseLightControlRow having limited the address to 512 and
    // the segments of segmented modes to 65535.
    const ColourControl probe(int32_t(spec.input.protocol), spec.input.universe, uint16_t(spec.startAddress),
                              uint32_t(spec.targetArray), uint32_t(spec.targetObject), spec.mode.kind,
                              spec.mode.dmxModeValue, spec.segmentCountGiven ? 1 : 0, uint16_t(spec.segmentValue),
                              spec.pixelFlip);
    return probe.patchFitsAt(spec.startAddress, &library);
}

// Reads target, mode, universe, address and pixel flip in that order, because the target gives the
// fixture type, the type decides which mode names are valid, and the mode decides which segment
// rules apply. The first field that fails sets `why` and ends the row.
std::optional<ColourControlSpec> parseLightControlRow(const QStringList& f, const FixtureLibrary& library, QString& why)
{
    if (f.size() < 4) {
        why = importText("it has fewer than four fields");
        return std::nullopt;
    }
    const std::optional<ControlTarget> target = targetOf(f.at(0), why);
    if (!target)
        return std::nullopt;
    ColourControlSpec spec;
    spec.targetArray = target->array;
    spec.targetObject = target->object;

    std::optional<FixtureTypeKey> typeKey;
    if (target->array == int32_t(FIXTURE_ARRAY_ID)) {
        // A fixture that cannot be fetched leaves the type empty, and parseModeName then has to
        // decide without one.
        if (const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, target->object))
            typeKey = fixture->fixTypeKey;
    } else {
        // A group's control in a type's own mode is written under the type its control names
        // (the group's first member's): a file the program wrote reads back.
        ColourControl probe;
        probe.controlledArray = uint32_t(target->array);
        probe.controlledObject = uint32_t(target->object);
        typeKey = probe.fixtureTypeKey();
    }
    if (!parseModeName(f.at(1), typeKey, spec, library)) {
        why = importText("the mode \"%1\" is not one its target can take").arg(f.at(1));
        return std::nullopt;
    }
    // Only these two kinds have their segment value checked; for other modes it stays as
    // parseModeName left it.
    const bool segmented = spec.mode.kind == Control::Colour::Hybrid || spec.mode.kind == Control::Colour::PixelMap;
    // fitsItsAddress narrows this value to 16 bits. Without the upper bound, 65537 would become 1
    // there and be tested as a far smaller control.
    if (segmented && (spec.segmentValue == 0 || spec.segmentValue > 0xFFFF)) {
        why = importText("the segments of \"%1\" are not 1 to 65535").arg(f.at(1));
        return std::nullopt;
    }
    // segmentCountGiven tells how segmentValue is meant: true makes it the number of segments,
    // false the pixels in each. The second form is accepted for a single fixture only.
    if (segmented && target->array == int32_t(GROUP_ARRAY_ID) && !spec.segmentCountGiven) {
        why = importText("a group's mode gives its segments, not pixels per segment");
        return std::nullopt;
    }

    const std::optional<Universe> input = parseControlInput(f.at(2));
    // K2 is a readable input but not one a light control takes, so it is refused together with
    // text that names no input at all.
    if (!input || input->protocol == Control::K2) {
        if (const std::optional<uint32_t> outside = networkProtocolOutsideRange(f.at(2))) {
            const auto range = Control::universeRange(*outside);
            why = importText("the universe \"%1\" is out of range: %2 universes are %3 to %4")
                      .arg(f.at(2), inputProtocolName(*outside))
                      .arg(range.first)
                      .arg(range.second);
        } else {
            why = importText("the universe \"%1\" is not DMX, or Art-Net or sACN with a universe number").arg(f.at(2));
        }
        return std::nullopt;
    }
    spec.input = *input;

    // The command accepts only DMX channels; anything else would refuse the whole file.
    const std::optional<uint32_t> address = wholeNumber(f.at(3), 512, false);
    if (!address || *address == 0) {
        why = importText("the address \"%1\" is not a whole number from 1 to 512").arg(f.at(3));
        return std::nullopt;
    }
    spec.startAddress = *address;

    // A row of four fields gives an empty text here and counts like Off. The comparison is exact,
    // so a different letter case or a blank around the word is refused.
    const QString flip = f.value(4);
    if (flip == Pylon::pixelFlipOnText()) {
        spec.pixelFlip = true;
    } else if (!flip.isEmpty() && flip != Pylon::pixelFlipOffText()) {
        why = importText("the pixel flip \"%1\" is neither On nor Off").arg(flip);
        return std::nullopt;
    }
    return spec;
}

// The protocol comes from the file's input line, not from the row, and decides the layout. K2
// needs 2 + 3 + 3 = 8 fields: target, construct, three axes, three offsets. The others need 2 + 4
// * 3 = 14: target, address, then minimum values, maximum values, minimum positions and maximum
// positions, three of each. Fields beyond these are ignored.
std::optional<MotionControlSpecification> parseMotionControlRow(const QStringList& f, uint32_t protocol, QString& why)
{
    const bool k2 = protocol == Control::K2;
    if (f.size() < (k2 ? 8 : 14)) {
        why = importText("it has fewer than %1 fields").arg(k2 ? 8 : 14);
        return std::nullopt;
    }
    const std::optional<ControlTarget> target = targetOf(f.at(0), why);
    if (!target)
        return std::nullopt;
    // As the page and the wizard take them: a K2 construct from 1, a DMX-family control's six
    // channels from 1 and ending by 512.
    const uint32_t last = k2 ? 0xFFFF : 512 - (kMotionChannels - 1);
    // For the DMX family the last start address is 512 - 5 = 507, which takes channels 507 to 512.
    // An empty field reads as 0 and is refused with the same message as a typed 0.
    const std::optional<uint32_t> address = wholeNumber(f.at(1), 0xFFFF, true);
    if (!address || *address == 0 || *address > last) {
        why = (k2 ? importText("the construct \"%1\" is not a whole number from 1 to %2")
                  : importText("the address \"%1\" is not a whole number from 1 to %2, where the control's six channels "
                               "end by 512"))
                  .arg(f.at(1))
                  .arg(last);
        return std::nullopt;
    }
    MotionControlSpecification spec;
    spec.targetArray = uint32_t(target->array);
    spec.targetObject = uint32_t(target->object);
    // Cannot lose bits, because `last` is at most 65535 for both kinds of input.
    spec.startAddress = uint16_t(*address);
    if (k2) {
        MotionControlSpecification::K2Settings settings;
        for (int i = 0; i < 3; ++i) {
            // The three axes stand side by side, followed by the three offsets: for i = 1 the axis
            // is field 3 and its offset field 6.
            const std::optional<int32_t> axis = signedNumber(f.at(2 + i), 0, 5);
            const std::optional<float> offset = offsetNumber(f.at(5 + i));
            // signedNumber would read "05" as 5 and "-0" as 0; asking for a single character
            // leaves each axis one spelling.
            if (!axis || f.at(2 + i).size() != 1 || !offset) {
                why = importText("the axes are not 0 to 5 or an offset is not a number");
                return std::nullopt;
            }
            settings.axes[size_t(i)] = *axis;
            settings.offsets[size_t(i)] = *offset;
        }
        spec.k2 = settings;
    } else {
        MotionControlSpecification::DmxSettings settings;
        for (int i = 0; i < 3; ++i) {
            // Each group of three starts three fields after the one before, so i = 2 reads fields
            // 4, 7, 10 and 13. A minimum is not compared with its maximum, so a reversed range is
            // kept as written.
            const auto minValue = signedNumber(f.at(2 + i), 0, 0xFFFF);
            const auto maxValue = signedNumber(f.at(5 + i), 0, 0xFFFF);
            const auto minPosition = signedNumber(f.at(8 + i), -32768, 32767);
            const auto maxPosition = signedNumber(f.at(11 + i), -32768, 32767);
            if (!minValue || !maxValue || !minPosition || !maxPosition) {
                why = importText("a value or position is not a whole number in its range");
                return std::nullopt;
            }
            // The bounds passed to signedNumber are exactly those of the 16-bit types, so these
            // casts keep each value.
            settings.minValues[size_t(i)] = uint16_t(*minValue);
            settings.maxValues[size_t(i)] = uint16_t(*maxValue);
            settings.minPositions[size_t(i)] = int16_t(*minPosition);
            settings.maxPositions[size_t(i)] = int16_t(*maxPosition);
        }
        // Only one of the two settings is filled, this one or k2, according to the protocol of the
        // file.
        spec.dmx = settings;
    }
    return spec;
}

// The box of a file with rows that were not read: what was read is created; every row left
// out is named with its reason.
void reportRefusedRows(QWidget* parent, const QString& title, const QList<RefusedLine>& refused)
{
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = title;
    prompt.text = QString::fromLatin1(kImportErrorText);
    QStringList named;
    for (const RefusedLine& r : refused)
        named << importText("Line %1 was not imported: %2.").arg(r.line).arg(r.why);
    // A box taller than the screen would hide its button: a long list goes to the details.
    constexpr int kShownLines = 10;
    // With 25 refused rows the box shows the first ten and "15 more lines", and the details hold
    // all 25.
    if (named.size() <= kShownLines) {
        prompt.informativeText = named.join(QLatin1Char('\n'));
    } else {
        prompt.informativeText = QStringList(named.mid(0, kShownLines)).join(QLatin1Char('\n')) + QLatin1Char('\n')
            + importText("%1 more lines were not imported; the details list every one.").arg(named.size() - kShownLines);
        prompt.detailedText = named.join(QLatin1Char('\n'));
    }
    Pylon::Prompt::ask(parent, prompt);
}

// The groups with a control of the tab whose names read as a fixture number of the show: the
// file names them as it names that fixture, and its import cannot tell the two apart.
QStringList groupsNamedLikeFixtures(ControlTab tab)
{
    // A set, so that a group with several controls is named once; the names come out in the order
    // of the group ids.
    std::set<uint32_t> controlled;
    if (tab == ControlTab::Light) {
        Archive::ArrayIterator<ColourControl> controls(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
        while (controls.next())
            if (controls.current()->controlledArray == GROUP_ARRAY_ID)
                controlled.insert(controls.current()->controlledObject);
    } else {
        Archive::ArrayIterator<MotionControl> controls(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
        while (controls.next())
            if (controls.current()->controlledArray == GROUP_ARRAY_ID)
                controlled.insert(controls.current()->controlledObject);
    }
    QStringList names;
    for (const uint32_t id : controlled) {
        const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, id);
        // Uses the lookup the import uses, so a group called "12" is listed only if the show has a
        // fixture 12. The optional itself is tested, not the id inside it, so a fixture with id 0
        // counts as well.
        if (group && fixtureNumbered(group->name))
            names << group->name;
    }
    return names;
}

// Two stages that can each fail: bytes to text, then text to records. The readers pass their own
// refusal field in, and importControlConfiguration tests that field before it looks at anything
// else in the result.
std::optional<QList<CsvText::Record>> recordsOf(const QByteArray& bytes, QString& refusal)
{
    const std::optional<QString> text = CsvText::decode(bytes, refusal);
    if (!text)
        return std::nullopt;
    return CsvText::records(*text, refusal);
}

}  // namespace

// The column lists are the program's constant tables: import and export read the same ones.
QStringList lightHeader()
{
    return Pylon::lightControlColumns();
}

QStringList k2MotionHeader()
{
    return Pylon::k2MotionControlColumns();
}

QStringList dmxMotionHeader()
{
    return Pylon::dmxMotionControlColumns();
}

// Searches the groups and the fixtures in each case, because a clash shows only when both have
// been asked. A field of blanks alone has no target. `ambiguous` may be null; when given, it is
// reset first, so a caller can rely on it after any return.
std::optional<ControlTarget> parseControlTarget(const QString& field, bool* ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    const QString name = field.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    std::optional<ControlTarget> group;
    Archive::ArrayIterator<Group> groups(Archive::iterate(GROUP_ARRAY_ID));
    while (groups.next()) {
        // A group name is compared with the field as it stands and also trimmed, so a name with
        // blanks at its ends can still match. When two groups share a name, the first one iterated
        // is taken.
        if (groups.current()->name == field || groups.current()->name == name) {
            group = ControlTarget{int32_t(GROUP_ARRAY_ID), int32_t(groups.current()->objectId())};
            break;
        }
    }
    const std::optional<int32_t> fixture = fixtureNumbered(name);
    if (fixture && group) {
        // The file cannot say which of the two it means: neither is guessed.
        if (ambiguous)
            *ambiguous = true;
        return std::nullopt;
    }
    if (fixture)
        return ControlTarget{int32_t(FIXTURE_ARRAY_ID), *fixture};
    return group;
}

// Reads a protocol name, in any letter case, and a universe. DMX and K2 give universe 0 and ignore
// whatever follows the name; the network protocols need a number inside their own range. Tokens
// after the second are not looked at. An empty field or one with a leading blank is refused, so
// callers trim first where a blank is expected.
std::optional<Universe> parseControlInput(const QString& field)
{
    if (field.isEmpty() || field.at(0).isSpace())
        return std::nullopt;
    // The protocol name, then for the network protocols the universe in decimal digits.
    QVector<QStringRef> tokens;
    // The tokens are references into the field, not copies, so they hold only as long as the field
    // does.
    const int n = field.size();
    for (int i = 0; i < n && tokens.size() < 2;) {
        while (i < n && field.at(i).isSpace())
            ++i;
        const int start = i;
        while (i < n && !field.at(i).isSpace())
            ++i;
        // Blanks at the end of the text leave an empty stretch, which must not count as a
        // universe.
        if (i > start)
            tokens << field.midRef(start, i - start);
    }
    if (tokens.isEmpty())
        return std::nullopt;
    for (const uint32_t protocol : {uint32_t(Control::DMX), uint32_t(Control::ArtNet), uint32_t(Control::K2), uint32_t(Control::sACN)}) {
        if (tokens.first().compare(inputProtocolName(protocol), Qt::CaseInsensitive) != 0)
            continue;
        if (protocol == Control::DMX || protocol == Control::K2)
            return Universe{protocol, 0};
        if (tokens.size() < 2)
            return std::nullopt;
        const QStringRef digits = tokens.at(1);
        // Checked by hand because the conversion below would also accept a sign, as in "+5".
        for (const QChar c : digits)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        bool ok = false;
        const qulonglong universe = digits.toULongLong(&ok);
        const auto range = Control::universeRange(protocol);
        // Compared while still 64 bits wide: narrowed first, 65541 would turn into 5 and pass as a
        // valid universe.
        if (!ok || universe < range.first || universe > range.second)
            return std::nullopt;
        return Universe{protocol, uint16_t(universe)};
    }
    return std::nullopt;
}

// Puts out the heading, the global control if it has an address, and one row for each colour
// control, in the form readLightControls takes.
QByteArray writeLightControls(const FixtureLibrary& library)
{
    QString text = recordLine(lightHeader());
    const auto global = singleton<ShowObjects::GlobalControl>(GlobalControlId);
    if (global && global->startAddress != 0) {
        // The global control object holds the address, while its input is kept in the project
        // properties, so the row is put together from both.
        const Universe input = projectProperties().globalControl;
        // readLightControls knows this row by its second field alone, so that text must stay the
        // same on both sides and untranslated. The first field is a label the reader does not use.
        text += recordLine({QStringLiteral("T6 System Controller"), QStringLiteral("Global Control"),
                            Universe::toString(input.protocol, input.universe), QString::number(global->startAddress)});
    }
    Archive::ArrayIterator<ColourControl> controls(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (controls.next()) {
        const ColourControl& c = *controls.current();
        // These fields stand in the order in which parseLightControlRow reads them by index.
        text += recordLine({targetName(c.controlledArray, c.controlledObject), controlModeName(c, false, library),
                            Universe::toString(uint32_t(c.inputProtocol), c.inputUniverse), QString::number(c.startAddress),
                            c.pixelFlip ? Pylon::pixelFlipOnText() : Pylon::pixelFlipOffText()});
    }
    return text.toUtf8();
}

// The input line goes first and the heading second because readMotionControls needs them in that
// order: the input decides how the columns after it are read.
QByteArray writeMotionControls()
{
    const Universe input = projectProperties().motionControl;
    const bool k2 = input.protocol == Control::K2;
    // The input line is one field with a blank after its comma, as spreadsheets expect it.
    QString text = QStringLiteral("Motion Control Input, ") + Universe::toString(input.protocol, input.universe) + QLatin1Char('\n');
    text += recordLine(k2 ? k2MotionHeader() : dmxMotionHeader());
    Archive::ArrayIterator<MotionControl> controls(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (controls.next()) {
        const MotionControl& m = *controls.current();
        QStringList fields = {targetName(m.controlledArray, m.controlledObject), QString::number(m.address)};
        if (k2) {
            // All axis numbers are written before the offsets, to match fields 2 to 4 and 5 to 7
            // of the parser.
            for (const auto& axis : m.k2Axes)
                fields << QString::number(axis.axis);
            for (const auto& axis : m.k2Axes)
                fields << CsvText::exactNumber(axis.offset);
        } else {
            // One loop for each property keeps the three axes of a property side by side, as the
            // parser expects at fields 2, 5, 8 and 11. A single loop over the axes would mix
            // minimum and maximum columns.
            for (const auto& axis : m.dmxAxes)
                fields << QString::number(axis.minValue);
            for (const auto& axis : m.dmxAxes)
                fields << QString::number(axis.maxValue);
            for (const auto& axis : m.dmxAxes)
                fields << QString::number(axis.minPosition);
            for (const auto& axis : m.dmxAxes)
                fields << QString::number(axis.maxPosition);
        }
        text += recordLine(fields);
    }
    return text.toUtf8();
}

// Sorts each record into a refused row, the global control, a heading or a control row. A bad row
// is noted and reading goes on, so one mistake costs one row. Only undecodable bytes and a motion
// heading end the reading early: the first leaves `refusal` set and no rows, the second sets
// `wrongFile`.
LightControlFile readLightControls(const QByteArray& bytes, const FixtureLibrary& library)
{
    LightControlFile file;
    const std::optional<QList<CsvText::Record>> records = recordsOf(bytes, file.refusal);
    if (!records)
        return file;
    TargetsRead targets;
    for (const CsvText::Record& record : *records) {
        const QStringList& f = record.fields;
        if (record.separator.isNull()) {
            refuseRow(file, record, importText("it has no comma or semicolon"));
        } else if (record.tooWide) {
            refuseRow(file, record, importText("it has more than %1 fields").arg(CsvText::kMaxFields));
        } else if (f.size() > 1 && QStringRef(&f.at(1)).trimmed() == QLatin1String("Global Control")) {
            // value() gives an empty text where a row is too short, and both parsers refuse that,
            // so no length test is needed.
            const std::optional<Universe> input = parseControlInput(f.value(2));
            const std::optional<uint32_t> address = wholeNumber(f.value(3), 0xFFFF, false);
            // Only a row that passes each test fills file.global, so a refused row does not stop a
            // later good one. The four channels must end by 512, which makes 509 the last address:
            // 509 + 3 = 512. While the show has motion controls the row must name the input it
            // already uses; without them the row may bring a new one.
            if (file.global)
                refuseRow(file, record, importText("it is a second Global Control row"));
            else if (!input || input->protocol == Control::K2 || !address)
                refuseRow(file, record, importText("the Global Control universe or address cannot be read"));
            else if (*address + kGlobalChannels - 1 > 512)
                refuseRow(file, record,
                          importText("the Global Control address \"%1\" is past %2, where its four channels would run past "
                                     "512")
                              .arg(f.value(3))
                              .arg(512 - (kGlobalChannels - 1)));
            else if (const std::optional<Universe> shared = sharedControlInput();
                     shared && *input != *shared && showHasMotionControls())
                refuseRow(file, record,
                          importText("the Global Control input %1 is not the show's control input %2, which an import does not change "
                                     "while motion controls share it")
                              .arg(Universe::toString(input->protocol, input->universe),
                                   Universe::toString(shared->protocol, shared->universe)));
            else
                file.global = GlobalControlRow{*input, uint16_t(*address)};
        } else if (isHeader(f, lightHeader())) {
            // A heading is skipped wherever it stands and is not required, so a file of bare rows
            // reads as well.
            continue;
        } else if (isMotionHeader(f)) {
            // The rows below belong to the other tab, so reading stops; what was read above this
            // heading stays in the result.
            file.wrongFile = true;
            break;
        } else {
            QString why;
            const std::optional<ColourControlSpec> spec = parseLightControlRow(f, library, why);
            // claim() has to come last because it records the target. Asked earlier, a row refused
            // for its address would block a later good row for the same fixture.
            if (!spec)
                refuseRow(file, record, why);
            else if (!fitsItsAddress(*spec, library))
                refuseRow(file, record, importText("its channels from address %1 run past the end of universe %2")
                                            .arg(spec->startAddress)
                                            .arg(Universe::toString(spec->input.protocol, spec->input.universe)));
            else if (!targets.claim({spec->targetArray, spec->targetObject}))
                refuseRow(file, record, importText("an earlier row already controls \"%1\" or a fixture of it").arg(f.at(0).trimmed()));
            else
                file.rows << *spec;
        }
    }
    return file;
}

// Works through three stages: the input line, a heading, then control rows. After the heading each
// record is taken as a control row, so a second heading would be parsed as one too. An unreadable
// input line, or a heading with no input before it, ends the reading with inputError, since the
// layout of the rows is then unknown. A file without a heading gives no rows.
MotionControlFile readMotionControls(const QByteArray& bytes, const std::optional<Universe>& showInput)
{
    MotionControlFile file;
    const std::optional<QList<CsvText::Record>> records = recordsOf(bytes, file.refusal);
    if (!records)
        return file;
    bool inputSeen = false;
    bool headerSeen = false;
    TargetsRead targets;
    for (const CsvText::Record& record : *records) {
        const QStringList& f = record.fields;
        if (record.separator.isNull()) {
            refuseRow(file, record, importText("it has no comma or semicolon"));
        } else if (record.tooWide) {
            refuseRow(file, record, importText("it has more than %1 fields").arg(CsvText::kMaxFields));
        } else if (headerSeen) {
            QString why;
            // The protocol is known by now, because headerSeen is set only once the input line has
            // been read.
            const std::optional<MotionControlSpecification> spec = parseMotionControlRow(f, file.input.protocol, why);
            // The row's own mistakes are reported before a differing input. With no showInput the
            // comparison is skipped, and the claim again comes last, so that only accepted rows
            // take a target.
            if (!spec)
                refuseRow(file, record, why);
            else if (showInput && !sameInput(file.input, *showInput))
                refuseRow(file, record,
                          importText("the motion-control input %1 is not the show's motion-control input %2, which an import does not change")
                              .arg(inputText(file.input), inputText(*showInput)));
            else if (!targets.claim({int32_t(spec->targetArray), int32_t(spec->targetObject)}))
                refuseRow(file, record, importText("an earlier row already controls \"%1\" or a fixture of it").arg(f.at(0).trimmed()));
            else
                file.rows << *spec;
        } else if (f.first().trimmed() == QLatin1String("Motion Control Input") && !inputSeen) {
            // Trimmed because the writer puts a blank after the comma, and parseControlInput
            // refuses a field that starts with one.
            const std::optional<Universe> input = parseControlInput(f.value(1).trimmed());
            bool onlyInput = true;  // spreadsheets may pad the line with empty fields
            for (int i = 2; i < f.size(); ++i)
                onlyInput = onlyInput && f.at(i).trimmed().isEmpty();
            if (!input || !onlyInput) {
                file.inputError = true;
                return file;
            }
            file.input = *input;
            inputSeen = true;
        } else if (isMotionHeader(f)) {
            if (!inputSeen) {
                file.inputError = true;
                return file;
            }
            headerSeen = true;
        } else if (isHeader(f, lightHeader())) {
            file.wrongFile = true;
            break;
        } else {
            // A second input line ends up here too, since its branch is taken only until the first
            // has been read; the first input stands.
            refuseRow(file, record, importText("it comes before the column headings"));
        }
    }
    return file;
}

// Returns whether the file was written. Group names that clash with fixture numbers bring a
// warning afterwards but do not change the result, because the file is already on disk by then.
bool exportControlConfiguration(ControlTab tab, const QString& path, const FixtureLibrary& library, QWidget* parent)
{
    const QByteArray bytes = tab == ControlTab::Light ? writeLightControls(library) : writeMotionControls();
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // export leaves an earlier file at this path as it was. It is opened without the Text flag, so
    // line ends stay single line feeds on all platforms.
    QSaveFile out(path);
    // The order matters: commit() is reached only when all bytes were taken, so a short write is
    // never put in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        Pylon::Prompt::warning(parent, QObject::tr("Export Control Configuration"),
                               QObject::tr("Could not write \"%1\": %2").arg(QDir::toNativeSeparators(path), out.errorString()));
        return false;
    }
    const QStringList clashes = groupsNamedLikeFixtures(tab);
    if (!clashes.isEmpty()) {
        QStringList quoted;
        for (const QString& name : clashes)
            quoted << QStringLiteral("\"%1\"").arg(name);
        const QString text = clashes.size() == 1
            ? QObject::tr("\"%1\" was written, but the group %2 is named like a fixture number of this show: an import of "
                          "the file refuses every row that names it as ambiguous. Rename the group and export again.")
            : QObject::tr("\"%1\" was written, but the groups %2 are named like fixture numbers of this show: an import "
                          "of the file refuses every row that names them as ambiguous. Rename the groups and export again.");
        // Both texts go into one arg() call, so a "%2" inside the path is not mistaken for the
        // place of the group names.
        Pylon::Prompt::warning(parent, QObject::tr("Export Control Configuration"),
                               text.arg(QDir::toNativeSeparators(path), quoted.join(QStringLiteral(", "))));
    }
    return true;
}

// Reads the whole file first, then tells the operator what was refused, and only then changes the
// show with the rows that were accepted. Refused rows do not hold back the good ones.
void importControlConfiguration(ControlTab tab, const QString& path, const FixtureLibrary& library, QWidget* parent)
{
    const QString title = tab == ControlTab::Light ? QStringLiteral("Light Control Import Error")
                                                   : QStringLiteral("Motion Control Import Error");
    // Opened without waiting and read only as a regular file: a FIFO chosen here would block.
    QFile in;
    QString refusal;
    if (!Pylon::openRegularFile(in, path, &refusal) || in.size() > CsvText::kMaxFileBytes) {
        // An empty refusal is taken to mean that the file did open and only the size test failed.
        const QString reason = refusal.isEmpty() ? QObject::tr("The file is larger than 16 MiB.") : refusal + QLatin1Char('.');
        Pylon::Prompt::warning(parent, title, QObject::tr("Could not read \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    // Asks for one byte over the limit at most, which bounds the memory used even if the file has
    // grown since its size was tested.
    const QByteArray bytes = in.read(CsvText::kMaxFileBytes + 1);
    const auto refuse = [&](const QString& reason) {
        Pylon::Prompt::warning(parent, title, QObject::tr("Could not read \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
    };

    if (tab == ControlTab::Light) {
        const LightControlFile file = readLightControls(bytes, library);
        if (!file.refusal.isEmpty())
            return refuse(file.refusal);
        // When the other tab's heading was found, only that message is shown, and rows refused
        // above it are not listed.
        if (file.wrongFile) {
            Pylon::Prompt::warning(parent, title,
                                   QStringLiteral("You appear to have tried to import a Motion Control file.  If you "
                                                  "want to import Motion Controls, please open the Motion Controls "
                                                  "tab and try again."));
        } else if (file.rowError) {
            reportRefusedRows(parent, title, file.refusedLines);
        }
        // The global control counts too, so a file with nothing but its row is still carried out.
        if (file.rows.isEmpty() && !file.global)
            return;  // an empty step would only clear the redo history
        QList<ColourControlCreateInfo> infos;
        for (const ColourControlSpec& s : file.rows) {
            ColourControlCreateInfo info;
            info.targetArray = s.targetArray;
            info.targetObject = s.targetObject;
            info.inputProtocol = int32_t(s.input.protocol);
            info.universe = s.input.universe;
            info.startAddress = int32_t(s.startAddress);
            info.modeKind = s.mode.kind;
            info.dmxModeValue = s.mode.dmxModeValue;
            info.pixelMapMode = s.segmentCountGiven;
            info.pixelMapValue = int32_t(s.segmentValue);
            info.pixelFlip = s.pixelFlip;
            infos << info;
        }
        // Either part may stay null, when the file has only control rows or only the global row;
        // the return above has ruled out both being null. They go into one command, so the import
        // is executed as a single step.
        std::unique_ptr<CreateColourControlsCommand> create;
        if (!infos.isEmpty())
            create = std::make_unique<CreateColourControlsCommand>(infos);
        std::unique_ptr<ConfigureGlobalControlCommand> global;
        if (file.global)
            global = std::make_unique<ConfigureGlobalControlCommand>(int32_t(file.global->input.protocol), file.global->input.universe,
                                                                     file.global->startAddress);
        ArchiveCommands::execute(new ImportColourControlsCommand(std::move(create), std::move(global)));
        return;
    }

    // Fetched before the reading because each row is checked against the show's motion input.
    // Without project properties no input is passed and that check is skipped.
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    const MotionControlFile file =
        readMotionControls(bytes, project ? std::optional<Universe>(project->motionControl) : std::nullopt);
    if (!file.refusal.isEmpty())
        return refuse(file.refusal);
    // This flag is set only before the heading, so no rows can have been read and there is nothing
    // to create.
    if (file.inputError) {
        Pylon::Prompt::warning(parent, QString(),
                               QStringLiteral("Error importing motion controls, could not parse motion control input specification."));
        return;
    }
    if (file.wrongFile) {
        Pylon::Prompt::warning(parent, title,
                               QStringLiteral("You appear to have tried to import a Light Control file.  If you want "
                                              "to import Light Controls, please open the Light Controls tab and try "
                                              "again."));
    } else if (file.rowError) {
        reportRefusedRows(parent, title, file.refusedLines);
    }
    // A file whose rows were all refused ends here, after its report, without a command being
    // executed.
    if (file.rows.isEmpty())
        return;
    // The input the show's motion and global controls share moves only from the page, which
    // asks first; an import leaves it where it is, and the rows read are on it.
    ArchiveCommands::execute(new CreateMotionControlsCommand(int32_t(file.input.protocol), file.input.universe, file.rows, false));
}

// Only finds the path. exportControlConfiguration shows its own messages, so its result is not
// needed here.
void exportControlConfigurationAs(ControlTab tab, const QString& showFilePath, const QString& documentsFolder,
                                  const FixtureLibrary& library, QWidget* parent)
{
    // The name is cut at its first dot, so a show file "Tour.v2.show" on the light tab proposes
    // "Tour Colour Controls.csv".
    const QString showName = QFileInfo(showFilePath).fileName().section(QLatin1Char('.'), 0, 0);
    // The import lists "*.csv" only: the proposal and a name typed without an extension get it.
    const QString suffix = QStringLiteral("csv");
    const QString proposed = QDir(documentsFolder)
                                 .filePath(showName + (tab == ControlTab::Light ? QStringLiteral(" Colour Controls.csv")
                                                                                : QStringLiteral(" Motion Controls.csv")));
    const QString path = Pylon::Prompt::saveFileName(
        parent, QCoreApplication::translate("ControlActionManager", "Export Control Configuration"), proposed,
        QStringLiteral("(*.csv)"), nullptr, suffix);
    // An empty path, as when no file was chosen, ends the export without a message.
    if (!path.isEmpty())
        exportControlConfiguration(tab, path, library, parent);
}

// The filter only narrows what the dialog lists. Whether the file suits the tab is judged later
// from its headings, not from its name.
void importControlConfigurationFrom(ControlTab tab, const QString& documentsFolder, const FixtureLibrary& library,
                                    QWidget* parent)
{
    const QString path = Pylon::Prompt::openFileName(
        parent, QCoreApplication::translate("ControlActionManager", "Import Control Configuration"), documentsFolder,
        QStringLiteral("*.csv"));
    if (!path.isEmpty())
        importControlConfiguration(tab, path, library, parent);
}

}  // namespace RemoteControl
