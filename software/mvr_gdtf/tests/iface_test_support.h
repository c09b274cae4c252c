/*
 * Flattens scenes and fixture types, read through the interface calls alone, into tab-separated
 * lines in the format of a Python reference script. WalkScene steps through the layers and hands
 * each to WalkChildren, which recurses into groups and passes a fixture's resolved type to
 * WalkFixtureType. They append to one string in document order, indenting two more spaces per
 * level, so order and indent carry the hierarchy. ReferenceWalk obtains the script's text through
 * CommandOutput. TempFolder gives a test its disk space, and BuildSmallFixtureType fills a fixture
 * type with known content.
 */
#pragma once
// Helpers of the interface tests: a private folder, the walk of an MVR file or
// a GDTF fixture type through the interfaces only, and a small fixture type
// built through them.

#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace IfaceTest {

using namespace MvrGdtf;

// Owns its directory: created in the constructor, deleted with its contents in the destructor. An
// empty path means creation failed.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp"))
                              + "/iface_test_XXXXXX";
        // mkdtemp overwrites the six X characters in place, hence the mutable string.
        fPath = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        // Deleting entries needs write permission on their directory, so chmod runs first in case
        // a test made one read-only. The semicolon lets rm run even if chmod fails.
        if (!fPath.empty())
            std::system(("chmod -R u+w '" + fPath + "'; rm -rf '" + fPath + "'").c_str());
    }
    // A copy would delete the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return fPath; }
    std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

// Standard output of a command; empty when it fails.
inline std::string CommandOutput(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // Here status stays untouched. A command that starts but exits nonzero still returns whatever
    // it printed.
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    // This is the raw wait status, not the exit code: on Linux exit code 2 arrives as 512. Zero
    // still means success.
    const int rc = ::pclose(pipe);
    if (status)
        *status = rc;
    return out;
}

inline std::string ReferenceWalk(const std::string& path, int* status = nullptr)
{
    // KEL_TEST_SOURCE_DIR must be a string literal, since it is joined to its neighbours at
    // compile time.
    return CommandOutput("python3 '" KEL_TEST_SOURCE_DIR "/tests/iface_reference_walk.py' '" + path + "'", status);
}

// The braced-less upper-case text of an id, bytes in the order the words hold them.
inline std::string UuidText(const UuidValue& id)
{
    const uint32_t words[4] = {id.a, id.b, id.c, id.d};
    std::string text;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        // Takes the lowest byte of each word first: a = 0x04030201 prints as 01020304. Byte 5 is
        // word 1 shifted right by 8. The mask keeps the text at two digits, which with the
        // terminator fills hex.
        std::snprintf(hex, sizeof(hex), "%02X", (words[i / 4] >> (8 * (i % 4))) & 0xFF);
        text += hex;
    }
    return text;
}

// Joins the channel's offsets from coarse to uber with commas. Zero marks an unused byte and ends
// the list, so 1, 2, 0, 0 gives "1,2" and a channel with no coarse offset gives an empty string.
inline std::string Offsets(IGdtfDmxChannel* channel)
{
    uint16_t parts[4] = {};
    channel->GetCoarse(parts[0]);
    channel->GetFine(parts[1]);
    channel->GetUltra(parts[2]);
    channel->GetUber(parts[3]);
    std::string out;
    for (uint16_t p : parts) {
        if (p == 0)
            break;
        out += (out.empty() ? "" : ",") + std::to_string(p);
    }
    return out;
}

// Fixture type, modes and channels, in the reference walk's line format.
inline void WalkFixtureType(IGdtfFixture* fixture, const std::string& indent, std::string& out)
{
    out += indent + "TYPE\t" + fixture->GetName() + "\t" + fixture->GetManufacturer() + "\n";
    size_t modes = 0;
    fixture->GetDmxModeCount(modes);
    for (size_t m = 0; m < modes; ++m) {
        RefPtr<IGdtfDmxMode> mode;
        if (fixture->GetDmxModeAt(m, &mode) != 0)
            continue;
        size_t channels = 0;
        mode->GetDmxChannelCount(channels);
        // Counts channel objects, not DMX slots: a 16-bit channel adds one.
        out += indent + "MODE\t" + mode->GetName() + "\t" + std::to_string(channels) + "\n";
        for (size_t c = 0; c < channels; ++c) {
            RefPtr<IGdtfDmxChannel> channel;
            mode->GetDmxChannelAt(c, &channel);
            int32_t dmxBreak = 0;
            channel->GetDmxBreak(dmxBreak);
            RefPtr<IGdtfGeometry> geometry;
            // Without a geometry the name is empty, but the column stays, so later fields keep
            // their position.
            const std::string geometryName = channel->GetGeometry(&geometry) == 0 ? geometry->GetName() : "";
            size_t logical = 0;
            channel->GetLogicalChannelCount(logical);
            out += indent + "CH\t" + std::to_string(dmxBreak) + "\t" + Offsets(channel) + "\t" + geometryName + "\t"
                   + std::to_string(logical) + "\n";
        }
    }
}

// Visits siblings in order and descends only into groups. Objects of other kinds print nothing,
// and neither they nor fixtures have their children visited.
inline void WalkChildren(IMediaRessourceVectorInterface* file, ISceneObj* container, const std::string& indent,
                         std::string& out)
{
    RefPtr<ISceneObj> child;
    if (file->GetFirstChild(container, &child) != 0)
        return;
    while (child) {
        ESceneObjType type;
        child->GetType(type);
        UuidValue id;
        child->GetGuid(id);
        if (type == ESceneObjType::Group) {
            out += indent + "GROUP\t" + child->GetName() + "\t" + UuidText(id) + "\n";
            WalkChildren(file, child, indent + "  ", out);
        } else if (type == ESceneObjType::Fixture) {
            std::string addresses;
            size_t count = 0;
            child->GetAddressCount(count);
            for (size_t i = 0; i < count; ++i) {
                DmxAddressValue a;
                child->GetAddressAt(i, a);
                // Break 0 at address 1 and break 1 at address 513 give "0:1 1:513".
                addresses += (i ? " " : "") + std::to_string(a.breakId) + ":" + std::to_string(a.address);
            }
            out += indent + "FIXTURE\t" + child->GetName() + "\t" + UuidText(id) + "\t" + child->GetGdtfSpec() + "\t"
                   + child->GetGdtfMode() + "\t" + addresses + "\n";
            RefPtr<IGdtfFixture> fixtureType;
            // A fixture whose type cannot be resolved keeps its own line and just has no type
            // lines below it.
            if (child->GetGdtfFixture(&fixtureType) == 0)
                WalkFixtureType(fixtureType, indent + "  ", out);
        }
        // The current child is the input of the call, so the result goes into a separate pointer
        // and replaces it afterwards.
        RefPtr<ISceneObj> next;
        const MvrResult r = file->GetNextObject(child, &next);
        child = next;
        if (r != 0)
            break;
    }
}

// Layers, groups, fixtures and their fixture types, in the reference walk's format.
inline std::string WalkScene(IMediaRessourceVectorInterface* file)
{
    std::string out;
    RefPtr<ISceneObj> layer;
    if (file->GetFirstLayer(&layer) != 0)
        return out;
    while (layer) {
        UuidValue id;
        layer->GetGuid(id);
        out += std::string("LAYER\t") + layer->GetName() + "\t" + UuidText(id) + "\n";
        WalkChildren(file, layer, "  ", out);
        RefPtr<ISceneObj> next;
        // The result code is not checked here; the loop ends when next stays null.
        file->GetNextObject(layer, &next);
        layer = next;
    }
    return out;
}

inline TransformMatrixValue Identity() { return TransformMatrixValue(); }

// A small fixture type: a base with a beam "Head" (model height 0.25), an
// attribute "Dimmer", mode "Standard" with one 8-bit channel and mode
// "Extended" with a 16-bit and an 8-bit channel.
inline void BuildSmallFixtureType(IGdtfFixture* f)
{
    RefPtr<IGdtfModel> model;
    f->CreateModel("Body", &model);
    model->SetHeight(0.25);
    RefPtr<IGdtfGeometry> base, head;
    f->CreateGeometry(9, "Base", model, Identity(), &base);
    base->CreateInternalGeometry(15, "Head", model, Identity(), &head);
    // Built from the outside in: the group creates the feature, which the attribute is then linked
    // to.
    RefPtr<IGdtfFeatureGroup> group;
    f->CreateFeatureGroup("Dimmer", "Dimmer", &group);
    RefPtr<IGdtfFeature> feature;
    group->CreateFeature("Dimmer", &feature);
    RefPtr<IGdtfAttribute> dimmer;
    f->CreateAttribute("Dimmer", "Dim", &dimmer);
    dimmer->SetFeature(feature);

    // A fine offset of 0 means none. "Extended" thus uses offsets 1 and 2 for its first channel
    // and 3 for its second.
    const struct
    {
        const char* mode;
        std::vector<std::pair<uint16_t, uint16_t>> channels;  // coarse, fine
    } modes[] = {{"Standard", {{1, 0}}}, {"Extended", {{1, 2}, {3, 0}}}};
    for (const auto& m : modes) {
        RefPtr<IGdtfDmxMode> mode;
        f->CreateDmxMode(m.mode, &mode);
        // The mode is rooted at the base, while its channels are created on the head beneath it.
        mode->SetGeometry(base);
        for (const auto& c : m.channels) {
            RefPtr<IGdtfDmxChannel> channel;
            mode->CreateDmxChannel(head, &channel);
            channel->SetCoarse(c.first);
            if (c.second)
                channel->SetFine(c.second);
            RefPtr<IGdtfDmxLogicalChannel> logical;
            channel->CreateLogicalChannel(dimmer, &logical);
            RefPtr<IGdtfDmxChannelFunction> function;
            logical->CreateChannelFunction("Dim", &function);
        }
    }
}

}  // namespace IfaceTest
