// An effect with its engines for driving IR passes directly, the prepared
// IR computed from the shaping operations themselves, and the engines'
// answer to an impulse.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../irthread/worker_test_support.h"
#include "../loader/sndfile_fixtures.h"
#include "plugin/plugin_effect.h"

namespace pass_test {

using Channels = std::vector<std::vector<float>>;

// A window-less editor: the instance "has an editor" (the missing-file
// search needs one) and the calls it gets are counted.
class BareEditor : public AEffEditor {
 public:
  explicit BareEditor(AudioEffect* effect) : AEffEditor(effect) {}
  void setParameter(VstInt32 index, float value) override { ++calls; }
  std::atomic<int> calls{0};
};

// An instance built at "Latency" 512 (engine base 256) or 0 (FIR head and
// engine base 128), with "IR Thread 1" stopped so that a test runs each pass
// itself (start_ir_thread brings it back).
class PassEffect : public CPluginEffect {
 public:
  explicit PassEffect(bool zero_latency = false, bool with_editor = true);

  void set(int index, float value) { setParameter(index, value); }
  void set_path(const std::string& path);
  std::string path();
  // One pass for the current program, as "IR Thread 1" runs it.
  void pass() { run_ir_change_pass(); }
  // Engine latency in frames (the engine's 2 x base).
  int latency() const;
};

// Writes the test's user settings: the latency and a run count that keeps
// the donation reminder away. Call before an instance is built.
void write_user_settings(int latency);

// The settings a prepared IR depends on (normalised values).
struct Shaping {
  float length = 0.5f, crop_start = 0.0f, crop_end = 1.0f, normalise = 1.0f;
  float attack = 0.0f, decay = 0.0f, sustain = 1.0f, hold = 1.0f, release = 0.0f, predelay = 0.0f;
  void apply(PassEffect& fx) const;
};

// The IR the engines should hold for `path` at `rate`: loaded and shaped
// with the shaping operations in their order (no equaliser).
Channels prepared_ir(const std::string& path, int rate, const Shaping& s);

// What the FIR head and the engine together answer to a unit impulse,
// with the engine's latency taken off: `frames` samples per channel.
Channels impulse_response(PassEffect& fx, int frames);

// Largest |a - b| over [0, frames) (missing samples count as 0).
float max_difference(const Channels& a, const Channels& b, int frames);
float peak(const Channels& a);

// A mono 16-bit WAV of `frames` frames at `rate`: 0.9 at frame 0, then a
// decay from 0.5 that stays well above silence to the end.
void write_decay_wav(const std::string& path, int rate, int frames, int format = 0);

using worker_test::Boxes;
using worker_test::eventually;

}  // namespace pass_test
