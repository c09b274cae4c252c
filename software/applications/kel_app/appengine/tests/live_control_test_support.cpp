/*
 * Builds the show objects and network packets that drive the live controller tests. Show changes
 * go through the archive as committed add and remove steps, so a control or fixture is in place
 * once its helper returns. addWideType has to run before addFixture, which dereferences the
 * template it looks up. On the network side, artDmxTo and sacnTo only assemble bytes and a
 * destination; PeerSender puts them on the wire, and igmpGroups reads back which multicast groups
 * the kernel has joined.
 */
#include "live_control_test_support.h"
#include "model_test_support.h"

#include "show_objects/objects/controls/motion_control.h"

#include <QRegularExpression>
#include <QTextStream>

namespace LiveControlTest {

void addWideType()
{
    FixtureLibrary::instance().addShowTemplate(
        ModelTest::makeType({kWideKey, "Wide", FixtureTemplate::Category_FIXTURE, FixtureTemplate::Shape_RECTANGLE, 10.0,
                             QSize(340, 1)}),
        280);
}

void storeObject(uint32_t array, uint32_t id, std::unique_ptr<Archive::ObjectBase> object)
{
    // Replacing takes two commits: the old object's removal is committed first, so the id is free
    // when the new object is added under it.
    if (const Archive::ObjectPtr old = Archive::getObject(array, id)) {
        Archive::ChangeContext removal;
        Archive::removeObject(array, old);
        removal.commit();
    }
    Archive::ChangeContext context;
    Archive::addObject(array, id, Archive::ObjectPtr(std::move(object)));
    context.commit();
}

void addFixture(uint32_t id, uint16_t universes)
{
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(kWideKey);
    // The width follows the universe count: 2 universes give one strip of 340 by 1 pixels.
    storeObject(FIXTURE_ARRAY_ID, id,
                std::make_unique<Fixture>(*type, QVector<QSize>{{kPixelsPerUniverse * universes, 1}}, QUuid()));
}

void clearShow()
{
    // Controls go before the fixtures they refer to, so no committed step leaves a control
    // pointing at a removed fixture.
    for (uint32_t array : {COLOUR_CONTROL_ARRAY_ID, MOTION_CONTROL_ARRAY_ID, FIXTURE_ARRAY_ID}) {
        // Collected first, so that removing does not change the array while it is being iterated.
        std::vector<Archive::ObjectPtr> objects;
        for (auto it = Archive::iterate(array); it.next();)
            objects.push_back(it.current());
        Archive::ChangeContext context;
        for (const Archive::ObjectPtr &o : objects)
            Archive::removeObject(array, o);
        context.commit();
    }
}

std::unique_ptr<ColourControl> pixelMap(uint32_t protocol, uint16_t first, uint32_t fixtureId)
{
    return std::make_unique<ColourControl>(int32_t(protocol), first, 1, FIXTURE_ARRAY_ID, fixtureId,
                                           Control::Colour::PixelMap, 0, 0, 1, false);
}

std::unique_ptr<ColourControl> rgb(uint32_t protocol, uint16_t first, uint32_t fixtureId)
{
    return std::make_unique<ColourControl>(int32_t(protocol), first, 1, FIXTURE_ARRAY_ID, fixtureId,
                                           Control::Colour::Rgb, 0, 0, 1, false);
}

void setGlobalControl(uint16_t startAddress, const Control::Universe &universe)
{
    auto global = std::make_unique<GlobalControl>();
    global->startAddress = startAddress;
    storeObject(SINGLETON_ARRAY_ID, GlobalControlId, std::move(global));
    // Edits a copy of the stored properties, so the other settings survive; a ProjectProperties
    // object must already exist.
    auto properties = std::make_unique<ProjectProperties>(
        *Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    properties->globalControl = universe;
    storeObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, std::move(properties));
}

void setMotionUniverse(const Control::Universe &universe)
{
    auto properties = std::make_unique<ProjectProperties>(
        *Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    properties->motionControl = universe;
    storeObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, std::move(properties));
}

Datagram artDmxTo(const QString &address, uint16_t portAddress, const QByteArray &values)
{
    // The explicit length keeps the terminating zero, which is part of the packet's identifier.
    QByteArray b("Art-Net\0", 8);
    // Byte order is mixed: the opcode 0x5000 and the port address go low byte first, the version
    // 14 and the length high byte first. 512 values give the length bytes 2, 0.
    const char header[10] = {0x00, 0x50, 0, 14, 0, 0, char(portAddress & 0xFF), char(portAddress >> 8),
                             char(values.size() >> 8), char(values.size() & 0xFF)};
    b.append(header, 10);
    b.append(values);
    return {address, 6454, b};
}

namespace {

// Overwrites two bytes in place, so the buffer must already reach at + 1.
void putBe16(QByteArray &b, int at, uint32_t v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

void putBe32(QByteArray &b, int at, uint32_t v)
{
    putBe16(b, at, v >> 16);
    putBe16(b, at + 2, v & 0xFFFF);
}

} // namespace

Datagram sacnTo(uint16_t universe, const Cid &cid, std::initializer_list<uint8_t> values)
{
    const int n = 126 + int(values.size());
    // Bytes not written below stay zero, among them the start code at 125 and the padding after
    // the source name.
    QByteArray b(n, '\0');
    putBe16(b, 0, 0x0010);
    b.replace(4, 12, QByteArray("ASC-E1.17\0\0\0", 12));
    // Each layer's length runs from its own field to the end of the packet, under the flag bits
    // 0x7000. With 3 values n is 129, so the three fields hold 0x7071, 0x705B and 0x700E.
    putBe16(b, 16, 0x7000 | uint32_t(n - 16));
    putBe32(b, 18, 4);
    for (int i = 0; i < 16; ++i)
        b[22 + i] = char(cid[size_t(i)]);
    putBe16(b, 38, 0x7000 | uint32_t(n - 38));
    putBe32(b, 40, 2);
    b.replace(44, 11, QByteArray("live tester"));
    b[108] = char(100);
    putBe16(b, 113, universe);
    putBe16(b, 115, 0x7000 | uint32_t(n - 115));
    b[117] = char(0x02);
    b[118] = char(0xA1);
    putBe16(b, 121, 1);
    // The count includes the start code, so 3 values are announced as 4.
    putBe16(b, 123, uint32_t(values.size()) + 1);
    int at = 126;
    for (uint8_t v : values)
        b[at++] = char(v);
    // Universe 258 goes to 239.255.1.2.
    return {QStringLiteral("239.255.%1.%2").arg(universe >> 8).arg(universe & 0xFF), 5568, b};
}

PeerSender::PeerSender(const QString &ownAddress)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    in_addr own{};
    ::inet_pton(AF_INET, ownAddress.toLatin1().constData(), &own);
    ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &own, sizeof own);
    // A TTL of 1 keeps multicast from being routed beyond the local network.
    const int ttl = 1;
    ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
}

PeerSender::~PeerSender()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PeerSender::send(const Datagram &d)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(d.port);
    ::inet_pton(AF_INET, d.address.toLatin1().constData(), &to.sin_addr);
    ::sendto(m_fd, d.bytes.constData(), size_t(d.bytes.size()), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to),
             sizeof to);
}

QStringList igmpGroups(const QString &link)
{
    // Network namespaces belong to threads, so thread-self is needed to see the calling thread's
    // groups instead of the main thread's.
    QFile file(QStringLiteral("/proc/thread-self/net/igmp"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList groups;
    bool onLink = false;
    // Device lines start with an index and a name; the group lines below them are indented and do
    // not match, so they count towards the last device seen.
    const QRegularExpression device(QStringLiteral("^\\d+\\s+(\\S+)\\s*:"));
    for (const QString &line : QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'))) {
        const auto m = device.match(line);
        if (m.hasMatch()) {
            onLink = m.captured(1) == link;
            continue;
        }
        const QString hex = line.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\t'), 0, 0);
        bool ok = false;
        // On a little-endian machine 0100FFEF is read as 239.255.0.1.
        const uint32_t v = hex.toUInt(&ok, 16);
        // The kernel prints the address as it lies in memory: first byte lowest.
        if (onLink && ok && hex.size() == 8)
            groups << QStringLiteral("%1.%2.%3.%4").arg(v & 0xFF).arg((v >> 8) & 0xFF).arg((v >> 16) & 0xFF).arg(v >> 24);
    }
    return groups;
}

} // namespace LiveControlTest
