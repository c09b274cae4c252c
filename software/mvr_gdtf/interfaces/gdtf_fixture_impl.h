/*
 * Declares the object behind the IGdtfFixture interface, which reads a GDTF archive from a path or
 * from memory, or builds one through a write session. A session starts with OpenForWrite or
 * OpenForWriteToBuffer, gathers resources with AddFile and AddBuffer, and has its target file
 * written at Close. The Get, Set and Create methods are the interface's view of the one model kept
 * in fModel. Reading and writing share fKeptBytes, so the bytes behind the buffer methods change
 * with the last archive handled. Results come back as MvrResult codes with values in out
 * parameters, except for texts, which are returned as plain C strings.
 */
#pragma once
// The GDTF fixture object: owns one fixture type model, the archive being
// written and the bytes of the last archive read or written.

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/mvr_string.h"
#include "mvr_gdtf/interfaces/gdtf_interfaces.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SceneData {
// Only a forward declaration, so this header does not pull in the model. The type is therefore
// incomplete here, and code that deletes a fixture must include its full definition.
class GdtfFixture;
}

namespace MvrGdtf {

namespace Filing {
// These three are used here only through pointers, references and smart pointers, so declarations
// are enough. Calling their methods or destroying them needs their full headers.
class IFileIdentifier;
class IZIPFile;
class CZIPFileIOBufferImpl;
}  // namespace Filing

// RefCountedImpl supplies the reference counting for the interface. The object holds unique_ptr
// members, so it cannot be copied; it is shared by reference instead.
class CGdtfFixtureImpl : public RefCountedImpl<IGdtfFixture>
{
public:
    // Defined out of line because a constructor may have to destroy members already built if it
    // throws, which needs the complete types behind the unique_ptr members.
    CGdtfFixtureImpl();
    // Must stay out of line. Defaulting it here would make each including source delete
    // GdtfFixture and CZIPFileIOBufferImpl while they are incomplete, which does not compile.
    ~CGdtfFixtureImpl() override;

    MvrResult ReadFromFile(const char* path) override;
    MvrResult OpenForWriteToBuffer(const char* name, const char* manufacturer, const UuidValue& id) override;
    MvrResult OpenForWrite(const char* path, const char* name, const char* manufacturer,
                           const UuidValue& id) override;
    MvrResult AddFile(const char* path, int32_t resourceKind, const char* nameInArchive) override;
    MvrResult AddBuffer(const char* name, const void* data, size_t length, int32_t resourceKind) override;
    MvrResult Close() override;
    const char* GetName() override;
    const char* GetManufacturer() override;
    MvrResult GetFixtureTypeId(UuidValue& outId) override;
    MvrResult GetLinkedFixtureTypeId(UuidValue& outId) override;
    MvrResult HasLinkedFixtureType(bool& outHas) override;
    const char* GetDescription() override;
    const char* GetShortName() override;
    const char* GetThumbnailName() override;
    const char* GetThumbnailPngFullPath() override;
    const char* GetThumbnailSvgFullPath() override;
    MvrResult SetDescription(const char* text) override;
    MvrResult SetShortName(const char* text) override;
    MvrResult SetThumbnailName(const char* text) override;
    MvrResult SetLinkedFixtureTypeId(const UuidValue& id) override;
    MvrResult GetActivationGroupCount(size_t& outCount) override;
    MvrResult GetActivationGroupAt(size_t at, IGdtfActivationGroup** out) override;
    MvrResult CreateActivationGroup(const char* name, IGdtfActivationGroup** out) override;
    MvrResult GetFeatureGroupCount(size_t& outCount) override;
    MvrResult GetFeatureGroupAt(size_t at, IGdtfFeatureGroup** out) override;
    MvrResult CreateFeatureGroup(const char* name, const char* prettyName, IGdtfFeatureGroup** out) override;
    MvrResult GetAttributeCount(size_t& outCount) override;
    MvrResult GetAttributeAt(size_t at, IGdtfAttribute** out) override;
    MvrResult CreateAttribute(const char* name, const char* prettyName, IGdtfAttribute** out) override;
    MvrResult GetWheelCount(size_t& outCount) override;
    MvrResult GetWheelAt(size_t at, IGdtfWheel** out) override;
    MvrResult CreateWheel(const char* name, IGdtfWheel** out) override;
    MvrResult GetModelCount(size_t& outCount) override;
    MvrResult GetModelAt(size_t at, IGdtfModel** out) override;
    MvrResult CreateModel(const char* name, IGdtfModel** out) override;
    MvrResult GetGeometryCount(size_t& outCount) override;
    MvrResult GetGeometryAt(size_t at, IGdtfGeometry** out) override;
    MvrResult CreateGeometry(int32_t kind, const char* name, IGdtfModel* model, const TransformMatrixValue& placement,
                             IGdtfGeometry** out) override;
    MvrResult GetDmxModeCount(size_t& outCount) override;
    MvrResult GetDmxModeAt(size_t at, IGdtfDmxMode** out) override;
    MvrResult CreateDmxMode(const char* name, IGdtfDmxMode** out) override;
    MvrResult GetRevisionCount(size_t& outCount) override;
    MvrResult GetRevisionAt(size_t at, IGdtfRevision** out) override;
    MvrResult CreateRevision(const char* text, const DateTimeValue& date, IGdtfRevision** out) override;
    MvrResult GetUserPresetCount(size_t& outCount) override;
    MvrResult GetUserPresetAt(size_t at, IGdtfUserPreset** out) override;
    MvrResult CreateUserPreset(IGdtfUserPreset** out) override;
    MvrResult GetRdm(IGdtf_FTRDM** out) override;
    MvrResult CreateRdm(IGdtf_FTRDM** out) override;
    MvrResult GetColorSpace(IGdtfColorSpace** out) override;
    MvrResult GetEmitterCount(size_t& outCount) override;
    MvrResult CreateEmitter(const char* name, const CieColorValue& color, IGdtfPhysicalEmitter** out) override;
    MvrResult GetEmitterAt(size_t at, IGdtfPhysicalEmitter** out) override;
    MvrResult GetFilterCount(size_t& outCount) override;
    MvrResult CreateFilter(const char* name, const CieColorValue& color, IGdtfFilter** out) override;
    MvrResult GetFilterAt(size_t at, IGdtfFilter** out) override;
    MvrResult GetDmxProfileCount(size_t& outCount) override;
    MvrResult CreateDmxProfile(IGdtfDMXProfile** out) override;
    MvrResult GetDmxProfileAt(size_t at, IGdtfDMXProfile** out) override;
    MvrResult GetCriGroupCount(size_t& outCount) override;
    MvrResult CreateCriGroup(double colorTemperature, IRefCounted** out) override;
    MvrResult GetCriGroupAt(size_t at, IRefCounted** out) override;
    MvrResult GetParsingErrorCount(size_t& outCount) override;
    MvrResult GetParsingErrorAt(size_t at, IGdtfXmlParsingError** out) override;
    const char* GetLongName() override;
    MvrResult SetLongName(const char* text) override;
    MvrResult GetResourceFileCount(size_t& outCount) override;
    const char* GetResourceFilePathAt(size_t at) override;
    // Call this before CopyBufferTo to learn how much room the destination needs.
    MvrResult GetBufferLength(size_t& outLength) override;
    // Takes no size, so it cannot check the room it is given. The caller must provide at least as
    // many bytes as GetBufferLength reported, with no read or write of an archive in between.
    MvrResult CopyBufferTo(void* destination) override;
    // Unlike ReadFromBuffer, the interface form has no parameter for the working folder's name.
    MvrResult ReadFromMemory(const void* data, size_t length) override;
    MvrResult WriteToBuffer() override;
    MvrResult GetCanHaveChildren(bool& out) override;
    MvrResult SetCanHaveChildren(bool value) override;
    MvrResult GetConnectorCount(size_t& outCount) override;
    MvrResult CreateConnector(const char* name, const char* type, IGdtfConnector** out) override;
    MvrResult GetConnectorAt(size_t at, IGdtfConnector** out) override;
    MvrResult GetOperatingTemperatureLow(double& out) override;
    MvrResult SetOperatingTemperatureLow(double value) override;
    MvrResult GetOperatingTemperatureHigh(double& out) override;
    MvrResult SetOperatingTemperatureHigh(double value) override;
    MvrResult GetWeight(double& out) override;
    MvrResult SetWeight(double value) override;
    MvrResult GetLegHeight(double& out) override;
    MvrResult SetLegHeight(double value) override;
    MvrResult GetArtNet(IGdtfArtNet** out) override;
    MvrResult CreateArtNet(IGdtfArtNet** out) override;
    MvrResult GetSacn(IGdtfSACN** out) override;
    MvrResult CreateSacn(IGdtfSACN** out) override;
    MvrResult GetAdditionalColorSpaceCount(size_t& outCount) override;
    MvrResult CreateAdditionalColorSpace(const char* name, int32_t mode, IGdtfColorSpace** out) override;
    MvrResult GetAdditionalColorSpaceAt(size_t at, IGdtfColorSpace** out) override;
    MvrResult GetGamutCount(size_t& outCount) override;
    MvrResult CreateGamut(const char* name, const CieColorValue& firstPoint, IGdtfGamut** out) override;
    MvrResult GetGamutAt(size_t at, IGdtfGamut** out) override;
    MvrResult GetThumbnailOffsetX(int64_t& out) override;
    MvrResult SetThumbnailOffsetX(int64_t value) override;
    MvrResult GetThumbnailOffsetY(int64_t& out) override;
    MvrResult SetThumbnailOffsetY(int64_t value) override;

    // Reads a GDTF archive held in memory; resources go to a working folder of
    // that name. 15 when the archive holds no description.
    virtual MvrResult ReadFromBuffer(const void* data, size_t length, const MvrString& folderName);

    // Reads the file `file` names; takes over the caller's reference and clears
    // the caller's pointer in every case.
    MvrResult ReadFromFileIdentifier(Filing::IFileIdentifier*& file, const MvrString& folderName);

private:
    using AddedBuffer = std::pair<MvrString, std::unique_ptr<Filing::CZIPFileIOBufferImpl>>;

    // Lends the model without giving up ownership. The pointer is null while there is no model,
    // and it dangles once fModel is reset or replaced, so it should not be kept across a read or a
    // new session.
    SceneData::GdtfFixture* Model() const { return fModel.get(); }
    MvrResult ReadFileBytes(const MvrString& fullPath, const MvrString& folderName);
    // Takes the bytes by value, so a caller that is done with its archive can move it in instead
    // of copying it.
    MvrResult ReadKeptBytes(Filing::FileBytes bytes, const MvrString& folderName);
    void StartModel(const char* name, const char* manufacturer, const UuidValue& id);
    void DropModel();

    // Sole owner of the model. Members are destroyed in reverse order, so the fixture's own share
    // of fKeptBytes goes before the model does; shared ownership is what keeps the bytes alive for
    // a model still using them.
    std::unique_ptr<SceneData::GdtfFixture> fModel;
    RefPtr<Filing::IZIPFile> fOutput;
    // Each buffer sits behind its own unique_ptr, so its address stays the same when the vector
    // grows and moves its pairs.
    std::vector<AddedBuffer> fAddedBuffers;
    // The archive last read or written; a model read from it shares it for its resources.
    std::shared_ptr<const Filing::FileBytes> fKeptBytes;
    std::string fTargetPath;  // the file written at Close, empty for an archive in memory
    // Needs its own flag because an empty fTargetPath already stands for an archive in memory;
    // without it, a refused path would look like a request to write no file.
    bool fTargetRefused = false;  // a path was given but cannot name a file
    // Owns text that can be lent out as const char*. Such pointers end when the vector is cleared
    // or reallocates, since short strings keep their characters inside the string object that
    // moves.
    std::vector<std::string> fResourcePathTexts;
};

}  // namespace MvrGdtf
