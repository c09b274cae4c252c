#pragma once

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/core/xml_file.h"
#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/mvr/scene_objects.h"

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SceneData {

// The one object behind an open MVR file: the scene model, a private working
// folder, the files to pack and the files unpacked.
class MvrSceneFile
{
public:
    using LayerArray = std::vector<std::unique_ptr<SceneDataLayerObj>>;
    using AuxArray = std::vector<std::unique_ptr<SceneDataAuxObj>>;
    using ProviderArray = std::vector<std::unique_ptr<SceneDataProviderObj>>;

    MvrSceneFile();
    MvrSceneFile(const MvrSceneFile&) = delete;
    MvrSceneFile& operator=(const MvrSceneFile&) = delete;
    ~MvrSceneFile();

    // Scene operations.
    SceneDataLayerObj* CreateLayer(const SceneDataGUID& guid, const MvrString& name);
    SceneDataGroupObj* CreateGroup(const SceneDataGUID& guid, const MvrGdtf::Math::TransformMatrix& transform,
                                   const MvrString& name, SceneDataObjWithMatrix* container);
    SceneDataGroupObj* CreateGroup(const SceneDataGUID& guid, const MvrGdtf::Math::TransformMatrix& transform,
                                   SceneDataObjWithMatrix* container);
    SceneDataFixtureObj* CreateFixture(const SceneDataGUID& guid, const MvrGdtf::Math::TransformMatrix& transform,
                                       const MvrString& name, SceneDataObjWithMatrix* container);
    SceneDataSceneryObj* CreateSceneObject(const SceneDataGUID& guid, const MvrGdtf::Math::TransformMatrix& transform,
                                           const MvrString& name, SceneDataObjWithMatrix* container);
    SceneDataTrussObj* CreateTruss(const SceneDataGUID& guid, const MvrGdtf::Math::TransformMatrix& transform,
                                   const MvrString& name, SceneDataObjWithMatrix* container);
    SceneDataVideoScreenObj* CreateVideoScreen(const SceneDataGUID& guid,
                                               const MvrGdtf::Math::TransformMatrix& transform, const MvrString& name,
                                               SceneDataObjWithMatrix* container);
    SceneDataProjectorObj* CreateProjector(const SceneDataGUID& guid, const MvrGdtf::Math::TransformMatrix& transform,
                                           const MvrString& name, SceneDataObjWithMatrix* container);
    SceneDataFocusPointObj* CreateFocusPoint(const SceneDataGUID& guid,
                                             const MvrGdtf::Math::TransformMatrix& transform, const MvrString& name,
                                             SceneDataObjWithMatrix* container);
    SceneDataSymDefObj* CreateSymDef(const SceneDataGUID& guid, const MvrString& name);
    SceneDataMappingDefinitionObj* CreateMappingDefinition(const SceneDataGUID& guid, const MvrString& name);
    SceneDataAuxObj* CreatePosition(const SceneDataGUID& guid, const MvrString& name);
    SceneDataAuxObj* CreateClass(const SceneDataGUID& guid, const MvrString& name);
    SceneDataProviderObj* CreateDataProvider(const MvrString& provider, const MvrString& version);
    const ProviderArray& GetDataProviders() const { return fProviders; }
    const AuxArray& GetAuxEntries() const { return fAuxEntries; }
    const LayerArray& GetLayers() const { return fLayers; }

    // Files.
    void AddFileToZip(MvrGdtf::Filing::IFileIdentifier* file, ERessourceType type);
    void AddBufferToZip(const MvrString& entryName, std::unique_ptr<ISceneDataZipBuffer> buffer);
    void AddGdtfFolder(MvrGdtf::Filing::IFolderIdentifier* folder);
    // False when the archive could not be written to its file.
    bool WriteArchive(MvrGdtf::Filing::IFileIdentifier* file);
    void PrepareForRead();
    // False when the archive is refused as hostile (nothing is unpacked then). Only the
    // scene description is inflated here; the other entries when first asked for.
    bool ReadArchive(MvrGdtf::Filing::IFileIdentifier* file);
    // Entries reach the working folder when first asked for (the count, a file, the
    // folder): a reader that only walks the scene never pays for writing them.
    size_t GetExtractedFileCount() const;
    // False when entries that inflate had no working folder to go to: the files listed then
    // are not all the archive holds.
    bool KeptEveryEntry() const;
    bool GetExtractedFileAt(size_t index, MvrGdtf::Filing::IFileIdentifier** outFile) const;
    const std::vector<SceneDataObjWithMatrix*>& GetReadSceneObjects() const { return fSceneObjectsRead; }
    bool HasDuplicatedUuids() const { return fDuplicatedUuids; }
    MvrGdtf::Filing::IFolderIdentifier* GetWorkingFolder() const;
    // The bytes of an archive entry read, by its exact name, inflated when first asked for;
    // null when there is none or it does not inflate (`listed` tells the two apart).
    const std::vector<uint8_t>* FindPackedEntry(const std::string& name, bool* listed = nullptr) const;
    // Bytes inflated from the archive read so far.
    uint64_t GetInflatedSize() const;

    // The scene description.
    bool WriteSceneDescription(MvrGdtf::Filing::IXMLFileIOBuffer* buffer);
    // AUX entries, layers, groups and placed objects one description may make. Each costs far more than
    // the few nodes of its element (a fixture some kB), so the tree's budget alone let a few
    // hundred kB of fixtures in one group take hundreds of MB; real scenes hold some thousands.
    static constexpr uint64_t kMaxSceneObjects = 50000;
    // False when the description is refused for its size, the size of its tree or the
    // objects it would make; a refused description leaves the scene as it was.
    bool ReadSceneDescription(const ISceneDataZipBuffer& bytes);
    bool ReadSceneDescription(const uint8_t* bytes, size_t size);
    // The AUX entries, layers, groups and placed objects the last description read made, the
    // one past the budget included.
    uint64_t GetSceneObjectsMade() const { return fSceneObjectsMade; }
    void AddGdtfSpecToPack(const MvrString& spec);
    const std::vector<MvrString>& GetGdtfFilesToPack() const { return fGdtfFilesToPack; }

private:
    template <class T>
    T* CreatePlaced(const SceneDataGUID& guid, const MvrGdtf::Math::TransformMatrix& transform, const MvrString& name,
                    SceneDataObjWithMatrix* container);
    void ReadAuxEntry(IXMLFileNodePtr node, const MvrString& name);
    void ReadLayer(IXMLFileNodePtr node);
    // Reads the child list of a layer or group, and of the fixtures, trusses and scene objects
    // in it, which may hold fixtures of their own.
    void ReadChildList(IXMLFileNodePtr node, SceneDataObjWithMatrix* parent);
    // Once one object past the budget is made, no more are.
    bool PastObjectBudget() const { return fSceneObjectsMade > kMaxSceneObjects; }
    // Gives back what a refused description made beyond the given sizes.
    struct ReadSizes
    {
        size_t layers, aux, providers, objects, focusPoints, positions, fixtures, classes;
    };
    ReadSizes CurrentReadSizes() const;
    void DropReadBeyond(const ReadSizes& sizes);
    void BindReferences();
    void WritePendingEntries() const;
    void MakeWorkingFolderLocked() const;

    ProviderArray fProviders;
    AuxArray fAuxEntries;
    LayerArray fLayers;
    std::vector<SceneDataObjWithMatrix*> fSceneObjectsRead;
    std::unordered_map<std::string, size_t> fSceneObjectUuidCounts;
    std::vector<SceneDataFocusPointObj*> fFocusPoints;
    std::vector<std::unique_ptr<SceneDataFocusPointObj>> fUnplacedFocusPoints;
    std::vector<SceneDataPositionObj*> fPositionsRead;
    std::vector<SceneDataFixtureObj*> fFixturesRead;
    std::vector<SceneDataClassObj*> fClassesRead;
    // Made when first needed: most exchange objects never unpack anything.
    mutable MvrGdtf::Filing::IFolderIdentifierPtr fWorkingFolder;
    mutable std::string fWorkingFolderNative;
    mutable bool fWorkingFolderTried = false;
    mutable bool fUnpackFailed = false;
    std::array<std::vector<MvrGdtf::Filing::IFileIdentifierPtr>, 9> fResourceFiles;
    std::vector<std::pair<MvrString, std::unique_ptr<ISceneDataZipBuffer>>> fBuffersToPack;
    struct PackedEntry
    {
        std::string name;
        MvrGdtf::RefPtr<MvrGdtf::Filing::IZIPFile> archive;  // until the entry is inflated
        std::vector<uint8_t> bytes;
        bool failed = false;
        bool written = false;
    };
    bool InflateLocked(PackedEntry& entry) const;
    mutable std::mutex fUnpackMutex;
    // Every entry of the archive read; its bytes are kept once inflated, so that fixture
    // types are read straight from memory. A deque keeps handed-out bytes in place.
    mutable std::deque<PackedEntry> fPackedEntries;
    MvrGdtf::RefPtr<MvrGdtf::Filing::IZIPFile> fReadArchive;
    mutable std::vector<MvrGdtf::Filing::IFileIdentifierPtr> fFilesUnpacked;
    std::vector<MvrString> fGdtfFilesToPack;
    std::vector<MvrGdtf::Filing::IFolderIdentifierPtr> fGdtfFolders;
    std::unordered_map<MvrString, SceneDataSymDefObj*, MvrGdtf::MvrStringHash> fSymDefIndex;
    bool fDuplicatedUuids = false;
    uint64_t fSceneObjectsMade = 0;
};

}  // namespace SceneData
