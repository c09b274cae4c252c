// The JSON unit file (format in README.md).
#include "emulated_unit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace Emu {

// Returns a pointer into devices, so it must not be kept across a change to that vector. It is
// null when no device has that index, as for index 0 in a unit without a bridge.
EmulatedDevice* EmulatedUnit::device(int index)
{
    for (EmulatedDevice& d : devices)
        if (d.index == index)
            return &d;
    return nullptr;
}

// The write counts for the unit as a whole or not at all: one addressed device with withholdAcks
// set leaves lastSequence as it was. With lastSequence 7 and write 8 addressed to devices 1 and 2,
// of which 2 withholds, it stays 7.
void EmulatedUnit::acknowledge(const std::vector<EmulatedDevice*>& addressed, uint16_t sequence)
{
    if (addressed.empty())
        return; // nothing here applied it
    for (const EmulatedDevice* d : addressed)
        if (d->withholdAcks)
            return;
    lastSequence = sequence;
}

namespace {

// Takes a JSON number or a string. Base 0 lets a string be decimal or hex, so "0x10" gives 16, and
// a string can carry a full 64-bit link where a double is exact only up to 2^53. A fraction is cut
// off: 2.9 gives 2. A missing value is neither kind and fails, so optional fields are checked with
// contains first.
bool number(const QJsonValue& v, uint64_t max, uint64_t& out)
{
    if (v.isString()) {
        bool ok = false;
        out = v.toString().toULongLong(&ok, 0);
        return ok && out <= max;
    }
    if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() > double(max))
        return false;
    out = uint64_t(v.toDouble());
    return true;
}

// A path of the unit file is relative to the unit file's folder.
std::string besideUnitFile(const std::string& unitFile, const QString& path)
{
    if (path.startsWith('/'))
        return path.toStdString();
    // With the unit file walls/a.json, types/b.json becomes walls/types/b.json. A unit file named
    // without a folder leaves the path relative to the working directory.
    const size_t slash = unitFile.rfind('/');
    return (slash == std::string::npos ? std::string() : unitFile.substr(0, slash + 1)) + path.toStdString();
}

// The features and calibration banks of the device's type file and the bank images placed at
// their module addresses.
bool readCalibration(const QJsonObject& o, const std::string& unitFile, const std::string& where, EmulatedDevice& d,
                     std::string& error)
{
    // Without a type file there are no module addresses to place images at, so bankImages alone is
    // an error. A device with neither keeps just the features the unit file sets.
    if (!o.contains("typeFile")) {
        if (o.contains("bankImages")) {
            error = where + "bankImages need a typeFile";
            return false;
        }
        return true;
    }
    std::map<uint8_t, Bytes> declared;
    if (!loadTypeCalibration(besideUnitFile(unitFile, o.value("typeFile").toString()), d.calibration, declared, error)) {
        error = where + error;
        return false;
    }
    // A layer's calibration feature that the unit file does not set runs the factory bank.
    for (const CalibrationLayer& layer : d.calibration) {
        // readDevice has already stored the unit file's features, so count finds those and they
        // keep their value.
        if (layer.banks.empty() || d.features.count(layer.featureId))
            continue;
        uint16_t value = layer.banks.front().modeValue;
        for (const CalibrationBank& bank : layer.banks)
            if (bank.type == "Factory")
                value = bank.modeValue;
        // The value is written big-endian in the width the type declares, or in one byte when it
        // declares none: modeValue 0x0102 in four bytes gives 00 00 01 02. Bytes above the low two
        // are zero, since modeValue has only 16 bits.
        const size_t width = declared.count(layer.featureId) ? declared[layer.featureId].size() : 1;
        Bytes bytes(width, 0);
        for (size_t i = 0; i < width; ++i)
            bytes[width - 1 - i] = uint8_t(i < 2 ? value >> (8 * i) : 0);
        d.features[layer.featureId] = bytes;
    }
    // As a real unit does, the device holds every other feature its type declares, so that the
    // controller's writes of them land.
    for (const auto& [id, value] : declared)
        d.features.emplace(id, value);
    // Images come last because bankModule finds their addresses in the calibration loaded above. A
    // path's position in modules is its module number: the first goes to module 0.
    for (const QJsonValue& entry : o.value("bankImages").toArray()) {
        const QJsonObject image = entry.toObject();
        uint64_t layer = 0;
        if (!number(image.value("layer"), 255, layer)) {
            error = where + "bankImages need a layer";
            return false;
        }
        const std::string bank = image.value("bank").toString().toStdString();
        const QJsonArray modules = image.value("modules").toArray();
        for (int m = 0; m < modules.size(); ++m) {
            uint32_t address = 0, size = 0;
            Bytes bytes;
            if (!d.bankModule(size_t(layer), bank, size_t(m), address, size)) {
                error = where + "the type file has no module " + std::to_string(m) + " in the " + bank + " bank of layer "
                    + std::to_string(layer);
                return false;
            }
            const std::string path = besideUnitFile(unitFile, modules[m].toString());
            if (!readFile(path, bytes)) {
                error = where + "cannot read " + path;
                return false;
            }
            // A shorter image is accepted; flash bytes that nothing sets read as 0xFF.
            if (bytes.size() > size) {
                error = where + path + " is larger than its module region";
                return false;
            }
            d.loadFlash(address, bytes);
        }
    }
    return true;
}

// Reads one device, with index 0 for the bridge. The unit file's features must be stored before
// readCalibration runs, as that fills in only those still unset. It stops at the first bad entry
// and leaves d partly filled; loadUnits then discards it.
bool readDevice(const QJsonObject& o, int index, const std::string& unitFile, EmulatedDevice& d, std::string& error)
{
    d.index = uint8_t(index);
    const std::string where = "device " + std::to_string(index) + ": ";
    const QJsonArray key = o.value("typeKey").toArray();
    if (key.size() != 3) {
        error = where + "typeKey needs three numbers";
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        uint64_t v;
        if (!number(key[i], 0xFFFF, v)) {
            error = where + "typeKey value out of range";
            return false;
        }
        d.typeKey[size_t(i)] = uint16_t(v);
    }
    uint64_t v = 0;
    struct Field {
        const char* name;
        uint64_t max;
        uint64_t* out;
    };
    // Fields narrower than 64 bits go through locals, because number writes a uint64_t; the links
    // are written in place. A field left out keeps its default, so layers stays 1.
    uint64_t flags = 0, port = 0, layers = 1;
    const Field fields[] = {{"flags", 0xFF, &flags}, {"port", 0xFF, &port}, {"linkA", ~0ull, &d.linkA},
                            {"linkB", ~0ull, &d.linkB}, {"layers", 255, &layers}};
    for (const Field& f : fields) {
        if (!o.contains(f.name))
            continue;
        if (!number(o.value(f.name), f.max, *f.out)) {
            error = where + f.name + " is not a number in range";
            return false;
        }
    }
    d.flags = uint8_t(flags);
    d.portByte = uint8_t(port);
    d.layers = std::max(1, int(layers));
    if (o.contains("temperature")) {
        // A value that is not a number becomes 1000, which the range check then rejects.
        const double t = o.value("temperature").toDouble(1000);
        if (t < -128 || t > 127) {
            error = where + "temperature out of range";
            return false;
        }
        d.temperature = int8_t(t);
    }
    // Joined to a controller before the emulator started (another controller's wall).
    if (o.contains("owner") && !parseMac(o.value("owner").toString().toStdString(), d.owner)) {
        error = where + "owner needs a mac aa:bb:cc:dd:ee:ff";
        return false;
    }
    const QJsonObject features = o.value("features").toObject();
    for (auto it = features.begin(); it != features.end(); ++it) {
        bool ok = false;
        const int id = it.key().toInt(&ok);
        Bytes value;
        // The length of the hex text sets the feature's width, so an empty value is refused: 0010
        // is two bytes wide, 10 only one.
        if (!ok || id < 0 || id > 255 || !parseHex(it.value().toString().toStdString(), value) || value.empty()) {
            error = where + "feature " + it.key().toStdString() + " needs an id 0..255 and a hex value";
            return false;
        }
        d.features[uint8_t(id)] = value;
    }
    for (const QJsonValue& id : o.value("featureMask").toArray()) {
        if (!number(id, 63, v)) {
            error = where + "featureMask ids are 0..63";
            return false;
        }
        // 1ull keeps the shift 64 bits wide, as ids from 32 up need. Ids 0 and 5 together give
        // 0x21.
        d.pendingMask |= 1ull << v;
    }
    const QJsonArray topology = o.value("topology").toArray();
    if (topology.size() > 255) {
        error = where + "at most 255 topology links";
        return false;
    }
    for (const QJsonValue& t : topology) {
        uint64_t f = 0, link = 0;
        if (!number(t.toObject().value("flags"), 0xFF, f) || !number(t.toObject().value("link"), ~0ull, link)) {
            error = where + "topology links need flags and link";
            return false;
        }
        d.topology.push_back({uint8_t(f), link});
    }
    return readCalibration(o, unitFile, where, d, error);
}

} // namespace

// Appends to units as it goes, so after a failure the vector still holds the units read before the
// bad one. error should be empty on entry, since the device loop uses it to tell two failures
// apart.
bool loadUnits(const std::string& path, std::vector<EmulatedUnit>& units, std::string& error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open " + path;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (doc.isNull()) {
        error = "not JSON: " + parseError.errorString().toStdString();
        return false;
    }
    std::set<Mac> macs;
    // A document without a units array gives an empty loop here and ends in the "no units" error.
    for (const QJsonValue& u : doc.object().value("units").toArray()) {
        const QJsonObject o = u.toObject();
        EmulatedUnit unit;
        if (!parseMac(o.value("mac").toString().toStdString(), unit.mac) || !macs.insert(unit.mac).second) {
            error = "unit needs a unique mac aa:bb:cc:dd:ee:ff";
            return false;
        }
        const QString version = o.value("statusVersion").toString("1.0");
        if (version != "1.0" && version != "1.1") {
            error = "statusVersion is 1.0 or 1.1";
            return false;
        }
        unit.statusOneOne = version == "1.1";
        // The number of the last write the unit applied (writes another controller made).
        uint64_t sequence = 0;
        if (o.contains("sequence") && !number(o.value("sequence"), 0xFFFF, sequence)) {
            error = "sequence is 0..65535";
            return false;
        }
        unit.lastSequence = uint16_t(sequence);
        if (o.contains("bridge")) {
            EmulatedDevice bridge;
            if (!readDevice(o.value("bridge").toObject(), 0, path, bridge, error))
                return false;
            // The bridge goes in before the numbered devices, which keeps the vector in ascending
            // index order.
            unit.devices.push_back(bridge);
        }
        int expected = 1;
        for (const QJsonValue& dv : o.value("devices").toArray()) {
            EmulatedDevice d;
            // Devices are numbered 1, 2, ... in file order: a status names them as one range.
            if (expected > 255 || !readDevice(dv.toObject(), expected, path, d, error)) {
                // A text already in error came from readDevice. For a 256th device readDevice is
                // not called, so error is still empty and the limit is named instead.
                if (error.empty())
                    error = "at most 255 devices per unit";
                return false;
            }
            unit.devices.push_back(d);
            ++expected;
        }
        if (unit.devices.empty()) {
            error = "unit " + macText(unit.mac) + " has no devices";
            return false;
        }
        units.push_back(unit);
    }
    if (units.empty()) {
        error = "no units";
        return false;
    }
    return true;
}

} // namespace Emu
