// The IR change pass's parts that other code sees: what a pass copies from
// the instance at its start, and the per-step timing a benchmark reads.
#pragma once

#include <string>

#include "impulse/eq_unit.h"
#include "plugin/programs.h"

// Everything a pass reads of the instance, copied under the settings lock
// at its start: the program's values clamped to [0, 1] (NaN gives the
// default), its IR path bounded to the field, the host rate and the
// equaliser designs. A pass never sees a half-written record or band.
struct IrPassSnapshot {
  const CPluginProgram* program = nullptr;  // the record the values came from
  std::string path;
  int sample_rate = 0;
  float length = 0.5f;
  float crop_start = 0.0f;
  float crop_end = 1.0f;
  float normalise = 1.0f;
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 1.0f;
  float hold = 1.0f;
  float release = 0.0f;
  float predelay = 0.0f;
  EqDesignSnapshot eq;  // with the program's "Filters" value
};

// The steps of a pass, in their order, for timing.
enum class IrPassStep : int {
  search,
  load,
  work_copy,
  crop,
  stretch,
  clip,
  normalise,
  envelope,
  overview,
  predelay,
  equalise,
  hand_over,
  count
};
const char* ir_pass_step_name(IrPassStep step);

// Seconds spent in each step, added up over the passes since it was reset.
struct IrPassProfile {
  double seconds[static_cast<int>(IrPassStep::count)] = {};
  int passes = 0;
};

// The file label's text for a program's IR path.
std::string ir_file_label_text(const std::string& path);

// Derived figures of a pass: lengths in ms, rounded up, of `frames` at
// `sample_rate` (times the stretch ratio for the uncropped length); 0 when
// there is no rate.
int ir_length_ms_of(int frames, int sample_rate);
int ir_uncropped_length_ms_of(int stretch_rate, int frames, int sample_rate);
