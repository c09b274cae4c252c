/*
 * Maps the physical data of a fixture type, such as emitters, filters, colour spaces, profiles and
 * connectors, to XML and back. The descriptions object owns the lists and passes reading and
 * writing down to the entries, which do the same for their own children. Create methods append an
 * entry and return a raw pointer that the list goes on owning. Reading appends to the lists
 * without clearing them, so an object should be read only once. Attribute names must agree between
 * the write, read and check methods of a class, or written data would be lost or reported.
 */
#include "mvr_gdtf/gdtf/gdtf_physical.h"

#include "mvr_gdtf/gdtf/gdtf_convert.h"

namespace SceneData {

using namespace GdtfTextConvert;

void GdtfMeasurementPoint::WriteContent(const XmlNode& node)
{
    node.SetAttribute("WaveLength", ConvertDouble(fWaveLength));
    node.SetAttribute("Energy", ConvertDouble(fEnergy));
}

void GdtfMeasurementPoint::ReadContent(const XmlNode& node)
{
    ReadDoubleAttr(node, "WaveLength", fWaveLength);
    ReadDoubleAttr(node, "Energy", fEnergy);
}

void GdtfMeasurementPoint::CheckAttributes(const XmlNode& node)
{
    // Both are required: a point without a wavelength or an energy is reported, though it stays in
    // the list.
    CheckNodeAttributes(node, {"WaveLength", "Energy"}, {});
}

GdtfMeasurementPoint* GdtfMeasurement::CreateMeasurementPoint()
{
    // The list holds unique_ptrs, so the returned pointer stays valid when later points make the
    // vector grow.
    fPoints.push_back(std::make_unique<GdtfMeasurementPoint>());
    return fPoints.back().get();
}

void GdtfMeasurement::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Physical", ConvertDouble(fPhysical));
    // The flag is given at construction and decides which quantity goes out: transmission for a
    // filter, luminous intensity for an emitter.
    if (fForFilter)
        node.SetAttribute("Transmission", ConvertDouble(fTransmission));
    else
        node.SetAttribute("LuminousIntensity", ConvertDouble(fLuminousIntensity));
    node.SetAttribute("InterpolationTo", ConvertInterpolationTo(fInterpolationTo));
    WriteListDirect(node, fPoints);
}

void GdtfMeasurement::ReadContent(const XmlNode& node)
{
    ReadDoubleAttr(node, "Physical", fPhysical);
    // Read for both kinds, while Transmission is read only for a filter.
    ReadDoubleAttr(node, "LuminousIntensity", fLuminousIntensity);
    if (fForFilter) ReadDoubleAttr(node, "Transmission", fTransmission);
    // Linear is set beforehand, so it is what remains if the converter stores nothing.
    fInterpolationTo = eGdtfInterpolationTo_Linear;
    ConvertInterpolationTo(node.GetAttribute("InterpolationTo"), node, fInterpolationTo);
    // The empty container name makes ReadList look at direct children of this element, matching
    // WriteListDirect above.
    ReadList(node, "", "MeasurementPoint", fPoints, [] { return std::make_unique<GdtfMeasurementPoint>(); });
}

GdtfMeasurement* GdtfPhysicalEmitter::CreateMeasurement()
{
    // Must be false, as in the list read in ReadContent; with true, an emitter's measurements
    // would be written with Transmission.
    fMeasurements.push_back(std::make_unique<GdtfMeasurement>(false));
    return fMeasurements.back().get();
}

void GdtfPhysicalEmitter::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Color", ConvertColor(fColor));
    node.SetAttribute("DominantWaveLength", ConvertDouble(fDominantWaveLength));
    node.SetAttribute("DiodePart", fDiodePart);
    WriteListDirect(node, fMeasurements);
}

void GdtfPhysicalEmitter::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    // Called even when the attribute is absent, unlike in GdtfFilter, where an empty text is
    // skipped. Color is a required attribute here.
    ConvertColor(node.GetAttribute("Color"), node, fColor);
    ReadDoubleAttr(node, "DominantWaveLength", fDominantWaveLength);
    fDiodePart = node.GetAttribute("DiodePart");
    ReadList(node, "", "Measurement", fMeasurements, [] { return std::make_unique<GdtfMeasurement>(false); });
}

void GdtfPhysicalEmitter::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Color"}, {"DominantWaveLength", "DiodePart"});
}

GdtfMeasurement* GdtfFilter::CreateMeasurement()
{
    // True marks the measurement as belonging to a filter; ReadContent has to create them the same
    // way.
    fMeasurements.push_back(std::make_unique<GdtfMeasurement>(true));
    return fMeasurements.back().get();
}

void GdtfFilter::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Color", ConvertColor(fColor));
    WriteListDirect(node, fMeasurements);
}

void GdtfFilter::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    const std::string color = node.GetAttribute("Color");
    // An absent or empty Color keeps the colour the filter was constructed with and never reaches
    // the converter.
    if (!color.empty()) ConvertColor(color, node, fColor);
    ReadList(node, "", "Measurement", fMeasurements, [] { return std::make_unique<GdtfMeasurement>(true); });
}

namespace {
// Returns the fixed colour of a predefined mode, or the stored one for Custom and any other value.
// For sRGB and index 1 the result is {0.3, 0.6, 71.52}, whatever the stored green holds. The index
// is not checked and must lie in 0 to 3, in the row order of the tables.
CieColor ByMode(EGdtfColorSpace mode, const CieColor& stored, int which)
{
    // rows: red, green, blue, white point
    static const CieColor kSrgb[4] = {{0.64, 0.33, 21.26}, {0.3, 0.6, 71.52}, {0.15, 0.06, 7.22}, {0.3127, 0.329, 100}};
    static const CieColor kPro[4] = {{0.7347, 0.2653, 100}, {0.1596, 0.8404, 100}, {0.0366, 0.0001, 100}, {0.3457, 0.3585, 100}};
    // Differs from the table above only in the second number of blue and in the white point.
    static const CieColor kAnsi[4] = {{0.7347, 0.2653, 100}, {0.1596, 0.8404, 100}, {0.0366, 0.001, 100}, {0.4254, 0.4044, 100}};
    switch (mode) {
    case eGdtfColorSpace_sRGB: return kSrgb[which];
    case eGdtfColorSpace_ProPhoto: return kPro[which];
    case eGdtfColorSpace_ANSI: return kAnsi[which];
    default: return stored;
    }
}
}  // namespace

// The getters go through the mode, so a stored colour shows only in a mode without a table. It is
// not overwritten by the mode and reappears on a switch back to Custom.
CieColor GdtfColorSpace::GetRed() const { return ByMode(fMode, fRed, 0); }
CieColor GdtfColorSpace::GetGreen() const { return ByMode(fMode, fGreen, 1); }
CieColor GdtfColorSpace::GetBlue() const { return ByMode(fMode, fBlue, 2); }
CieColor GdtfColorSpace::GetWhitePoint() const { return ByMode(fMode, fWhitePoint, 3); }

void GdtfColorSpace::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Mode", ConvertColorSpace(fMode));
    // Other modes fix their colours by name alone, so writing the stored ones would add values
    // that the getters do not return.
    if (fMode == eGdtfColorSpace_Custom) {
        node.SetAttribute("Red", ConvertColor(fRed));
        node.SetAttribute("Green", ConvertColor(fGreen));
        node.SetAttribute("Blue", ConvertColor(fBlue));
        node.SetAttribute("WhitePoint", ConvertColor(fWhitePoint));
    }
}

void GdtfColorSpace::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    // Must come before the colours, because the mode decides whether they are read at all.
    ConvertColorSpace(node.GetAttribute("Mode"), node, fMode);
    if (fMode == eGdtfColorSpace_Custom) {
        ConvertColor(node.GetAttribute("Red"), node, fRed);
        ConvertColor(node.GetAttribute("Green"), node, fGreen);
        ConvertColor(node.GetAttribute("Blue"), node, fBlue);
        ConvertColor(node.GetAttribute("WhitePoint"), node, fWhitePoint);
    }
}

void GdtfColorSpace::CheckAttributes(const XmlNode& node)
{
    // The colours are listed for every mode, so a file that gives them beside a predefined mode
    // gets no error, although ReadContent ignores them there.
    CheckNodeAttributes(node, {}, {"Red", "Green", "Blue", "WhitePoint", "Mode", "Name"});
}

void GdtfGamut::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    // All points go into one attribute as a single text, so unlike a profile a gamut has no child
    // elements.
    node.SetAttribute("Points", ConvertColorArray(fPoints));
}

void GdtfGamut::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    ConvertColorArray(node.GetAttribute("Points"), node, fPoints);
}

void GdtfGamut::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name", "Points"}, {});
}

void GdtfPoint::WriteContent(const XmlNode& node)
{
    node.SetAttribute("DMXPercentage", ConvertDouble(fDMXPercentage));
    node.SetAttribute("CFC3", ConvertDouble(fCFC3));
    node.SetAttribute("CFC2", ConvertDouble(fCFC2));
    node.SetAttribute("CFC1", ConvertDouble(fCFC1));
    node.SetAttribute("CFC0", ConvertDouble(fCFC0));
}

void GdtfPoint::ReadContent(const XmlNode& node)
{
    // Each number is read on its own, so an absent one does not affect the others. None is
    // required by the check below.
    ReadDoubleAttr(node, "DMXPercentage", fDMXPercentage);
    ReadDoubleAttr(node, "CFC3", fCFC3);
    ReadDoubleAttr(node, "CFC2", fCFC2);
    ReadDoubleAttr(node, "CFC1", fCFC1);
    ReadDoubleAttr(node, "CFC0", fCFC0);
}

void GdtfPoint::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {}, {"DMXPercentage", "CFC3", "CFC2", "CFC1", "CFC0"});
}

// The coefficients run from CFC3 down to CFC0. All five parameters are doubles, so swapped
// arguments would compile without a warning.
GdtfPoint* GdtfDMXProfile::CreatePoint(double dmxPercentage, double cfc3, double cfc2, double cfc1, double cfc0)
{
    fPoints.push_back(std::make_unique<GdtfPoint>(dmxPercentage, cfc3, cfc2, cfc1, cfc0));
    return fPoints.back().get();
}

void GdtfDMXProfile::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    WriteListDirect(node, fPoints);
}

void GdtfDMXProfile::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    // Points are kept in document order and are not sorted by percentage here.
    ReadList(node, "", "Point", fPoints, [] { return std::make_unique<GdtfPoint>(); });
}

void GdtfDMXProfile::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {}, {"Name"});
}

void GdtfCRI::WriteContent(const XmlNode& node)
{
    node.SetAttribute("CES", ConvertColorSample(fColorSample));
    node.SetAttribute("ColorRenderingIndex", ConvertInteger(fColorRenderingIndex));
}

void GdtfCRI::ReadContent(const XmlNode& node)
{
    ConvertColorSample(node.GetAttribute("CES"), node, fColorSample);
    ConvertInteger(node.GetAttribute("ColorRenderingIndex"), node, fColorRenderingIndex);
}

void GdtfCRI::CheckAttributes(const XmlNode& node)
{
    // Both are optional, so a CRI element without attributes is accepted without an error.
    CheckNodeAttributes(node, {}, {"CES", "ColorRenderingIndex"});
}

void GdtfCRIGroup::WriteContent(const XmlNode& node)
{
    node.SetAttribute("ColorTemperature", ConvertDouble(fColorTemperature));
    WriteListDirect(node, fCRIs);
}

void GdtfCRIGroup::ReadContent(const XmlNode& node)
{
    ReadDoubleAttr(node, "ColorTemperature", fColorTemperature);
    // Entries are appended as they come; a colour sample that occurs twice yields two entries.
    ReadList(node, "", "CRI", fCRIs, [] { return std::make_unique<GdtfCRI>(); });
}

void GdtfCRIGroup::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {}, {"ColorTemperature"});
}

void GdtfConnector::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("Type", fType);
    // The cast hands the converter a signed 64-bit value, whatever the type of fDmxBreak.
    node.SetAttribute("DMXBreak", ConvertInteger(static_cast<int64_t>(fDmxBreak)));
    node.SetAttribute("Gender", ConvertInteger(fGender));
    node.SetAttribute("Length", ConvertDouble(fLength));
}

void GdtfConnector::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    fType = node.GetAttribute("Type");
    ConvertInteger(node.GetAttribute("DMXBreak"), node, fDmxBreak);
    ConvertInteger(node.GetAttribute("Gender"), node, fGender);
    ReadDoubleAttr(node, "Length", fLength);
}

void GdtfConnector::CheckAttributes(const XmlNode& node)
{
    // A connector without a name or type is reported; the other three may be missing.
    CheckNodeAttributes(node, {"Name", "Type"}, {"DMXBreak", "Gender", "Length"});
}

// Names are not checked for duplicates, neither here nor in the Create methods below, so a caller
// that needs unique names has to see to it.
GdtfPhysicalEmitter* GdtfPhysicalDescriptions::CreateEmitter(const std::string& name, const CieColor& color)
{
    fEmitters.push_back(std::make_unique<GdtfPhysicalEmitter>(name, color));
    return fEmitters.back().get();
}

GdtfFilter* GdtfPhysicalDescriptions::CreateFilter(const std::string& name, const CieColor& color)
{
    fFilters.push_back(std::make_unique<GdtfFilter>(name, color));
    return fFilters.back().get();
}

GdtfColorSpace* GdtfPhysicalDescriptions::CreateAdditionalColorSpace(const std::string& name, EGdtfColorSpace mode)
{
    fAdditionalColorSpaces.push_back(std::make_unique<GdtfColorSpace>(name, mode));
    return fAdditionalColorSpaces.back().get();
}

GdtfGamut* GdtfPhysicalDescriptions::CreateGamut(const std::string& name, const CieColor& firstPoint)
{
    fGamuts.push_back(std::make_unique<GdtfGamut>(name));
    // A gamut made in code starts with one point. ReadContent creates its gamuts without one, so
    // they hold only what the Points attribute gives.
    fGamuts.back()->AddPoint(firstPoint);
    return fGamuts.back().get();
}

GdtfDMXProfile* GdtfPhysicalDescriptions::CreateDMXProfile()
{
    fDmxProfiles.push_back(std::make_unique<GdtfDMXProfile>());
    return fDmxProfiles.back().get();
}

GdtfCRIGroup* GdtfPhysicalDescriptions::CreateCRIGroup(double colorTemperature)
{
    fCRIGroups.push_back(std::make_unique<GdtfCRIGroup>(colorTemperature));
    return fCRIGroups.back().get();
}

GdtfConnector* GdtfPhysicalDescriptions::CreateConnector(const std::string& name, const std::string& type)
{
    fConnectors.push_back(std::make_unique<GdtfConnector>(name, type));
    return fConnectors.back().get();
}

void GdtfPhysicalDescriptions::WriteContent(const XmlNode& node)
{
    // The main colour space is a member, not a list entry, and is written directly under this
    // element. It is tied to its element like any object, so writing the same descriptions twice
    // fails the check in AppendToNode.
    fColorSpace.AppendToNode(node);
    // A container element is created even when its list is empty, so the output has the same
    // skeleton for each fixture type.
    WriteListInContainer(node, "AdditionalColorSpaces", fAdditionalColorSpaces);
    WriteListInContainer(node, "Gamuts", fGamuts);
    WriteListInContainer(node, "Filters", fFilters);
    WriteListInContainer(node, "Emitters", fEmitters);
    WriteListInContainer(node, "DMXProfiles", fDmxProfiles);
    WriteListInContainer(node, "CRIs", fCRIGroups);
    WriteListInContainer(node, "Connectors", fConnectors);
    XmlNode props = node.CreateChild("Properties");
    // By now the colour space and the lists are written; only the properties are dropped.
    if (!props) return;
    XmlNode temp = props.CreateChild("OperatingTemperature");
    temp.SetAttribute("Low", ConvertDouble(fOperatingTemperatureLow));
    temp.SetAttribute("High", ConvertDouble(fOperatingTemperatureHigh));
    props.CreateChild("Weight").SetAttribute("Value", ConvertDouble(fWeight));
    props.CreateChild("LegHeight").SetAttribute("Value", ConvertDouble(fLegHeight));
}

void GdtfPhysicalDescriptions::ReadContent(const XmlNode& node)
{
    XmlNode cs = node.FindChild("ColorSpace");
    // Without this element the colour space keeps the state it was constructed with.
    if (cs) fColorSpace.ReadFromNode(cs);
    // The entries share the element name ColorSpace with the main one; only the container tells
    // them apart.
    ReadList(node, "AdditionalColorSpaces", "ColorSpace", fAdditionalColorSpaces, [] { return std::make_unique<GdtfColorSpace>(); });
    ReadList(node, "Gamuts", "Gamut", fGamuts, [] { return std::make_unique<GdtfGamut>(); });
    ReadList(node, "Filters", "Filter", fFilters, [] { return std::make_unique<GdtfFilter>(); });
    ReadList(node, "Emitters", "Emitter", fEmitters,
             [] { return std::make_unique<GdtfPhysicalEmitter>(std::string(), WhiteEmitterColor()); });
    ReadList(node, "DMXProfiles", "DMXProfile", fDmxProfiles, [] { return std::make_unique<GdtfDMXProfile>(); });
    // 6000 is the starting colour temperature, which ReadDoubleAttr leaves in place for a group
    // without that attribute.
    ReadList(node, "CRIs", "CRIGroup", fCRIGroups, [] { return std::make_unique<GdtfCRIGroup>(6000); });
    ReadList(node, "Connectors", "Connector", fConnectors, [] { return std::make_unique<GdtfConnector>(); });
    XmlNode props = node.FindChild("Properties");
    if (props) {
        // Each property is looked up separately, so a missing one leaves its own members unchanged
        // and does not keep the others from being read.
        if (XmlNode t = props.FindChild("OperatingTemperature")) {
            ReadDoubleAttr(t, "Low", fOperatingTemperatureLow);
            ReadDoubleAttr(t, "High", fOperatingTemperatureHigh);
        }
        if (XmlNode w = props.FindChild("Weight")) ReadDoubleAttr(w, "Value", fWeight);
        if (XmlNode l = props.FindChild("LegHeight")) ReadDoubleAttr(l, "Value", fLegHeight);
    }
}

}  // namespace SceneData
