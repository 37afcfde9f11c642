// Mappings from normalised values to their units, shared with the audio
// path and the editor. Single precision throughout.
#pragma once

// lo + (hi - lo) x, or -10000 ("off") when that lies below `floor`.
float lerp_with_floor(float x, float hi, float lo, float floor);
// (v - lo) / (hi - lo).
float inverse_lerp(float v, float hi, float lo);
// 10^(d / 20), evaluated in double; -10000 dB gives 0.
float db_to_gain(float d);

// A stored value as its consumers use it: clamped to [0, 1], NaN gives the
// parameter's default. Stored values are never rewritten by this.
float normalised_for_use(float value, float default_value);

// Gain of "DryGain" and "IRGain1": -60..+10 dB with silence below -58 dB.
float parameter_gain(float value, float default_value);
