#include "appengine/calibration/fixture_tweaker.h"

#include "network_comms/codec/device_messages.h"
#include "pylon_core/progress/device_wait.h"
#include "pylon_core/progress/device_work.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <cstring>

namespace Calibration {

namespace {

constexpr int kDateOffset = 50;

uint32_t readBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void writeStoreDate(CalibrationPacket& packet, const QDateTime& now)
{
    const uint16_t fields[6] = {uint16_t(now.date().day()),  uint16_t(now.date().month()),
                                uint16_t(now.date().year()), uint16_t(now.time().hour()),
                                uint16_t(now.time().minute()), uint16_t(now.time().second())};
    for (int i = 0; i < 6; ++i) {
        packet.header()[kDateOffset + 2 * i] = uint8_t(fields[i]);
        packet.header()[kDateOffset + 2 * i + 1] = uint8_t(fields[i] >> 8);
    }
}

// Marks the tweaker busy for one transfer, also when it ends early.
class BusyScope
{
public:
    explicit BusyScope(bool& busy) : m_busy(busy), m_was(busy) { m_busy = true; }
    ~BusyScope() { m_busy = m_was; }

private:
    bool& m_busy;
    bool m_was;
};

} // namespace

FixtureTweaker::FixtureTweaker(const FixtureTemplate::ColourCalibration* description,
                               const FixtureFeature& calibrationFeature, BankValues bankValues,
                               std::shared_ptr<CalibrationDevice> device, int moduleCount,
                               uint32_t entriesPerModule, const QString& name)
    : m_description(description ? std::make_optional(*description) : std::nullopt)
    , m_calibrationFeature(calibrationFeature)
    , m_bankValues(std::move(bankValues))
    , m_device(std::move(device))
    , m_modules(size_t(std::max(0, moduleCount)))
    , m_entriesPerModule(entriesPerModule)
    , m_name(name)
{
    qRegisterMetaType<FixtureTemplate::CalibrationBank::Type>("FixtureTemplate::CalibrationBank::Type");
}

FixtureTweaker::~FixtureTweaker() = default;

FixtureTweaker::FixtureTweaker(const TweakerSetup& setup)
    : FixtureTweaker(setup.description, setup.calibrationFeature ? *setup.calibrationFeature : FixtureFeature(),
                     setup.bankValues, setup.device, setup.moduleCount, setup.entriesPerModule, setup.name)
{
}

bool FixtureTweaker::hasSetup(const TweakerSetup& setup) const
{
    const bool sameDevice =
        m_device && setup.device ? m_device->isSameDevice(*setup.device) : m_device == setup.device;
    const bool sameDescription = setup.description ? m_description == *setup.description : !m_description;
    const FixtureFeature noFeature;
    const FixtureFeature& feature = setup.calibrationFeature ? *setup.calibrationFeature : noFeature;
    return sameDevice && sameDescription && m_calibrationFeature.id == feature.id
        && m_calibrationFeature.getEncodeByteCount() == feature.getEncodeByteCount()
        && std::equal(m_bankValues.left.begin(), m_bankValues.left.end(), setup.bankValues.left.begin(),
                      setup.bankValues.left.end(),
                      [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; })
        && m_modules.size() == size_t(std::max(0, setup.moduleCount)) && m_entriesPerModule == setup.entriesPerModule;
}

void FixtureTweaker::rebuild(const TweakerSetup& setup)
{
    // What was stored on the old device is not on this one: an adjustment carried to another
    // device is still to be stored there. Only the same device (its description changed)
    // keeps the old saved mark.
    const bool sameDevice = m_device && setup.device && m_device->isSameDevice(*setup.device);
    std::vector<ModuleCalibration> modules(size_t(std::max(0, setup.moduleCount)));
    const size_t kept = std::min(modules.size(), m_modules.size());
    for (size_t i = 0; i < kept; ++i) {
        const ModuleCalibration& from = m_modules[i];
        ModuleCalibration& to = modules[i];
        to.levels = from.levels;
        to.matrixAdjustments = from.matrixAdjustments;
        const bool adjusted = !m_levels.isNeutral() || !from.levels.isNeutral() || !from.matrixAdjustments.empty();
        to.unsaved = from.unsaved || (!sameDevice && adjusted);
    }
    m_modules = std::move(modules);
    m_description = setup.description ? std::make_optional(*setup.description) : std::nullopt;
    m_calibrationFeature = setup.calibrationFeature ? *setup.calibrationFeature : FixtureFeature();
    m_bankValues = setup.bankValues;
    m_device = setup.device;
    m_entriesPerModule = setup.entriesPerModule;
    m_name = setup.name;
    m_initialBank = -1;
    m_activeBank = -1;
    m_forceRefetch = false;
}

bool FixtureTweaker::isFetched() const
{
    return m_initialBank != -1
        && std::all_of(m_modules.begin(), m_modules.end(), [](const auto& m) { return m.factory.hasBuffer(); });
}

bool FixtureTweaker::hasFieldAdjustedBank() const
{
    return std::all_of(m_modules.begin(), m_modules.end(), [](const auto& m) { return m.fieldAdjusted.hasBuffer(); });
}

std::set<int32_t> FixtureTweaker::startingBanks(int moduleIndex) const
{
    if (moduleIndex >= int(m_modules.size()))
        return {-1};
    if (moduleIndex >= 0)
        return {m_modules[size_t(moduleIndex)].startingBank};
    std::set<int32_t> banks;
    for (const auto& module : m_modules)
        banks.insert(module.startingBank);
    return banks;
}

void FixtureTweaker::applyAdjustment(int moduleIndex, const CalibrationAdjustment& adjustment)
{
    if (moduleIndex >= 0) {
        if (moduleIndex < int(m_modules.size()))
            m_modules[size_t(moduleIndex)].applyAdjustment(adjustment, m_levels);
        return;
    }
    CalibrationAdjustment applied = adjustment;
    switch (adjustment.kind) {
    case CalibrationAdjustment::RedLevel:
        m_levels.red = adjustment.levelOrRow;
        applied = CalibrationAdjustment();
        break;
    case CalibrationAdjustment::GreenLevel:
        m_levels.green = adjustment.levelOrRow;
        applied = CalibrationAdjustment();
        break;
    case CalibrationAdjustment::BlueLevel:
        m_levels.blue = adjustment.levelOrRow;
        applied = CalibrationAdjustment();
        break;
    default:
        break;
    }
    for (auto& module : m_modules)
        module.applyAdjustment(applied, m_levels);
}

const FixtureTemplate::CalibrationBank* FixtureTweaker::bankOfType(BankType bank) const
{
    if (!m_description)
        return nullptr;
    for (const auto& candidate : m_description->banks) {
        if (candidate.type == bank)
            return &candidate;
    }
    return nullptr;
}

void FixtureTweaker::setActiveBank(int32_t bank)
{
    m_activeBank = bank;
    emit changeActiveCalibrationBank(BankType(bank));
}

int FixtureTweaker::sendWithRetries(const std::vector<uint8_t>& request, int timeoutMs, std::vector<uint8_t>* answer)
{
    if (!m_device)
        return Result_NOT_SENT;
    int result = Result_NOT_SENT;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (answer)
            answer->clear();
        result = m_device->sendAndWait(request, timeoutMs, answer);
        // Once the program is asked to end, a request left unanswered is not sent again.
        if (result == Result_OK || Pylon::DeviceWork::stopAsked())
            break;
    }
    return result;
}

bool FixtureTweaker::readActiveBank()
{
    const auto values = m_device ? m_device->layerCalibrationValues() : std::nullopt;
    if (!values)
        return false;
    for (const uint32_t value : *values) {
        if (value > 0xFFFF)
            continue;
        const auto found = m_bankValues.left.find(uint16_t(value));
        if (found == m_bankValues.left.end())
            continue;
        if (m_initialBank == -1)
            m_initialBank = found->second;
        setActiveBank(found->second);
        return true;
    }
    return false;
}

int FixtureTweaker::readRegion(uint32_t address, QByteArray& buffer)
{
    const uint32_t total = uint32_t(buffer.size());
    std::vector<uint8_t> answer;
    for (uint32_t offset = 0; offset < total; offset += kMaxFlashTransfer) {
        const uint32_t asked = std::min(kMaxFlashTransfer, total - offset);
        const int result = sendWithRetries(makeFlashReadRequest(address + offset, asked), kReadTimeoutMs, &answer);
        if (result != Result_OK)
            return result;
        // The answer says how many bytes it carries (its address field may be zero); never copy
        // more than that, than was asked, or than actually arrived.
        if (answer.size() < kFlashHeaderSize)
            return Result_DEVICE_FAILURE;
        const size_t present = answer.size() - kFlashHeaderSize;
        const size_t count = std::min<size_t>({readBe32(answer.data() + 16), asked, present});
        std::memcpy(buffer.data() + offset, answer.data() + kFlashHeaderSize, count);
    }
    return Result_OK;
}

int FixtureTweaker::writeRegion(uint32_t address, uint32_t regionSize, const QByteArray& bytes, bool* erased)
{
    int result = sendWithRetries(makeFlashEraseRequest(address, regionSize), kEraseTimeoutMs, nullptr);
    if (result != Result_OK)
        return result;
    *erased = true;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint32_t total = uint32_t(bytes.size());
    for (uint32_t offset = 0; offset < total; offset += kMaxFlashTransfer) {
        const uint32_t length = std::min(kMaxFlashTransfer, total - offset);
        result = sendWithRetries(makeFlashWriteRequest(address + offset, data + offset, length), kWriteTimeoutMs,
                                 nullptr);
        if (result != Result_OK)
            return result;
    }
    return Result_OK;
}

int FixtureTweaker::fetchBank(BankType bank)
{
    if (bank != FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED
        && bank != FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED)
        qFatal("Assert: 'bankType == FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED || bankType == "
               "FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED' is FALSE");
    if (m_busy && !m_forceRefetch)
        return Result_NOT_SENT;
    BusyScope busy(m_busy);
    // Between two requests nothing a console, a timer or a file starts may run.
    const Pylon::DeviceWait wait;
    const FixtureTemplate::CalibrationBank* description = bankOfType(bank);
    if (!description || !readActiveBank())
        return Result_INVALID_SETUP;

    const int count = std::min(int(description->modules.size()), int(m_modules.size()));
    const uint32_t bytes = uint32_t(CalibrationPacket::kHeaderSize) + CalibrationPacket::kEntrySize * m_entriesPerModule;
    for (int i = 0; i < count; ++i) {
        ModuleCalibration& module = m_modules[size_t(i)];
        CalibrationPacket& target =
            bank == FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED ? module.factory : module.fieldAdjusted;
        if (!m_forceRefetch && target.hasBuffer())
            continue;
        // The bank's own check decides: what fails it may be another request's answer taken
        // for this one's, and is read again before the bank is called corrupt.
        CalibrationPacket packet;
        bool valid = false;
        for (int read = 0; read < kCheckedReads && !valid; ++read) {
            QByteArray buffer(int(bytes), '\0');
            const int result = readRegion(description->modules[i].moduleAddress, buffer);
            if (result != Result_OK)
                return result;
            // An erased region holds no bank: a device whose field adjusted bank was never stored.
            if (bank == FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED
                && std::all_of(buffer.cbegin(), buffer.cend(), [](char b) { return uint8_t(b) == 0xFF; }))
                return Result_NO_FIELD_BANK;
            valid = packet.fromBytes(buffer, m_entriesPerModule) && packet.isValid();
        }
        if (!valid)
            return Result_CORRUPT_DATA;
        target = std::move(packet);
    }
    return Result_OK;
}

int FixtureTweaker::storeBank(BankType bank)
{
    if (bank != FixtureTemplate::CalibrationBank::Type_RAM && bank != FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED)
        qFatal("Assert: 'bankType == FixtureTemplate::CalibrationBank::Type_RAM || bankType == "
               "FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED' is FALSE");
    if (m_busy)
        return Result_NOT_SENT;
    BusyScope busy(m_busy);
    // An erase and its writes are one wait: nothing a console, a timer or a file starts runs
    // between them.
    const Pylon::DeviceWait wait;
    const FixtureTemplate::CalibrationBank* description = bankOfType(bank);
    if (!description)
        return Result_INVALID_SETUP;
    const int count = std::min(int(description->modules.size()), int(m_modules.size()));
    const uint32_t bytes = uint32_t(CalibrationPacket::kHeaderSize) + CalibrationPacket::kEntrySize * m_entriesPerModule;
    // A region too small for the bank would let the write run into the next module.
    for (int i = 0; i < count; ++i) {
        if (description->modules[i].moduleSize < bytes) {
            qWarning() << m_name << "module" << i << "flash region of" << description->modules[i].moduleSize
                       << "bytes cannot hold" << bytes;
            return Result_INVALID_SETUP;
        }
    }

    const bool fieldAdjusted = bank == FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED;
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<std::pair<int, QByteArray>> written;
    // Once one of its modules is erased, the bank is whole again only when every module of the
    // store is written and read back.
    bool erased = false;
    int result = Result_OK;
    for (int i = 0; i < count; ++i) {
        ModuleCalibration& module = m_modules[size_t(i)];
        if (!module.factory.hasBuffer())
            continue;
        if (fieldAdjusted && !module.unsaved && module.fieldAdjusted.hasBuffer())
            continue;
        if (!fieldAdjusted && module.working.hasBuffer() && !module.pendingPreview)
            continue;

        // A program asked to end stops before the bank is touched. A field adjusted bank the
        // panel runs (or returns to) is finished once begun: stopped between modules, it would
        // run modules of two stores. A RAM bank is left as it is: the panel is switched off it.
        if (Pylon::DeviceWork::stopAsked() && (!erased || !fieldAdjusted)) {
            result = Result_STOPPED;
            break;
        }
        QByteArray data;
        if (fieldAdjusted) {
            if (!module.unsaved || !module.working.hasBuffer())
                module.working = module.factory;
            std::memcpy(module.working.header() + CalibrationPacket::kMetadataOffset,
                        module.factory.header() + CalibrationPacket::kMetadataOffset, CalibrationPacket::kMetadataSize);
            writeStoreDate(module.working, now);
            module.working.finalise();
            data = module.working.toBytes();
        } else if (module.working.hasBuffer()) {
            module.working.finalise();
            data = module.working.toBytes();
        } else if (module.startingBank == FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED
                   && module.fieldAdjusted.hasBuffer()) {
            data = module.fieldAdjusted.toBytes();
        } else {
            data = module.factory.toBytes();
        }

        result = writeRegion(description->modules[i].moduleAddress, description->modules[i].moduleSize, data, &erased);
        if (result != Result_OK)
            break;
        (fieldAdjusted ? module.unsaved : module.pendingPreview) = false;
        written.emplace_back(i, std::move(data));
    }

    if (result == Result_OK && fieldAdjusted) {
        // What the device now holds decides: a module that cannot be read back as written
        // stays unsaved and the store fails.
        // A read back that differs is read again before the store is called failed.
        m_forceRefetch = true;
        int readBack = Result_OK;
        bool differs = true;
        for (int read = 0; read < kCheckedReads && (readBack != Result_OK || differs); ++read) {
            readBack = fetchBank(FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED);
            differs = std::any_of(written.begin(), written.end(), [this](const std::pair<int, QByteArray>& w) {
                return m_modules[size_t(w.first)].fieldAdjusted.toBytes() != w.second;
            });
        }
        m_forceRefetch = false;
        for (const auto& [index, data] : written) {
            ModuleCalibration& module = m_modules[size_t(index)];
            if (module.fieldAdjusted.toBytes() != data) {
                module.unsaved = true;
                result = Result_CORRUPT_DATA;
            }
        }
        if (readBack != Result_OK)
            result = readBack;
        if (result == Result_OK)
            m_initialBank = FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED;
    }

    // Stopped, nothing more is sent: each region written holds a whole bank.
    if (erased && result != Result_STOPPED) {
        if (result == Result_OK) {
            selectActiveBank(bank);
        } else {
            // Never leave the device running a bank that was only partly written, nor switch it
            // back to one when the adjuster is left; the factory bank is never touched by a store.
            bool leftOnFactory = false;
            if (fieldAdjusted && m_initialBank == bank) {
                m_initialBank = FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED;
                leftOnFactory = true;
            }
            if (m_activeBank == bank) {
                qWarning() << m_name << "store failed with" << result << "- switching to the factory calibrated bank";
                selectActiveBank(FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED);
                leftOnFactory = true;
            }
            if (fieldAdjusted && leftOnFactory)
                emit fieldStoreLeftFactoryBank();
        }
    }
    return result;
}

bool FixtureTweaker::selectActiveBank(BankType bank)
{
    if (bank == FixtureTemplate::CalibrationBank::Type_RAM
        && std::none_of(m_modules.begin(), m_modules.end(), [](const auto& m) { return m.unsaved; }))
        return false;
    const auto found = m_bankValues.right.find(uint8_t(bank));
    if (found == m_bankValues.right.end())
        return false;
    // The feature comes from a type file: one that is not a single byte cannot switch.
    if (m_calibrationFeature.getEncodeByteCount() != 1) {
        qWarning() << m_name << "calibration feature" << m_calibrationFeature.id << "is encoded in"
                   << m_calibrationFeature.getEncodeByteCount() << "bytes; cannot switch banks";
        return false;
    }
    if (!m_device || !m_device->writeCalibrationFeature(m_calibrationFeature.id, uint8_t(found->second)))
        return false;
    setActiveBank(bank);
    return true;
}

} // namespace Calibration
