// The IR overview: per channel, 565 columns of peak level above a floor,
// already scaled to the editor display's pixel height.
#pragma once

namespace impulse {

inline constexpr int kIrOverviewColumns = 565;
inline constexpr int kIrOverviewHeight = 180;

// Fills target[0 .. columns-1]: column i covers samples i*n .. i*n+n-1 with
// n = max(1, frames / columns); its value is height * (L - floor) / -floor,
// L the column's peak in dB (limited to full scale), or floor at or below
// it. `samples` holds at least max(frames, columns) values. A floor of 0 dB
// or above (no range to draw) gives 0 everywhere.
void compute_ir_overview(float* target, const float* samples, int columns, int height, int frames, int floor_db);

// The level floor for an IR file's bit depth: the deeper, the lower.
int overview_floor_db(int bit_depth);

}  // namespace impulse
