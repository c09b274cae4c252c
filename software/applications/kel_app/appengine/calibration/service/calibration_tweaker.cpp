/*
 * Holds the calibration state of fixture layers between the operator's edits and the devices. A
 * selection fills a list of fixtures to read and a set of edit keys; adjustments go to the layers
 * behind those keys, and a delayed preview or an explicit store then writes them out. Fetching and
 * storing share one set of flags, so that one device operation runs at a time. Work that arrives
 * meanwhile is refused, or remembered and started from the networkOpChange signal. Device waits
 * can let layers change or vanish, which is why longer walks keep ids and look the layers up
 * again.
 */
#include "appengine/calibration/service/calibration_tweaker.h"

#include "pylon_core/progress/device_work.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace Calibration {

QString calibrationResultText(int result)
{
    switch (result) {
    case Result_OK:
        return QStringLiteral("OK");
    case Result_NOT_SENT:
        return QStringLiteral("send error");
    case Result_TIMEOUT:
        return QStringLiteral("timeout");
    case Result_DEVICE_FAILURE:
        return QStringLiteral("panel fail");
    case Result_BAD_CRC:
        return QStringLiteral("comms error");
    case Result_CORRUPT_DATA:
        return QStringLiteral("corrupt data");
    case Result_INVALID_SETUP:
        return QStringLiteral("invalid setup");
    case Result_NO_FIELD_BANK:
        return QStringLiteral("no field-adjusted bank");
    case Result_STOPPED:
        return QStringLiteral("stopped, the program is ending");
    default:
        return QStringLiteral("error");
    }
}

// The fields run day, month, year, hour, minute, second. QDate and QTime reject impossible values,
// so a day of 31 with month 2 gives an invalid QDateTime, which callers can test with isValid().
QDateTime BankMetadata::storedAt() const
{
    const QDate day(date[2], date[1], date[0]);
    const QTime time(date[3], date[4], date[5]);
    if (!day.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(day, time);
}

// Reads 16-bit words with the low byte first, so bytes 0x34 0x12 give 0x1234. The six date words
// fill bytes 50 to 61, the twelve targets bytes 62 to 85 and the white temperature bytes 86 and
// 87. The packet needs a buffer before this is called; bankMetadata tests that.
BankMetadata BankMetadata::fromHeader(const CalibrationPacket& packet)
{
    const auto word = [&](int offset) { return uint16_t(packet.header()[offset] | packet.header()[offset + 1] << 8); };
    BankMetadata metadata;
    for (int i = 0; i < 6; ++i)
        metadata.date[size_t(i)] = word(50 + 2 * i);
    for (int i = 0; i < 12; ++i)
        metadata.targets[size_t(i)] = word(62 + 2 * i);
    metadata.whiteTemperature = word(86);
    return metadata;
}

namespace {

std::vector<uint32_t> setIds(const CalibrationTweaker::Selection& selection, uint32_t array)
{
    std::vector<uint32_t> ids;
    const auto found = selection.find(array);
    if (found == selection.end())
        return ids;
    // Ids above 32 bits are dropped instead of cut down, because 0x100000005 would otherwise turn
    // into 5 and name another object.
    for (const uint64_t id : found->second) {
        if (id <= 0xFFFFFFFFu)
            ids.push_back(uint32_t(id));
    }
    return ids;
}

} // namespace

CalibrationTweaker::CalibrationTweaker(std::unique_ptr<CalibrationEnvironment> environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment))
{
    m_previewTimer.setSingleShot(true);
    connect(&m_previewTimer, &QTimer::timeout, this, &CalibrationTweaker::onPreviewTimer);
    // The service listens to its own signal, so that the end of one device operation can start
    // whatever was put off while it ran.
    connect(this, &CalibrationTweaker::networkOpChange, this, &CalibrationTweaker::onNetworkOpChanged);
}

CalibrationTweaker::~CalibrationTweaker() = default;

CalibrationTweaker* CalibrationTweaker::instance()
{
    static CalibrationTweaker* service =
        new CalibrationTweaker(std::make_unique<ProgramCalibrationEnvironment>()); // lives as long as the program
    return service;
}

void CalibrationTweaker::log(const QString& text, bool newLine) const
{
    if (m_logSink)
        m_logSink(text, newLine);
}

// Looks the layer up without creating or refreshing it, so it also finds a layer whose device is
// no longer linked. The negative test comes before the cast, which would turn -1 into 4294967295.
// The pointer belongs to m_tweakers and dies with its entry in removeFixtures or deactivate.
FixtureTweaker* CalibrationTweaker::findFixtureTweaker(uint32_t fixtureId, int layer) const
{
    const auto fixture = m_tweakers.find(fixtureId);
    if (fixture == m_tweakers.end() || layer < 0)
        return nullptr;
    const auto found = fixture->second.find(uint32_t(layer));
    return found == fixture->second.end() ? nullptr : found->second.get();
}

// Returns the layer brought up to date with the present device and template, creating it on first
// use. Null means that no setup can be made now, even though findFixtureTweaker may still know the
// layer. Creating a layer reads nothing from the device; fetchLayer does that.
FixtureTweaker* CalibrationTweaker::fixtureTweaker(uint32_t fixtureId, int layer)
{
    FixtureTweaker* existing = findFixtureTweaker(fixtureId, layer);
    // A layer waiting on its device is in use; it is followed again once the request returns.
    if (existing && existing->isBusy())
        return existing;
    const std::optional<TweakerSetup> now = setupOf(fixtureId, layer);
    if (!now)
        return nullptr; // an existing layer keeps the operator's adjustments until a device is linked again
    if (existing) {
        // Another device, or the type's description changed: the banks read belong to what was
        // there before, so this layer reads its device afresh before anything is stored. It
        // stays the same object, as callers may hold it.
        if (!existing->hasSetup(*now))
            existing->rebuild(*now);
        return existing;
    }
    auto built = std::make_unique<FixtureTweaker>(*now);
    connect(built.get(), &FixtureTweaker::changeActiveCalibrationBank, this,
            &CalibrationTweaker::changeActiveCalibrationBank);
    // The raw pointer is taken before the move, which leaves `built` empty and m_tweakers as the
    // owner.
    FixtureTweaker* result = built.get();
    m_tweakers[fixtureId][uint32_t(layer)] = std::move(built);
    return result;
}

// Gathers what a layer needs to talk to its device, and gives nothing as soon as one part is
// missing: fixture, template, linked device, layer, calibration feature or a usable module count.
// The description is passed on by address inside the template, so the setup depends on that
// template staying in place.
std::optional<TweakerSetup> CalibrationTweaker::setupOf(uint32_t fixtureId, int layer) const
{
    const auto fixture = m_environment->fixture(fixtureId);
    if (!fixture || layer < 0)
        return std::nullopt;
    const FixtureTemplate* type = m_environment->fixtureTemplate(fixture->typeKey);
    if (!type)
        return std::nullopt;
    std::shared_ptr<CalibrationDevice> device = m_environment->linkedDevice(fixtureId);
    if (!device)
        return std::nullopt;
    if (layer >= type->layers.size())
        return std::nullopt;
    const FixtureTemplate::Layer* typeLayer = &type->layers[layer];
    const FixtureTemplate::ColourCalibration& description = typeLayer->colourCalibration;

    const FixtureFeature& feature = type->feature(description.featureId);
    if (!feature.isValid())
        return std::nullopt;
    BankValues values;
    for (const auto& bank : description.banks)
        values.insert({bank.calibModeValue, bank.type});
    // The uncalibrated mode is found by its name among the feature's enum values and not in the
    // bank list. The range test guards the cast to 16 bits, where 0x10000 would become 0 and stand
    // for a different mode.
    const auto uncalibrated = feature.enumValues.find(QStringLiteral("Uncalibrated"));
    if (uncalibrated != feature.enumValues.end() && *uncalibrated >= 0 && *uncalibrated <= 0xFFFF)
        values.insert({uint16_t(*uncalibrated), uint8_t(FixtureTemplate::CalibrationBank::Type_UNCALIBRATED)});

    // Zero would divide by zero below. More than kModulesPerKey modules would not fit the
    // selection keys, which are fixture times kModulesPerKey plus module: a larger index would
    // read as a module of the next fixture.
    const uint64_t moduleCount = type->modulesPerPanel();
    if (moduleCount == 0 || moduleCount > kModulesPerKey)
        return std::nullopt;
    TweakerSetup setup;
    setup.description = &description;
    setup.calibrationFeature = &feature;
    setup.bankValues = std::move(values);
    setup.device = std::move(device);
    setup.moduleCount = int(moduleCount);
    // The product is formed in 64 bits before dividing, so large layers do not overflow. A layer
    // of 128 by 64 pixels with 2 modules gives 8192 / 2 = 4096 entries for one module.
    setup.entriesPerModule = uint32_t(uint64_t(typeLayer->horizontalPixels) * typeLayer->verticalPixels / moduleCount);
    setup.name = fixture->name;
    return setup;
}

void CalibrationTweaker::activate()
{
    // While this is false, onFixturesChanged and onLinksChanged ignore what they are told.
    m_active = true;
}

// Drops the operator's adjustments, puts layers back on the bank they started with and forgets
// them. The timer stops first, so no preview fires for layers about to go, and the banks are
// switched while the layers still exist. Pointers obtained from fixtureTweaker are invalid
// afterwards.
void CalibrationTweaker::deactivate()
{
    m_previewTimer.stop();
    for (auto& [fixtureId, layers] : m_tweakers) {
        for (auto& [layer, tweaker] : layers) {
            resetLayer(*tweaker);
            // A negative initial bank means there is nothing to switch back to.
            if (tweaker->initialBank() >= 0)
                tweaker->selectActiveBank(BankType(tweaker->initialBank()));
            tweaker->setInitialBank(-1);
            for (int m = 0; m < tweaker->moduleCount(); ++m)
                tweaker->moduleCalibration(m).startingBank = 0;
        }
    }
    m_tweakers.clear();
    m_fetchList.clear();
    m_editSet.clear();
    m_flags &= ~uint32_t(kPreviewPending);
    m_fetchDeferred = m_previewDeferred = false;
    m_active = false;
    emit editSetChange();
}

// Puts the layer-wide levels back to 100 % as well as resetting the modules. Both are needed
// because levels are kept in two places, on the layer and on its modules.
void CalibrationTweaker::resetLayer(FixtureTweaker& tweaker) const
{
    tweaker.setLevels(RgbLevels());
    for (int m = 0; m < tweaker.moduleCount(); ++m)
        tweaker.moduleCalibration(m).reset();
}

// Updates the list of fixtures to read, then the edit set, and leaves the reading to a queued call
// so that this handler returns before a device is waited on. When a read is to follow,
// processFetchList emits editSetChange at its end, once the banks are there to show.
void CalibrationTweaker::onSelectionChanged(const Selection& cleared, const Selection& selected)
{
    m_flags |= kUpdatingFetchList | kUpdatingEditSet;
    updateFetchList(selected);
    m_flags &= ~uint32_t(kUpdatingFetchList);
    updateEditSet(cleared, selected);
    m_flags &= ~uint32_t(kUpdatingEditSet);
    // With nothing to read, or with a fetch already running, no new call is queued and the change
    // is announced now. A running processFetchList tests the list again on every pass and so picks
    // up the additions.
    if (m_fetchList.empty() || (m_flags & kFetching)) {
        emit editSetChange();
        return;
    }
    QMetaObject::invokeMethod(this, "processFetchList", Qt::QueuedConnection);
}

// Makes the list match the selection: fixtures no longer wanted drop out, those still waiting keep
// their place and new ones join at the end. A selected module counts for its whole fixture, and
// the set merges a fixture selected both ways.
void CalibrationTweaker::updateFetchList(const Selection& selected)
{
    std::set<uint32_t> wanted;
    for (const uint32_t id : setIds(selected, kFixtureArray))
        wanted.insert(id);
    for (const uint32_t key : setIds(selected, kModuleArray))
        wanted.insert(key / kModulesPerKey);
    m_fetchList.erase(std::remove_if(m_fetchList.begin(), m_fetchList.end(),
                                     [&](uint32_t id) { return !wanted.count(id); }),
                      m_fetchList.end());
    for (const uint32_t id : wanted) {
        const auto fixture = m_environment->fixture(id);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer)
            fixtureTweaker(id, layer);
        if (std::find(m_fetchList.begin(), m_fetchList.end(), id) == m_fetchList.end())
            m_fetchList.push_back(id);
    }
}

// A layer can be edited when its template lists exactly three calibration banks and its fixture
// has a linked device. A null template or a layer index outside the template gives false.
bool CalibrationTweaker::isEditableLayer(uint32_t fixtureId, int layer) const
{
    const auto fixture = m_environment->fixture(fixtureId);
    if (!fixture)
        return false;
    const FixtureTemplate* type = m_environment->fixtureTemplate(fixture->typeKey);
    const FixtureTemplate::Layer* typeLayer =
        type && layer >= 0 && layer < type->layers.size() ? &type->layers[layer] : nullptr;
    return typeLayer && typeLayer->colourCalibration.banks.size() == 3 && m_environment->linkedDevice(fixtureId);
}

// Takes the cleared ids out before putting the selected ones in, so an id present in both ends up
// in the set. Module -1 in a key stands for the whole fixture.
void CalibrationTweaker::updateEditSet(const Selection& cleared, const Selection& selected)
{
    for (const uint32_t id : setIds(cleared, kFixtureArray)) {
        const auto fixture = m_environment->fixture(id);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer) {
            // Clearing a fixture removes its single-module keys along with the -1 key, so modules
            // selected one by one go with it.
            for (uint32_t m = 0; m < fixture->modulesPerPanel; ++m)
                m_editSet.erase(EditKey{uint8_t(layer), int32_t(m), id});
            m_editSet.erase(EditKey{uint8_t(layer), -1, id});
        }
    }
    for (const uint32_t key : setIds(cleared, kModuleArray)) {
        const auto fixture = m_environment->fixture(key / kModulesPerKey);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer)
            m_editSet.erase(EditKey{uint8_t(layer), int32_t(key % kModulesPerKey), key / kModulesPerKey});
    }
    for (const uint32_t id : setIds(selected, kFixtureArray)) {
        const auto fixture = m_environment->fixture(id);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer) {
            // A fixture with one module gets module 0 instead of -1. Selecting that fixture and
            // selecting its module then give the same key, and the set holds it once.
            if (isEditableLayer(id, layer))
                m_editSet.insert(EditKey{uint8_t(layer), fixture->modulesPerPanel == 1 ? 0 : -1, id});
        }
    }
    for (const uint32_t key : setIds(selected, kModuleArray)) {
        const uint32_t id = key / kModulesPerKey;
        const auto fixture = m_environment->fixture(id);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer) {
            if (isEditableLayer(id, layer))
                m_editSet.insert(EditKey{uint8_t(layer), int32_t(key % kModulesPerKey), id});
        }
    }
}

// Reads the waiting fixtures one after another until the list is empty, including those added
// while a device was being waited on. The flag is up for the whole loop, and networkOpChange is
// emitted on both sides of it so that listeners see the busy state begin and end.
void CalibrationTweaker::processFetchList()
{
    if (m_flags & kFetching)
        return;
    if (m_flags & kStoring) {
        // One flash request at a time: read once the store has finished.
        m_fetchDeferred = true;
        return;
    }
    m_flags |= kFetching;
    emit networkOpChange();
    while (!m_fetchList.empty()) {
        const uint32_t id = m_fetchList.front();
        // The id is copied and taken off the list before the read. If the fixture's link changes
        // during the wait, onLinksChanged can then queue it again instead of finding it already
        // listed.
        m_fetchList.erase(m_fetchList.begin());
        const auto fixture = m_environment->fixture(id);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer)
            fetchLayer(id, layer);
    }
    m_flags &= ~uint32_t(kFetching);
    emit networkOpChange();
    emit editSetChange();
}

// Reads the factory bank and, if that worked, the field adjusted bank. A layer that is already
// fetched returns true without device traffic, so callers may ask repeatedly. A failed field bank
// read gives false, although the factory bank was read and the modules were brought up to date.
bool CalibrationTweaker::fetchLayer(uint32_t fixtureId, int layer)
{
    FixtureTweaker* tweaker = fixtureTweaker(fixtureId, layer);
    if (!tweaker)
        return false;
    if (tweaker->isFetched())
        return true;
    // Both texts go into a single arg call, so a fixture name that contains %1 is not taken for a
    // placeholder. The order %2%1 puts the number before the name.
    log(tr("Fetching data for %2%1...").arg(tweaker->name(), m_environment->fixtureNumberText(fixtureId)), true);
    int result = tweaker->fetchBank(FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED);
    if (result == Result_OK) {
        result = tweaker->fetchBank(FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED);
        for (int m = 0; m < tweaker->moduleCount(); ++m) {
            ModuleCalibration& module = tweaker->moduleCalibration(m);
            // A module that was not on the active bank is moved to it and marked for the next
            // preview. Starting bank 3 is left as it is, here and in the other places that change
            // the starting bank.
            if (module.startingBank != tweaker->activeBank() && module.startingBank != 3) {
                module.startingBank = tweaker->activeBank();
                module.pendingPreview = true;
            }
            // Adjustments kept from the device or description this layer had before are
            // built on the banks just read.
            if (module.unsaved && !module.working.hasBuffer())
                module.applyAdjustment(CalibrationAdjustment(), tweaker->levels());
        }
    }
    log(calibrationResultText(result), false);
    return result == Result_OK;
}

// Restarts the timer, so a run of quick edits leads to one preview, kPreviewDelayMs after the last
// of them. The flag tells onPreviewTimer that there is still something to send.
void CalibrationTweaker::editDone()
{
    m_flags |= kPreviewPending;
    m_previewTimer.start(kPreviewDelayMs);
    emit editsStateChange();
}

// Returns false and changes nothing while a device operation runs. Otherwise the edited layers
// take the adjustments in the given order, and the preview follows later through editDone.
bool CalibrationTweaker::applyAdjustments(const std::vector<CalibrationAdjustment>& adjustments)
{
    if (isBusy())
        return false;
    for (const EditKey& key : m_editSet) {
        const auto fixture = m_environment->fixture(key.fixture);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer) {
            FixtureTweaker* tweaker = fixtureTweaker(key.fixture, layer);
            if (!tweaker)
                continue;
            for (const auto& adjustment : adjustments)
                tweaker->applyAdjustment(key.module, adjustment);
        }
    }
    editDone();
    return true;
}

bool CalibrationTweaker::discardSelectedAdjustments()
{
    if (isBusy())
        return false;
    for (const EditKey& key : m_editSet) {
        const auto fixture = m_environment->fixture(key.fixture);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer) {
            // Uses the plain lookup, so adjustments can also be discarded on a layer whose device
            // is no longer linked.
            FixtureTweaker* tweaker = findFixtureTweaker(key.fixture, layer);
            if (!tweaker)
                continue;
            if (key.module < 0)
                resetLayer(*tweaker);
            else if (key.module < tweaker->moduleCount())
                tweaker->moduleCalibration(key.module).reset();
        }
    }
    editDone();
    return true;
}

bool CalibrationTweaker::discardAllAdjustments()
{
    if (isBusy())
        return false;
    for (auto& [fixtureId, layers] : m_tweakers) {
        for (auto& [layer, tweaker] : layers) {
            // One unsaved module is enough to reset its whole layer, layer-wide levels included.
            // Layers without unsaved modules are left alone, even if their levels are not neutral.
            bool unsaved = false;
            for (int m = 0; m < tweaker->moduleCount(); ++m)
                unsaved = unsaved || tweaker->moduleCalibration(m).unsaved;
            if (unsaved)
                resetLayer(*tweaker);
        }
    }
    editDone();
    return true;
}

// Changes the bank that the edited modules are built on and sends the result to RAM at once,
// without the preview delay. Modules already on that bank get no pending mark, so they alone do
// not cause their layer to be written.
bool CalibrationTweaker::setStartingBank(BankType bank)
{
    if (isBusy())
        return false;
    for (const EditKey& key : m_editSet) {
        FixtureTweaker* tweaker = findFixtureTweaker(key.fixture, key.layer);
        if (!tweaker)
            continue;
        for (int m = 0; m < tweaker->moduleCount(); ++m) {
            if (key.module >= 0 && key.module != m)
                continue;
            ModuleCalibration& module = tweaker->moduleCalibration(m);
            if (module.startingBank != bank && module.startingBank != 3) {
                module.startingBank = bank;
                module.pendingPreview = true;
            }
        }
    }
    pushToRam();
    return true;
}

// Switches the layers of the given fixtures and returns false if one of them refused. `refused`
// may be null; otherwise it gets "<number>: <name>" once per text, even if several layers of a
// fixture refused. A busy service also returns false but leaves the list untouched, and layers
// that were never set up are passed over.
bool CalibrationTweaker::selectActiveBankForSelection(BankType bank, const std::vector<uint32_t>& selectedFixtures,
                                                      QStringList* refused)
{
    if (isBusy())
        return false;
    bool all = true;
    for (const uint32_t id : selectedFixtures) {
        const auto fixture = m_environment->fixture(id);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer) {
            FixtureTweaker* tweaker = fixtureTweaker(id, layer);
            // A layer whose device left keeps its adjustments but cannot switch.
            const FixtureTweaker* known = tweaker ? tweaker : findFixtureTweaker(id, layer);
            if (!known || (tweaker && tweaker->selectActiveBank(bank)))
                continue;
            all = false;
            const QString name = m_environment->fixtureNumberText(id) + known->name();
            if (refused && !refused->contains(name))
                refused->append(name);
        }
    }
    return all;
}

// Writes one bank to the layers that `takesPart` accepts. The targets are collected first, as ids
// and not as pointers, because a store waits on its device and the layers may be rebuilt or
// removed in that time. The test is repeated just before writing, when the answer may have
// changed. A failed panel is logged and the walk goes on with the next.
void CalibrationTweaker::storeWalk(BankType bank, const std::function<bool(const FixtureTweaker&)>& takesPart)
{
    std::vector<std::pair<uint32_t, int>> targets;
    for (auto& [fixtureId, layers] : m_tweakers) {
        const auto fixture = m_environment->fixture(fixtureId);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer) {
            FixtureTweaker* tweaker = findFixtureTweaker(fixtureId, layer);
            if (tweaker && takesPart(*tweaker))
                targets.emplace_back(fixtureId, layer);
        }
    }
    if (targets.size() > 1)
        log(tr("Storing data to %1 panels").arg(targets.size()), true);
    const QString bankName = bank == FixtureTemplate::CalibrationBank::Type_RAM ? QStringLiteral("RAM")
                                                                                 : QStringLiteral("Field Adjusted");
    // A program asked to end waits for the store; it stops before the next panel.
    const Pylon::DeviceWork run;
    for (const auto& [fixtureId, layer] : targets) {
        if (Pylon::DeviceWork::stopAsked()) {
            log(calibrationResultText(Result_STOPPED), false);
            break;
        }
        // Each layer as it is linked and described now: the earlier stores waited on devices,
        // and a device that took the fixture's place is read before it is written.
        FixtureTweaker* tweaker = fixtureTweaker(fixtureId, layer);
        // A layer rebuilt for another device has lost its banks and is read here before it is
        // written. It is looked up again afterwards, since the read also waited.
        if (tweaker && !tweaker->isFetched())
            fetchLayer(fixtureId, layer);
        tweaker = findFixtureTweaker(fixtureId, layer);
        if (!tweaker || !takesPart(*tweaker))
            continue;
        log(tr("Storing %1 bank data for %3%2...")
                .arg(bankName, tweaker->name(), m_environment->fixtureNumberText(fixtureId)),
            true);
        // Without its device, or without the banks it is built on, nothing is written.
        if (!m_environment->linkedDevice(fixtureId) || !tweaker->isFetched()) {
            log(calibrationResultText(Result_NOT_SENT), false);
            continue;
        }
        const std::shared_ptr<CalibrationDevice> device = m_environment->linkedDevice(fixtureId);
        const QString deviceText = device ? device->text() : QString();
        const QString panel = m_environment->fixtureNumberText(fixtureId) + tweaker->name();
        // The device text identifies the panel in the signals. The fixture's number and name stand
        // in when there is no such text, so the key is not left empty for want of a device text.
        const QString key = deviceText.isEmpty() ? panel : deviceText;
        // The connection lasts for this one store, so the signal carries this panel's key and
        // text. Without the disconnect below, a later store of the same layer would be reported a
        // second time through the old connection.
        const QMetaObject::Connection fellBack =
            connect(tweaker, &FixtureTweaker::fieldStoreLeftFactoryBank, this, [this, key, panel, deviceText] {
                emit panelLeftOnFactoryBank(key, deviceText.isEmpty() ? panel : QStringLiteral("%1 (%2)").arg(panel, deviceText));
            });
        const int result = tweaker->storeBank(bank);
        disconnect(fellBack);
        // Carries the same key as panelLeftOnFactoryBank, so a listener can match a successful
        // store to an earlier report about that panel.
        if (result == Result_OK && bank == FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED)
            emit panelFieldBankStored(key);
        log(calibrationResultText(result), false);
    }
}

// Writes the layers with a pending preview to the RAM bank. A call that comes while the service is
// busy is remembered in m_previewDeferred and repeated by onNetworkOpChanged.
void CalibrationTweaker::pushToRam()
{
    if (isBusy()) {
        // Never two flash requests at once: preview once the device is free.
        m_previewDeferred = true;
        return;
    }
    m_previewDeferred = false;
    m_flags |= kStoring;
    emit networkOpChange();
    storeWalk(FixtureTemplate::CalibrationBank::Type_RAM, [](const FixtureTweaker& tweaker) {
        for (int m = 0; m < tweaker.moduleCount(); ++m) {
            if (tweaker.moduleCalibration(m).pendingPreview)
                return true;
        }
        return false;
    });
    // The flags go down before the signal, because onNetworkOpChanged does nothing while the
    // service is busy. Clearing kPreviewPending also makes a timer that is still running harmless:
    // onPreviewTimer then sends nothing unless a new edit has set the flag again.
    m_flags &= ~uint32_t(kStoring | kPreviewPending);
    emit networkOpChange();
    emit editsStateChange();
}

// Writes the field adjusted bank of layers that need it. True means that the walk was carried out,
// not that the panels accepted the data; the result of each store goes to the log.
bool CalibrationTweaker::storeAllAdjustments()
{
    if (isBusy())
        return false;
    m_flags |= kStoring;
    emit networkOpChange();
    storeWalk(FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED, [](const FixtureTweaker& tweaker) {
        for (int m = 0; m < tweaker.moduleCount(); ++m) {
            const ModuleCalibration& module = tweaker.moduleCalibration(m);
            // A module without a field adjusted buffer counts as well as an unsaved one. A layer
            // that was not read yet therefore qualifies at first, is read by storeWalk and is then
            // judged again on what its device holds.
            if (module.unsaved || !module.fieldAdjusted.hasBuffer())
                return true;
        }
        return false;
    });
    m_flags &= ~uint32_t(kStoring);
    emit networkOpChange();
    emit editsStateChange();
    return true;
}

void CalibrationTweaker::onPreviewTimer()
{
    if (m_flags & kPreviewPending)
        pushToRam();
}

// Starts what was put off while the service was busy: removals first, then a read, then a preview.
// One operation is started at a time; a read ends with networkOpChange, which brings control back
// here for the waiting preview.
void CalibrationTweaker::onNetworkOpChanged()
{
    if (isBusy())
        return;
    if (m_active && !m_removalQueue.empty()) {
        std::set<uint32_t> gone;
        for (const uint32_t id : m_removalQueue) {
            // The fixture may exist again by now, for instance after an undo, so just the ids
            // still missing from the show are removed.
            if (!m_environment->fixture(id))
                gone.insert(id);
        }
        m_removalQueue.clear();
        removeFixtures(gone);
    }
    // A selection that arrived while "Reset to Factory" read banks is still on the fetch
    // list: nothing else would read it.
    if (m_fetchDeferred || (m_active && !m_fetchList.empty())) {
        m_fetchDeferred = false;
        // Queued because this slot runs inside the signal of the operation that is ending; that
        // operation returns before the next one starts.
        QMetaObject::invokeMethod(this, "processFetchList", Qt::QueuedConnection);
    } else if (m_previewDeferred) {
        m_previewDeferred = false;
        QMetaObject::invokeMethod(this, "pushToRam", Qt::QueuedConnection);
    }
}

// Copies adjustments from a fixture or module to other fixtures or modules, layer by layer. For
// each layer a plan maps a source module to its target keys, with -1 for the layer-wide levels,
// and the source's values are then replayed on the targets as ordinary adjustments. Invalid
// arrays, a negative source key or a busy service end the call without a change.
void CalibrationTweaker::pasteAdjustments(int32_t sourceArray, int32_t sourceKey, int32_t targetArray,
                                          const Pylon::bitvector& targets)
{
    const auto isSelectionArray = [](int32_t array) { return array == int32_t(kFixtureArray) || array == int32_t(kModuleArray); };
    if (!isSelectionArray(sourceArray) || !isSelectionArray(targetArray) || sourceKey < 0 || isBusy())
        return;
    const bool fromModule = sourceArray == int32_t(kModuleArray);
    // A module key splits into fixture and module by quotient and remainder. A fixture source uses
    // -1 as its module.
    const uint32_t sourceFixture = fromModule ? uint32_t(sourceKey) / kModulesPerKey : uint32_t(sourceKey);
    const int32_t sourceModule = fromModule ? int32_t(uint32_t(sourceKey) % kModulesPerKey) : -1;
    const auto source = m_environment->fixture(sourceFixture);
    if (!source)
        return;
    std::vector<uint32_t> targetIds;
    for (const uint64_t id : targets) {
        if (id <= 0xFFFFFFFFu)
            targetIds.push_back(uint32_t(id));
    }

    for (int layer = 0; layer < source->layerCount; ++layer) {
        FixtureTweaker* from = findFixtureTweaker(sourceFixture, layer);
        if (!from)
            continue;
        std::map<int32_t, std::set<EditKey>> plan;
        // Pairs module j of the source with module j of the target and adds the layer-wide levels.
        // The map sorts -1 first, so the layer's levels are applied before those of the modules.
        const auto wholeFixture = [&](uint32_t target) {
            for (uint32_t j = 0; j < source->modulesPerPanel; ++j)
                plan[int32_t(j)].insert(EditKey{uint8_t(layer), int32_t(j), target});
            plan[-1].insert(EditKey{uint8_t(layer), -1, target});
        };
        // One source module goes to all modules of the target fixtures, so the module counts need
        // not match.
        if (fromModule && targetArray == int32_t(kFixtureArray)) {
            for (const uint32_t t : targetIds) {
                const auto target = m_environment->fixture(t);
                for (uint32_t j = 0; target && j < target->modulesPerPanel; ++j)
                    plan[sourceModule].insert(EditKey{uint8_t(layer), int32_t(j), t});
            }
        } else if (fromModule) {
            for (const uint32_t k : targetIds)
                plan[sourceModule].insert(EditKey{uint8_t(layer), int32_t(k % kModulesPerKey), k / kModulesPerKey});
        } else if (targetArray == int32_t(kFixtureArray)) {
            for (const uint32_t t : targetIds) {
                const auto target = m_environment->fixture(t);
                // Copying module by module needs equal counts, so a target with a different number
                // of modules is skipped.
                if (target && target->modulesPerPanel == source->modulesPerPanel)
                    wholeFixture(t);
            }
        } else {
            // A whole fixture can be pasted onto modules just where the selection covers the
            // complete target. With a source of 4 modules, a target with 4 modules selected is
            // taken and one with 3 selected is skipped.
            std::map<uint32_t, uint32_t> selectedModules;
            for (const uint32_t k : targetIds)
                ++selectedModules[k / kModulesPerKey];
            for (const auto& [t, count] : selectedModules) {
                const auto target = m_environment->fixture(t);
                if (target && target->modulesPerPanel == source->modulesPerPanel && count == source->modulesPerPanel)
                    wholeFixture(t);
            }
        }

        for (const auto& [s, keys] : plan) {
            std::vector<CalibrationAdjustment> list;
            if (s < 0) {
                const RgbLevels& levels = from->levels();
                list = {{CalibrationAdjustment::RedLevel, levels.red, 0, 0},
                        {CalibrationAdjustment::GreenLevel, levels.green, 0, 0},
                        {CalibrationAdjustment::BlueLevel, levels.blue, 0, 0}};
            } else {
                if (s >= from->moduleCount())
                    continue;
                const ModuleCalibration& module = from->moduleCalibration(s);
                // Neutral levels are not sent, so the target module keeps the levels it has.
                if (!module.levels.isNeutral())
                    list = {{CalibrationAdjustment::RedLevel, module.levels.red, 0, 0},
                            {CalibrationAdjustment::GreenLevel, module.levels.green, 0, 0},
                            {CalibrationAdjustment::BlueLevel, module.levels.blue, 0, 0}};
                // One adjusted coefficient is enough to send the whole matrix, 9 coefficients with
                // 4 values each, so 36 adjustments. Coefficients without an entry go out as scale
                // 100, offset 0, minimum 0 and maximum 65535, which replaces what the target had
                // there.
                if (!module.matrixAdjustments.empty()) {
                    for (int row = 0; row < 3; ++row) {
                        for (int column = 0; column < 3; ++column) {
                            const auto found = module.matrixAdjustments.find({uint8_t(row), uint8_t(column)});
                            const MatrixAdjustment a =
                                found == module.matrixAdjustments.end() ? MatrixAdjustment() : found->second;
                            list.push_back({CalibrationAdjustment::RelativeScaling, row, column, a.scale});
                            list.push_back({CalibrationAdjustment::AbsoluteOffset, row, column, a.offset});
                            list.push_back({CalibrationAdjustment::MinimumLevel, row, column, a.minimum});
                            list.push_back({CalibrationAdjustment::MaximumLevel, row, column, a.maximum});
                        }
                    }
                }
            }
            for (const EditKey& key : keys) {
                FixtureTweaker* to = fixtureTweaker(key.fixture, key.layer);
                if (!to)
                    continue;
                for (const auto& adjustment : list)
                    to->applyAdjustment(key.module, adjustment);
            }
        }
        editDone();
        emit editSetChange();
    }
}

// Gives the header data shared by the edited modules, and returns false if they disagree, if one
// has no such bank or if there are none. `out` is filled from the first module before the others
// are compared, so it is meaningful just when the result is true. The white temperature is not
// compared.
bool CalibrationTweaker::bankMetadata(BankType bank, BankMetadata& out)
{
    if (bank != FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED
        && bank != FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED)
        return false;
    struct Covered
    {
        uint32_t fixture;
        int32_t module;
        uint8_t layer;
        bool operator<(const Covered& o) const
        {
            return std::tie(fixture, module, layer) < std::tie(o.fixture, o.module, o.layer);
        }
    };
    // A fixture key and a key for one of its modules can cover the same module; the set keeps it
    // once.
    std::set<Covered> covered;
    for (const EditKey& key : m_editSet) {
        FixtureTweaker* tweaker = fixtureTweaker(key.fixture, key.layer);
        if (!tweaker)
            continue;
        for (int m = 0; m < tweaker->moduleCount(); ++m) {
            if (key.module < 0 || key.module == m)
                covered.insert({key.fixture, m, key.layer});
        }
    }
    bool first = true;
    QDateTime firstStored;
    for (const Covered& c : covered) {
        // The lookup needs no null test, since the loop above entered layers that exist and
        // nothing in between removes them.
        const ModuleCalibration& module = findFixtureTweaker(c.fixture, c.layer)->moduleCalibration(c.module);
        const CalibrationPacket& packet =
            bank == FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED ? module.factory : module.fieldAdjusted;
        if (!packet.hasBuffer())
            return false;
        const BankMetadata metadata = BankMetadata::fromHeader(packet);
        if (first) {
            out = metadata;
            firstStored = metadata.storedAt();
            first = false;
            continue;
        }
        // Times are compared with the first module and not with the neighbour, with 60 seconds
        // allowed either way. Stamps at 0, 50 and 100 seconds therefore fail at the third,
        // although neighbours are just 50 apart.
        const QDateTime stored = metadata.storedAt();
        // Dates that are no dates agree only when their fields are the same.
        const bool sameTime = firstStored.isValid() && stored.isValid()
            ? std::abs(firstStored.secsTo(stored)) <= 60
            : metadata.date == out.date;
        if (!sameTime || metadata.targets != out.targets)
            return false;
    }
    return !first;
}

// Makes the factory calibration the working one, for the given fixtures or for those of the whole
// show, and previews it in RAM. The fetching flag stays up while banks are read and replaced, so a
// selection made meanwhile waits on the list. The field adjusted bank itself is not written here.
bool CalibrationTweaker::copyFactoryCalibration(CopyMode mode, const std::vector<uint32_t>& selectedFixtures)
{
    if (isBusy())
        return false;
    m_flags |= kFetching;
    emit networkOpChange();
    std::vector<std::pair<uint32_t, int>> targets;
    const std::vector<uint32_t> fixtures = mode == CopyMode_SELECTED ? selectedFixtures : m_environment->fixtureIds();
    for (const uint32_t id : fixtures) {
        const auto fixture = m_environment->fixture(id);
        for (int layer = 0; fixture && layer < fixture->layerCount; ++layer) {
            if (!isEditableLayer(id, layer))
                continue;
            // Whether the field adjusted bank is empty shows after a read, so this mode reads
            // while collecting its targets. The second fetchLayer call below returns at once for
            // layers already fetched.
            if (mode == CopyMode_EMPTY_FIELD_BANK) {
                fetchLayer(id, layer);
                FixtureTweaker* tweaker = findFixtureTweaker(id, layer);
                if (!tweaker || tweaker->hasFieldAdjustedBank())
                    continue;
            } else if (!fixtureTweaker(id, layer)) {
                continue;
            }
            targets.emplace_back(id, layer);
        }
    }
    for (const auto& [id, layer] : targets) {
        fetchLayer(id, layer);
        FixtureTweaker* tweaker = findFixtureTweaker(id, layer);
        if (!tweaker)
            continue; // removed while its banks were read
        tweaker->setLevels(RgbLevels());
        for (int m = 0; m < tweaker->moduleCount(); ++m) {
            ModuleCalibration& module = tweaker->moduleCalibration(m);
            if (module.startingBank != 0 && module.startingBank != 3) {
                module.startingBank = 0;
                module.pendingPreview = true;
            }
            // The reset comes first, so that it cannot undo the factory copy made after it.
            // Marking the module unsaved lets storeAllAdjustments write the copy to the field
            // adjusted bank later.
            module.reset();
            module.working = module.factory;
            module.unsaved = true;
        }
    }
    // The flag has to be down before pushToRam, which would otherwise put the preview off.
    m_flags &= ~uint32_t(kFetching);
    pushToRam();
    return true;
}

bool CalibrationTweaker::hasUnsavedEditsInSelection() const
{
    for (const EditKey& key : m_editSet) {
        const FixtureTweaker* tweaker = findFixtureTweaker(key.fixture, key.layer);
        if (!tweaker)
            continue;
        for (int m = 0; m < tweaker->moduleCount(); ++m) {
            if ((key.module < 0 || key.module == m) && tweaker->moduleCalibration(m).unsaved)
                return true;
        }
    }
    return false;
}

// With unsavedOnly false, a module without a field adjusted buffer counts too. That is the same
// test storeAllAdjustments uses to choose its layers.
bool CalibrationTweaker::hasUnstoredAdjustments(bool unsavedOnly) const
{
    for (const auto& [fixtureId, layers] : m_tweakers) {
        for (const auto& [layer, tweaker] : layers) {
            for (int m = 0; m < tweaker->moduleCount(); ++m) {
                const ModuleCalibration& module = tweaker->moduleCalibration(m);
                if (module.unsaved || (!unsavedOnly && !module.fieldAdjusted.hasBuffer()))
                    return true;
            }
        }
    }
    return false;
}

void CalibrationTweaker::onFixturesChanged(const Archive::ObjectChangeMap& changes)
{
    if (!m_active)
        return;
    std::set<uint32_t> removed;
    for (const auto& [id, change] : changes) {
        // An old object without a new one is a deletion; added and edited fixtures are passed
        // over.
        if (change.oldObject && !change.newObject)
            removed.insert(id);
    }
    if (removed.empty())
        return;
    // A running fetch or store still holds pointers to its layer, so the deletion waits in the
    // queue until onNetworkOpChanged finds the service free.
    if (isBusy())
        m_removalQueue.insert(removed.begin(), removed.end());
    else
        removeFixtures(removed);
}

// Queues fixtures that already have layers here, so that a newly linked device gets read. If the
// link changed but the setup stayed the same, fetchLayer finds the banks present and reads
// nothing.
void CalibrationTweaker::onLinksChanged(const Archive::ObjectChangeMap& changes)
{
    if (!m_active)
        return;
    bool queued = false;
    for (const auto& [id, change] : changes) {
        if (!m_tweakers.count(id) || std::find(m_fetchList.begin(), m_fetchList.end(), id) != m_fetchList.end())
            continue;
        m_fetchList.push_back(id);
        queued = true;
    }
    // While busy, the fetch list is read once the device request returns.
    if (queued && !isBusy())
        QMetaObject::invokeMethod(this, "processFetchList", Qt::QueuedConnection);
}

// Deletes the layers of the given fixtures and takes the ids off the fetch list and out of the
// edit set. It must not run during a device operation, whose layer it could destroy.
void CalibrationTweaker::removeFixtures(const std::set<uint32_t>& ids)
{
    for (const uint32_t id : ids) {
        m_tweakers.erase(id);
        m_fetchList.erase(std::remove(m_fetchList.begin(), m_fetchList.end(), id), m_fetchList.end());
    }
    bool editSetChanged = false;
    for (auto it = m_editSet.begin(); it != m_editSet.end();) {
        if (ids.count(it->fixture)) {
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = m_editSet.erase(it);
            editSetChanged = true;
        } else {
            ++it;
        }
    }
    // The panels would otherwise keep showing the deleted fixture's values.
    if (editSetChanged)
        emit editSetChange();
}

} // namespace Calibration
