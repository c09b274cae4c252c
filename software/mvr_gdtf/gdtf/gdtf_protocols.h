/*
 * Declares the objects for the revision history and for the protocols a fixture type supports.
 * GdtfProtocols owns at most one object per protocol. Below it, the RDM branch goes from device to
 * software version to personality, and each personality points at a DMX mode that it does not own.
 * Art-Net and sACN share a base class with the port maps, while the other protocols carry no
 * fields here and count by their presence alone.
 */
#pragma once
// Revisions, user presets and the control protocols of a fixture type.

#include "mvr_gdtf/gdtf/gdtf_object.h"

#include <cstdint>

namespace SceneData {

// One entry of the revision history. The constructor takes text and date; the user id starts at 0
// and the modifier empty, to be set separately or read from the node.
class GdtfRevision : public GdtfObject {
public:
    GdtfRevision(const std::string& text = std::string(), const GdtfDateTime& date = GdtfDateTime())
        : fText(text), fDate(date)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfRevision; }
    std::string GetNodeName() const override { return "Revision"; }
    GDTF_TEXT(Text, fText)
    GDTF_PROP(GdtfDateTime, Date, fDate)
    GDTF_PROP(uint64_t, UserId, fUserId)
    GDTF_TEXT(ModifiedBy, fModifiedBy)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fText;
    GdtfDateTime fDate;
    uint64_t fUserId = 0;
    std::string fModifiedBy;
};

// Adds an object type and an element name to the base class and no data. Reading and writing are
// left to what GdtfObject does.
class GdtfUserPreset : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfUserPreset; }
    std::string GetNodeName() const override { return "FTPreset"; }
};

// Ties a personality number to a DMX mode. The link has two stages: reading stores the name of the
// mode, and the resolving pass sets the pointer. WriteContent prefers the pointer, so a mode
// renamed in between is written with its new name.
class GdtfDMXPersonality : public GdtfObject {
public:
    GdtfDMXPersonality(uint64_t value = 0, GdtfDmxMode* mode = nullptr) : fValue(value), fDmxMode(mode) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfDMXPersonality; }
    std::string GetNodeName() const override { return "DMXPersonality"; }
    GDTF_PROP(uint64_t, Value, fValue)
    GDTF_PROP(GdtfDmxMode*, DmxMode, fDmxMode)
    const std::string& GetUnresolvedDMXMode() const { return fUnresolvedDmxMode; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;

private:
    uint64_t fValue;
    // The mode name as it stood in the file. It is written back when no mode could be linked.
    std::string fUnresolvedDmxMode;
    // Not owned. Null until it is resolved or set, and also after a look-up that found no mode of
    // that name.
    GdtfDmxMode* fDmxMode;
};

// One software version of the device with the personalities it offers. The version is a number
// that is written as hexadecimal text.
class GdtfSoftwareVersionID : public GdtfObject {
public:
    explicit GdtfSoftwareVersionID(uint64_t value = 0) : fValue(value) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfSoftwareVersionID; }
    std::string GetNodeName() const override { return "SoftwareVersionID"; }
    GDTF_PROP(uint64_t, Value, fValue)
    const OwnedList<GdtfDMXPersonality>& GetDMXPersonalityArray() const { return fPersonalities; }
    // Always appends, without looking for an existing personality of the same value.
    GdtfDMXPersonality* AddDMXPersonality(uint64_t value, GdtfDmxMode* mode);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;

private:
    uint64_t fValue;
    OwnedList<GdtfDMXPersonality> fPersonalities;
};

// The RDM identity of the fixture: manufacturer, device model and the known software versions. The
// resolving pass starts from here to link each personality to its mode.
class GdtfFTRDM : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfFTRDM; }
    std::string GetNodeName() const override { return "FTRDM"; }
    GDTF_PROP(uint64_t, ManufacturerID, fManufacturerId)
    GDTF_PROP(uint64_t, DeviceModelID, fDeviceModelId)
    const OwnedList<GdtfSoftwareVersionID>& GetSoftwareVersionIDs() const { return fSoftwareVersions; }
    GdtfSoftwareVersionID* AddSoftwareVersionID(uint64_t value);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    uint64_t fManufacturerId = 0;
    uint64_t fDeviceModelId = 0;
    OwnedList<GdtfSoftwareVersionID> fSoftwareVersions;
};

// One port map, a key with its value. Both are unsigned 32-bit numbers and default to 0, so the
// list reader can make an empty map and fill it.
class GdtfMap : public GdtfObject {
public:
    GdtfMap(uint32_t key = 0, uint32_t value = 0) : fKey(key), fValue(value) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfMap; }
    std::string GetNodeName() const override { return "Map"; }
    GDTF_PROP(uint32_t, Key, fKey)
    GDTF_PROP(uint32_t, Value, fValue)

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    uint32_t fKey, fValue;
};

// Art-Net and sACN carry the same list of port maps.
class GdtfMapProtocol : public GdtfObject {
public:
    const OwnedList<GdtfMap>& GetMapArray() const { return fMaps; }
    // Appends the pair as given: an equal key already in the list is neither replaced nor
    // reported. The returned map is owned by this object.
    GdtfMap* AddMap(uint32_t key, uint32_t value);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;

private:
    OwnedList<GdtfMap> fMaps;
};

// Only the object type and the element name differ from sACN; the maps are read and written by the
// base class.
class GdtfArtNet : public GdtfMapProtocol {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfArtNet; }
    std::string GetNodeName() const override { return "Art-Net"; }
};

class GdtfsAcn : public GdtfMapProtocol {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfsAcn; }
    std::string GetNodeName() const override { return "sACN"; }
};

// Has no fields, so the existence of the object is the whole information. GdtfProtocols makes one
// when it finds the element, and declares no Create method for this or the three protocols below.
class GdtfKiNET : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfKiNET; }
    std::string GetNodeName() const override { return "KiNET"; }
};

class GdtfPosiStageNet : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfPosiStageNet; }
    std::string GetNodeName() const override { return "PosiStageNet"; }
};

class GdtfOpenSoundControl : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfOpenSoundControl; }
    std::string GetNodeName() const override { return "OpenSoundControl"; }
};

class GdtfCITP : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfCITP; }
    std::string GetNodeName() const override { return "CITP"; }
};

// Holds one slot for each protocol. A null slot means that the fixture type does not list that
// protocol, so each getter may return null and callers have to test for it, as
// ResolveRdmPersonalities does.
class GdtfProtocols : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfProtocols; }
    std::string GetNodeName() const override { return "Protocols"; }
    GdtfFTRDM* GetRDM() const { return fRDM.get(); }
    GdtfArtNet* GetArtNet() const { return fArtNet.get(); }
    GdtfsAcn* GetSACN() const { return fSACN.get(); }
    GdtfKiNET* GetKiNET() const { return fKiNET.get(); }
    GdtfPosiStageNet* GetPosiStageNet() const { return fPosiStageNet.get(); }
    GdtfOpenSoundControl* GetOpenSoundControl() const { return fOSC.get(); }
    GdtfCITP* GetCITP() const { return fCITP.get(); }
    // The Create methods put a new, empty object into the slot and return it. The slot keeps the
    // ownership.
    GdtfFTRDM* CreateFTRDM();
    GdtfArtNet* CreateArtNet();
    GdtfsAcn* CreateSACN();

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::unique_ptr<GdtfFTRDM> fRDM;
    std::unique_ptr<GdtfArtNet> fArtNet;
    std::unique_ptr<GdtfsAcn> fSACN;
    std::unique_ptr<GdtfKiNET> fKiNET;
    std::unique_ptr<GdtfPosiStageNet> fPosiStageNet;
    std::unique_ptr<GdtfOpenSoundControl> fOSC;
    std::unique_ptr<GdtfCITP> fCITP;
};

}  // namespace SceneData
