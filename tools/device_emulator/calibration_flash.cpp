// Calibration banks of an emulated device: where the device-type file puts them in flash,
// which bank each layer runs, and the flash faults a test asks for (README.md).
#include "emulated_unit.h"

#include <QFile>
#include <QXmlStreamReader>

#include <fstream>
#include <iterator>

namespace Emu {

namespace {

// Type files write addresses and sizes in hex, with or without "0x".
bool hexNumber(const QStringRef& text, uint32_t& out)
{
    // `out` is set only on success. Both "0x1F" and "1F" give 31; an empty or missing attribute
    // fails.
    QString t = text.toString().trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 16);
    // The text is read as 64 bits first, so "100000000" is refused instead of being cut to 32
    // bits.
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    out = uint32_t(v);
    return true;
}

// Base 0 lets the prefix decide: "16" and "0x10" both give 16, and "010" gives 8. A missing
// attribute is empty text and fails. `out` is written even when the result is false, so callers
// must not use it then.
bool decimal(const QStringRef& text, uint64_t max, uint64_t& out)
{
    bool ok = false;
    out = text.toString().trimmed().toULongLong(&ok, 0);
    return ok && out <= max;
}

} // namespace

// The layer's feature value selects the bank. The answer is "-" for an unknown layer, a feature
// the device lacks or a value no bank has.
std::string EmulatedDevice::runningBank(size_t layer) const
{
    if (layer >= calibration.size())
        return "-";
    const auto found = features.find(calibration[layer].featureId);
    if (found == features.end())
        return "-";
    // The bytes are read with the highest first: 01 02 becomes 258, which is then compared with
    // the banks' mode values. Of a longer value only the last four bytes count.
    uint32_t value = 0;
    for (uint8_t b : found->second)
        value = value << 8 | b;
    for (const CalibrationBank& bank : calibration[layer].banks)
        if (bank.modeValue == value)
            return bank.type;
    return "-";
}

// `address` and `size` are set only when the result is true. A bank of the right type with too few
// modules is passed over, and a later one of the same type may still answer.
bool EmulatedDevice::bankModule(size_t layer, const std::string& bank, size_t module, uint32_t& address,
                                uint32_t& size) const
{
    if (layer >= calibration.size())
        return false;
    for (const CalibrationBank& b : calibration[layer].banks) {
        if (b.type == bank && module < b.modules.size()) {
            address = b.modules[module].first;
            size = b.modules[module].second;
            return true;
        }
    }
    return false;
}

// Writes straight into the flash map, without touching the operation counts or the armed faults.
// Addresses past the 32-bit end wrap to 0, and bytes outside the image keep their values.
void EmulatedDevice::loadFlash(uint32_t address, const Bytes& image)
{
    for (size_t i = 0; i < image.size(); ++i)
        flash[uint32_t(address + i)] = image[i];
}

// An empty file is a success with no bytes; reaching the end is no error, only a failed read is.
bool readFile(const std::string& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Reads the file in one pass, with the open elements remembered in local variables. `layers` is
// emptied first, while `declaredFeatures` is added to, a repeated id replacing its value. After a
// failure both may hold what was read up to that point.
bool loadTypeCalibration(const std::string& path, std::vector<CalibrationLayer>& layers,
                         std::map<uint8_t, Bytes>& declaredFeatures, std::string& error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open type file " + path;
        return false;
    }
    QXmlStreamReader xml(&file);
    layers.clear();
    bool inPhysical = false;
    // Points into `layers`, which may move its elements when it grows, so it is set again after
    // each layer is added.
    CalibrationLayer* current = nullptr; // the layer a ColourCalibration belongs to
    CalibrationBank* bank = nullptr;
    int featureId = -1;
    uint64_t width = 1, encodeMin = 0;
    const auto fail = [&](const std::string& why) {
        error = path + ": " + why + " at line " + std::to_string(xml.lineNumber());
        return false;
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("PhysicalProperties"))
                inPhysical = false;
            else if (xml.name() == QLatin1String("CalibrationBank"))
                bank = nullptr;
            else if (xml.name() == QLatin1String("Feature") && featureId >= 0) {
                // The value is built at the closing tag because width and minimum come from child
                // elements, in either order. It is stored with the highest byte first: width 2 and
                // minimum 258 give 01 02. Bytes beyond the eighth are 0, as a 64-bit value cannot
                // be shifted that far.
                Bytes value(size_t(width), 0);
                for (size_t i = 0; i < value.size(); ++i)
                    value[value.size() - 1 - i] = uint8_t(i < 8 ? encodeMin >> (8 * i) : 0);
                declaredFeatures[uint8_t(featureId)] = value;
                featureId = -1;
            }
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        uint64_t v = 0;
        if (name == QLatin1String("PhysicalProperties")) {
            inPhysical = true;
        } else if (name == QLatin1String("Layer") && inPhysical) {
            layers.emplace_back();
            current = &layers.back();
        } else if (name == QLatin1String("ColourCalibration")) {
            // Outside a layer it describes the first one.
            if (!inPhysical) {
                if (layers.empty())
                    layers.emplace_back();
                current = &layers.front();
            }
            if (!current || !decimal(a.value("FeatureId"), 255, v))
                return fail("ColourCalibration needs a layer and a FeatureId");
            current->featureId = uint8_t(v);
            // A second ColourCalibration for the same layer replaces the banks of the first.
            current->banks.clear();
        } else if (name == QLatin1String("CalibrationBank")) {
            if (!current || !decimal(a.value("CalibModeValue"), 0xFFFF, v))
                return fail("CalibrationBank needs a CalibModeValue");
            CalibrationBank b;
            b.type = a.value("BankType").toString().toStdString();
            b.modeValue = uint16_t(v);
            current->banks.push_back(b);
            // The pointer goes to the stored bank, not to the local `b`, so that the modules that
            // follow reach the layer.
            bank = &current->banks.back();
        } else if (name == QLatin1String("Module") && bank) {
            uint32_t address = 0, size = 0;
            if (!hexNumber(a.value("Address"), address) || !hexNumber(a.value("Size"), size))
                return fail("Module needs a hex Address and Size");
            bank->modules.emplace_back(address, size);
        } else if (name == QLatin1String("Feature")) {
            // With -1 the children and the closing tag of this feature are ignored. A feature with
            // a valid id but no children is declared as a single zero byte.
            featureId = decimal(a.value("FeatureId"), 255, v) ? int(v) : -1;
            width = 1;
            encodeMin = 0;
        } else if (name == QLatin1String("EncodeBytes") && featureId >= 0) {
            // readElementText moves on to the closing tag. The text needs a name because the
            // QStringRef only refers to it.
            const QString text = xml.readElementText();
            if (!decimal(QStringRef(&text), 255, width) || width == 0)
                return fail("EncodeBytes is 1..255");
        } else if (name == QLatin1String("EncodeMin") && featureId >= 0) {
            // A value the emulator cannot hold starts at 0; only the width matters to a write.
            const QString text = xml.readElementText();
            if (!decimal(QStringRef(&text), ~0ull, encodeMin))
                encodeMin = 0;
        }
    }
    // The loop also ends at malformed XML, so the error can be told from a normal end only here.
    if (xml.hasError())
        return fail("not XML: " + xml.errorString().toStdString());
    return true;
}

// Takes the four words after unit and device. `out` may be partly filled when this fails, and
// `base` is left to the caller.
bool parseFlashFault(const std::vector<std::string>& w, FlashFault& out, std::string& error)
{
    if (w.size() != 4) {
        error = "usage: flash-fault <unit> <device> <read|erase|write|any> <n> <count> <delay:MS|drop|twice[:GAP[:HOLD]]|fail|corrupt>";
        return false;
    }
    // These numbers also index a device's flashCounts, where flash-stats reads 8, 10 and 12.
    const std::map<std::string, int> types{{"read", 8}, {"erase", 10}, {"write", 12}, {"any", 0}};
    const auto type = types.find(w[0]);
    if (type == types.end()) {
        error = "the kind is read, erase, write or any";
        return false;
    }
    out.type = type->second;
    try {
        size_t used = 0;
        out.first = std::stoull(w[1], &used);
        // The whole word must be used up, so "3x" is refused. The throw leads to the same message
        // as text that is no number or is too large.
        if (used != w[1].size() || out.first == 0)
            throw 0;
        out.count = std::stoull(w[2], &used);
        if (used != w[2].size() || out.count == 0)
            throw 0;
    } catch (...) {
        error = "n and count are numbers from 1";
        return false;
    }
    const std::string& action = w[3];
    if (action == "drop") {
        out.action = FlashFault::Drop;
    } else if (action == "twice") {
        out.action = FlashFault::Twice;
    } else if (action.rfind("twice:", 0) == 0) {
        // The copy GAP ms after the answer, as a network that holds a duplicate back; the answer
        // itself HOLD ms after the request.
        out.action = FlashFault::Twice;
        // "twice:50:20" leaves "50:20" with the colon at 2: the gap is 50, and the two characters
        // behind the colon give a hold of 20. Without a colon the whole rest is the gap and the
        // hold is 0.
        try {
            const std::string times = action.substr(6);
            const size_t colon = times.find(':');
            size_t used = 0;
            const unsigned long gap = std::stoul(times.substr(0, colon), &used);
            if (used != times.substr(0, colon).size() || gap > 600000)
                throw 0;
            unsigned long hold = 0;
            if (colon != std::string::npos) {
                hold = std::stoul(times.substr(colon + 1), &used);
                if (used != times.size() - colon - 1 || hold > 600000)
                    throw 0;
            }
            out.delayMs = int(gap);
            out.holdMs = int(hold);
        } catch (...) {
            error = "twice:GAP[:HOLD] takes 0..600000 ms each";
            return false;
        }
    } else if (action == "fail") {
        out.action = FlashFault::Fail;
    } else if (action == "corrupt") {
        out.action = FlashFault::Corrupt;
    } else if (action.rfind("delay:", 0) == 0) {
        // The six characters of "delay:" are cut off, so "delay:250" gives 250. With nothing
        // behind the colon the conversion throws and the range message is given.
        out.action = FlashFault::Delay;
        try {
            size_t used = 0;
            const unsigned long ms = std::stoul(action.substr(6), &used);
            if (used != action.size() - 6 || ms > 600000)
                throw 0;
            out.delayMs = int(ms);
        } catch (...) {
            error = "delay:MS takes 0..600000 ms";
            return false;
        }
    } else {
        error = "the action is delay:MS, drop, twice[:GAP[:HOLD]], fail or corrupt";
        return false;
    }
    return true;
}

} // namespace Emu
