/*
 * Writes and reads the macros of a fixture type as a tree of XML elements. A macro can hold a DMX
 * branch and a visual branch, each a list of steps, and each step holds values aimed at a channel
 * or channel function. Reading a value keeps its number and its target as text and leaves the
 * pointers alone, so linking has to follow as a separate step. Writing goes the other way and
 * takes the reference from the linked object.
 */
#include "mvr_gdtf/gdtf/gdtf_macros.h"

#include "mvr_gdtf/gdtf/gdtf_convert.h"
#include "mvr_gdtf/gdtf/gdtf_dmx.h"

namespace SceneData {

using namespace GdtfTextConvert;

void GdtfMacroDMXValue::WriteContent(const XmlNode& node)
{
    // A missing link is reported but does not end the write, which is why the lines below handle
    // null again.
    Check(fDMXChannel != nullptr, "fDMXChannel != nullptr");
    // The width matters because a number alone is ambiguous: 255 is full on a one-byte channel but
    // about 0.4 percent of a two-byte one. Without a channel one byte is assumed.
    const int32_t bytes = fDMXChannel ? fDMXChannel->GetChannelBitResolution() : 1;
    node.SetAttribute("Value", ConvertDmxValue(fValue, bytes));
    // Without a link the channel name as read is kept, so the required attribute stays.
    node.SetAttribute("DMXChannel", fDMXChannel ? fDMXChannel->GetNodeReference() : fChannelText);
}

void GdtfMacroDMXValue::ReadContent(const XmlNode& node)
{
    // The width needed to interpret the value belongs to the channel, which is still only a name
    // here, so both stay as text.
    fValueText = node.GetAttribute("Value");
    fChannelText = node.GetAttribute("DMXChannel");
}

void GdtfMacroDMXValue::CheckAttributes(const XmlNode& node)
{
    // The first list holds the required attributes and the second the optional ones.
    CheckNodeAttributes(node, {"Value", "DMXChannel"}, {});
}

GdtfMacroDMXValue* GdtfMacroDMXStep::AddValue(uint64_t value, GdtfDmxChannel* channel)
{
    fValues.push_back(std::make_unique<GdtfMacroDMXValue>(value, channel));
    // The pointer is taken from the list because the list is now the owner. It stays valid when
    // more values are added, since only the unique_ptr moves and not the object.
    return fValues.back().get();
}

void GdtfMacroDMXStep::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Duration", ConvertDouble(fDuration));
    WriteListDirect(node, fValues);
}

void GdtfMacroDMXStep::ReadContent(const XmlNode& node)
{
    ReadDoubleAttr(node, "Duration", fDuration);
    // The lambda supplies empty values to be filled from the elements found.
    ReadList(node, "", "MacroDMXValue", fValues, [] { return std::make_unique<GdtfMacroDMXValue>(); });
}

void GdtfMacroDMXStep::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {}, {"Duration"});
}

GdtfMacroDMXStep* GdtfMacroDMX::AddStep(double duration)
{
    fSteps.push_back(std::make_unique<GdtfMacroDMXStep>(duration));
    return fSteps.back().get();
}

void GdtfMacroDMX::WriteContent(const XmlNode& node)
{
    WriteListDirect(node, fSteps);
}

void GdtfMacroDMX::ReadContent(const XmlNode& node)
{
    ReadList(node, "", "MacroDMXStep", fSteps, [] { return std::make_unique<GdtfMacroDMXStep>(); });
}

void GdtfMacroVisualValue::WriteContent(const XmlNode& node)
{
    Check(fChannelFunctionRef != nullptr, "fChannelFunctionRef != nullptr");
    // The width is two steps away here, from function to owner channel to resolution. If either
    // link is null the value is written with one byte, but only a missing function is reported.
    GdtfDmxChannel* channel = fChannelFunctionRef ? fChannelFunctionRef->GetOwnerChannel() : nullptr;
    const int32_t bytes = channel ? channel->GetChannelBitResolution() : 1;
    node.SetAttribute("Value", ConvertDmxValue(fValue, bytes));
    node.SetAttribute("ChannelFunction", fChannelFunctionRef ? fChannelFunctionRef->GetNodeReference() : fFunctionText);
}

void GdtfMacroVisualValue::ReadContent(const XmlNode& node)
{
    fValueText = node.GetAttribute("Value");
    fFunctionText = node.GetAttribute("ChannelFunction");
}

void GdtfMacroVisualValue::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Value", "ChannelFunction"}, {});
}

GdtfMacroVisualValue* GdtfMacroVisualStep::AddVisualValue(uint64_t value, GdtfDmxChannelFunction* function)
{
    fValues.push_back(std::make_unique<GdtfMacroVisualValue>(value, function));
    return fValues.back().get();
}

void GdtfMacroVisualStep::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Duration", ConvertDouble(fDuration));
    node.SetAttribute("Fade", ConvertDouble(fFade));
    node.SetAttribute("Delay", ConvertDouble(fDelay));
    WriteListDirect(node, fValues);
}

void GdtfMacroVisualStep::ReadContent(const XmlNode& node)
{
    ReadDoubleAttr(node, "Duration", fDuration);
    ReadDoubleAttr(node, "Fade", fFade);
    ReadDoubleAttr(node, "Delay", fDelay);
    ReadList(node, "", "MacroVisualValue", fValues, [] { return std::make_unique<GdtfMacroVisualValue>(); });
}

void GdtfMacroVisualStep::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {}, {"Duration", "Fade", "Delay"});
}

GdtfMacroVisualStep* GdtfMacroVisual::AddVisualStep()
{
    // Takes no timing, unlike AddStep, so the caller sets duration, fade and delay on the returned
    // step.
    fSteps.push_back(std::make_unique<GdtfMacroVisualStep>());
    return fSteps.back().get();
}

void GdtfMacroVisual::WriteContent(const XmlNode& node)
{
    WriteListDirect(node, fSteps);
}

void GdtfMacroVisual::ReadContent(const XmlNode& node)
{
    ReadList(node, "", "MacroVisualStep", fSteps, [] { return std::make_unique<GdtfMacroVisualStep>(); });
}

void GdtfMacro::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    // The attribute is optional, so a macro without a link leaves it out, while the values above
    // fall back to their stored text because theirs is required.
    if (fChannelFunction) node.SetAttribute("ChannelFunction", fChannelFunction->GetNodeReference());
    if (fDMX) fDMX->AppendToNode(node);
    if (fVisual) fVisual->AppendToNode(node);
}

void GdtfMacro::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    fFunctionText = node.GetAttribute("ChannelFunction");
    // The branch object is made only when its element exists. A null branch thus means "not
    // present", and WriteContent then creates no empty element for it.
    if (XmlNode d = node.FindChild("MacroDMX")) {
        fDMX = std::make_unique<GdtfMacroDMX>();
        fDMX->ReadFromNode(d);
    }
    if (XmlNode v = node.FindChild("MacroVisual")) {
        fVisual = std::make_unique<GdtfMacroVisual>();
        fVisual->ReadFromNode(v);
    }
}

void GdtfMacro::CheckAttributes(const XmlNode& node)
{
    CheckNodeAttributes(node, {"Name"}, {"ChannelFunction"});
}

}  // namespace SceneData
