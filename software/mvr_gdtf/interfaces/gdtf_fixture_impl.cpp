/*
 * Implements the fixture object over a GdtfFixture model that it owns. Reads from a path, a file
 * identifier or memory meet in ReadKeptBytes, which keeps the archive bytes and lets a new model
 * parse them. A write starts with OpenForWrite or OpenForWriteToBuffer, takes resources through
 * AddFile and AddBuffer, and ends in Close, while WriteToBuffer packs the current model again at
 * once. Finished bytes rest in fKeptBytes, where GetBufferLength and CopyBufferTo find them. The
 * value and list operations convert model values and hand out objects for elements borrowed from
 * the model.
 */
#include "mvr_gdtf/interfaces/gdtf_fixture_impl.h"

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/core/zip_buffer.h"
#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/gdtf/gdtf_fixture.h"
#include "mvr_gdtf/interfaces/gdtf_element_base.h"
#include "mvr_gdtf/interfaces/platform/file_replacement.h"

#include <cstring>

namespace MvrGdtf {

using namespace SceneData;
using Interfaces::HandOut;
using Interfaces::ModelOf;
using Interfaces::Raw;
using Interfaces::TextArg;
using Interfaces::ToModel;
using Interfaces::ToValue;

// Shapes of the fixture's operations; `m` is the model.
#define FX_MODEL_OR(result) \
    auto* m = Model();      \
    if (!m)                 \
        return result;

// As with the element macros, expr must give a reference to a string the model keeps, since only a
// pointer into it is returned.
#define FX_TEXT_GET(Op, expr)   \
    const char* CGdtfFixtureImpl::Op() \
    {                           \
        FX_MODEL_OR("")         \
        return (expr).c_str();  \
    }
#define FX_TEXT_SET(Op, Setter)                         \
    MvrResult CGdtfFixtureImpl::Op(const char* text)    \
    {                                                   \
        FX_MODEL_OR(MvrResult::NoObject)                \
        m->Setter(TextArg(text));                       \
        return MvrResult::Ok;                           \
    }
// There is no cast here, unlike MG_GET, so expr must convert to T by itself.
#define FX_GET(Op, T, expr)                     \
    MvrResult CGdtfFixtureImpl::Op(T& out)      \
    {                                           \
        FX_MODEL_OR(MvrResult::NoObject)        \
        out = (expr);                           \
        return MvrResult::Ok;                   \
    }
#define FX_SET(Op, T, stmt)                     \
    MvrResult CGdtfFixtureImpl::Op(T value)     \
    {                                           \
        FX_MODEL_OR(MvrResult::NoObject)        \
        stmt;                                   \
        return MvrResult::Ok;                   \
    }
#define FX_COUNT(Op, listExpr)                  \
    MvrResult CGdtfFixtureImpl::Op(size_t& out) \
    {                                           \
        FX_MODEL_OR(MvrResult::NoObject)        \
        out = (listExpr).size();                \
        return MvrResult::Ok;                   \
    }
#define FX_AT(Op, I, listExpr)                              \
    MvrResult CGdtfFixtureImpl::Op(size_t at, I** out)      \
    {                                                       \
        FX_MODEL_OR(MvrResult::NoObject)                    \
        const auto& list = (listExpr);                      \
        if (at >= list.size())                              \
            return MvrResult::IndexOutOfRange;              \
        return HandOut(Raw(list[at]), out);                 \
    }

CGdtfFixtureImpl::CGdtfFixtureImpl() = default;

CGdtfFixtureImpl::~CGdtfFixtureImpl() { DropModel(); }

// Ends the model together with what is only valid alongside it. The kept bytes, the output
// container and the target path are not part of this; the read and write paths deal with them.
void CGdtfFixtureImpl::DropModel()
{
    fModel.reset();
    fPtr = nullptr;
    fAddedBuffers.clear();
    // Pointers returned earlier by GetResourceFilePathAt point into these strings and end here.
    fResourcePathTexts.clear();
}

// Begins an empty model for writing; whatever was read or built before is dropped. fPtr is set
// together with fModel so that both name the same object.
void CGdtfFixtureImpl::StartModel(const char* name, const char* manufacturer, const UuidValue& id)
{
    DropModel();
    fModel = std::make_unique<GdtfFixture>();
    fPtr = fModel.get();
    fModel->SetName(TextArg(name));
    fModel->SetManufacturer(TextArg(manufacturer));
    fModel->SetFixtureTypeID(ToModel(id));
}

// ---------------------------------------------------------------------------
// Reading

MvrResult CGdtfFixtureImpl::ReadFromBuffer(const void* data, size_t length, const MvrString& folderName)
{
    // Null is accepted only together with length 0, which then goes on as an empty archive and
    // replaces the current model.
    if (!data && length > 0)
        return MvrResult::InvalidArgument;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return ReadKeptBytes(Filing::FileBytes(bytes, bytes + length), folderName);
}

MvrResult CGdtfFixtureImpl::ReadKeptBytes(Filing::FileBytes bytes, const MvrString& folderName)
{
    DropModel();
    // The bytes are moved, not copied, into a shared constant buffer. The model receives the same
    // shared pointer, so both can hold one buffer and its content cannot change under either.
    fKeptBytes = std::make_shared<const Filing::FileBytes>(std::move(bytes));
    // A read ends a write in progress: without fOutput, AddFile, AddBuffer and Close answer Failed
    // until a container is made again.
    fOutput.Reset();
    fTargetPath.clear();
    fTargetRefused = false;
    fModel = std::make_unique<GdtfFixture>();
    fPtr = fModel.get();
    fModel->ReadFromBuffer(fKeptBytes, folderName.ToStdString());
    // Success means the model found a description. On InvalidArgument the new model and the bytes
    // stay in place, so GetParsingErrorAt can still be asked about the failed read.
    return fModel->HasDescription() ? MvrResult::Ok : MvrResult::InvalidArgument;
}

MvrResult CGdtfFixtureImpl::ReadFileBytes(const MvrString& fullPath, const MvrString& folderName)
{
    Filing::FileBytes bytes;
    // An empty path, an unreadable file and an empty file all fail here, before ReadKeptBytes is
    // reached, so a model already loaded survives.
    if (fullPath.IsEmpty() || !Filing::ReadWholeFile(fullPath, bytes) || bytes.empty())
        return MvrResult::Failed;
    return ReadKeptBytes(std::move(bytes), folderName);  // the file's bytes are kept, not copied
}

MvrResult CGdtfFixtureImpl::ReadFromFile(const char* path)
{
    return ReadFileBytes(MvrString(TextArg(path)), MvrString());
}

// Takes the identifier over from the caller: file is null on return in every case, success or
// failure, and held lets go of it at the end.
MvrResult CGdtfFixtureImpl::ReadFromFileIdentifier(Filing::IFileIdentifier*& file, const MvrString& folderName)
{
    RefPtr<Filing::IFileIdentifier> held(file);
    file = nullptr;
    MvrString path;
    if (!held || held->GetFileFullPath(path) != 0)
        return MvrResult::Failed;
    return ReadFileBytes(path, folderName);
}

MvrResult CGdtfFixtureImpl::ReadFromMemory(const void* data, size_t length)
{
    return ReadFromBuffer(data, length, MvrString());
}

// ---------------------------------------------------------------------------
// Writing

MvrResult CGdtfFixtureImpl::OpenForWriteToBuffer(const char* name, const char* manufacturer, const UuidValue& id)
{
    // An empty path stands for no target file: the archive is built in memory and Close copies it
    // into fKeptBytes.
    return OpenForWrite("", name, manufacturer, id);
}

// A path that cannot be resolved does not fail here. It is remembered in fTargetRefused, the
// archive is built in memory instead, and Close reports Failed after collecting the bytes. With an
// empty path neither fTargetPath nor fTargetRefused is set, so Close does not look for a file.
MvrResult CGdtfFixtureImpl::OpenForWrite(const char* path, const char* name, const char* manufacturer,
                                         const UuidValue& id)
{
    // An existing file stays until Close replaces it as a whole, so a failed
    // write never costs the old file.
    StartModel(name, manufacturer, id);
    auto file = CreateObject<Filing::IFileIdentifier>();
    fTargetPath.clear();
    const std::string target = TextArg(path);
    fTargetRefused = false;
    if (!target.empty()) {
        MvrString full;
        if (file && file->SetFullPath(MvrString(target)) == 0 && file->GetFileFullPath(full) == 0)
            fTargetPath = Filing::NativePathOf(full);
        else
            fTargetRefused = true;
    }
    fOutput = CreateObject<Filing::IZIPFile>();
    // The container gets the file only when the path was accepted; a null file means memory only.
    // If no container could be made, later calls see the missing fOutput and fail.
    if (fOutput)
        fOutput->OpenWriteWithCompression(fTargetPath.empty() ? nullptr : file.Get(), false);
    return MvrResult::Ok;
}

MvrResult CGdtfFixtureImpl::AddFile(const char* path, int32_t resourceKind, const char* nameInArchive)
{
    // Needs an open container, so one of the open calls has to come first.
    if (!Model() || !fOutput)
        return MvrResult::Failed;
    auto file = CreateObject<Filing::IFileIdentifier>();
    bool exists = false;
    // Each step runs only if the one before succeeded. The last test is needed because
    // ExistsOnDisk can succeed and still report that there is no file.
    if (!file || file->SetFullPath(MvrString(TextArg(path))) != 0 || file->ExistsOnDisk(exists) != 0 || !exists)
        return MvrResult::Failed;
    // Without a given name the entry takes the file's own name, placed under the subfolder chosen
    // by resourceKind.
    MvrString name(TextArg(nameInArchive));
    if (name.IsEmpty())
        file->GetFileName(name);
    return fOutput->AddFile(GetResourceSubFolder(static_cast<ERessourceType>(resourceKind)) + name, file);
}

MvrResult CGdtfFixtureImpl::AddBuffer(const char* name, const void* data, size_t length, int32_t resourceKind)
{
    if (!Model() || !fOutput)
        return MvrResult::Failed;
    if (!data && length > 0)
        return MvrResult::InvalidArgument;
    auto buffer = std::make_unique<Filing::CZIPFileIOBufferImpl>();
    buffer->SetData(data, length);
    const MvrString entry = GetResourceSubFolder(static_cast<ERessourceType>(resourceKind)) + MvrString(TextArg(name));
    const MvrResult added = fOutput->AddFileFromBuffer(entry, buffer.get());
    // Kept whatever the result was: the container was given only a raw pointer and may still refer
    // to the buffer, and WriteToBuffer adds these buffers to its own container again.
    fAddedBuffers.emplace_back(entry, std::move(buffer));
    return added;
}

MvrResult CGdtfFixtureImpl::Close()
{
    auto* m = Model();
    if (!m || !fOutput)
        return MvrResult::Failed;
    // The order matters: the model has to be written before the container is closed, and the stamp
    // taken before closing too, because closing is what puts a new file at the target.
    m->WriteToFile(fOutput.Get());
    const Interfaces::FileStamp before = Interfaces::StampOf(fTargetPath);
    fOutput->Close();
    uint8_t* data = nullptr;
    size_t size = 0;
    // GetData leaves its array to this method, hence the copy followed by delete[]. This step runs
    // for file targets too, so the bytes can be fetched from memory after either kind of write.
    if (fOutput->GetData(data, size) == 0 && data) {
        fKeptBytes = std::make_shared<const Filing::FileBytes>(data, data + size);
        delete[] data;
    }
    // The container does not tell whether the file could be written; a new
    // file at the target tells it succeeded.
    if (fTargetRefused || (!fTargetPath.empty() && !Interfaces::WasReplaced(before, fTargetPath)))
        return MvrResult::Failed;
    return MvrResult::Ok;
}

// Packs the current model into memory again. It needs only a model, not an earlier open call, so
// it also works after a read.
MvrResult CGdtfFixtureImpl::WriteToBuffer()
{
    auto* m = Model();
    if (!m)
        return MvrResult::Failed;
    // A new container replaces an open one and the target is cleared below, so a write begun with
    // OpenForWrite no longer leads to its file.
    fOutput = CreateObject<Filing::IZIPFile>();
    if (!fOutput)
        return MvrResult::Failed;
    fTargetPath.clear();
    fTargetRefused = false;
    fOutput->OpenWriteWithCompression(nullptr, false);
    m->WriteToFile(fOutput.Get());
    // The new container knows nothing of earlier AddBuffer calls, so the buffers kept from them
    // are added again under their old entry names.
    for (auto& added : fAddedBuffers)
        fOutput->AddFileFromBuffer(added.first, added.second.get());
    fOutput->Close();
    uint8_t* data = nullptr;
    size_t size = 0;
    // Memory is the only result here, so missing data is a failure.
    if (fOutput->GetData(data, size) != 0 || !data)
        return MvrResult::Failed;
    fKeptBytes = std::make_shared<const Filing::FileBytes>(data, data + size);
    delete[] data;
    return MvrResult::Ok;
}

MvrResult CGdtfFixtureImpl::GetBufferLength(size_t& outLength)
{
    outLength = fKeptBytes ? fKeptBytes->size() : 0;
    return outLength == 0 ? MvrResult::Failed : MvrResult::Ok;
}

// The caller sizes destination with GetBufferLength first: if that gave 2048, destination needs
// room for 2048 bytes, as no capacity is passed in.
MvrResult CGdtfFixtureImpl::CopyBufferTo(void* destination)
{
    if (!destination)
        return MvrResult::InvalidArgument;
    if (!fKeptBytes || fKeptBytes->empty())
        return MvrResult::NoObject;
    std::memcpy(destination, fKeptBytes->data(), fKeptBytes->size());
    return MvrResult::Ok;
}

// ---------------------------------------------------------------------------
// Fixture type values

FX_TEXT_GET(GetName, m->GetName())
FX_TEXT_GET(GetManufacturer, m->GetManufacturer())
FX_GET(GetFixtureTypeId, UuidValue, ToValue(m->GetFixtureTypeID()))

MvrResult CGdtfFixtureImpl::GetLinkedFixtureTypeId(UuidValue& outId)
{
    FX_MODEL_OR(MvrResult::NoObject)
    if (!m->HasLinkedGuid()) {
        // The output is reset to a default id along with NotSet, so a caller that ignores the
        // result does not keep an older id.
        outId = UuidValue();
        return MvrResult::NotSet;
    }
    outId = ToValue(m->GetLinkedGuid());
    return MvrResult::Ok;
}

FX_GET(HasLinkedFixtureType, bool, m->HasLinkedGuid())
FX_TEXT_GET(GetDescription, m->GetFixtureTypeDescription())
FX_TEXT_GET(GetShortName, m->GetShortName())
FX_TEXT_GET(GetThumbnailName, m->GetFixtureThumbnail())
FX_TEXT_GET(GetThumbnailPngFullPath, m->GetThumbnailPngPath())
FX_TEXT_GET(GetThumbnailSvgFullPath, m->GetThumbnailSvgPath())
FX_TEXT_SET(SetDescription, SetFixtureTypeDescription)
FX_TEXT_SET(SetShortName, SetShortName)
FX_TEXT_SET(SetThumbnailName, SetFixtureThumbnail)

MvrResult CGdtfFixtureImpl::SetLinkedFixtureTypeId(const UuidValue& id)
{
    FX_MODEL_OR(MvrResult::NoObject)
    m->SetLinkedGuid(ToModel(id));
    return MvrResult::Ok;
}

// The temperatures, weight and leg height below live in the model's physical descriptions. Their
// expressions use the returned pointer directly and rely on it being there for as long as a model
// is.
FX_TEXT_GET(GetLongName, m->GetLongName())
FX_TEXT_SET(SetLongName, SetLongName)
FX_GET(GetCanHaveChildren, bool, m->GetCanHaveChildren())
FX_SET(SetCanHaveChildren, bool, m->SetCanHaveChildren(value))
FX_GET(GetOperatingTemperatureLow, double, m->GetPhysicalDescriptions()->GetOperatingTemperatureLow())
FX_SET(SetOperatingTemperatureLow, double, m->GetPhysicalDescriptions()->SetOperatingTemperatureLow(value))
FX_GET(GetOperatingTemperatureHigh, double, m->GetPhysicalDescriptions()->GetOperatingTemperatureHigh())
FX_SET(SetOperatingTemperatureHigh, double, m->GetPhysicalDescriptions()->SetOperatingTemperatureHigh(value))
FX_GET(GetWeight, double, m->GetPhysicalDescriptions()->GetWeight())
FX_SET(SetWeight, double, m->GetPhysicalDescriptions()->SetWeight(value))
FX_GET(GetLegHeight, double, m->GetPhysicalDescriptions()->GetLegHeight())
FX_SET(SetLegHeight, double, m->GetPhysicalDescriptions()->SetLegHeight(value))
FX_GET(GetThumbnailOffsetX, int64_t, m->GetThumbnailOffsetX())
FX_SET(SetThumbnailOffsetX, int64_t, m->SetThumbnailOffsetX(value))
FX_GET(GetThumbnailOffsetY, int64_t, m->GetThumbnailOffsetY())
FX_SET(SetThumbnailOffsetY, int64_t, m->SetThumbnailOffsetY(value))

// ---------------------------------------------------------------------------
// Element lists

FX_COUNT(GetActivationGroupCount, m->GetActivationGroupList())
FX_AT(GetActivationGroupAt, IGdtfActivationGroup, m->GetActivationGroupList())
MvrResult CGdtfFixtureImpl::CreateActivationGroup(const char* name, IGdtfActivationGroup** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->AddActivationGroup(TextArg(name)), out);
}

FX_COUNT(GetFeatureGroupCount, m->GetFeatureGroupList())
FX_AT(GetFeatureGroupAt, IGdtfFeatureGroup, m->GetFeatureGroupList())
MvrResult CGdtfFixtureImpl::CreateFeatureGroup(const char* name, const char* prettyName, IGdtfFeatureGroup** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->AddFeatureGroup(TextArg(name), TextArg(prettyName)), out);
}

FX_COUNT(GetAttributeCount, m->GetAttributeList())
FX_AT(GetAttributeAt, IGdtfAttribute, m->GetAttributeList())
MvrResult CGdtfFixtureImpl::CreateAttribute(const char* name, const char* prettyName, IGdtfAttribute** out)
{
    // The new attribute gets only its names; feature, activation group and main attribute are
    // linked afterwards on the object.
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->AddAttribute(TextArg(name), TextArg(prettyName)), out);
}

FX_COUNT(GetWheelCount, m->GetWheelList())
FX_AT(GetWheelAt, IGdtfWheel, m->GetWheelList())
MvrResult CGdtfFixtureImpl::CreateWheel(const char* name, IGdtfWheel** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->AddWheel(TextArg(name)), out);
}

FX_COUNT(GetModelCount, m->GetModelList())
FX_AT(GetModelAt, IGdtfModel, m->GetModelList())
MvrResult CGdtfFixtureImpl::CreateModel(const char* name, IGdtfModel** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->AddModel(TextArg(name)), out);
}

FX_COUNT(GetGeometryCount, m->GetGeometryList())
FX_AT(GetGeometryAt, IGdtfGeometry, m->GetGeometryList())
MvrResult CGdtfFixtureImpl::CreateGeometry(int32_t kind, const char* name, IGdtfModel* model,
                                           const TransformMatrixValue& placement, IGdtfGeometry** out)
{
    // kind arrives as a plain number, and IsGeometryKind turns away values that are no geometry
    // before they reach AddGeometry.
    FX_MODEL_OR(MvrResult::NoObject)
    if (!GdtfGeometry::IsGeometryKind(static_cast<EGdtfObjectType>(kind)))
        return MvrResult::InvalidArgument;
    GdtfGeometry* created = m->AddGeometry(static_cast<EGdtfObjectType>(kind), TextArg(name),
                                           ModelOf<GdtfModel>(model), ToModel(placement));
    // A refusal by the model must be caught here: HandOut accepts a null element and would return
    // an object that wraps nothing.
    if (!created)
        return MvrResult::Failed;
    return HandOut(created, out);
}

FX_COUNT(GetDmxModeCount, m->GetDmxModeList())
FX_AT(GetDmxModeAt, IGdtfDmxMode, m->GetDmxModeList())
MvrResult CGdtfFixtureImpl::CreateDmxMode(const char* name, IGdtfDmxMode** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->AddDmxMode(TextArg(name)), out);
}

FX_COUNT(GetRevisionCount, m->GetRevisionList())
FX_AT(GetRevisionAt, IGdtfRevision, m->GetRevisionList())
MvrResult CGdtfFixtureImpl::CreateRevision(const char* text, const DateTimeValue& date, IGdtfRevision** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->AddRevision(TextArg(text), ToModel(date)), out);
}

FX_COUNT(GetUserPresetCount, m->GetPresetList())
FX_AT(GetUserPresetAt, IGdtfUserPreset, m->GetPresetList())
MvrResult CGdtfFixtureImpl::CreateUserPreset(IGdtfUserPreset** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->AddUserPreset(), out);
}

// A fixture type without the protocol still hands out an object; it wraps nothing.
MvrResult CGdtfFixtureImpl::GetRdm(IGdtf_FTRDM** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetProtocols()->GetRDM(), out);
}
MvrResult CGdtfFixtureImpl::CreateRdm(IGdtf_FTRDM** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetProtocols()->CreateFTRDM(), out);
}
// As with GetRdm, an absent protocol yields an empty object. The caller notices it on first use,
// for example when GetMapCount answers NoObject.
MvrResult CGdtfFixtureImpl::GetArtNet(IGdtfArtNet** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetProtocols()->GetArtNet(), out);
}
MvrResult CGdtfFixtureImpl::CreateArtNet(IGdtfArtNet** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetProtocols()->CreateArtNet(), out);
}
MvrResult CGdtfFixtureImpl::GetSacn(IGdtfSACN** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetProtocols()->GetSACN(), out);
}
MvrResult CGdtfFixtureImpl::CreateSacn(IGdtfSACN** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetProtocols()->CreateSACN(), out);
}

MvrResult CGdtfFixtureImpl::GetColorSpace(IGdtfColorSpace** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetPhysicalDescriptions()->GetColorSpace(), out);
}

FX_COUNT(GetEmitterCount, m->GetPhysicalDescriptions()->GetPhysicalEmitterArray())
FX_AT(GetEmitterAt, IGdtfPhysicalEmitter, m->GetPhysicalDescriptions()->GetPhysicalEmitterArray())
MvrResult CGdtfFixtureImpl::CreateEmitter(const char* name, const CieColorValue& color, IGdtfPhysicalEmitter** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetPhysicalDescriptions()->CreateEmitter(TextArg(name), ToModel(color)), out);
}

FX_COUNT(GetFilterCount, m->GetPhysicalDescriptions()->GetFilterArray())
FX_AT(GetFilterAt, IGdtfFilter, m->GetPhysicalDescriptions()->GetFilterArray())
MvrResult CGdtfFixtureImpl::CreateFilter(const char* name, const CieColorValue& color, IGdtfFilter** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetPhysicalDescriptions()->CreateFilter(TextArg(name), ToModel(color)), out);
}

FX_COUNT(GetDmxProfileCount, m->GetPhysicalDescriptions()->GetDmxProfileArray())
FX_AT(GetDmxProfileAt, IGdtfDMXProfile, m->GetPhysicalDescriptions()->GetDmxProfileArray())
MvrResult CGdtfFixtureImpl::CreateDmxProfile(IGdtfDMXProfile** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetPhysicalDescriptions()->CreateDMXProfile(), out);
}

// CRI groups are kept in the model but have no interface object of their own.
FX_COUNT(GetCriGroupCount, m->GetPhysicalDescriptions()->GetCRIGroupArray())
MvrResult CGdtfFixtureImpl::CreateCriGroup(double colorTemperature, IRefCounted** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    m->GetPhysicalDescriptions()->CreateCRIGroup(colorTemperature);
    // out may be null. If its slot already holds an object, that reference is released before the
    // slot is cleared, otherwise it would leak.
    if (out) {
        if (*out)
            (*out)->Release();
        *out = nullptr;
    }
    return MvrResult::Ok;
}
MvrResult CGdtfFixtureImpl::GetCriGroupAt(size_t at, IRefCounted** out)
{
    // Ok only confirms that the position exists: with two groups, 1 gives Ok and a null object,
    // and 2 gives IndexOutOfRange.
    FX_MODEL_OR(MvrResult::NoObject)
    if (at >= m->GetPhysicalDescriptions()->GetCRIGroupArray().size())
        return MvrResult::IndexOutOfRange;
    if (out) {
        if (*out)
            (*out)->Release();
        *out = nullptr;
    }
    return MvrResult::Ok;
}

FX_COUNT(GetConnectorCount, m->GetPhysicalDescriptions()->GetConnectorArray())
FX_AT(GetConnectorAt, IGdtfConnector, m->GetPhysicalDescriptions()->GetConnectorArray())
MvrResult CGdtfFixtureImpl::CreateConnector(const char* name, const char* type, IGdtfConnector** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetPhysicalDescriptions()->CreateConnector(TextArg(name), TextArg(type)), out);
}

FX_COUNT(GetAdditionalColorSpaceCount, m->GetPhysicalDescriptions()->GetAdditionalColorSpaceArray())
FX_AT(GetAdditionalColorSpaceAt, IGdtfColorSpace, m->GetPhysicalDescriptions()->GetAdditionalColorSpaceArray())
MvrResult CGdtfFixtureImpl::CreateAdditionalColorSpace(const char* name, int32_t mode, IGdtfColorSpace** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(
        m->GetPhysicalDescriptions()->CreateAdditionalColorSpace(TextArg(name), static_cast<EGdtfColorSpace>(mode)),
        out);
}

FX_COUNT(GetGamutCount, m->GetPhysicalDescriptions()->GetGamutArray())
FX_AT(GetGamutAt, IGdtfGamut, m->GetPhysicalDescriptions()->GetGamutArray())
MvrResult CGdtfFixtureImpl::CreateGamut(const char* name, const CieColorValue& firstPoint, IGdtfGamut** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    return HandOut(m->GetPhysicalDescriptions()->CreateGamut(TextArg(name), ToModel(firstPoint)), out);
}

FX_COUNT(GetParsingErrorCount, m->GetParsingErrors())
MvrResult CGdtfFixtureImpl::GetParsingErrorAt(size_t at, IGdtfXmlParsingError** out)
{
    FX_MODEL_OR(MvrResult::NoObject)
    const auto& errors = m->GetParsingErrors();
    if (at >= errors.size())
        return MvrResult::IndexOutOfRange;
    // HandOut is given the address of the entry inside the model's list; no copy is made at this
    // point, so the entry lives no longer than the model.
    return HandOut(&errors[at], out);
}

FX_GET(GetResourceFileCount, size_t, m->GetLocalFileCount())

const char* CGdtfFixtureImpl::GetResourceFilePathAt(size_t at)
{
    // The returned pointer needs storage that outlasts the call, so each position has its own
    // string in fResourcePathTexts. Asking for position 1 leaves the pointer for position 0 valid;
    // asking for position 0 again rewrites its string.
    FX_MODEL_OR("")
    if (at >= m->GetLocalFileCount())
        return "";
    // Sized on first use, for example from 0 to 3 strings for three files. A changed file count
    // rebuilds the array and ends the pointers given out before.
    if (fResourcePathTexts.size() != m->GetLocalFileCount())
        fResourcePathTexts.assign(m->GetLocalFileCount(), std::string());
    m->GetLocalFilePathAt(at, fResourcePathTexts[at]);
    return fResourcePathTexts[at].c_str();
}

namespace Interfaces {

void RegisterGdtfFixtureObjects() { Register<CGdtfFixtureImpl, IGdtfFixture>(); }

}  // namespace Interfaces

}  // namespace MvrGdtf

// The helper macros stay in this file: sources may be compiled together in one unit.
#undef FX_MODEL_OR
#undef FX_TEXT_GET
#undef FX_TEXT_SET
#undef FX_GET
#undef FX_SET
#undef FX_COUNT
#undef FX_AT
