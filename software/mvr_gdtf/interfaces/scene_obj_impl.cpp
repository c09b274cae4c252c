/*
 * Wraps placed objects, symbol definitions and geometry instances of the scene model in
 * reference-counted interface objects. A wrapper is created by interface, then given a model
 * pointer and the scene file as context; it owns neither. For placed objects the kind cached by
 * SetSceneObject decides which operations apply, and the casts to fixture, video screen or
 * projector rely on it. Getters that yield geometry, symbol definitions or focus points pass the
 * context on, so a caller can walk from an object through a symbol into its definition's geometry.
 * Setters unwrap their interface arguments and write straight to the model.
 */
#include "mvr_gdtf/interfaces/scene_obj_impl.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/interfaces/gdtf_fixture_impl.h"
#include "mvr_gdtf/interfaces/interface_support.h"
#include "mvr_gdtf/mvr/mvr_scene_file.h"

namespace MvrGdtf {

using namespace SceneData;
using Interfaces::HandOut;
using Interfaces::ModelOf;
using Interfaces::TextArg;
using Interfaces::ToModel;
using Interfaces::ToValue;

namespace {

// A kind without a counterpart returns false and leaves `out` unwritten, so the caller must test
// the result before it reads the value.
bool KindOf(ESceneDataObjectType modelKind, ESceneObjType& out)
{
    switch (modelKind) {
    case eLayer: out = ESceneObjType::Layer; return true;
    case eGroup: out = ESceneObjType::Group; return true;
    case eSceneObject: out = ESceneObjType::SceneObject; return true;
    case eFocusPoint: out = ESceneObjType::FocusPoint; return true;
    case eTruss: out = ESceneObjType::Truss; return true;
    case eVideoScreen: out = ESceneObjType::VideoScreen; return true;
    case eFixture: out = ESceneObjType::Fixture; return true;
    case eProjector: out = ESceneObjType::Projector; return true;
    default: return false;
    }
}

// The geometry instances of a placed object or a symbol definition.
MvrResult GeometryAt(const SceneDataGeoInstanceArray& list, size_t at, MvrSceneFile* context,
                     IGeometryReference** out)
{
    // With 2 instances, indexes 0 and 1 pass and 2 is refused. All checks come before `*out` is
    // touched, so a failed call leaves the caller's pointer as it was.
    if (at >= list.size()) {
        PrintCheckLine("at < count");
        return MvrResult::InvalidArgument;
    }
    if (!out)
        return MvrResult::InvalidArgument;
    auto created = CreateObject<IGeometryReference>();
    // SetReference belongs to the implementation class and not to the interface, hence the cast.
    // It also yields null when nothing was created, so one test covers both failures.
    auto* impl = dynamic_cast<CGeometryReferenceImpl*>(created.Get());
    if (!impl)
        return MvrResult::CreateFailed;
    // The list keeps ownership of the instance. The wrapper gets a plain pointer and must not be
    // used once the instance is gone.
    SceneDataGeoInstanceObj* geometry = list[at].get();
    impl->SetReference(geometry, context, geometry->IsSymbol());
    // `*out` must be null or a valid object on entry, since whatever it holds is released. The
    // AddRef that follows gives the caller a reference of its own, which the caller has to
    // release.
    if (*out)
        (*out)->Release();
    *out = created.Get();
    (*out)->AddRef();
    return MvrResult::Ok;
}

// The instance belongs to nobody until the caller moves it into a model object's AddGeometry.
// Placed objects and symbol definitions share this helper.
std::unique_ptr<SceneDataGeoInstanceObj> MakeGeometry(const TransformMatrixValue& placement, const char* fileName)
{
    auto geometry = std::make_unique<SceneDataGeometryObj>();
    geometry->SetFileName(MvrString(TextArg(fileName)));
    geometry->SetTransformMatrix(ToModel(placement));
    return geometry;
}

// A symbol instance of `symDef`; 0 and the instance, or the failure code.
MvrResult MakeSymbol(const TransformMatrixValue& placement, ISymDef* symDef,
                     std::unique_ptr<SceneDataGeoInstanceObj>& out)
{
    // A null argument gives InvalidArgument, while a wrapper that holds no definition gives
    // NoObject further down.
    if (!symDef) {
        PrintCheckLine("pSymDef != nullptr");
        return MvrResult::InvalidArgument;
    }
    auto* def = ModelOf<SceneDataSymDefObj>(symDef);
    if (!def) {
        PrintCheckLine("pScSymDef != nullptr");
        return MvrResult::NoObject;
    }
    auto symbol = std::make_unique<SceneDataSymbolObj>(SceneDataGUID(Uuid()));
    symbol->SetSymDef(def);
    symbol->SetTransformMatrix(ToModel(placement));
    // `out` is filled only on success, so callers must look at the result before they move the
    // symbol on.
    out = std::move(symbol);
    return MvrResult::Ok;
}

// The pointer belongs to `text`, so the argument has to be a string that outlives the calling
// method.
const char* Utf8(const MvrString& text) { return text.GetUtf8Ptr(); }

}  // namespace

namespace Interfaces {

// Callers have to make sure that `object` is not null. SetSceneObject refuses a null one, but its
// refusal does not show in the result returned here.
MvrResult HandOutSceneObj(SceneDataObjWithMatrix* object, MvrSceneFile* context, ISceneObj** out)
{
    if (!out)
        return MvrResult::InvalidArgument;
    auto created = CreateObject<ISceneObj>();
    auto* impl = dynamic_cast<CSceneObjImpl*>(created.Get());
    if (!impl)
        return MvrResult::CreateFailed;
    impl->SetSceneObject(object, context);
    if (*out)
        (*out)->Release();
    *out = created.Get();
    (*out)->AddRef();
    return MvrResult::Ok;
}

// Follows the same steps as HandOutSceneObj, but SetPointerAndContext takes what it is given
// without a check, so `symDef` is to be tested by the caller, as GetSymDef does.
MvrResult HandOutSymDef(SceneDataSymDefObj* symDef, MvrSceneFile* context, ISymDef** out)
{
    if (!out)
        return MvrResult::InvalidArgument;
    auto created = CreateObject<ISymDef>();
    auto* impl = dynamic_cast<CSymDefImpl*>(created.Get());
    if (!impl)
        return MvrResult::CreateFailed;
    impl->SetPointerAndContext(symDef, context);
    if (*out)
        (*out)->Release();
    *out = created.Get();
    (*out)->AddRef();
    return MvrResult::Ok;
}

}  // namespace Interfaces

// ---------------------------------------------------------------------------
// Placed objects

CSceneObjImpl::~CSceneObjImpl()
{
    // Only the links are cleared. The model object and the scene file are not deleted, because the
    // wrapper merely points at them.
    fPtr = nullptr;
    fContext = nullptr;
    fType = ESceneObjType::Group;
}

// The unchecked cast holds because SetSceneObject takes its argument as a SceneDataObjWithMatrix
// pointer, so that is the type stored in fPtr. It does not check for null; callers do that first.
SceneDataObjWithMatrix* CSceneObjImpl::Object() const { return static_cast<SceneDataObjWithMatrix*>(fPtr); }

void CSceneObjImpl::SetSceneObject(SceneDataObjWithMatrix* object, MvrSceneFile* context)
{
    // A null object is refused before anything is assigned, so the wrapper keeps its earlier
    // pointer, context and kind.
    if (!object) {
        PrintCheckLine("pointer != nullptr");
        return;
    }
    // A missing context is reported but does not stop the call. Names, matrices and most plain
    // values can be read without it, and the methods that cannot do without it test fContext
    // themselves.
    if (!context)
        PrintCheckLine("context!= nullptr");
    fPtr = object;
    fContext = context;
    ESceneObjType kind;
    if (KindOf(object->GetObjectType(), kind))
        fType = kind;
    else
        PrintStopLineA("Unexpected input!");
}

// Hands out the raw pointer and the cached kind without a check, so the receiver has to test the
// pointer for null.
void CSceneObjImpl::GetPointerAndType(SceneDataObjWithMatrix*& outObject, ESceneObjType& outType) const
{
    outObject = Object();
    outType = fType;
}

// The receiver checks of the fixture operations: "fPtr" first (when asked),
// then the kind.
bool CSceneObjImpl::CheckFixture(bool checkPointer) const
{
    // Callers pass false when they have tested fPtr already, or when they test it later with a
    // different message and result.
    if (checkPointer && !fPtr) {
        PrintCheckLine("fPtr");
        return false;
    }
    // This test is what makes the later static_cast to SceneDataFixtureObj valid; the cast itself
    // verifies nothing.
    if (fType != ESceneObjType::Fixture) {
        PrintCheckLine("fType == ESceneObjType::Fixture");
        return false;
    }
    return true;
}

// Opens a fixture method and leaves `fixture` declared for the lines after it. `result` is used
// only for a missing object; a wrong kind gives NotFixture whatever was passed. GetGdtfFixture,
// for instance, answers Failed without an object, while GetPosition answers NoObject.
#define SO_FIXTURE(result)                                      \
    if (!fPtr) {                                                \
        PrintCheckLine("fPtr");                                 \
        return result;                                          \
    }                                                           \
    if (!CheckFixture(false))                                   \
        return MvrResult::NotFixture;                           \
    auto* fixture = static_cast<SceneDataFixtureObj*>(Object());

// Text getters have no result code, so a missing object and a wrong kind both come back as an
// empty string. A caller that needs to tell them from an empty text has to ask GetType first.
#define SO_FIXTURE_TEXT()                                       \
    if (!CheckFixture(true))                                    \
        return "";                                              \
    auto* fixture = static_cast<SceneDataFixtureObj*>(Object());

// For operations that apply to more than one kind: it tests the pointer alone and leaves the kind
// to the method.
#define SO_POINTER(result)                                      \
    if (!fPtr) {                                                \
        PrintCheckLine("fPtr");                                 \
        return result;                                          \
    }

// Answers from the cached kind without looking at fPtr, so it returns Ok even for a wrapper that
// was never given an object.
MvrResult CSceneObjImpl::GetType(ESceneObjType& outType)
{
    outType = fType;
    return MvrResult::Ok;
}

const char* CSceneObjImpl::GetName()
{
    SO_POINTER("")
    return Utf8(Object()->GetName());
}

MvrResult CSceneObjImpl::GetGuid(UuidValue& outGuid)
{
    SO_POINTER(MvrResult::NoObject)
    outGuid = ToValue(Object()->getGuid().GetUuidObj());
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetTransformMatrix(TransformMatrixValue& outMatrix)
{
    SO_POINTER(MvrResult::NoObject)
    outMatrix = ToValue(Object()->GetTransformMatrix());
    // The matrix as held is handed out all the same; the result says it is no place.
    return Object()->HasReadableTransform() ? MvrResult::Ok : MvrResult::Failed;
}

MvrResult CSceneObjImpl::GetGeometryCount(size_t& outCount)
{
    SO_POINTER(MvrResult::NoObject)
    outCount = Object()->GetGeometries().size();
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetGeometryAt(size_t at, IGeometryReference** outGeometry)
{
    // The context is required although the index is checked later, because the new reference needs
    // it to resolve its file path or symbol definition.
    SO_POINTER(MvrResult::NoObject)
    if (!fContext) {
        PrintCheckLine("fContext");
        return MvrResult::NoObject;
    }
    return GeometryAt(Object()->GetGeometries(), at, fContext, outGeometry);
}

MvrResult CSceneObjImpl::AddGeometry(const TransformMatrixValue& placement, const char* fileName)
{
    SO_POINTER(MvrResult::NoObject)
    Object()->AddGeometry(MakeGeometry(placement, fileName));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::AddSymbol(const TransformMatrixValue& placement, ISymDef* symDef)
{
    SO_POINTER(MvrResult::NoObject)
    std::unique_ptr<SceneDataGeoInstanceObj> symbol;
    // The symbol is built before the object is touched, so a bad definition adds nothing and its
    // code goes back unchanged.
    const MvrResult made = MakeSymbol(placement, symDef, symbol);
    if (made != MvrResult::Ok)
        return made;
    Object()->AddGeometry(std::move(symbol));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetClass(IClass** outClass)
{
    SO_POINTER(MvrResult::NoObject)
    if (!fContext) {
        PrintCheckLine("fContext");
        return MvrResult::NoObject;
    }
    // Layers and groups carry no class in this interface. They get WrongObjectKind, which keeps
    // them apart from an object that could have a class but has none, reported as NotSet.
    if (fType == ESceneObjType::Layer || fType == ESceneObjType::Group) {
        PrintCheckLine("fType != ESceneObjType::Layer && fType != ESceneObjType::Group");
        return MvrResult::WrongObjectKind;
    }
    SceneDataClassObj* cls = Object()->GetClass();
    if (!cls)
        return MvrResult::NotSet;
    return HandOut(cls, outClass);
}

MvrResult CSceneObjImpl::SetClass(IClass* cls)
{
    // The kind is tested before the argument and the model pointer. A layer given a null class
    // therefore answers WrongObjectKind and not InvalidArgument.
    if (fType == ESceneObjType::Layer || fType == ESceneObjType::Group) {
        PrintCheckLine("fType != ESceneObjType::Layer && fType != ESceneObjType::Group");
        return MvrResult::WrongObjectKind;
    }
    if (!cls)
        return MvrResult::InvalidArgument;
    // The wrapper's model is typed only as SceneDataAuxObj, the base that classes and positions
    // share here. The dynamic_cast makes sure that it really is a class before the object is
    // linked to it.
    auto* scClass = dynamic_cast<SceneDataClassObj*>(ModelOf<SceneDataAuxObj>(cls));
    if (!scClass) {
        PrintCheckLine("scClass != nullptr");
        return MvrResult::InvalidArgument;
    }
    if (!fPtr) {
        PrintCheckLine("scObj != nullptr");
        return MvrResult::Failed;
    }
    Object()->SetClass(scClass);
    return MvrResult::Ok;
}

const char* CSceneObjImpl::GetGdtfSpec()
{
    SO_FIXTURE_TEXT()
    return Utf8(fixture->GetGdtfSpec());
}

MvrResult CSceneObjImpl::GetGdtfFixture(IGdtfFixture** outFixture)
{
    SO_FIXTURE(MvrResult::Failed)
    if (!fContext || !outFixture)
        return MvrResult::Failed;
    // A copy is taken because the ending may be appended below, and the spec held by the model
    // must not change.
    MvrString name = fixture->GetGdtfSpec();
    // The spec names a file taken from the archive: a bare name, never a path.
    if (name.IsEmpty() || name.Find('/') != MvrString::npos || name.Find('\\') != MvrString::npos ||
        name == MvrString("..") || name == MvrString("."))
        return MvrResult::FileNotFound;
    // The ending is looked for anywhere in the name. "Spot" becomes "Spot.gdtf", while "Spot.gdtf"
    // is left alone.
    if (name.Find(MvrString(".gdtf")) == MvrString::npos)
        name += ".gdtf";

    auto created = CreateObject<IGdtfFixture>();
    auto* impl = dynamic_cast<CGdtfFixtureImpl*>(created.Get());
    MvrResult read = MvrResult::Failed;
    // The fixture type is read from the archive's bytes already in memory; only an
    // entry of another spelling is looked for among the unpacked files.
    bool listed = false;
    // There are three outcomes: bytes were found and are read from memory; the name is listed but
    // gave no bytes, which ends the search; or the name is not listed and the working folder is
    // tried.
    if (const std::vector<uint8_t>* packed = fContext->FindPackedEntry(name.ToStdString(), &listed)) {
        if (!impl)
            return MvrResult::CreateFailed;
        const std::string fileName = name.ToStdString();
        // The name contains ".gdtf" by now, so rfind always meets a dot and cuts at the last one:
        // "Spot.v2.gdtf" gives "Spot.v2". The result is then escaped in place to serve as a folder
        // name.
        MvrString folderName(fileName.substr(0, fileName.rfind('.')));
        Filing::EscapeFileName(folderName);
        read = impl->ReadFromBuffer(packed->data(), packed->size(), folderName);
    } else if (listed) {
        return MvrResult::FileNotFound;  // the entry does not inflate: nothing else is unpacked for it
    } else {
        auto file = CreateObject<Filing::IFileIdentifier>();
        if (!file || file->SetFromFolder(fContext->GetWorkingFolder(), name) != 0)
            return MvrResult::FileNotFound;
        bool exists = false;
        // Only a successful check that says the file is absent ends the call here. If the check
        // itself fails, the read is still tried and its result decides.
        if (file->ExistsOnDisk(exists) == MvrResult::Ok && !exists)
            return MvrResult::FileNotFound;
        if (!impl)
            return MvrResult::CreateFailed;
        MvrString folderName;
        file->GetFileNameWithoutExtension(folderName);
        Filing::EscapeFileName(folderName);
        Filing::IFileIdentifier* handed = file.Get();
        handed->AddRef();
        read = impl->ReadFromFileIdentifier(handed, folderName);
    }
    // The fixture is handed out even when reading it failed, so a caller may receive Failed
    // together with an object that it must release. The FileNotFound and CreateFailed returns
    // above leave `*outFixture` untouched.
    if (*outFixture)
        (*outFixture)->Release();
    *outFixture = created.Get();
    (*outFixture)->AddRef();
    return read == MvrResult::Ok ? MvrResult::Ok : MvrResult::Failed;
}

const char* CSceneObjImpl::GetGdtfMode()
{
    SO_FIXTURE_TEXT()
    return Utf8(fixture->GetGdtfMode());
}

MvrResult CSceneObjImpl::GetFocusPoint(ISceneObj** outFocusPoint)
{
    SO_POINTER(MvrResult::NoObject)
    if (!fContext) {
        PrintCheckLine("fContext");
        return MvrResult::NoObject;
    }
    // The context was tested before the kind, so an object of another kind without a context
    // answers NoObject and not NotFixture.
    if (!CheckFixture(false))
        return MvrResult::NotFixture;
    SceneDataFocusPointObj* focus = static_cast<SceneDataFixtureObj*>(Object())->GetFocusPoint();
    // A fixture without a focus point is told apart by NotSet; this also keeps a null object away
    // from HandOutSceneObj.
    if (!focus)
        return MvrResult::NotSet;
    return Interfaces::HandOutSceneObj(focus, fContext, outFocusPoint);
}

MvrResult CSceneObjImpl::GetPosition(IPosition** outPosition)
{
    SO_FIXTURE(MvrResult::NoObject)
    return HandOut(fixture->GetPosition(), outPosition);
}

MvrResult CSceneObjImpl::GetAddressCount(size_t& outCount)
{
    SO_FIXTURE(MvrResult::NoObject)
    outCount = fixture->GetAddresses().size();
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetAddressAt(size_t at, DmxAddressValue& outAddress)
{
    SO_FIXTURE(MvrResult::NoObject)
    const auto& addresses = fixture->GetAddresses();
    // An index past the end gives Failed here, whereas GetGeometryAt and GetMappingAt answer
    // InvalidArgument for the same mistake.
    if (at >= addresses.size()) {
        PrintStopLineA("Array overflow");
        return MvrResult::Failed;
    }
    outAddress.address = addresses[at].fAbsoluteAddress;
    outAddress.breakId = addresses[at].fBreakId;
    outAddress.text = addresses[at].fText;
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetUnitNumber(int32_t& outUnitNumber)
{
    SO_FIXTURE(MvrResult::NoObject)
    outUnitNumber = fixture->GetUnitNumber();
    return MvrResult::Ok;
}

const char* CSceneObjImpl::GetFixtureId()
{
    SO_FIXTURE_TEXT()
    return Utf8(fixture->GetFixtureId());
}

const char* CSceneObjImpl::GetFixtureIdNumeric()
{
    SO_FIXTURE_TEXT()
    return Utf8(fixture->GetFixtureIdNumeric());
}

const char* CSceneObjImpl::GetMultipatch()
{
    SO_FIXTURE_TEXT()
    return Utf8(fixture->GetMultipatch());
}

MvrResult CSceneObjImpl::GetColor(CieColorValue& outColor)
{
    SO_FIXTURE(MvrResult::NoObject)
    outColor = ToValue(fixture->GetColor());
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetFixtureTypeId(uint8_t& outTypeId)
{
    SO_FIXTURE(MvrResult::NoObject)
    outTypeId = static_cast<uint8_t>(fixture->GetFixtureTypeId());
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetCustomId(int64_t& outCustomId)
{
    SO_FIXTURE(MvrResult::NoObject)
    outCustomId = fixture->GetCustomId();
    return MvrResult::Ok;
}

const char* CSceneObjImpl::GetGobo()
{
    SO_FIXTURE_TEXT()
    return Utf8(fixture->GetGobo());
}

MvrResult CSceneObjImpl::GetGoboRotation(double& outRotation)
{
    SO_FIXTURE(MvrResult::NoObject)
    outRotation = fixture->GetGoboRotation();
    return MvrResult::Ok;
}

const char* CSceneObjImpl::GetGoboFullPath()
{
    SO_FIXTURE_TEXT()
    const MvrString& path = fixture->GetGoboFullPath(fContext);
    // The native path is kept in a member so that the returned pointer outlives the call. The next
    // call on this object replaces the text, so a caller that needs it longer has to copy it.
    fGoboPath = path.IsEmpty() ? std::string() : Filing::NativePathOf(path);
    return fGoboPath.c_str();
}

MvrResult CSceneObjImpl::GetCastShadow(bool& outCastShadow)
{
    SO_FIXTURE(MvrResult::NoObject)
    outCastShadow = fixture->GetCastShadow();
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetMappingCount(size_t& outCount)
{
    SO_FIXTURE(MvrResult::NoObject)
    outCount = fixture->GetMappings().size();
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetMappingAt(size_t at, IMapping** outMapping)
{
    SO_FIXTURE(MvrResult::NoObject)
    const std::vector<SceneDataMappingObj*> mappings = fixture->GetMappings();
    // `mappings` is a local list of pointers, while the mappings themselves stay in the model.
    // Changes made through the returned IMapping therefore reach the fixture.
    if (at >= mappings.size()) {
        PrintCheckLine("at < count");
        return MvrResult::InvalidArgument;
    }
    return HandOut(mappings[at], outMapping);
}

MvrResult CSceneObjImpl::SetGdtfSpec(const char* spec)
{
    // The text is stored as given. The bare-name rule and the added ending are applied only when
    // GetGdtfFixture looks for the file.
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetGdtfSpec(MvrString(TextArg(spec)));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetGdtfMode(const char* mode)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetGdtfMode(MvrString(TextArg(mode)));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetFocusPoint(ISceneObj* focusPoint)
{
    // The checks run in the order kind, argument, own pointer. A missing model object comes last
    // and gives Failed, not the NoObject that the SO_FIXTURE setters return.
    if (!CheckFixture(false))
        return MvrResult::NotFixture;
    if (!focusPoint)
        return MvrResult::InvalidArgument;
    // Only a focus point can be the focus of a fixture.
    auto* scFocusPoint = dynamic_cast<SceneDataFocusPointObj*>(ModelOf<SceneDataObjWithMatrix>(focusPoint));
    if (!scFocusPoint) {
        PrintCheckLine("scFocusPoint != nullptr");
        return MvrResult::InvalidArgument;
    }
    if (!fPtr) {
        PrintCheckLine("scThisFixture != nullptr");
        return MvrResult::Failed;
    }
    static_cast<SceneDataFixtureObj*>(Object())->SetFocusPoint(scFocusPoint);
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetPosition(IPosition* position)
{
    if (!CheckFixture(false))
        return MvrResult::NotFixture;
    if (!position)
        return MvrResult::InvalidArgument;
    // Works like the cast in SetClass: a wrapper whose model is some other auxiliary object is
    // refused, so a fixture is not linked to anything but a position.
    auto* scPosition = dynamic_cast<SceneDataPositionObj*>(ModelOf<SceneDataAuxObj>(position));
    if (!scPosition) {
        PrintCheckLine("scPosition != nullptr");
        return MvrResult::InvalidArgument;
    }
    if (!fPtr) {
        PrintCheckLine("scThisFixture != nullptr");
        return MvrResult::Failed;
    }
    static_cast<SceneDataFixtureObj*>(Object())->SetPosition(scPosition);
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::AddAddress(const int64_t& address, const int64_t& breakId)
{
    if (!CheckFixture(false))
        return MvrResult::NotFixture;
    if (!fPtr) {
        PrintCheckLine("scThisFixture != nullptr");
        return MvrResult::Failed;
    }
    // The pair is passed on without a range or duplicate check here; GetAddressAt reads the two
    // numbers back as `address` and `breakId`.
    static_cast<SceneDataFixtureObj*>(Object())->AddAddress(SceneDataDmxAddress(address, breakId));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetUnitNumber(const int32_t& unitNumber)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetUnitNumber(unitNumber);
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetFixtureId(const char* fixtureId)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetFixtureId(MvrString(TextArg(fixtureId)));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetFixtureIdNumeric(const char* fixtureIdNumeric)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetFixtureIdNumeric(MvrString(TextArg(fixtureIdNumeric)));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetMultipatch(const char* fixtureUuid)
{
    // The UUID is kept as text and is not parsed here, so a malformed one is not noticed by this
    // call.
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetMultipatch(MvrString(TextArg(fixtureUuid)));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetColor(const CieColorValue& color)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetColor(ToModel(color));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetFixtureTypeId(const uint8_t& typeId)
{
    // The model takes the id as a signed byte and GetFixtureTypeId casts it back. An id of 200 is
    // passed on as -56 and turns into 200 again when that value is read.
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetFixtureTypeId(static_cast<int8_t>(typeId));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetCustomId(const int64_t& customId)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetCustomId(customId);
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetGobo(const char* gobo)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetGobo(MvrString(TextArg(gobo)));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetGoboRotation(double rotation)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetGoboRotation(rotation);
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::SetCastShadow(bool castShadow)
{
    SO_FIXTURE(MvrResult::NoObject)
    fixture->SetCastShadow(castShadow);
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::AddMapping(const UuidValue& mappingDefinition)
{
    if (!CheckFixture(false))
        return MvrResult::NotFixture;
    if (!fPtr) {
        PrintCheckLine("fixture != nullptr");
        return MvrResult::Failed;
    }
    auto* fixture = static_cast<SceneDataFixtureObj*>(Object());
    // The GUID is converted once, then compared with the definition linked by each existing
    // mapping. A fixture thus gets at most one mapping per definition through this method; a
    // second one for the same GUID is refused with InvalidArgument and the first stays as it is.
    const Uuid linked = ToModel(mappingDefinition);
    for (SceneDataMappingObj* mapping : fixture->GetMappings())
        if (mapping->GetLinkedDef().GetUuidObj() == linked)
            return MvrResult::InvalidArgument;
    // The new mapping is given nothing but its link. Offsets, sizes and rotation are set
    // afterwards through the IMapping that GetMappingAt returns.
    fixture->AddMapping(SceneDataGUID(linked));
    return MvrResult::Ok;
}

// The counterpart of SO_FIXTURE for other kinds, with the roles swapped: a missing object gives
// NoObject, and `code` is the answer for the wrong kind. It must come before the cast to the
// kind's class, since that cast is unchecked.
#define SO_KIND(Kind, condition, code)                          \
    SO_POINTER(MvrResult::NoObject)                             \
    if (fType != ESceneObjType::Kind) {                         \
        PrintCheckLine(condition);                              \
        return code;                                            \
    }

MvrResult CSceneObjImpl::SetVideoScreenSource(const char* value, const char* linkedGeometry, uint32_t type)
{
    // The video screen check guards the cast below. The source type is cast from a plain number
    // and is not tested against the values of ESourceType.
    SO_KIND(VideoScreen, "fType == ESceneObjType::VideoScreen", MvrResult::NotVideoScreen)
    static_cast<SceneDataVideoScreenObj*>(Object())->SetVideoSource(
        MvrString(TextArg(value)), MvrString(TextArg(linkedGeometry)), static_cast<ESourceType>(type));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetVideoScreenSource(ISource** outSource)
{
    SO_KIND(VideoScreen, "fType == ESceneObjType::VideoScreen", MvrResult::NotVideoScreen)
    return HandOut(static_cast<SceneDataVideoScreenObj*>(Object())->GetVideoSource(), outSource);
}

MvrResult CSceneObjImpl::SetProjectorSource(const char* value, const char* linkedGeometry, uint32_t type)
{
    // Projectors have their own model class, so this cannot share the cast used for video screens,
    // although both calls set the same three parts.
    SO_KIND(Projector, "fType == ESceneObjType::Projector", MvrResult::NotProjector)
    static_cast<SceneDataProjectorObj*>(Object())->SetVideoSource(
        MvrString(TextArg(value)), MvrString(TextArg(linkedGeometry)), static_cast<ESourceType>(type));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetProjectorSource(ISource** outSource)
{
    SO_KIND(Projector, "fType == ESceneObjType::Projector", MvrResult::NotProjector)
    return HandOut(static_cast<SceneDataProjectorObj*>(Object())->GetVideoSource(), outSource);
}

MvrResult CSceneObjImpl::SetScaleHandling(uint32_t scale)
{
    // Scale handling exists for projectors only in this class; a video screen answers
    // NotProjector. The number becomes an EScaleHandlingType without a range check.
    SO_KIND(Projector, "fType == ESceneObjType::Projector", MvrResult::NotProjector)
    static_cast<SceneDataProjectorObj*>(Object())->SetScaleHandling(static_cast<EScaleHandlingType>(scale));
    return MvrResult::Ok;
}

MvrResult CSceneObjImpl::GetScaleHandling(int32_t& outScale)
{
    SO_KIND(Projector, "fType == ESceneObjType::Projector", MvrResult::NotProjector)
    outScale = static_cast<SceneDataProjectorObj*>(Object())->GetScaleHandling();
    return MvrResult::Ok;
}

// ---------------------------------------------------------------------------
// Symbol definitions

void CSymDefImpl::SetPointerAndContext(SceneDataSymDefObj* symDef, MvrSceneFile* context)
{
    // Both pointers are stored unchecked. A null definition shows up later, when the methods below
    // answer NoObject or an empty name.
    fPtr = symDef;
    fContext = context;
}

MvrResult CSymDefImpl::GetGuid(UuidValue& outGuid)
{
    SO_POINTER(MvrResult::NoObject)
    outGuid = ToValue(static_cast<SceneDataSymDefObj*>(fPtr)->getGuid().GetUuidObj());
    return MvrResult::Ok;
}

const char* CSymDefImpl::GetName()
{
    SO_POINTER("")
    return Utf8(static_cast<SceneDataSymDefObj*>(fPtr)->GetName());
}

MvrResult CSymDefImpl::GetGeometryCount(size_t& outCount)
{
    SO_POINTER(MvrResult::NoObject)
    outCount = static_cast<SceneDataSymDefObj*>(fPtr)->GetGeometries().size();
    return MvrResult::Ok;
}

MvrResult CSymDefImpl::GetGeometryAt(size_t at, IGeometryReference** outGeometry)
{
    // A definition can itself contain symbol instances. Passing the context on lets a caller
    // follow them through GetSymDef to the next definition.
    SO_POINTER(MvrResult::NoObject)
    if (!fContext) {
        PrintCheckLine("fContext");
        return MvrResult::NoObject;
    }
    return GeometryAt(static_cast<SceneDataSymDefObj*>(fPtr)->GetGeometries(), at, fContext, outGeometry);
}

MvrResult CSymDefImpl::AddGeometry(const TransformMatrixValue& placement, const char* fileName)
{
    SO_POINTER(MvrResult::NoObject)
    static_cast<SceneDataSymDefObj*>(fPtr)->AddGeometry(MakeGeometry(placement, fileName));
    return MvrResult::Ok;
}

MvrResult CSymDefImpl::AddSymbol(const TransformMatrixValue& placement, ISymDef* symDef)
{
    SO_POINTER(MvrResult::NoObject)
    std::unique_ptr<SceneDataGeoInstanceObj> symbol;
    // As with placed objects, nothing is added to the definition unless the symbol could be built.
    const MvrResult made = MakeSymbol(placement, symDef, symbol);
    if (made != MvrResult::Ok)
        return made;
    static_cast<SceneDataSymDefObj*>(fPtr)->AddGeometry(std::move(symbol));
    return MvrResult::Ok;
}

// ---------------------------------------------------------------------------
// Geometry references

CGeometryReferenceImpl::~CGeometryReferenceImpl()
{
    // The geometry instance stays with the list that owns it; only this reference's view of it is
    // cleared.
    fPtr = nullptr;
    fContext = nullptr;
    fIsSymbol = false;
}

void CGeometryReferenceImpl::SetReference(SceneDataGeoInstanceObj* geometry, MvrSceneFile* context, bool isSymbol)
{
    // Unlike SetSceneObject, a null pointer is reported and then stored all the same. The
    // reference ends up empty, and the fPtr checks below catch it.
    if (!geometry)
        PrintCheckLine("pointer != nullptr");
    if (!context)
        PrintCheckLine("context != nullptr");
    fPtr = geometry;
    fContext = context;
    fIsSymbol = isSymbol;
}

MvrResult CGeometryReferenceImpl::IsSymbol(bool& outIsSymbol)
{
    // This is the flag given to SetReference. It is not derived from fPtr again, so the answer
    // does not depend on a geometry being present.
    outIsSymbol = fIsSymbol;
    return MvrResult::Ok;
}

const char* CGeometryReferenceImpl::GetFileForGeometry()
{
    // A missing object gives a null pointer, not the empty string used by the other text getters.
    // Callers have to test for null before they read the text, and an empty string means that
    // there is no path to give.
    if (!fPtr) {
        PrintCheckLine("fPtr");
        return nullptr;
    }
    // The inner cast restores the base type that SetReference stored; the dynamic_cast then finds
    // out whether the instance is a file geometry.
    auto* geometry = dynamic_cast<SceneDataGeometryObj*>(static_cast<SceneDataGeoInstanceObj*>(fPtr));
    if (!geometry)
        return "";  // a symbol instance has no file of its own
    const MvrString& path = geometry->GetFileFullPath(fContext);
    // Held in a member for the same reason as fGoboPath, and likewise overwritten by the next call
    // on this reference.
    fFilePath = path.IsEmpty() ? std::string() : Filing::NativePathOf(path);
    return fFilePath.c_str();
}

MvrResult CGeometryReferenceImpl::GetSymDef(ISymDef** outSymDef)
{
    if (!fPtr) {
        PrintCheckLine("fPtr");
        return MvrResult::NoObject;
    }
    // A file geometry answers Failed, while a symbol that has no definition answers NoObject
    // below.
    if (!fIsSymbol) {
        PrintCheckLine("fIsSymbol");
        return MvrResult::Failed;
    }
    // The cached flag alone is not relied on for the cast: dynamic_cast confirms the type, and the
    // definition is tested because HandOutSymDef would wrap a null one.
    auto* symbol = dynamic_cast<SceneDataSymbolObj*>(static_cast<SceneDataGeoInstanceObj*>(fPtr));
    if (!symbol || !symbol->GetSymDef())
        return MvrResult::NoObject;
    return Interfaces::HandOutSymDef(symbol->GetSymDef(), fContext, outSymDef);
}

MvrResult CGeometryReferenceImpl::GetTransformMatrix(TransformMatrixValue& outMatrix)
{
    if (!fPtr) {
        PrintCheckLine("fPtr");
        return MvrResult::NoObject;
    }
    // Any matrix is returned with Ok. CSceneObjImpl::GetTransformMatrix differs in that it also
    // reports whether the matrix was readable.
    outMatrix = ToValue(static_cast<SceneDataGeoInstanceObj*>(fPtr)->GetTransformMatrix());
    return MvrResult::Ok;
}

}  // namespace MvrGdtf

// The helper macros stay in this file: sources may be compiled together in one unit.
#undef SO_FIXTURE
#undef SO_FIXTURE_TEXT
#undef SO_POINTER
#undef SO_KIND
