// The readouts' string-convert functions: a value in its unit to the text a
// readout shows. Each writes at most kReadoutTextSize bytes with the
// terminator, whatever the value (NaN and infinities included).
#pragma once

#include <cstddef>

constexpr std::size_t kReadoutTextSize = 256;

void format_percent(float value, char* text);         // fraction: "100%"
void format_ms_as_seconds(float value, char* text);   // ms: "0.250s", never negative
void format_frequency(float value, char* text);       // Hz: "395 Hz", "1.2 kHz"
void format_db(float value, char* text);              // dB: "-3.5 dB"
void format_q(float value, char* text);               // "Q = 1.0"
void format_level_db(float value, char* text);        // linear level: "-oo dB" at or below 0.001
void format_norm_gain(float value, char* text);       // linear gain: "Off" at 0
void format_gain_db(float value, char* text);         // linear gain: "-oo dB" at or below 0.00001
// An empty text, for readouts of parts that do not exist.
void format_empty(float value, char* text);

// Truncation toward zero that never overflows: NaN gives 0, values beyond
// the int range give its ends.
int saturating_trunc(double value);
