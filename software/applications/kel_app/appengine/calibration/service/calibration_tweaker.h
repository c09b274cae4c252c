#pragma once
// The service behind the fixture adjuster view: follows the selection, reads the selected
// fixtures' calibration banks, keeps the operator's adjustments, previews them through the
// devices' RAM bank two seconds after the last change and stores them as the field
// adjusted bank. Device requests block in a local event loop, so everything that can
// arrive meanwhile is either deferred until the service is idle or refused.
#include "appengine/calibration/fixture_tweaker.h"
#include "appengine/calibration/service/calibration_environment.h"

#include "pylon_core/archive/change_signals.h"
#include "pylon_core/containers/bitvector.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace Calibration {

// A fixture layer (module -1) or one module of it that the adjustment widgets act on.
struct EditKey
{
    uint8_t layer = 0;
    int32_t module = -1;
    uint32_t fixture = 0;

    bool operator<(const EditKey& o) const
    {
        if (fixture != o.fixture)
            return fixture < o.fixture;
        if (module != o.module)
            return uint32_t(module) < uint32_t(o.module);
        return layer < o.layer;
    }
    bool operator==(const EditKey& o) const { return layer == o.layer && module == o.module && fixture == o.fixture; }
};

// What a bank's header says of its store and its colour targets.
struct BankMetadata
{
    std::array<uint16_t, 6> date{}; // day, month, year, hour, minute, second
    std::array<uint16_t, 12> targets{};
    uint16_t whiteTemperature = 0;

    // Null when the fields are no date and time.
    QDateTime storedAt() const;
    static BankMetadata fromHeader(const CalibrationPacket& packet);
};

// Result texts of the comms log.
QString calibrationResultText(int result);

class CalibrationTweaker : public QObject
{
    Q_OBJECT

public:
    using Selection = std::map<uint32_t, Pylon::bitvector>;
    // (text, true for a new line / false to append to the newest line)
    using LogSink = std::function<void(const QString& text, bool newLine)>;

    static constexpr uint32_t kModulesPerKey = 20;
    static constexpr int kPreviewDelayMs = 2000;
    static constexpr uint32_t kFixtureArray = 1;
    static constexpr uint32_t kModuleArray = 9;

    // The choice of "Reset to Factory".
    enum CopyMode : int32_t {
        CopyMode_SELECTED = 0,         // "Selected Panels"
        CopyMode_EMPTY_FIELD_BANK = 1, // "All Panels With Empty Field Adjusted Bank"
        CopyMode_ALL = 2,              // "All Panels"
    };

    explicit CalibrationTweaker(std::unique_ptr<CalibrationEnvironment> environment, QObject* parent = nullptr);
    ~CalibrationTweaker() override;

    // The program's service over the open show, created on first use.
    static CalibrationTweaker* instance();

    void activate();
    void deactivate();
    bool isActive() const { return m_active; }
    bool isBusy() const { return m_flags & (kFetching | kStoring); }
    const std::set<EditKey>& editSet() const { return m_editSet; }
    void setLogSink(LogSink sink) { m_logSink = std::move(sink); }

    void onSelectionChanged(const Selection& cleared, const Selection& selected);
    // The layer as its fixture is linked now and its type describes it now.
    FixtureTweaker* fixtureTweaker(uint32_t fixtureId, int layer);
    FixtureTweaker* findFixtureTweaker(uint32_t fixtureId, int layer) const;

    // Operator actions; refused while a device request waits.
    bool applyAdjustments(const std::vector<CalibrationAdjustment>& adjustments);
    bool discardSelectedAdjustments();
    bool discardAllAdjustments();
    bool setStartingBank(BankType bank);
    // False when refused, or when a layer's device did not take the switch; those layers keep
    // the bank they run and are named in `refused` ("number: name").
    bool selectActiveBankForSelection(BankType bank, const std::vector<uint32_t>& selectedFixtures,
                                      QStringList* refused = nullptr);
    bool storeAllAdjustments();
    bool copyFactoryCalibration(CopyMode mode, const std::vector<uint32_t>& selectedFixtures);
    void pasteAdjustments(int32_t sourceArray, int32_t sourceKey, int32_t targetArray, const Pylon::bitvector& targets);

    bool hasUnsavedEditsInSelection() const;
    bool hasUnstoredAdjustments(bool unsavedOnly) const;
    bool isPreviewPending() const { return m_flags & kPreviewPending; }
    // The metadata of `bank` (0 or 2) shared by every module of the edit set: false unless
    // all hold that bank, stored within 60 s of each other with the same colour targets.
    bool bankMetadata(BankType bank, BankMetadata& out);

    void onFixturesChanged(const Archive::ObjectChangeMap& changes);
    // Fixtures linked to another device, or to none: layers being adjusted read their new
    // device afresh.
    void onLinksChanged(const Archive::ObjectChangeMap& changes);

public slots:
    void processFetchList();
    void pushToRam();

signals:
    void editsStateChange();
    void editSetChange();
    void networkOpChange();
    void changeActiveCalibrationBank(FixtureTemplate::CalibrationBank::Type bankType);
    // A field adjusted store cut short left the panel `device` on its factory bank; `name` is
    // the panel as the operator reads it. Said where it happens: the program may be ending.
    void panelLeftOnFactoryBank(const QString& device, const QString& name);
    // A field adjusted store on the panel `device` completed.
    void panelFieldBankStored(const QString& device);

private:
    enum Flag : uint32_t {
        kUpdatingFetchList = 0x01,
        kUpdatingEditSet = 0x02,
        kFetching = 0x04,
        kStoring = 0x08,
        kPreviewPending = 0x10,
    };
    using LayerTweakers = std::map<uint32_t, std::unique_ptr<FixtureTweaker>>;

    // What the layer is built from now; none while it cannot be adjusted.
    std::optional<TweakerSetup> setupOf(uint32_t fixtureId, int layer) const;
    void updateFetchList(const Selection& selected);
    void updateEditSet(const Selection& cleared, const Selection& selected);
    bool isEditableLayer(uint32_t fixtureId, int layer) const;
    bool fetchLayer(uint32_t fixtureId, int layer);
    void editDone();
    void onPreviewTimer();
    void onNetworkOpChanged();
    void removeFixtures(const std::set<uint32_t>& ids);
    void storeWalk(BankType bank, const std::function<bool(const FixtureTweaker&)>& takesPart);
    void log(const QString& text, bool newLine) const;
    void resetLayer(FixtureTweaker& tweaker) const;

    std::unique_ptr<CalibrationEnvironment> m_environment;
    std::map<uint32_t, LayerTweakers> m_tweakers;
    std::vector<uint32_t> m_fetchList;
    std::set<EditKey> m_editSet;
    QTimer m_previewTimer;
    std::set<uint32_t> m_removalQueue;
    uint32_t m_flags = 0;
    LogSink m_logSink;
    bool m_active = false;
    // Work that fell due while a device request waited; it runs once the service is idle.
    bool m_fetchDeferred = false;
    bool m_previewDeferred = false;
};

} // namespace Calibration
