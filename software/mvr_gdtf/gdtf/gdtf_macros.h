/*
 * Holds a macro as a tree: the macro owns at most one DMX part and one visual part, each part owns
 * a list of steps, and each step owns a list of values. The leaves pair a number with a borrowed
 * pointer to a channel or channel function. Reading and writing enter through ReadFromNode and
 * AppendToNode of the base, which call the protected overrides declared here. Raw pointers handed
 * out by the getters stay owned by the tree.
 */
#pragma once
// Macros of a DMX mode: DMX steps of channel values and visual steps of function values.

#include "mvr_gdtf/gdtf/gdtf_object.h"

#include <cstdint>

namespace SceneData {

class GdtfMacroDMXValue : public GdtfObject {
public:
    // The channel is only pointed to, so it must stay alive for as long as anyone follows the
    // pointer.
    GdtfMacroDMXValue(uint64_t value = 0, GdtfDmxChannel* channel = nullptr) : fValue(value), fDMXChannel(channel) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfMacroDMXValue; }
    std::string GetNodeName() const override { return "MacroDMXValue"; }
    GDTF_PROP(uint64_t, DmxValue, fValue)
    GDTF_PROP(GdtfDmxChannel*, DMXChannel, fDMXChannel)
    const std::string& GetUnresolvedValue() const { return fValueText; }
    const std::string& GetUnresolvedDMXChannel() const { return fChannelText; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    // SetDmxValue stores only the number, so this text does not follow a value set in code. The
    // same holds for fChannelText and SetDMXChannel.
    std::string fValueText;
    uint64_t fValue;
    std::string fChannelText;
    GdtfDmxChannel* fDMXChannel;
};

class GdtfMacroDMXStep : public GdtfObject {
public:
    // Explicit, so a bare number is not silently converted to a step.
    explicit GdtfMacroDMXStep(double duration = 0) : fDuration(duration) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfMacroDMXStep; }
    std::string GetNodeName() const override { return "MacroDMXStep"; }
    GDTF_PROP(double, Duration, fDuration)
    const OwnedList<GdtfMacroDMXValue>& GetDMXValueArray() const { return fValues; }
    GdtfMacroDMXValue* AddValue(uint64_t value, GdtfDmxChannel* channel);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    double fDuration;
    // GetDMXValueArray returns this list by reference: a caller sees values added later, and its
    // iterators may break when the list grows.
    OwnedList<GdtfMacroDMXValue> fValues;
};

// Overrides no CheckAttributes, so the empty one of the base runs when this element is read.
class GdtfMacroDMX : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfMacroDMX; }
    std::string GetNodeName() const override { return "MacroDMX"; }
    // Builds a new vector on each call. Steps added later are missing from it, but its pointers
    // last as long as the steps do, since growth of fSteps moves only the unique_ptrs.
    std::vector<GdtfMacroDMXStep*> GetStepArray() const { return PointersOf(fSteps); }
    GdtfMacroDMXStep* AddStep(double duration);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;

private:
    OwnedList<GdtfMacroDMXStep> fSteps;
};

class GdtfMacroVisualValue : public GdtfObject {
public:
    GdtfMacroVisualValue(uint64_t value = 0, GdtfDmxChannelFunction* function = nullptr)
        : fValue(value), fChannelFunctionRef(function)
    {
    }
    EGdtfObjectType GetObjectType() const override { return eGdtfMacroVisualValue; }
    std::string GetNodeName() const override { return "MacroVisualValue"; }
    GDTF_PROP(uint64_t, DmxValue, fValue)
    GDTF_PROP(GdtfDmxChannelFunction*, ChannelFunctionRef, fChannelFunctionRef)
    const std::string& GetUnresolvedValue() const { return fValueText; }
    const std::string& GetUnresolvedChannelFunction() const { return fFunctionText; }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fValueText;
    uint64_t fValue;
    std::string fFunctionText;
    // Not owned, and null by default.
    GdtfDmxChannelFunction* fChannelFunctionRef;
};

class GdtfMacroVisualStep : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfMacroVisualStep; }
    std::string GetNodeName() const override { return "MacroVisualStep"; }
    GDTF_PROP(double, Duration, fDuration)
    GDTF_PROP(double, Fade, fFade)
    GDTF_PROP(double, Delay, fDelay)
    const OwnedList<GdtfMacroVisualValue>& GetVisualValueArray() const { return fValues; }
    GdtfMacroVisualValue* AddVisualValue(uint64_t value, GdtfDmxChannelFunction* function);

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    // A new visual step has duration 1, whereas a DMX step built without an argument has 0.
    double fDuration = 1, fFade = 0, fDelay = 0;
    OwnedList<GdtfMacroVisualValue> fValues;
};

class GdtfMacroVisual : public GdtfObject {
public:
    EGdtfObjectType GetObjectType() const override { return eGdtfMacroVisual; }
    std::string GetNodeName() const override { return "MacroVisual"; }
    std::vector<GdtfMacroVisualStep*> GetStepArray() const { return PointersOf(fSteps); }
    GdtfMacroVisualStep* AddVisualStep();

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;

private:
    OwnedList<GdtfMacroVisualStep> fSteps;
};

// Has a name but does not override GetNodeReference, so a call to that ends in the StopLine of the
// base.
class GdtfMacro : public GdtfObject {
public:
    explicit GdtfMacro(const std::string& name = std::string()) : fName(name) {}
    EGdtfObjectType GetObjectType() const override { return eGdtfMacro; }
    // AppendToNode creates the element under this name and ReadFromNode compares with it, so a
    // change here alters the file format.
    std::string GetNodeName() const override { return "FTMacro"; }
    GDTF_TEXT(Name, fName)
    GDTF_PROP(GdtfDmxChannelFunction*, ChannelFunction, fChannelFunction)
    const std::string& GetUnresolvedChannelFunction() const { return fFunctionText; }
    // Null when the macro has no such part; the same goes for the visual one.
    GdtfMacroDMX* GetMacroDMX() const { return fDMX.get(); }
    GdtfMacroVisual* GetMacroVisual() const { return fVisual.get(); }
    // Takes ownership and destroys the part held before, so pointers got from GetMacroDMX go
    // stale. Passing null removes the part.
    void SetMacroDMX(std::unique_ptr<GdtfMacroDMX> part) { fDMX = std::move(part); }
    void SetMacroVisual(std::unique_ptr<GdtfMacroVisual> part) { fVisual = std::move(part); }

protected:
    void WriteContent(const XmlNode& node) override;
    void ReadContent(const XmlNode& node) override;
    void CheckAttributes(const XmlNode& node) override;

private:
    std::string fName;
    GdtfDmxChannelFunction* fChannelFunction = nullptr;
    std::string fFunctionText;
    std::unique_ptr<GdtfMacroDMX> fDMX;
    std::unique_ptr<GdtfMacroVisual> fVisual;
};

}  // namespace SceneData
