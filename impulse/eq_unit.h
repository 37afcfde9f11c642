// The equaliser band as the effect holds it (one per band and channel), and
// the pass that equalises the impulse response at twice the host rate.
#pragma once

#include "engine/dsp/iir.h"
#include "impulse/eq_band.h"

constexpr int kEqBandCount = 5;
constexpr int kEqChannelCount = 2;
constexpr int kEqBlockFrames = 32;                   // host-rate frames per block
constexpr int kEqScratchFloats = 2 * kEqBlockFrames;  // the block at the doubled rate
constexpr int kEqAntiAliasOrder = 5;
constexpr int kEqAntiAliasTapCount = 2 * kEqAntiAliasOrder + 2;

class CEqBandUnit : public CEqBand {
 public:
  // Fifth-order Chebyshev I low-pass, 0.5 dB ripple, pass-band edge at the
  // host's Nyquist frequency on the doubled rate (bilinear transform).
  static constexpr float anti_alias_b_values[6] = {
      0.028173040598630905f, 0.14086520671844482f, 0.28173041343688965f,
      0.28173041343688965f,  0.14086520671844482f, 0.028173040598630905f};
  static constexpr float anti_alias_a_values[6] = {
      1.0f, -0.9436643123626709f, 1.4400171041488647f, -0.9628964066505432f, 0.5300895571708679f,
      -0.1620086282491684f};

  CEqBandUnit();
  ~CEqBandUnit();

  void copy_to_twin(const CEqBandUnit& source) { copy_band_settings(source); }

  const float* get_anti_alias_b() const { return anti_alias_b; }
  const float* get_anti_alias_a() const { return anti_alias_a; }

  // The filter the IR pass runs for this unit. Only the pass thread touches
  // it, so a configuration on a host thread never meets a running pass.
  dsp::IirState* get_pass_state() const { return pass_state; }

 private:
  float anti_alias_b[6];
  float anti_alias_a[6];
  dsp::IirState* pass_state = nullptr;
};

// What the pass needs of one unit, copied while the settings lock is held.
struct EqBandDesign {
  float enabled = 0.0f;
  float taps[6] = {0, 0, 0, 0, 0, 0};  // b0, b1, b2, a0, a1, a2, divided by a0
  bool is_on() const { return enabled >= 0.5f; }
};

// The designs of all ten units and the program's "Filters" value at one moment.
struct EqDesignSnapshot {
  float filters = 0.0f;
  EqBandDesign bands[kEqBandCount][kEqChannelCount];
};

EqBandDesign eq_band_design(const CEqBand& band);
// Copies the ten designs; the caller holds the lock that configuration takes.
void take_eq_designs(CEqBandUnit* const (&units)[kEqBandCount][kEqChannelCount], float filters,
                     EqDesignSnapshot& out);

// Fills 12 taps (b0..b5 then a0..a5 of the unit) and creates the order-5
// anti-alias filter over them with a zeroed delay line; null on failure.
dsp::IirState* create_anti_alias_filter(const CEqBandUnit& unit, float* taps);

// One channel's filters for a block.
struct EqChannelFilters {
  dsp::IirState* bands[kEqBandCount] = {};
  bool on[kEqBandCount] = {};
  dsp::IirState* anti_alias = nullptr;
};

// Filters one block of one channel in place: up-sampling by 2, the bands that
// are on, the anti-alias low-pass, arctangent, down-sampling, x 2. Any length
// other than 32 leaves the block unchanged.
void process_eq_block(float* block, int length, float* scratch, const EqChannelFilters& filters);

// Equalises both channels in place (when designs.filters > 0), 32 frames at a
// time; the last frames % 32 samples stay as they are. Every filter starts
// cleared, so the result depends only on the designs and the input. Switches
// the calling thread to denormals-are-zero and flush-to-zero (left on).
// Allocates nothing; only the pass thread may run it for a given set of
// units and anti-alias filters.
void run_eq_pass(const EqDesignSnapshot& designs, CEqBandUnit* const (&units)[kEqBandCount][kEqChannelCount],
                 dsp::IirState* const (&anti_alias)[kEqChannelCount], float* scratch, float* const channels[2],
                 int frames);
