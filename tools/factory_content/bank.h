// The factory bank file: a VST 2 bank header holding the 48 program records
// as one opaque chunk.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/factory_content/catalogue.h"

namespace factory {

inline constexpr const char* kBankFileName = "Tolvenarium_KS_Initial_presets.fxb";
// Where the records point; loading re-bases the folder onto the install's.
inline constexpr const char* kStoredFolder = "Presets/Factory/";
// Equaliser frequencies are set for this host rate (the mapping scales
// with the rate).
inline constexpr double kEqDesignRate = 48000;

// The 41 normalised values of a program, in parameter order. `ir` is the
// program's file at `file_rate`; its energy sets the wet gain.
std::array<float, 41> program_values(const ProgramSpec& spec, const Channels& ir, int file_rate);

// One 2584-byte record.
std::vector<unsigned char> program_record(const ProgramSpec& spec, const std::array<float, 41>& values);

// Header and records: exactly 124192 bytes for 48 records.
std::vector<unsigned char> bank_file(const std::vector<std::vector<unsigned char>>& records);

}  // namespace factory
