// The factory bank and IR files of the build's install folder: the bank's
// format and records, every program's file loading cleanly, generation
// giving the same bytes again, and the module listing the programs with
// their paths moved onto its own factory folder.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "impulse/eq_band.h"
#include "impulse/ir_loader.h"
#include "plugin/programs.h"
#include "plugin/value_helpers.h"
#include "tests/loader/sndfile_fixtures.h"
#include "tools/factory_content/catalogue.h"
#include "tools/factory_content/exact_math.h"
#include "tools/testhost/test_host.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the generator
// inherits the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kFactoryDir = TOLV_FACTORY_DIR;
// Built from kFactoryDir, so it has to stay below it: these strings are initialised in the order
// they are written.
const std::string kBankPath = kFactoryDir + "/Tolvenarium_KS_Initial_presets.fxb";
const std::string kStoredFolder = "Presets/Factory/";

// The bank header stores its numbers with the highest byte first: 00 00 03 EF reads as 1007. There
// is no bounds check, so callers confirm the size of the bank beforehand.
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

struct Record {
  std::string name;
  std::vector<float> values;  // parameter order
  std::string ir1, ir2;
  std::vector<unsigned char> reserved;
};

// A field filled to its last byte has no terminator, so the length search stops at the field's
// size.
std::string bounded(const unsigned char* p, std::size_t size) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, size));
}

// Reads a record by the offsets of CPluginProgram. Values are not stored in parameter order, so
// value_slot gives the place of each one. memcpy is used because the bytes may not be aligned for
// a float.
Record parse_record(const unsigned char* r) {
  Record out;
  out.name = bounded(r + offsetof(CPluginProgram, name), kProgramNameSize);
  for (int i = 0; i < kNumParams; ++i) {
    float v;
    std::memcpy(&v, r + offsetof(CPluginProgram, values) + 4 * CPluginProgram::value_slot(i), 4);
    out.values.push_back(v);
  }
  out.ir1 = bounded(r + offsetof(CPluginProgram, ir1_file_path), kIrPathSize);
  out.ir2 = bounded(r + offsetof(CPluginProgram, ir2_file_path), kIrPathSize);
  out.reserved.assign(r + offsetof(CPluginProgram, reserved), r + offsetof(CPluginProgram, reserved) + 396);
  return out;
}

// A bank of the wrong size yields an empty list instead of reading past its end, so tests check
// the count before they index into it.
std::vector<Record> bank_records() {
  const std::vector<unsigned char> bank = fixtures::read_bytes(kBankPath);
  std::vector<Record> records;
  if (bank.size() != kFactoryBankFileSize) return records;
  for (int p = 0; p < kNumPrograms; ++p)
    records.push_back(parse_record(bank.data() + kFactoryBankHeaderSize + p * kProgramChunkSize));
  return records;
}

// Accepts both kinds of slash. Without one, find_last_of returns npos, and adding 1 wraps to 0,
// which keeps the whole string.
std::string file_name(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

TEST(FactoryBank, HeaderAndRecordsAreWhatTheModuleAccepts) {
  const std::vector<unsigned char> bank = fixtures::read_bytes(kBankPath);
  // 160 header bytes and 48 records of 2584 bytes: 160 + 124032 = 124192. The size field at offset
  // 4 leaves out the first 8 bytes, which are the magic and the field itself.
  ASSERT_EQ(bank.size(), 124192u);
  EXPECT_EQ(std::memcmp(bank.data(), "CcnK", 4), 0);
  EXPECT_EQ(be32(bank, 4), 124192u - 8);
  EXPECT_EQ(std::memcmp(bank.data() + 8, "FBCh", 4), 0);
  EXPECT_EQ(be32(bank, 16), 0x37343538u);  // '7458'
  EXPECT_EQ(be32(bank, 20), 1007u);
  EXPECT_EQ(be32(bank, 24), 48u);
  EXPECT_EQ(be32(bank, 156), 124032u);

  const std::vector<Record> records = bank_records();
  ASSERT_EQ(records.size(), 48u);
  std::set<std::string> names;
  for (const Record& r : records) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(r.name.empty());
    EXPECT_LT(r.name.size(), kProgramNameSize);  // terminated, so hosts show it whole
    EXPECT_NE(r.name, "Default");
    names.insert(r.name);
    for (int i = 0; i < kNumParams; ++i) {
      EXPECT_TRUE(std::isfinite(r.values[static_cast<std::size_t>(i)]) && r.values[static_cast<std::size_t>(i)] >= 0 &&
                  r.values[static_cast<std::size_t>(i)] <= 1)
          << "parameter " << i << " = " << r.values[static_cast<std::size_t>(i)];
    }
    // A wet gain pinned at either end of its range means the level
    // estimate went wrong.
    EXPECT_GT(r.values[kIrGain1], 0.05f);
    EXPECT_LT(r.values[kIrGain1], 1.0f);
    EXPECT_EQ(r.values[kIrOnOff1], 1.0f);
    // Stored with a folder that loading re-bases onto the install's.
    EXPECT_EQ(r.ir1.rfind(kStoredFolder, 0), 0u) << r.ir1;
    // The stored folder is relative and need not exist here, so the file is looked up by its bare
    // name in the install folder.
    EXPECT_TRUE(fs::is_regular_file(kFactoryDir + "/" + file_name(r.ir1))) << r.ir1;
    EXPECT_TRUE(r.ir2.empty());
    EXPECT_EQ(r.reserved, std::vector<unsigned char>(396, 0));
  }
  EXPECT_EQ(names.size(), 48u) << "program names repeat";
}

// Each record read back through the mappings the plug-in applies gives the
// settings the catalogue asked for.
TEST(FactoryBank, ValuesMeanWhatTheCatalogueAsks) {
  const std::vector<Record> records = bank_records();
  const std::vector<factory::ProgramSpec> specs = factory::factory_programs();
  ASSERT_EQ(records.size(), specs.size());
  for (std::size_t p = 0; p < specs.size(); ++p) {
    const factory::ProgramSpec& s = specs[p];
    const std::vector<float>& v = records[p].values;
    SCOPED_TRACE(s.name);
    EXPECT_EQ(records[p].name, s.name);
    EXPECT_EQ(records[p].ir1, kStoredFolder + s.file);
    const float dry = parameter_gain(v[kDryGain], 0.5f);
    // The catalogue marks a silent dry signal with a level below -58 dB. It must come out as
    // exactly 0, and the logarithm in the other branch could not take that.
    if (s.dry_db < -58) {
      EXPECT_EQ(dry, 0.0f);
    } else {
      EXPECT_NEAR(20 * std::log10(dry), s.dry_db, 1e-3);
    }
    // Undoes the plug-in's mappings: length is the value plus 0.5, pre-delay is 500 ms times the
    // value (0.1 is 50 ms), and crop, attack, decay, hold and release are squared, so a stored 0.5
    // means 0.25. Sustain is used as it stands.
    EXPECT_NEAR(v[kLength1] + 0.5, s.length, 1e-6);
    EXPECT_NEAR(500.0 * v[kPreDelay1], s.predelay_ms, 1e-3);
    EXPECT_NEAR(v[kCropStart1] * v[kCropStart1], s.crop_start, 1e-6);
    EXPECT_NEAR(v[kCropEnd1] * v[kCropEnd1], s.crop_end, 1e-6);
    EXPECT_NEAR(v[kAttack1] * v[kAttack1], s.envelope.attack, 1e-6);
    EXPECT_NEAR(v[kDecay1] * v[kDecay1], s.envelope.decay, 1e-6);
    EXPECT_NEAR(v[kSustain1], s.envelope.sustain, 1e-6);
    EXPECT_NEAR(v[kHold1] * v[kHold1], s.envelope.hold, 1e-6);
    EXPECT_NEAR(v[kRelease1] * v[kRelease1], s.envelope.release, 1e-6);
    EXPECT_EQ(v[kFilters] > 0, !s.eq.empty());
    for (int k = 0; k < 5; ++k) {
      const factory::EqSetting* asked = nullptr;
      for (const auto& e : s.eq)
        if (e.band == k + 1) asked = &e;
      CEqBand band;
      band.set_band_kind(k < 2 ? CEqBand::band_kind_low : k == 2 ? CEqBand::band_kind_mid : CEqBand::band_kind_high);
      // The same stored value means different Hz at different rates, so the catalogue's
      // frequencies are checked at 48000. The rate has to be set before the frequency.
      band.set_sample_rate(48000);
      const float* b = &v[static_cast<std::size_t>(kFirstBandParam + 5 * k)];
      band.set_enabled_normalised(b[0]);
      band.set_frequency_normalised(b[2]);
      band.set_gain_normalised(b[3]);
      band.set_q_normalised(b[4]);
      band.set_type_normalised(b[1]);
      if (!asked) {
        // A program without EQ leaves its bands on, as the Filters switch already bypasses them.
        // With EQ, a band that was not asked for must be off, or it would join the pass.
        EXPECT_EQ(band.is_on(), s.eq.empty()) << "band " << k + 1;  // unused bands are off while filtering
        continue;
      }
      EXPECT_TRUE(band.is_on());
      // Rows are bands and columns the catalogue's modes 0, 1 and 2. Band 3 has peaking in the
      // three columns because its kind offers nothing else.
      static const int kTypes[5][3] = {{CEqBand::Peaking, CEqBand::HiPass, CEqBand::LoShelf},
                                       {CEqBand::Peaking, CEqBand::HiPass, CEqBand::LoShelf},
                                       {CEqBand::Peaking, CEqBand::Peaking, CEqBand::Peaking},
                                       {CEqBand::Peaking, CEqBand::LoPass, CEqBand::HiShelf},
                                       {CEqBand::Peaking, CEqBand::LoPass, CEqBand::HiShelf}};
      EXPECT_EQ(band.get_filter_type(), kTypes[k][asked->mode]) << "band " << k + 1;
      EXPECT_NEAR(band.get_frequency(), asked->hz, asked->hz * 1e-3) << "band " << k + 1;
      EXPECT_NEAR(band.get_gain_db(), asked->gain_db, 1e-3) << "band " << k + 1;
      EXPECT_NEAR(band.get_q(), asked->q, asked->q * 1e-4) << "band " << k + 1;
    }
  }
}

TEST(FactoryFiles, EveryProgramsFileLoadsWithoutAMessage) {
  std::set<std::string> files, majors;
  std::set<int> rates, channel_counts, depths;
  for (const Record& r : bank_records()) files.insert(file_name(r.ir1));
  ASSERT_FALSE(files.empty());
  // Catches the message boxes the loader would show, so that a complaint becomes a test failure.
  // It is cleared after each file to keep a message with the file that caused it.
  fixtures::BoxRecorder boxes;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string path = kFactoryDir + "/" + f;
    SF_INFO info;
    // libsndfile expects the format field to be 0 when a file is opened for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_close(file);
    rates.insert(info.samplerate);
    channel_counts.insert(info.channels);
    majors.insert(f.substr(f.rfind('.')));

    impulse::IrCache cache;
    int bit_depth = 0;
    // At the file's own rate: resampling is the loader's own tests' matter,
    // and costs seconds per file in a sanitizer build.
    const int host_rate = info.samplerate;
    // Starting from an empty cache makes the loader read this file and not reuse the last one.
    const impulse::IrLoadResult loaded =
        impulse::load_ir_file(path, cache, host_rate, bit_depth, fixtures::system_sndfile());
    EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
    boxes.clear();
    ASSERT_FALSE(cache.empty());
    // Guards against the built-in response standing in for a file that failed to load, which would
    // still fill the cache.
    EXPECT_FALSE(cache.origin.default_ir);
    // The two rates are equal here, so the factor is 1 and the length must be the file's own frame
    // count.
    EXPECT_EQ(loaded.frames, static_cast<int>(static_cast<double>(host_rate) / info.samplerate * info.frames));
    depths.insert(bit_depth);
    // Sound in both channels, near but within full scale, and equal
    // channels for a mono file.
    double peaks[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < loaded.frames; ++i) peaks[c] = std::max(peaks[c], double(std::abs(cache.ir.channels[c][i])));
    // The quieter channel must still carry sound, while the louder one has to use at least half of
    // full scale.
    EXPECT_GT(std::min(peaks[0], peaks[1]), 0.1);
    EXPECT_GT(std::max(peaks[0], peaks[1]), 0.5);
    EXPECT_LE(std::max(peaks[0], peaks[1]), 1.0);
    // A mono file is expected in both channels, identical to the last bit.
    if (info.channels == 1) {
      EXPECT_EQ(std::memcmp(cache.ir.channels[0], cache.ir.channels[1], sizeof(float) * loaded.frames), 0);
    }
    // No file is longer than a minute at its rate: content stays modest.
    EXPECT_LT(info.frames, 60LL * info.samplerate);
  }
  // The files cover the formats, rates, channel counts and depths.
  EXPECT_EQ(majors, (std::set<std::string>{".aif", ".flac", ".wav"}));
  EXPECT_EQ(rates, (std::set<int>{44100, 48000, 96000}));
  EXPECT_EQ(channel_counts, (std::set<int>{1, 2}));
  EXPECT_EQ(depths, (std::set<int>{16, 24, 32}));
}

std::vector<char> whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(fs::file_size(path));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Runs a program and returns its exit code, or -1 if it could not be started, could not be waited
// for or was ended by a signal. Exit codes lie between 0 and 255, so -1 is unmistakable.
// posix_spawn does not search PATH, so the first argument must be a path.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // These pointers refer into args, which outlives the call. The cast is needed because
  // posix_spawn takes non-const strings.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The generator's own transcendental functions (the same doubles on every
// machine) against the system's, over the ranges it uses.
TEST(FactoryFiles, MachineIndependentMathAgreesWithTheSystemLibrary) {
  // The results run from about 1e-304 to 1e304, so the error allowed is relative to the result.
  for (double x : {-700.0, -40.0, -6.9, -1e-6, 0.0, 1e-9, 0.35, 1.0, 5.5, 60.0, 700.0})
    EXPECT_NEAR(factory::xm::exp(x), std::exp(x), 4e-15 * std::exp(x)) << x;
  // log(1) is 0, where a relative limit would demand a perfect match. The max makes the limit
  // absolute for results smaller than 1.
  for (double x : {1e-300, 1e-5, 0.3, 0.7071, 1.0, 1.5, 2.0, 10.0, 48000.0, 1e300})
    EXPECT_NEAR(factory::xm::log(x), std::log(x), 4e-15 * std::max(1.0, std::abs(std::log(x)))) << x;
  for (double x : {0.0, 1e-8, 0.5, 1.5707, 3.14159, -3.0, 6.5, 100.0, -250.0, 1170.0}) {
    EXPECT_NEAR(factory::xm::sin(x), std::sin(x), 1e-13) << x;
    EXPECT_NEAR(factory::xm::cos(x), std::cos(x), 1e-13) << x;
  }
  for (double x : {-3.0, -0.35, 0.0, 0.25, 1.5})
    EXPECT_NEAR(factory::xm::pow(10.0, x), std::pow(10.0, x), 1e-14 * std::pow(10.0, x)) << x;
}

TEST(FactoryFiles, GenerationGivesTheSameBytesAgain) {
  fixtures::TempDir dir;
  const std::string again = dir.path("again");
  ASSERT_EQ(run({TOLV_FACTORY_GENERATOR, "--out", again}), 0);
  std::set<std::string> built, regenerated;
  for (const auto& e : fs::directory_iterator(kFactoryDir)) built.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(again)) regenerated.insert(e.path().filename().string());
  // Names are compared first, because the loop below walks the new folder and would not notice an
  // extra file in the installed one.
  EXPECT_EQ(built, regenerated);
  for (const std::string& f : regenerated)
    EXPECT_TRUE(whole_file(kFactoryDir + "/" + f) == whole_file(again + "/" + f)) << f;
}

TEST(FactoryModule, ListsTheFactoryProgramsWithPathsInItsFactoryFolder) {
  const std::vector<Record> records = bank_records();
  ASSERT_EQ(records.size(), 48u);
  std::string error;
  auto module = testhost::Module::load(TOLV_MODULE_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  testhost::Host host;
  AEffect* e = host.create(module->entry());
  ASSERT_NE(e, nullptr);
  for (int p = 0; p < 48; ++p) {
    char text[64] = {};
    ASSERT_EQ(host.dispatch(effGetProgramNameIndexed, p, 0, text), 1);
    EXPECT_EQ(std::string(text), records[static_cast<std::size_t>(p)].name) << p;
  }
  void* data = nullptr;
  // Index 0 asks for the whole bank. The answer is the 48 records without the 160 header bytes, so
  // record p starts at p times the record size.
  ASSERT_EQ(host.dispatch(effGetChunk, 0, 0, &data), 124032);
  // Links and dots are resolved so that the text of the path can match the one the module reports.
  const std::string folder = fs::weakly_canonical(kFactoryDir).string() + "/";
  for (int p = 0; p < 48; ++p) {
    const Record live = parse_record(static_cast<const unsigned char*>(data) + p * kProgramChunkSize);
    const Record& stored = records[static_cast<std::size_t>(p)];
    EXPECT_EQ(live.ir1, folder + file_name(stored.ir1)) << stored.name;
    // Loading may change the folder of a path but not the values, so these are compared without a
    // tolerance.
    EXPECT_EQ(live.values, stored.values) << stored.name;
  }
  // Closed after the last read, since the chunk memory belongs to the plug-in.
  host.close();
}

}  // namespace
