/*
 * Builds, reads, writes and checks the tree of geometries in a fixture description. Reading turns
 * a child element's name into a kind, creates the matching class and lets it read itself, which
 * recurses through its own children under a shared depth limit. Derived kinds first run the base
 * reader or writer for name, placement, model and children, then handle their own attributes.
 * References to models, emitters and other geometries are only kept as text while reading; the
 * pointers that the writers use are bound separately. The attribute checks replace the base list
 * rather than extend it, and some choose their required names from values already read.
 */
#include "mvr_gdtf/gdtf/gdtf_geometry.h"

#include "mvr_gdtf/gdtf/gdtf_convert.h"
#include "mvr_gdtf/gdtf/gdtf_model3d.h"
#include "mvr_gdtf/gdtf/gdtf_physical.h"

namespace SceneData {

using namespace GdtfTextConvert;

namespace {

// One row ties an XML element name to its object kind. The table decides both which elements are
// read as geometries and which kinds count as geometries, so a new kind needs a row here and a
// case in GdtfGeometry::Create.
struct KindName {
    const char* element;
    EGdtfObjectType kind;
};

// In the order the reader compares the names.
const KindName kKinds[] = {
    {"Axis", eGdtfGeometryAxis},
    {"Geometry", eGdtfGeometry},
    {"FilterBeam", eGdtfGeometryBeamFilter},
    {"FilterColor", eGdtfGeometryColorFilter},
    {"FilterGobo", eGdtfGeometryGoboFilter},
    {"FilterShaper", eGdtfGeometryShaperFilter},
    {"Beam", eGdtfGeometryLamp},
    {"MediaServerCamera", eGdtfGeometryMediaServerCamera},
    {"MediaServerLayer", eGdtfGeometryMediaServerLayer},
    {"MediaServerMaster", eGdtfGeometryMediaServerMaster},
    {"GeometryReference", eGdtfGeometryReference},
    {"Display", eGdtfGeometryDisplay},
    {"Laser", eGdtfGeometryLaser},
    {"WiringObject", eGdtfGeometryWiringObject},
    {"Inventory", eGdtfGeometryInventory},
    {"Structure", eGdtfGeometryStructure},
    {"Support", eGdtfGeometrySupport},
    {"Magnet", eGdtfGeometryMagnet},
};

// Nesting of the geometry element being read; reading is single-threaded.
int gReadDepth = 0;

// Counts one nesting level for as long as it is in scope. The destructor takes the level back on
// every way out, an exception included, so the next sibling starts from the same depth as the one
// before.
struct DepthGuard {
    DepthGuard() { ++gReadDepth; }
    ~DepthGuard() { --gReadDepth; }
};

// Shared by an element whose name is no known kind and by a child that no reader claims. It only
// records the error and does not stop the read, so the caller has to skip the element itself.
void RecordUnexpected(const XmlNode& node)
{
    StopLineB("There is a node that was not expected!");
    CheckLine("geometry != nullptr");
    RecordError(eUnexpectedGeometryNode, node);
}

}  // namespace

// Scans the table and stores the kind only on a match. On false the output is left untouched, so
// callers that pass an uninitialised variable must not look at it then. The element name does not
// always resemble the kind: "Beam" gives eGdtfGeometryLamp, while "FilterBeam" gives
// eGdtfGeometryBeamFilter.
bool GdtfGeometry::KindOfElement(const std::string& elementName, EGdtfObjectType& kind)
{
    for (const auto& k : kKinds) {
        if (TextEquals(elementName, k.element)) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

// Answers from the same table as the reader, so a kind without a row is not a geometry here even
// if Create could build it.
bool GdtfGeometry::IsGeometryKind(EGdtfObjectType kind)
{
    for (const auto& k : kKinds)
        if (k.kind == kind) return true;
    return false;
}

// Maps a kind to its class; the parent is handed to the new object, but adding it to the parent's
// child list is left to the caller. Each kind in kKinds has a case here, and ReadGeometryElement
// relies on that: it uses the result without a null test.
std::unique_ptr<GdtfGeometry> GdtfGeometry::Create(EGdtfObjectType kind, const std::string& name, GdtfModel* model,
                                                   const TransformMatrix& m, GdtfGeometry* parent)
{
    switch (kind) {
    case eGdtfGeometry: return std::make_unique<GdtfGeometry>(name, model, m, parent);
    case eGdtfGeometryAxis: return std::make_unique<GdtfGeometryAxis>(name, model, m, parent);
    case eGdtfGeometryBeamFilter: return std::make_unique<GdtfGeometryBeamFilter>(name, model, m, parent);
    case eGdtfGeometryColorFilter: return std::make_unique<GdtfGeometryColorFilter>(name, model, m, parent);
    case eGdtfGeometryGoboFilter: return std::make_unique<GdtfGeometryGoboFilter>(name, model, m, parent);
    case eGdtfGeometryShaperFilter: return std::make_unique<GdtfGeometryShaperFilter>(name, model, m, parent);
    case eGdtfGeometryLamp: return std::make_unique<GdtfGeometryLamp>(name, model, m, parent);
    case eGdtfGeometryReference: return std::make_unique<GdtfGeometryReference>(name, model, m, parent);
    case eGdtfGeometryMediaServerCamera: return std::make_unique<GdtfGeometryMediaServerCamera>(name, model, m, parent);
    case eGdtfGeometryMediaServerLayer: return std::make_unique<GdtfGeometryMediaServerLayer>(name, model, m, parent);
    case eGdtfGeometryMediaServerMaster: return std::make_unique<GdtfGeometryMediaServerMaster>(name, model, m, parent);
    case eGdtfGeometryDisplay: return std::make_unique<GdtfGeometryDisplay>(name, model, m, parent);
    case eGdtfGeometryLaser: return std::make_unique<GdtfGeometryLaser>(name, model, m, parent);
    case eGdtfGeometryWiringObject: return std::make_unique<GdtfGeometryWiringObject>(name, model, m, parent);
    case eGdtfGeometryInventory: return std::make_unique<GdtfGeometryInventory>(name, model, m, parent);
    case eGdtfGeometryStructure: return std::make_unique<GdtfGeometryStructure>(name, model, m, parent);
    case eGdtfGeometrySupport: return std::make_unique<GdtfGeometrySupport>(name, model, m, parent);
    case eGdtfGeometryMagnet: return std::make_unique<GdtfGeometryMagnet>(name, model, m, parent);
    // Kinds that are no geometry end here, and the null travels on through AddGeometry to its
    // caller.
    default: return nullptr;
    }
}

// Creates a child with this geometry as its parent and appends it. For a kind that is no geometry
// it returns null and leaves the child list as it was. The list keeps ownership; the returned
// pointer is for use only and must not be deleted.
GdtfGeometry* GdtfGeometry::AddGeometry(EGdtfObjectType kind, const std::string& name, GdtfModel* model,
                                        const TransformMatrix& placement)
{
    auto g = Create(kind, name, model, placement, this);
    if (!g) return nullptr;
    fChildren.push_back(std::move(g));
    return fChildren.back().get();
}

// Reads one geometry element with everything below it. It recurses through ReadContent, which
// calls it again for each nested geometry. Null means the element was refused and an error was
// recorded; its whole subtree is then left out, and the caller has nothing to append.
std::unique_ptr<GdtfGeometry> GdtfGeometry::ReadGeometryElement(const XmlNode& node, const std::string& name,
                                                                GdtfGeometry* parent)
{
    EGdtfObjectType kind;
    if (!KindOfElement(name, kind)) {
        RecordUnexpected(node);
        return nullptr;
    }
    // The test comes before the guard adds a level, so the outermost element is tested at depth 0
    // and exactly kMaxDepth levels are accepted. With a limit of 3, elements at depths 0, 1 and 2
    // are read and one nested inside the third is refused. This bounds the recursion, and so the
    // stack a deeply nested description can use.
    if (gReadDepth >= kMaxDepth) {
        RecordError(eNestingTooDeep, node, "geometry nesting deeper than " + std::to_string(kMaxDepth));
        return nullptr;
    }
    // Must stay alive until ReadFromNode returns, because the nested elements are read inside that
    // call and test the raised count.
    DepthGuard guard;
    // Created with an empty name, no model and a default placement, as the element's own
    // attributes supply them. The parent is known from the start, before any child is read.
    auto g = Create(kind, std::string(), nullptr, TransformMatrix(), parent);
    g->ReadFromNode(node);
    return g;
}

// Hook for child elements that belong to one kind only. Returning true tells ReadContent that the
// child is dealt with; false lets it go on to the remaining branches, which may record an error.
// The base claims nothing.
bool GdtfGeometry::ReadSpecialChild(const XmlNode&, const std::string&)
{
    return false;
}

void GdtfGeometry::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Position", ConvertMatrix(fPlacement, true));
    // Only a bound model is written. The name held in fUnresolvedModel is not used here, so
    // references have to be bound before a description that was read is written again.
    if (fModel) node.SetAttribute("Model", fModel->GetNodeReference());
    WriteListDirect(node, fChildren);
}

// Takes the common attributes, then sends each child element down one of several branches: nested
// geometry, child claimed by the derived class, stray Break, child read elsewhere, or unexpected.
// Children are appended without clearing the list, so this expects a fresh object such as
// ReadGeometryElement creates.
void GdtfGeometry::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    ConvertMatrix(node.GetAttribute("Position"), node, fPlacement);
    // Kept as text because the model it names is looked up after the elements are read, not here.
    fUnresolvedModel = node.GetAttribute("Model");
    TraverseMultiNodes(node, "", [this](const XmlNode& child, const std::string& name) {
        EGdtfObjectType kind;
        if (KindOfElement(name, kind)) {
            // A refused child has already recorded its error, so it is dropped and the branch
            // returns; going on would report the same element a second time.
            if (auto g = ReadGeometryElement(child, name, this)) fChildren.push_back(std::move(g));
            return;
        }
        // A virtual call, so a GdtfGeometryReference takes its Break children here, before the
        // branch below can treat them as errors.
        if (ReadSpecialChild(child, name)) return;
        // Reached only when the hook did not claim the Break, which means this geometry is not a
        // reference. Two errors are recorded for the one element: the specific one and the general
        // unexpected node.
        if (TextEquals(name, "Break")) {
            CheckLine("this->GetObjectType() == eGdtfGeometryReference");
            RecordError(eBreakOutsideReference, child);
            CheckLine("geometry != nullptr");
            RecordError(eUnexpectedGeometryNode, child);
            return;
        }
        // GdtfGeometryLaser and GdtfGeometryWiringObject collect these children in a pass of their
        // own after this traversal. Without this line each valid one would be recorded as
        // unexpected.
        if (TextEquals(name, "Protocol") || TextEquals(name, "PinPatch")) return;
        RecordUnexpected(child);
    });
}

// Name and Position are required and Model is optional. Kinds with more attributes override this
// without calling it, so a change to the common names has to be repeated in each override.
void GdtfGeometry::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Position"}, {"Model"});
}

void GdtfGeometryDisplay::WriteContent(const XmlNode& node)
{
    GdtfGeometry::WriteContent(node);
    node.SetAttribute("Texture", fTexture);
}

// The base call also reads the children, so nested geometries are complete before the texture name
// is taken.
void GdtfGeometryDisplay::ReadContent(const XmlNode& node)
{
    GdtfGeometry::ReadContent(node);
    fTexture = node.GetAttribute("Texture");
}

void GdtfGeometryDisplay::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Position", "Texture"}, {"Model"});
}

void GdtfGeometryInventory::WriteContent(const XmlNode& node)
{
    GdtfGeometry::WriteContent(node);
    node.SetAttribute("Count", ConvertInteger(fCount));
}

void GdtfGeometryInventory::ReadContent(const XmlNode& node)
{
    GdtfGeometry::ReadContent(node);
    ConvertInteger(node.GetAttribute("Count"), node, fCount);
}

// Count joins the required names here, whereas the base list does not know it at all.
void GdtfGeometryInventory::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Position", "Count"}, {"Model"});
}

void GdtfBreak::WriteContent(const XmlNode& node)
{
    node.SetAttribute("DMXBreak", ConvertInteger(fDmxBreak));
    node.SetAttribute("DMXOffset", ConvertInteger(fDmxOffset));
}

// DMXOffset goes through the address converter when read but is written as a plain integer. An
// offset given in another accepted form therefore comes back as a number after a read and a write.
void GdtfBreak::ReadContent(const XmlNode& node)
{
    ConvertInteger(node.GetAttribute("DMXBreak"), node, fDmxBreak);
    ConvertDmxAddress(node.GetAttribute("DMXOffset"), node, fDmxOffset);
}

// Both attributes are optional, so a Break without any attributes passes the check.
void GdtfBreak::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {}, {"DMXOffset", "DMXBreak"});
}

// Appends a new Break and returns it for the caller to fill in; the list owns it. Breaks keep the
// order in which they were added, and WriteContent writes them in that order.
GdtfBreak* GdtfGeometryReference::AddBreak()
{
    fBreaks.push_back(std::make_unique<GdtfBreak>());
    return fBreaks.back().get();
}

// Called from the base ReadContent for each child that is not a geometry. Claiming the Break here
// is what separates a valid one from the error branch there; other names are passed back with
// false.
bool GdtfGeometryReference::ReadSpecialChild(const XmlNode& node, const std::string& name)
{
    if (!TextEquals(name, "Break")) return false;
    auto b = std::make_unique<GdtfBreak>();
    b->ReadFromNode(node);
    fBreaks.push_back(std::move(b));
    return true;
}

void GdtfGeometryReference::WriteContent(const XmlNode& node)
{
    GdtfGeometry::WriteContent(node);
    WriteListDirect(node, fBreaks);
    if (fLinkedGeometry) node.SetAttribute("Geometry", fLinkedGeometry->GetNodeReference());
}

void GdtfGeometryReference::ReadContent(const XmlNode& node)
{
    // Breaks are already collected when this returns, because the base traversal hands them to
    // ReadSpecialChild.
    GdtfGeometry::ReadContent(node);
    fUnresolvedGeometry = node.GetAttribute("Geometry");
}

void GdtfGeometryReference::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Geometry", "Position"}, {"Model"});
}

void GdtfPinPatch::WriteContent(const XmlNode& node)
{
    // Left out when no target is bound, while the pin numbers are written in either case. Reading
    // fills only fUnresolvedTarget, so the target must be bound for the reference to survive a
    // rewrite.
    if (fTarget) node.SetAttribute("ToWiringObject", fTarget->GetNodeReference());
    node.SetAttribute("FromPin", ConvertInteger(fFromPin));
    node.SetAttribute("ToPin", ConvertInteger(fToPin));
}

void GdtfPinPatch::ReadContent(const XmlNode& node)
{
    fUnresolvedTarget = node.GetAttribute("ToWiringObject");
    ConvertInteger(node.GetAttribute("FromPin"), node, fFromPin);
    ConvertInteger(node.GetAttribute("ToPin"), node, fToPin);
}

void GdtfPinPatch::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"ToWiringObject", "FromPin", "ToPin"}, {});
}

// The patch is owned by this wiring object, but the target is a geometry elsewhere in the tree and
// is only referred to. Neither the target nor the pin numbers are checked against fPinCount here.
GdtfPinPatch* GdtfGeometryWiringObject::AddPinPatch(GdtfGeometry* target, int64_t fromPin, int64_t toPin)
{
    fPinPatches.push_back(std::make_unique<GdtfPinPatch>(target, fromPin, toPin));
    return fPinPatches.back().get();
}

// Writes the electrical values of all component types, whatever fComponentType is. CheckAttributes
// lists the groups that do not belong to the type as optional, so they are still accepted when
// read again.
void GdtfGeometryWiringObject::WriteContent(const XmlNode& node)
{
    GdtfGeometry::WriteContent(node);
    node.SetAttribute("ComponentType", ConvertComponentType(fComponentType));
    node.SetAttribute("ConnectorType", fConnectorType);
    node.SetAttribute("SignalType", fSignalType);
    node.SetAttribute("PinCount", ConvertInteger(fPinCount));
    node.SetAttribute("SignalLayer", ConvertInteger(fSignalLayer));
    node.SetAttribute("Orientation", ConvertOrientation(fOrientation));
    node.SetAttribute("WireGroup", fWireGroup);
    node.SetAttribute("ElectricalPayLoad", ConvertDouble(fElectricalPayLoad));
    node.SetAttribute("VoltageRangeMin", ConvertDouble(fVoltageRangeMin));
    node.SetAttribute("VoltageRangeMax", ConvertDouble(fVoltageRangeMax));
    node.SetAttribute("FrequencyRangeMin", ConvertDouble(fFrequencyRangeMin));
    node.SetAttribute("FrequencyRangeMax", ConvertDouble(fFrequencyRangeMax));
    node.SetAttribute("CosPhi", ConvertDouble(fCosPhi));
    node.SetAttribute("MaxPayLoad", ConvertDouble(fMaxPayLoad));
    node.SetAttribute("Voltage", ConvertDouble(fVoltage));
    node.SetAttribute("FuseCurrent", ConvertDouble(fFuseCurrent));
    node.SetAttribute("FuseRating", ConvertFuseRating(fFuseRating));
    WriteListDirect(node, fPinPatches);
}

void GdtfGeometryWiringObject::ReadContent(const XmlNode& node)
{
    GdtfGeometry::ReadContent(node);
    // The default goes in before the conversion, so a text for which the converter stores nothing
    // leaves Input and not an older value. Orientation and FuseRating below follow the same
    // pattern with Left and B.
    fComponentType = eGdtfComponentType_Input;
    ConvertComponentType(node.GetAttribute("ComponentType"), node, fComponentType);
    fConnectorType = node.GetAttribute("ConnectorType");
    fSignalType = node.GetAttribute("SignalType");
    ConvertInteger(node.GetAttribute("PinCount"), node, fPinCount);
    ConvertInteger(node.GetAttribute("SignalLayer"), node, fSignalLayer);
    fOrientation = eGdtfOrientation_Left;
    ConvertOrientation(node.GetAttribute("Orientation"), node, fOrientation);
    fWireGroup = node.GetAttribute("WireGroup");
    ReadDoubleAttr(node, "ElectricalPayLoad", fElectricalPayLoad);
    ReadDoubleAttr(node, "VoltageRangeMin", fVoltageRangeMin);
    ReadDoubleAttr(node, "VoltageRangeMax", fVoltageRangeMax);
    ReadDoubleAttr(node, "FrequencyRangeMin", fFrequencyRangeMin);
    ReadDoubleAttr(node, "FrequencyRangeMax", fFrequencyRangeMax);
    ReadDoubleAttr(node, "CosPhi", fCosPhi);
    ReadDoubleAttr(node, "MaxPayLoad", fMaxPayLoad);
    ReadDoubleAttr(node, "Voltage", fVoltage);
    ReadDoubleAttr(node, "FuseCurrent", fFuseCurrent);
    fFuseRating = eGdtfFuseRating_B;
    ConvertFuseRating(node.GetAttribute("FuseRating"), node, fFuseRating);
    // A second pass over the children for the pin patches; the base traversal stepped over them on
    // purpose.
    ReadList(node, "", "PinPatch", fPinPatches, [] { return std::make_unique<GdtfPinPatch>(); });
}

// The required names depend on fComponentType, so the result fits the node only once ReadContent
// has stored the type.
void GdtfGeometryWiringObject::CheckAttributes(const XmlNode& node)
{
    TextList required{"Name", "Position", "ComponentType", "ConnectorType", "SignalType", "PinCount", "SignalLayer",
                      "Orientation", "WireGroup"};
    TextList optional{"Model"};
    const TextList consumer{"ElectricalPayLoad", "VoltageRangeMin", "VoltageRangeMax", "FrequencyRangeMin",
                            "FrequencyRangeMax", "CosPhi"};
    const TextList power{"MaxPayLoad", "Voltage"};
    const TextList fuse{"FuseCurrent", "FuseRating"};
    // Puts a whole group into exactly one of the two lists, so its names stay known to the check
    // even when the type does not need them. For a Consumer the 9 common names grow to 15
    // required, and Model with the power and fuse groups makes 5 optional. For an Input no group
    // is required, which gives 9 required and 11 optional.
    auto add = [&](const TextList& group, bool isRequired) {
        TextList& target = isRequired ? required : optional;
        target.insert(target.end(), group.begin(), group.end());
    };
    add(consumer, fComponentType == eGdtfComponentType_Consumer);
    add(power, fComponentType == eGdtfComponentType_PowerSource);
    add(fuse, fComponentType == eGdtfComponentType_Fuse);
    CheckNodeAttributes(node, required, optional);
}

void GdtfGeometryLamp::WriteContent(const XmlNode& node)
{
    GdtfGeometry::WriteContent(node);
    node.SetAttribute("LampType", ConvertLampType(fLampType));
    node.SetAttribute("PowerConsumption", ConvertDouble(fPowerConsumption));
    node.SetAttribute("LuminousFlux", ConvertDouble(fLuminousFlux));
    node.SetAttribute("ColorTemperature", ConvertDouble(fColorTemperature));
    node.SetAttribute("BeamAngle", ConvertDouble(fBeamAngle));
    node.SetAttribute("BeamRadius", ConvertDouble(fBeamRadius));
    node.SetAttribute("FieldAngle", ConvertDouble(fFieldAngle));
    node.SetAttribute("ThrowRatio", ConvertDouble(fThrowRatio));
    node.SetAttribute("RectangleRatio", ConvertDouble(fRectangleRatio));
    node.SetAttribute("BeamType", ConvertBeamType(fBeamType));
    node.SetAttribute("ColorRenderingIndex", ConvertInteger(fColorRenderingIndex));
    // The link to the emitter is written only when bound. Lamps name this attribute
    // EmitterSpectrum, while lasers use Emitter for theirs.
    if (fEmitter) node.SetAttribute("EmitterSpectrum", fEmitter->GetNodeReference());
}

void GdtfGeometryLamp::ReadContent(const XmlNode& node)
{
    GdtfGeometry::ReadContent(node);
    // Discharge, and Wash for the beam type below, stay in place if the converter stores no value.
    fLampType = eGdtfLampType_Discharge;
    ConvertLampType(node.GetAttribute("LampType"), node, fLampType);
    ReadDoubleAttr(node, "PowerConsumption", fPowerConsumption);
    ReadDoubleAttr(node, "LuminousFlux", fLuminousFlux);
    ReadDoubleAttr(node, "ColorTemperature", fColorTemperature);
    ReadDoubleAttr(node, "BeamAngle", fBeamAngle);
    ReadDoubleAttr(node, "BeamRadius", fBeamRadius);
    ReadDoubleAttr(node, "FieldAngle", fFieldAngle);
    ReadDoubleAttr(node, "ThrowRatio", fThrowRatio);
    ReadDoubleAttr(node, "RectangleRatio", fRectangleRatio);
    fBeamType = eGdtfBeamType_Wash;
    ConvertBeamType(node.GetAttribute("BeamType"), node, fBeamType);
    ConvertInteger(node.GetAttribute("ColorRenderingIndex"), node, fColorRenderingIndex);
    fUnresolvedEmitter = node.GetAttribute("EmitterSpectrum");
}

// Only Name and Position are required; all photometric values may be missing without an error
// being recorded by this check.
void GdtfGeometryLamp::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Position"},
                        {"LampType", "PowerConsumption", "LuminousFlux", "ColorTemperature", "BeamAngle",
                         "FieldAngle", "BeamRadius", "ThrowRatio", "RectangleRatio", "BeamType",
                         "ColorRenderingIndex", "Model", "EmitterSpectrum"});
}

void GdtfLaserProtocol::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
}

void GdtfLaserProtocol::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
}

void GdtfLaserProtocol::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name"}, {});
}

// Appends without looking for an existing entry, so the same name added twice is written twice.
// The laser owns the protocol that is returned.
GdtfLaserProtocol* GdtfGeometryLaser::CreateProtocol(const std::string& name)
{
    fProtocols.push_back(std::make_unique<GdtfLaserProtocol>(name));
    return fProtocols.back().get();
}

void GdtfGeometryLaser::WriteContent(const XmlNode& node)
{
    GdtfGeometry::WriteContent(node);
    node.SetAttribute("ColorType", ConvertLaserColorType(fColorType));
    node.SetAttribute("Color", ConvertDouble(fColor));
    node.SetAttribute("OutputStrength", ConvertDouble(fOutputStrength));
    if (fEmitter) node.SetAttribute("Emitter", fEmitter->GetNodeReference());
    node.SetAttribute("BeamDiameter", ConvertDouble(fBeamDiameter));
    node.SetAttribute("BeamDivergenceMin", ConvertDouble(fBeamDivergenceMin));
    node.SetAttribute("BeamDivergenceMax", ConvertDouble(fBeamDivergenceMax));
    node.SetAttribute("ScanAnglePan", ConvertDouble(fScanAnglePan));
    node.SetAttribute("ScanAngleTilt", ConvertDouble(fScanAngleTilt));
    node.SetAttribute("ScanSpeed", ConvertDouble(fScanSpeed));
    WriteListDirect(node, fProtocols);
}

void GdtfGeometryLaser::ReadContent(const XmlNode& node)
{
    GdtfGeometry::ReadContent(node);
    fColorType = eGdtfLaserColorType_RGB;
    ConvertLaserColorType(node.GetAttribute("ColorType"), node, fColorType);
    ReadDoubleAttr(node, "Color", fColor);
    ReadDoubleAttr(node, "OutputStrength", fOutputStrength);
    // Only the name is kept here; WriteContent goes by fEmitter, which stays as it was until the
    // reference is bound.
    fUnresolvedEmitter = node.GetAttribute("Emitter");
    ReadDoubleAttr(node, "BeamDiameter", fBeamDiameter);
    ReadDoubleAttr(node, "BeamDivergenceMin", fBeamDivergenceMin);
    ReadDoubleAttr(node, "BeamDivergenceMax", fBeamDivergenceMax);
    ReadDoubleAttr(node, "ScanAnglePan", fScanAnglePan);
    ReadDoubleAttr(node, "ScanAngleTilt", fScanAngleTilt);
    ReadDoubleAttr(node, "ScanSpeed", fScanSpeed);
    // Collects the Protocol children that the base traversal passed over without an error.
    ReadList(node, "", "Protocol", fProtocols, [] { return std::make_unique<GdtfLaserProtocol>(); });
}

// Emitter is optional, matching the writer, which leaves it out when none is bound.
void GdtfGeometryLaser::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node,
                        {"Name", "Position", "ColorType", "Color", "OutputStrength", "BeamDiameter",
                         "BeamDivergenceMin", "BeamDivergenceMax", "ScanAnglePan", "ScanAngleTilt", "ScanSpeed"},
                        {"Model", "Emitter"});
}

void GdtfGeometryStructure::WriteContent(const XmlNode& node)
{
    GdtfGeometry::WriteContent(node);
    // Without a link the name as read is kept, so an unresolved name is not lost.
    const std::string linked = fLinkedGeometry ? fLinkedGeometry->GetNodeReference() : fUnresolvedLinkedGeometry;
    // A bound link wins over the text that was read. The attribute is left out only when there is
    // neither a link nor a text.
    if (!linked.empty()) node.SetAttribute("LinkedGeometry", linked);
    node.SetAttribute("StructureType", ConvertStructureType(fStructureType));
    node.SetAttribute("CrossSectionType", ConvertCrossSectionType(fCrossSectionType));
    node.SetAttribute("CrossSectionHeight", ConvertDouble(fCrossSectionHeight));
    node.SetAttribute("CrossSectionWallThickness", ConvertDouble(fCrossSectionWallThickness));
    node.SetAttribute("TrussCrossSection", fTrussCrossSection);
}

void GdtfGeometryStructure::ReadContent(const XmlNode& node)
{
    GdtfGeometry::ReadContent(node);
    fUnresolvedLinkedGeometry = node.GetAttribute("LinkedGeometry");
    fStructureType = eGdtfStructureType_CenterLineBased;
    ConvertStructureType(node.GetAttribute("StructureType"), node, fStructureType);
    // TrussFramework is the starting value and also steers CheckAttributes: unless a Tube is read,
    // TrussCrossSection is the required name.
    fCrossSectionType = eGdtfCrossSectionType_TrussFramework;
    ConvertCrossSectionType(node.GetAttribute("CrossSectionType"), node, fCrossSectionType);
    ReadDoubleAttr(node, "CrossSectionHeight", fCrossSectionHeight);
    ReadDoubleAttr(node, "CrossSectionWallThickness", fCrossSectionWallThickness);
    fTrussCrossSection = node.GetAttribute("TrussCrossSection");
}

// The cross-section type decides which description of the profile is required, and the other one
// becomes optional because WriteContent writes both. A Tube needs height and wall thickness,
// giving 7 required and 2 optional names; otherwise there are 6 required and 3 optional. The type
// must have been read before this runs.
void GdtfGeometryStructure::CheckAttributes(const XmlNode& node)
{
    TextList required{"Name", "Position", "LinkedGeometry", "StructureType", "CrossSectionType"};
    TextList optional{"Model"};
    if (fCrossSectionType == eGdtfCrossSectionType_Tube) {
        required.insert(required.end(), {"CrossSectionHeight", "CrossSectionWallThickness"});
        optional.push_back("TrussCrossSection");
    } else {
        optional.insert(optional.end(), {"CrossSectionHeight", "CrossSectionWallThickness"});
        required.push_back("TrussCrossSection");
    }
    CheckNodeAttributes(node, required, optional);
}

namespace {
// The position in the array is the index into fCapacity, for example CapacityXX is read into and
// written from fCapacity[3]. Reordering the names would move values to other slots for all code
// that uses the array by index. The list must keep six entries, as the loops below run to 6.
const char* const kCapacity[6] = {"CapacityX", "CapacityY", "CapacityZ", "CapacityXX", "CapacityYY", "CapacityZZ"};
// Tied to fResistance by index in the same way, so ResistanceZ belongs to fResistance[2].
const char* const kResistance[6] = {"ResistanceX", "ResistanceY", "ResistanceZ", "ResistanceXX", "ResistanceYY", "ResistanceZZ"};
}  // namespace

// Rope values and resistances are both written for every support type; the check treats the set
// that does not fit the type as optional.
void GdtfGeometrySupport::WriteContent(const XmlNode& node)
{
    GdtfGeometry::WriteContent(node);
    node.SetAttribute("SupportType", ConvertSupportType(fSupportType));
    for (int i = 0; i < 6; ++i) node.SetAttribute(kCapacity[i], ConvertDouble(fCapacity[i]));
    node.SetAttribute("RopeCrossSection", fRopeCrossSection);
    node.SetAttribute("RopeOffset", ConvertVector(fRopeOffset));
    for (int i = 0; i < 6; ++i) node.SetAttribute(kResistance[i], ConvertDouble(fResistance[i]));
}

void GdtfGeometrySupport::ReadContent(const XmlNode& node)
{
    GdtfGeometry::ReadContent(node);
    // Rope is the value that remains if the converter stores none, and CheckAttributes then asks
    // for the rope attributes.
    fSupportType = eGdtfSupportType_Rope;
    ConvertSupportType(node.GetAttribute("SupportType"), node, fSupportType);
    for (int i = 0; i < 6; ++i) ReadDoubleAttr(node, kCapacity[i], fCapacity[i]);
    fRopeCrossSection = node.GetAttribute("RopeCrossSection");
    ConvertVector(node.GetAttribute("RopeOffset"), node, fRopeOffset);
    for (int i = 0; i < 6; ++i) ReadDoubleAttr(node, kResistance[i], fResistance[i]);
}

// Capacities are required for every support, while rope data and resistances swap places with the
// type. A Rope support has 3 + 6 + 2 = 11 required and 7 optional names; another type has 3 + 6 +
// 6 = 15 required and 3 optional. It reads fSupportType, so it has to run after ReadContent.
void GdtfGeometrySupport::CheckAttributes(const XmlNode& node)
{
    TextList required{"Name", "Position", "SupportType"};
    required.insert(required.end(), std::begin(kCapacity), std::end(kCapacity));
    TextList optional{"Model"};
    const TextList rope{"RopeCrossSection", "RopeOffset"};
    const TextList res(std::begin(kResistance), std::end(kResistance));
    if (fSupportType == eGdtfSupportType_Rope) {
        required.insert(required.end(), rope.begin(), rope.end());
        optional.insert(optional.end(), res.begin(), res.end());
    } else {
        optional.insert(optional.end(), rope.begin(), rope.end());
        required.insert(required.end(), res.begin(), res.end());
    }
    CheckNodeAttributes(node, required, optional);
}

}  // namespace SceneData
