/*
 * Names the input protocols, gives their universe ranges and stores a protocol with its universe
 * in the show stream.
 */
#include "show_objects/objects/controls/control_universe.h"

#include "show_objects/objects/catalogue/show_types.h"

namespace ShowObjects {

QString inputProtocolName(uint32_t protocol)
{
    switch (protocol) {
    case Control::DMX: return QStringLiteral("DMX");
    case Control::ArtNet: return QStringLiteral("Art-Net");
    case Control::K2: return QStringLiteral("K2");
    case Control::sACN: return QStringLiteral("sACN");
    default: return QString();
    }
}

namespace Control {

// An unknown protocol has an empty name, so the text is then a space and the number.
QString Universe::toString(uint32_t protocol, uint16_t universe)
{
    return inputProtocolName(protocol) + QLatin1Char(' ') + QString::number(universe);
}

// Must take the fields in the order write() puts them, protocol first, inside the same tag.
void Universe::read(InStream& in, const QString& key)
{
    in.beginTag(ControlUniverseType, key);
    in.read(protocol, QString());
    in.read(universe, QString());
    in.endTag(ControlUniverseType);
    in.checkStatus();
}

void Universe::write(OutStream& out, const QString& key) const
{
    out.beginTag(ControlUniverseType, key, true);
    out.write(protocol, QString());
    out.write(universe, QString());
    out.endTag(ControlUniverseType);
    out.checkStatus();
}

std::pair<uint32_t, uint32_t> universeRange(uint32_t protocol)
{
    switch (protocol) {
    case ArtNet: return {1, 32768};
    case sACN: return {1, 63999};
    // DMX and K2 end up here together with unknown values, so {0, 0} does not tell them apart.
    default: return {0, 0};
    }
}

}  // namespace Control
}  // namespace ShowObjects
