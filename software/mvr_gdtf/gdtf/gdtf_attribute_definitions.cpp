/*
 * Reads, writes and checks the XML nodes of activation groups, feature groups, features,
 * attributes and sub physical units, and links attributes to their groups and features. Owned
 * children go with their parent: a feature group handles its features, an attribute its sub
 * physical units. Links between attributes and other objects are written as text built from
 * pointers, but reading stores only that text. An attribute that was just read therefore needs its
 * pointers set before WriteContent can put those links out again.
 */
#include "mvr_gdtf/gdtf/gdtf_attribute_definitions.h"

#include "mvr_gdtf/gdtf/gdtf_convert.h"

namespace SceneData {

using namespace GdtfTextConvert;

void GdtfActivationGroup::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
}

void GdtfActivationGroup::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
}

void GdtfActivationGroup::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name"}, {});
}

GdtfFeature::GdtfFeature(GdtfFeatureGroup* group) : fFeatureGroup(group)
{
    Check(group != nullptr, "parent");
}

// Joins group name and feature name with a dot: feature "Pan" in group "Position" gives
// "Position.Pan". Without a group the dot remains, giving ".Pan".
std::string GdtfFeature::GetNodeReference()
{
    return (fFeatureGroup ? fFeatureGroup->GetName() : std::string()) + "." + fName;
}

void GdtfFeature::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
}

void GdtfFeature::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
}

void GdtfFeature::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name"}, {});
}

// The group keeps ownership. The returned pointer survives later additions, because a growing list
// moves the owning pointers and not the features themselves.
GdtfFeature* GdtfFeatureGroup::AddFeature(const std::string& name)
{
    auto f = std::make_unique<GdtfFeature>(this);
    f->SetName(name);
    fFeatures.push_back(std::move(f));
    return fFeatures.back().get();
}

void GdtfFeatureGroup::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Pretty", fPrettyName);
    WriteListDirect(node, fFeatures);
}

void GdtfFeatureGroup::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    fPrettyName = node.GetAttribute("Pretty");
    // Each feature is created with this group as its parent, since GetNodeReference takes the
    // first half of its text from there.
    ReadList(node, "", "Feature", fFeatures, [this] { return std::make_unique<GdtfFeature>(this); });
}

void GdtfFeatureGroup::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Pretty"}, {});
}

GdtfSubPhysicalUnit::GdtfSubPhysicalUnit(EGdtfSubPhysicalUnitType type)
    : fType(type), fPhysicalUnit(GetDefaultPhysicalUnit(type))
{
}

// Placement offsets get angle, durations get time and every other type falls through to percent.
// Being static, it can run in the constructor's initialiser list before the object is complete.
EGdtfPhysicalUnit GdtfSubPhysicalUnit::GetDefaultPhysicalUnit(EGdtfSubPhysicalUnitType type)
{
    if (type == eGdtfSubPhysicalUnitType_PlacementOffset) return eGdtfPhysicalUnit_Angle;
    if (type == eGdtfSubPhysicalUnitType_Duration) return eGdtfPhysicalUnit_Time;
    return eGdtfPhysicalUnit_Percent;
}

// Replaces the unit along with the type, so a unit that differs from the default has to be set
// after this call.
void GdtfSubPhysicalUnit::SetType(EGdtfSubPhysicalUnitType type)
{
    fType = type;
    fPhysicalUnit = GetDefaultPhysicalUnit(type);
}

std::string GdtfSubPhysicalUnit::GetNodeReference()
{
    return ConvertSubPhysicalUnitType(fType);
}

void GdtfSubPhysicalUnit::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Type", ConvertSubPhysicalUnitType(fType));
    node.SetAttribute("PhysicalUnit", ConvertPhysicalUnit(fPhysicalUnit));
    node.SetAttribute("PhysicalFrom", ConvertDouble(fPhysicalFrom));
    node.SetAttribute("PhysicalTo", ConvertDouble(fPhysicalTo));
}

void GdtfSubPhysicalUnit::ReadContent(const XmlNode& node)
{
    fType = eGdtfSubPhysicalUnitType_PlacementOffset;
    ConvertSubPhysicalUnitType(node.GetAttribute("Type"), node, fType);
    // The preset is None and not the type's default, so a unit the conversion leaves untouched
    // does not turn into percent or angle.
    fPhysicalUnit = eGdtfPhysicalUnit_None;
    ConvertPhysicalUnit(node.GetAttribute("PhysicalUnit"), node, fPhysicalUnit);
    ReadDoubleAttr(node, "PhysicalFrom", fPhysicalFrom);
    ReadDoubleAttr(node, "PhysicalTo", fPhysicalTo);
}

void GdtfSubPhysicalUnit::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Type", "PhysicalUnit"}, {"PhysicalFrom", "PhysicalTo"});
}

// Links both sides: the pointer is stored here and this attribute is appended to the group's list.
// The check expects no group to be set yet, as nothing here takes the attribute off an earlier
// group's list. Null is stored too, but returns before the group is used.
void GdtfAttribute::SetActivationGroup(GdtfActivationGroup* group)
{
    Check(fActivationGroup == nullptr, "fActivationGroup == nullptr");
    fActivationGroup = group;
    if (!group) {
        CheckLine("ptr != nullptr");
        return;
    }
    group->AddLinkedAttribute(this);
}

void GdtfAttribute::SetFeature(GdtfFeature* feature)
{
    Check(fFeature == nullptr, "fFeature == nullptr");
    fFeature = feature;
    if (!feature) {
        CheckLine("newFeat != nullptr");
        return;
    }
    feature->AddLinkedAttribute(this);
}

GdtfSubPhysicalUnit* GdtfAttribute::AddSubPhysicalUnit(EGdtfSubPhysicalUnitType type)
{
    fSubPhysicalUnits.push_back(std::make_unique<GdtfSubPhysicalUnit>(type));
    return fSubPhysicalUnits.back().get();
}

void GdtfAttribute::WriteContent(const XmlNode& node)
{
    Check(fFeature != nullptr, "fFeature");
    node.SetAttribute("Name", fName);
    node.SetAttribute("Pretty", fPrettyName);
    // Links and colour are written only when present, so a node without them reads back with empty
    // link texts and no colour.
    if (fActivationGroup) node.SetAttribute("ActivationGroup", fActivationGroup->GetNodeReference());
    if (fFeature) node.SetAttribute("Feature", fFeature->GetNodeReference());
    if (fMainAttribute) node.SetAttribute("MainAttribute", fMainAttribute->GetName());
    if (fHasColor) node.SetAttribute("Color", ConvertColor(fColor));
    node.SetAttribute("PhysicalUnit", ConvertPhysicalUnit(fPhysicalUnit));
    WriteListDirect(node, fSubPhysicalUnits);
}

void GdtfAttribute::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    fPrettyName = node.GetAttribute("Pretty");
    // The three links stay text here, because a name alone does not give the object it refers to.
    fUnresolvedActivationGroup = node.GetAttribute("ActivationGroup");
    fUnresolvedFeature = node.GetAttribute("Feature");
    fUnresolvedMainAttribute = node.GetAttribute("MainAttribute");
    fPhysicalUnit = eGdtfPhysicalUnit_None;
    ConvertPhysicalUnit(node.GetAttribute("PhysicalUnit"), node, fPhysicalUnit);
    std::string color;
    if (node.GetAttribute("Color", color)) {
        ConvertColor(color, node, fColor);
        fHasColor = true;
    }
    ReadList(node, "", "SubPhysicalUnit", fSubPhysicalUnits, [] { return std::make_unique<GdtfSubPhysicalUnit>(); });
}

void GdtfAttribute::CheckAttributes(const XmlNode& node)
{
    // The two lists together hold the names ReadContent reads; a new attribute needs an entry here
    // as well as in the read and write methods.
    CheckNodeAttributes(node, {"Name", "Pretty", "Feature"}, {"ActivationGroup", "MainAttribute", "PhysicalUnit", "Color"});
}

}  // namespace SceneData
