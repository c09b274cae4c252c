/*
 * Holds the network, display and logging settings as plain public fields that are saved and loaded
 * through the stream. The initial values serve a new object and stand in for fields an older file
 * lacks.
 */
#pragma once
#include "show_objects/objects/stream_support/stream.h"

namespace ShowObjects {

// Settings of the controller PC itself, kept alone in the file "controller_settings".
class ControllerSettings : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    bool dhcpEnabled = true;
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    uint32_t defaultGateway = 0;
    uint16_t webPort = 80;
    QString webPassword;  // stored form: see StoredPasscode
    uint8_t screenResolution = 0;
    uint8_t inactivityTimeout = 0;
    uint8_t keyboardLayout = 0;
    bool enableSyslog = false;
    uint32_t syslogAddress = 0;
    bool edmxDhcpEnabled = false;
    uint32_t edmxIpAddress = 0;
    uint32_t edmxSubnetMask = 0;
    uint32_t edmxDefaultGateway = 0;
    // Stays 255 after reading a file from before version 172, which has no such field.
    uint8_t artNetProtocolId = 255;
    bool ndiDhcpEnabled = true;
    uint32_t ndiIpAddress = 0;
    uint32_t ndiSubnetMask = 0;
    uint32_t ndiDefaultGateway = 0;

    // Takes the clear text and stores its hash. Text assigned straight to webPassword stays clear
    // in memory; write hashes what it puts out but leaves the field alone.
    void setWebPassword(const QString& clear);
    bool webPasswordMatches(const QString& candidate) const;

    bool operator==(const ControllerSettings& o) const;
    bool operator!=(const ControllerSettings& o) const { return !(*this == o); }
};

}  // namespace ShowObjects
