/*
 * Converts groups copied from the plan, with their fixtures, to a binary record and back. The
 * record starts with the session, kind, bounds, lowest number and group count, goes on with each
 * group and its fixtures, and may end with a block for dots turned off. Reading follows the same
 * order through a RecordReader, whose one stream carries position and error state from step to
 * step. Counts are tested before they drive a loop, and results reach the caller only after the
 * last check, so a refused record leaves the outputs as they were.
 */
#include "plan_clipboard.h"

#include "show_objects/objects/project/show_numbers.h"

#include <QDataStream>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcClipboard, "kel.plan.clipboard")

constexpr double infinity = std::numeric_limits<double>::infinity();

bool finite(const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }
// Both coordinates must be NaN. A point with just one NaN is neither finite nor unset, so it is
// refused for either kind.
bool unsetPoint(const QPointF &p) { return std::isnan(p.x()) && std::isnan(p.y()); }
// A finite number, or +infinity where the record uses it for "none".
bool finiteOrUnset(double value) { return std::isfinite(value) || value == infinity; }

// Judges one fixture after it has been read. At least one layer is required, and of the three
// spacings only pixelSpacing may be +infinity.
bool validFixture(const ShowObjects::FixtureCreateInfo &fixture)
{
    if (!std::isfinite(fixture.fixtureNumber) || fixture.layers.isEmpty() || fixture.layers.size() > PlanClipboard::maxLayers)
        return false;
    for (const ShowObjects::LayerCreateRecord &layer : fixture.layers)
        if (!finite(layer.offset) || !ShowObjects::isUsableScaleFactor(layer.scaleFactor))
            return false;
    const ShowObjects::FlexibleLayoutParams &flexible = fixture.flexible;
    if (!finiteOrUnset(flexible.pixelSpacing) || !std::isfinite(flexible.zzHorizontalSpacing)
        || !std::isfinite(flexible.zzVerticalSpacing))
        return false;
    for (const ShowObjects::PixelData &pixel : flexible.customPixels)
        if (!std::isfinite(pixel.x) || !std::isfinite(pixel.y))
            return false;
    return true;
}

// Holds the stream of one record and the checks on it. The methods must run in the order of the
// record, since each starts reading where the one before stopped.
class RecordReader
{
public:
    explicit RecordReader(const QByteArray &bytes) : m_stream(bytes) { m_stream.setVersion(QDataStream::Qt_5_15); }

    // False with a log line naming the field when the stream broke or the value is out of bounds.
    bool check(bool valueOk, const char *field)
    {
        // QDataStream keeps its first error until it is reset, so one check after several chained
        // reads covers all of them.
        if (m_stream.status() == QDataStream::Ok && valueOk)
            return true;
        qCWarning(lcClipboard, "Clipboard record refused: %s is %s", field,
                  m_stream.status() == QDataStream::Ok ? "out of bounds" : "damaged or missing");
        return false;
    }

    // Reads one group from the current position. fixturesLeft is the budget shared by the groups
    // of a record: with 10 left, a group of 7 leaves 3, and a next group claiming 4 is refused. An
    // unset offset or anchor passes only for fixtureKind.
    bool readGroup(PlanClipboard::PlanClipboardGroup &group, int32_t kind, int32_t &fixturesLeft)
    {
        double x = 0, y = 0, ax = 0, ay = 0;
        qint32 rotation = 0, bitCount = 0, colour = 0, fixtureCount = 0;
        m_stream >> x >> y;
        group.offset = QPointF(x, y);
        if (!check(finite(group.offset) || (kind == PlanClipboard::fixtureKind && unsetPoint(group.offset)), "group offset"))
            return false;
        m_stream >> ax >> ay;
        group.rotationAnchor = QPointF(ax, ay);
        if (!check(finite(group.rotationAnchor) || (kind == PlanClipboard::fixtureKind && unsetPoint(group.rotationAnchor)),
                   "rotation anchor"))
            return false;
        m_stream >> rotation;
        if (!check(true, "group rotation"))
            return false;
        group.rotation = rotation;
        m_stream >> bitCount;
        // Limits the bit count before it is turned into a number of bytes to skip. An empty set
        // has 0 bits and skips nothing.
        if (!check(bitCount == 0 || bitCount == PlanClipboard::groupFixtureSetBits, "group fixture set"))
            return false;
        // The set is carried but not applied: a paste makes new fixtures.
        const int byteCount = (bitCount + 7) / 8;
        // The byte count is rounded up, so 9 bits would take 2 bytes. skipRawData returns how much
        // it really skipped, which exposes a record that ends inside the set.
        if (!check(m_stream.skipRawData(byteCount) == byteCount, "group fixture set"))
            return false;
        group.fixtureIds = Pylon::bitvector(PlanClipboard::groupFixtureSetBits);
        m_stream >> colour;
        if (!check(true, "group colour"))
            return false;
        group.colour = uint32_t(colour);
        m_stream >> group.name;
        if (!check(true, "group name"))
            return false;
        m_stream >> fixtureCount;
        if (!check(fixtureCount >= 0 && fixtureCount <= fixturesLeft, "fixture count"))
            return false;
        fixturesLeft -= fixtureCount;
        for (qint32 i = 0; i < fixtureCount; ++i) {
            ShowObjects::FixtureCreateInfo fixture;
            fixture.readFrom(m_stream);
            // validFixture runs even if the stream broke inside readFrom; check then refuses the
            // fixture whatever the result was.
            if (!check(validFixture(fixture), "fixture record"))
                return false;
            group.fixtures.push_back(fixture);
        }
        return true;
    }

    // Needs the groups already filled with their fixtures, because the block is matched to them by
    // order alone.
    bool readDotsOff(QVector<PlanClipboard::PlanClipboardGroup> &groups)
    {
        QByteArray block;
        m_stream >> block;
        if (!check(true, "block of dots turned off"))
            return false;
        // A separate stream keeps these reads inside the block, so a damaged entry cannot run on
        // into bytes behind it.
        QDataStream in(block);
        in.setVersion(QDataStream::Qt_5_15);
        for (PlanClipboard::PlanClipboardGroup &group : groups)
            for (ShowObjects::FixtureCreateInfo &fixture : group.fixtures) {
                fixture.readDotsOff(in);
                if (in.status() != QDataStream::Ok) {
                    qCWarning(lcClipboard, "Clipboard record refused: a dot turned off is damaged or out of bounds");
                    return false;
                }
            }
        return true;
    }

    QDataStream m_stream;
};

} // namespace

namespace PlanClipboard {

const char *const mimeType = "application/X-context-data";

// Appends the record to out and keeps what is already there, while read expects a record to start
// at the first byte of its input. The limits that read applies are not tested here.
void write(const QUuid &session, int32_t kind, const QVector<PlanClipboard::PlanClipboardGroup> &groups, const QRectF &bounds,
           double lowestNumber, QByteArray &out)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << session.toByteArray() << qint32(kind) << bounds.x() << bounds.y() << bounds.width() << bounds.height()
           << lowestNumber << qint32(groups.size());
    for (const PlanClipboard::PlanClipboardGroup &group : groups) {
        stream << group.offset.x() << group.offset.y() << group.rotationAnchor.x() << group.rotationAnchor.y()
               << qint32(group.rotation);
        QByteArray bits(int(group.fixtureIds.byteCount()), '\0');
        group.fixtureIds.toBytes(reinterpret_cast<uint8_t *>(bits.data()));
        // The size goes out in bits and the bytes follow raw, without a length of their own. The
        // reader derives the byte count from the bits and accepts only 0 or groupFixtureSetBits.
        stream << qint32(group.fixtureIds.size());
        stream.writeRawData(bits.constData(), bits.size());
        stream << qint32(group.colour) << group.name << qint32(group.fixtures.size());
        for (const ShowObjects::FixtureCreateInfo &fixture : group.fixtures)
            fixture.writeTo(stream);
    }
    // Dots turned off follow the groups in one block, which a reader of the record without it
    // never reaches; a record with every dot on is written without it.
    bool anyDotOff = false;
    // A dot can be off in two places, in dotsOff or as a custom pixel with dotEnabled false. One
    // such dot in one fixture is enough to call for the block.
    for (const PlanClipboard::PlanClipboardGroup &group : groups)
        for (const ShowObjects::FixtureCreateInfo &fixture : group.fixtures)
            anyDotOff = anyDotOff || !fixture.flexible.dotsOff.isEmpty()
                || std::any_of(fixture.flexible.customPixels.cbegin(), fixture.flexible.customPixels.cend(),
                               [](const ShowObjects::PixelData &pixel) { return !pixel.dotEnabled; });
    if (anyDotOff) {
        QByteArray block;
        QDataStream blockStream(&block, QIODevice::WriteOnly);
        blockStream.setVersion(QDataStream::Qt_5_15);
        // Fixtures with every dot on take their turn too, since the reader calls readDotsOff for
        // each fixture in this same order.
        for (const PlanClipboard::PlanClipboardGroup &group : groups)
            for (const ShowObjects::FixtureCreateInfo &fixture : group.fixtures)
                fixture.writeDotsOff(blockStream);
        // Streamed as a QByteArray, so its length goes first and the reader can lift it out whole.
        stream << block;
    }
    out.append(record);
}

bool read(const QByteArray &in, QUuid &session, int32_t &kind, QVector<PlanClipboard::PlanClipboardGroup> &groups, QRectF &bounds,
          double &lowestNumber)
{
    RecordReader reader(in);
    QDataStream &stream = reader.m_stream;

    QByteArray sessionText;
    stream >> sessionText;
    const QUuid readSession(sessionText);
    // 32 hex digits, 4 hyphens and 2 braces make the 38 characters. Text of that shape that is no
    // valid id gives a null QUuid and is refused as well.
    if (!reader.check(sessionText.size() == 38 && sessionText.startsWith('{') && sessionText.endsWith('}')
                          && !readSession.isNull(),
                      "session"))
        return false;
    qint32 readKind = 0;
    stream >> readKind;
    if (!reader.check(readKind == fixtureKind || readKind == groupKind, "kind"))
        return false;
    double x = 0, y = 0, width = 0, height = 0;
    stream >> x >> y >> width >> height;
    // Zero width or height passes; a negative one does not.
    if (!reader.check(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && width >= 0
                          && height >= 0,
                      "bounds"))
        return false;
    double readLowest = 0;
    stream >> readLowest;
    // +infinity passes as "none", while NaN and -infinity are refused.
    if (!reader.check(finiteOrUnset(readLowest), "lowest number"))
        return false;
    qint32 groupCount = 0;
    stream >> groupCount;
    if (!reader.check(groupCount >= 0 && groupCount <= maxGroups, "group count"))
        return false;

    // Collected here first, because a later group or the block of dots can still refuse the
    // record.
    QVector<PlanClipboard::PlanClipboardGroup> readGroups;
    int32_t fixturesLeft = maxFixtures;
    for (qint32 i = 0; i < groupCount; ++i) {
        PlanClipboard::PlanClipboardGroup group;
        if (!reader.readGroup(group, readKind, fixturesLeft))
            return false;
        readGroups.push_back(group);
    }
    // A record without the block of dots turned off has every dot on.
    if (!stream.atEnd() && !reader.readDotsOff(readGroups))
        return false;

    // Nothing can fail from here on. The groups are added behind those the caller already has; the
    // other four outputs are overwritten.
    session = readSession;
    kind = readKind;
    bounds = QRectF(x, y, width, height);
    lowestNumber = readLowest;
    groups += readGroups;
    return true;
}

} // namespace PlanClipboard
