/*
 * Builds a table of fixture ids and their colour controls once, in the constructor, sorts it and
 * answers each lookup with a binary search. The table is not refreshed, so later changes to which
 * control targets a fixture need a new instance.
 */
#include "kel_app/appengine/mvr/fixture_light_controls.h"

#include "show_objects/objects/catalogue/show_types.h"

#include <algorithm>

namespace Mvr {

LightControls::LightControls()
{
    using namespace ShowObjects;
    Archive::ArchiveArray *array = Archive::getArray(COLOUR_CONTROL_ARRAY_ID);
    if (!array)
        return;
    for (uint32_t id = 0; id < array->capacity(); ++id) {
        auto control = Archive::objectCast<ColourControl>(array->getEntry(id));
        if (control && control->controlledArray == FIXTURE_ARRAY_ID)
            m_controls.emplace_back(control->controlledObject, std::move(control));
    }
    // A stable sort keeps array order among the controls of one fixture: the first one wins.
    const auto byFixture = [](const auto &a, const auto &b) { return a.first < b.first; };
    std::stable_sort(m_controls.begin(), m_controls.end(), byFixture);
    // std::unique drops only neighbouring repeats, so it relies on the sort: targets 7, 3, 7
    // become 3, 7, 7 and then 3, 7.
    m_controls.erase(std::unique(m_controls.begin(), m_controls.end(),
                                 [](const auto &a, const auto &b) { return a.first == b.first; }),
                     m_controls.end());
}

const ShowObjects::ColourControl *LightControls::find(uint32_t fixtureId) const
{
    const auto it = std::lower_bound(m_controls.begin(), m_controls.end(), fixtureId,
                                     [](const auto &entry, uint32_t id) { return entry.first < id; });
    // lower_bound may stop at a higher id: looking for 5 among 3 and 7 lands on 7, which gives
    // null.
    return it != m_controls.end() && it->first == fixtureId ? it->second.get() : nullptr;
}

} // namespace Mvr
