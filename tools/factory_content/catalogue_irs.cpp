// The factory impulse responses and how each is made. None carries the
// direct sound: that is the dry path's. Rooms, halls and chambers are
// shoeboxes (image-source early reflections) followed by a diffuse tail
// (see Space); their RT60s per octave follow what such spaces measure:
// bass lasting longest in halls, the top dying first in wooden and damped
// rooms, mids forward in hard chambers.
#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "tools/factory_content/catalogue.h"
#include "tools/factory_content/exact_math.h"

namespace factory {
namespace {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kAiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
constexpr int kAiff24 = SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kFlac24 = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;

struct Shoebox {
  double size[3], source[3], listener[3];
};

Space room(const Shoebox& box, double spacing, int order, double wall_hz, double mixing_ms,
           std::initializer_list<double> rt, std::initializer_list<double> tilt_db) {
  Space s;
  for (int i = 0; i < 3; ++i) {
    s.size[i] = box.size[i];
    s.source[i] = box.source[i];
    s.listener[i] = box.listener[i];
  }
  s.spacing = spacing;
  s.max_order = order;
  s.wall_hz = wall_hz;
  s.mixing_ms = mixing_ms;
  std::copy(rt.begin(), rt.end(), s.rt);
  std::copy(tilt_db.begin(), tilt_db.end(), s.tilt_db);
  return s;
}

// A plate: no room, a tail that is dense within a millisecond (the
// plate's bending waves are dispersive, so echoes blur at once), two
// pickups far apart on the plate.
Space plate(std::initializer_list<double> rt, std::initializer_list<double> tilt_db, double highpass_hz) {
  Space s;
  s.spacing = 1.5;
  s.tail_start_ms = 0.3;
  s.mixing_ms = 1;
  s.volume = 1;
  s.highpass_hz = highpass_hz;
  std::copy(rt.begin(), rt.end(), s.rt);
  std::copy(tilt_db.begin(), tilt_db.end(), s.tilt_db);
  return s;
}

IrFile space_file(std::string file, int format, int rate, int channels, Space space, std::uint64_t seed) {
  return {std::move(file), format, rate, channels,
          [space, seed](int r, int c) { return render_space(space, r, c, seed); }};
}

Channels spring_tank(int rate, int channels) {
  // One spring read by one transducer, as in a guitar amplifier.
  Spring s;
  s.loop_ms = 38;
  s.rt = 2.2;
  s.damping = 0.3;
  return {render_spring(s, rate, 2.7, 11)};
}

Channels twin_spring(int rate, int channels) {
  // Two springs of different lengths, one per side, a little of each in
  // the other (the tank's shared frame).
  Spring a, b;
  a.loop_ms = 33;
  a.rt = 2.5;
  b.loop_ms = 41.5;
  b.rt = 2.8;
  b.coefficient = 0.62;
  const double length = 3.3;
  std::vector<double> l = render_spring(a, rate, length, 21), r = render_spring(b, rate, length, 22);
  Channels out{l, r};
  for (std::size_t i = 0; i < l.size(); ++i) {
    out[0][i] = l[i] + 0.15 * r[i];
    out[1][i] = r[i] + 0.15 * l[i];
  }
  fade_out(out, rate, 0.3);
  return out;
}

Channels short_spring(int rate, int channels) {
  // A short, tight spring with fewer dispersion stages: quicker chirps.
  Spring s;
  s.loop_ms = 27;
  s.rt = 1.3;
  s.stages = 80;
  s.chirp_hz = 3800;
  s.damping = 0.35;
  Channels out{render_spring(s, rate, 1.6, 31)};
  fade_out(out, rate, 0.2);
  return out;
}

Channels reverse_hall(int rate, int channels) {
  // A medium hall's tail played backwards: it swells for two seconds and
  // stops dead where the hall would have begun.
  Space s = room({{26, 18, 12}, {10.5, 4, 1.5}, {13.5, 12, 1.8}}, 2.0, 2, 5000, 60, {2.2, 2.0, 1.6, 1.0},
                 {1, 0, -2, -6});
  s.floor_db = -50;
  Channels out = render_space(s, rate, channels, 41, 2.2);
  for (auto& ch : out) std::reverse(ch.begin(), ch.end());
  fade_out(out, rate, 0.004);
  return out;
}

Channels gated_room(int rate, int channels) {
  // A big, hard live room opened for a third of a second and shut: most of
  // the room's decay is taken back during the gate, so the burst stays
  // level and then stops within 25 ms, the way a noise gate on the room
  // microphones does it.
  Space s = room({{18, 12, 6}, {6, 4, 1.2}, {12, 8, 2.5}}, 1.8, 3, 9000, 15, {2.0, 2.0, 1.8, 1.2},
                 {0, 0, 0, -3});
  const double open = 0.33, close = 0.025;
  Channels out = render_space(s, rate, channels, 51, open + close + 0.01);
  for (auto& ch : out)
    for (std::size_t i = 0; i < ch.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      double g = xm::exp(0.7 * 3 * xm::kLn10 * t / 1.9);  // undoes 70 % of the 60 dB per 1.9 s
      if (t > open) g *= t > open + close ? 0.0 : 0.5 * (1 + xm::cos(xm::kPi * (t - open) / close));
      ch[i] *= g;
    }
  return out;
}

Channels echo_taps(int rate, int channels) {
  // Tape-style ping-pong: repeats every 300 ms alternating left and right,
  // each a little darker and a little more smeared than the last, over a
  // faint small-room ambience.
  const double period = 0.3;
  const int repeats = 7;
  Space amb = room({{6, 5, 3}, {2, 2, 1.5}, {4, 3, 1.6}}, 0.6, 3, 5000, 25, {0.6, 0.5, 0.45, 0.3},
                   {0, 0, -2, -6});
  const double length = period * repeats + 0.35;
  Channels out = render_space(amb, rate, channels, 61, length);
  for (auto& ch : out)
    for (double& v : ch) v *= 0.12;
  Rng rng(62);
  for (int n = 1; n <= repeats; ++n) {
    const auto at = static_cast<std::size_t>(std::lround(n * period * rate));
    const auto smear = static_cast<std::size_t>((0.002 + 0.003 * n) * rate);
    std::vector<double> tap(smear * 4, 0.0);
    for (std::size_t i = 0; i < tap.size(); ++i) {
      const double env = xm::exp(-static_cast<double>(i) / smear);
      tap[i] = (i == 0 ? 1.0 : 0.0) + (rng.uniform() < 0.15 ? env * rng.sign() * 0.35 : 0.0);
    }
    filter_in_place(tap, Biquad::lowpass(std::max(1800.0, 9000.0 / n), rate));
    const double gain = xm::pow(0.62, n - 1);
    const int side = channels == 2 ? (n + 1) % 2 : 0;
    for (std::size_t i = 0; i < tap.size() && at + i < out[0].size(); ++i)
      out[static_cast<std::size_t>(side)][at + i] += gain * tap[i];
  }
  fade_out(out, rate, 0.2);
  return out;
}

Channels metal_pipe(int rate, int channels) {
  // A struck steel pipe: bright inharmonic partials over a 180 Hz
  // fundamental, the top ones gone within a fraction of a second.
  Modes m;
  Channels out{render_modes(m, rate, 1.9, 71)};
  filter_in_place(out[0], Biquad::highpass(120, rate));
  fade_out(out, rate, 0.2);
  return out;
}

Channels radio_speaker(int rate, int channels) {
  // A small speaker in a plastic box: the telephone band with the cone's
  // two resonances and the cabinet's first reflections.
  const auto frames = static_cast<std::size_t>(0.04 * rate);
  std::vector<double> x(frames, 0.0);
  x[0] = 1;
  const auto d1 = static_cast<std::size_t>(0.0007 * rate), d2 = static_cast<std::size_t>(0.0013 * rate);
  x[d1] += 0.3;
  x[d2] -= 0.2;
  for (const Biquad& f : {Biquad::highpass(320, rate), Biquad::highpass(320, rate), Biquad::lowpass(3400, rate),
                          Biquad::lowpass(3400, rate), Biquad::peak(1100, rate, 5, 1.4),
                          Biquad::peak(2600, rate, 4, 3)})
    filter_in_place(x, f);
  Channels out{x};
  fade_out(out, rate, 0.01);
  return out;
}

}  // namespace

std::vector<IrFile> factory_irs() {
  std::vector<IrFile> irs;
  // --- Rooms: short, early reflections prominent, mixing within 10-50 ms.
  irs.push_back(space_file("Small_Room.wav", kWav24, 48000, 2,
                           room({{4.2, 3.6, 2.7}, {1.5, 2.6, 1.5}, {2.6, 1.2, 1.6}}, 0.3, 6, 7000, 25,
                                {0.45, 0.40, 0.35, 0.25}, {0, 0, -2, -6}),
                           1));
  irs.push_back(space_file("Live_Room.wav", kWav16, 44100, 2,
                           room({{8, 6, 3.5}, {2.5, 4, 1.2}, {5, 2, 1.8}}, 0.6, 5, 6000, 35,
                                {0.7, 0.6, 0.55, 0.4}, {0, 0, -1, -5}),
                           2));
  // Wood panelling soaks up the top: warm and short at 8 kHz.
  irs.push_back(space_file("Wood_Room.aif", kAiff24, 48000, 2,
                           room({{6, 5, 3}, {2, 3.5, 1.3}, {4, 1.5, 1.7}}, 0.5, 5, 3500, 30,
                                {0.8, 0.7, 0.5, 0.3}, {1, 0, -3, -9}),
                           3));
  {
    // Tiles: hard and specular (little scatter), so flutter between the
    // close walls, a long bright decay for so small a room.
    Space s = room({{2.6, 2.2, 2.5}, {0.8, 1.6, 1.6}, {1.8, 0.7, 1.5}}, 0, 8, 12000, 15, {0.9, 1.1, 1.0, 0.7},
                   {-3, 0, 1, -2});
    s.scatter = 0.05;
    irs.push_back(space_file("Tiled_Bathroom.flac", kFlac16, 44100, 1, s, 4));
  }
  {
    Space s = room({{2, 1.8, 2.4}, {0.7, 1.2, 1.6}, {1.2, 0.6, 1.6}}, 0, 4, 3000, 10, {0.25, 0.15, 0.12, 0.08},
                   {0, 0, -3, -8});
    s.floor_db = -70;
    irs.push_back(space_file("Vocal_Booth.wav", kWav24, 96000, 1, s, 5));
  }
  irs.push_back(space_file("Large_Room.flac", kFlac24, 96000, 2,
                           room({{12, 9, 4.5}, {3, 6, 1.4}, {8, 3, 2}}, 0.9, 4, 6000, 50,
                                {1.2, 1.1, 0.95, 0.6}, {0, 0, -2, -6}),
                           6));
  // --- Halls: stage source, spaced omnis in the stalls, bass longest.
  irs.push_back(space_file("Concert_Hall.flac", kFlac24, 48000, 2,
                           room({{40, 24, 16}, {17.5, 5, 1.5}, {21, 17, 2}}, 2.0, 3, 5000, 110,
                                {2.6, 2.2, 1.9, 1.2}, {1, 0, -2, -6}),
                           7));
  irs.push_back(space_file("Large_Hall.wav", kWavFloat, 96000, 2,
                           room({{55, 32, 20}, {24, 6, 1.5}, {28.5, 22, 2.5}}, 2.5, 3, 5000, 150,
                                {3.4, 3.0, 2.6, 1.6}, {1, 0, -2, -7}),
                           8));
  irs.push_back(space_file("Small_Hall.aif", kAiff16, 44100, 2,
                           room({{24, 16, 10}, {10.5, 3.5, 1.5}, {12.5, 11, 2}}, 1.5, 3, 5500, 70,
                                {1.8, 1.5, 1.3, 0.8}, {1, 0, -2, -6}),
                           9));
  // Heavy curtains and seats: the top dies early, the body stays.
  irs.push_back(space_file("Dark_Hall.flac", kFlac24, 44100, 2,
                           room({{45, 28, 18}, {19.5, 5, 1.5}, {23, 19, 2}}, 2.2, 3, 2500, 130,
                                {3.2, 2.8, 1.8, 0.8}, {2, 0, -5, -14}),
                           10));
  {
    // Stone nave, listener mid-nave: very long, sparse early echoes from
    // far walls, bass and low mids hanging on.
    Space s = room({{90, 32, 28}, {15, 16, 1.6}, {45, 16, 1.7}}, 3.0, 2, 6000, 220, {7.5, 6.5, 5.0, 2.5},
                   {2, 0, -3, -9});
    s.floor_db = -75;
    irs.push_back(space_file("Cathedral.flac", kFlac24, 48000, 2, s, 11));
  }
  // --- Chambers: small hard rooms built for reverb, dense and mid-forward.
  {
    Space s = room({{7, 5, 4}, {1.5, 1.2, 1.2}, {5.5, 3.8, 2.5}}, 1.2, 6, 10000, 40, {1.6, 2.0, 1.8, 1.1},
                   {-4, 0, 1, -4});
    s.scatter = 0.1;
    irs.push_back(space_file("Echo_Chamber.wav", kWav24, 48000, 2, s, 12));
  }
  irs.push_back(space_file("Stone_Chamber.aif", kAiff24, 96000, 1,
                           room({{9, 6, 5}, {2, 1.5, 1.5}, {7, 4.5, 2.5}}, 0, 5, 8000, 50,
                                {2.6, 2.5, 2.1, 1.3}, {-2, 0, 0, -5}),
                           13));
  irs.push_back(space_file("Small_Chamber.flac", kFlac16, 44100, 2,
                           room({{4, 3, 3}, {1, 1, 1.2}, {3, 2, 2}}, 0.6, 7, 10000, 22,
                                {1.0, 1.3, 1.2, 0.8}, {-4, 0, 1, -3}),
                           14));
  // --- Plates.
  irs.push_back(space_file("Bright_Plate.wav", kWav24, 44100, 2,
                           plate({1.8, 2.1, 2.0, 1.6}, {-3, 0, 1, 0}, 60), 15));
  irs.push_back(space_file("Vocal_Plate.flac", kFlac24, 48000, 2,
                           plate({1.3, 1.6, 1.5, 1.0}, {-5, 0, 1, -3}, 120), 16));
  irs.push_back(space_file("Dark_Plate.aif", kAiff16, 48000, 2,
                           plate({2.6, 2.8, 2.2, 1.0}, {-1, 0, -4, -12}, 50), 17));
  irs.push_back(space_file("Short_Plate.wav", kWav24, 96000, 2,
                           plate({0.7, 0.9, 0.9, 0.7}, {-3, 0, 0, -1}, 80), 18));
  // --- Springs.
  irs.push_back({"Spring_Tank.wav", kWav16, 44100, 1, spring_tank});
  irs.push_back({"Twin_Spring.flac", kFlac24, 48000, 2, twin_spring});
  irs.push_back({"Short_Spring.aif", kAiff24, 44100, 1, short_spring});
  // --- Special effects.
  irs.push_back({"Reverse_Hall.wav", kWav24, 48000, 2, reverse_hall});
  irs.push_back({"Gated_Room.flac", kFlac16, 44100, 2, gated_room});
  irs.push_back({"Echo_Taps.aif", kAiff24, 48000, 2, echo_taps});
  irs.push_back({"Metal_Pipe.wav", kWav24, 96000, 1, metal_pipe});
  {
    // No walls at all: a slow, smooth build-up over 300 ms into a tail of
    // ten seconds, wide (microphones far apart).
    Space s;
    s.spacing = 4;
    s.tail_start_ms = 5;
    s.mixing_ms = 300;
    s.volume = 1;
    s.floor_db = -70;
    const double rt[4] = {11, 10, 8, 5}, tilt[4] = {0, 0, -3, -9};
    std::copy(rt, rt + 4, s.rt);
    std::copy(tilt, tilt + 4, s.tilt_db);
    irs.push_back(space_file("Infinite_Space.flac", kFlac16, 44100, 2, s, 19));
  }
  irs.push_back({"Radio_Speaker.wav", kWav16, 44100, 1, radio_speaker});
  return irs;
}

}  // namespace factory
