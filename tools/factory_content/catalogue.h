// What the factory content holds: the impulse-response files and the 48
// programs that use them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/factory_content/synthesis.h"

namespace factory {

struct IrFile {
  std::string file;  // name in Presets/Factory/
  int format;        // libsndfile major format | subtype
  int rate;
  int channels;
  std::function<Channels(int rate, int channels)> make;
};

std::vector<IrFile> factory_irs();

// Settings in their units; the bank writer turns them into normalised values.
struct EqSetting {
  int band;      // 1..5
  int mode;      // 0 peak, 1 cut (low cut on bands 1-2, high cut on 4-5), 2 shelf
  double hz;
  double gain_db;
  double q;
};

struct Envelope {  // fractions of the IR's length, sustain a linear level
  double attack = 0, decay = 0, sustain = 1, hold = 1, release = 0;
};

struct ProgramSpec {
  std::string name;
  std::string file;
  double wet_db;                  // wet loudness against the dry signal (noise-like input)
  double dry_db = 0;              // below -58: off
  double length = 1;              // stretch, 0.5..1.5
  double predelay_ms = 0;
  double crop_start = 0, crop_end = 1;  // fractions of the length
  Envelope envelope;
  std::vector<EqSetting> eq;      // Filters on when not empty
};

std::vector<ProgramSpec> factory_programs();

}  // namespace factory
