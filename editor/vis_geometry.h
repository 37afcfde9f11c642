// What the IR and equaliser display computes before it draws: the envelope
// curve's rows, the summed response's rows, label texts and tick columns.
// Rows count down from the panel's top; columns from the plot's left edge.
#pragma once

#include <string>

class CEqBandUnit;
class CPluginEffect;

constexpr int kVisLeftMargin = 34;    // labels left of it
constexpr int kVisBottomMargin = 16;  // the IR view's time axis lies this far above the bottom
constexpr int kVisMaxColumns = 1024;

// The envelope over `columns` plot columns for the current program, as rows
// of a level axis from 0 dB (row 0) to `floor_db` (row axis_row).
void ir_curve_rows(CPluginEffect& effect, int floor_db, int axis_row, int columns, float* rows);

// Colour of the k-th bar pixel from the bottom (k from 1).
struct VisRgb {
  int r, g, b;
};
VisRgb ir_bar_colour(int k);

// "0 dB" for k 0, else "%i dB" of trunc(floor x k / 5).
std::string ir_level_label(int floor_db, int k);
// The time axis's span in seconds: at least 22050 samples' worth at the
// instance's rate (none when the rate is not positive), else the IR's length.
double ir_time_span_seconds(int sample_rate, int ir_length_ms);
// "%.3f sec" of span x j / 4.
std::string ir_time_label(double span_seconds, int j);

// What the response view needs of the five bands' left units, copied under
// the settings lock that their configuration takes.
struct EqResponseBands {
  bool present = false;     // all five units exist
  float filter_rate = 0.0f;  // Hz
  float coefficients[5][6] = {};  // 1, a1, a2, b0, b1, b2 of each band
};
EqResponseBands take_eq_response_bands(CPluginEffect& effect);

// The summed response of the bands as target rows, one per column: 0 dB on
// row height / 2, +-20 dB near the edges, pinned to 0..height. A band whose
// response is infinite at a column (a cut filter's zero) pins the row to
// that edge; a response that is not a number counts as 0 dB. Without units
// every row is the 0 dB row.
void eq_response_rows(const EqResponseBands& bands, int height, int columns, int* rows);
// Plot column of frequency f (Hz) on the warped axis, from the left margin.
int eq_tick_x(int plot_width, int frequency_hz);
