#pragma once
// What the calibration service needs of the open show and the device network. The program
// reads the archive and reaches devices through the node controller; tests describe a few
// fixtures and put emulated devices behind them.
#include "appengine/calibration/transfer/calibration_device.h"

#include "show_objects/fixture_library/fixture_template.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Calibration {

struct CalibrationFixture
{
    FixtureTypeKey typeKey;
    QString name;
    int layerCount = 0;
    uint32_t modulesPerPanel = 0;
};

class CalibrationEnvironment
{
public:
    virtual ~CalibrationEnvironment();

    virtual std::optional<CalibrationFixture> fixture(uint32_t fixtureId) const = 0;
    // Every fixture of the show, ascending.
    virtual std::vector<uint32_t> fixtureIds() const = 0;
    virtual const FixtureTemplate* fixtureTemplate(const FixtureTypeKey& key) const = 0;
    // The device linked to the fixture; none when it is not linked.
    virtual std::shared_ptr<CalibrationDevice> linkedDevice(uint32_t fixtureId) const = 0;
    // "<number>: " of the fixture directory, inf for an unlisted fixture, empty without a directory.
    virtual QString fixtureNumberText(uint32_t fixtureId) const = 0;
};

// The open show of the program and its node controller.
class ProgramCalibrationEnvironment : public CalibrationEnvironment
{
public:
    std::optional<CalibrationFixture> fixture(uint32_t fixtureId) const override;
    std::vector<uint32_t> fixtureIds() const override;
    const FixtureTemplate* fixtureTemplate(const FixtureTypeKey& key) const override;
    std::shared_ptr<CalibrationDevice> linkedDevice(uint32_t fixtureId) const override;
    QString fixtureNumberText(uint32_t fixtureId) const override;
};

} // namespace Calibration
