// The 48 factory programs: every file once as it is, then variations that
// show what stretch, pre-delay, crop, envelope and equaliser do with it.
// Wet levels are loudness targets against the dry signal; the bank writer
// turns them into "IRGain1" from each file's energy.
#include "tools/factory_content/catalogue.h"

namespace factory {
namespace {

constexpr double kDryOff = -100;

ProgramSpec plain(const char* name, const char* file, double wet_db) {
  ProgramSpec s;
  s.name = name;
  s.file = file;
  s.wet_db = wet_db;
  return s;
}

// Low cut on band 1, high cut on band 5, with a Q that gives a gentle slope.
EqSetting low_cut(double hz) { return {1, 1, hz, 0, 0.7}; }
EqSetting high_cut(double hz) { return {5, 1, hz, 0, 0.7}; }
EqSetting high_shelf(double hz, double db) { return {5, 2, hz, db, 0.7}; }
EqSetting low_shelf(double hz, double db) { return {1, 2, hz, db, 0.7}; }
EqSetting mid_peak(double hz, double db, double q) { return {3, 0, hz, db, q}; }

Envelope fade_after(double hold, double release) { return {0, 0, 1, hold, release}; }

}  // namespace

std::vector<ProgramSpec> factory_programs() {
  std::vector<ProgramSpec> p;
  auto add = [&p](ProgramSpec s) { p.push_back(std::move(s)); };

  // Rooms.
  add(plain("Small Room", "Small_Room.wav", -14));
  {
    ProgramSpec s = plain("Small Room Tight", "Small_Room.wav", -14);
    s.envelope = fade_after(0.25, 0.25);  // the reflections, then out
    add(s);
  }
  add(plain("Live Room", "Live_Room.wav", -13));
  {
    ProgramSpec s = plain("Live Room Drums", "Live_Room.wav", -11);
    s.predelay_ms = 8;
    s.eq = {low_cut(120), high_shelf(6000, 2)};
    add(s);
  }
  add(plain("Wood Room", "Wood_Room.aif", -13));
  {
    ProgramSpec s = plain("Wood Room Warm", "Wood_Room.aif", -13);
    s.length = 1.15;
    s.eq = {high_shelf(5000, -6), low_shelf(200, 2)};
    add(s);
  }
  add(plain("Tiled Bathroom", "Tiled_Bathroom.flac", -12));
  add(plain("Vocal Booth", "Vocal_Booth.wav", -16));
  add(plain("Large Room", "Large_Room.flac", -13));
  {
    ProgramSpec s = plain("Large Room Pre-delay", "Large_Room.flac", -13);
    s.predelay_ms = 40;
    s.length = 1.2;
    add(s);
  }

  // Halls.
  add(plain("Concert Hall", "Concert_Hall.flac", -14));
  {
    // The tail alone, pushed back: a wash behind a close source.
    ProgramSpec s = plain("Concert Hall Tail", "Concert_Hall.flac", -15);
    s.crop_start = 0.03;
    s.predelay_ms = 30;
    add(s);
  }
  {
    ProgramSpec s = plain("Concert Hall Bright", "Concert_Hall.flac", -14);
    s.eq = {low_cut(100), high_shelf(5000, 4)};
    add(s);
  }
  add(plain("Large Hall", "Large_Hall.wav", -15));
  {
    ProgramSpec s = plain("Large Hall Stretched", "Large_Hall.wav", -16);
    s.length = 1.5;
    add(s);
  }
  add(plain("Small Hall", "Small_Hall.aif", -14));
  {
    ProgramSpec s = plain("Small Hall Vocal", "Small_Hall.aif", -14);
    s.predelay_ms = 25;
    s.eq = {low_cut(200), mid_peak(3000, -2, 1.0)};
    add(s);
  }
  add(plain("Dark Hall", "Dark_Hall.flac", -15));
  {
    ProgramSpec s = plain("Dark Hall Short", "Dark_Hall.flac", -14);
    s.length = 0.65;
    add(s);
  }
  add(plain("Cathedral", "Cathedral.flac", -16));
  {
    ProgramSpec s = plain("Cathedral Half", "Cathedral.flac", -15);
    s.length = 0.5;
    s.envelope = fade_after(0.4, 0.3);
    add(s);
  }

  // Chambers.
  add(plain("Echo Chamber", "Echo_Chamber.wav", -13));
  {
    ProgramSpec s = plain("Echo Chamber Vocal", "Echo_Chamber.wav", -13);
    s.predelay_ms = 35;
    s.eq = {low_cut(180)};
    add(s);
  }
  add(plain("Stone Chamber", "Stone_Chamber.aif", -14));
  add(plain("Small Chamber", "Small_Chamber.flac", -13));
  {
    ProgramSpec s = plain("Small Chamber Snare", "Small_Chamber.flac", -11);
    s.predelay_ms = 10;
    s.envelope = fade_after(0.3, 0.3);
    s.eq = {mid_peak(2500, 3, 1.2)};
    add(s);
  }

  // Plates.
  add(plain("Bright Plate", "Bright_Plate.wav", -14));
  add(plain("Vocal Plate", "Vocal_Plate.flac", -13));
  {
    ProgramSpec s = plain("Vocal Plate Pre 60ms", "Vocal_Plate.flac", -13);
    s.predelay_ms = 60;
    s.eq = {low_cut(250)};
    add(s);
  }
  add(plain("Dark Plate", "Dark_Plate.aif", -14));
  {
    ProgramSpec s = plain("Dark Plate Long", "Dark_Plate.aif", -15);
    s.length = 1.4;
    add(s);
  }
  add(plain("Short Plate", "Short_Plate.wav", -12));
  {
    ProgramSpec s = plain("Short Plate Drums", "Short_Plate.wav", -11);
    s.predelay_ms = 5;
    s.eq = {low_cut(150), high_shelf(8000, 3)};
    add(s);
  }

  // Springs.
  add(plain("Spring Tank", "Spring_Tank.wav", -12));
  add(plain("Twin Spring", "Twin_Spring.flac", -12));
  {
    ProgramSpec s = plain("Twin Spring Surf", "Twin_Spring.flac", -6);  // drenched
    s.dry_db = -4;
    s.eq = {low_cut(200)};
    add(s);
  }
  add(plain("Short Spring", "Short_Spring.aif", -12));
  {
    ProgramSpec s = plain("Spring Lo-Fi", "Short_Spring.aif", -10);
    s.eq = {low_cut(400), high_cut(3000)};
    add(s);
  }

  // Special effects.
  add(plain("Reverse Hall", "Reverse_Hall.wav", -10));
  {
    ProgramSpec s = plain("Reverse Long", "Reverse_Hall.wav", -11);
    s.length = 1.5;
    add(s);
  }
  add(plain("Gated Drums", "Gated_Room.flac", -9));
  {
    ProgramSpec s = plain("Gated Tight", "Gated_Room.flac", -9);
    s.length = 0.7;
    add(s);
  }
  add(plain("Echo Taps", "Echo_Taps.aif", -8));
  {
    ProgramSpec s = plain("Echo Taps Dub", "Echo_Taps.aif", -7);
    s.length = 1.4;
    s.eq = {low_cut(150), high_cut(2500)};
    add(s);
  }
  add(plain("Metal Pipe", "Metal_Pipe.wav", -12));
  add(plain("Infinite Space", "Infinite_Space.flac", -16));
  {
    // The same space swelling in over the first seconds: a pad behind
    // sustained notes.
    ProgramSpec s = plain("Swell Pad", "Infinite_Space.flac", -14);
    s.envelope = {0.15, 0, 1, 1, 0};
    s.dry_db = -6;
    add(s);
  }
  {
    // Level against full-band noise: the band it keeps comes out louder.
    ProgramSpec s = plain("Radio Speaker", "Radio_Speaker.wav", -9);
    s.dry_db = kDryOff;  // the speaker replaces the dry sound
    add(s);
  }
  return p;
}

}  // namespace factory
