#pragma once
// The two toggles with which the operator finds devices: "Highlight Selected Fixtures (H)"
// makes the selection stand out (fixtures and their parts in the video output, devices
// through their test patterns) and "Light All Discovered Devices" lights every device in a
// colour that changes every two seconds. GUI thread only.

#include "pylon_core/archive/change_signals.h"
#include "pylon_core/containers/bitvector.h"
#include "selection_manager.h"

#include <QObject>

#include <memory>

class DeviceTestPatterns;
class HighlightState;
class IdChangeSet;
class PreferencesManager;
class QAction;
class QTimer;

class DeviceActions : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRelightIntervalMs = 2000;

    DeviceActions(std::shared_ptr<DeviceTestPatterns> testPatterns, std::shared_ptr<HighlightState> highlightState,
                  PreferencesManager* preferences, QObject* parent = nullptr);
    // Every device goes back to its normal output.
    ~DeviceActions() override;

    QAction* highlightSelectedAction() const { return m_highlightSelectedAction; }
    QAction* lightAllAction() const { return m_lightAllAction; }
    QTimer* relightTimer() const { return m_relightTimer; }

    void retranslate();
    // Applies even when the check state does not change.
    void setLightAllDevices(bool on);
    void setLightAllEnabled(bool enabled);
    void onNodesChanged(const Archive::ArrayChangeSignal& change);
    void onHighlightToggled(bool on);
    void onLightAllToggled(bool on);
    void onSelectionChanged(const IdChangeSet& left, const IdChangeSet& joined);
    void setHighlightSelected(bool on);
    void relight();

private:
    void applySelectionChange(const IdChangeSet& left, const IdChangeSet& joined);
    void applyHighlightChange(unsigned arrayId, const Pylon::bitvector& left, const Pylon::bitvector& joined);
    void applyHighlightColour(const QVariant& preference);
    // The operator's highlight kept from devices (another controller holds them): said at once.
    void sayHighlightRefused(const QString& refused);

    QAction* m_highlightSelectedAction = nullptr;
    QAction* m_lightAllAction = nullptr;
    bool m_lightAllOn = false;
    int m_colourCycle = 2;
    QTimer* m_relightTimer = nullptr;
    std::shared_ptr<HighlightState> m_highlightState;
    std::unique_ptr<SelectionManager::Transponder> m_selectionObserver;
    std::shared_ptr<DeviceTestPatterns> m_testPatterns;
    PreferencesManager* m_preferences;
};
