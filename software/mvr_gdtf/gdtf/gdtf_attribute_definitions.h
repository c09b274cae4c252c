/*
 * Holds the definitions that attributes are built from and the links between them. A feature group
 * owns its features and an attribute owns its sub physical units, while the pointers from
 * attributes to activation groups, features and main attributes, and the lists pointing back, own
 * nothing. Setting a group or feature on an attribute fills both directions. After reading, the
 * links exist only as unresolved names until the matching pointers are set.
 */
#pragma once
// Activation groups, feature groups and features, attributes and their sub physical units.

#include "mvr_gdtf/gdtf/gdtf_object.h"

namespace SceneData {

// Groups attributes by plain pointers, so the listed attributes must outlive any use of the list.
class GdtfActivationGroup : public GdtfObject {
public:
    explicit GdtfActivationGroup(const std::string& name = std::string()) : fName(name) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfActivationGroup; }
    std::string GetNodeName() const override { return "ActivationGroup"; }
    std::string GetNodeReference() override { return fName; }
    GDTF_TEXT(Name, fName)
    const std::vector<GdtfAttribute*>& GetLinkedAttributes() const { return fLinkedAttributes; }
    // Only appends: duplicates are kept and the attribute's own pointer is not touched.
    // GdtfAttribute::SetActivationGroup calls this after storing that pointer, which keeps both
    // sides in step.
    void AddLinkedAttribute(GdtfAttribute* a) { fLinkedAttributes.push_back(a); }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    std::vector<GdtfAttribute*> fLinkedAttributes;
};

class GdtfFeature : public GdtfObject {
public:
    // The parent has no default and is checked for null, because the feature's reference text
    // starts with the group's name.
    explicit GdtfFeature(GdtfFeatureGroup* group);
    EGdtfObjectType GetObjectType() const override { return eGdtfFeature; }
    std::string GetNodeName() const override { return "Feature"; }
    std::string GetNodeReference() override;
    GDTF_TEXT(Name, fName)
    GdtfFeatureGroup* GetFeatureGroup() const { return fFeatureGroup; }
    const std::vector<GdtfAttribute*>& GetLinkedAttributes() const { return fLinkedAttributes; }
    void AddLinkedAttribute(GdtfAttribute* a) { fLinkedAttributes.push_back(a); }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    // Parent, not owned. A feature made by its group lives in that group's list, so the group
    // outlives it there.
    GdtfFeatureGroup* fFeatureGroup;
    std::vector<GdtfAttribute*> fLinkedAttributes;
};

class GdtfFeatureGroup : public GdtfObject {
public:
    GdtfFeatureGroup(const std::string& name = std::string(), const std::string& pretty = std::string())
        : fName(name), fPrettyName(pretty)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfFeatureGroup; }
    std::string GetNodeName() const override { return "FeatureGroup"; }
    GDTF_TEXT(Name, fName)
    GDTF_TEXT(PrettyName, fPrettyName)
    const OwnedList<GdtfFeature>& GetFeatureArray() const { return fFeatures; }
    // Creates the feature with this group as parent, names it and returns a pointer that the group
    // still owns.
    GdtfFeature* AddFeature(const std::string& name);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    std::string fPrettyName;
    OwnedList<GdtfFeature> fFeatures;
};

class GdtfSubPhysicalUnit : public GdtfObject {
public:
    // The default type lets a list reader create an empty object first; ReadContent then replaces
    // type and unit from the node.
    explicit GdtfSubPhysicalUnit(EGdtfSubPhysicalUnitType type = eGdtfSubPhysicalUnitType_PlacementOffset);
    EGdtfObjectType GetObjectType() const override { return eGdtfSubPhysicalUnit; }
    std::string GetNodeName() const override { return "SubPhysicalUnit"; }
    std::string GetNodeReference() override;
    static EGdtfPhysicalUnit GetDefaultPhysicalUnit(EGdtfSubPhysicalUnitType type);
    EGdtfSubPhysicalUnitType GetType() const { return fType; }
    // Also resets the physical unit: changing to duration after choosing percent leaves time as
    // the unit.
    void SetType(EGdtfSubPhysicalUnitType type);
    GDTF_PROP(EGdtfPhysicalUnit, PhysicalUnit, fPhysicalUnit)
    GDTF_PROP(double, PhysicalFrom, fPhysicalFrom)
    GDTF_PROP(double, PhysicalTo, fPhysicalTo)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    EGdtfSubPhysicalUnitType fType;
    EGdtfPhysicalUnit fPhysicalUnit;
    // Both bounds start at 0, which is what a new object writes until they are set or read.
    double fPhysicalFrom = 0.0;
    double fPhysicalTo = 0.0;
};

// Ties a named attribute to one feature, an optional activation group and an optional main
// attribute. Its node reference is the bare name, unlike a feature's, which carries the group name
// in front.
class GdtfAttribute : public GdtfObject {
public:
    GdtfAttribute(const std::string& name = std::string(), const std::string& pretty = std::string())
        : fName(name), fPrettyName(pretty)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfAttribute; }
    std::string GetNodeName() const override { return "Attribute"; }
    std::string GetNodeReference() override { return fName; }
    GDTF_TEXT(Name, fName)
    GDTF_TEXT(PrettyName, fPrettyName)
    GdtfActivationGroup* GetActivationGroup() const { return fActivationGroup; }
    void SetActivationGroup(GdtfActivationGroup* group);
    GdtfFeature* GetFeature() const { return fFeature; }
    void SetFeature(GdtfFeature* feature);
    GDTF_PROP(GdtfAttribute*, MainAttribute, fMainAttribute)
    GDTF_PROP(EGdtfPhysicalUnit, PhysicalUnit, fPhysicalUnit)
    CieColor GetColor() const { return fColor; }
    // Raises the flag with the value, since WriteContent goes by the flag and would leave out a
    // colour stored without it.
    void SetColor(const CieColor& c)
    {
        fColor = c;
        fHasColor = true;
    }
    bool HasColor() const { return fHasColor; }
    const OwnedList<GdtfSubPhysicalUnit>& GetSubPhysicalUnitArray() const { return fSubPhysicalUnits; }
    GdtfSubPhysicalUnit* AddSubPhysicalUnit(EGdtfSubPhysicalUnitType type);
    // Text as read from the node, empty if nothing was read. Setting the pointer does not clear
    // it, so test GetActivationGroup to learn whether the link is in place.
    const std::string& GetUnresolvedActivationGroup() const { return fUnresolvedActivationGroup; }
    const std::string& GetUnresolvedFeature() const { return fUnresolvedFeature; }
    const std::string& GetUnresolvedMainAttribute() const { return fUnresolvedMainAttribute; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    std::string fPrettyName;
    // Not owned, and null until set. WriteContent builds its link texts from these three pointers
    // and never from the unresolved names.
    GdtfActivationGroup* fActivationGroup = nullptr;
    GdtfFeature* fFeature = nullptr;
    GdtfAttribute* fMainAttribute = nullptr;
    EGdtfPhysicalUnit fPhysicalUnit = eGdtfPhysicalUnit_None;
    CieColor fColor;
    // Tells a colour that was set from the default value of fColor, which alone could not show the
    // difference.
    bool fHasColor = false;
    OwnedList<GdtfSubPhysicalUnit> fSubPhysicalUnits;
    std::string fUnresolvedActivationGroup;
    std::string fUnresolvedFeature;
    std::string fUnresolvedMainAttribute;
};

}  // namespace SceneData
