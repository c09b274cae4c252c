#pragma once
// The fields of one capture-preset part that a step changed, with each field's value before and
// after the step. Undo and redo set those fields alone: a field live input (a console's recall
// or control) changed between that the step did not change keeps the live value.

#include "show_objects/objects/presets/capture_preset.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// How each part divides into fields: the mask of fields that differ, and copying the masked
// fields from one value into another.
template <typename T>
struct PartFields;

template <>
struct PartFields<ShowObjects::GlobalScreenProperties>
{
    using Mask = uint32_t;
    static Mask differing(const ShowObjects::GlobalScreenProperties &a, const ShowObjects::GlobalScreenProperties &b);
    static void copy(ShowObjects::GlobalScreenProperties &to, const ShowObjects::GlobalScreenProperties &from, Mask mask);
    static void unite(Mask &into, Mask other) { into |= other; }
    static bool none(Mask mask) { return mask == 0; }
};

template <>
struct PartFields<ShowObjects::VideoCaptureProperties>
{
    using Mask = uint32_t;
    static Mask differing(const ShowObjects::VideoCaptureProperties &a, const ShowObjects::VideoCaptureProperties &b);
    static void copy(ShowObjects::VideoCaptureProperties &to, const ShowObjects::VideoCaptureProperties &from, Mask mask);
    static void unite(Mask &into, Mask other) { into |= other; }
    static bool none(Mask mask) { return mask == 0; }
};

// A set-up part's fields: per fixture (per layer) its offset, rotation, mirroring, scale and each
// level, and its split flag; per group its offset, rotation point and rotation. A fixture's
// placement added or removed is set or removed whole; a group without a placement sits where the
// default one puts it, so its fields are taken against that.
template <>
struct PartFields<ShowObjects::SetupCaptureProperties>
{
    struct FixtureMask
    {
        bool whole = false; // added, removed, or a different number of layers
        bool split = false;
        std::vector<uint8_t> layers; // per layer, the fields of LayerFieldChanges
    };
    struct Mask
    {
        std::map<uint32_t, uint8_t> groups; // offset 1, rotation point 2, rotation 4, added or removed 8
        std::map<uint32_t, FixtureMask> fixtures;
    };
    static Mask differing(const ShowObjects::SetupCaptureProperties &a, const ShowObjects::SetupCaptureProperties &b);
    static void copy(ShowObjects::SetupCaptureProperties &to, const ShowObjects::SetupCaptureProperties &from,
                     const Mask &mask);
    static void unite(Mask &into, const Mask &other);
    static bool none(const Mask &mask) { return mask.groups.empty() && mask.fixtures.empty(); }

    // One fixture's placements: empty mask where they are the same. `a` or `b` null: not there.
    static FixtureMask differingFixture(const ShowObjects::LayerTransformations *a,
                                        const ShowObjects::LayerTransformations *b);
    // The masked fields of `from` (null: not there) into `to`'s entry for the fixture. A fixture
    // `to` holds no placement for is left alone unless the whole placement is masked.
    static void copyFixture(ShowObjects::FixtureTransformationMap &to, uint32_t id,
                            const ShowObjects::LayerTransformations *from, const FixtureMask &mask);
    static bool none(const FixtureMask &mask)
    {
        return !mask.whole && !mask.split && std::all_of(mask.layers.begin(), mask.layers.end(), [](uint8_t f) { return f == 0; });
    }
};

// A feature part's fields: each feature value of each device (by its number and type), and
// each device's entry as a whole where it was added or removed.
template <>
struct PartFields<ShowObjects::FeatureCaptureProperties>
{
    using Device = std::pair<uint16_t, uint64_t>;
    // Per device the feature ids whose values differ; -1: the device's entry was added or removed.
    using Mask = std::map<Device, std::set<int>>;
    static Mask differing(const ShowObjects::FeatureCaptureProperties &a, const ShowObjects::FeatureCaptureProperties &b);
    static void copy(ShowObjects::FeatureCaptureProperties &to, const ShowObjects::FeatureCaptureProperties &from,
                     const Mask &mask);
    static void unite(Mask &into, const Mask &other);
    static bool none(const Mask &mask) { return mask.empty(); }
};

template <typename T>
class PartFieldChanges
{
public:
    using Fields = PartFields<T>;

    // Notes what a step changed: the part before it and after it (empty: no part).
    void note(const std::optional<T> &before, const std::optional<T> &after)
    {
        m_before = before;
        m_after = after;
        m_whole = bool(before) != bool(after);
        m_fields = {};
        if (before && after)
            m_fields = Fields::differing(*before, *after);
    }

    // The part to put in place of `current` after the step (or before it, with `undo`). A part
    // the step added or removed is set or removed whole; otherwise only the fields the step
    // changed are set, and a part live input removed since stays removed.
    std::optional<T> applied(const T *current, bool undo) const
    {
        if (m_whole)
            return undo ? m_before : m_after;
        if (!current)
            return std::nullopt;
        T result = *current;
        if (!Fields::none(m_fields))
            Fields::copy(result, undo ? *m_before : *m_after, m_fields);
        return result;
    }

    // One step of two: the older's value from before each field it changed and the newer's
    // value after each field it changed.
    void merge(const PartFieldChanges &newer)
    {
        std::optional<T> before = m_whole ? m_before : overlay(newer.m_before, m_before, m_fields);
        std::optional<T> after = newer.m_whole ? newer.m_after : overlay(m_after, newer.m_after, newer.m_fields);
        m_before = std::move(before);
        m_after = std::move(after);
        m_whole = m_whole || newer.m_whole;
        Fields::unite(m_fields, newer.m_fields);
    }

private:
    static std::optional<T> overlay(std::optional<T> base, const std::optional<T> &source,
                                    const typename Fields::Mask &mask)
    {
        // A part one of the two steps found absent: the other's whole part stands for it.
        if (!base)
            return source;
        if (source)
            Fields::copy(*base, *source, mask);
        return base;
    }

    std::optional<T> m_before;
    std::optional<T> m_after;
    bool m_whole = false;
    typename Fields::Mask m_fields{};
};
