// The IR change pass on "IR Thread 1": the current program's IR file becomes
// the IR of the FIR head and the convolution engine.
#include "plugin/ir_change_pass.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "engine/convolution_engine.h"
#include "engine/initial_fir_block.h"
#include "impulse/ir_loader.h"
#include "impulse/ir_overview.h"
#include "impulse/ir_shaping.h"
#include "platform/os/threads.h"
#include "plugin/file_helpers.h"
#include "plugin/plugin_effect.h"
#include "plugin/value_helpers.h"

// The overview is filled using impulse's column count, so a differing plugin constant has to stop
// the build.
static_assert(kIrOverviewColumns == impulse::kIrOverviewColumns);

namespace {

constexpr const char* kSupportedPatterns = "*.flac;*.wav;*.aif";

// Adds the time since the previous mark to a step, when someone measures.
class StepClock {
 public:
  explicit StepClock(IrPassProfile* profile) : profile_(profile) {
    if (profile_) last_ = os::performance_counter();
  }
  void mark(IrPassStep step) {
    if (!profile_) return;
    const std::int64_t now = os::performance_counter();
    // Times add up over passes. A pass that throws keeps the steps it had marked, though it is not
    // counted in `passes`.
    profile_->seconds[static_cast<int>(step)] +=
        static_cast<double>(now - last_) / static_cast<double>(os::performance_frequency());
    last_ = now;
  }

 private:
  IrPassProfile* profile_;
  std::int64_t last_ = 0;
};

int ms_ceil(double ms) {
  // Written as a negated test so that NaN gives 0 too. The cap below is needed because converting
  // a double beyond the int range is undefined.
  if (!(ms > 0.0)) return 0;
  const double up = std::ceil(ms);
  return up >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(up);
}

}  // namespace

const char* ir_pass_step_name(IrPassStep step) {
  // Must list the names in the order of IrPassStep and have `count` entries, since the bounds test
  // relies on `count`.
  static constexpr const char* kNames[] = {"search",    "load",     "work copy", "crop",
                                           "stretch",   "clip",     "normalise", "envelope",
                                           "overview",  "pre-delay", "equalise", "hand-over"};
  const int i = static_cast<int>(step);
  return i >= 0 && i < static_cast<int>(IrPassStep::count) ? kNames[i] : "";
}

std::string ir_file_label_text(const std::string& path) {
  if (path.empty()) return "< Click eject to load impulse response audio file";
  return shorten_path_for_display(path);
}

int ir_length_ms_of(int frames, int sample_rate) {
  if (sample_rate <= 0) return 0;
  // Rounds up: 44101 frames at 44100 Hz last 1000.02 ms and give 1001.
  return ms_ceil(static_cast<double>(frames) / sample_rate * 1000.0);
}

int ir_uncropped_length_ms_of(int stretch_rate, int frames, int sample_rate) {
  if (sample_rate <= 0) return 0;
  const double sr = sample_rate;
  // The file's length scaled by the stretch: 44100 frames at 44100 Hz with a stretch rate of 22050
  // give 0.5 * 1 * 1000 = 500 ms.
  return ms_ceil(stretch_rate / sr * (frames / sr) * 1000.0);
}

// Copies what the pass needs under one lock, so that settings changed while it runs cannot mix
// with the ones it started from. Without a program the shaping values keep the snapshot's own
// defaults.
void CPluginEffect::take_ir_pass_snapshot(const char* path, IrPassSnapshot& out) {
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  const CPluginProgram* program = current_program.load(std::memory_order_acquire);
  out.program = program;
  // strnlen stops at the record's size, so a path that fills it without a terminator is not read
  // beyond its end.
  out.path = path != nullptr ? std::string(path, strnlen(path, kIrPathSize)) : std::string();
  out.sample_rate = sample_rate_int.load(std::memory_order_relaxed);
  if (program != nullptr) {
    auto value = [&](int index) { return normalised_for_use(program->get_value(index), parameter_default(index)); };
    out.length = value(kLength1);
    out.crop_start = value(kCropStart1);
    out.crop_end = value(kCropEnd1);
    out.normalise = value(kIrNorm1);
    out.attack = value(kAttack1);
    out.decay = value(kDecay1);
    out.sustain = value(kSustain1);
    out.hold = value(kHold1);
    out.release = value(kRelease1);
    out.predelay = value(kPreDelay1);
  }
  take_eq_snapshot(out.eq);
  out.eq.filters = normalised_for_use(out.eq.filters, parameter_default(kFilters));
}

// Looks for a missing file in the folder of the last loaded one, then asks the user. Returns true
// only when it has put another path into the snapshot. An empty path, a file still in place or an
// instance without an editor gives false with no dialog.
bool CPluginEffect::search_missing_ir_file(IrPassSnapshot& snapshot) {
  if (snapshot.path.empty() || is_regular_file(snapshot.path) || editor == nullptr) return false;
  const std::string name = path_file_name(snapshot.path);
  const std::string folder = path_directory(last_loaded_ir_path);
  std::string found;
  if (!folder.empty() && !name.empty()) {
    // After "/ir/a.wav" was loaded, a missing "/old/b.wav" is tried as "/ir/b.wav".
    const std::string candidate = folder + name;
    // Strictly less than the record's size, which leaves room for the terminating zero.
    if (candidate.size() < kIrPathSize && is_regular_file(candidate)) found = candidate;
  }
  if (found.empty()) {
    // The missing file's name first, so the dialog offers exactly that file;
    // a path without a folder has no name to offer.
    std::vector<os::FileFilter> filters;
    if (!name.empty()) filters.push_back({name, name});
    filters.push_back({"All Supported", kSupportedPatterns});
    // Opened without the settings lock, so other threads can change programs and paths meanwhile;
    // hence the comparison before the record is written.
    const std::string chosen = browse_for_ir_file(editor_system_window(), filters, owner_window);
    if (!chosen.empty() && chosen.size() < kIrPathSize && is_regular_file(chosen)) found = chosen;
  }
  if (found.empty()) return false;
  {
    // Written into the record the pass read, unless someone gave it another
    // path meanwhile (that change brings a pass of its own).
    std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
    auto* program = const_cast<CPluginProgram*>(snapshot.program);
    // If the record no longer matches it is left alone, but this pass still goes on with the found
    // file.
    if (program != nullptr && program->ir1_path_text() == snapshot.path) {
      // Clearing the whole field removes the tail of a longer old path and terminates the new one.
      std::memset(program->ir1_file_path, 0, kIrPathSize);
      std::memcpy(program->ir1_file_path, found.data(), found.size());
    }
  }
  snapshot.path = found;
  return true;
}

// Loads the file into the cache, shapes a working copy of it in place and hands that to the FIR
// head and the engine. The order matters: the overview is drawn after the envelope but before
// pre-delay and equaliser, so the display shows neither of these. A failure before the hand-over
// leaves the engines with the IR they had.
void CPluginEffect::change_ir1_file(const char* path) {
  StepClock clock(ir_pass_profile);
  IrPassSnapshot snap;
  take_ir_pass_snapshot(path, snap);
  // Outside the pass's handler: a failure here ends "IR Thread 1".
  const bool found_elsewhere = search_missing_ir_file(snap);
  clock.mark(IrPassStep::search);
  try {
    impulse::IrCache& cache = ir1_multichannel_load_ir_buffer;
    // The exchange stands first so that the request is used up even when the file was found
    // elsewhere; otherwise it would clear the cache again on the next pass.
    if (reload_ir_requested.exchange(false, std::memory_order_acq_rel) || found_elsewhere) cache.clear();

    const int sr = snap.sample_rate;
    int bit_depth = ir_bit_depth.load(std::memory_order_relaxed);
    const impulse::IrLoadResult loaded = impulse::load_ir_file(snap.path, cache, sr, bit_depth);
    // Stored only after the load has returned, so a load that throws leaves the previous bit depth
    // in place.
    ir_bit_depth.store(bit_depth, std::memory_order_relaxed);
    clock.mark(IrPassStep::load);

    impulse::IrBuffer work;
    // The cache keeps the IR as loaded, so a later pass with other settings starts from unshaped
    // data.
    if (!work.copy_from(cache.ir)) throw std::runtime_error("malloc error on multichannel_load_ir_buffer_tmp[channel_count]");
    int frames = std::clamp(loaded.frames, 0, work.capacity);
    clock.mark(IrPassStep::work_copy);

    const int stretch = impulse::ir_stretch_rate(snap.length, sr);
    // Taken before the crop, while `frames` still covers the whole file; ir_length_ms is set after
    // crop and stretch.
    ir_uncropped_length_ms.store(ir_uncropped_length_ms_of(stretch, frames, sr), std::memory_order_relaxed);

    // Squaring gives finer control near 0: a crop setting of 0.5 acts as 0.25.
    impulse::crop_ir(work, frames, snap.crop_start * snap.crop_start, snap.crop_end * snap.crop_end);
    clock.mark(IrPassStep::crop);
    if (impulse::ir_stretch_applies(stretch, sr)) impulse::resample_ir(work, sr, stretch, frames);
    ir_length_ms.store(ir_length_ms_of(frames, sr), std::memory_order_relaxed);
    clock.mark(IrPassStep::stretch);

    impulse::clip_ir(work, frames);
    clock.mark(IrPassStep::clip);
    if (snap.normalise > 0.0f)
      ir_normalisation_gain.store(impulse::normalise_ir(work, frames, impulse::kIrChannelCount),
                                  std::memory_order_relaxed);
    clock.mark(IrPassStep::normalise);

    impulse::ir_envelope envelope;
    envelope.attack = snap.attack * snap.attack;
    envelope.decay = snap.decay * snap.decay;
    // The sustain value goes in as it is, unlike its squared neighbours, where 0.3 becomes 0.09.
    envelope.sustain = snap.sustain;
    envelope.hold = snap.hold * snap.hold;
    envelope.release = snap.release * snap.release;
    for (float* channel : work.channels) impulse::apply_ir_envelope(channel, frames, envelope);
    clock.mark(IrPassStep::envelope);

    const int floor_db = impulse::overview_floor_db(bit_depth);
    for (int c = 0; c < impulse::kIrChannelCount; ++c)
      impulse::compute_ir_overview(ir_overview_work[c], work.channels[c], impulse::kIrOverviewColumns,
                                   impulse::kIrOverviewHeight, frames, floor_db);
    {
      // The overview was computed in a separate work array, so the lock is held only for this
      // copy.
      std::lock_guard<std::recursive_mutex> lock(ir_overview_lock);
      std::memcpy(ir_overview, ir_overview_work, sizeof ir_overview);
    }
    set_editor_level_floor(floor_db);
    clock.mark(IrPassStep::overview);

    const int delay = std::clamp(impulse::ir_predelay_samples(snap.predelay, sr), 0, work.capacity);
    // Added as long and capped at the buffer: with a capacity of 1000, 900 frames and a delay of
    // 200 give 1000, not 1100.
    frames = static_cast<int>(std::min<long>(static_cast<long>(frames) + delay, work.capacity));
    if (delay > 0)
      for (float* channel : work.channels) impulse::predelay_ir(channel, frames, delay);
    clock.mark(IrPassStep::predelay);

    // `frames` includes the pre-delay by now, so the equaliser runs over the shifted IR to its new
    // end.
    if (snap.eq.filters > 0.0f) apply_eq_to_ir(snap.eq, work.channels, frames);
    clock.mark(IrPassStep::equalise);

    hand_ir_to_engines(work.channels, frames);
    clock.mark(IrPassStep::hand_over);

    work.release();
    // Recorded only after the hand-over, so a failed pass does not change the folder searched for
    // missing files. The test keeps out an empty path.
    if (is_regular_file(snap.path)) last_loaded_ir_path = snap.path;
    if (ir_pass_profile) ++ir_pass_profile->passes;
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during ir file change");
  } catch (...) {
    show_error_box(nullptr, "Unhandled exception in change_ir1_file, contact Orvelhampton technical support.");
  }
}

// Splits the IR at the head's tap count h: with h = 128 and 10000 frames the head takes frames 0
// to 127 and the engine the 9872 from frame 128 on. Without a head, h is 0 and the engine gets it
// all.
void CPluginEffect::hand_ir_to_engines(float* const channels[2], int frames) {
  CInitialFirBlock* head = initial_fir_block;
  const int h = head != nullptr ? head->get_tap_count() : 0;
  auto load_taps = [&] { head->load_fir_taps(channels, h); };
  if (convolution_engine != nullptr) {
    const float* body[2] = {channels[0] + h, channels[1] + h};
    if (head != nullptr) {
      // The head's taps change in the same audio block as the engine's body.
      CConvolutionEngine::ExchangeCompanion companion{&head->fir_lock, load_taps};
      // The companion and the lambda it refers to live on this stack frame, so they must not be
      // used once this call has returned.
      convolution_engine->load_ir_data(body, frames - h, &companion);
    } else {
      convolution_engine->load_ir_data(body, frames);
    }
  } else if (head != nullptr) {
    // With no engine there is no exchange to join, so the taps are loaded directly.
    load_taps();
  }
}
