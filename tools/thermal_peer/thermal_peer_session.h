#pragma once
// A headless controller: a show of thermal panels in named groups, every panel linked to a
// device, the thermal manager following it and the partner socket on one adapter. Its
// clocks run `speed` times faster than real time. Device temperatures come from commands;
// levels, limits and partner merges are printed as lines.
#include "appengine/thermal/show/thermal_show_follower.h"
#include "appengine/thermal/state/thermal_environment.h"
#include "appengine/thermal/state/thermal_manager.h"
#include "appengine/thermal/transport/processor_comms_manager.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class ThermalPeerSession : public QObject, public Thermal::ThermalEnvironment {
    Q_OBJECT
public:
    struct Options {
        QString adapter;
        std::vector<std::pair<QString, int>> groups; // name and panel count
        std::vector<uint32_t> partners;
        int speed = 1;
        bool globalMode = false; // the groups' panels throttle as one global group
    };

    explicit ThermalPeerSession(const Options& options);
    ~ThermalPeerSession() override;

    // False with a message on stderr when the adapter is unknown.
    bool start();
    // "temp <group|*> <celsius>", "recalculate", "quit"; false for a line it does not know.
    bool command(const QString& line);

    uint64_t elapsedMilliseconds() const override;
    uint64_t tickCountMs() const override { return elapsedMilliseconds(); }
    bool deviceTemperature(uint64_t address, int8_t& celsius) const override;
    void setFixtureSlotLevel(int fixture, uint16_t level) override;
    void sendThermalValues(const Thermal::GroupLimits& limits) override;
    bool isPartner(uint32_t address) const override;

private:
    void buildShow();
    void printLimits();
    void onPartnerEntries(uint32_t sender, const Thermal::PartnerEntries& entries);

    Options m_options;
    QElapsedTimer m_clock;
    Thermal::ThermalManager m_manager;
    std::unique_ptr<Thermal::ThermalShowFollower> m_follower;
    std::unique_ptr<Thermal::ProcessorCommsManager> m_comms;
    std::map<QString, std::vector<uint32_t>> m_groupNodes; // group name to its devices' node ids
    std::map<QString, int> m_groupIds;
    std::map<int, std::pair<uint16_t, int>> m_printed; // group id to the last printed limit and status
};
