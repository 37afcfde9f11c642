// The instance's equaliser: its ten band units and two anti-alias filters,
// their configuration from the current program, the host's band texts, the
// snapshot the IR pass takes and the pass itself.
#include <cstring>
#include <mutex>
#include <new>

#include "engine/dsp/memory.h"
#include "engine/dsp/iir.h"
#include "impulse/eq_unit.h"
#include "plugin/plugin_effect.h"

// The scratch and filter pointers are nulled before anything can throw, so after a failure part
// way free_eq_bands finds each of them either allocated or null.
void CPluginEffect::create_eq_bands() {
  eq_scratch = nullptr;
  for (int c = 0; c < 2; ++c) {
    eq_anti_alias_taps[c] = nullptr;
    eq_anti_alias_states[c] = nullptr;
  }
  static constexpr int kKinds[kNumEqBands] = {CEqBand::band_kind_low, CEqBand::band_kind_low, CEqBand::band_kind_mid,
                                              CEqBand::band_kind_high, CEqBand::band_kind_high};
  for (int b = 0; b < kNumEqBands; ++b) {
    eq_bands[b][0] = new CEqBandUnit();
    eq_bands[b][1] = new CEqBandUnit();
    // configure_eq_band does not set the kind, so both channels get it here, before that call.
    eq_bands[b][0]->set_band_kind(kKinds[b]);
    eq_bands[b][1]->set_band_kind(kKinds[b]);
    configure_eq_band(b);
  }
  eq_anti_alias_order = kEqAntiAliasOrder;
  for (int c = 0; c < 2; ++c) {
    eq_anti_alias_taps[c] = dsp::alloc_floats(kEqAntiAliasTapCount);
    if (eq_anti_alias_taps[c] == nullptr) throw std::bad_alloc();
    std::memset(eq_anti_alias_taps[c], 0, kEqAntiAliasTapCount * sizeof(float));
    // Both channels' filters are made from band 0's left unit, so the bands have to exist by now.
    // Taps and state are separate for each channel.
    eq_anti_alias_states[c] = create_anti_alias_filter(*eq_bands[0][0], eq_anti_alias_taps[c]);
    if (eq_anti_alias_states[c] == nullptr) throw std::bad_alloc();
  }
  eq_scratch = dsp::alloc_floats(kEqScratchFloats);
  if (eq_scratch == nullptr) throw std::bad_alloc();
}

// Each pointer is nulled once released, so a second call, or one after a partly failed
// create_eq_bands, releases nothing twice.
void CPluginEffect::free_eq_bands() {
  for (int b = 0; b < kNumEqBands; ++b)
    for (int c = 0; c < 2; ++c) {
      delete eq_bands[b][c];
      eq_bands[b][c] = nullptr;
    }
  for (int c = 0; c < 2; ++c) {
    if (eq_anti_alias_taps[c] != nullptr) dsp::aligned_free(eq_anti_alias_taps[c]);
    eq_anti_alias_taps[c] = nullptr;
    if (eq_anti_alias_states[c] != nullptr) dsp::iir_release(eq_anti_alias_states[c]);
    eq_anti_alias_states[c] = nullptr;
  }
  if (eq_scratch != nullptr) dsp::aligned_free(eq_scratch);
  eq_scratch = nullptr;
}

// Sets up the left unit from the current program and then copies it to the right one, so the two
// channels cannot drift apart. An unknown band, a missing bank or missing units leave everything
// as it was.
void CPluginEffect::configure_eq_band(int band) {
  if (band < 0 || band >= kNumEqBands || programs == nullptr) return;
  CEqBandUnit* left = eq_bands[band][0];
  CEqBandUnit* right = eq_bands[band][1];
  if (left == nullptr || right == nullptr) return;
  // A pass copies the designs under the same lock, so it never sees a band
  // half rewritten.
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  const CPluginProgram& program = programs[curProgram.load(std::memory_order_relaxed)];
  // Each band owns five consecutive parameters: band 2 starts at kFirstBandParam + 10 and its Q is
  // at + 14.
  const int on = kFirstBandParam + 5 * band;
  const int mode = on + 1, frequency = on + 2, gain = on + 3, q = on + 4;
  left->set_sample_rate(static_cast<float>(sample_rate_int.load(std::memory_order_relaxed)));
  left->set_enabled_normalised(program.get_value(on), parameter_default(on));
  left->set_frequency_normalised(program.get_value(frequency), parameter_default(frequency));
  left->set_gain_normalised(program.get_value(gain), parameter_default(gain));
  left->set_q_normalised(program.get_value(q), parameter_default(q));
  left->set_type_normalised(program.get_value(mode), parameter_default(mode));
  // Has to follow all the setters and precede the copy, so that the twin is taken from a unit with
  // its new settings complete.
  left->recompute();
  right->copy_to_twin(*left);
}

// Returns false for an index outside the band parameters and leaves `text` alone; true means that
// `text` was written. It must have room for 8 characters, the size passed on below.
bool CPluginEffect::eq_parameter_display(int index, char* text) {
  if (index < kFirstBandParam || index > kLastParam) return false;
  // Reverses the layout used in configure_eq_band: offset 13 is band 13 / 5 = 2 with remainder 3,
  // its gain. The left unit speaks for both channels.
  const int band = (index - kFirstBandParam) / 5;
  const CEqBandUnit* unit = eq_bands[band][0];
  // After a failed processor check the units do not exist.
  if (unit == nullptr) {
    text[0] = '\0';
    return true;
  }
  // Keeps configure_eq_band from rewriting the unit while its text is made.
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  switch ((index - kFirstBandParam) % 5) {
    case 0: unit->on_off_text(text, 8); break;
    case 1: unit->type_name(text, 8); break;
    case 2: float2string(unit->get_frequency(), text, 8); break;
    case 3: float2string(unit->get_gain_db(), text, 8); break;
    case 4: float2string(unit->get_q(), text, 8); break;
  }
  return true;
}

void CPluginEffect::take_eq_snapshot(EqDesignSnapshot& out) {
  // take_ir_pass_snapshot calls this with the lock already held, which works only because the
  // mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  // Without a bank the value is 0; change_ir1_file runs the equaliser only for a value above 0.
  const float filters = programs != nullptr
                            ? programs[curProgram.load(std::memory_order_relaxed)].get_value(kFilters)
                            : 0.0f;
  take_eq_designs(eq_bands, filters, out);
}

void CPluginEffect::apply_eq_to_ir(const EqDesignSnapshot& designs, float* const channels[2], int frames) {
  // All or nothing: if any filter, unit or the scratch buffer is absent, the channels stay
  // unequalised. The settings lock is not taken here, as the designs were copied under it
  // beforehand.
  if (eq_scratch == nullptr || eq_anti_alias_states[0] == nullptr || eq_anti_alias_states[1] == nullptr) return;
  for (int b = 0; b < kNumEqBands; ++b)
    if (eq_bands[b][0] == nullptr || eq_bands[b][1] == nullptr) return;
  run_eq_pass(designs, eq_bands, eq_anti_alias_states, eq_scratch, channels, frames);
}
