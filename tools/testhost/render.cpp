/*
 * Runs a WAV file through an effect and writes the result to another WAV file.
 * parse_render_command fills a RenderCommand, and run_render_command takes it through reading,
 * preparing the effect, choosing and awaiting the IR, processing and writing. Audio is held as one
 * vector per channel, and read_wav and write_wav convert from and to libsndfile's interleaved
 * frames. The effect must be told the largest block before process_all starts, so the same
 * BlockSizes object serves both steps. Helpers report trouble through `error`, which
 * run_render_command prints and turns into an exit status.
 */
#include "tools/testhost/render.h"

#include "tools/testhost/ir_choice.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace testhost {

namespace {
// Longest wait for the effect's IR work before the render is given up.
constexpr double kIrWaitSeconds = 60.0;
}  // namespace

const char* const kRenderUsage =
    "render MODULE.so IN.wav OUT.wav [--program N] [--param INDEX=VALUE]... [--block N|random]\n"
    "       [--rate HZ] [--tail SECONDS] [--ir FILE]\n";

namespace {

// Accepts the text only if the number reaches its end, so "12x" fails. `out` is left alone on
// failure.
bool parse_int(const std::string& text, long lo, long hi, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error has to be
  // wiped first.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool parse_double(const std::string& text, double lo, double hi, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // isfinite is needed for NaN, which would slip through both range comparisons.
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Two channels of the file (a mono file on both); false with `error` set.
bool read_wav(const std::string& path, Channels& channels, int& rate, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    error = "cannot read " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  // Caps the length at 2147483647 frames before any buffer is sized from it.
  if (info.channels < 1 || info.frames > (sf_count_t(1) << 31) - 1) {
    sf_close(file);
    error = path + ": unsupported channel count or length";
    return false;
  }
  std::vector<float> interleaved(std::size_t(info.frames) * std::size_t(info.channels));
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  // Sized by the frames really read, so a file shorter than its header says gives shorter
  // channels, not a silent end.
  channels.assign(2, std::vector<float>(std::size_t(got)));
  // The channel index is capped at the file's last one: a mono file yields index 0 for both sides.
  // Of a file with six channels only the first two are taken, for frame 10 the samples 60 and 61.
  for (sf_count_t i = 0; i < got; ++i)
    for (int c = 0; c < 2; ++c)
      channels[c][std::size_t(i)] = interleaved[std::size_t(i) * info.channels + std::min(c, info.channels - 1)];
  rate = info.samplerate;
  return true;
}

bool write_wav(const std::string& path, const Channels& channels, int rate, std::string& error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  // The length comes from the first channel alone, so the second must be at least as long.
  const std::size_t frames = channels[0].size();
  std::vector<float> interleaved(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = channels[0][i];
    interleaved[2 * i + 1] = channels[1][i];
  }
  const sf_count_t put = sf_writef_float(file, interleaved.data(), sf_count_t(frames));
  // Closed even after a short write, and its result is checked as well, since closing can still
  // have data to put on disk.
  const bool closed = sf_close(file) == 0;
  if (put != sf_count_t(frames) || !closed) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

// Random sizes depend only on the seed and the number of earlier draws. The caller trims the last
// block to what is left.
int BlockSizes::next() {
  if (!random_) return size_;
  return std::uniform_int_distribution<int>(1, kLargestRandomBlock)(rng_);
}

// The order matters. Rate and block size are set before the effect is resumed, and the program
// goes before the parameters, because loading it would replace their values. The delay is read
// last, as the effect may settle it only on resuming.
VstInt32 prepare_for_audio(Host& host, const RenderSettings& settings, int largest_block) {
  AEffect* e = host.effect();
  host.dispatch(effOpen);
  host.dispatch(effSetSampleRate, 0, 0, nullptr, settings.sample_rate);
  host.dispatch(effSetBlockSize, 0, largest_block);
  if (settings.program >= 0) host.dispatch(effSetProgram, 0, settings.program);
  for (const auto& [index, value] : settings.params) e->setParameter(e, index, value);
  host.dispatch(effMainsChanged, 0, 1);
  return e->initialDelay;
}

// Needs a resumed effect and two input channels of equal length. The output is as long as the
// input, and the effect's delay is not taken out of it.
Channels process_all(Host& host, const Channels& in, BlockSizes& blocks, const BlockHook& on_block) {
  AEffect* e = host.effect();
  const std::size_t frames = in[0].size();
  Channels out(2, std::vector<float>(frames, 0.0f));
  // The host's own buffers, as large as its largest block.
  Channels in_block(2, std::vector<float>(std::size_t(blocks.largest())));
  // Separate from the input buffers, so the effect does not process in place.
  Channels out_block = in_block;
  for (std::size_t pos = 0; pos < frames;) {
    // The last block is cut to the rest: 1000 frames in blocks of 512 make 512 and 488.
    const int n = int(std::min<std::size_t>(std::size_t(blocks.next()), frames - pos));
    for (int c = 0; c < 2; ++c) std::copy_n(in[c].begin() + long(pos), n, in_block[c].begin());
    float* ins[2] = {in_block[0].data(), in_block[1].data()};
    float* outs[2] = {out_block[0].data(), out_block[1].data()};
    // Captures this round's locals by reference, so a hook must call it before returning and must
    // not keep it. A hook that skips it leaves the previous block's samples in `out_block`, and
    // these are copied out below.
    auto process = [&] { e->processReplacing(e, ins, outs, n); };
    if (on_block)
      on_block(n, process);
    else
      process();
    for (int c = 0; c < 2; ++c) std::copy_n(out_block[c].begin(), n, out[c].begin() + long(pos));
    pos += std::size_t(n);
  }
  return out;
}

// Arguments without a leading "--" are collected as positional, so options may stand before,
// between or after the three paths. On false, `command` may be partly changed.
bool parse_render_command(const std::vector<std::string>& args, RenderCommand& command, std::string& error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    long n = 0;
    double d = 0;
    if (a == "--program") {
      // The comma operator sets `error` first and then returns false; the other refusals below use
      // the same form.
      if (!parse_int(v, 0, 47, n)) return error = "--program takes 0 to 47, not " + v, false;
      command.settings.program = int(n);
    } else if (a == "--param") {
      const std::size_t eq = v.find('=');
      // Splits at the first '=': "3=0.5" gives index 3 and value 0.5. Repeated options add up and
      // are applied in the order given.
      if (eq == std::string::npos || !parse_int(v.substr(0, eq), 0, 40, n) ||
          !parse_double(v.substr(eq + 1), -1e30, 1e30, d))
        return error = "--param takes INDEX=VALUE with INDEX 0 to 40, not " + v, false;
      command.settings.params.emplace_back(int(n), float(d));
    } else if (a == "--block") {
      if (v == "random") {
        command.random_blocks = true;
      } else if (parse_int(v, 1, BlockSizes::kLargestRandomBlock, n)) {
        command.block = int(n);
        // Lets a later --block with a number override an earlier "random".
        command.random_blocks = false;
      } else {
        return error = "--block takes 1 to 4096 or random, not " + v, false;
      }
    } else if (a == "--rate") {
      if (!parse_double(v, 1000, 1000000, d)) return error = "--rate takes 1000 to 1000000 Hz, not " + v, false;
      command.settings.sample_rate = float(d);
      command.rate_given = true;
    } else if (a == "--tail") {
      if (!parse_double(v, 0, 600, d)) return error = "--tail takes 0 to 600 seconds, not " + v, false;
      command.tail_seconds = d;
    } else if (a == "--ir") {
      // Made absolute so that the path stored in the effect does not hang on the working
      // directory. The tidying works on the text alone: "a/../b.wav" loses "a/.." without a look
      // at the disk.
      command.ir_file = std::filesystem::absolute(v).lexically_normal().string();
    } else {
      return error = "unknown option " + a, false;
    }
  }
  if (positional.size() != 3) return error = "render needs MODULE.so IN.wav OUT.wav", false;
  command.module = positional[0];
  command.input = positional[1];
  command.output = positional[2];
  return true;
}

int run_render_command(const RenderCommand& command) {
  std::string error;
  Channels in;
  int file_rate = 0;
  if (!read_wav(command.input, in, file_rate, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  RenderSettings settings = command.settings;
  if (!command.rate_given) settings.sample_rate = float(file_rate);
  const int rate = int(settings.sample_rate);
  if (command.rate_given && rate != file_rate)
    std::fprintf(stderr, "note: %s is at %d Hz; it is played at %d Hz as it stands\n", command.input.c_str(),
                 file_rate, rate);
  // Counted at the rate the effect runs at, not the file's: 2 s at 48000 Hz add 96000 frames of
  // silence.
  const std::size_t tail = std::size_t(std::llround(command.tail_seconds * settings.sample_rate));
  for (auto& ch : in) ch.resize(ch.size() + tail, 0.0f);

  // Declared before `host`, so on the early returns below the Host closes the effect while the
  // module object still exists.
  auto module = Module::load(command.module, &error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", command.module.c_str(), error.c_str());
    return 1;
  }
  Host host;
  if (host.create(module->entry() ? module->entry() : module->main_entry()) == nullptr) {
    std::fprintf(stderr, "the module created no effect\n");
    return 1;
  }
  // The fixed seed makes a run with random blocks repeatable.
  BlockSizes blocks = command.random_blocks ? BlockSizes::random(1) : BlockSizes::fixed(command.block);
  const VstInt32 latency = prepare_for_audio(host, settings, blocks.largest());
  std::printf("latency: %d samples\n", int(latency));
  if (settings.program >= 0)
    std::printf("program: %d %s\n", settings.program, host.text(effGetProgramName).c_str());
  // Comes after the program is selected, because the path is written into whichever program is
  // current.
  if (!command.ir_file.empty() && !choose_ir_file(host, command.ir_file, error)) {
    std::fprintf(stderr, "cannot choose %s: %s\n", command.ir_file.c_str(), error.c_str());
    return 1;
  }
  // The IR is prepared on the effect's worker; a host that played at once
  // would hear the IR from before, or the dry signal alone.
  switch (wait_for_ir_passes(host, kIrWaitSeconds, error)) {
    case IrWait::done:
      break;
    case IrWait::timed_out:
      std::fprintf(stderr, "render: %s; nothing rendered\n", error.c_str());
      return 1;
    default:  // a locked effect passes audio through: that is what it renders
      std::fprintf(stderr, "note: %s\n", error.c_str());
      break;
  }
  const Channels out = process_all(host, in, blocks);
  // Suspends the effect before closing it, the counterpart of the resume in prepare_for_audio.
  // `out` is the host's own memory and outlives the effect.
  host.dispatch(effMainsChanged, 0, 0);
  host.close();
  if (!write_wav(command.output, out, rate, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("rendered %zu frames at %d Hz into %s\n", out[0].size(), rate, command.output.c_str());
  return 0;
}

}  // namespace testhost
