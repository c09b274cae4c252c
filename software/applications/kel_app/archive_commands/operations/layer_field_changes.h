#pragma once
// What a step changed of fixtures' layer placements in the edit preset: per fixture and layer,
// the fields it changed with their values before and after it, and the placement's split flag.
// Undo and redo set those fields alone, so a field a console's recall changed between that the step did not change keeps the
// console's value.

#include "show_objects/objects/presets/transformations.h"

#include <cstdint>
#include <map>
#include <vector>

class LayerFieldChanges
{
public:
    using Placements = std::map<uint32_t, ShowObjects::LayerTransformations>;

    // The placements the edit preset holds for the fixtures now, as the calling thread's change
    // context sees them (a fixture it holds none for is left out).
    static Placements held(const std::vector<uint32_t> &fixtures);
    // Notes each layer field that differs between `before` and the edit preset now.
    void note(const Placements &before);
    // Sets the noted fields of each layer as the step left them (or as it found them, `undo`).
    // A fixture the edit preset holds no placement for now, or a layer it no longer has, is left
    // alone: writing would add one.
    void put(bool undo) const;
    // One step of two: each field as the older found it and as the newer left it.
    void merge(const LayerFieldChanges &newer);

    // The fields (bits below) in which two layers differ, and copying those fields.
    static uint8_t differing(const ShowObjects::LayerTransformation &a, const ShowObjects::LayerTransformation &b);
    static void copy(ShowObjects::LayerTransformation &to, const ShowObjects::LayerTransformation &from, uint8_t fields);

private:
    // Each level is a field of its own: a step sets one of them (a parameter edit).
    enum Field : uint8_t {
        Offset = 1,
        Rotation = 2,
        Mirrored = 4,
        Scale = 8,
        Intensity = 16,
        Red = 32,
        Green = 64,
        Blue = 128
    };
    struct Layer
    {
        ShowObjects::LayerTransformation before;
        ShowObjects::LayerTransformation after;
        uint8_t fields = 0;
    };
    struct SplitFlag
    {
        bool before = false;
        bool after = false;
    };
    std::map<uint32_t, std::map<int, Layer>> m_layers;
    // Only the fixtures whose split flag the step changed.
    std::map<uint32_t, SplitFlag> m_split;
};
