/*
 * Reads, writes and compares the settings of the controller. The stream carries its version: read
 * asks for a field only when that version holds it and consumes fields that were dropped since,
 * while write puts out the full current list. Both go through the fields in the same order, which
 * must stay so. The web password passes through StoredPasscode on the way in and out and when it
 * is set or tested.
 */
#include "show_objects/objects/settings/controller_settings.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/settings/stored_passcode.h"

namespace ShowObjects {

int32_t ControllerSettings::typeId() const { return ControllerSettingsType; }

// An empty text is stored as empty, which removes the password: after that only an empty candidate
// matches.
void ControllerSettings::setWebPassword(const QString& clear) { webPassword = StoredPasscode::hash(clear); }

bool ControllerSettings::webPasswordMatches(const QString& candidate) const
{
    return StoredPasscode::matches(webPassword, candidate);
}

// Fields missing from an older version keep the value the object had before, which is the default
// from the class for a new object.
void ControllerSettings::read(InStream& in)
{
    const uint16_t v = in.getVersion();
    readBaseObject(in, *this);
    in.read(dhcpEnabled, QStringLiteral("dhcpEnabled"));
    in.read(ipAddress, QStringLiteral("ipAddress"));
    in.read(subnetMask, QStringLiteral("subnetMask"));
    in.read(defaultGateway, QStringLiteral("defaultGateway"));
    in.read(webPort, QStringLiteral("webPort"));
    in.read(webPassword, QStringLiteral("webPassword"));
    // Older forms are hashed once here, not again at every save.
    webPassword = StoredPasscode::normalised(webPassword);
    in.read(screenResolution, QStringLiteral("screenResolution"));
    in.read(inactivityTimeout, QStringLiteral("inactivityTimeout"));
    // A file of version 7 goes straight from the inactivity timeout to the syslog switch.
    if (v >= 8)
        in.read(keyboardLayout, QStringLiteral("keyboardLayout"));
    in.read(enableSyslog, QStringLiteral("enableSyslog"));
    in.read(syslogAddress, QStringLiteral("syslogAddress"));
    if (v >= 94) {
        in.read(edmxDhcpEnabled, QStringLiteral("edmxDhcpEnabled"));
        in.read(edmxIpAddress, QStringLiteral("edmxIpAddress"));
        in.read(edmxSubnetMask, QStringLiteral("edmxSubnetMask"));
        in.read(edmxDefaultGateway, QStringLiteral("edmxDefaultGateway"));
    }
    // Versions 116 to 171 stored seven numbered addresses here. They are read and thrown away
    // because the next field would otherwise be taken from the wrong place.
    if (v >= 116 && v < 172) {
        for (int i = 1; i <= 7; ++i) {
            uint32_t ignored = 0;
            in.read(ignored, QStringLiteral("edmxIpAddress%1").arg(i));
        }
    }
    // Stored in versions 117 to 173. The range overlaps the next field's: a file of version 172 or
    // 173 holds this switch and then the Art-Net value, in that order.
    if (v >= 117 && v < 174) {
        bool ignored = false;
        in.read(ignored, QStringLiteral("edmxUseSingleIp"));
    }
    if (v >= 172)
        in.read(artNetProtocolId, QStringLiteral("artNetProtocolId"));
    if (v >= 232) {
        in.read(ndiDhcpEnabled, QStringLiteral("ndiDhcpEnabled"));
        in.read(ndiIpAddress, QStringLiteral("ndiIpAddress"));
        in.read(ndiSubnetMask, QStringLiteral("ndiSubnetMask"));
        in.read(ndiDefaultGateway, QStringLiteral("ndiDefaultGateway"));
    }
}

// Has no version tests, so a new field must be added at the same place in read, behind a test for
// the version that brings it.
void ControllerSettings::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    out.write(dhcpEnabled, QStringLiteral("dhcpEnabled"));
    out.write(ipAddress, QStringLiteral("ipAddress"));
    out.write(subnetMask, QStringLiteral("subnetMask"));
    out.write(defaultGateway, QStringLiteral("defaultGateway"));
    out.write(webPort, QStringLiteral("webPort"));
    // A clear password from an older file is written hashed.
    out.write(StoredPasscode::normalised(webPassword), QStringLiteral("webPassword"));
    out.write(screenResolution, QStringLiteral("screenResolution"));
    out.write(inactivityTimeout, QStringLiteral("inactivityTimeout"));
    out.write(keyboardLayout, QStringLiteral("keyboardLayout"));
    out.write(enableSyslog, QStringLiteral("enableSyslog"));
    out.write(syslogAddress, QStringLiteral("syslogAddress"));
    out.write(edmxDhcpEnabled, QStringLiteral("edmxDhcpEnabled"));
    out.write(edmxIpAddress, QStringLiteral("edmxIpAddress"));
    out.write(edmxSubnetMask, QStringLiteral("edmxSubnetMask"));
    out.write(edmxDefaultGateway, QStringLiteral("edmxDefaultGateway"));
    out.write(artNetProtocolId, QStringLiteral("artNetProtocolId"));
    out.write(ndiDhcpEnabled, QStringLiteral("ndiDhcpEnabled"));
    out.write(ndiIpAddress, QStringLiteral("ndiIpAddress"));
    out.write(ndiSubnetMask, QStringLiteral("ndiSubnetMask"));
    out.write(ndiDefaultGateway, QStringLiteral("ndiDefaultGateway"));
}

// Passwords are compared in their stored form. Hashing the same clear text twice gives different
// salts, so two objects set separately to one password are unequal.
bool ControllerSettings::operator==(const ControllerSettings& o) const
{
    return dhcpEnabled == o.dhcpEnabled && ipAddress == o.ipAddress && subnetMask == o.subnetMask
        && defaultGateway == o.defaultGateway && webPort == o.webPort && webPassword == o.webPassword
        && screenResolution == o.screenResolution && inactivityTimeout == o.inactivityTimeout
        && keyboardLayout == o.keyboardLayout && enableSyslog == o.enableSyslog && syslogAddress == o.syslogAddress
        && edmxDhcpEnabled == o.edmxDhcpEnabled && edmxIpAddress == o.edmxIpAddress
        && edmxSubnetMask == o.edmxSubnetMask && edmxDefaultGateway == o.edmxDefaultGateway
        && artNetProtocolId == o.artNetProtocolId && ndiDhcpEnabled == o.ndiDhcpEnabled
        && ndiIpAddress == o.ndiIpAddress && ndiSubnetMask == o.ndiSubnetMask && ndiDefaultGateway == o.ndiDefaultGateway;
}

}  // namespace ShowObjects
