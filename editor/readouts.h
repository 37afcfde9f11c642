// What each parameter's readout shows: its value in the readout's unit,
// from the effect's current figures, and the function that makes its text.
#pragma once

class CEqBandUnit;
class CPluginEffect;

using StringConvert = void (*)(float value, char* text);

// Whether parameter `index` has a numeric readout (the band modes have a
// label instead; 1, 2, 5, 15 and the band switches have none).
bool has_readout(int index);
// Whether `index` is a band's mode (17 + 5k).
bool is_band_mode(int index);
// Band 0..4 of parameters 16..40, else -1.
int band_of_parameter(int index);

// The formatter of the readout of `index`; format_empty for a band readout
// whose unit does not exist, null without a readout.
StringConvert readout_format(CPluginEffect& effect, int index);
// The readout's value for the stored normalised value v. Values are taken
// as the rest of the system uses them: clamped to [0, 1], NaN as the
// parameter's default. Band rows show what the band's left unit holds
// (0 when it does not exist).
float readout_value(CPluginEffect& effect, int index, float v);
// The mode name a band's label shows; "" when the unit does not exist.
const char* band_mode_text(CPluginEffect& effect, int band);

// Band `band`'s left-channel unit, or null (a locked instance may have none).
const CEqBandUnit* left_band_unit(CPluginEffect& effect, int band);
