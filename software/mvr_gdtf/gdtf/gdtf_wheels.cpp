/*
 * Moves wheels and everything below them between the model and XML nodes. Writing and reading run
 * down the same tree: a wheel handles its slots, and a slot handles its prism facets and its
 * optional animation system. WriteContent and ReadContent of a type must agree on the attribute
 * names, and CheckAttributes names them once more, so a new attribute touches all three. A slot
 * also looks upward, to its wheel for its reference text and through the wheel to the fixture for
 * its image file.
 */
#include "mvr_gdtf/gdtf/gdtf_wheels.h"

#include "mvr_gdtf/gdtf/gdtf_convert.h"
#include "mvr_gdtf/gdtf/gdtf_fixture.h"
#include "mvr_gdtf/gdtf/gdtf_physical.h"

namespace SceneData {

using namespace GdtfTextConvert;

void GdtfWheelSlotPrismFacet::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Color", ConvertColor(fColor));
    node.SetAttribute("Rotation", ConvertRotation(fRotation));
}

void GdtfWheelSlotPrismFacet::ReadContent(const XmlNode& node)
{
    ConvertColor(node.GetAttribute("Color"), node, fColor);
    ConvertRotation(node.GetAttribute("Rotation"), node, fRotation);
}

void GdtfWheelSlotPrismFacet::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Rotation"}, {"Color"});
}

void GdtfWheelSlotAnimationSystem::WriteContent(const XmlNode& node)
{
    node.SetAttribute("P1", ConvertDoublePair(fP1X, fP1Y));
    node.SetAttribute("P2", ConvertDoublePair(fP2X, fP2Y));
    node.SetAttribute("P3", ConvertDoublePair(fP3X, fP3Y));
    node.SetAttribute("Radius", ConvertDouble(fRadius));
}

void GdtfWheelSlotAnimationSystem::ReadContent(const XmlNode& node)
{
    ConvertDoublePair(node.GetAttribute("P1"), node, fP1X, fP1Y);
    ConvertDoublePair(node.GetAttribute("P2"), node, fP2X, fP2Y);
    ConvertDoublePair(node.GetAttribute("P3"), node, fP3X, fP3Y);
    ReadDoubleAttr(node, "Radius", fRadius);
}

void GdtfWheelSlotAnimationSystem::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"P1", "P2", "P3", "Radius"}, {});
}

std::string GdtfWheelSlot::GetNodeReference()
{
    // With a wheel reference of Gobo1 and a slot name of Open this gives Gobo1.Open. A slot
    // without a wheel gives .Open, as the dot is added in both cases.
    return (fWheel ? fWheel->GetNodeReference() : std::string()) + "." + fName;
}

GdtfWheelSlotPrismFacet* GdtfWheelSlot::AddPrismFacet()
{
    fFacets.push_back(std::make_unique<GdtfWheelSlotPrismFacet>());
    return fFacets.back().get();
}

GdtfWheelSlotAnimationSystem* GdtfWheelSlot::AddAnimationSystem()
{
    // The assignment destroys an earlier animation system, so pointers to it from a previous call
    // become invalid.
    fAnimationSystem = std::make_unique<GdtfWheelSlotAnimationSystem>();
    return fAnimationSystem.get();
}

const std::string& GdtfWheelSlot::GetMediaFileFullPath()
{
    // The member is reused by each call, so it is cleared first; without a wheel, a fixture or a
    // file name the result stays empty.
    fMediaFilePath.clear();
    GdtfFixture* fixture = fWheel ? fWheel->GetParentFixture() : nullptr;
    // The stored name carries no extension: star is looked up as star.png under wheels.
    if (fixture && !fMediaFileName.empty()) fMediaFilePath = fixture->FindExtractedFile("wheels", fMediaFileName + ".png");
    return fMediaFilePath;
}

void GdtfWheelSlot::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Color", ConvertColor(fColor));
    if (!fMediaFileName.empty()) node.SetAttribute("MediaFileName", fMediaFileName);
    if (fFilter) node.SetAttribute("Filter", fFilter->GetNodeReference());
    WriteListDirect(node, fFacets);
    if (fAnimationSystem) fAnimationSystem->AppendToNode(node);
}

void GdtfWheelSlot::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    const std::string color = node.GetAttribute("Color");
    // A missing or empty Color skips the conversion, and fColor keeps its present value.
    if (!color.empty()) ConvertColor(color, node, fColor);
    fMediaFileName = node.GetAttribute("MediaFileName");
    // Only the text is kept here and fFilter is not set. WriteContent looks at fFilter alone, so
    // the link has to be made before the slot can write its Filter.
    fUnresolvedFilter = node.GetAttribute("Filter");
    ReadList(node, "", "Facet", fFacets, [] { return std::make_unique<GdtfWheelSlotPrismFacet>(); });
    XmlNode anim = node.FindChild("AnimationSystem");
    if (anim) {
        fAnimationSystem = std::make_unique<GdtfWheelSlotAnimationSystem>();
        fAnimationSystem->ReadFromNode(anim);
    }
}

void GdtfWheelSlot::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name"}, {"Color", "MediaFileName", "Filter"});
}

GdtfWheelSlot* GdtfWheel::AddWheelSlot(const std::string& name)
{
    fSlots.push_back(std::make_unique<GdtfWheelSlot>(name, this));
    return fSlots.back().get();
}

void GdtfWheel::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    WriteListDirect(node, fSlots);
}

void GdtfWheel::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    // Each slot read gets this wheel as its parent; its name is empty until the slot reads its own
    // attributes.
    ReadList(node, "", "Slot", fSlots, [this] { return std::make_unique<GdtfWheelSlot>(std::string(), this); });
}

void GdtfWheel::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name"}, {});
}

}  // namespace SceneData
