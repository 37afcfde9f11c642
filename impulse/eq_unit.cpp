/*
 * Runs the equaliser over an impulse response from a snapshot, apart from the bands that are being
 * configured. take_eq_designs copies each band's normalised taps while the caller holds the lock;
 * run_eq_pass later loads them into the units' separate pass filters and sends both channels
 * through process_eq_block. Filter memory carries on from block to block within a pass but not
 * between passes.
 */
#include "impulse/eq_unit.h"

#include <cstring>
#include <new>

#include "engine/dsp/memory.h"
#include "engine/dsp/cpu.h"
#include "engine/dsp/sampling.h"
#include "engine/dsp/vector.h"

CEqBandUnit::CEqBandUnit() {
  std::memcpy(anti_alias_b, anti_alias_b_values, sizeof anti_alias_b);
  std::memcpy(anti_alias_a, anti_alias_a_values, sizeof anti_alias_a);
  const float identity[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  // Throwing here is enough: the CEqBand base is already complete, so its destructor releases the
  // band's own filter and taps.
  if (dsp::failed(dsp::iir_create(&pass_state, 2, identity)) || pass_state == nullptr) throw std::bad_alloc();
}

CEqBandUnit::~CEqBandUnit() {
  if (pass_state != nullptr) dsp::iir_release(pass_state);
}

EqBandDesign eq_band_design(const CEqBand& band) {
  EqBandDesign d;
  d.enabled = band.get_enabled();
  // a0..a2, b0..b2 of the design become the filter's b0..b2, a0..a2.
  const float* n = band.get_normalised_coefficients();
  // Swaps the halves, since the normalised set starts with a and the filter takes b first.
  for (int i = 0; i < 3; ++i) {
    d.taps[i] = n[3 + i];
    d.taps[3 + i] = n[i];
  }
  return d;
}

void take_eq_designs(CEqBandUnit* const (&units)[kEqBandCount][kEqChannelCount], float filters,
                     EqDesignSnapshot& out) {
  out.filters = filters;
  for (int b = 0; b < kEqBandCount; ++b)
    for (int c = 0; c < kEqChannelCount; ++c)
      out.bands[b][c] = units[b][c] != nullptr ? eq_band_design(*units[b][c]) : EqBandDesign{};
}

dsp::IirState* create_anti_alias_filter(const CEqBandUnit& unit, float* taps) {
  std::memcpy(taps, unit.get_anti_alias_b(), 6 * sizeof(float));
  std::memcpy(taps + 6, unit.get_anti_alias_a(), 6 * sizeof(float));
  dsp::IirState* state = nullptr;
  if (dsp::failed(dsp::iir_create(&state, kEqAntiAliasOrder, taps))) return nullptr;
  return state;
}

void process_eq_block(float* block, int length, float* scratch, const EqChannelFilters& filters) {
  // The sample counts below are fixed at 32 and 64, so no other length can be handled.
  if (length != kEqBlockFrames) return;
  int produced = 0;
  int phase = 1;
  (void)dsp::upsample(block, kEqBlockFrames, scratch, &produced, 2, &phase);
  for (int b = 0; b < kEqBandCount; ++b)
    if (filters.on[b]) (void)dsp::iir_filter_inplace(filters.bands[b], scratch, kEqScratchFloats);
  (void)dsp::iir_filter_inplace(filters.anti_alias, scratch, kEqScratchFloats);
  (void)dsp::atan_inplace(scratch, kEqScratchFloats);
  // The first call received phase by address, so it is set again to give both conversions the same
  // offset.
  phase = 1;
  (void)dsp::downsample(scratch, kEqScratchFloats, block, &produced, 2, &phase);
  (void)dsp::scale_inplace(2.0f, block, kEqBlockFrames);
}

void run_eq_pass(const EqDesignSnapshot& designs, CEqBandUnit* const (&units)[kEqBandCount][kEqChannelCount],
                 dsp::IirState* const (&anti_alias)[kEqChannelCount], float* scratch, float* const channels[2],
                 int frames) {
  dsp::enable_denormals_are_zero();
  dsp::enable_flush_to_zero();
  // Written as a negation so that NaN also skips the pass. The denormal modes are already switched
  // by then.
  if (!(designs.filters > 0.0f)) return;

  // Every filter starts cleared: the same designs give the same IR whatever
  // ran before, and a mono IR stays equal on both channels.
  EqChannelFilters per_channel[kEqChannelCount];
  for (int c = 0; c < kEqChannelCount; ++c) {
    EqChannelFilters& f = per_channel[c];
    for (int b = 0; b < kEqBandCount; ++b) {
      // An off band short-circuits before iir_set_taps and keeps old taps, harmless because
      // process_eq_block skips it.
      const EqBandDesign& d = designs.bands[b][c];
      f.bands[b] = units[b][c]->get_pass_state();
      // A design the filter refuses (not finite, as at a host rate of 0)
      // must not run with the taps of an earlier pass: the band sits out.
      f.on[b] = d.is_on() && !dsp::failed(dsp::iir_set_taps(f.bands[b], d.taps));
      (void)dsp::iir_clear(f.bands[b]);
    }
    f.anti_alias = anti_alias[c];
    (void)dsp::iir_clear(f.anti_alias);
  }

  // With 100 frames the blocks start at 0, 32 and 64, and the last 4 samples stay untouched. Both
  // channels can share scratch because each block is finished before the next overwrites it.
  for (int pos = 0; pos + kEqBlockFrames <= frames; pos += kEqBlockFrames)
    for (int c = 0; c < kEqChannelCount; ++c)
      process_eq_block(channels[c] + pos, kEqBlockFrames, scratch, per_channel[c]);
}
