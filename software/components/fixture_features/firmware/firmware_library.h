#pragma once

#include "fixture_features/firmware/extraction_folder.h"
#include "fixture_features/firmware/firmware_bundle_info.h"
#include "pylon_core/file/file_archive.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

struct ParsedFirmwareBundle;

// The firmware bundles ("*.t6fw") of the factory and user library folders, per fixture
// type, with the version chosen for reloads.
class FirmwareLibrary : public QObject
{
    Q_OBJECT

public:
    // What one bundle may unpack to, all files together.
    static constexpr uint64_t kDefaultExtractLimit = 256ull * 1024 * 1024;
    // A bundle holds a description and the few S-record files it names: an archive of more
    // entries, or of deeper folders, is refused before anything of it is extracted.
    static constexpr uint64_t kMaxBundleEntries = 1024;
    static constexpr uint32_t kMaxBundleDepth = 16;
    // The largest bundle file read; a larger one is refused unread.
    static constexpr qint64 kMaxBundleFileBytes = qint64(4) << 30;

    explicit FirmwareLibrary(QObject *parent = nullptr);
    ~FirmwareLibrary() override;

    // Prepares the private extraction folder; false leaves the library unable to load.
    bool clearExtractionFolder();
    const QString &extractionFolder() const { return m_extraction.path(); }
    void setExtractLimit(uint64_t bytes) { m_extractLimit = bytes; }

    // Loads every bundle in the folder and below; one line per bad bundle goes to `errors`.
    // True when anything was found or removed (then firmwareVersionChanged is emitted).
    bool scanFolder(const QString &folder, QStringList *errors, bool selectNewest, bool factory);

    // The selected version for the type, all zero when there is none.
    Pylon::SoftwareVersion firmwareVersion(const FixtureTypeKey &key) const;
    bool selectVersion(const FixtureTypeKey &key, const Pylon::SoftwareVersion &version, bool emitChange);
    // Each entry's key with the further keys that share its firmware.
    std::map<FixtureTypeKey, std::set<FixtureTypeKey>> availableFirmware() const;
    // The record serving the type: its own, its series', or the one it is an alias of; null for none.
    const FixtureRecord *findRecord(const FixtureTypeKey &key) const;
    // The steps of the selected version's bundle with their flash images.
    bool loadReloadSteps(const FixtureTypeKey &key, std::vector<ReloadStepImage> *out);

    // What reading bundles has cost so far: archive entries looked at, and characters of
    // descriptions the XML reader read.
    struct ReadCounts
    {
        uint64_t archiveEntries = 0;
        uint64_t xmlCharacters = 0;
    };
    const ReadCounts &readCounts() const { return m_readCounts; }

signals:
    void firmwareVersionChanged();

private:
    FixtureRecord *findRecordForChange(const FixtureTypeKey &key);
    bool scanFolderRecursive(const QString &folder, QStringList *errors, bool selectNewest, bool factory);
    void loadBundle(const QString &path, QStringList *errors, bool selectNewest, bool factory);
    void addBundle(const QString &path, const BundleFileStamp &stamp, const ParsedFirmwareBundle &parsed,
                   bool selectNewest, bool factory);
    bool removeUserBundle(const QString &path);
    Pylon::FileArchive::ExtractionLimits bundleLimits() const;
    // The "*.xml" files at the top of the bundle, read from the archive without extracting it,
    // and the stamp of the file read; false when it cannot be read whole or breaks a bound.
    // False with `refusal` set where what stands at `path` is no file to read (a FIFO, a device,
    // a file past kMaxBundleFileBytes); false with it empty where the bundle could not be read.
    bool readDescriptions(const QString &path, std::map<QString, QByteArray> *descriptions, BundleFileStamp *stamp,
                          QString *refusal);
    // Unpacks the bundle into the extraction folder; `surveyed` is the file the scan read.
    bool extractBundle(const QString &path, const BundleFileStamp &surveyed);
    bool safeSrecPath(const QString &name, QString *path) const;

    ExtractionFolder m_extraction;
    uint64_t m_extractLimit = kDefaultExtractLimit;
    std::map<FixtureTypeKey, FixtureRecord> m_entries;
    std::map<FixtureTypeKey, FixtureTypeKey> m_aliases;
    std::map<QString, std::set<QString>> m_userFolders;
    ReadCounts m_readCounts;
};
