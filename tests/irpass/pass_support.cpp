/*
 * Builds effects without a running worker and gives tests two views of an impulse response to
 * compare. One is computed step by step from a file and a set of shaping values, the other is
 * measured by driving an effect's engines directly with an impulse. Both come back as two channels
 * of samples, which the comparison helpers reduce to a worst difference and a peak for scaling the
 * tolerance. Settings must be written before an effect is constructed, since construction reads
 * them.
 */
#include "pass_support.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "engine/convolution_engine.h"
#include "engine/initial_fir_block.h"
#include "impulse/ir_loader.h"
#include "impulse/ir_shaping.h"

namespace pass_test {

// Truncates the file on each call, so nothing of an earlier test's settings survives into the next
// effect.
void write_user_settings(int latency) {
  const char* path = std::getenv("TOLVENARIUM_USER_HIVE");
  if (path == nullptr) throw std::runtime_error("run through ctest: no user settings file");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "[Software\\Orvelhampton\\Tolvenarium KS]\n\"Latency\"=\"" << latency << "\"\n\"Runs\"=\"0\"\n";
}

namespace {
// Settings first: the base's constructor reads them.
audioMasterCallback settings_for(bool zero_latency) {
  write_user_settings(zero_latency ? 0 : 512);
  return nullptr;
}
}  // namespace

PassEffect::PassEffect(bool zero_latency, bool with_editor) : CPluginEffect(settings_for(zero_latency)) {
  // Tests that want the worker start it again, as derived classes do in their own constructor
  // bodies, when their overrides and members already exist.
  stop_ir_thread();
  if (with_editor) setEditor(new BareEditor(this));
}

void PassEffect::set_path(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  char* field = programs[curProgram].ir1_file_path;
  // Clearing the whole field first keeps the tail of a longer earlier path from trailing a shorter
  // new one.
  std::memset(field, 0, kIrPathSize);
  std::memcpy(field, path.data(), std::min(path.size(), kIrPathSize));
}

std::string PassEffect::path() {
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  return programs[curProgram].ir1_path_text();
}

int PassEffect::latency() const {
  if (initial_fir_block != nullptr) return 0;
  return convolution_engine != nullptr ? 2 * convolution_engine->base_block_size : 0;
}

// Sends the raw control values; prepared_ir applies the squaring itself, so a field added here
// needs its counterpart there.
void Shaping::apply(PassEffect& fx) const {
  fx.set(kLength1, length);
  fx.set(kCropStart1, crop_start);
  fx.set(kCropEnd1, crop_end);
  fx.set(kIrNorm1, normalise);
  fx.set(kAttack1, attack);
  fx.set(kDecay1, decay);
  fx.set(kSustain1, sustain);
  fx.set(kHold1, hold);
  fx.set(kRelease1, release);
  fx.set(kPreDelay1, predelay);
}

Channels prepared_ir(const std::string& path, int rate, const Shaping& s) {
  impulse::IrCache cache;
  int bits = 0;
  const impulse::IrLoadResult loaded = impulse::load_ir_file(path, cache, rate, bits);
  impulse::IrBuffer ir;
  ir.copy_from(cache.ir);
  int frames = loaded.frames;
  // Crop points are squared controls: an end of 0.9 keeps up to 0.81 of the length, about 24300 of
  // 30000 frames. Cropping precedes stretching, so the fractions refer to the loaded length.
  impulse::crop_ir(ir, frames, s.crop_start * s.crop_start, s.crop_end * s.crop_end);
  const int stretch = impulse::ir_stretch_rate(s.length, rate);
  if (impulse::ir_stretch_applies(stretch, rate)) impulse::resample_ir(ir, rate, stretch, frames);
  impulse::clip_ir(ir, frames);
  if (s.normalise > 0) impulse::normalise_ir(ir, frames);
  // Sustain is a level and goes in unsquared, unlike the other four.
  impulse::ir_envelope e{s.attack * s.attack, s.decay * s.decay, s.sustain, s.hold * s.hold, s.release * s.release};
  for (float* c : ir.channels) impulse::apply_ir_envelope(c, frames, e);
  const int d = impulse::ir_predelay_samples(s.predelay, rate);
  // The delay lengthens the response, up to the buffer's capacity, and predelay_ir is given the
  // new length.
  frames = std::min(frames + d, ir.capacity);
  if (d > 0)
    for (float* c : ir.channels) impulse::predelay_ir(c, frames, d);
  Channels out(2);
  for (int c = 0; c < 2; ++c) out[c].assign(ir.channels[c], ir.channels[c] + frames);
  return out;
}

Channels impulse_response(PassEffect& fx, int frames) {
  const int latency = fx.latency();
  const int total = frames + latency;
  constexpr int kChunk = 512;
  Channels out(2, std::vector<float>(static_cast<size_t>(total), 0.0f));
  std::vector<float> in[2] = {std::vector<float>(kChunk, 0.0f), std::vector<float>(kChunk, 0.0f)};
  std::vector<float> head[2] = {std::vector<float>(kChunk), std::vector<float>(kChunk)};
  std::vector<float> body[2] = {std::vector<float>(kChunk), std::vector<float>(kChunk)};
  // Nothing of an earlier impulse may ring on.
  if (fx.convolution_engine) fx.convolution_engine->clear_convolution_buffers();
  // One silent chunk pushes out the FIR block's history; its output is discarded. The inputs are
  // still all zero here.
  if (fx.initial_fir_block) {
    const float* zeros[2] = {in[0].data(), in[1].data()};
    float* heads[2] = {head[0].data(), head[1].data()};
    fx.initial_fir_block->process_fir_block(zeros, heads, kChunk);
  }
  for (int pos = 0; pos < total; pos += kChunk) {
    const int n = std::min(kChunk, total - pos);
    // Only the very first sample is 1; later chunks must reset it or the impulse would repeat.
    in[0][0] = in[1][0] = pos == 0 ? 1.0f : 0.0f;
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* heads[2] = {head[0].data(), head[1].data()};
    float* bodies[2] = {body[0].data(), body[1].data()};
    // Zeroed scratch lets an absent engine contribute silence to the sum below.
    for (int c = 0; c < 2; ++c) {
      std::fill(head[c].begin(), head[c].end(), 0.0f);
      std::fill(body[c].begin(), body[c].end(), 0.0f);
    }
    if (fx.initial_fir_block) fx.initial_fir_block->process_fir_block(ins, heads, n);
    if (fx.convolution_engine) fx.convolution_engine->process_convolution(ins, bodies, n);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) out[c][pos + i] = head[c][i] + body[c][i];
  }
  // With 1000 frames and a latency of 512, 1512 samples are rendered and the first 512 dropped, so
  // index 0 is the response's start.
  for (auto& c : out) c.erase(c.begin(), c.begin() + latency);
  return out;
}

float max_difference(const Channels& a, const Channels& b, int frames) {
  float worst = 0.0f;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < frames; ++i) {
      // Past its end a channel counts as silence, so a longer one must be quiet there to match.
      const float x = i < static_cast<int>(a[c].size()) ? a[c][i] : 0.0f;
      const float y = i < static_cast<int>(b[c].size()) ? b[c][i] : 0.0f;
      worst = std::max(worst, std::fabs(x - y));
    }
  return worst;
}

float peak(const Channels& a) {
  float p = 0.0f;
  for (const auto& c : a)
    for (float v : c) p = std::max(p, std::fabs(v));
  return p;
}

void write_decay_wav(const std::string& path, int rate, int frames, int format) {
  if (format == 0) format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  fixtures::write_audio(path, format, rate, 1, frames, [](std::int64_t i, int) {
    return i == 0 ? 0.9f : 0.5f * std::exp(-static_cast<float>(i) / 40000.0f);
  });
}

}  // namespace pass_test
