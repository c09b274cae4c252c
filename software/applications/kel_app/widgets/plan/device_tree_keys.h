#pragma once

#include <QModelIndex>
#include <cstdint>
#include <optional>

// What the selection asks of the device tree model: which row shows an archive object
// and which object a row shows. The device tree implements it when it lands; without
// it the selection keeps no tree in step.
class DeviceTreeKeys
{
public:
    struct ArchiveKey
    {
        uint32_t arrayId;
        uint32_t id;
    };

    virtual ~DeviceTreeKeys();
    virtual QModelIndex indexForArchiveKey(uint32_t arrayId, uint32_t id) const = 0;
    // Rows that show no archive object (headings) give none.
    virtual std::optional<ArchiveKey> archiveKeyForIndex(const QModelIndex &index) const = 0;
    // The row of the controller itself, above the devices.
    virtual bool isControllerEntry(const QModelIndex &index) const = 0;
};
