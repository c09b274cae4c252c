#pragma once
// Connects the show's colour, global and motion controls to the Art-Net and sACN
// receivers: subscribes exactly the universes the controls use on the eDMX adapter,
// hands every received universe to the video engine tagged with its protocol, and keeps
// the universe list with its reception and sync status. One instance for the program's
// life; everything but the receivers' callbacks runs on the GUI thread.

#include "kel_app/appengine/edmx_status/edmx_universe_data.h"

#include "edmx/artnet/artnet_types.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ArtNetDevice;
class EdmxDevice;
class SacnDevice;

namespace Archive {
struct ArrayChangeSignal;
}

// The node identity the Art-Net receiver announces in its poll replies: the controller
// model's name, "%1 System Controller", and the program version (major in the high byte).
ArtNetNodeInfo makeArtNetNodeInfo(const QString &modelName, uint8_t majorVersion, uint8_t minorVersion);
// "Art-Net 1-3" for 3, "Art-Net 4" for 4, empty otherwise.
QString artNetVersionName(uint8_t version);

class LiveController : public QObject
{
    Q_OBJECT

public:
    using Universe = ShowObjects::Control::Universe;
    using InputStatus = ShowObjects::Control::InputStatus;

    // What the controller needs of the video engine. The program uses the `Video::` API;
    // tests record. `setUniverseData` runs on the video thread inside a device's poll.
    class EngineLink
    {
    public:
        virtual ~EngineLink() = default;
        virtual void addDevice(EdmxDevice *device) = 0;
        virtual void removeDevice(EdmxDevice *device) = 0;
        // The global eDMX mutex (recursive) the video thread holds while it polls.
        virtual void lockEdmx() = 0;
        virtual void unlockEdmx() = 0;
        virtual void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length) = 0;
        virtual bool universeState(uint32_t protocol, uint16_t universe) = 0;
    };
    // The link to the program's video engine.
    static std::shared_ptr<EngineLink> videoEngineLink();

    struct Settings {
        ArtNetNodeInfo nodeInfo;
        // Universes subscribed at most (Art-Net first, lower numbers first).
        int maxControlUniverses = 256;
        // Index of the eDMX adapter in the adapter list, -1 for none; asked at every refresh.
        std::function<int()> edmxAdapter;
        // Extra IPv4 addresses announced in Art-Net 3 poll replies.
        std::vector<uint32_t> extraAddresses;
    };

    explicit LiveController(const Settings &settings, std::shared_ptr<EngineLink> engine = videoEngineLink(),
                            QObject *parent = nullptr);
    ~LiveController() override;

    EdmxUniverseData *universeData() const { return m_universeData.get(); }

    // Show activated: the universe list from the show, then the subscriptions.
    void rebuild();
    void onColourControlsChanged(const Archive::ArrayChangeSignal &change);
    void onMotionControlsChanged(const Archive::ArrayChangeSignal &change);
    // A control's universes follow its fixtures' pixel counts and its group's members.
    void onFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onGroupsChanged(const Archive::ArrayChangeSignal &change);
    // The device types were read again: the controls' pixel counts may have moved with them.
    void onFixtureTypesChanged();
    // The global control or the project properties changed.
    void refresh();
    // The eDMX adapter preference changed: the receivers move to the new adapter.
    void onEdmxAdapterChanged();
    // Show closed: list cleared, receivers stopped, nothing subscribed.
    void stop();

    // 3: Art-Net 3 poll replies; anything else: Art-Net 4.
    void setArtNetVersion(uint8_t version);
    uint8_t artNetVersion() const { return m_artNetVersion; }

    // The video engine's reports (universe status events, K2 status).
    void setUniverseReceiving(const Universe &universe, bool receiving);
    // Stores the K2 status value in the project properties (0xFFFF: no K2 data).
    void setK2Value(uint32_t value);

    // Works out the used Art-Net and sACN universes and (re)subscribes and starts both
    // receivers; they stay stopped while no universe is used.
    void refreshSubscriptions();

    // What is subscribed now, as show universe numbers (Art-Net from 1).
    std::vector<uint16_t> subscribedArtNet() const;
    std::vector<uint16_t> subscribedSacn() const;
    bool receiversStarted() const;
    ArtNetDevice *artNetDevice() const { return m_artNet.get(); }
    SacnDevice *sacnDevice() const { return m_sacn.get(); }

signals:
    void controlStatusChanged(const ShowObjects::Control::InputStatus &activeStatus);

protected:
    bool event(QEvent *event) override;

private:
    static void onArtNetUniverse(uint32_t portAddress, const uint8_t *data, uint32_t length, void *context);
    static void onSacnUniverse(uint32_t universe, const uint8_t *data, uint32_t length, void *context);
    void createArtNetReceiver();
    void createSacnReceiver();
    void stopReceivers();
    void postStatusEvent(QEvent *event);
    // Universes to subscribe, in order and within the limit (Art-Net first).
    struct Subscriptions {
        std::vector<uint16_t> artNet;
        std::vector<uint16_t> sacn;
        bool any = false;  // some universe is used, even past the limit
    };
    Subscriptions wantedSubscriptions() const;
    void followControlUniverses();

    Settings m_settings;
    std::shared_ptr<EngineLink> m_engine;
    uint8_t m_artNetVersion = 4;
    std::unique_ptr<EdmxUniverseData> m_universeData;
    std::unique_ptr<ArtNetDevice> m_artNet;
    std::unique_ptr<SacnDevice> m_sacn;
    std::vector<uint16_t> m_subscribedArtNet;
    std::vector<uint16_t> m_subscribedSacn;
};
