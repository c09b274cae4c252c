#pragma once

// Which continuing edit a step belongs to: the control that made it and that control's own
// number for the edit. Steps merge into one only when both name the same control and number;
// numbers drawn by two controls mean nothing to each other, and a step of no control never
// merges.
struct MergeKey
{
    enum Control : int {
        NoControl = 0,
        ScreenSettingsPanel, // Global Screen Settings: brightness, colour temperature, curve
        GammaCurveEditor,    // the curve chosen in the Gamma Curve Editor
        VideoInputControls,  // the Video Input view's controls, through their gate
        ColourTargetsPage,   // the targets typed or dragged in the Colour view
        RemoteBrightness,    // the brightness a remote control sets
    };

    Control control = NoControl;
    int sequence = -1;

    bool merges(const MergeKey &newer) const
    {
        return control != NoControl && control == newer.control && sequence == newer.sequence;
    }
};
