#pragma once

// What the function keys ask of the capture presets: whether a preset may be recalled by
// key, and the recall itself. Until one is installed the keys recall nothing.

class PresetRecall
{
public:
    virtual ~PresetRecall() = default;
    virtual bool canRecallPreset(int preset) const = 0;
    virtual void recallPreset(int preset, int flags) = 0;
};
