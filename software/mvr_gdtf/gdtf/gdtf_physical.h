/*
 * Models the physical part of a fixture type as a tree of objects, each standing for one XML
 * element. GdtfPhysicalDescriptions is the root and owns the rest through lists; emitters and
 * filters own measurements, which in turn own their points. A class gives its object type and
 * element name, and overrides protected hooks that move its fields to and from a node. Elements
 * that are referred to by name return that name from GetNodeReference, and the resolving pass of
 * the fixture uses such names to find the objects.
 */
#pragma once
// Physical descriptions: emitters, filters, measurements, colour spaces, gamuts,
// DMX profiles, colour rendering groups and connectors.

#include "mvr_gdtf/gdtf/gdtf_object.h"

#include <cstdint>

namespace SceneData {

// One pair of wavelength and energy within a measurement. Both values start at 0, so a point made
// in code carries no data until its setters have been called.
class GdtfMeasurementPoint : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfMeasurementPoint; }
    std::string GetNodeName() const override { return "MeasurementPoint"; }
    GDTF_PROP(double, WaveLength, fWaveLength)
    GDTF_PROP(double, Energy, fEnergy)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    double fWaveLength = 0, fEnergy = 0;
};

// One measurement of an emitter or of a filter. Both kinds share this class and the flag given at
// construction tells them apart. There is no default constructor, so whoever fills a list of
// measurements has to decide the kind for each new object.
class GdtfMeasurement : public GdtfObject {
public:
    explicit GdtfMeasurement(bool forFilter) : fForFilter(forFilter) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfMeasurement; }
    std::string GetNodeName() const override { return "Measurement"; }
    GDTF_PROP(double, Physical, fPhysical)
    GDTF_PROP(double, LuminousIntensity, fLuminousIntensity)
    GDTF_PROP(double, Transmission, fTransmission)
    GDTF_PROP(EGdtfInterpolationTo, InterpolationTo, fInterpolationTo)
    const OwnedList<GdtfMeasurementPoint>& GetMeasurementPoints() const { return fPoints; }
    GdtfMeasurementPoint* CreateMeasurementPoint();

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;

private:
    double fPhysical = 0, fLuminousIntensity = 0, fTransmission = 0;
    EGdtfInterpolationTo fInterpolationTo = eGdtfInterpolationTo_Linear;
    // Const, so the kind is fixed for the lifetime of the object. It also rules out the implicit
    // assignment operators of the class.
    const bool fForFilter;
    // Owns the points. The getter hands the list out as const, which stops a caller from adding or
    // removing points but not from changing the one an element refers to.
    OwnedList<GdtfMeasurementPoint> fPoints;
};

// A light source with its colour and its measurements. It can't be made without a name and a
// colour, because the name is the key by which lamps, lasers and channel functions are linked to
// it.
class GdtfPhysicalEmitter : public GdtfObject {
public:
    GdtfPhysicalEmitter(const std::string& name, const CieColor& color) : fName(name), fColor(color) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfPhysicalEmitter; }
    std::string GetNodeName() const override { return "Emitter"; }
    // The resolving pass indexes emitters by this text in lower case. Where two emitters share a
    // name, the first in the list is the one that gets linked.
    std::string GetNodeReference() override { return fName; }
    GDTF_TEXT(Name, fName)
    GDTF_PROP(CieColor, Color, fColor)
    GDTF_PROP(double, DominantWaveLength, fDominantWaveLength)
    GDTF_TEXT(DiodePart, fDiodePart)
    const OwnedList<GdtfMeasurement>& GetMeasurements() const { return fMeasurements; }
    GdtfMeasurement* CreateMeasurement();

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    CieColor fColor;
    double fDominantWaveLength = 0;
    std::string fDiodePart;
    OwnedList<GdtfMeasurement> fMeasurements;
};

// A filter with its colour and measurements, linked by name from wheel slots and channel
// functions. Unlike the emitter, it does not override CheckAttributes.
class GdtfFilter : public GdtfObject {
public:
    // The defaults allow an empty filter to be made first and filled from a node later.
    GdtfFilter(const std::string& name = std::string(), const CieColor& color = CieColor()) : fName(name), fColor(color) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfFilter; }
    std::string GetNodeName() const override { return "Filter"; }
    std::string GetNodeReference() override { return fName; }
    GDTF_TEXT(Name, fName)
    GDTF_PROP(CieColor, Color, fColor)
    const OwnedList<GdtfMeasurement>& GetMeasurements() const { return fMeasurements; }
    GdtfMeasurement* CreateMeasurement();

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;

private:
    std::string fName;
    CieColor fColor;
    OwnedList<GdtfMeasurement> fMeasurements;
};

// A colour space, given by a mode together with three primaries and a white point. The mode and
// the four colours are separate fields: setting a primary leaves the mode as it was, and choosing
// a mode through its setter is a separate call.
class GdtfColorSpace : public GdtfObject {
public:
    // A space made without arguments is unnamed sRGB. The embedded main space of
    // GdtfPhysicalDescriptions starts out this way.
    GdtfColorSpace(const std::string& name = std::string(), EGdtfColorSpace mode = eGdtfColorSpace_sRGB)
        : fMode(mode), fName(name)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfColorSpace; }
    std::string GetNodeName() const override { return "ColorSpace"; }
    std::string GetNodeReference() override { return fName; }
    GDTF_PROP(EGdtfColorSpace, ColorSpace, fMode)
    GDTF_TEXT(Name, fName)
    CieColor GetRed() const;
    CieColor GetGreen() const;
    CieColor GetBlue() const;
    CieColor GetWhitePoint() const;
    void SetRed(const CieColor& c) { fRed = c; }
    void SetGreen(const CieColor& c) { fGreen = c; }
    void SetBlue(const CieColor& c) { fBlue = c; }
    void SetWhitePoint(const CieColor& c) { fWhitePoint = c; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    EGdtfColorSpace fMode;
    std::string fName;
    CieColor fRed, fGreen, fBlue, fWhitePoint;
};

// A named gamut, described by a list of colour points. Channel functions refer to it by name.
class GdtfGamut : public GdtfObject {
public:
    explicit GdtfGamut(const std::string& name = std::string()) : fName(name) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfGamut; }
    std::string GetNodeName() const override { return "Gamut"; }
    std::string GetNodeReference() override { return fName; }
    GDTF_TEXT(Name, fName)
    const std::vector<CieColor>& GetPoints() const { return fPoints; }
    // Appends a copy at the end. The order of the calls is the order of the points, and equal
    // points are kept, as nothing here sorts or compares them.
    void AddPoint(const CieColor& c) { fPoints.push_back(c); }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    std::vector<CieColor> fPoints;
};

// One section of a DMX profile: a DMX percentage and four coefficients that belong to it.
class GdtfPoint : public GdtfObject {
public:
    // The coefficients come highest index first, from cfc3 down to cfc0. The five arguments are
    // all doubles, so a swapped order compiles without a word.
    GdtfPoint(double dmxPercentage = 0, double cfc3 = 0, double cfc2 = 0, double cfc1 = 0, double cfc0 = 0)
        : fDMXPercentage(dmxPercentage), fCFC3(cfc3), fCFC2(cfc2), fCFC1(cfc1), fCFC0(cfc0)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfPoint; }
    std::string GetNodeName() const override { return "Point"; }
    GDTF_PROP(double, DMXPercentage, fDMXPercentage)
    GDTF_PROP(double, CFC3, fCFC3)
    GDTF_PROP(double, CFC2, fCFC2)
    GDTF_PROP(double, CFC1, fCFC1)
    GDTF_PROP(double, CFC0, fCFC0)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    double fDMXPercentage, fCFC3, fCFC2, fCFC1, fCFC0;
};

// A named curve made of points. Channel functions and sub-channel sets are linked to it by name
// during the resolving pass.
class GdtfDMXProfile : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfDMXProfile; }
    std::string GetNodeName() const override { return "DMXProfile"; }
    std::string GetNodeReference() override { return fName; }
    GDTF_TEXT(Name, fName)
    const OwnedList<GdtfPoint>& GetPointArray() const { return fPoints; }
    GdtfPoint* CreatePoint(double dmxPercentage, double cfc3, double cfc2, double cfc1, double cfc0);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    OwnedList<GdtfPoint> fPoints;
};

// One colour sample with its rendering index. A new object stands for sample CES01 with an index
// of 100 until it is read or set.
class GdtfCRI : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfCRI; }
    std::string GetNodeName() const override { return "CRI"; }
    GDTF_PROP(EGdtfColorSample, ColorSample, fColorSample)
    GDTF_PROP(uint8_t, ColorRenderingIndex, fColorRenderingIndex)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    EGdtfColorSample fColorSample = eGdtfColorSample_CES01;
    uint8_t fColorRenderingIndex = 100;
};

// The rendering indices that belong to one colour temperature. The class declares no public method
// for adding an entry; the list is handed out as const.
class GdtfCRIGroup : public GdtfObject {
public:
    // Explicit, so that a bare number is not taken for a group by conversion. Without an argument
    // the temperature is 6000.
    explicit GdtfCRIGroup(double colorTemperature = 6000) : fColorTemperature(colorTemperature) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfCRIGroup; }
    std::string GetNodeName() const override { return "CRIGroup"; }
    GDTF_PROP(double, ColorTemperature, fColorTemperature)
    const OwnedList<GdtfCRI>& GetCRIArray() const { return fCRIs; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    double fColorTemperature;
    OwnedList<GdtfCRI> fCRIs;
};

// A connector of the fixture with its type, DMX break, gender and length. The constructor takes
// the two texts; the three numbers start at 0 and have to be set on their own.
class GdtfConnector : public GdtfObject {
public:
    GdtfConnector(const std::string& name = std::string(), const std::string& type = std::string())
        : fName(name), fType(type)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfConnector; }
    std::string GetNodeName() const override { return "Connector"; }
    std::string GetNodeReference() override { return fName; }
    GDTF_TEXT(Name, fName)
    GDTF_TEXT(Type, fType)
    GDTF_PROP(uint32_t, DmxBreak, fDmxBreak)
    GDTF_PROP(int32_t, Gender, fGender)
    GDTF_PROP(double, Length, fLength)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    std::string fType;
    uint32_t fDmxBreak = 0;
    int32_t fGender = 0;
    double fLength = 0;
};

// Root of the physical data and owner of everything below it. The Create methods take the values
// that the new element needs from the start, such as the first point of a gamut.
class GdtfPhysicalDescriptions : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfPhysicalDescriptions; }
    std::string GetNodeName() const override { return "PhysicalDescriptions"; }

    // Points to a member held by value, so the result is never null and stays valid as long as
    // this object does.
    GdtfColorSpace* GetColorSpace() { return &fColorSpace; }
    // The resolving pass looks up the colour space of a channel function in this list alone. The
    // main space from GetColorSpace is not part of it.
    const OwnedList<GdtfColorSpace>& GetAdditionalColorSpaceArray() const { return fAdditionalColorSpaces; }
    const OwnedList<GdtfGamut>& GetGamutArray() const { return fGamuts; }
    const OwnedList<GdtfPhysicalEmitter>& GetPhysicalEmitterArray() const { return fEmitters; }
    const OwnedList<GdtfFilter>& GetFilterArray() const { return fFilters; }
    const OwnedList<GdtfDMXProfile>& GetDmxProfileArray() const { return fDmxProfiles; }
    const OwnedList<GdtfCRIGroup>& GetCRIGroupArray() const { return fCRIGroups; }
    const OwnedList<GdtfConnector>& GetConnectorArray() const { return fConnectors; }
    GDTF_PROP(double, OperatingTemperatureLow, fOperatingTemperatureLow)
    GDTF_PROP(double, OperatingTemperatureHigh, fOperatingTemperatureHigh)
    GDTF_PROP(double, Weight, fWeight)
    GDTF_PROP(double, LegHeight, fLegHeight)

    GdtfPhysicalEmitter* CreateEmitter(const std::string& name, const CieColor& color);
    GdtfFilter* CreateFilter(const std::string& name, const CieColor& color);
    GdtfColorSpace* CreateAdditionalColorSpace(const std::string& name, EGdtfColorSpace mode);
    GdtfGamut* CreateGamut(const std::string& name, const CieColor& firstPoint);
    GdtfDMXProfile* CreateDMXProfile();
    GdtfCRIGroup* CreateCRIGroup(double colorTemperature);
    GdtfConnector* CreateConnector(const std::string& name, const std::string& type);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;

private:
    GdtfColorSpace fColorSpace;
    OwnedList<GdtfColorSpace> fAdditionalColorSpaces;
    OwnedList<GdtfGamut> fGamuts;
    OwnedList<GdtfPhysicalEmitter> fEmitters;
    OwnedList<GdtfFilter> fFilters;
    OwnedList<GdtfDMXProfile> fDmxProfiles;
    OwnedList<GdtfCRIGroup> fCRIGroups;
    OwnedList<GdtfConnector> fConnectors;
    double fOperatingTemperatureLow = 0;
    // The temperatures start as a range from 0 to 40, while weight and leg height start at 0.
    double fOperatingTemperatureHigh = 40;
    double fWeight = 0;
    double fLegHeight = 0;
};

}  // namespace SceneData
