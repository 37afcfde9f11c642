/*
 * Turns a program's settings, given in dB, Hz, milliseconds and fractions, into the bytes of a VST
 * 2 bank. The settings first become normalised 0..1 values by inverting the plug-in's parameter
 * curves; the wet gain also needs the impulse response itself, whose energy is measured after
 * crop, envelope and equaliser. Those values, the name and the file path then fill a fixed-size
 * record, and the finished records are joined behind a big-endian header. Sizes are checked on the
 * way, and a mismatch throws.
 */
#include "tools/factory_content/bank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "plugin/programs.h"
#include "tools/factory_content/exact_math.h"

namespace factory {
namespace {

constexpr int kUniqueId = 0x37343538;  // '7458'
constexpr int kVendorVersion = 1007;

float unit(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// "DryGain" and "IRGain1": -60..+10 dB over 0..1, silence below -58 dB.
float gain_value(double db) { return db < -58 ? 0.0f : unit((db + 60) / 70); }

// Inverses of the equaliser's normalised mappings.
float frequency_value(double hz) {
  // Undoes the two nested curves from the outside in. For 2400 Hz, c is 0.1, u is log10(1.9) =
  // 0.279 and the result is log10(3.51), about 0.545.
  const double c = std::clamp(hz / (kEqDesignRate / 2), 0.0, 1.0);  // c = (10^u - 1) / 9, u = (10^x - 1) / 9
  const double u = xm::log10(9 * c + 1);
  return unit(xm::log10(9 * u + 1));
}

float eq_gain_value(double db) {
  // The curve is mirrored around 0 dB, which gives exactly 0.5. For +10 dB, b is 0.5, a is
  // log10(5.5) = 0.74 and the result 0.87; -10 dB gives 0.13.
  const double b = 2 * ((std::clamp(db, -20.0, 20.0) + 20) / 40) - 1;  // b = (gain curve) * 2 - 1
  const double a = b > 0 ? xm::log10(9 * b + 1) : -xm::log10(1 - 9 * b);
  return unit((a + 1) / 2);
}

float q_value(double q) { return unit((xm::log10(q) + 1) / 2); }  // Q = 10^(2x) / 10

// Gain of the envelope at a fraction f of the length.
double envelope_gain(const Envelope& e, double f) {
  // Each stage that has passed is subtracted, so f counts from the start of the current one. The
  // strict comparisons skip stages of zero length, which also avoids dividing by zero.
  if (f < e.attack) return f / e.attack;
  f -= e.attack;
  if (f < e.decay) return 1 - f / e.decay * (1 - e.sustain);
  f -= e.decay;
  if (f < e.hold) return e.sustain;
  f -= e.hold;
  if (f < e.release) return e.sustain * (1 - f / e.release);
  return 0;
}

// The program's equaliser as the plug-in designs it (cookbook biquads).
std::vector<Biquad> eq_filters(const ProgramSpec& spec, int rate) {
  std::vector<Biquad> filters;
  for (const EqSetting& e : spec.eq) {
    const bool low_band = e.band <= 2;
    // Band 3 is a peak whatever its mode says. A cut takes no gain, so gain_db is ignored there.
    if (e.mode == 0 || e.band == 3)
      filters.push_back(Biquad::peak(e.hz, rate, e.gain_db, e.q));
    else if (e.mode == 1)
      filters.push_back(low_band ? Biquad::highpass(e.hz, rate, e.q) : Biquad::lowpass(e.hz, rate, e.q));
    else
      filters.push_back(Biquad::shelf(!low_band, e.hz, rate, e.gain_db, e.q));
  }
  return filters;
}

// Energy per channel of the wet path's IR at kEqDesignRate: cropped,
// normalised to a peak of 1, shaped, stretched and equalised as the
// program asks.
double wet_energy(const ProgramSpec& spec, const Channels& ir, int file_rate) {
  const std::size_t frames = ir[0].size();
  const auto first = static_cast<std::size_t>(frames * spec.crop_start);
  // Keeps at least one frame in the window, so the envelope's divisor below is never zero.
  const auto last = std::max(first + 1, static_cast<std::size_t>(frames * spec.crop_end));
  // One peak is shared by the channels, which preserves their relative levels.
  double peak = 0, energy = 0;
  for (const auto& ch : ir)
    for (std::size_t i = first; i < last && i < frames; ++i) peak = std::max(peak, std::abs(ch[i]));
  for (const auto& ch : ir) {
    // Built anew for each channel, because the filters carry state from sample to sample.
    std::vector<Biquad> eq = eq_filters(spec, file_rate);
    for (std::size_t i = first; i < last && i < frames; ++i) {
      double v = ch[i] / peak * envelope_gain(spec.envelope, double(i - first) / double(last - first));
      for (Biquad& f : eq) v = f.run(v);
      energy += v * v;
    }
  }
  // Stretching or resampling changes the number of samples and the energy sum with it. A 96000 Hz
  // file at length 1 therefore counts half its sum at 48000 Hz.
  return energy / ir.size() * spec.length * kEqDesignRate / file_rate;
}

// Overwrites four bytes in place, highest first; the buffer must already reach at + 4.
void put_be32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

std::array<float, 41> program_values(const ProgramSpec& s, const Channels& ir, int file_rate) {
  std::array<float, 41> v{};
  v[kDryGain] = gain_value(s.dry_db);
  v[kReverbMix1] = 0.5f;
  v[kIrOnOff1] = 1;
  v[kIrNorm1] = 1;
  // A response of energy E raises noise-like input by 10 log10(E) dB, so that much is taken off.
  // With E = 100 and a wanted -6 dB, the gain is -26 dB, stored as 34 / 70 = 0.486.
  v[kIrGain1] = gain_value(s.wet_db - 10 * xm::log10(wet_energy(s, ir, file_rate)));
  v[kIrBal1] = 0.5f;
  v[kLength1] = unit(s.length - 0.5);
  v[kCropStart1] = unit(std::sqrt(s.crop_start));  // crops and envelope times are squared when used
  v[kCropEnd1] = unit(std::sqrt(s.crop_end));
  v[kPreDelay1] = unit(s.predelay_ms / 500);
  v[kAttack1] = unit(std::sqrt(s.envelope.attack));
  v[kDecay1] = unit(std::sqrt(s.envelope.decay));
  v[kSustain1] = unit(s.envelope.sustain);
  v[kHold1] = unit(std::sqrt(s.envelope.hold));
  v[kRelease1] = unit(std::sqrt(s.envelope.release));
  v[kFilters] = s.eq.empty() ? 0.0f : 1.0f;
  for (int k = 0; k < 5; ++k) {
    float* band = &v[kFirstBandParam + 5 * k];
    // With the equaliser in use, bands it does not need are off.
    band[0] = s.eq.empty() ? 1.0f : 0.0f;
    // Defaults for bands the program does not set: peak mode, 0 dB and a Q of 1, with frequencies
    // spread evenly from 0.2 to 1.0.
    band[1] = 0;
    band[2] = static_cast<float>(0.2 * (k + 1));
    band[3] = 0.5f;
    band[4] = 0.5f;
  }
  for (const EqSetting& e : s.eq) {
    // Bands count from 1 and take five consecutive values each, so band 3 starts 10 after the
    // first.
    float* band = &v[kFirstBandParam + 5 * (e.band - 1)];
    band[0] = 1;
    band[1] = e.mode * 0.5f;  // three positions: peak, cut, shelf
    band[2] = frequency_value(e.hz);
    band[3] = eq_gain_value(e.gain_db);
    band[4] = q_value(e.q);
  }
  return v;
}

std::vector<unsigned char> program_record(const ProgramSpec& spec, const std::array<float, 41>& values) {
  std::vector<unsigned char> r(kProgramChunkSize, 0);
  const std::string path = std::string(kStoredFolder) + spec.file;
  // The path needs room for its terminating zero, while a name may fill its limit exactly. Shorter
  // names end in the zeros the record was filled with.
  if (spec.name.size() > kProgramNameSize || path.size() >= kIrPathSize)
    throw std::runtime_error("program name or path too long: " + spec.name);
  std::memcpy(r.data() + offsetof(CPluginProgram, name), spec.name.data(), spec.name.size());
  for (int i = 0; i < kNumParams; ++i)
    std::memcpy(r.data() + offsetof(CPluginProgram, values) + 4 * CPluginProgram::value_slot(i), &values[i], 4);
  std::memcpy(r.data() + offsetof(CPluginProgram, ir1_file_path), path.c_str(), path.size() + 1);
  return r;
}

std::vector<unsigned char> bank_file(const std::vector<std::vector<unsigned char>>& records) {
  if (records.size() != static_cast<std::size_t>(kNumPrograms)) throw std::runtime_error("a bank holds 48 programs");
  std::vector<unsigned char> out(kFactoryBankHeaderSize, 0);
  std::memcpy(out.data(), "CcnK", 4);
  // For the full file of 124192 bytes this is 124184.
  put_be32(out, 4, static_cast<std::uint32_t>(kFactoryBankFileSize - 8));  // bytes after this field
  std::memcpy(out.data() + 8, "FBCh", 4);
  put_be32(out, 12, 1);                        // format version
  put_be32(out, 16, kUniqueId);
  put_be32(out, 20, kVendorVersion);
  put_be32(out, 24, kNumPrograms);
  put_be32(out, 156, kBankChunkSize);          // after 128 reserved bytes
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  // Catches records of the wrong size: 160 header bytes and 48 records of 2584 make 124192.
  if (out.size() != kFactoryBankFileSize) throw std::runtime_error("bank size");
  return out;
}

}  // namespace factory
