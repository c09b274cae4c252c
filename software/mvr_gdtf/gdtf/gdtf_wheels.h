/*
 * Declares the tree of objects behind a wheel, which mirrors the nesting of the XML elements.
 * Ownership runs downward: a wheel owns its slots, and a slot owns its facets and at most one
 * animation system. The links upward, from slot to wheel and from wheel to fixture, are plain
 * pointers that keep nothing alive, so the parent has to outlive any use of them. Each type gives
 * its element name and overrides the same three protected methods for writing, reading and
 * checking its attributes.
 */
#pragma once
// Wheels, their slots, prism facets and animation systems.

#include "mvr_gdtf/gdtf/gdtf_object.h"

namespace SceneData {

// The colour is set explicitly in the constructor, so a new facet does not depend on the default
// of CieColor.
class GdtfWheelSlotPrismFacet : public GdtfObject {
public:
    GdtfWheelSlotPrismFacet() : fColor(0.3127, 0.329, 100) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfWheelSlotPrismFacet; }
    std::string GetNodeName() const override { return "Facet"; }
    GDTF_PROP(CieColor, Color, fColor)
    GDTF_PROP(TransformMatrix, Rotation, fRotation)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    CieColor fColor;
    TransformMatrix fRotation;
};

// Three points and a radius, all zero until set or read; each point is held as two numbers here
// but travels as one attribute.
class GdtfWheelSlotAnimationSystem : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfWheelSlotAnimationSystem; }
    std::string GetNodeName() const override { return "AnimationSystem"; }
    GDTF_PROP(double, P1_X, fP1X)
    GDTF_PROP(double, P1_Y, fP1Y)
    GDTF_PROP(double, P2_X, fP2X)
    GDTF_PROP(double, P2_Y, fP2Y)
    GDTF_PROP(double, P3_X, fP3X)
    GDTF_PROP(double, P3_Y, fP3Y)
    GDTF_PROP(double, Radius, fRadius)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    double fP1X = 0, fP1Y = 0, fP2X = 0, fP2Y = 0, fP3X = 0, fP3Y = 0, fRadius = 0;
};

class GdtfWheelSlot : public GdtfObject {
public:
    // The wheel may be null: the methods that follow this pointer test it first.
    GdtfWheelSlot(const std::string& name, GdtfWheel* wheel) : fName(name), fWheel(wheel) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfWheelSlot; }
    std::string GetNodeName() const override { return "Slot"; }
    std::string GetNodeReference() override;
    GDTF_TEXT(Name, fName)
    GDTF_PROP(CieColor, Color, fColor)
    GDTF_TEXT(MediaFileName, fMediaFileName)
    GDTF_PROP(GdtfFilter*, Filter, fFilter)
    const std::string& GetUnresolvedFilter() const { return fUnresolvedFilter; }
    // The pointers are for use only; the slot still owns the facets.
    std::vector<GdtfWheelSlotPrismFacet*> GetPrismFacets() const { return PointersOf(fFacets); }
    // Null until AddAnimationSystem is called or an AnimationSystem element has been read.
    GdtfWheelSlotAnimationSystem* GetAnimationSystem() const { return fAnimationSystem.get(); }
    GdtfWheelSlotPrismFacet* AddPrismFacet();
    GdtfWheelSlotAnimationSystem* AddAnimationSystem();
    GdtfWheel* GetWheel() const { return fWheel; }
    // Full path of the slot's image in the working folder, empty when it is not there.
    const std::string& GetMediaFileFullPath();

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    CieColor fColor;
    std::string fMediaFileName;
    OwnedList<GdtfWheelSlotPrismFacet> fFacets;
    GdtfWheel* fWheel;
    // Backs the reference returned by GetMediaFileFullPath, so the next call on the same slot
    // changes what an earlier caller sees.
    std::string fMediaFilePath;
    GdtfFilter* fFilter = nullptr;
    std::string fUnresolvedFilter;
    std::unique_ptr<GdtfWheelSlotAnimationSystem> fAnimationSystem;
};

class GdtfWheel : public GdtfObject {
public:
    GdtfWheel(const std::string& name, GdtfFixture* fixture) : fName(name), fFixture(fixture) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfWheel; }
    std::string GetNodeName() const override { return "Wheel"; }
    // The bare name is also the first part of each slot's reference, so renaming the wheel changes
    // those references too.
    std::string GetNodeReference() override { return fName; }
    GDTF_TEXT(Name, fName)
    const OwnedList<GdtfWheelSlot>& GetWheelSlotArray() const { return fSlots; }
    GdtfWheelSlot* AddWheelSlot(const std::string& name);
    GdtfFixture* GetParentFixture() const { return fFixture; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    // Slots hold the address of this wheel, so the wheel must stay at one place in memory while
    // they exist.
    OwnedList<GdtfWheelSlot> fSlots;
    GdtfFixture* fFixture;
};

}  // namespace SceneData
