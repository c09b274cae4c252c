/*
 * Reads and writes the attributes of a model and finds its files through the fixture type. Paths
 * are looked up anew on each call from the current file name, while bytes are looked up once from
 * the name read from the XML, so renaming the file in code changes the paths but not the bytes.
 */
#include "mvr_gdtf/gdtf/gdtf_model3d.h"

#include "mvr_gdtf/gdtf/gdtf_convert.h"
#include "mvr_gdtf/gdtf/gdtf_fixture.h"

namespace SceneData {

using namespace GdtfTextConvert;

// Returns a reference to the caller's cache string. The high, low and plain getters of one format
// share that string, so asking for the low path overwrites the high path obtained before; copy it
// to keep it. The second extension is tried only if the first finds nothing.
const std::string& GdtfModel::FindPath(std::string& result, const char* folder, const char* ext, const char* ext2)
{
    result.clear();
    if (!fFixture || fFile.empty()) return result;
    result = fFixture->FindExtractedFile(folder, fFile + ext);
    if (result.empty() && ext2) result = fFixture->FindExtractedFile(folder, fFile + ext2);
    return result;
}

const std::vector<uint8_t>& GdtfModel::BytesOf(const ModelFile& file, const char* folder, const char* ext) const
{
    // Concurrent first calls wait for a single lookup. A lookup that finds nothing also counts as
    // done and is not repeated.
    std::call_once(file.lookedUp, [&] {
        if (!fReadFile.empty() && fFixture) file.bytes = fFixture->FindResource(folder, fReadFile + ext);
    });
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<uint8_t> none;
    return file.bytes ? *file.bytes : none;
}

void GdtfModel::SetBytes(ModelFile& file, const std::vector<uint8_t>& bytes)
{
    // Bytes set take the place of any the file named.
    std::call_once(file.lookedUp, [] {});
    file.bytes = std::make_shared<const std::vector<uint8_t>>(bytes);
}

void GdtfModel::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Length", ConvertDouble(fLength));
    node.SetAttribute("Width", ConvertDouble(fWidth));
    node.SetAttribute("Height", ConvertDouble(fHeight));
    node.SetAttribute("PrimitiveType", ConvertPrimitiveType(fPrimitiveType));
    node.SetAttribute("File", fFile);
    node.SetAttribute("SVGOffsetX", ConvertDouble(fSVGOffsetX));
    node.SetAttribute("SVGOffsetY", ConvertDouble(fSVGOffsetY));
    node.SetAttribute("SVGSideOffsetX", ConvertDouble(fSVGSideOffsetX));
    node.SetAttribute("SVGSideOffsetY", ConvertDouble(fSVGSideOffsetY));
    node.SetAttribute("SVGFrontOffsetX", ConvertDouble(fSVGFrontOffsetX));
    node.SetAttribute("SVGFrontOffsetY", ConvertDouble(fSVGFrontOffsetY));
}

void GdtfModel::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    ReadDoubleAttr(node, "Length", fLength);
    ReadDoubleAttr(node, "Width", fWidth);
    ReadDoubleAttr(node, "Height", fHeight);
    ReadDoubleAttr(node, "SVGOffsetX", fSVGOffsetX);
    ReadDoubleAttr(node, "SVGOffsetY", fSVGOffsetY);
    ReadDoubleAttr(node, "SVGSideOffsetX", fSVGSideOffsetX);
    ReadDoubleAttr(node, "SVGSideOffsetY", fSVGSideOffsetY);
    ReadDoubleAttr(node, "SVGFrontOffsetX", fSVGFrontOffsetX);
    ReadDoubleAttr(node, "SVGFrontOffsetY", fSVGFrontOffsetY);
    // Reset first, so no type from before this read survives if the converter stores nothing.
    fPrimitiveType = eGdtfPrimitiveType_Undefined;
    ConvertPrimitiveType(node.GetAttribute("PrimitiveType"), node, fPrimitiveType);
    fFile = node.GetAttribute("File");
    // The model will share the resource's bytes: a mesh is held once, however many use it.
    fReadFile = fFile;
}

void GdtfModel::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name"},
                        {"File", "Length", "Width", "Height", "PrimitiveType", "SVGOffsetX", "SVGOffsetY",
                         "SVGSideOffsetX", "SVGSideOffsetY", "SVGFrontOffsetX", "SVGFrontOffsetY"});
}

}  // namespace SceneData
