#pragma once

// The controller settings object behind the settings cache's narrow interface, and the file
// that keeps it alone in the archive's text form. The hardware settings dialog edits every
// field through `fields()`; the cache itself touches only the eDMX ones.

#include "edmx/edmx_common/controller_settings_cache.h"
#include "show_objects/objects/settings/controller_settings.h"

class ArchiveControllerSettings : public ControllerSettingsAccess
{
public:
    ArchiveControllerSettings() = default;
    explicit ArchiveControllerSettings(const ShowObjects::ControllerSettings &fields) : m_fields(fields) {}

    ShowObjects::ControllerSettings &fields() { return m_fields; }
    const ShowObjects::ControllerSettings &fields() const { return m_fields; }

    std::unique_ptr<ControllerSettingsAccess> clone() const override;
    bool edmxDhcpEnabled() const override { return m_fields.edmxDhcpEnabled; }
    void setEdmxDhcpEnabled(bool enabled) override { m_fields.edmxDhcpEnabled = enabled; }
    uint32_t edmxIpAddress() const override { return m_fields.edmxIpAddress; }
    void setEdmxIpAddress(uint32_t address) override { m_fields.edmxIpAddress = address; }
    uint32_t edmxSubnetMask() const override { return m_fields.edmxSubnetMask; }
    void setEdmxSubnetMask(uint32_t mask) override { m_fields.edmxSubnetMask = mask; }
    uint8_t artNetProtocolId() const override { return m_fields.artNetProtocolId; }
    void setArtNetProtocolId(uint8_t id) override { m_fields.artNetProtocolId = id; }

private:
    ShowObjects::ControllerSettings m_fields;
};

class ArchiveControllerSettingsFile : public ControllerSettingsFile
{
public:
    ControllerSettingsPtr load(const QString &path, int version) override;
    bool save(const QString &path, const ControllerSettingsAccess &settings, int version) override;
    ControllerSettingsPtr createDefault() override;
};
