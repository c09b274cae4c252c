/*
 * Builds, writes and reads the scene of an MVR archive, a zip that holds one XML scene description
 * beside its resource files. For writing, the Create calls grow a tree of layers and placed
 * objects next to a flat list of auxiliary entries, the Add calls queue files, and WriteArchive
 * packs both. For reading, ReadArchive checks the zip, inflates only the scene and builds the same
 * tree; references stay texts until BindReferences links them, since their targets may come later
 * in the file. Other entries are inflated or written to disk when first asked for, under
 * fUnpackMutex. Owning lists hold the objects, while the index lists hold plain pointers into them
 * and must shrink along with them.
 */
#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/xml_file_impl.h"
#include "mvr_gdtf/core/zip_file.h"

#include <algorithm>
#include <unordered_set>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace SceneData {

using MvrGdtf::CreateObject;
using MvrGdtf::PrintCheckLine;
using MvrGdtf::PrintStopLineA;
using MvrGdtf::PrintStopLineB;
using MvrGdtf::RefPtr;
using MvrGdtf::Filing::IFileIdentifier;
using MvrGdtf::Filing::IFolderIdentifier;
using MvrGdtf::Math::TransformMatrix;

// The refusals name the budgets in words.
static_assert(MvrSceneFile::kMaxSceneObjects == 50000 && MvrGdtf::Filing::kMaxXmlTextSize == size_t(32) << 20
                  && MvrGdtf::Filing::kMaxXmlPackingRatio == 100 && MvrGdtf::Filing::kMaxXmlNodes == 500000
                  && MvrGdtf::Filing::kMaxXmlAttributesPerElement == 4096,
              "the refusal texts name these budgets");

namespace {

// Matched exactly against the entry names, so the same file name inside a folder of the zip counts
// as an ordinary entry.
const char kSceneEntry[] = "GeneralSceneDescription.xml";

// Resource lists in the order they are packed.
constexpr ERessourceType kPackOrder[9] = {eModel3DS, eModel3DSLow, eModel3DSHigh, eModelSVG, eModelGLTF,
                                          eModelGLTFLow, eModelGLTFHigh, eWheel, eRootFile};

// Turns a resource kind into its index in kPackOrder, which is also its index in fResourceFiles:
// eWheel gives 7. A kind outside the table gives -1, which callers must test before indexing.
int PackSlot(ERessourceType type)
{
    for (int i = 0; i < 9; ++i)
        if (kPackOrder[i] == type)
            return i;
    return -1;
}

// Adds a reference before wrapping, so the queued file or folder outlives the caller's own
// reference. Null gives an empty RefPtr.
template <class T>
RefPtr<T> Hold(T* object)
{
    if (object)
        object->AddRef();
    return RefPtr<T>(object);
}

// Drops the result code, so a caller that must tell a missing attribute from an empty one asks
// HasAttribute instead.
MvrString AttributeOf(IXMLFileNodePtr node, const char* name)
{
    MvrString value;
    node->GetNodeAttributeValue(MvrString(name), value);
    return value;
}

// Judges by the result code and ignores the text.
bool HasAttribute(IXMLFileNodePtr node, const char* name)
{
    MvrString value;
    return node->GetNodeAttributeValue(MvrString(name), value) == 0;
}

}  // namespace

MvrSceneFile::MvrSceneFile() = default;

namespace {

// Makes the folder with every folder above it that is missing (private to the user, as the
// data folder is); true when it is there.
bool MakeFolders(const std::string& path)
{
    // Starts the search at index 1 to step over the leading slash: for "/a/b/c" it makes "/a" and
    // "/a/b", and the call after the loop makes the whole path. Results are ignored because a
    // folder that exists already also makes mkdir fail.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    // The final stat decides instead, and it also turns down a path where a plain file stands.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The caller must hold fUnpackMutex. Does its work once per scene file; afterwards fWorkingFolder
// is either set or stays null for good, so users test it.
void MvrSceneFile::MakeWorkingFolderLocked() const
{
    if (fWorkingFolderTried)
        return;
    // Set before the attempt, so a failure is remembered too and is not tried and printed again
    // for every entry.
    fWorkingFolderTried = true;
    // Each exchange object unpacks into a private folder of its own below
    // "MVR_Export", so two open files never overwrite or delete each other's. The data
    // folder's parents are made when missing; without a data folder (no home) the
    // private folder is made in the temporary folder instead.
    std::string tmpl;
    // First choice is the user's data folder; tmpl stays empty when that folder cannot be named or
    // made, which leads to the fallback below.
    auto base = CreateObject<IFolderIdentifier>();
    if (base && base->SetFromSpecialFolder(MvrGdtf::Filing::kSpecialFolderLocalAppData, true,
                                           MvrString("MVR_Export")) == 0) {
        MvrString basePath;
        base->GetFullPath(basePath);
        const std::string native = MvrGdtf::Filing::NativePathOf(basePath);
        // The path may end in a slash. It is cut off before the folders are made and not doubled
        // in the template: "/d/MVR_Export" and "/d/MVR_Export/" both give
        // "/d/MVR_Export/scene_XXXXXX". A lone "/" is left as it is.
        if (MakeFolders(native.size() > 1 && native.back() == '/' ? native.substr(0, native.size() - 1) : native))
            tmpl = native + (native.back() == '/' ? "" : "/") + "scene_XXXXXX";
    }
    // mkdtemp replaces the six X in place and creates the folder for this user alone, so it needs
    // the string's own writable buffer. The temporary folder is also used when the data folder
    // exists but cannot be written.
    if (tmpl.empty() || !::mkdtemp(tmpl.data())) {
        // TMPDIR counts only as an absolute path; a relative one would depend on the current
        // directory, so "/tmp" is taken instead.
        const char* temporary = std::getenv("TMPDIR");
        tmpl = std::string(temporary && *temporary == '/' ? temporary : "/tmp") + "/mvr_scene_XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            PrintStopLineB("No folder can take the files of the MVR file");
            return;
        }
    }
    // Both forms are kept: the native path for rmdir in the destructor, the identifier for placing
    // files in the folder.
    fWorkingFolderNative = tmpl;
    fWorkingFolder = CreateObject<IFolderIdentifier>();
    fWorkingFolder->SetFullPath(MvrString(tmpl));
}

// Order matters: the unpacked files are deleted first, while their identifiers still exist,
// because the rmdir further down can only remove an empty folder.
MvrSceneFile::~MvrSceneFile()
{
    for (auto& file : fFilesUnpacked)
        if (file)
            file->DeleteOnDisk();
    fLayers.clear();
    fAuxEntries.clear();
    fProviders.clear();
    fUnplacedFocusPoints.clear();
    fSymDefIndex.clear();
    fBuffersToPack.clear();
    fFilesUnpacked.clear();
    fPackedEntries.clear();
    for (auto& list : fResourceFiles)
        list.clear();
    fGdtfFolders.clear();
    // An empty path means that no folder was ever made, so there is nothing to remove.
    if (!fWorkingFolderNative.empty())
        ::rmdir(fWorkingFolderNative.c_str());  // only when empty
    fWorkingFolder.Reset();
}

// ---------------------------------------------------------------------------
// Scene operations

SceneDataLayerObj* MvrSceneFile::CreateLayer(const SceneDataGUID& guid, const MvrString& name)
{
    // Layers form a chain as well as a list: the previous last layer is told of its new successor
    // before the list takes ownership. Moving the unique_ptr does not move the layer, so the link
    // stays valid.
    auto layer = std::make_unique<SceneDataLayerObj>(guid);
    layer->SetName(name);
    if (!fLayers.empty()) {
        if (fLayers.back())
            fLayers.back()->SetNextObject(layer.get());
        else
            PrintCheckLine("lastLayer != nullptr");
    }
    fLayers.push_back(std::move(layer));
    // The scene file keeps ownership; the caller gets a plain pointer that lasts as long as the
    // layer does.
    return fLayers.back().get();
}

// Common body of the Create calls for placed objects. The container becomes the owner, so without
// one the new object is destroyed on return and the caller gets null, not a pointer to a dead
// object.
template <class T>
T* MvrSceneFile::CreatePlaced(const SceneDataGUID& guid, const TransformMatrix& transform, const MvrString& name,
                              SceneDataObjWithMatrix* container)
{
    auto object = std::make_unique<T>(guid);
    T* raw = object.get();
    if (container)
        container->AddObject(std::move(object));
    // Name and matrix are set through the raw pointer, as `object` is empty once the container has
    // taken it.
    raw->SetName(name);
    raw->SetTransformMatrix(transform);
    return container ? raw : nullptr;
}

SceneDataGroupObj* MvrSceneFile::CreateGroup(const SceneDataGUID& guid, const TransformMatrix& transform,
                                             const MvrString& name, SceneDataObjWithMatrix* container)
{
    return CreatePlaced<SceneDataGroupObj>(guid, transform, name, container);
}

// The same as above for a group without a name.
SceneDataGroupObj* MvrSceneFile::CreateGroup(const SceneDataGUID& guid, const TransformMatrix& transform,
                                             SceneDataObjWithMatrix* container)
{
    return CreatePlaced<SceneDataGroupObj>(guid, transform, MvrString(), container);
}

SceneDataFixtureObj* MvrSceneFile::CreateFixture(const SceneDataGUID& guid, const TransformMatrix& transform,
                                                 const MvrString& name, SceneDataObjWithMatrix* container)
{
    return CreatePlaced<SceneDataFixtureObj>(guid, transform, name, container);
}

SceneDataSceneryObj* MvrSceneFile::CreateSceneObject(const SceneDataGUID& guid, const TransformMatrix& transform,
                                                     const MvrString& name, SceneDataObjWithMatrix* container)
{
    return CreatePlaced<SceneDataSceneryObj>(guid, transform, name, container);
}

SceneDataTrussObj* MvrSceneFile::CreateTruss(const SceneDataGUID& guid, const TransformMatrix& transform,
                                             const MvrString& name, SceneDataObjWithMatrix* container)
{
    return CreatePlaced<SceneDataTrussObj>(guid, transform, name, container);
}

SceneDataVideoScreenObj* MvrSceneFile::CreateVideoScreen(const SceneDataGUID& guid, const TransformMatrix& transform,
                                                         const MvrString& name, SceneDataObjWithMatrix* container)
{
    return CreatePlaced<SceneDataVideoScreenObj>(guid, transform, name, container);
}

SceneDataProjectorObj* MvrSceneFile::CreateProjector(const SceneDataGUID& guid, const TransformMatrix& transform,
                                                     const MvrString& name, SceneDataObjWithMatrix* container)
{
    return CreatePlaced<SceneDataProjectorObj>(guid, transform, name, container);
}

// A focus point can be asked for by name before its place is known. With no container, "FP1" goes
// to the unplaced list; a later call for "FP1" with a normal UUID and a container gives that same
// point its UUID and matrix and moves it into the tree. Pointers handed out in between stay valid,
// since the object itself does not move.
SceneDataFocusPointObj* MvrSceneFile::CreateFocusPoint(const SceneDataGUID& guid, const TransformMatrix& transform,
                                                       const MvrString& name, SceneDataObjWithMatrix* container)
{
    for (auto it = fUnplacedFocusPoints.begin(); it != fUnplacedFocusPoints.end(); ++it) {
        SceneDataFocusPointObj* found = it->get();
        if (!(found->GetName() == name))
            continue;
        // A request without a normal UUID only refers to the point by name, so the waiting point
        // is returned unchanged.
        if (guid.GetType() != eNormal)
            return found;
        if (found->getGuid().GetType() == eNormal)
            PrintCheckLine("focusPoint->getGuid().GetType() != eNormal");
        if (!container) {
            PrintCheckLine("addToContainer != nullptr");
            return found;  // stays unplaced: nothing else may own it
        }
        found->SetGuid(guid);
        found->SetTransformMatrix(transform);
        // Ownership is taken out before the erase, which would otherwise destroy the point. The
        // erase invalidates the iterator, so the loop must be left right after it.
        std::unique_ptr<SceneDataFocusPointObj> owned = std::move(*it);
        fUnplacedFocusPoints.erase(it);
        container->AddObject(std::move(owned));
        return found;
    }
    auto point = std::make_unique<SceneDataFocusPointObj>(guid);
    SceneDataFocusPointObj* raw = point.get();
    if (container) {
        container->AddObject(std::move(point));
    } else {
        // The unplaced list owns the point for now, while fFocusPoints holds a plain pointer that
        // stays good when the point later moves into a container.
        fUnplacedFocusPoints.push_back(std::move(point));
        fFocusPoints.push_back(raw);
    }
    raw->SetName(name);
    raw->SetTransformMatrix(transform);
    return raw;
}

// Positions are shared by name: asking for the same name again returns the existing entry. A
// normal UUID given later replaces the entry's, so a position first made by name alone can get its
// identity afterwards. Replacing a UUID that was normal already prints a check line but still
// happens.
SceneDataAuxObj* MvrSceneFile::CreatePosition(const SceneDataGUID& guid, const MvrString& name)
{
    for (auto& entry : fAuxEntries) {
        if (!(entry->GetName() == name))
            continue;
        if (guid.GetType() == eNormal) {
            if (entry->getGuid().GetType() == eNormal)
                PrintCheckLine("position->getGuid().GetType() != eNormal");
            entry->SetGuid(guid);
        }
        return entry.get();
    }
    fAuxEntries.push_back(std::make_unique<SceneDataPositionObj>(guid));
    fAuxEntries.back()->SetName(name);
    return fAuxEntries.back().get();
}

// Classes are also found by name, but an existing entry is returned unchanged: a differing UUID
// only prints check lines and is not taken over.
SceneDataAuxObj* MvrSceneFile::CreateClass(const SceneDataGUID& guid, const MvrString& name)
{
    for (auto& entry : fAuxEntries) {
        if (!(entry->GetName() == name))
            continue;
        if (entry->getGuid().GetType() != eNormal)
            PrintCheckLine("clas->getGuid().GetType() == eNormal");
        if (guid.GetType() != eNormal)
            PrintCheckLine("guid .GetType() == eNormal");
        if (!(guid.GetUuidObj() == entry->getGuid().GetUuidObj()))
            PrintCheckLine("guid.GetUuidObj() == clas->getGuid().GetUuidObj()");
        return entry.get();
    }
    fAuxEntries.push_back(std::make_unique<SceneDataClassObj>(guid));
    fAuxEntries.back()->SetName(name);
    return fAuxEntries.back().get();
}

// Here the UUID decides, not the name: a second call with the same UUID returns the first
// definition and ignores the new name. When the UUID belongs to an entry of another kind the
// result is null, so callers must test it.
SceneDataSymDefObj* MvrSceneFile::CreateSymDef(const SceneDataGUID& guid, const MvrString& name)
{
    for (auto& entry : fAuxEntries) {
        if (!(entry->getGuid().GetUuidObj() == guid.GetUuidObj()))
            continue;
        // The kind is checked before the static_cast below, which would not notice a wrong type.
        if (entry->GetObjectType() != eSymDef) {
            PrintCheckLine("auxObj->GetObjectType() == eSymDef");
            return nullptr;  // not a symbol definition: the caller cannot use it as one
        }
        return static_cast<SceneDataSymDefObj*>(entry.get());
    }
    auto def = std::make_unique<SceneDataSymDefObj>(guid);
    def->SetName(name);
    SceneDataSymDefObj* raw = def.get();
    fAuxEntries.push_back(std::move(def));
    return raw;
}

// Works like CreateSymDef: found by UUID, with null when another kind of entry carries it.
SceneDataMappingDefinitionObj* MvrSceneFile::CreateMappingDefinition(const SceneDataGUID& guid, const MvrString& name)
{
    for (auto& entry : fAuxEntries) {
        if (!(entry->getGuid().GetUuidObj() == guid.GetUuidObj()))
            continue;
        if (entry->GetObjectType() != eMappingDefinitionObject) {
            PrintCheckLine("auxObj->GetObjectType() == eMappingDefinitionObject");
            return nullptr;
        }
        return static_cast<SceneDataMappingDefinitionObj*>(entry.get());
    }
    auto def = std::make_unique<SceneDataMappingDefinitionObj>(guid);
    def->SetName(name);
    SceneDataMappingDefinitionObj* raw = def.get();
    fAuxEntries.push_back(std::move(def));
    return raw;
}

// Does not look for an earlier equal provider, so two equal calls give two entries.
SceneDataProviderObj* MvrSceneFile::CreateDataProvider(const MvrString& provider, const MvrString& version)
{
    fProviders.push_back(std::make_unique<SceneDataProviderObj>(provider, version));
    return fProviders.back().get();
}

// ---------------------------------------------------------------------------
// Files

void MvrSceneFile::AddFileToZip(IFileIdentifier* file, ERessourceType type)
{
    // Only queues the file; its bytes are fetched by WriteArchive, so it must still be on disk
    // then.
    const int slot = PackSlot(type);
    // Tested before the cast to size_t, which would turn -1 into a huge index. The file is dropped
    // with a printed line.
    if (slot < 0) {
        PrintStopLineA("Unexpected ERessourceType Enum for AddFileToZip");
        return;
    }
    fResourceFiles[static_cast<size_t>(slot)].push_back(Hold(file));
}

// Takes the buffer over and holds it until WriteArchive has packed it.
void MvrSceneFile::AddBufferToZip(const MvrString& entryName, std::unique_ptr<ISceneDataZipBuffer> buffer)
{
    fBuffersToPack.emplace_back(entryName, std::move(buffer));
}

// The order of these calls is the order in which WriteArchive searches the folders.
void MvrSceneFile::AddGdtfFolder(IFolderIdentifier* folder) { fGdtfFolders.push_back(Hold(folder)); }

// Keeps one entry per spec, so a type that a hundred fixtures use is searched for and packed once.
void MvrSceneFile::AddGdtfSpecToPack(const MvrString& spec)
{
    for (const auto& s : fGdtfFilesToPack)
        if (s == spec)
            return;
    fGdtfFilesToPack.push_back(spec);
}

// Packs the scene first, then the queued files, the buffers and last the GDTF files named by spec.
// A GDTF file that is not found prints a line and does not make the call fail; the result tells
// whether closing the zip succeeded.
bool MvrSceneFile::WriteArchive(IFileIdentifier* file)
{
    MvrGdtf::XML::IXMLFileIOBufferImpl xml;
    WriteSceneDescription(&xml);
    auto zip = CreateObject<MvrGdtf::Filing::IZIPFile>();
    zip->OpenWriteWithCompression(file, true);
    ISceneDataZipBuffer sceneBytes;
    size_t xmlSize = 0;
    // The size is needed apart from the data, as the XML is passed on as counted bytes.
    xml.GetDataSize(xmlSize);
    sceneBytes.SetData(xml.GetData(), xmlSize);
    zip->AddFileFromBuffer(MvrString(kSceneEntry), &sceneBytes);
    // Root files added by path are usually the GDTF files the fixtures name: a spec whose
    // file is among them is packed already, not missing.
    std::vector<MvrString> packedAtRoot;
    // Goes through the lists in kPackOrder. Only root files that were really added have their
    // names noted, so one that failed to pack can still be looked for in the GDTF folders below.
    for (int slot = 0; slot < 9; ++slot)
        for (auto& res : fResourceFiles[static_cast<size_t>(slot)])
            if (MvrGdtf::Filing::AddDiskFileToZip(zip, res, kPackOrder[slot], false, true) &&
                kPackOrder[slot] == eRootFile) {
                MvrString name;
                res->GetFileName(name);
                packedAtRoot.push_back(name);
            }
    for (auto& entry : fBuffersToPack)
        zip->AddFileFromBuffer(entry.first, entry.second.get());
    // The buffers are given up once packed, so they are part of one archive only; the file and
    // spec queues stay as they are.
    fBuffersToPack.clear();
    for (const MvrString& spec : fGdtfFilesToPack) {
        // A spec may be given with or without its suffix: "Spot" is met by a packed "Spot" as well
        // as by "Spot.gdtf". The comparison is exact, so case counts.
        const MvrString withSuffix = spec + MvrString(".gdtf");
        bool packed = std::any_of(packedAtRoot.begin(), packedAtRoot.end(), [&](const MvrString& name) {
            return name.EqualsExactly(spec) || name.EqualsExactly(withSuffix);
        });
        // The `!packed` test does two jobs: it skips the search when the file is at the root
        // already, and it stops at the first folder that supplies the file.
        for (auto it = fGdtfFolders.begin(); !packed && it != fGdtfFolders.end(); ++it) {
            auto& folder = *it;
            auto gdtf = CreateObject<IFileIdentifier>();
            if (gdtf->SetFromFolder(folder, spec) != 0)
                continue;
            packed = MvrGdtf::Filing::AddDiskFileToZip(zip, gdtf, eRootFile, false, false);
        }
        if (!packed)
            PrintStopLineB("No matching GDTF File found in one of the selected folders!");
    }
    // The archive reaches its file only when the container is closed.
    return zip->Close() == 0;
}

// Clears the duplicate mark before a new read. ReadArchive does not clear it itself, so without
// this call a mark from an earlier read would remain.
void MvrSceneFile::PrepareForRead() { fDuplicatedUuids = false; }

// Checks the whole archive, inflates the scene, queues the other entries and then builds the tree.
// False means that the archive or its scene was refused; an archive without a scene prints a check
// line and still counts as read, so its other entries can be reached.
bool MvrSceneFile::ReadArchive(IFileIdentifier* file)
{
    fSceneObjectsRead.clear();
    fSceneObjectUuidCounts.clear();
    auto zip = CreateObject<MvrGdtf::Filing::IZIPFile>();
    // The checks and the byte access used below belong to the concrete container class, hence the
    // cast.
    auto* container = static_cast<MvrGdtf::Filing::CZIPFileImpl*>(zip.Get());
    zip->OpenRead(file);
    // An archive with unsafe names, overlapping or truncated records, or entries that
    // unpack to more than its budget is refused as a whole before anything is inflated.
    size_t size = 0;
    zip->GetSize(size);
    if (size > 0 && container->ValidateArchive() != 0) {
        // A refusal over a budget also leaves its reason behind; other refusals return false
        // without one.
        if (const char* budget = container->BudgetRefusal())
            RecordBudgetExceeded(budget);
        zip->Close();
        return false;
    }
    // Only the scene is inflated now: the import reads the scene and the fixture types
    // it names, and the other entries (meshes, images) may never be asked for.
    std::vector<uint8_t> scene;
    bool haveScene = false;
    // Collected locally and handed over after the loop, so that a refusal inside it leaves
    // fPackedEntries untouched.
    std::deque<PackedEntry> entries;
    std::string current, next;
    // The container is walked by name: each call gets the previous name and gives the next,
    // starting from an empty one.
    while (zip->GetNextFile(current.c_str(), next) == 0) {
        current = next;
        if (next == kSceneEntry) {
            // A scene larger than any description may be, or than its packed bytes may
            // hold, is refused uninflated.
            uint64_t packed = 0, unpacked = 0;
            // Both limits work on sizes the container reports, before any memory is spent. With a
            // ratio of 100, a scene packed into 2 KiB may unpack to 200 KiB at most, and 32 MiB is
            // the ceiling whatever the packed size.
            if (container->GetEntrySizes(next.c_str(), packed, unpacked)
                && !MvrGdtf::Filing::IsWithinDescriptionBudget(packed, unpacked)) {
                RecordBudgetExceeded("the scene description unpacks to more than 32 MiB, or to more than 100 times "
                                     "its packed size");
                zip->Close();
                return false;
            }
            haveScene = container->GetFileBytes(next.c_str(), scene) == 0;
            continue;
        }
        if (next.back() == '/')
            continue;  // a folder entry has no bytes to write
        // The entry keeps a reference to the zip and no bytes yet; that reference marks it as
        // still to be inflated.
        entries.push_back(PackedEntry{next, zip, {}, false, false});
    }
    // The archive stays open in memory for the entries still to inflate.
    {
        std::lock_guard<std::mutex> lock(fUnpackMutex);
        for (PackedEntry& entry : entries)
            fPackedEntries.push_back(std::move(entry));
        // Kept for GetInflatedSize, as the entries let go of their own references once inflated. A
        // later read replaces it.
        fReadArchive = zip;
    }
    if (!haveScene) {
        PrintCheckLine("xmlFileBuffer.IsSet()");
        return true;
    }
    // A scene whose tree outgrows the description budget is refused like a hostile archive.
    return ReadSceneDescription(scene.data(), scene.size());
}

// The caller must hold fUnpackMutex. A set archive reference means that the entry has not been
// tried; it is released after the attempt whatever the outcome, so later calls answer from
// `failed` and the stored bytes without inflating again.
bool MvrSceneFile::InflateLocked(PackedEntry& entry) const
{
    if (entry.archive) {
        auto* container = static_cast<MvrGdtf::Filing::CZIPFileImpl*>(entry.archive.Get());
        entry.failed = container->GetFileBytes(entry.name.c_str(), entry.bytes) != 0;
        entry.archive.Reset();
    }
    return !entry.failed;
}

// Gives 0 as long as no archive has been read.
uint64_t MvrSceneFile::GetInflatedSize() const
{
    std::lock_guard<std::mutex> lock(fUnpackMutex);
    const auto* container = static_cast<const MvrGdtf::Filing::CZIPFileImpl*>(fReadArchive.Get());
    return container ? container->GetInflatedSize() : 0;
}

// Brings every entry not yet handled to disk, so const getters that call it may create files. It
// takes fUnpackMutex itself and must not be called with the mutex held, because std::mutex cannot
// be locked twice by one thread.
void MvrSceneFile::WritePendingEntries() const
{
    std::lock_guard<std::mutex> lock(fUnpackMutex);
    for (PackedEntry& entry : fPackedEntries) {
        if (entry.written)
            continue;
        // Marked before the work, so each entry gets one attempt and a failing one is not retried
        // by every getter.
        entry.written = true;
        if (!InflateLocked(entry))
            continue;  // an entry that does not inflate is skipped
        // Made only now, so an archive whose entries are read from memory alone leaves no folder
        // on disk.
        MakeWorkingFolderLocked();
        auto target = CreateObject<IFileIdentifier>();
        // Reached without a working folder, or with a name that cannot be placed in it. The mark
        // set here is what KeptEveryEntry reports.
        if (!fWorkingFolder || target->SetFromFolder(fWorkingFolder, MvrString(entry.name)) != 0) {
            fUnpackFailed = true;
            continue;
        }
        auto raw = CreateObject<MvrGdtf::Filing::IRawOSFile>();
        if (raw && raw->Open(target, true, true, false, true) == 0) {
            if (!entry.bytes.empty())
                raw->Write(0, entry.bytes.size(), entry.bytes.data());
            raw->Close();
        }
        // Listed here so that GetExtractedFileAt can hand it out and the destructor can delete it.
        fFilesUnpacked.push_back(target);
    }
}

// Writes the pending entries first, as the list counts only what has been brought to disk.
size_t MvrSceneFile::GetExtractedFileCount() const
{
    WritePendingEntries();
    return fFilesUnpacked.size();
}

// The lock is taken after WritePendingEntries has returned and given up its own.
bool MvrSceneFile::KeptEveryEntry() const
{
    WritePendingEntries();
    std::lock_guard<std::mutex> lock(fUnpackMutex);
    return !fUnpackFailed;
}

// The inner block lets the lock go before WritePendingEntries takes it again. The folder is made
// even when no entry is waiting. The result is null when no folder could be made, and no reference
// is added for the caller, unlike in GetExtractedFileAt.
IFolderIdentifier* MvrSceneFile::GetWorkingFolder() const
{
    {
        std::lock_guard<std::mutex> lock(fUnpackMutex);
        MakeWorkingFolderLocked();
    }
    WritePendingEntries();
    return fWorkingFolder.Get();
}

// Gives an entry's bytes from memory without writing it to disk. Null has two meanings, which
// `listed` tells apart: false when no entry has that name, true when the entry exists but does not
// inflate. The result points at the entry's own bytes and is not a copy; of entries with equal
// names the first answers.
const std::vector<uint8_t>* MvrSceneFile::FindPackedEntry(const std::string& name, bool* listed) const
{
    std::lock_guard<std::mutex> lock(fUnpackMutex);
    if (listed)
        *listed = false;
    for (PackedEntry& entry : fPackedEntries) {
        if (entry.name != name)
            continue;
        if (listed)
            *listed = true;
        return InflateLocked(entry) ? &entry.bytes : nullptr;
    }
    return nullptr;
}

bool MvrSceneFile::GetExtractedFileAt(size_t index, IFileIdentifier** outFile) const
{
    WritePendingEntries();
    // The index runs over the files on disk, not over the zip's entries; the two can differ when
    // an entry was skipped.
    if (index >= fFilesUnpacked.size() || !outFile)
        return false;
    // The out pointer must be null or hold a live reference, which is given up here. If it is this
    // very file, the list's own reference keeps the file alive until AddRef.
    if (*outFile)
        (*outFile)->Release();
    fFilesUnpacked[index]->AddRef();
    *outFile = fFilesUnpacked[index].Get();
    return true;
}

// ---------------------------------------------------------------------------
// Scene description

bool MvrSceneFile::WriteSceneDescription(MvrGdtf::Filing::IXMLFileIOBuffer* buffer)
{
    // Writes providers under UserData, then the layers and the auxiliary entries under Scene.
    // Objects write themselves and get this scene file passed along, and layers reach their
    // children from there.
    auto doc = CreateObject<MvrGdtf::Filing::IXMLFile>();
    if (!doc)
        return false;
    if (doc->CreateNewXMLDocument(MvrString("GeneralSceneDescription")) != 0)
        return true;
    IXMLFileNodePtr root;
    if (doc->GetRootNode(&root) == 0 && root) {
        // The description is marked as version 1.4 of the format.
        root->SetNodeAttributeValue(MvrString("verMajor"), GdtfConverter::ConvertInteger(int32_t(1)));
        root->SetNodeAttributeValue(MvrString("verMinor"), GdtfConverter::ConvertInteger(int32_t(4)));
        IXMLFileNodePtr userData, scene, layers, aux;
        if (root->CreateChildNode(MvrString("UserData"), &userData) == 0)
            for (auto& p : fProviders)
                p->AppendToNode(userData, this);
        if (root->CreateChildNode(MvrString("Scene"), &scene) == 0) {
            if (scene->CreateChildNode(MvrString("Layers"), &layers) == 0)
                for (auto& l : fLayers)
                    l->AppendToNode(layers, this);
            if (scene->CreateChildNode(MvrString("AUXData"), &aux) == 0)
                for (auto& a : fAuxEntries)
                    a->AppendToNode(aux, this);
        }
    }
    // A focus point that was asked for by name but never given a container is not part of the
    // tree, so it is not in the XML just built; the check line tells of it.
    for (auto& f : fUnplacedFocusPoints)
        if (!f->GetParent())
            PrintCheckLine("focusPoint->GetContainer() != nullptr");
    doc->WriteXMLToBuffer(buffer, 0);
    return true;
}

bool MvrSceneFile::ReadSceneDescription(const ISceneDataZipBuffer& bytes)
{
    return ReadSceneDescription(bytes.GetData(), bytes.GetSize());
}

bool MvrSceneFile::ReadSceneDescription(const uint8_t* bytes, size_t size)
{
    // The object budget holds for one description, so the count starts anew while the lists may
    // already hold objects from before.
    fSceneObjectsMade = 0;
    auto doc = CreateObject<MvrGdtf::Filing::IXMLFile>();
    // The scene reads elements and their values; layout white space is not kept.
    // The text is parsed where it lies in the entry's buffer, without copies between.
    MvrGdtf::MvrResult read = MvrGdtf::MvrResult::NoObject;
    // The known implementation can parse the bytes in place and tell whether a budget was
    // exceeded. Any other implementation gets them through a buffer object.
    if (auto* impl = dynamic_cast<MvrGdtf::XML::CXMLFileImpl*>(doc.Get())) {
        impl->SetDropsLayoutWhitespace(true);
        read = impl->ReadXMLFromBytes(bytes, size);
        // Asked before the read result is looked at, as passing a budget refuses the scene, with a
        // reason of its own. Nothing has been added to the lists yet, so nothing needs taking
        // back.
        if (impl->ExceededBudget()) {
            RecordBudgetExceeded("the scene description is longer than 32 MiB, holds more than 500000 elements "
                                 "and texts, or an element of more than 4096 attributes");
            return false;
        }
    } else if (doc) {
        MvrGdtf::XML::IXMLFileIOBufferImpl xml;
        xml.SetData(bytes, size);
        read = doc->ReadXMLFromBuffer(&xml, 0);
    }
    IXMLFileNodePtr root;
    // Remembers how long each list is, so that a refused scene can be taken back without touching
    // what was there earlier.
    const ReadSizes before = CurrentReadSizes();
    if (doc && read == 0) {
        if (doc->GetRootNode(&root) != 0 || !root) {
            PrintCheckLine("rootNode != nullptr");
        } else {
            MvrString rootName;
            root->GetNodeName(rootName);
            // A differing root name prints a check line only; the children are still looked for.
            if (!(rootName == "GeneralSceneDescription"))
                PrintCheckLine("rootName == \"GeneralSceneDescription\"");
            IXMLFileNodePtr userData, scene, aux, layers;
            if (root->FindChildNode(MvrString("UserData"), &userData) == 0) {
                TraverseNodes(userData, MvrString(), MvrString("Data"), [this](IXMLFileNodePtr data) {
                    auto provider = std::make_unique<SceneDataProviderObj>(MvrString(), MvrString());
                    provider->ReadFromNode(data, this);
                    fProviders.push_back(std::move(provider));
                });
            }
            // UserData and AUXData are optional in a scene description: a scene without
            // them is sound and prints nothing.
            if (root->FindChildNode(MvrString("Scene"), &scene) == 0) {
                // Auxiliary entries are read before the layers and count towards the same object
                // budget.
                if (scene->FindChildNode(MvrString("AUXData"), &aux) == 0)
                    TraverseMultiNodes(aux, MvrString(), [this](IXMLFileNodePtr node, const MvrString& name) {
                        ReadAuxEntry(node, name);
                    });
                if (scene->FindChildNode(MvrString("Layers"), &layers) == 0) {
                    TraverseMultiNodes(layers, MvrString(), [this](IXMLFileNodePtr node, const MvrString& name) {
                        if (name == "Layer")
                            ReadLayer(node);
                        else
                            PrintCheckLine("nodeName == \"Layer\"");
                    });
                } else {
                    PrintCheckLine("layersNode != nullptr");
                }
            } else {
                PrintCheckLine("sceneNode != nullptr");
            }
        }
    }
    root.Reset();
    // The readers below just stop adding once the budget is passed, so the tree is incomplete at
    // this point. It is taken back as a whole instead of being left half read.
    if (PastObjectBudget()) {
        RecordBudgetExceeded("the scene holds more than 50000 objects");
        DropReadBeyond(before);
        return false;
    }
    // Comes last, when every possible target of a reference has been read.
    BindReferences();
    return true;
}

// The values are matched to the fields by position and are all plain sizes, so a swapped pair
// would compile and make DropReadBeyond cut the wrong lists.
MvrSceneFile::ReadSizes MvrSceneFile::CurrentReadSizes() const
{
    return {fLayers.size(),        fAuxEntries.size(),     fProviders.size(),     fSceneObjectsRead.size(),
            fFocusPoints.size(),   fPositionsRead.size(),  fFixturesRead.size(),  fClassesRead.size()};
}

// Takes back a refused read by cutting each list to its earlier length. With 3 layers before and 5
// now, the last two go, with all the objects below them.
void MvrSceneFile::DropReadBeyond(const ReadSizes& sizes)
{
    // The indexes first: they point into what is given back.
    for (size_t i = sizes.objects; i < fSceneObjectsRead.size(); ++i) {
        // The key is the 16 raw bytes of the UUID, built just as ReadChildList builds it. The
        // count drops by one per object taken back: a UUID seen once before and once in the
        // refused scene goes from 2 to 1 and stays known.
        const std::string key(reinterpret_cast<const char*>(fSceneObjectsRead[i]->getGuid().GetUuidObj().bytes), 16);
        const auto count = fSceneObjectUuidCounts.find(key);
        if (count != fSceneObjectUuidCounts.end() && --count->second == 0)
            fSceneObjectUuidCounts.erase(count);
    }
    // One walk of the index for all entries given back: a walk per entry cost a refusal of
    // tens of thousands of them minutes.
    if (sizes.aux < fAuxEntries.size()) {
        std::unordered_set<const SceneDataAuxObj*> dropped;
        dropped.reserve(fAuxEntries.size() - sizes.aux);
        // The addresses are gathered while the entries still exist, so the index can be cleared of
        // them before they are destroyed.
        for (size_t i = sizes.aux; i < fAuxEntries.size(); ++i)
            dropped.insert(fAuxEntries[i].get());
        for (auto entry = fSymDefIndex.begin(); entry != fSymDefIndex.end();)
            entry = dropped.count(entry->second) ? fSymDefIndex.erase(entry) : std::next(entry);
    }
    // Lists of plain pointers are cut before the owning lists below, so they do not point at
    // destroyed objects in between.
    fSceneObjectsRead.resize(sizes.objects);
    fFocusPoints.resize(sizes.focusPoints);
    fPositionsRead.resize(sizes.positions);
    fFixturesRead.resize(sizes.fixtures);
    fClassesRead.resize(sizes.classes);
    fAuxEntries.resize(sizes.aux);
    fProviders.resize(sizes.providers);
    fLayers.resize(sizes.layers);
    // The last layer that stays had been linked to the first one dropped; the link is cut so that
    // the chain ends here.
    if (!fLayers.empty() && fLayers.back())
        fLayers.back()->SetNextObject(nullptr);
}

void MvrSceneFile::ReadAuxEntry(IXMLFileNodePtr node, const MvrString& name)
{
    // Past the budget the rest of the list is passed over; ReadSceneDescription then refuses the
    // scene.
    if (PastObjectBudget())
        return;
    const MvrString uuidText = AttributeOf(node, "uuid");
    std::unique_ptr<SceneDataAuxObj> entry;
    if (name == "Symdef") {
        auto def = std::make_unique<SceneDataSymDefObj>(SceneDataGUID(uuidText));
        // Keyed by the text as the file has it, since symbols are looked up by their reference
        // text. When two definitions share a text the later one takes the slot, while both stay in
        // fAuxEntries.
        fSymDefIndex[uuidText] = def.get();
        entry = std::move(def);
    } else if (name == "Position") {
        auto pos = std::make_unique<SceneDataPositionObj>(SceneDataGUID(uuidText));
        // Noted for BindReferences. The pointer stays valid when ownership moves on, as only the
        // unique_ptr moves.
        fPositionsRead.push_back(pos.get());
        entry = std::move(pos);
    } else if (name == "Class") {
        auto cls = std::make_unique<SceneDataClassObj>(SceneDataGUID(uuidText));
        fClassesRead.push_back(cls.get());
        entry = std::move(cls);
    } else if (name == "MappingDefinition") {
        entry = std::make_unique<SceneDataMappingDefinitionObj>(SceneDataGUID(uuidText));
    } else {
        // Other elements are skipped without counting towards the budget.
        return;
    }
    // An entry costs like a placed object, and a symbol definition holds geometry of its own.
    ++fSceneObjectsMade;
    entry->ReadFromNode(node, this);
    fAuxEntries.push_back(std::move(entry));
}

void MvrSceneFile::ReadLayer(IXMLFileNodePtr node)
{
    // A layer without a uuid attribute is skipped together with everything below it.
    if (!HasAttribute(node, "uuid") || PastObjectBudget())
        return;
    ++fSceneObjectsMade;
    // Made through CreateLayer so that it is linked to the layer before it, just like a layer made
    // by a caller.
    SceneDataLayerObj* layer = CreateLayer(SceneDataGUID(AttributeOf(node, "uuid")), MvrString());
    layer->ReadFromNode(node, this);
    ReadChildList(node, layer);
}

// Reads the placed objects below a node into `group`, calling itself for those that have children.
// An object is given to its owner first and read afterwards through a plain pointer, so it belongs
// to the tree from the start.
void MvrSceneFile::ReadChildList(IXMLFileNodePtr node, SceneDataObjWithMatrix* group)
{
    IXMLFileNodePtr list;
    // No ChildList is the normal case for an object without children and prints nothing.
    if (node->GetChildNode(MvrString("ChildList"), &list) != 0)
        return;
    TraverseMultiNodes(list, MvrString(), [this, group](IXMLFileNodePtr child, const MvrString& name) {
        if (!HasAttribute(child, "uuid") || PastObjectBudget())
            return;
        const SceneDataGUID guid(AttributeOf(child, "uuid"));
        SceneDataObjWithMatrix* object = nullptr;
        if (name == "Fixture") {
            auto fixture = std::make_unique<SceneDataFixtureObj>(guid);
            // Fixtures get a list of their own because BindReferences resolves focus points and
            // positions for them alone.
            fFixturesRead.push_back(fixture.get());
            object = fixture.get();
            group->AddObject(std::move(fixture));
        } else if (name == "SceneObject") {
            auto o = std::make_unique<SceneDataSceneryObj>(guid);
            object = o.get();
            group->AddObject(std::move(o));
        } else if (name == "Truss") {
            auto o = std::make_unique<SceneDataTrussObj>(guid);
            object = o.get();
            group->AddObject(std::move(o));
        } else if (name == "VideoScreen") {
            auto o = std::make_unique<SceneDataVideoScreenObj>(guid);
            object = o.get();
            group->AddObject(std::move(o));
        } else if (name == "Projector") {
            // Read like the other placed objects: skipping it lost every projector of a
            // file that was read and written back.
            auto o = std::make_unique<SceneDataProjectorObj>(guid);
            object = o.get();
            group->AddObject(std::move(o));
        } else if (name == "FocusPoint") {
            auto o = std::make_unique<SceneDataFocusPointObj>(guid);
            // Listed as a possible target for the fixtures' focus references.
            fFocusPoints.push_back(o.get());
            object = o.get();
            group->AddObject(std::move(o));
        } else if (name == "GroupObject") {
            // Groups take their own path: they count towards the budget, but stay out of
            // fSceneObjectsRead and of the UUID count.
            ++fSceneObjectsMade;
            auto g = std::make_unique<SceneDataGroupObj>(guid);
            SceneDataGroupObj* raw = g.get();
            group->AddObject(std::move(g));
            raw->ReadFromNode(child, this);
            ReadChildList(child, raw);
            return;
        } else {
            // An unknown element is skipped with all its children.
            return;
        }
        ++fSceneObjectsMade;
        object->ReadFromNode(child, this);
        const ESceneDataObjectType kind = object->GetObjectType();
        // One line for each scene object whose UUID an earlier one carries, however many
        // do: a line for every earlier copy made a few kB of copies print for minutes.
        const std::string key(reinterpret_cast<const char*>(guid.GetUuidObj().bytes), 16);
        // The value before the increment counts: 0 for the first object with this UUID, so nothing
        // is printed. Three objects sharing one UUID print two lines. All of them stay in the
        // scene.
        if (fSceneObjectUuidCounts[key]++ > 0) {
            fDuplicatedUuids = true;
            PrintStopLineA("Some scene object's UUID is duplicated");
        }
        fSceneObjectsRead.push_back(object);
        // Other tools hang fixtures on a truss, a scene object or another fixture.
        if (kind == eFixture || kind == eTruss || kind == eSceneObject)
            ReadChildList(child, object);
    });
}

namespace {

// The form in which a UUID is compared with the reference texts of the file.
MvrString UuidTextOf(const SceneDataObj* object) { return object->getGuid().ToReferenceText(); }

// Links each symbol to its definition by the text it was read with. Plain geometry is passed over,
// and a symbol without a matching definition stays unlinked and prints a check line.
void BindSymbols(const SceneDataGeoInstanceArray& geometries,
                 const std::unordered_map<MvrString, SceneDataSymDefObj*, MvrGdtf::MvrStringHash>& index)
{
    for (const auto& g : geometries) {
        if (!g->IsSymbol())
            continue;
        auto* symbol = static_cast<SceneDataSymbolObj*>(g.get());
        const auto it = index.find(symbol->GetUnresolvedSymDef());
        if (it != index.end())
            symbol->SetSymDef(it->second);
        else
            PrintCheckLine("ptr");
    }
}

// Objects of one list by the text of their UUID, for resolving references: built
// once instead of every object's text being made again for every reference. The
// first object of a text wins, as a walk of the list would find it. A list that
// holds an object without a UUID of its own is walked as before, so that the
// check line such an object prints comes as often as it did.
template <class T>
class UuidTextIndex
{
public:
    // Keeps a reference to the list, not a copy, so the list must outlive the index and stay
    // unchanged once Find has been called.
    UuidTextIndex(const std::vector<T*>& objects, bool ignoreCase) : fObjects(objects), fIgnoreCase(ignoreCase) {}

    T* Find(const MvrString& text)
    {
        // Built at the first lookup, so a scene without references of this kind does not pay for
        // it.
        if (!fBuilt)
            Build();
        if (fWalk) {
            // The slow path compares one object after another, and the two comparisons follow the
            // same case rule as the keys of the index.
            for (T* object : fObjects)
                if (fIgnoreCase ? UuidTextOf(object) == text : UuidTextOf(object).EqualsExactly(text))
                    return object;
            return nullptr;
        }
        const auto found = fIndex.find(Key(text));
        return found == fIndex.end() ? nullptr : found->second;
    }

private:
    // With ignoreCase set, both the stored and the searched text are lowered unit by unit, so
    // "AB12" and "ab12" give one key. Without it the text is used as it is.
    std::u16string Key(const MvrString& text) const
    {
        std::u16string key = text.GetWide();
        if (fIgnoreCase)
            for (char16_t& unit : key)
                unit = MvrString::ToLowerUnit(unit);
        return key;
    }

    void Build()
    {
        fBuilt = true;
        for (T* object : fObjects)
            if (object->getGuid().GetType() != eNormal) {
                // One such object is enough to leave the index empty and send every lookup through
                // the walk.
                fWalk = true;
                return;
            }
        // emplace does not overwrite, which is what lets the first object of a text win.
        for (T* object : fObjects)
            fIndex.emplace(Key(UuidTextOf(object)), object);
    }

    const std::vector<T*>& fObjects;
    // Must stay the same between Build and Find, or the keys would no longer match.
    const bool fIgnoreCase;
    bool fBuilt = false;
    bool fWalk = false;
    std::unordered_map<std::u16string, T*> fIndex;
};

}  // namespace

// Turns the reference texts kept while reading into pointers. A reference without a target prints
// a line and stays unset; the scene is still accepted.
void MvrSceneFile::BindReferences()
{
    // Focus points and positions are matched without regard to case, classes exactly.
    UuidTextIndex<SceneDataFocusPointObj> focusPoints(fFocusPoints, true);
    UuidTextIndex<SceneDataPositionObj> positions(fPositionsRead, true);
    UuidTextIndex<SceneDataClassObj> classes(fClassesRead, false);
    for (SceneDataFixtureObj* fixture : fFixturesRead) {
        // An empty text means that the fixture names no focus point, which is no error and prints
        // nothing.
        if (!fixture->GetUnresolvedFocus().IsEmpty()) {
            SceneDataFocusPointObj* found = focusPoints.Find(fixture->GetUnresolvedFocus());
            if (found)
                fixture->SetFocusPoint(found);
            else
                PrintStopLineA("Could not resolve UUID from Focus to Object");
        }
        if (!fixture->GetUnresolvedPosition().IsEmpty()) {
            SceneDataPositionObj* found = positions.Find(fixture->GetUnresolvedPosition());
            if (found)
                fixture->SetPosition(found);
            else
                PrintStopLineA("Could not resolve UUID from Postion to Object");
        }
    }
    // The symbols inside the definitions are bound once, where the first object's are (so
    // that their lines come where they did), or after the objects in a scene without any.
    bool definitionsBound = false;
    // Definitions can use symbols too, so their geometry needs binding as well. The flag makes the
    // work happen once however many objects call this.
    const auto bindDefinitions = [&] {
        if (definitionsBound)
            return;
        definitionsBound = true;
        for (auto& entry : fSymDefIndex)
            BindSymbols(entry.second->GetGeometries(), fSymDefIndex);
    };
    // Covers the placed objects that ReadChildList listed: first the class, then the symbols in
    // the object's own geometry.
    for (SceneDataObjWithMatrix* object : fSceneObjectsRead) {
        if (!object->GetUnresolvedClass().IsEmpty()) {
            SceneDataClassObj* found = classes.Find(object->GetUnresolvedClass());
            if (found)
                object->SetClass(found);
            else
                PrintStopLineA("Could not resolve UUID from Class to Object");
        }
        bindDefinitions();
        BindSymbols(object->GetGeometries(), fSymDefIndex);
    }
    // Does nothing when the loop has bound the definitions already.
    bindDefinitions();
}

}  // namespace SceneData
