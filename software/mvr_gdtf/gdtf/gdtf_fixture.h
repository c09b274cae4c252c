#pragma once
// The root of a fixture type: owns every element of one description, reads an
// archive (description.xml into the model, then the references between elements;
// resources when first asked for, into memory or a private working folder) and
// writes it back.

#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/gdtf/gdtf_attribute_definitions.h"
#include "mvr_gdtf/gdtf/gdtf_dmx.h"
#include "mvr_gdtf/gdtf/gdtf_geometry.h"
#include "mvr_gdtf/gdtf/gdtf_macros.h"
#include "mvr_gdtf/gdtf/gdtf_model3d.h"
#include "mvr_gdtf/gdtf/gdtf_object.h"
#include "mvr_gdtf/gdtf/gdtf_physical.h"
#include "mvr_gdtf/gdtf/gdtf_protocols.h"
#include "mvr_gdtf/gdtf/gdtf_wheels.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SceneData {

class GdtfFixture : public GdtfObject {
public:
    GdtfFixture();
    ~GdtfFixture() override;

    EGdtfObjectType GetObjectType() const override { return eGdtfFixture; }
    std::string GetNodeName() const override { return "FixtureType"; }

    // ---- reading and writing
    // Reads an archive held in memory (the bytes are copied). Only description.xml
    // and the resources the description reads are inflated now; the others when
    // first asked for. Resources go below a private folder inside the folder of this
    // name (default "GdtfGroup") of the user's local data folder.
    void ReadFromBuffer(const uint8_t* bytes, size_t length, const std::string& folderName = std::string());
    // The same for an archive whose bytes the caller shares: they are read where they lie.
    void ReadFromBuffer(std::shared_ptr<const MvrGdtf::Filing::FileBytes> archive,
                        const std::string& folderName = std::string());
    bool HasDescription() const { return fDescriptionFound; }
    // Bytes inflated from the archive read so far.
    uint64_t GetInflatedSize() const;
    // Writes description.xml and the resource files into an archive opened for writing.
    bool WriteToFile(MvrGdtf::Filing::IZIPFile* zip);
    // The text of description.xml for the current model.
    bool WriteDescription(std::string& xml);
    // The whole archive in memory (deflated entries).
    bool WriteToBuffer(std::vector<uint8_t>& archive);

    const GdtfParsingErrorList& GetParsingErrors() const { return fErrors; }
    // Steps the last read took to bind emitters, filters, DMX profiles and sub-physical
    // units by name and to check channel functions for overlaps: how that work grows
    // with the file is judged by it.
    uint64_t GetResolveSteps() const { return fResolveSteps; }

    // ---- resources
    // Resource files reach the working folder when first asked for: most readers
    // never look at them, and writing them made up much of a read.
    size_t GetLocalFileCount() const;
    bool GetLocalFilePathAt(size_t index, std::string& path) const;
    // The private folder is made when first needed, not by every read.
    const std::string& GetWorkingFolder() const;
    // Full path of a file extracted into a working sub-folder ("" for the folder
    // itself), or empty when it is not there.
    std::string FindExtractedFile(const std::string& flatFolder, const std::string& fileName) const;
    // Bytes of a resource entry: the one in the given archive folder, else the
    // last one of that file name in any folder; null when there is none.
    ResourceBytes FindResource(const std::string& folder, const std::string& fileName) const;
    struct Resource {
        std::string path;     // archive entry name, "/" separated
        ResourceBytes bytes;  // null while still in the archive
    };
    // Every resource, all inflated; entries that do not inflate are left out.
    const std::vector<Resource>& GetResources() const;
    void AddResource(const std::string& path, const std::vector<uint8_t>& bytes);
    void AddResource(const std::string& path, std::vector<uint8_t>&& bytes);
    // Full path of the thumbnail file with this extension, empty when it is not there.
    std::string GetThumbnailFilePath(const std::string& extension) const;
    const std::string& GetThumbnailPngPath();
    const std::string& GetThumbnailSvgPath();

    // ---- attributes
    GDTF_TEXT(Name, fName)
    GDTF_TEXT(ShortName, fShortName)
    GDTF_TEXT(LongName, fLongName)
    GDTF_TEXT(Manufacturer, fManufacturer)
    GDTF_TEXT(FixtureTypeDescription, fDescription)
    GDTF_PROP(Uuid, FixtureTypeID, fFixtureTypeId)
    GDTF_TEXT(FixtureThumbnail, fThumbnail)
    GDTF_PROP(int64_t, ThumbnailOffsetX, fThumbnailOffsetX)
    GDTF_PROP(int64_t, ThumbnailOffsetY, fThumbnailOffsetY)
    GDTF_PROP(bool, CanHaveChildren, fCanHaveChildren)
    bool HasLinkedGuid() const { return fHasRefFT; }
    Uuid GetLinkedGuid() const { return fRefFT; }
    void SetLinkedGuid(const Uuid& id)
    {
        fRefFT = id;
        fHasRefFT = true;
    }
    GdtfProtocols* GetProtocols() { return &fProtocols; }
    GdtfPhysicalDescriptions* GetPhysicalDescriptions() { return &fPhysicalDescriptions; }

    // ---- lists
    const OwnedList<GdtfActivationGroup>& GetActivationGroupList() const { return fActivationGroups; }
    const OwnedList<GdtfFeatureGroup>& GetFeatureGroupList() const { return fFeatureGroups; }
    const OwnedList<GdtfAttribute>& GetAttributeList() const { return fAttributes; }
    const OwnedList<GdtfWheel>& GetWheelList() const { return fWheels; }
    const OwnedList<GdtfModel>& GetModelList() const { return fModels; }
    const OwnedList<GdtfGeometry>& GetGeometryList() const { return fGeometries; }
    const OwnedList<GdtfDmxMode>& GetDmxModeList() const { return fDmxModes; }
    const OwnedList<GdtfRevision>& GetRevisionList() const { return fRevisions; }
    const OwnedList<GdtfUserPreset>& GetPresetList() const { return fUserPresets; }

    // ---- factories
    GdtfActivationGroup* AddActivationGroup(const std::string& name);
    GdtfFeatureGroup* AddFeatureGroup(const std::string& name, const std::string& pretty);
    GdtfAttribute* AddAttribute(const std::string& name, const std::string& pretty);
    GdtfWheel* AddWheel(const std::string& name);
    GdtfModel* AddModel(const std::string& name);
    GdtfGeometry* AddGeometry(EGdtfObjectType kind, const std::string& name, GdtfModel* model,
                              const TransformMatrix& placement);
    GdtfDmxMode* AddDmxMode(const std::string& name);
    GdtfRevision* AddRevision(const std::string& text, const GdtfDateTime& date);
    GdtfUserPreset* AddUserPreset();

    // ---- look-ups by reference text (case ignored)
    GdtfAttribute* FindAttribute(const std::string& name);
    GdtfAttribute* GetNoFeature() const { return fNoFeature; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    class Resolver;
    friend class Resolver;

    void PrepareWorkingFolder(const std::string& folderName);
    void ReadFromZip(MvrGdtf::Filing::CZIPFileImpl* zip);
    void StoreEntry(const std::string& entryName);
    // Inflates resource `index` if it is not yet; false when it does not inflate.
    bool InflateLocked(size_t index) const;
    void InflateAllLocked() const;
    void WritePendingFiles() const;
    void MakeWorkingFolderLocked() const;
    void ResolveReferences();
    GdtfAttribute* CreateNoFeatureAttribute();
    const std::string& ThumbnailPath(std::string& result, const char* extension);

    // The parsed description outlives every element handle the model keeps.
    std::unique_ptr<XmlDocument> fReadDocument;
    std::unique_ptr<XmlDocument> fWriteDocument;

    std::string fName, fShortName, fLongName, fManufacturer, fDescription;
    Uuid fFixtureTypeId;
    std::string fThumbnail;
    int64_t fThumbnailOffsetX = 0;
    int64_t fThumbnailOffsetY = 0;
    bool fCanHaveChildren = true;
    std::string fThumbnailPngPath, fThumbnailSvgPath;
    Uuid fRefFT;
    bool fHasRefFT = false;
    GdtfProtocols fProtocols;
    OwnedList<GdtfActivationGroup> fActivationGroups;
    OwnedList<GdtfFeatureGroup> fFeatureGroups;
    OwnedList<GdtfAttribute> fAttributes;
    OwnedList<GdtfWheel> fWheels;
    OwnedList<GdtfModel> fModels;
    OwnedList<GdtfGeometry> fGeometries;
    OwnedList<GdtfDmxMode> fDmxModes;
    OwnedList<GdtfRevision> fRevisions;
    OwnedList<GdtfUserPreset> fUserPresets;
    GdtfPhysicalDescriptions fPhysicalDescriptions;
    struct PendingFile {
        std::string path;  // where it goes, relative to the working folder
        size_t resource;   // index into fResources
    };
    mutable std::mutex fPendingMutex;  // readers of one type may ask from several threads
    mutable std::vector<PendingFile> fPendingFiles;
    mutable std::vector<std::string> fExtractedPaths;
    bool fDescriptionFound = false;
    mutable std::string fWorkingFolder;  // private folder of this fixture type, empty until made
    std::string fWorkingFolderParent;    // its parent's name below the local data folder
    mutable bool fWorkingFolderDue = false;  // a read wants one that is not made yet
    GdtfAttribute* fNoFeature = nullptr;
    // Resources and, at the same index, the archive entry each is still to be
    // inflated from (empty once inflated or given) and whether that failed.
    struct ResourceSource {
        std::string entry;
        bool failed = false;
    };
    mutable std::vector<Resource> fResources;
    mutable std::vector<ResourceSource> fSources;
    MvrGdtf::RefPtr<MvrGdtf::Filing::IZIPFile> fArchive;  // the archive read, held for the entries still to inflate
    GdtfParsingErrorList fErrors;
    uint64_t fResolveSteps = 0;
};

}  // namespace SceneData
