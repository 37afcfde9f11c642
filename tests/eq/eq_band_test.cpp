/*
 * Checks one EQ band, from the mapping of its normalised parameters down to the samples its filter
 * puts out. The tests push values through the setters, call recompute where coefficients are
 * wanted, and compare the getters with numbers fixed in tables; some also run the band's own
 * filter state over a buffer. That filter is clocked at twice the sample rate the band is given,
 * so expected coefficients and responses refer to the doubled rate. The filter state keeps its
 * history between calls, which matters wherever it is run more than once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/dsp/iir.h"
#include "impulse/eq_band.h"
#include "impulse/eq_unit.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A band configured the way the effect does it, from normalised values.
void configure(CEqBand& band, float rate, float on, float mode, float freq, float gain, float q) {
  // The rate goes first because the frequency setter turns its 0 to 1 value into Hz by the rate:
  // 0.4 is 1157.06 Hz at 44100 but 1259.39 Hz at 48000. recompute comes last, so that the
  // coefficients read afterwards belong to these settings.
  band.set_sample_rate(rate);
  band.set_enabled_normalised(on);
  band.set_frequency_normalised(freq);
  band.set_gain_normalised(gain);
  band.set_q_normalised(q);
  band.set_type_normalised(mode);
  band.recompute();
}

// Magnitude in dB at `hz` of the band's filter, measured from its impulse response.
double measured_db(const CEqBand& band, double hz) {
  // The band is const but its filter state can still be changed, and running the impulse does so.
  // It is cleared before, to measure this design alone, and after, to leave no tail for the next
  // run. 65536 samples give the response time to die away, since the sum below treats what follows
  // as zero.
  std::vector<float> h(1 << 16, 0.0f);
  h[0] = 1.0f;
  dsp::iir_clear(band.get_iir_state());
  dsp::iir_filter_inplace(band.get_iir_state(), h.data(), static_cast<int>(h.size()));
  dsp::iir_clear(band.get_iir_state());
  // Radians per sample of the doubled rate: 22050 Hz at 88200 gives pi / 2. The sum is the Fourier
  // transform of the response at this one frequency. A perfect null ends in log10(0), minus
  // infinity, which still satisfies a less-than check.
  const double w = 2.0 * M_PI * hz / band.get_filter_rate();
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < h.size(); ++n) sum += static_cast<double>(h[n]) * std::polar(1.0, -w * double(n));
  return 20.0 * std::log10(std::abs(sum));
}

TEST(EqBandMapping, FrequencyCurveAndDefaultsAtTwoRates) {
  struct Row { float x; float curve; float hz_44100; float hz_48000; };
  // Hz is the curve value times half the host rate: for 0.4, 0.0524744 * 22050 = 1157.06 and
  // 0.0524744 * 24000 = 1259.39. The curve itself does not depend on the rate.
  const Row rows[] = {
      {0.2f, 0.0179352f, 395.47f, 430.45f},   {0.4f, 0.0524744f, 1157.06f, 1259.39f},
      {0.6f, 0.127114f, 2802.87f, 3050.74f},  {0.8f, 0.321114f, 7080.57f, 7706.74f},
      {1.0f, 1.0f, 22050.0f, 24000.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    EXPECT_NEAR(CEqBand::frequency_curve(r.x), r.curve, 2e-6f);
    CEqBand band;
    band.set_sample_rate(44100.0f);
    band.set_frequency_normalised(r.x);
    EXPECT_NEAR(band.get_frequency(), r.hz_44100, 0.02f);
    EXPECT_FLOAT_EQ(band.get_filter_rate(), 88200.0f);
    band.set_sample_rate(48000.0f);
    band.set_frequency_normalised(r.x);
    EXPECT_NEAR(band.get_frequency(), r.hz_48000, 0.02f);
  }
  EXPECT_EQ(CEqBand::frequency_curve(0.0f), 0.0f);

  CEqBand band;
  band.set_sample_rate(96000.0f);
  band.set_frequency_normalised(0.2f);
  EXPECT_FLOAT_EQ(band.get_filter_rate(), 192000.0f);
  EXPECT_NEAR(band.get_frequency(), 860.89f, 0.02f);
}

TEST(EqBandMapping, FrequencyClampsAtTheEnds) {
  // value -> Hz at 44100: the floor, the host's Nyquist, and hostile values.
  struct Row { float x; float hz; };
  // The curve is 0 at 0, so the 20 Hz there comes from the floor. Infinity ends at the top like
  // 7.0, but NaN compares false with every bound and needs its own answer: 395.47 Hz, the same as
  // for 0.2.
  const Row rows[] = {{0.0f, 20.0f}, {1.0f, 22050.0f}, {-3.0f, 20.0f}, {7.0f, 22050.0f},
                      {kNaN, 395.47f}, {std::numeric_limits<float>::infinity(), 22050.0f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    CEqBand band;
    band.set_sample_rate(44100.0f);
    band.set_frequency_normalised(r.x);
    EXPECT_NEAR(band.get_frequency(), r.hz, 0.02f);
  }
  // At the top, w0 is a quarter turn of the doubled rate.
  CEqBand band;
  configure(band, 44100.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.5f);
  EXPECT_NEAR(band.get_w0(), M_PI / 2.0, 1e-6);
  // The plain setters clamp to their own rates.
  band.set_frequency_clamped(30000.0f);
  EXPECT_FLOAT_EQ(band.get_frequency(), 22050.0f);
  // The limit here is half the doubled filter rate, 88200 / 2 = 44100, and not the host's Nyquist
  // frequency that stopped set_frequency_clamped at 22050.
  band.set_frequency(60000.0f);
  EXPECT_FLOAT_EQ(band.get_frequency(), 44100.0f);
  band.set_frequency(20.0f);
  EXPECT_FLOAT_EQ(band.get_frequency(), 20.0f);
}

TEST(EqBandMapping, GainAndQ) {
  struct GainRow { float x; float db; };
  // The curve runs from -20 to +20 dB but is not a straight line: 0.75 gives 4.80506 dB, not 10.
  // Values outside 0 to 1 take the nearer end, and NaN takes the centre, 0 dB.
  const GainRow gains[] = {{0.0f, -20.0f}, {0.2f, -6.6246f}, {0.4f, -1.29976f}, {0.5f, 0.0f},
                           {0.75f, 4.80506f}, {1.0f, 20.0f}, {-1.0f, -20.0f}, {4.0f, 20.0f}, {kNaN, 0.0f}};
  for (const GainRow& r : gains) {
    SCOPED_TRACE(r.x);
    CEqBand band;
    band.set_gain_normalised(r.x);
    EXPECT_NEAR(band.get_gain_db(), r.db, 1e-4f);
  }
  CEqBand exact;
  // The centre has to be exactly 0, not just close: the flat peaking band in CoefficientSets
  // compares its b and a without a tolerance and relies on it.
  exact.set_gain_normalised(0.5f);
  EXPECT_EQ(exact.get_gain_db(), 0.0f);
  exact.set_gain_db(35.0f);
  EXPECT_EQ(exact.get_gain_db(), 20.0f);
  exact.set_gain_db(kNaN);
  EXPECT_EQ(exact.get_gain_db(), 0.0f);

  struct QRow { float x; float q; };
  // Q grows exponentially, as 0.1 * 100^x: at 0.25 that is 0.1 * 3.16228 = 0.316228, and at 0.5 it
  // is 1.
  const QRow qs[] = {{0.0f, 0.1f}, {0.25f, 0.316228f}, {0.5f, 1.0f}, {0.75f, 3.162278f},
                     {1.0f, 10.0f}, {-50.0f, 0.1f}, {3.0f, 10.0f}, {kNaN, 1.0f}};
  for (const QRow& r : qs) {
    SCOPED_TRACE(r.x);
    CEqBand band;
    band.set_q_normalised(r.x);
    // The tolerance scales with the expected Q, because the values span a factor of 100.
    EXPECT_NEAR(band.get_q(), r.q, 2e-6f * r.q);
  }
  // q = 0 would make alpha infinite; it is refused like any value out of range.
  struct SetQ { float in; float out; };
  // Unlike the normalised setter, set_q replaces a bad value instead of clamping it: 10.5 becomes
  // 1, not 10. It also accepts 0.05, which lies below the 0.1 that the normalised range can reach.
  const SetQ set_qs[] = {{0.0f, 1.0f}, {-1.0f, 1.0f}, {10.5f, 1.0f}, {10.0f, 10.0f}, {0.05f, 0.05f}, {kNaN, 1.0f}};
  for (const SetQ& r : set_qs) {
    CEqBand band;
    band.set_q(r.in);
    EXPECT_EQ(band.get_q(), r.out) << r.in;
  }
  CEqBand zero_q;
  zero_q.set_sample_rate(44100.0f);
  zero_q.set_enabled(1.0f);
  zero_q.set_q(0.0f);
  zero_q.recompute();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(zero_q.get_normalised_coefficients()[i]));
}

TEST(EqBandTexts, TypesByBandKindAndOnOff) {
  struct Row { int kind; float x; const char* host; const char* editor; };
  // Low and high kinds fit x * 2 cut to a whole number: 0.49 gives 0 (peaking), 0.5 gives 1 (a
  // cut), 1.0 gives 2 (a shelf). The all kind steps through five types at quarters, and the mid
  // kind stays on peaking at the three points tried.
  const Row rows[] = {
      {CEqBand::band_kind_low, 0.0f, "Peaking", "Peak"},    {CEqBand::band_kind_low, 0.5f, "HiPass", "Low Cut"},
      {CEqBand::band_kind_low, 1.0f, "LoShelf", "L. Shelf"}, {CEqBand::band_kind_low, 0.49f, "Peaking", "Peak"},
      {CEqBand::band_kind_mid, 0.0f, "Peaking", "Peak"},    {CEqBand::band_kind_mid, 0.5f, "Peaking", "Peak"},
      {CEqBand::band_kind_mid, 1.0f, "Peaking", "Peak"},    {CEqBand::band_kind_high, 0.0f, "Peaking", "Peak"},
      {CEqBand::band_kind_high, 0.5f, "LoPass", "High Cut"}, {CEqBand::band_kind_high, 1.0f, "HiShelf", "H. Shelf"},
      {CEqBand::band_kind_high, 2.5f, "HiShelf", "H. Shelf"}, {CEqBand::band_kind_high, kNaN, "Peaking", "Peak"},
      {CEqBand::band_kind_all, 0.0f, "LoPass", "High Cut"}, {CEqBand::band_kind_all, 0.25f, "HiPass", "Low Cut"},
      {CEqBand::band_kind_all, 0.5f, "LoShelf", "L. Shelf"}, {CEqBand::band_kind_all, 0.75f, "HiShelf", "H. Shelf"},
      {CEqBand::band_kind_all, 1.0f, "Peaking", "Peak"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.x));
    CEqBand band;
    band.set_band_kind(r.kind);
    band.set_type_normalised(r.x);
    char text[8];
    // Filling with x keeps leftover zeros from passing for the terminator. The longest names, such
    // as Peaking, have seven characters and so use the eight bytes fully.
    std::memset(text, 'x', sizeof text);
    band.type_name(text, 8);
    EXPECT_STREQ(text, r.host);
    EXPECT_STREQ(band.type_display_name(), r.editor);
  }
  EXPECT_STREQ(CEqBand::type_name_of(5), "Error");
  EXPECT_STREQ(CEqBand::type_display_name_of(-1), "Error");
  CEqBand band;
  // An unknown type number falls back to LoPass when set, while the static name lookups above
  // answer Error for one.
  band.set_type(7);
  EXPECT_EQ(band.get_filter_type(), CEqBand::LoPass);
  // A short buffer gets a terminated prefix, never more bytes than it has.
  char small[4] = {'x', 'x', 'x', 'x'};
  band.set_type(CEqBand::Peaking);
  // Size 3 leaves room for two characters and the terminator. The fourth byte lies beyond the
  // stated size and must keep its x.
  band.type_name(small, 3);
  EXPECT_STREQ(small, "Pe");
  EXPECT_EQ(small[3], 'x');

  struct OnOff { float enabled; const char* text; };
  const OnOff switches[] = {{0.0f, "Off"}, {0.49f, "Off"}, {0.5f, "On"}, {1.0f, "On"}};
  for (const OnOff& s : switches) {
    CEqBand b;
    configure(b, 44100.0f, s.enabled, 0.0f, 0.5f, 1.0f, 0.5f);
    char text[8];
    b.on_off_text(text, 8);
    EXPECT_STREQ(text, s.text) << s.enabled;
    if (s.enabled < 0.5f) {
      // In the order a0, a1, a2, b0, b1, b2 this is b0 = 1 and the rest 0, so output equals input.
      // The gain was set to +20 dB, so the switch alone accounts for the flat result.
      const float off[6] = {0, 0, 0, 1, 0, 0};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(b.get_normalised_coefficients()[i], off[i]);
    }
  }
}

TEST(EqBandDesign, CoefficientSets) {
  // normalised (a0, a1, a2, b0, b1, b2) at 44100, Q 1
  struct Row { int kind; float mode; float freq; float gain; float expected[6]; };
  // The first two rows sit at w0 = pi / 2, where the cosine is 0 and alpha = sin / (2 Q) = 0.5.
  // The high cut then has a = 1.5, 0, 0.5 and b = 0.5, 1, 0.5; dividing by a0 gives 1, 0, 1/3 and
  // 1/3, 2/3, 1/3. The low cut differs in the sign of b1.
  const Row rows[] = {
      {CEqBand::band_kind_high, 0.5f, 1.0f, 0.5f, {1, 0, 0.333333f, 0.333333f, 0.666667f, 0.333333f}},
      {CEqBand::band_kind_low, 0.5f, 1.0f, 0.5f, {1, 0, 0.333333f, 0.333333f, -0.666667f, 0.333333f}},
      {CEqBand::band_kind_mid, 0.0f, 0.5f, 1.0f, {1, -1.943873f, 0.9601465f, 1.179341f, -1.943873f, 0.7808057f}},
  };
  for (const Row& r : rows) {
    CEqBand band;
    band.set_band_kind(r.kind);
    configure(band, 44100.0f, 1.0f, r.mode, r.freq, r.gain, 0.5f);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(band.get_normalised_coefficients()[i], r.expected[i], 2e-6f) << i;
    // The filter gets the raw design, b then a.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(band.get_iir_taps()[i], band.get_b_coefficients()[i]);
      EXPECT_EQ(band.get_iir_taps()[3 + i], band.get_a_coefficients()[i]);
    }
  }
  // A peaking band at 0 dB has b equal to a: it passes the IR unchanged.
  CEqBand flat;
  flat.set_band_kind(CEqBand::band_kind_mid);
  // Gain 0.5 is 0 dB, so the amplitude factor is 1 and multiplying or dividing alpha by it gives
  // the same number. That is why b and a match exactly, while the filtered samples get a tolerance
  // for rounding in the recursion.
  configure(flat, 44100.0f, 1.0f, 0.0f, 0.4f, 0.5f, 0.7f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flat.get_b_coefficients()[i], flat.get_a_coefficients()[i]);
  std::vector<float> ir = {1.0f, 0.5f, -0.25f, 0.125f, 0.0f, 0.0f, 0.3f, 0.0f};
  std::vector<float> out = ir;
  dsp::iir_filter_inplace(flat.get_iir_state(), out.data(), static_cast<int>(out.size()));
  for (std::size_t i = 0; i < ir.size(); ++i) EXPECT_NEAR(out[i], ir[i], 1e-6f);
}

TEST(EqBandDesign, MagnitudeResponseOfEveryMode) {
  // The cookbook's defining points: peak and shelf gains at f0, DC and
  // Nyquist of the doubled rate; a cut's magnitude at f0 is Q.
  struct Row {
    const char* name; int kind; float mode; float freq; float gain; float q;
    double dc_db, f0_db, nyquist_db;
  };
  const double q3 = 20.0 * std::log10(3.16228);
  // A shelf has half its dB gain at f0: +20 gives 10, and -6.6246 gives -3.3123. A normalised Q of
  // 0.75 is 3.16228, so that high cut stands 10 dB up at f0.
  const Row rows[] = {
      {"peak +20", CEqBand::band_kind_mid, 0.0f, 0.5f, 1.0f, 0.5f, 0.0, 20.0, 0.0},
      {"peak -20", CEqBand::band_kind_mid, 0.0f, 0.6f, 0.0f, 0.75f, 0.0, -20.0, 0.0},
      {"low shelf +20", CEqBand::band_kind_low, 1.0f, 0.5f, 1.0f, 0.5f, 20.0, 10.0, 0.0},
      {"low shelf -6.6", CEqBand::band_kind_low, 1.0f, 0.6f, 0.2f, 0.5f, -6.6246, -3.3123, 0.0},
      {"high shelf -20", CEqBand::band_kind_high, 1.0f, 0.5f, 0.0f, 0.5f, 0.0, -10.0, -20.0},
      {"high cut Q 3.16", CEqBand::band_kind_high, 0.5f, 0.5f, 0.5f, 0.75f, 0.0, q3, -300.0},
      {"low cut Q 1", CEqBand::band_kind_low, 0.5f, 0.6f, 0.5f, 0.5f, -300.0, 0.0, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CEqBand band;
    band.set_band_kind(r.kind);
    configure(band, 44100.0f, 1.0f, r.mode, r.freq, r.gain, r.q);
    const double f0 = band.get_frequency();
    const double nyq = band.get_filter_rate() / 2.0;
    // The -300 entries mark nulls, whose measured depth depends on rounding, so they are held to
    // lie below -80 dB and not to a figure.
    auto expect_db = [](double measured, double expected) {
      if (expected < -200.0) EXPECT_LT(measured, -80.0);
      else EXPECT_NEAR(measured, expected, 0.01);
    };
    expect_db(measured_db(band, 0.0), r.dc_db);
    expect_db(measured_db(band, f0), r.f0_db);
    expect_db(measured_db(band, nyq), r.nyquist_db);
  }
}

TEST(EqBandTwin, CopyCarriesTheDesignButNotKindNorHistory) {
  CEqBandUnit left, right, reference;
  // The kinds differ on purpose. Under its own high kind, right would read mode 1.0 as HiShelf, so
  // finding LoShelf there shows that the resolved type is copied and not worked out again.
  left.set_band_kind(CEqBand::band_kind_low);
  right.set_band_kind(CEqBand::band_kind_high);
  reference.set_band_kind(CEqBand::band_kind_high);
  configure(left, 48000.0f, 1.0f, 1.0f, 0.3f, 0.8f, 0.6f);
  right.copy_to_twin(left);
  reference.copy_to_twin(left);
  EXPECT_EQ(right.get_band_kind(), CEqBand::band_kind_high);
  EXPECT_EQ(right.get_filter_type(), CEqBand::LoShelf);
  EXPECT_EQ(right.get_frequency(), left.get_frequency());
  EXPECT_EQ(right.get_filter_rate(), 96000.0f);
  const float* n = left.get_normalised_coefficients();
  // The getter lists a before b, but the filter takes b first, hence the swap of the two halves.
  const float tap_order[6] = {n[3], n[4], n[5], n[0], n[1], n[2]};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(right.get_iir_taps()[i], tap_order[i]) << i;

  // The twin keeps its delay line: a signal run, a new copy, then silence
  // continues exactly as the uninterrupted filter does.
  std::vector<float> a(64, 0.0f), b(64, 0.0f);
  a[0] = b[0] = 1.0f;
  dsp::iir_filter_inplace(right.get_iir_state(), a.data(), 32);
  dsp::iir_filter_inplace(reference.get_iir_state(), b.data(), 32);
  right.copy_to_twin(left);
  dsp::iir_filter_inplace(right.get_iir_state(), a.data() + 32, 32);
  dsp::iir_filter_inplace(reference.get_iir_state(), b.data() + 32, 32);
  // The tail must still be ringing here, or the comparison below would only set zero against zero.
  EXPECT_NE(a[40], 0.0f);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(a[i], b[i]) << i;
}

}  // namespace
