/*
 * Turns a parameter index and its stored value into the number a readout shows and picks the
 * function that formats it. The indices fall into fixed IR and gain parameters, handled by
 * switches, and a run of five per equaliser band, handled by division and remainder. Fixed rows
 * are computed from the value passed in, partly with the effect's atomic IR figures; band rows
 * ignore that value and ask the band's left unit under the settings lock.
 */
#include "editor/readouts.h"

#include <mutex>

#include "editor/formatters.h"
#include "impulse/eq_unit.h"
#include "plugin/plugin_effect.h"
#include "plugin/programs.h"
#include "plugin/value_helpers.h"

namespace {

// v x v x length in double, with the length a whole number of ms.
float squared_times(float v, int length_ms) {
  return static_cast<float>(static_cast<double>(v) * static_cast<double>(v) * static_cast<double>(length_ms));
}

}  // namespace

// Five parameters per band from 16 on: index 23 gives (23 - 16) / 5 = band 1.
int band_of_parameter(int index) {
  return index >= kFirstBandParam && index <= kLastParam ? (index - kFirstBandParam) / 5 : -1;
}

bool is_band_mode(int index) { return band_of_parameter(index) >= 0 && (index - kFirstBandParam) % 5 == 1; }

bool has_readout(int index) {
  switch (index) {
    case kDryGain:
    case kIrNorm1:
    case kIrGain1:
    case kLength1:
    case kCropStart1:
    case kCropEnd1:
    case kPreDelay1:
    case kAttack1:
    case kDecay1:
    case kSustain1:
    case kHold1:
    case kRelease1:
      return true;
    default:
      // Within a band, offset 0 is the switch and 1 the mode, so numeric readouts start at offset
      // 2.
      return band_of_parameter(index) >= 0 && (index - kFirstBandParam) % 5 >= 2;
  }
}

const CEqBandUnit* left_band_unit(CPluginEffect& effect, int band) {
  if (band < 0 || band >= kNumEqBands) return nullptr;
  return effect.eq_bands[band][0];
}

StringConvert readout_format(CPluginEffect& effect, int index) {
  if (!has_readout(index)) return nullptr;
  switch (index) {
    case kDryGain:
    case kIrGain1:
      return &format_gain_db;
    case kIrNorm1:
      return &format_norm_gain;
    case kLength1:
      return &format_percent;
    case kSustain1:
      return &format_level_db;
    case kCropStart1:
    case kCropEnd1:
    case kPreDelay1:
    case kAttack1:
    case kDecay1:
    case kHold1:
    case kRelease1:
      return &format_ms_as_seconds;
    default:
      break;
  }
  // Tested after the fixed rows, which have no band and would otherwise come out empty.
  if (left_band_unit(effect, band_of_parameter(index)) == nullptr) return &format_empty;
  switch ((index - kFirstBandParam) % 5) {
    case 2: return &format_frequency;
    case 3: return &format_db;
    default: return &format_q;
  }
}

float readout_value(CPluginEffect& effect, int index, float v) {
  if (index < 0 || index > kLastParam) return 0.0f;
  const float x = normalised_for_use(v, parameter_default(index));
  const int ir_ms = effect.ir_length_ms.load(std::memory_order_relaxed);
  const int uncropped_ms = effect.ir_uncropped_length_ms.load(std::memory_order_relaxed);
  switch (index) {
    case kDryGain:
    case kIrGain1:
      return parameter_gain(v, parameter_default(index));
    case kIrNorm1:
      // With the switch at zero the readout shows 0, whatever gain was last stored.
      return x == 0.0f ? 0.0f : effect.ir_normalisation_gain.load(std::memory_order_relaxed);
    case kLength1:
      // Maps 0..1 to a factor of 0.5..1.5.
      return x + 0.5f;
    case kCropStart1:
    case kCropEnd1:
      // Crop points scale with the uncropped length, the envelope times below with the current
      // one. At x = 0.5 and 2000 ms this shows 500 ms.
      return squared_times(x, uncropped_ms);
    case kPreDelay1:
      return x * 500.0f;
    case kAttack1:
    case kDecay1:
    case kHold1:
    case kRelease1:
      return squared_times(x, ir_ms);
    case kSustain1:
      return x;
    default:
      break;
  }
  // Host threads configure the bands under this lock.
  std::lock_guard<std::recursive_mutex> lock(effect.ir_settings_lock);
  // Fixed indices without a readout reach this point too; their band is -1, so the unit is null
  // and they give 0.
  const CEqBandUnit* unit = left_band_unit(effect, band_of_parameter(index));
  if (unit == nullptr) return 0.0f;
  switch ((index - kFirstBandParam) % 5) {
    case 2: return unit->get_frequency();
    case 3: return unit->get_gain_db();
    case 4: return unit->get_q();
    default: return 0.0f;
  }
}

const char* band_mode_text(CPluginEffect& effect, int band) {
  std::lock_guard<std::recursive_mutex> lock(effect.ir_settings_lock);
  const CEqBandUnit* unit = left_band_unit(effect, band);
  return unit ? unit->type_display_name() : "";
}
