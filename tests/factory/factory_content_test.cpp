// The factory bank and IR files of the build's install folder: the bank's
// format and records, every program's file loading cleanly, generation
// giving the same bytes again, and the module listing the programs with
// their paths moved onto its own factory folder.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "impulse/ir_loader.h"
#include "plugin/programs.h"
#include "tests/loader/sndfile_fixtures.h"
#include "tools/testhost/test_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kFactoryDir = TOLV_FACTORY_DIR;
const std::string kBankPath = kFactoryDir + "/Tolvenarium_KS_Initial_presets.fxb";
constexpr const char* kStoredFolder = "Presets/Factory/";

std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

struct Record {
  std::string name;
  std::vector<float> values;  // parameter order
  std::string ir1, ir2;
  std::vector<unsigned char> reserved;
};

std::string bounded(const unsigned char* p, std::size_t size) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, size));
}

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

std::vector<Record> bank_records() {
  const std::vector<unsigned char> bank = fixtures::read_bytes(kBankPath);
  std::vector<Record> records;
  if (bank.size() != kFactoryBankFileSize) return records;
  for (int p = 0; p < kNumPrograms; ++p)
    records.push_back(parse_record(bank.data() + kFactoryBankHeaderSize + p * kProgramChunkSize));
  return records;
}

std::string file_name(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

TEST(FactoryBank, HeaderAndRecordsAreWhatTheModuleAccepts) {
  const std::vector<unsigned char> bank = fixtures::read_bytes(kBankPath);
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
    EXPECT_TRUE(fs::is_regular_file(kFactoryDir + "/" + file_name(r.ir1))) << r.ir1;
    EXPECT_TRUE(r.ir2.empty());
    EXPECT_EQ(r.reserved, std::vector<unsigned char>(396, 0));
  }
  EXPECT_EQ(names.size(), 48u) << "program names repeat";
}

TEST(FactoryFiles, EveryProgramsFileLoadsWithoutAMessage) {
  std::set<std::string> files, majors;
  std::set<int> rates, channel_counts, depths;
  for (const Record& r : bank_records()) files.insert(file_name(r.ir1));
  ASSERT_FALSE(files.empty());
  fixtures::BoxRecorder boxes;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string path = kFactoryDir + "/" + f;
    SF_INFO info;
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
    const impulse::IrLoadResult loaded =
        impulse::load_ir_file(path, cache, host_rate, bit_depth, fixtures::system_sndfile());
    EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
    boxes.clear();
    ASSERT_FALSE(cache.empty());
    EXPECT_FALSE(cache.origin.default_ir);
    EXPECT_EQ(loaded.frames, static_cast<int>(static_cast<double>(host_rate) / info.samplerate * info.frames));
    depths.insert(bit_depth);
    // Sound in both channels, near but within full scale, and equal
    // channels for a mono file.
    double peaks[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < loaded.frames; ++i) peaks[c] = std::max(peaks[c], double(std::abs(cache.ir.channels[c][i])));
    EXPECT_GT(std::min(peaks[0], peaks[1]), 0.1);
    EXPECT_GT(std::max(peaks[0], peaks[1]), 0.5);
    EXPECT_LE(std::max(peaks[0], peaks[1]), 1.0);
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

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FactoryFiles, GenerationGivesTheSameBytesAgain) {
  fixtures::TempDir dir;
  const std::string again = dir.path("again");
  ASSERT_EQ(run({TOLV_FACTORY_GENERATOR, "--out", again}), 0);
  std::set<std::string> built, regenerated;
  for (const auto& e : fs::directory_iterator(kFactoryDir)) built.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(again)) regenerated.insert(e.path().filename().string());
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
  ASSERT_EQ(host.dispatch(effGetChunk, 0, 0, &data), 124032);
  const std::string folder = fs::weakly_canonical(kFactoryDir).string() + "/";
  for (int p = 0; p < 48; ++p) {
    const Record live = parse_record(static_cast<const unsigned char*>(data) + p * kProgramChunkSize);
    const Record& stored = records[static_cast<std::size_t>(p)];
    EXPECT_EQ(live.ir1, folder + file_name(stored.ir1)) << stored.name;
    EXPECT_EQ(live.values, stored.values) << stored.name;
  }
  host.close();
}

}  // namespace
