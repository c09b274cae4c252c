/*
 * Moves revisions and protocol settings between objects and XML nodes. Each WriteContent has a
 * ReadContent that takes up the same attributes, and lists of children are handled by shared
 * helpers that get a factory for new elements. GdtfProtocols sits on top and treats each protocol
 * as an optional single child: a filled slot is written, and a child found in the file fills its
 * slot. The DMX mode of a personality is read as a name only and becomes a pointer in the later
 * resolving pass.
 */
#include "mvr_gdtf/gdtf/gdtf_protocols.h"

#include "mvr_gdtf/gdtf/gdtf_convert.h"
#include "mvr_gdtf/gdtf/gdtf_dmx.h"

namespace SceneData {

using namespace GdtfTextConvert;

void GdtfRevision::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Text", fText);
    node.SetAttribute("Date", ConvertDate(fDate));
    // The id is unsigned but is converted as a signed number, so an id of 2^63 or more goes
    // through the cast as a negative one. The cast in ReadContent turns the sign back.
    node.SetAttribute("UserID", ConvertInteger(static_cast<int64_t>(fUserId)));
    node.SetAttribute("ModifiedBy", fModifiedBy);
}

void GdtfRevision::ReadContent(const XmlNode& node)
{
    fText = node.GetAttribute("Text");
    ConvertDate(node.GetAttribute("Date"), node, fDate);
    // Starts from the present id and is copied back only when the conversion reports success, so
    // an absent or unreadable UserID leaves fUserId unchanged.
    int64_t user = static_cast<int64_t>(fUserId);
    if (ConvertInteger(node.GetAttribute("UserID"), node, user)) fUserId = static_cast<uint64_t>(user);
    fModifiedBy = node.GetAttribute("ModifiedBy");
}

void GdtfRevision::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Date"}, {"Text", "UserID", "ModifiedBy"});
}

void GdtfDMXPersonality::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Value", ConvertHex(fValue));
    // Without a link the name as read is written back, so nothing of the file is lost.
    node.SetAttribute("DMXMode", fDmxMode ? fDmxMode->GetName() : fUnresolvedDmxMode);
}

void GdtfDMXPersonality::ReadContent(const XmlNode& node)
{
    ConvertHex(node.GetAttribute("Value"), node, fValue);
    // Keeps just the name. The modes may not be known yet at this point, so the pointer is set by
    // ResolveRdmPersonalities after the whole description has been read.
    fUnresolvedDmxMode = node.GetAttribute("DMXMode");
}

GdtfDMXPersonality* GdtfSoftwareVersionID::AddDMXPersonality(uint64_t value, GdtfDmxMode* mode)
{
    // The new personality is owned by the list, while the mode is only pointed to and has to
    // outlive it. The returned pointer stays valid as the list grows, since the list holds
    // pointers and not the objects.
    fPersonalities.push_back(std::make_unique<GdtfDMXPersonality>(value, mode));
    return fPersonalities.back().get();
}

void GdtfSoftwareVersionID::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Value", ConvertHex(fValue));
    WriteListDirect(node, fPersonalities);
}

void GdtfSoftwareVersionID::ReadContent(const XmlNode& node)
{
    ConvertHex(node.GetAttribute("Value"), node, fValue);
    // The factory makes an element with value 0, which its own ReadContent then fills from the
    // child node.
    ReadList(node, "", "DMXPersonality", fPersonalities, [] { return std::make_unique<GdtfDMXPersonality>(); });
}

GdtfSoftwareVersionID* GdtfFTRDM::AddSoftwareVersionID(uint64_t value)
{
    fSoftwareVersions.push_back(std::make_unique<GdtfSoftwareVersionID>(value));
    return fSoftwareVersions.back().get();
}

void GdtfFTRDM::WriteContent(const XmlNode& node)
{
    node.SetAttribute("ManufacturerID", ConvertHex(fManufacturerId));
    node.SetAttribute("DeviceModelID", ConvertHex(fDeviceModelId));
    WriteListDirect(node, fSoftwareVersions);
}

void GdtfFTRDM::ReadContent(const XmlNode& node)
{
    ConvertHex(node.GetAttribute("ManufacturerID"), node, fManufacturerId);
    ConvertHex(node.GetAttribute("DeviceModelID"), node, fDeviceModelId);
    ReadList(node, "", "SoftwareVersionID", fSoftwareVersions, [] { return std::make_unique<GdtfSoftwareVersionID>(); });
}

void GdtfFTRDM::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"ManufacturerID", "DeviceModelID"}, {});
}

void GdtfMap::WriteContent(const XmlNode& node)
{
    // Widening to 64 bits keeps the whole unsigned range positive: 4294967295 is written as such
    // and not as -1.
    node.SetAttribute("Key", ConvertInteger(static_cast<int64_t>(fKey)));
    node.SetAttribute("Value", ConvertInteger(static_cast<int64_t>(fValue)));
}

void GdtfMap::ReadContent(const XmlNode& node)
{
    ConvertInteger(node.GetAttribute("Key"), node, fKey);
    ConvertInteger(node.GetAttribute("Value"), node, fValue);
}

void GdtfMap::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Key", "Value"}, {});
}

GdtfMap* GdtfMapProtocol::AddMap(uint32_t key, uint32_t value)
{
    fMaps.push_back(std::make_unique<GdtfMap>(key, value));
    return fMaps.back().get();
}

void GdtfMapProtocol::WriteContent(const XmlNode& node)
{
    WriteListDirect(node, fMaps);
}

void GdtfMapProtocol::ReadContent(const XmlNode& node)
{
    ReadList(node, "", "Map", fMaps, [] { return std::make_unique<GdtfMap>(); });
}

GdtfFTRDM* GdtfProtocols::CreateFTRDM()
{
    // A second call replaces the object and destroys the former one, so pointers taken from GetRDM
    // or from an earlier call are no longer valid. The two methods below behave the same way.
    fRDM = std::make_unique<GdtfFTRDM>();
    return fRDM.get();
}

GdtfArtNet* GdtfProtocols::CreateArtNet()
{
    fArtNet = std::make_unique<GdtfArtNet>();
    return fArtNet.get();
}

GdtfsAcn* GdtfProtocols::CreateSACN()
{
    fSACN = std::make_unique<GdtfsAcn>();
    return fSACN.get();
}

void GdtfProtocols::WriteContent(const XmlNode& node)
{
    // An empty slot writes nothing, so a protocol that was absent on reading stays absent on
    // writing. The elements come out in this fixed order, whatever their order was in the file.
    if (fRDM) fRDM->AppendToNode(node);
    if (fArtNet) fArtNet->AppendToNode(node);
    if (fSACN) fSACN->AppendToNode(node);
    if (fKiNET) fKiNET->AppendToNode(node);
    if (fPosiStageNet) fPosiStageNet->AppendToNode(node);
    if (fOSC) fOSC->AppendToNode(node);
    if (fCITP) fCITP->AppendToNode(node);
}

namespace {
// Fills a slot from the child of the given name. If there is no such child the slot keeps what it
// held; otherwise a fresh object replaces it before the child is read, so nothing of an earlier
// object is mixed in.
template <class T>
void ReadSingle(const XmlNode& node, const char* name, std::unique_ptr<T>& slot)
{
    XmlNode child = node.FindChild(name);
    if (!child) return;
    slot = std::make_unique<T>();
    slot->ReadFromNode(child);
}
}  // namespace

void GdtfProtocols::ReadContent(const XmlNode& node)
{
    // Each text has to equal the GetNodeName of the slot's class, hyphen included as in Art-Net.
    // If the two differed, an element written by WriteContent would not be found again here.
    ReadSingle(node, "FTRDM", fRDM);
    ReadSingle(node, "Art-Net", fArtNet);
    ReadSingle(node, "sACN", fSACN);
    ReadSingle(node, "KiNET", fKiNET);
    ReadSingle(node, "PosiStageNet", fPosiStageNet);
    ReadSingle(node, "OpenSoundControl", fOSC);
    ReadSingle(node, "CITP", fCITP);
}

void GdtfProtocols::CheckAttributes(const XmlNode& node)
{
    // Both lists are empty because this element holds children only; nothing here reads or writes
    // an attribute on it.
    CheckNodeAttributes(node, {}, {});
}

}  // namespace SceneData
