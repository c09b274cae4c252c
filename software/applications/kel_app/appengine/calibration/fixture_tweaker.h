#pragma once
// One calibratable layer of one fixture: its calibration description and feature, the
// mapping between calibration feature values and bank types, the device it is linked to,
// the bank that device runs, and one ModuleCalibration per LED module. The transfers move
// banks between the modules and the device's flash one request at a time.
#include "appengine/calibration/model/module_calibration.h"
#include "appengine/calibration/transfer/calibration_device.h"

#include "show_objects/fixture_library/fixture_feature.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QObject>
#include <QString>

#include <boost/bimap.hpp>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Calibration {

using BankType = FixtureTemplate::CalibrationBank::Type;
// Calibration feature value <-> bank type, unique on both sides.
using BankValues = boost::bimap<uint16_t, uint8_t>;

// Results of the transfers; the texts are those of the comms log.
enum TransferResult : int {
    Result_OK = 0,
    Result_NOT_SENT = 1,
    Result_TIMEOUT = 2,
    Result_DEVICE_FAILURE = 3,
    Result_BAD_CRC = 4,
    Result_CORRUPT_DATA = 5,
    Result_INVALID_SETUP = 6,
    Result_NO_FIELD_BANK = 7, // the field adjusted region is erased: nothing was stored there yet
    Result_STOPPED = 8,       // the program is ending: the store stopped between whole modules
};

// What a layer is built from, as its fixture is linked and its type describes it now. The
// pointers are the type's own and hold only while the library is not read again.
struct TweakerSetup
{
    const FixtureTemplate::ColourCalibration* description = nullptr;
    const FixtureFeature* calibrationFeature = nullptr;
    BankValues bankValues;
    std::shared_ptr<CalibrationDevice> device;
    int moduleCount = 0;
    uint32_t entriesPerModule = 0;
    QString name;
};

class FixtureTweaker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReadTimeoutMs = 5000;
    static constexpr int kEraseTimeoutMs = 5000;
    static constexpr int kWriteTimeoutMs = 2000;
    static constexpr int kAttempts = 3;
    // Reads of a bank whose check or read back fails, before it is called corrupt.
    static constexpr int kCheckedReads = 3;

    // A null description makes every transfer "invalid setup". The description is copied: a
    // type read again from the library never changes a layer built before it.
    FixtureTweaker(const FixtureTemplate::ColourCalibration* description, const FixtureFeature& calibrationFeature,
                   BankValues bankValues, std::shared_ptr<CalibrationDevice> device, int moduleCount,
                   uint32_t entriesPerModule, const QString& name);
    explicit FixtureTweaker(const TweakerSetup& setup);
    ~FixtureTweaker() override;

    int moduleCount() const { return int(m_modules.size()); }
    uint32_t entriesPerModule() const { return m_entriesPerModule; }
    ModuleCalibration& moduleCalibration(int index) { return m_modules.at(size_t(index)); }
    const ModuleCalibration& moduleCalibration(int index) const { return m_modules.at(size_t(index)); }
    const QString& name() const { return m_name; }
    const RgbLevels& levels() const { return m_levels; }
    void setLevels(const RgbLevels& levels) { m_levels = levels; }
    int32_t activeBank() const { return m_activeBank; }
    int32_t initialBank() const { return m_initialBank; }
    void setInitialBank(int32_t bank) { m_initialBank = bank; }
    const BankValues& bankValues() const { return m_bankValues; }
    CalibrationDevice* device() const { return m_device.get(); }
    // True when this layer was built for the same device, bank description and feature: its
    // banks read hold for that setup too.
    bool hasSetup(const TweakerSetup& setup) const;
    // This layer built anew for another setup: the operator's adjustments (levels, matrix and
    // what is unsaved) stay, to be built on the banks the layer reads next; nothing of the
    // banks read before is kept. Pointers to the layer stay valid.
    void rebuild(const TweakerSetup& setup);

    bool isFetched() const;
    bool hasFieldAdjustedBank() const;
    std::set<int32_t> startingBanks(int moduleIndex) const;
    // Applies an adjustment to one module, or to the whole layer for -1.
    void applyAdjustment(int moduleIndex, const CalibrationAdjustment& adjustment);
    // True while a transfer waits for the device; the GUI keeps running meanwhile.
    bool isBusy() const { return m_busy; }

    // Transfers between the modules and the device.
    bool readActiveBank();
    int fetchBank(BankType bank);
    int storeBank(BankType bank);
    bool selectActiveBank(BankType bank);

signals:
    void changeActiveCalibrationBank(FixtureTemplate::CalibrationBank::Type bankType);
    // A field adjusted store failed once it had erased a module: the device runs, or returns
    // to, its factory bank, and its field calibration must be stored again.
    void fieldStoreLeftFactoryBank();

private:
    const FixtureTemplate::CalibrationBank* bankOfType(BankType bank) const;
    int readRegion(uint32_t address, QByteArray& buffer);
    // `erased` is set once the region's erase is answered.
    int writeRegion(uint32_t address, uint32_t regionSize, const QByteArray& bytes, bool* erased);
    int sendWithRetries(const std::vector<uint8_t>& request, int timeoutMs, std::vector<uint8_t>* answer);
    void setActiveBank(int32_t bank);

    std::optional<FixtureTemplate::ColourCalibration> m_description;
    FixtureFeature m_calibrationFeature;
    BankValues m_bankValues;
    std::shared_ptr<CalibrationDevice> m_device;
    int32_t m_initialBank = -1;
    int32_t m_activeBank = -1;
    std::vector<ModuleCalibration> m_modules;
    RgbLevels m_levels;
    uint32_t m_entriesPerModule;
    QString m_name;
    bool m_forceRefetch = false;
    bool m_busy = false;
};

} // namespace Calibration

Q_DECLARE_METATYPE(FixtureTemplate::CalibrationBank::Type)
