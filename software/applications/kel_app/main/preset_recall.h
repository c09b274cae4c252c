#pragma once

// What the function keys ask of the capture presets: whether a preset may be recalled by
// key, and the recall itself. Until one is installed the keys recall nothing.

#include "appengine/video_input/preset_manager.h"

class PresetRecall
{
public:
    virtual ~PresetRecall() = default;
    virtual bool canRecallPreset(int preset) const = 0;
    // Opens no box: the caller says a refusal.
    virtual VideoInput::RecallResult recallPreset(int preset, int flags) = 0;
};
