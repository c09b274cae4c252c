#pragma once

#include "overrides/override_feature_sink.h"

#include "pylon_core/archive/change_signals.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <mutex>

class FixtureLibrary;
class HighlightState;

namespace ShowObjects {
class OnlineFixture;
}

namespace Video {

// What the frame build reads of the overrides, taken once per frame.
struct OverrideSnapshot
{
    OverrideSnapshot();

    bool remoteControlEnabled = true;
    bool t6PlusOutputEnabled = true;
    // Fixtures driven by a colour control in fixture DMX mode.
    Pylon::bitvector dmxModeFixtures;
};

// Decides for every fixture linked to a device whether the controller takes the device's
// output over from its own DMX control, and writes the decision into the device's override
// feature whenever an input of the decision changes. GUI thread only, apart from
// `snapshot()`.
class DmxOverrides : public QObject
{
    Q_OBJECT

public:
    DmxOverrides(std::shared_ptr<HighlightState> highlightState, OverrideFeatureSink *sink,
                 const FixtureLibrary &fixtureLibrary, QObject *parent = nullptr);

    void start();
    void stop();

    void setEnabled(bool enabled);
    void setUnpatchedEnabled(bool enabled);
    void setRemoteControlEnabled(bool enabled);
    void setT6PlusOutputEnabled(bool enabled);

    bool enabled() const { return m_enabled; }
    bool unpatchedEnabled() const { return m_unpatchedEnabled; }
    bool remoteControlEnabled() const { return m_remoteControlEnabled; }
    bool t6PlusOutputEnabled() const { return m_t6PlusOutputEnabled; }
    const Pylon::bitvector &dmxModeFixtures() const { return m_dmxModeFixtures; }
    const std::map<FixtureTypeKey, uint8_t> &overrideFeatures() const { return m_overrideFeatures; }

    bool isFixtureOverridden(uint32_t fixtureId) const;
    // The fixture's device is written its override again, whatever it was written before
    // (the device restarted or lost its writes).
    void resendFixture(uint32_t fixtureId) { updateFixture(fixtureId, true); }

    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onColourControlsChanged(const Archive::ArrayChangeSignal &change);
    void onGroupsChanged(const Archive::ArrayChangeSignal &change);
    void onFixturesChanged(const Archive::ArrayChangeSignal &change);
    // The device types were read again: the override features are worked out from them anew.
    void onFixtureTypesChanged();

    // The state as last published; safe to call from any thread.
    std::shared_ptr<const OverrideSnapshot> snapshot() const;

signals:
    void enabledChanged(bool enabled);
    void unpatchedEnabledChanged(bool enabled);
    void remoteControlEnabledChanged(bool enabled);
    void t6PlusOutputEnabledChanged(bool enabled);

private:
    void onFixtureHighlightChanged(const Pylon::bitvector &cleared, const Pylon::bitvector &highlighted);
    void onLayerHighlightChanged(const Pylon::bitvector &cleared, const Pylon::bitvector &highlighted);
    void onModuleHighlightChanged(const Pylon::bitvector &cleared, const Pylon::bitvector &highlighted);
    void onPixelHighlightChanged(const Pylon::bitvector &deselected, const Pylon::bitvector &selected);
    void onAboutToUnjoinNode(int nodeId);

    void updateFixture(uint64_t fixtureId, bool force);
    void updateFixtures(const Pylon::bitvector &fixtures);
    void updateAll();
    void applyOverride(uint32_t fixtureId, const ShowObjects::OnlineFixture &online, bool force);
    // The fixtures in DMX mode worked out again from the light controls; the fixtures whose
    // standing changed get their override again.
    void refreshDmxModeFixtures();
    void publish();

    bool m_started = false;
    bool m_enabled = false;
    bool m_unpatchedEnabled = false;
    bool m_remoteControlEnabled = true;
    bool m_t6PlusOutputEnabled = true;
    Pylon::bitvector m_dmxModeFixtures;
    std::map<FixtureTypeKey, uint8_t> m_overrideFeatures;
    std::shared_ptr<HighlightState> m_highlightState;
    QPointer<OverrideFeatureSink> m_sink;
    const FixtureLibrary &m_fixtureLibrary;

    // A leaf: held for a pointer's copy by the GUI and a frame.
    mutable std::mutex m_publishedMutex;
    std::shared_ptr<const OverrideSnapshot> m_published;
};

} // namespace Video
