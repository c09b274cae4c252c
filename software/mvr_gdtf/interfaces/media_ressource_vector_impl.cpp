// The MVR file object: builds a scene and writes it, or reads a file and
// walks its scene, over the scene exchange object it owns.

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/xml_file.h"
#include "mvr_gdtf/interfaces/interface_support.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"
#include "mvr_gdtf/interfaces/platform/file_replacement.h"
#include "mvr_gdtf/interfaces/scene_obj_impl.h"
#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include <functional>
#include <vector>

namespace MvrGdtf {

using namespace SceneData;
using Interfaces::HandOut;
using Interfaces::HandOutSceneObj;
using Interfaces::TextArg;
using Interfaces::ToModel;

// The base class keeps one untyped pointer, and here it holds the file identifier, not a model;
// the scene itself is a plain member. Objects handed out by the methods below carry raw pointers
// into that scene, so a caller must let go of them, or at least stop using them, before the last
// reference to this object goes.
class CMediaRessourceVectorImpl : public RefCountedImpl<IMediaRessourceVectorInterface>
{
public:
    // Gives back the reference that SetFile took on the current file identifier.
    ~CMediaRessourceVectorImpl() override { SetFile(nullptr); }

    // Only records the target path. Nothing reaches the disk until Close, so the Add and Create
    // calls belong between the two.
    MvrResult OpenForWrite(const char* path) override
    {
        if (!OpenFile(path))
            return MvrResult::Failed;
        fWrite = true;
        return MvrResult::Ok;
    }

    // The result is Ok either way: a folder whose path SetFullPath refuses is simply not added to
    // the places searched.
    MvrResult AddGdtfFolderLocation(const char* folderPath) override
    {
        auto folder = CreateObject<Filing::IFolderIdentifier>();
        if (folder && folder->SetFullPath(MvrString(TextArg(folderPath))) == 0)
            fScene.AddGdtfFolder(folder);
        return MvrResult::Ok;
    }

    MvrResult AddFile(const char* filePath) override
    {
        auto file = CreateObject<Filing::IFileIdentifier>();
        bool exists = false;
        // The order matters: the path must be set before the disk is asked, and `exists` is read
        // only after ExistsOnDisk has reported 0, its success value.
        if (!file || file->SetFullPath(MvrString(TextArg(filePath))) != 0 || file->ExistsOnDisk(exists) != 0 ||
            !exists)
            return MvrResult::Failed;
        fScene.AddFileToZip(file, eRootFile);
        return MvrResult::Ok;
    }

    MvrResult AddBuffer(const char* name, const void* bytes, size_t length) override
    {
        // An empty name or a zero length is refused like a null pointer, so each buffer entry has
        // a name and at least one byte.
        if (!name || !*name || !bytes || length == 0)
            return MvrResult::InvalidArgument;
        auto buffer = std::make_unique<ISceneDataZipBuffer>();
        buffer->SetData(bytes, length);
        // The scene takes over the buffer object here; `buffer` is null afterwards.
        fScene.AddBufferToZip(MvrString(name), std::move(buffer));
        return MvrResult::Ok;
    }

    MvrResult CreateDataProvider(const char* version, const char* provider, ISceneDataProvider** out) override
    {
        // The scene wants the provider first and the version second, the reverse of this method's
        // own parameters. Both are texts, so a swap would compile unnoticed.
        return HandOut(fScene.CreateDataProvider(MvrString(TextArg(provider)), MvrString(TextArg(version))), out);
    }

    MvrResult CreatePosition(const UuidValue& guid, const char* name, IPosition** out) override
    {
        // An id of zeros is passed on as "no id" and not as a real id made of zeros.
        return HandOut(fScene.CreatePosition(GuidOrNone(guid), MvrString(TextArg(name))), out);
    }

    MvrResult CreateSymDef(const UuidValue& guid, const char* name, ISymDef** out) override
    {
        // A symbol definition always gets a usable id: zeros are replaced by a newly made one. A
        // caller who passed zeros must read the id back with GetGuid to refer to the definition
        // later.
        const Uuid id = guid.IsZero() ? Uuid::CreateNew() : ToModel(guid);
        SceneDataSymDefObj* def = fScene.CreateSymDef(SceneDataGUID(id), MvrString(TextArg(name)));
        if (!def)
            return MvrResult::WrongObjectKind;  // the id belongs to another kind of definition
        return Interfaces::HandOutSymDef(def, &fScene, out);
    }

    MvrResult CreateClass(const UuidValue& guid, const char* name, IClass** out) override
    {
        // Unlike positions and symbol definitions, a class gets the id exactly as given, zeros
        // included.
        return HandOut(fScene.CreateClass(SceneDataGUID(ToModel(guid)), MvrString(TextArg(name))), out);
    }

    MvrResult CreateMappingDefinition(const UuidValue& guid, const char* name, IMappingDefinition** out) override
    {
        SceneDataMappingDefinitionObj* def =
            fScene.CreateMappingDefinition(SceneDataGUID(ToModel(guid)), MvrString(TextArg(name)));
        // HandOut does not look at the model pointer. Without this test a null would come back as
        // Ok with an interface object that wraps nothing.
        if (!def)
            return MvrResult::WrongObjectKind;
        return HandOut(def, out);
    }

    // A layer takes no container, because it is the top level of the scene; the placed objects
    // below need one.
    MvrResult CreateLayer(const UuidValue& guid, const char* name, ISceneObj** out) override
    {
        return HandOutSceneObj(fScene.CreateLayer(SceneDataGUID(ToModel(guid)), MvrString(TextArg(name))), &fScene,
                               out);
    }

    MvrResult CreateGroup(const UuidValue& guid, const TransformMatrixValue& placement, const char* name,
                          ISceneObj* container, ISceneObj** out) override
    {
        // The lambda captures the arguments by reference. That holds because CreatePlaced runs it
        // before returning and never stores it. It also runs only once the container has been
        // accepted.
        return CreatePlaced(container, out, [&](SceneDataObjWithMatrix* group) -> SceneDataObjWithMatrix* {
            return fScene.CreateGroup(SceneDataGUID(ToModel(guid)), ToModel(placement), MvrString(TextArg(name)),
                                      group);
        });
    }

    MvrResult CreateUnnamedGroup(const UuidValue& guid, const TransformMatrixValue& placement, ISceneObj* container,
                                 ISceneObj** out) override
    {
        // Calls the overload without a name, which is not the same call as CreateGroup with an
        // empty text.
        return CreatePlaced(container, out, [&](SceneDataObjWithMatrix* group) -> SceneDataObjWithMatrix* {
            return fScene.CreateGroup(SceneDataGUID(ToModel(guid)), ToModel(placement), group);
        });
    }

// Writes one placed-object method: Op is the interface method to override and Creator the scene
// method it calls. It suits only kinds whose id is passed on unchanged; a kind that treats zeros
// specially needs its own body, as CreateFocusPoint has.
#define MRV_CREATE_PLACED(Op, Creator)                                                                        \
    MvrResult Op(const UuidValue& guid, const TransformMatrixValue& placement, const char* name,             \
                 ISceneObj* container, ISceneObj** out) override                                              \
    {                                                                                                         \
        return CreatePlaced(container, out, [&](SceneDataObjWithMatrix* group) -> SceneDataObjWithMatrix* {        \
            return fScene.Creator(SceneDataGUID(ToModel(guid)), ToModel(placement), MvrString(TextArg(name)), \
                                  group);                                                                     \
        });                                                                                                   \
    }

    MRV_CREATE_PLACED(CreateFixture, CreateFixture)
    MRV_CREATE_PLACED(CreateSceneObject, CreateSceneObject)

    MvrResult CreateFocusPoint(const UuidValue& guid, const TransformMatrixValue& placement, const char* name,
                               ISceneObj* container, ISceneObj** out) override
    {
        // A focus point met while reading is found by name; an id of zeros
        // finds it without changing it.
        return CreatePlaced(container, out, [&](SceneDataObjWithMatrix* group) -> SceneDataObjWithMatrix* {
            return fScene.CreateFocusPoint(GuidOrNone(guid), ToModel(placement), MvrString(TextArg(name)), group);
        });
    }

    MRV_CREATE_PLACED(CreateVideoScreen, CreateVideoScreen)
    MRV_CREATE_PLACED(CreateTruss, CreateTruss)
    MRV_CREATE_PLACED(CreateProjector, CreateProjector)
#undef MRV_CREATE_PLACED

    MvrResult Close() override
    {
        // Writing is tested first, so an object opened both ways writes its archive here.
        if (fWrite) {
            MvrString path;
            File()->GetFileFullPath(path);
            const std::string target = Filing::NativePathOf(path);
            // The stamp has to be taken before WriteArchive, since afterwards the earlier state of
            // the target can no longer be seen. WriteArchive's own outcome is not read here; the
            // comparison of stamps decides the result.
            const Interfaces::FileStamp before = Interfaces::StampOf(target);
            fScene.WriteArchive(File());
            // Writing goes through a file beside the target renamed over it:
            // without a new file there, nothing was written.
            return Interfaces::WasReplaced(before, target) ? MvrResult::Ok : MvrResult::Failed;
        }
        // After a successful read there is nothing left to do. An object that was never opened, or
        // whose only read failed, reports Failed.
        return fRead ? MvrResult::Ok : MvrResult::Failed;
    }

    MvrResult OpenForRead(const char* path) override
    {
        if (!OpenFile(path))
            return MvrResult::Failed;
        // A file that is not there or holds nothing is no MVR file.
        uint64_t size = 0;
        bool exists = false;
        // Evaluation stops at the first failure, so the size is asked only for a file that exists.
        // A file of 0 bytes is turned away before the archive reader sees it.
        if (File()->ExistsOnDisk(exists) != 0 || !exists || File()->GetFileSize(size) != 0 || size == 0)
            return MvrResult::Failed;
        // Must come before ReadArchive, which fills the scene it prepares.
        fScene.PrepareForRead();
        if (!fScene.ReadArchive(File()))
            return MvrResult::Failed;  // refused as a broken or hostile archive
        // Set only once the archive has been accepted, because Close relies on it to tell a
        // finished read from a failed one.
        fRead = true;
        // Sized when the attached files are first asked for: counting them unpacks them.
        fAttachedPaths.clear();
        return MvrResult::Ok;
    }

    MvrResult GetDataProviderCount(size_t& outCount) override
    {
        outCount = fScene.GetDataProviders().size();
        return MvrResult::Ok;
    }

    MvrResult GetDataProviderAt(size_t at, ISceneDataProvider** out) override
    {
        // The index is unsigned, so one comparison covers the whole range: with 3 providers 0 to 2
        // pass and 3 is refused. This getter answers InvalidArgument, while the position, symbol,
        // class and mapping getters answer Failed.
        if (at >= fScene.GetDataProviders().size()) {
            PrintCheckLine("at < count");
            return MvrResult::InvalidArgument;
        }
        return HandOut(fScene.GetDataProviders()[at].get(), out);
    }

    MvrResult GetPositionCount(size_t& outCount) override
    {
        // Count and getter filter the same entries in the same order, so each index below this
        // count is valid in GetPositionAt as long as the scene does not change in between.
        outCount = AuxOfKind(ePositionObject).size();
        return MvrResult::Ok;
    }
    MvrResult GetPositionAt(size_t at, IPosition** out) override
    {
        // The list is built anew on each call, so a loop over n positions scans all auxiliary
        // entries n times.
        const auto list = AuxOfKind(ePositionObject);
        if (at >= list.size()) {
            PrintStopLineB("Get Position is out of bounds!");
            return MvrResult::Failed;
        }
        return HandOut(list[at], out);
    }
    MvrResult GetSymDefCount(size_t& outCount) override
    {
        outCount = AuxOfKind(eSymDef).size();
        return MvrResult::Ok;
    }
    MvrResult GetSymDefAt(size_t at, ISymDef** out) override
    {
        const auto list = AuxOfKind(eSymDef);
        if (at >= list.size())
            return MvrResult::Failed;
        // The cast down is justified by the filter, which let through only entries whose type is
        // eSymDef. The scene goes along as well, unlike with the plain HandOut.
        return Interfaces::HandOutSymDef(static_cast<SceneDataSymDefObj*>(list[at]), &fScene, out);
    }
    MvrResult GetClassCount(size_t& outCount) override
    {
        outCount = AuxOfKind(eClassObject).size();
        return MvrResult::Ok;
    }
    MvrResult GetClassAt(size_t at, IClass** out) override
    {
        const auto list = AuxOfKind(eClassObject);
        if (at >= list.size())
            return MvrResult::Failed;
        return HandOut(list[at], out);
    }
    MvrResult GetMappingDefinitionCount(size_t& outCount) override
    {
        outCount = AuxOfKind(eMappingDefinitionObject).size();
        return MvrResult::Ok;
    }
    MvrResult GetMappingDefinitionAt(size_t at, IMappingDefinition** out) override
    {
        const auto list = AuxOfKind(eMappingDefinitionObject);
        if (at >= list.size()) {
            PrintStopLineB("GetMappingDefinitionAt is out of bounds!");
            return MvrResult::Failed;
        }
        // As with symbol definitions, the filter on the type is what makes this cast valid.
        return HandOut(static_cast<SceneDataMappingDefinitionObj*>(list[at]), out);
    }

    MvrResult GetAttachedFileCount(size_t& outCount) override
    {
        // Has to run before KeptEveryEntry: counting is what unpacks the entries, and only then is
        // it known whether one was lost.
        outCount = fScene.GetExtractedFileCount();
        return fScene.KeptEveryEntry() ? MvrResult::Ok : MvrResult::Failed;
    }

    // The returned text lives in fAttachedPaths. Asking for the same index again rewrites that
    // entry, and OpenForRead clears the list, so a caller should copy the text before doing
    // either. An index out of range, or a file that cannot be fetched, gives "" and not null.
    const char* GetAttachedFileAt(size_t at) override
    {
        if (at >= fScene.GetExtractedFileCount())
            return "";
        // Sized once, so that texts handed out earlier stay where they are.
        if (fAttachedPaths.empty())
            fAttachedPaths.assign(fScene.GetExtractedFileCount(), MvrString());
        // The list keeps the size it got on first use, so the index is checked against it as well
        // as against the scene's count.
        if (at >= fAttachedPaths.size())
            return "";
        Filing::IFileIdentifier* file = nullptr;
        if (!fScene.GetExtractedFileAt(at, &file))
            return "";
        RefPtr<Filing::IFileIdentifier> held(file);
        MvrString path;
        held->GetFileFullPath(path);
        fAttachedPaths[at] = MvrString(Filing::NativePathOf(path));
        return fAttachedPaths[at].GetUtf8Ptr();
    }

    MvrResult GetFirstLayer(ISceneObj** out) override
    {
        // Having no layer has its own result code, and `out` is then left as it was.
        if (fScene.GetLayers().empty())
            return MvrResult::NoLayer;
        return HandOutSceneObj(fScene.GetLayers().front().get(), &fScene, out);
    }

    MvrResult GetFirstChild(ISceneObj* container, ISceneObj** out) override
    {
        SceneDataObjWithMatrix* object = nullptr;
        ESceneObjType kind = ESceneObjType::Group;
        // Covers three cases: a null container, an object of another implementation, and one of
        // ours that wraps no model.
        if (!Unwrap(container, object, kind) || !object)
            return MvrResult::WrongObjectKind;
        // HoldsChildren decides, and it admits more kinds than the printed text names.
        if (!HoldsChildren(kind)) {
            PrintCheckLine("layer->GetObjectType() == SceneData::ESceneDataObjectType::eLayer || "
                           "layer->GetObjectType() == SceneData::ESceneDataObjectType::eGroup");
            return MvrResult::WrongObjectKind;
        }
        if (object->GetChildren().empty())
            return MvrResult::NoChild;
        return HandOutSceneObj(object->GetChildren().front().get(), &fScene, out);
    }

    MvrResult GetNextObject(ISceneObj* object, ISceneObj** out) override
    {
        SceneDataObjWithMatrix* current = nullptr;
        ESceneObjType kind = ESceneObjType::Group;
        if (!Unwrap(object, current, kind) || !current)
            return MvrResult::WrongObjectKind;
        // A caller may walk with one variable, passing the same object as input and as output. The
        // release below can then destroy the wrapper, so nothing may be read through `object`
        // after it.
        SceneDataObjWithMatrix* next = current->GetNextObject();  // read before the output is emptied
        if (out && *out) {
            // The caller's pointer is cleared before the release, so it never refers to a
            // destroyed object.
            ISceneObj* old = *out;
            *out = nullptr;
            old->Release();
        }
        // Marks the end of the walk. `out` is already empty here, whereas GetFirstChild leaves it
        // untouched when there is no child.
        if (!next)
            return MvrResult::NotSet;
        return HandOutSceneObj(next, &fScene, out);
    }

    MvrResult GetSceneObjectCount(size_t& outCount) override
    {
        outCount = fScene.GetReadSceneObjects().size();
        return MvrResult::Ok;
    }

    MvrResult GetDuplicatedUuids(bool& outDuplicated) override
    {
        outDuplicated = fScene.HasDuplicatedUuids();
        return MvrResult::Ok;
    }

private:
    // Null until OpenFile has succeeded once.
    Filing::IFileIdentifier* File() const { return static_cast<Filing::IFileIdentifier*>(fPtr); }

    // The new file is referenced before the old one is released. Setting the same file again
    // therefore cannot drop its count to zero in between.
    void SetFile(Filing::IFileIdentifier* file)
    {
        if (file)
            file->AddRef();
        if (File())
            File()->Release();
        fPtr = file;
    }

    // Points the object at the file of the path; false when the path is refused.
    bool OpenFile(const char* path)
    {
        auto file = CreateObject<Filing::IFileIdentifier>();
        if (!file || file->SetFullPath(MvrString(TextArg(path))) != 0)
            return false;
        // SetFile takes its own reference, which keeps the file alive when the local handle goes.
        // If the path was refused, this line is not reached and the earlier file stays in place.
        SetFile(file.Get());
        return true;
    }

    static SceneDataGUID GuidOrNone(const UuidValue& guid)
    {
        return guid.IsZero() ? NoGuid() : SceneDataGUID(ToModel(guid));
    }

    // Layers and groups, and the fixtures, trusses and scene objects MVR lets hold others.
    static bool HoldsChildren(ESceneObjType kind)
    {
        return kind == ESceneObjType::Layer || kind == ESceneObjType::Group || kind == ESceneObjType::Fixture ||
               kind == ESceneObjType::Truss || kind == ESceneObjType::SceneObject;
    }

    // On false both outputs keep what the caller put in them; CreatePlaced depends on that. True
    // does not promise a model, so callers test the object pointer too.
    static bool Unwrap(ISceneObj* object, SceneDataObjWithMatrix*& outObject, ESceneObjType& outKind)
    {
        auto* impl = dynamic_cast<CSceneObjImpl*>(object);
        if (!impl)
            return false;
        impl->GetPointerAndType(outObject, outKind);
        return true;
    }

    // Keeps the order of the scene's entries. The pointers are borrowed; the scene still owns the
    // objects.
    std::vector<SceneDataAuxObj*> AuxOfKind(ESceneDataObjectType kind) const
    {
        std::vector<SceneDataAuxObj*> out;
        for (const auto& aux : fScene.GetAuxEntries())
            if (aux->GetObjectType() == kind)
                out.push_back(aux.get());
        return out;
    }

    // Shared path of the placed kinds: check the container, let `create` add the object under it,
    // then hand out a wrapper.
    MvrResult CreatePlaced(ISceneObj* container, ISceneObj** out,
                           const std::function<SceneDataObjWithMatrix*(SceneDataObjWithMatrix*)>& create)
    {
        if (!container) {
            PrintCheckLine("pContainer != nullptr");
            return MvrResult::WrongObjectKind;
        }
        SceneDataObjWithMatrix* object = nullptr;
        ESceneObjType kind = ESceneObjType::Group;
        // The result is not needed. For a foreign container, `kind` stays Group and passes the
        // next test, but `object` stays null and is stopped by the one after it.
        Unwrap(container, object, kind);
        if (!HoldsChildren(kind)) {
            PrintCheckLine("type == ESceneObjType::Layer || type == ESceneObjType::Group");
            return MvrResult::WrongObjectKind;
        }
        if (!object) {
            PrintCheckLine("group != nullptr");
            return MvrResult::WrongObjectKind;
        }
        // Nothing has been added to the scene up to here, so a refused container leaves it
        // unchanged. If the hand-out afterwards fails, the new object does remain in the scene.
        SceneDataObjWithMatrix* created = create(object);
        if (!created)
            return MvrResult::Failed;
        return HandOutSceneObj(created, &fScene, out);
    }

    MvrSceneFile fScene;
    // Neither this flag nor fRead is cleared again; Close reads both.
    bool fWrite = false;
    bool fRead = false;
    // One slot per attached file, filled on demand. Resizing it while texts are in use would move
    // or free them.
    std::vector<MvrString> fAttachedPaths;
};

namespace Interfaces {

void RegisterMediaRessourceVectorObjects()
{
    // Files the class under the interface's kIid, the id by which the factory creates it.
    Register<CMediaRessourceVectorImpl, IMediaRessourceVectorInterface>();
}

}  // namespace Interfaces

}  // namespace MvrGdtf
