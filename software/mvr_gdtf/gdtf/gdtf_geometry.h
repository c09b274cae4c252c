/*
 * Declares the tree of geometries in a fixture type, where each node has a name, a model, a
 * placement and the child nodes it owns. Parents own children, while models, emitters and linked
 * geometries are plain pointers to objects held elsewhere. Such links often come with an
 * unresolved text member, so a reference can exist as text while its pointer is still null. Every
 * kind answers with its own type tag and element name, and kinds with extra data override the
 * write, read and check hooks. Breaks, pin patches and laser protocols are not geometries, so they
 * sit in separate lists of the kind that uses them.
 */
#pragma once
// The geometry tree of a fixture type: every geometry kind, breaks of geometry
// references, pin patches of wiring objects and protocols of lasers.

#include "mvr_gdtf/gdtf/gdtf_object.h"

#include <cstdint>

namespace SceneData {

// Base of every geometry kind and also a usable kind itself, the plain "Geometry" element. Derived
// kinds inherit both constructors, so their own fields start from the in-class initialisers and
// not from constructor arguments.
class GdtfGeometry : public GdtfObject {
public:
    // Stores the parent as a back pointer only. It does not put the new object into the parent's
    // child list, so whoever creates it has to place it there.
    GdtfGeometry(const std::string& name, GdtfModel* model, const TransformMatrix& placement, GdtfGeometry* parent)
        : fName(name), fModel(model), fPlacement(placement), fParent(parent)
    {
    }
    // Starts with an empty name and no model, which suits an object whose content is filled in
    // later. It is explicit so that a geometry pointer never turns silently into a new geometry.
    explicit GdtfGeometry(GdtfGeometry* parent) : fParent(parent) {}

    // Tells the kind of a node reached through a base pointer. Check it before casting down to a
    // class with extra fields, since lists and links here hold GdtfGeometry pointers.
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometry; }
    std::string GetNodeName() const override { return "Geometry"; }
    // The reference is the bare name without the names of its parents. Two geometries with equal
    // names therefore yield the same reference text, and a rename changes what is given out from
    // then on.
    std::string GetNodeReference() override { return fName; }

    GDTF_TEXT(Name, fName)
    GDTF_PROP(GdtfModel*, Model, fModel)
    const std::string& GetUnresolvedModelRef() const { return fUnresolvedModel; }
    GDTF_PROP(TransformMatrix, Transformation, fPlacement)
    GdtfGeometry* GetParentGeometry() const { return fParent; }
    // Gives the live list without a copy, so it follows later additions. GetChildren below builds
    // a new vector of raw pointers on each call, which is a snapshot and owns nothing.
    const OwnedList<GdtfGeometry>& GetInternalGeometries() const { return fChildren; }
    std::vector<GdtfGeometry*> GetChildren() const { return PointersOf(fChildren); }

    // One creation operation for every geometry kind; null for a kind that is not a geometry.
    GdtfGeometry* AddGeometry(EGdtfObjectType kind, const std::string& name, GdtfModel* model,
                              const TransformMatrix& placement);
    // Ownership goes to the caller through the unique_ptr, and passing a parent does not change
    // that. AddGeometry hands back a raw pointer instead, which the caller must not delete.
    static std::unique_ptr<GdtfGeometry> Create(EGdtfObjectType kind, const std::string& name, GdtfModel* model,
                                                const TransformMatrix& placement, GdtfGeometry* parent);
    // The kind whose element has this name (case ignored); false for another name.
    static bool KindOfElement(const std::string& elementName, EGdtfObjectType& kind);
    static bool IsGeometryKind(EGdtfObjectType kind);

    // Reads one geometry element into a new object; used for children and for the
    // top level. Records kind 2 for an element that is no geometry.
    static std::unique_ptr<GdtfGeometry> ReadGeometryElement(const XmlNode& node, const std::string& name,
                                                             GdtfGeometry* parent);
    // How deep the tree may nest; deeper elements are skipped with an error.
    static constexpr int kMaxDepth = 64;

protected:
    // Kinds with attributes of their own override all three of these hooks. The kinds made by the
    // macro below add no data and use them unchanged.
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;
    // Lets a kind take child elements that are not geometries.
    virtual bool ReadSpecialChild(const XmlNode& node, const std::string& name);

private:
    std::string fName;
    // Not owned: the model has to outlive this geometry or be unset first, because no shown member
    // deletes it or watches its lifetime.
    GdtfModel* fModel = nullptr;
    // Text side of the model link. It can be read from outside through GetUnresolvedModelRef,
    // which helps when fModel is null and a model was nevertheless named.
    std::string fUnresolvedModel;
    TransformMatrix fPlacement;
    // Sole owner of the subtree. Destroying a node destroys all its descendants, so raw pointers
    // to them, such as links from references or pin patches, must be dropped before that.
    OwnedList<GdtfGeometry> fChildren;
    // Has no initialiser here, so every constructor must set it, as both existing ones do. It
    // points upwards and must stay non-owning, or parent and child would own each other.
    GdtfGeometry* fParent;
};

// Builds a kind that differs from the base only in its type tag and element name. A kind that
// needs a field or attribute of its own has to be written out as a full class.
#define GDTF_SIMPLE_GEOMETRY(Class, Kind, Element)                                \
    class Class : public GdtfGeometry {                                           \
    public:                                                                       \
        using GdtfGeometry::GdtfGeometry;                                         \
        EGdtfObjectType GetObjectType() const override { return Kind; }           \
        std::string GetNodeName() const override { return Element; }              \
    };
// The word order can differ between class and element: GdtfGeometryBeamFilter is written as
// "FilterBeam". Files depend on the string, so renaming a class is harmless but changing the third
// argument changes the format.
GDTF_SIMPLE_GEOMETRY(GdtfGeometryAxis, eGdtfGeometryAxis, "Axis")
GDTF_SIMPLE_GEOMETRY(GdtfGeometryBeamFilter, eGdtfGeometryBeamFilter, "FilterBeam")
GDTF_SIMPLE_GEOMETRY(GdtfGeometryColorFilter, eGdtfGeometryColorFilter, "FilterColor")
GDTF_SIMPLE_GEOMETRY(GdtfGeometryGoboFilter, eGdtfGeometryGoboFilter, "FilterGobo")
GDTF_SIMPLE_GEOMETRY(GdtfGeometryShaperFilter, eGdtfGeometryShaperFilter, "FilterShaper")
GDTF_SIMPLE_GEOMETRY(GdtfGeometryMediaServerCamera, eGdtfGeometryMediaServerCamera, "MediaServerCamera")
GDTF_SIMPLE_GEOMETRY(GdtfGeometryMediaServerLayer, eGdtfGeometryMediaServerLayer, "MediaServerLayer")
GDTF_SIMPLE_GEOMETRY(GdtfGeometryMediaServerMaster, eGdtfGeometryMediaServerMaster, "MediaServerMaster")
GDTF_SIMPLE_GEOMETRY(GdtfGeometryMagnet, eGdtfGeometryMagnet, "Magnet")
#undef GDTF_SIMPLE_GEOMETRY

class GdtfGeometryDisplay : public GdtfGeometry {
public:
    using GdtfGeometry::GdtfGeometry;
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometryDisplay; }
    std::string GetNodeName() const override { return "Display"; }
    GDTF_TEXT(Texture, fTexture)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    // Held as plain text with no pointer beside it, unlike the model link, so there is no link to
    // resolve for a display.
    std::string fTexture;
};

class GdtfGeometryInventory : public GdtfGeometry {
public:
    using GdtfGeometry::GdtfGeometry;
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometryInventory; }
    std::string GetNodeName() const override { return "Inventory"; }
    GDTF_PROP(int64_t, Count, fCount)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    // Starts at zero, and no separate flag tells a count of zero from one that was never set.
    int64_t fCount = 0;
};

// One break entry of a geometry reference. It derives from GdtfObject and not from GdtfGeometry,
// so it has no name, placement or children and cannot go into the child list.
class GdtfBreak : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfBreak; }
    std::string GetNodeName() const override { return "Break"; }
    GDTF_PROP(int32_t, DmxBreak, fDmxBreak)
    GDTF_PROP(uint16_t, DmxAddress, fDmxOffset)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    int32_t fDmxBreak = 1;
    // The property is called DmxAddress while the field says offset. It starts at 1, not 0, and
    // the 16-bit type wraps beyond 65535, so a larger absolute address does not fit.
    uint16_t fDmxOffset = 1;
};

// Places a geometry defined elsewhere at this node, so one definition can serve several
// references. The linked geometry is not a child: walking the children does not reach it, and code
// that needs it must follow the link itself.
class GdtfGeometryReference : public GdtfGeometry {
public:
    using GdtfGeometry::GdtfGeometry;
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometryReference; }
    std::string GetNodeName() const override { return "GeometryReference"; }
    // A fresh vector of non-owning pointers, while GetBreaks returns the list itself. Later
    // additions show up only in the latter.
    std::vector<GdtfBreak*> GetBreakArray() const { return PointersOf(fBreaks); }
    const OwnedList<GdtfBreak>& GetBreaks() const { return fBreaks; }
    // Takes no values, so a new break begins with its defaults, break 1 and address 1, until the
    // caller changes them through the returned pointer.
    GdtfBreak* AddBreak();
    GDTF_PROP(GdtfGeometry*, LinkedGeometry, fLinkedGeometry)
    const std::string& GetUnresolvedLinkedGeometry() const { return fUnresolvedGeometry; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;
    // Break elements are no geometries, so they need this hook to be accepted among the children
    // of a reference.
    bool ReadSpecialChild(const XmlNode& node, const std::string& name) override;

private:
    OwnedList<GdtfBreak> fBreaks;
    GdtfGeometry* fLinkedGeometry = nullptr;
    std::string fUnresolvedGeometry;
};

class GdtfPinPatch : public GdtfObject {
public:
    // The defaults allow an empty patch to be made first and filled by reading, while AddPinPatch
    // supplies all three values at once.
    GdtfPinPatch(GdtfGeometry* target = nullptr, int64_t fromPin = 0, int64_t toPin = 0)
        : fTarget(target), fFromPin(fromPin), fToPin(toPin)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfPinPatch; }
    std::string GetNodeName() const override { return "PinPatch"; }
    GDTF_PROP(GdtfGeometry*, LinkedWiringObject, fTarget)
    GDTF_PROP(int64_t, FromPin, fFromPin)
    GDTF_PROP(int64_t, ToPin, fToPin)
    const std::string& GetUnresolvedWiringObject() const { return fUnresolvedTarget; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    // Typed as a general geometry although the property speaks of a wiring object. Check the
    // object type before casting to GdtfGeometryWiringObject.
    GdtfGeometry* fTarget;
    int64_t fFromPin, fToPin;
    std::string fUnresolvedTarget;
};

// A connector or other electrical part in the tree. Its pin patches connect it to other geometries
// by pointer, independent of parent and child relations, so wiring may cross branches.
class GdtfGeometryWiringObject : public GdtfGeometry {
public:
    using GdtfGeometry::GdtfGeometry;
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometryWiringObject; }
    std::string GetNodeName() const override { return "WiringObject"; }
    GDTF_TEXT(ConnectorType, fConnectorType)
    GDTF_PROP(EGdtfComponentType, ComponentType, fComponentType)
    GDTF_TEXT(SignalType, fSignalType)
    GDTF_PROP(int64_t, PinCount, fPinCount)
    GDTF_PROP(int64_t, SignalLayer, fSignalLayer)
    GDTF_PROP(EGdtfOrientation, Orientation, fOrientation)
    GDTF_TEXT(WireGroup, fWireGroup)
    GDTF_PROP(double, ElectricalPayLoad, fElectricalPayLoad)
    GDTF_PROP(double, VoltageRangeMin, fVoltageRangeMin)
    GDTF_PROP(double, VoltageRangeMax, fVoltageRangeMax)
    GDTF_PROP(double, FrequencyRangeMin, fFrequencyRangeMin)
    GDTF_PROP(double, FrequencyRangeMax, fFrequencyRangeMax)
    GDTF_PROP(double, CosPhi, fCosPhi)
    GDTF_PROP(double, MaxPayLoad, fMaxPayLoad)
    GDTF_PROP(double, Voltage, fVoltage)
    GDTF_PROP(double, FuseCurrent, fFuseCurrent)
    GDTF_PROP(EGdtfFuseRating, FuseRating, fFuseRating)
    const OwnedList<GdtfPinPatch>& GetPinPatchArray() const { return fPinPatches; }
    GdtfPinPatch* AddPinPatch(GdtfGeometry* target, int64_t fromPin, int64_t toPin);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fConnectorType;
    // The enum fields have no "unset" state. An untouched object counts as Input, and further down
    // as Left orientation and fuse rating B.
    EGdtfComponentType fComponentType = eGdtfComponentType_Input;
    std::string fSignalType;
    int64_t fPinCount = 0, fSignalLayer = 0;
    EGdtfOrientation fOrientation = eGdtfOrientation_Left;
    std::string fWireGroup;
    // Zero serves as the start value for all of these, so a real zero and a value never given look
    // the same to a reader of the object.
    double fElectricalPayLoad = 0, fVoltageRangeMin = 0, fVoltageRangeMax = 0, fFrequencyRangeMin = 0,
           fFrequencyRangeMax = 0, fCosPhi = 0, fMaxPayLoad = 0, fVoltage = 0, fFuseCurrent = 0;
    EGdtfFuseRating fFuseRating = eGdtfFuseRating_B;
    OwnedList<GdtfPinPatch> fPinPatches;
};

// A light source. The class says lamp but the element is "Beam", and the name lookup has to lead
// from that element to eGdtfGeometryLamp.
class GdtfGeometryLamp : public GdtfGeometry {
public:
    using GdtfGeometry::GdtfGeometry;
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometryLamp; }
    std::string GetNodeName() const override { return "Beam"; }
    GDTF_PROP(EGdtfLampType, LampType, fLampType)
    GDTF_PROP(double, PowerConsumption, fPowerConsumption)
    GDTF_PROP(double, LuminousIntensity, fLuminousFlux)
    GDTF_PROP(double, ColorTemperature, fColorTemperature)
    GDTF_PROP(double, BeamAngle, fBeamAngle)
    GDTF_PROP(double, FieldAngle, fFieldAngle)
    GDTF_PROP(double, BeamRadius, fBeamRadius)
    GDTF_PROP(double, ThrowRatio, fThrowRatio)
    GDTF_PROP(double, RectangleRatio, fRectangleRatio)
    GDTF_PROP(EGdtfBeamType, BeamType, fBeamType)
    GDTF_PROP(int32_t, ColorIndex, fColorRenderingIndex)
    GDTF_PROP(GdtfPhysicalEmitter*, EmitterSpectrum, fEmitter)
    const std::string& GetUnresolvedEmitterRef() const { return fUnresolvedEmitter; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    EGdtfLampType fLampType = eGdtfLampType_Discharge;
    // Unlike the wiring values these start with usable non-zero figures, so a new lamp already
    // describes a light source. The flux field is reached through the property LuminousIntensity,
    // so search for both names when changing it.
    double fPowerConsumption = 1000, fLuminousFlux = 10000, fColorTemperature = 6000, fBeamAngle = 25,
           fFieldAngle = 25, fBeamRadius = 50, fThrowRatio = 1, fRectangleRatio = 1.7777;
    EGdtfBeamType fBeamType = eGdtfBeamType_Wash;
    // Reached through the property ColorIndex, which means the colour rendering index here and not
    // an index into a list of colours.
    int32_t fColorRenderingIndex = 100;
    GdtfPhysicalEmitter* fEmitter = nullptr;
    std::string fUnresolvedEmitter;
};

// Only wraps a name, but as an object of its own it can be read, checked and written like the
// other nodes.
class GdtfLaserProtocol : public GdtfObject {
public:
    explicit GdtfLaserProtocol(const std::string& name = std::string()) : fName(name) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfLaserProtocol; }
    std::string GetNodeName() const override { return "Protocol"; }
    GDTF_TEXT(Name, fName)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
};

class GdtfGeometryLaser : public GdtfGeometry {
public:
    using GdtfGeometry::GdtfGeometry;
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometryLaser; }
    std::string GetNodeName() const override { return "Laser"; }
    GDTF_PROP(EGdtfLaserColorType, ColorType, fColorType)
    GDTF_PROP(double, Color, fColor)
    GDTF_PROP(double, OutputStrength, fOutputStrength)
    GDTF_PROP(GdtfPhysicalEmitter*, Emitter, fEmitter)
    GDTF_PROP(double, BeamDiameter, fBeamDiameter)
    GDTF_PROP(double, BeamDivergenceMin, fBeamDivergenceMin)
    GDTF_PROP(double, BeamDivergenceMax, fBeamDivergenceMax)
    GDTF_PROP(double, ScanAnglePan, fScanAnglePan)
    GDTF_PROP(double, ScanAngleTilt, fScanAngleTilt)
    GDTF_PROP(double, ScanSpeed, fScanSpeed)
    const std::string& GetUnresolvedEmitterRef() const { return fUnresolvedEmitter; }
    const OwnedList<GdtfLaserProtocol>& GetProtocolArray() const { return fProtocols; }
    // The result belongs to the laser, so keep the pointer only as long as the laser lives.
    GdtfLaserProtocol* CreateProtocol(const std::string& name);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    EGdtfLaserColorType fColorType = eGdtfLaserColorType_RGB;
    double fColor = 0, fOutputStrength = 0;
    // Not owned, as with the lamp, so several beams and lasers can share one emitter.
    GdtfPhysicalEmitter* fEmitter = nullptr;
    double fBeamDiameter = 0, fBeamDivergenceMin = 0, fBeamDivergenceMax = 0, fScanAnglePan = 0,
           fScanAngleTilt = 0, fScanSpeed = 0;
    std::string fUnresolvedEmitter;
    OwnedList<GdtfLaserProtocol> fProtocols;
};

class GdtfGeometryStructure : public GdtfGeometry {
public:
    using GdtfGeometry::GdtfGeometry;
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometryStructure; }
    std::string GetNodeName() const override { return "Structure"; }
    GDTF_PROP(GdtfGeometry*, LinkedGeometry, fLinkedGeometry)
    GDTF_PROP(EGdtfStructureType, StructureType, fStructureType)
    GDTF_PROP(EGdtfCrossSectionType, CrossSectionType, fCrossSectionType)
    GDTF_PROP(double, CrossSectionHeight, fCrossSectionHeight)
    GDTF_PROP(double, CrossSectionWallThickness, fCrossSectionWallThickness)
    GDTF_TEXT(TrussCrossSection, fTrussCrossSection)
    const std::string& GetUnresolvedLinkedGeometry() const { return fUnresolvedLinkedGeometry; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    // A cross link to another geometry, separate from the parent and the children. It stays null
    // until it is set, so test it before use.
    GdtfGeometry* fLinkedGeometry = nullptr;
    EGdtfStructureType fStructureType = eGdtfStructureType_CenterLineBased;
    EGdtfCrossSectionType fCrossSectionType = eGdtfCrossSectionType_TrussFramework;
    double fCrossSectionHeight = 0, fCrossSectionWallThickness = 0;
    std::string fTrussCrossSection;
    std::string fUnresolvedLinkedGeometry;
};

class GdtfGeometrySupport : public GdtfGeometry {
public:
    using GdtfGeometry::GdtfGeometry;
    EGdtfObjectType GetObjectType() const override { return eGdtfGeometrySupport; }
    std::string GetNodeName() const override { return "Support"; }
    GDTF_PROP(EGdtfSupportType, SupportType, fSupportType)
    GDTF_TEXT(RopeCrossSection, fRopeCrossSection)
    GDTF_PROP(Point3D, RopeOffset, fRopeOffset)
    // Capacities X, Y, Z, XX, YY, ZZ and resistances in the same order.
    double GetCapacity(int axis) const { return fCapacity[axis]; }
    // The axis must be 0 to 5, as the array has six entries and the index is used directly. For
    // example, 2 is Z and 3 is XX, the first of the second group.
    void SetCapacity(int axis, double v) { fCapacity[axis] = v; }
    double GetResistance(int axis) const { return fResistance[axis]; }
    void SetResistance(int axis, double v) { fResistance[axis] = v; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    EGdtfSupportType fSupportType = eGdtfSupportType_Rope;
    double fCapacity[6] = {0, 0, 0, 0, 0, 0};
    std::string fRopeCrossSection;
    Point3D fRopeOffset;
    // Must keep the same axis order as fCapacity, so index 4 means YY in both arrays.
    double fResistance[6] = {0, 0, 0, 0, 0, 0};
};

}  // namespace SceneData
