// One band of the impulse-response equaliser: a cookbook biquad designed at
// twice the host rate (the IR pass runs on a 2x up-sampled copy), with the
// mappings from the program's normalised values to on/off, type, Hz, dB and Q.
#pragma once

#include <cstdint>

#include "engine/dsp/iir.h"

class CEqBand {
 public:
  enum FilterType : int32_t { LoPass = 0, HiPass = 1, LoShelf = 2, HiShelf = 3, Peaking = 4 };
  // Which types the band's mode selector offers.
  enum BandKind : int32_t { band_kind_all = 0, band_kind_low = 1, band_kind_mid = 2, band_kind_high = 3 };

  CEqBand();
  ~CEqBand();
  CEqBand(const CEqBand&) = delete;
  CEqBand& operator=(const CEqBand&) = delete;

  // Plain setters: each stores, then clamps.
  void set_q(float value);               // kept when 0 < q <= 10, else 1
  void set_filter_rate(float hz);        // kept when > 0, else 1000
  void set_frequency(float hz);          // 20 .. filter_rate / 2
  void set_frequency_clamped(float hz);  // 20 .. sample_rate / 2
  void set_gain_db(float db);            // -20 .. +20 (NaN gives 0)
  void set_type(int type);               // kept when 0..4, else LoPass
  void set_enabled(float value) { enabled = value; }
  void set_band_kind(int kind) { band_kind = kind; }
  void set_sample_rate(float hz);        // filter_rate = 2 x hz

  // Normalised setters. The value is clamped to [0, 1] here; a NaN takes
  // `fallback`, the parameter's program default.
  void set_enabled_normalised(float x, float fallback = 1.0f);
  void set_frequency_normalised(float x, float fallback = 0.2f);
  void set_gain_normalised(float x, float fallback = 0.5f);
  void set_q_normalised(float x, float fallback = 0.5f);
  void set_type_normalised(float x, float fallback = 0.0f);

  static float frequency_curve(float x);
  static float gain_curve(float x);

  void compute_coefficients();
  void recompute() { compute_coefficients(); }
  void copy_band_settings(const CEqBand& source);

  // Texts for the host (at most max_length bytes with the terminator) and the editor.
  void type_name(char* text, int max_length) const;
  const char* type_display_name() const;
  void on_off_text(char* text, int max_length) const;
  static const char* type_name_of(int type);
  static const char* type_display_name_of(int type);

  float get_filter_rate() const { return filter_rate; }
  float get_sample_rate() const { return sample_rate; }
  float get_frequency() const { return frequency; }
  float get_gain_db() const { return gain_db; }
  float get_q() const { return q; }
  float get_enabled() const { return enabled; }
  bool is_on() const { return enabled >= 0.5f; }
  int get_filter_type() const { return filter_type; }
  int get_band_kind() const { return band_kind; }
  float get_shelf_amplitude() const { return shelf_amplitude; }
  float get_w0() const { return w0; }
  float get_alpha() const { return alpha; }
  // a0/a0, a1/a0, a2/a0, b0/a0, b1/a0, b2/a0 of the last design; (0,0,0,1,0,0) when off.
  const float* get_normalised_coefficients() const { return normalised_coefficients; }
  const float* get_a_coefficients() const { return a_coefficients; }
  const float* get_b_coefficients() const { return b_coefficients; }
  // b0, b1, b2, a0, a1, a2 as last handed to the filter object.
  const float* get_iir_taps() const { return iir_taps; }
  dsp::IirState* get_iir_state() const { return iir_state; }

 private:
  // b0..b2 and a0..a2 into iir_taps, handed to iir_state.
  void install_taps(const float* b, const float* a);

  float q;
  int32_t filter_type;
  int32_t band_kind;
  float shelf_amplitude;
  float w0;
  float sin_w0, cos_w0;
  float alpha;
  float frequency;
  float filter_rate;
  float sample_rate;
  float gain_db;
  dsp::IirState* iir_state = nullptr;
  float* iir_taps = nullptr;
  float a_coefficients[3];
  float b_coefficients[3];
  float normalised_coefficients[6];
  float enabled;
};
