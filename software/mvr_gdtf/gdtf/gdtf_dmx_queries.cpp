// Address queries of a DMX mode: the breaks it uses and its footprint in one break.

#include "mvr_gdtf/gdtf/gdtf_dmx.h"
#include "mvr_gdtf/gdtf/gdtf_geometry.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace SceneData {

namespace {

// Visits a geometry and everything below it; each geometry is visited once.
template <class Visit>
void WalkSubtree(GdtfGeometry* root, Visit visit)
{
    if (!root) return;
    std::vector<GdtfGeometry*> stack{root};
    while (!stack.empty()) {
        GdtfGeometry* g = stack.back();
        stack.pop_back();
        for (const auto& c : g->GetInternalGeometries()) stack.push_back(c.get());
        visit(g);
    }
}

void AddSlots(const GdtfDmxChannel& c, uint16_t base, std::set<uint16_t>& addresses)
{
    if (c.GetCoarse() == 0 && c.GetFine() == 0 && c.GetUltra() == 0 && c.GetUber() == 0) return;
    const uint16_t slots[4] = {c.GetCoarse(), c.GetFine(), c.GetUltra(), c.GetUber()};
    const int32_t n = c.GetChannelBitResolution();
    for (int32_t i = 0; i < n && i < 4; ++i) addresses.insert(static_cast<uint16_t>(slots[i] + base));
}

}  // namespace

std::vector<int32_t> GdtfDmxMode::CollectUsedBreaks() const
{
    std::vector<GdtfGeometryReference*> references;
    if (fGeometry) {
        // References may lead back into a geometry that holds them: every geometry is taken once.
        std::unordered_set<GdtfGeometry*> seen;
        std::vector<GdtfGeometry*> stack{fGeometry};
        while (!stack.empty()) {
            GdtfGeometry* g = stack.back();
            stack.pop_back();
            if (!seen.insert(g).second) continue;
            for (const auto& c : g->GetInternalGeometries()) stack.push_back(c.get());
            if (g->GetObjectType() == eGdtfGeometryReference) {
                auto* ref = static_cast<GdtfGeometryReference*>(g);
                references.push_back(ref);
                if (ref->GetLinkedGeometry()) stack.push_back(ref->GetLinkedGeometry());
            }
        }
    }
    std::vector<int32_t> breaks;
    auto add = [&breaks](int32_t b) {
        if (std::find(breaks.begin(), breaks.end(), b) == breaks.end()) breaks.push_back(b);
    };
    for (const auto& c : fChannels) {
        if (c->GetDmxBreak() != 0) {
            add(c->GetDmxBreak());
            continue;
        }
        for (GdtfGeometryReference* ref : references) {
            if (ref->GetLinkedGeometry() == c->GetGeomRef() && !ref->GetBreaks().empty())
                add(ref->GetBreaks().back()->GetDmxBreak());
        }
    }
    std::sort(breaks.begin(), breaks.end());
    return breaks;
}

uint16_t GdtfDmxMode::ComputeBreakFootprint(int32_t dmxBreak) const
{
    const auto used = CollectUsedBreaks();
    if (std::find(used.begin(), used.end(), dmxBreak) == used.end()) return 0;

    std::unordered_map<const GdtfGeometry*, std::vector<const GdtfDmxChannel*>> byGeometry;
    for (const auto& c : fChannels) byGeometry[c->GetGeomRef()].push_back(c.get());
    auto channelsOf = [&byGeometry](const GdtfGeometry* g) -> const std::vector<const GdtfDmxChannel*>& {
        static const std::vector<const GdtfDmxChannel*> kNone;
        auto it = byGeometry.find(g);
        return it == byGeometry.end() ? kNone : it->second;
    };

    std::set<uint16_t> addresses;
    WalkSubtree(fGeometry, [&](GdtfGeometry* g) {
        for (const GdtfDmxChannel* c : channelsOf(g))
            if (c->GetDmxBreak() == dmxBreak) AddSlots(*c, 0, addresses);
        if (g->GetObjectType() != eGdtfGeometryReference) return;
        auto* ref = static_cast<GdtfGeometryReference*>(g);
        GdtfGeometry* target = ref->GetLinkedGeometry();
        if (!target) return;  // an unresolved reference places nothing
        const auto& refBreaks = ref->GetBreaks();

        bool hasOverwrite = false;
        WalkSubtree(target, [&](GdtfGeometry* s) {
            for (const GdtfDmxChannel* c : channelsOf(s))
                if (c->GetDmxBreak() == 0) hasOverwrite = true;
        });
        // Channels written for a break take the reference's Break of that DMXBreak number; its
        // last Break serves the Overwrite channels, and them alone where it gives more than one.
        // A reference without a Break for the break places nothing of it.
        const size_t numbered = hasOverwrite && refBreaks.size() > 1 ? refBreaks.size() - 1 : refBreaks.size();
        for (size_t k = 0; k < numbered; ++k) {
            if (refBreaks[k]->GetDmxBreak() != dmxBreak) continue;
            const uint16_t base = static_cast<uint16_t>(refBreaks[k]->GetDmxAddress() - 1);
            WalkSubtree(target, [&](GdtfGeometry* s) {
                for (const GdtfDmxChannel* c : channelsOf(s))
                    if (c->GetDmxBreak() == dmxBreak) AddSlots(*c, base, addresses);
            });
            break;
        }
        if (hasOverwrite && !refBreaks.empty() && refBreaks.back()->GetDmxBreak() == dmxBreak) {
            const uint16_t base = static_cast<uint16_t>(refBreaks.back()->GetDmxAddress() - 1);
            WalkSubtree(target, [&](GdtfGeometry* s) {
                for (const GdtfDmxChannel* c : channelsOf(s))
                    if (c->GetDmxBreak() == 0) AddSlots(*c, base, addresses);
            });
        }
    });
    // A mode is patched by its first slot: its footprint runs from offset 1 to its highest
    // slot, whatever offset its lowest channel takes.
    return addresses.empty() ? uint16_t(0) : *addresses.rbegin();
}

}  // namespace SceneData
