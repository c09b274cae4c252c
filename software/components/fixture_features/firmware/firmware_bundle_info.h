#pragma once

#include "pylon_core/srecord/srec_image.h"
#include "pylon_core/version/software_version.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// One run of equal flash sectors of a device.
struct FlashSectorRun
{
    uint32_t count = 0;
    uint32_t size = 0;
    uint32_t address = 0;
};

// What one step of a firmware reload does to the flash.
struct ReloadStep
{
    enum Operation : uint8_t { None = 0, Erase = 1, Program = 2, EraseAndProgram = 3 };

    uint8_t operation = None;
    uint32_t address = 0;
    uint32_t size = 0;
    QString srecFile;
    uint32_t addressOffset = 0;

    bool erases() const { return (operation & Erase) != 0; }
    bool programs() const { return (operation & Program) != 0; }
};

// A reload step together with the flash image it programs (empty for erase-only steps).
struct ReloadStepImage
{
    ReloadStep step;
    Pylon::SrecImage image;
};

// A bundle file as it was read: one written or replaced since has another inode or change time,
// and no owner of a file can set its change time back.
struct BundleFileStamp
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1; // -1: not known, like no other stamp
    int64_t changedNs = 0;

    bool sameAs(const BundleFileStamp &other) const
    {
        return size >= 0 && device == other.device && inode == other.inode && size == other.size
            && changedNs == other.changedNs;
    }
};

// A bundle file the library has accepted; never changed once loaded.
struct FirmwareBundleInfo
{
    QString path;
    // The file as the scan read it through and found within the bounds.
    BundleFileStamp stamp;
    std::vector<FlashSectorRun> sectors;
    std::vector<ReloadStep> steps;
};

// Older versions sort first: major, minor, patch; then release above RC above beta above
// debug; then the higher tag number.
struct FirmwareVersionOrder
{
    bool operator()(const Pylon::SoftwareVersion &a, const Pylon::SoftwareVersion &b) const;
};

// The firmware the library holds for one fixture type.
struct FixtureRecord
{
    struct Bundles
    {
        std::shared_ptr<const FirmwareBundleInfo> user;
        std::shared_ptr<const FirmwareBundleInfo> factory;
    };

    // All zero when no version is selected.
    Pylon::SoftwareVersion currentVersion;
    std::map<Pylon::SoftwareVersion, Bundles, FirmwareVersionOrder> versions;
};

Q_DECLARE_METATYPE(FixtureRecord)
