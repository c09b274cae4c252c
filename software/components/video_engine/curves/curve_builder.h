#pragma once

#include "curves/colour_profile.h"
#include "curves/curve_sink.h"

#include "pylon_core/archive/change_signals.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/objects/colour/colour_targets.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QTimer;

namespace Archive {
class ArrayTransponder;
class ObjectTransponder;
} // namespace Archive

namespace ShowObjects {
class CapturePreset;
class GammaSetting;
class Node;
} // namespace ShowObjects

// Keeps every device linked to a fixture of the show supplied with its input curve, gamma
// curves and per-layer colour targets, computed from the active capture preset. Lives on the
// GUI thread; the video thread asks for resends through `requestResend`, which runs them here.
class CurveBuilder : public QObject
{
    Q_OBJECT

public:
    using Mac = std::array<uint8_t, 6>;

    // Resend flags as the video thread raises them.
    enum ResendFlag : uint8_t { InputCurves = 1, GammaCurves = 2, ColourTargets = 4 };

    // Curve selectors of the device protocol.
    enum Selector : uint32_t {
        InputSelector = 7,
        RedSelector = 8,
        GreenSelector = 16,
        BlueSelector = 32,
        LinkedGammaSelector = 56
    };

    struct ColourEntry
    {
        Video::ColourTarget deviceData;
        Video::ColourTarget targetData;
    };
    using ColourEntries = std::map<ShowObjects::ColourTargetKey, ColourEntry>;

    explicit CurveBuilder(Video::CurveSink *sink, QObject *parent = nullptr);
    ~CurveBuilder() override;

    static CurveBuilder *createInstance(Video::CurveSink *sink);
    static CurveBuilder *instance();
    static void destroyInstance();

    void start();
    void stop();

    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onNodesChanged(const Archive::ArrayChangeSignal &change);

    // The input and gamma curves and the colour targets of the device (a Node object id), as
    // the active preset gives them now, sent to that device alone; nothing for a device that
    // drives no fixture. A fixture found driven by the device before its online entry says so
    // is taken over by it.
    void sendDeviceState(int32_t nodeId);

    void resendInputCurves();
    void onGammaPropertiesChanged();
    void resendColourTargets();
    // Any thread: runs the resends of `flags` (input, gamma, colour targets, in this order) on
    // the builder's thread.
    void requestResend(uint8_t flags);

    void setColourTarget(const ShowObjects::ColourTargetKey &key, const Video::ColourTarget &data);
    void colourEntries(ColourEntries &out) const;
    // Every known profile: the devices' report as native, the current target as target.
    Video::ColourProfileMap copyColourProfiles() const;
    static std::set<int32_t> imageControls();

    // For views and tests.
    const std::vector<uint16_t> &inputCurve() const { return m_inputCurve; }
    const std::vector<uint16_t> &redCurve() const { return m_redCurve; }
    bool coloursLinked() const { return m_coloursLinked; }
    double whiteX() const { return m_whiteX; }
    double whiteY() const { return m_whiteY; }
    bool isSubscribed(uint32_t fixtureId) const { return m_fixtureTable.count(fixtureId) != 0; }
    std::map<Mac, int32_t> macGroups() const { return m_macGroups; }

signals:
    void colourDataUsed(const ShowObjects::ColourTargetKey &key);
    // The targets of known profiles changed with the show's stored ones (an undo or redo).
    void colourTargetsChanged();

private:
    struct FixtureCurveEntry
    {
        int32_t nodeId = -1;
        Mac mac{};
        std::vector<ShowObjects::ColourTargetKey> layerKeys;
    };

    void onCapturePresetChanged(const Archive::ObjectChangeSignal &change);
    void onGammaSettingsChanged(const Archive::ArrayChangeSignal &change);
    void onStoredTargetsChanged();
    Video::ColourTarget storedTarget(const ShowObjects::ColourTargetKey &key, const Video::ColourTarget &deviceData) const;
    void sendColourTargetToAll(const ShowObjects::ColourTargetKey &key);
    void onColourDataReady(const ShowObjects::ColourTargetKey &key);
    void onMacBatchTimeout();

    void buildInputCurveFrom(const ShowObjects::CapturePreset *preset);
    void buildGammaCurves(const ShowObjects::GammaSetting &setting, unsigned maxBrightness);
    void setWhitePoint(double kelvin);
    bool updateColourEntry(const ShowObjects::ColourTargetKey &key);
    void sendColourTarget(uint32_t fixtureId, int32_t nodeId, const ShowObjects::ColourTargetKey &key);
    void subscribeFixture(uint32_t fixtureId, int32_t nodeId);
    void unsubscribeFixture(uint32_t fixtureId);
    void sendInputCurve(uint32_t fixtureId);
    void sendGammaCurve(uint32_t fixtureId);
    void sendGammaCurvesTo(uint64_t address);
    void sendInputCurvesToAll();
    void sendGammaCurvesToAll();
    void addKeyFixture(const ShowObjects::ColourTargetKey &key, uint32_t fixtureId);
    void removeKeyFixture(const ShowObjects::ColourTargetKey &key, uint32_t fixtureId);

    QPointer<Video::CurveSink> m_sink;
    std::unique_ptr<Archive::ArrayTransponder> m_gammaTransponder;
    std::unique_ptr<Archive::ObjectTransponder> m_presetTransponder;
    std::unique_ptr<Archive::ObjectTransponder> m_targetsTransponder;
    std::map<uint32_t, FixtureCurveEntry> m_fixtureTable;
    std::map<Mac, int32_t> m_macGroups;
    std::map<ShowObjects::ColourTargetKey, Pylon::bitvector> m_keyFixtures;
    // Fixtures whose missing colour data was said; said again once their colour data changes.
    std::set<uint32_t> m_missingColourSaid;
    bool m_coloursLinked = false;
    std::vector<uint16_t> m_redCurve;
    std::vector<uint16_t> m_greenCurve;
    std::vector<uint16_t> m_blueCurve;
    std::vector<uint16_t> m_inputCurve;
    double m_whiteX = 0.0;
    double m_whiteY = 0.0;
    ColourEntries m_colourEntries;
    QTimer *m_macTimer;
    std::set<Mac> m_pendingMacs;
    QMetaObject::Connection m_colourDataConnection;
};
