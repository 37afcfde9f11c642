// Building blocks of the factory impulse responses. Everything is computed
// in double from an integer random generator, so a given description gives
// the same samples on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace factory {

using Channels = std::vector<std::vector<double>>;

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  double uniform();  // [0, 1)
  double sign() { return (next() >> 63) ? 1.0 : -1.0; }

 private:
  std::uint64_t state_;
};

// Direct-form biquad (cookbook designs), run in double.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;
  double run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
  static Biquad lowpass(double hz, double rate, double q = 0.70710678118654752);
  static Biquad highpass(double hz, double rate, double q = 0.70710678118654752);
  static Biquad peak(double hz, double rate, double gain_db, double q);
  static Biquad shelf(bool high, double hz, double rate, double gain_db, double q);
};

// Runs `filter` over every sample of `x` in place.
void filter_in_place(std::vector<double>& x, Biquad filter);

// A reverberant space: a shoebox room for the early reflections (image
// sources, each reflection darkened by the walls) and a diffuse tail of
// noise whose echo density builds up to the mixing time and which decays in
// octave bands with their own RT60 and level. The two microphones stand
// `spacing` metres apart; in each octave the tails of the two channels are
// as coherent as a diffuse field is between two such points (sin(kd)/kd),
// so the low end stays wide but not phasey and the top is decorrelated.
struct Space {
  double size[3] = {0, 0, 0};      // metres; 0 = no early reflections (plates)
  double source[3] = {0, 0, 0};    // source position in the room
  double listener[3] = {0, 0, 0};  // centre of the microphone pair
  double spacing = 0.5;            // metres between the microphones (x axis)
  int max_order = 3;               // highest reflection order drawn
  double wall_hz = 8000;           // corner of one wall bounce's low-pass
  double scatter = 0.2;            // random gain spread of the reflections
  double mixing_ms = 60;           // tail fully dense from here on
  double tail_start_ms = -1;       // density build-up starts here (-1: first reflection)
  double rt[4] = {1, 1, 1, 1};     // RT60 in s at 125 Hz, 500 Hz, 2 kHz, 8 kHz
  double tilt_db[4] = {0, 0, 0, 0};  // tail level at those frequencies
  double tail_db = 0;              // tail level against the room's diffuse estimate
  double volume = 0;               // m^3 when there is no room (plates), for the tail level
  double floor_db = -80;           // rendered until the slowest band reaches this
  double highpass_hz = 20;
  double lowpass_hz = 16000;       // the top octave of a real space is weak; it
                                   // also keeps the peak when the file is resampled
};

// Renders the space at `rate`, `channels` 1 (one microphone at the centre)
// or 2. `length_s` > 0 overrides the length the floor gives.
Channels render_space(const Space& space, int rate, int channels, std::uint64_t seed, double length_s = 0);

// Seconds until the slowest significant band of `space` decays to its floor.
double space_length(const Space& space);

// A spring tank: an impulse circulating through a long chain of stretched
// all-pass sections (the spring's dispersion, which turns every round trip
// into a falling chirp), a damping low-pass and the loop gain that gives
// `rt` seconds, read at the far end. A little noise adds the splash of the
// transducer.
struct Spring {
  double loop_ms = 40;     // round trip along the spring
  double rt = 2.0;
  double chirp_hz = 4300;  // the chirps live below this
  int stages = 100;
  double coefficient = 0.6;
  double damping = 0.25;   // one-pole low-pass in the loop (0 = none)
  double splash_db = -30;
};
std::vector<double> render_spring(const Spring& spring, int rate, double length_s, std::uint64_t seed);

// A struck, stiff tube: damped inharmonic modes f_n = n f0 sqrt(1 + B n^2),
// each with its own decay (higher modes die sooner).
struct Modes {
  double f0 = 180;
  double inharmonicity = 0.0004;
  double rt = 1.5;         // of the fundamental
  double rt_hz = 2500;     // the RT halves by this many Hz of mode frequency
  double tilt = 0.7;       // amplitude ~ 1/n^tilt
  double top_hz = 12000;
};
std::vector<double> render_modes(const Modes& modes, int rate, double length_s, std::uint64_t seed);

// Cosine fade over the last `seconds` of every channel.
void fade_out(Channels& ir, int rate, double seconds);
// Scales all channels together so the largest magnitude is `peak`.
void normalise_peak(Channels& ir, double peak);

}  // namespace factory
