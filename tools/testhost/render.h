// Rendering audio through an effect as a host does: the call sequence
// before the first block, blocks of fixed or random sizes, and the WAV
// files of `tolv-testhost render`.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/testhost/test_host.h"

namespace testhost {

using Channels = std::vector<std::vector<float>>;  // two channels of equal length

// Host block sizes: a fixed size, or sizes drawn from 1..4096 with a seed.
class BlockSizes {
 public:
  static BlockSizes fixed(int frames) { return BlockSizes(frames, false, 0); }
  static BlockSizes random(std::uint32_t seed) { return BlockSizes(kLargestRandomBlock, true, seed); }
  static constexpr int kLargestRandomBlock = 4096;

  int next();
  int largest() const { return size_; }
  bool is_random() const { return random_; }

 private:
  BlockSizes(int size, bool random, std::uint32_t seed) : size_(size), random_(random), rng_(seed) {}
  int size_;
  bool random_;
  std::mt19937 rng_;
};

struct RenderSettings {
  float sample_rate = 44100.0f;
  int program = -1;                            // -1: leave the current one
  std::vector<std::pair<int, float>> params;   // set after the program, in order
};

// What a host does between creating an instance and its first block:
// open, sample rate, block size, program, parameters, resume. Returns the
// delay the effect reports once resumed.
VstInt32 prepare_for_audio(Host& host, const RenderSettings& settings, int largest_block);

// Runs two channels through the resumed effect in place of a host's audio
// callback; `on_block` (when given) runs around every block call, e.g. to
// time it.
using BlockHook = std::function<void(int frames, const std::function<void()>& process)>;
Channels process_all(Host& host, const Channels& in, BlockSizes& blocks, const BlockHook& on_block = {});

// tolv-testhost render MODULE IN.wav OUT.wav [options]
struct RenderCommand {
  std::string module, input, output;
  RenderSettings settings;
  bool rate_given = false;
  int block = 512;
  bool random_blocks = false;
  double tail_seconds = 0.0;
  std::string ir_file;  // chosen as the editor chooses one, after the parameters
};

// Parses the arguments after "render"; false with `error` set on bad input.
bool parse_render_command(const std::vector<std::string>& args, RenderCommand& command, std::string& error);
// Reads the input (mono is played on both channels), lets the effect's IR
// worker prepare the program's IR, renders the input with the tail of
// silence and writes a 32-bit float stereo WAV; messages go to the streams.
// Returns the process exit status.
int run_render_command(const RenderCommand& command);

extern const char* const kRenderUsage;

}  // namespace testhost
