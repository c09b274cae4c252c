#pragma once
// The 3D model of a part of a fixture type, with the bytes of its mesh and symbol files.

#include "mvr_gdtf/gdtf/gdtf_object.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace SceneData {

// The bytes of an archive resource, shared by the fixture type and the models that use it.
using ResourceBytes = std::shared_ptr<const std::vector<uint8_t>>;

class GdtfModel : public GdtfObject {
public:
    GdtfModel(const std::string& name, GdtfFixture* fixture) : fName(name), fFixture(fixture) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfModel; }
    std::string GetNodeName() const override { return "Model"; }
    std::string GetNodeReference() override { return fName; }

    GDTF_TEXT(Name, fName)
    GDTF_PROP(double, Length, fLength)
    GDTF_PROP(double, Width, fWidth)
    GDTF_PROP(double, Height, fHeight)
    GDTF_PROP(EGdtfPrimitiveType, PrimitiveType, fPrimitiveType)
    GDTF_TEXT(GeometryFileName, fFile)
    GDTF_PROP(double, SVGOffsetX, fSVGOffsetX)
    GDTF_PROP(double, SVGOffsetY, fSVGOffsetY)
    GDTF_PROP(double, SVGSideOffsetX, fSVGSideOffsetX)
    GDTF_PROP(double, SVGSideOffsetY, fSVGSideOffsetY)
    GDTF_PROP(double, SVGFrontOffsetX, fSVGFrontOffsetX)
    GDTF_PROP(double, SVGFrontOffsetY, fSVGFrontOffsetY)

    const std::vector<uint8_t>& Get3DSBuffer() const { return BytesOf(f3DS, "models/3ds/", ".3ds"); }
    const std::vector<uint8_t>& GetSVGBuffer() const { return BytesOf(fSVG, "models/svg/", ".svg"); }
    const std::vector<uint8_t>& GetGLTFBuffer() const { return BytesOf(fGLTF, "models/gltf/", ".glb"); }
    void Set3DSBuffer(const std::vector<uint8_t>& b) { SetBytes(f3DS, b); }
    void SetSVGBuffer(const std::vector<uint8_t>& b) { SetBytes(fSVG, b); }
    void SetGLTFBuffer(const std::vector<uint8_t>& b) { SetBytes(fGLTF, b); }

    const std::string& GetFile3DSHighFullPath() { return FindPath(f3DSPath, "models3ds_high", ".3ds", nullptr); }
    const std::string& GetFile3DSLowFullPath() { return FindPath(f3DSPath, "models3ds_low", ".3ds", nullptr); }
    const std::string& GetFile3DSFullPath() { return FindPath(f3DSPath, "models3ds", ".3ds", nullptr); }
    const std::string& GetFileSVGFullPath() { return FindPath(fSVGPath, "modelssvg", ".svg", nullptr); }
    const std::string& GetFileGLTFHighFullPath() { return FindPath(fGLTFPath, "modelsgltf_high", ".glb", ".gltf"); }
    const std::string& GetFileGLTFLowFullPath() { return FindPath(fGLTFPath, "modelsgltf_low", ".glb", ".gltf"); }
    const std::string& GetFileGLTFFullPath() { return FindPath(fGLTFPath, "modelsgltf", ".glb", ".gltf"); }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    // One of the model's files: for a model read from a file, the bytes of the resource the
    // file named, looked up in the fixture type the first time they are asked for. Reading a
    // fixture type inflates no mesh: a file may hold meshes of hundreds of MB it never needs.
    struct ModelFile
    {
        mutable std::once_flag lookedUp;
        mutable ResourceBytes bytes;  // shared with the fixture type's resource
    };

    const std::string& FindPath(std::string& result, const char* folder, const char* ext, const char* ext2);
    const std::vector<uint8_t>& BytesOf(const ModelFile& file, const char* folder, const char* ext) const;
    static void SetBytes(ModelFile& file, const std::vector<uint8_t>& bytes);

    std::string fName;
    double fLength = 0, fWidth = 0, fHeight = 0;
    EGdtfPrimitiveType fPrimitiveType = eGdtfPrimitiveType_Undefined;
    std::string fFile;
    std::string fReadFile;  // the file the model named when it was read
    std::string f3DSPath, fSVGPath, fGLTFPath;
    ModelFile f3DS, fSVG, fGLTF;
    double fSVGOffsetX = 0, fSVGOffsetY = 0, fSVGSideOffsetX = 0, fSVGSideOffsetY = 0, fSVGFrontOffsetX = 0,
           fSVGFrontOffsetY = 0;
    GdtfFixture* fFixture;
};

}  // namespace SceneData
