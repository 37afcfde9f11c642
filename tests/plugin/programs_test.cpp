/*
 * Checks the bank of 48 program records byte by byte, since the same raw layout serves as the
 * host's chunks and as the body of a factory bank file. The record tests look at single records,
 * while those built on ProgramsTest drive a whole effect and read its recorded editor calls and
 * request flags to see what a program change set off. These logs accumulate, so tests that count
 * calls clear them just before the step they measure. Files are made in a temporary folder that
 * goes away with its TempDir, and their contents come from a seeded generator.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/os/fault_injection.h"
#include "plugin/file_helpers.h"
#include "plugin/programs.h"
#include "test_effect.h"

namespace fs = std::filesystem;
using testing_support::TestEffect;

namespace {

// Copies the four bytes out, because dereferencing a cast pointer would break the aliasing rules.
// Comparing bits is also stricter than comparing floats: 0.0f and -0.0f differ here.
std::uint32_t bits_at(const void* record, std::size_t offset) {
  std::uint32_t b;
  std::memcpy(&b, static_cast<const unsigned char*>(record) + offset, 4);
  return b;
}
std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tolv-programs-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a string literal.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  // Creates missing parent folders, so `name` may contain slashes. Equal size and seed give equal
  // bytes, and the stream closes on return, so the caller finds the file complete.
  std::string file(const std::string& name, std::size_t size = 1, unsigned seed = 1) const {
    std::string p = path_ + "/" + name;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream out(p, std::ios::binary);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(rng()));
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ProgramRecord, DefaultsSitAtTheirOffsetsAndEverythingElseIsZero) {
  CPluginProgram record;
  struct Value {
    std::size_t offset;
    std::uint32_t bits;
  };
  // These 16 values plus five groups of five make 41 floats, 164 bytes, which fill offsets 24 to
  // 187 without a gap.
  std::vector<Value> expected = {
      {24, 0x3F5B6DB7}, {28, bits_of(0.5f)}, {32, bits_of(1.0f)}, {36, bits_of(0.5f)}, {40, bits_of(0.5f)},
      {44, bits_of(0.5f)}, {48, 0},        {52, bits_of(1.0f)}, {56, 0},          {60, 0},
      {64, 0},          {68, bits_of(1.0f)}, {72, bits_of(1.0f)}, {76, 0},        {80, 0},
      {184, bits_of(1.0f)},
  };
  const std::uint32_t freq_bits[5] = {0x3E4CCCCD, 0x3ECCCCCD, 0x3F19999A, 0x3F4CCCCD, 0x3F800000};
  for (int k = 0; k < 5; ++k) {
    // A group takes 20 bytes: the last one, k = 4, covers offsets 164 to 180 and ends right before
    // the value at 184.
    expected.push_back({84u + 20u * k, bits_of(1.0f)});
    expected.push_back({88u + 20u * k, 0});
    expected.push_back({92u + 20u * k, freq_bits[k]});
    expected.push_back({96u + 20u * k, bits_of(0.5f)});
    expected.push_back({100u + 20u * k, bits_of(0.5f)});
  }
  ASSERT_EQ(expected.size(), 41u);
  for (const Value& v : expected) EXPECT_EQ(bits_at(&record, v.offset), v.bits) << "offset " << v.offset;

  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  EXPECT_EQ(std::memcmp(bytes, "Default\0", 8), 0);
  for (std::size_t i = 8; i < sizeof record; ++i) {
    // The 41 values were compared above; what remains is the tail of the name field and all bytes
    // from 188 on.
    if (i >= 24 && i < 188) continue;
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
  }
}

TEST(ProgramRecord, ParameterIndexMapsToItsFileOffset) {
  for (int p = 0; p < kNumParams; ++p) {
    CPluginProgram record;
    record.set_value(p, 123.0f);
    // Index order is not storage order. Parameter 3 sits last, at 184, so the later ones move down
    // one slot: parameter 4 is at 36 and parameter 40 at 180.
    std::size_t offset = p <= 2 ? 24 + 4 * p : (p == 3 ? 184 : 20 + 4 * p);
    EXPECT_EQ(bits_at(&record, offset), bits_of(123.0f)) << p;
    EXPECT_EQ(record.get_value(p), 123.0f);
  }
}

class ProgramsTest : public ::testing::Test {
 protected:
  TestEffect effect;
};

TEST_F(ProgramsTest, ChunksHandOutTheLiveRecords) {
  effect.setProgram(3);
  void* data = nullptr;
  EXPECT_EQ(effect.getChunk(&data, true), 2584);
  // The pointer leads into the effect's own array, so no copy is made and nothing is there for the
  // caller to free. The bank size is 48 * 2584 = 124032.
  EXPECT_EQ(data, effect.programs + 3);
  EXPECT_EQ(effect.getChunk(&data, false), 124032);
  EXPECT_EQ(data, effect.programs);
}

TEST_F(ProgramsTest, SetChunkTakesOnlyExactSizes) {
  // Longer than the largest refused size, 124033, so that even a wrongly accepted case would read
  // inside the buffer.
  std::vector<unsigned char> source(124034, 0x5A);
  const unsigned char* before = reinterpret_cast<const unsigned char*>(effect.programs);
  std::vector<unsigned char> saved(before, before + 124032);
  struct Case {
    VstInt32 size;
    bool preset;
  };
  // The first two sizes are right but carry the wrong preset flag; the next four miss a valid size
  // by one byte.
  const Case refused[] = {{2584, false}, {124032, true}, {2583, true}, {2585, true}, {124031, false},
                          {124033, false}, {0, true},    {-2584, true}};
  for (const Case& c : refused) {
    EXPECT_EQ(effect.setChunk(source.data(), c.size, c.preset), 0) << c.size;
    EXPECT_EQ(std::memcmp(before, saved.data(), saved.size()), 0) << c.size;
  }
  EXPECT_EQ(effect.setChunk(nullptr, 2584, true), 0);
}

TEST_F(ProgramsTest, ProgramChunkReplacesTheCurrentRecordAndAsksForOnePass) {
  effect.setProgram(7);
  CPluginProgram incoming;
  std::memcpy(incoming.name, "Hall with a very long na", 24);  // full field, no terminator
  incoming.set_value(kLength1, 0.9f);
  std::strcpy(incoming.ir1_file_path, "C:\\IRs\\hall.wav");
  std::strcpy(incoming.ir2_file_path, "second.wav");
  std::memset(incoming.reserved, 0x77, sizeof incoming.reserved);
  // Hosts hand over unaligned buffers too.
  std::vector<unsigned char> buffer(2584 + 1);
  std::memcpy(buffer.data() + 1, &incoming, 2584);
  // setProgram(7) has logged its own calls and raised both flags; without this the checks below
  // would count them too.
  effect.clear_logs();

  EXPECT_EQ(effect.setChunk(buffer.data() + 1, 2584, true), 1);
  EXPECT_EQ(std::memcmp(effect.programs + 7, &incoming, 2584), 0);
  CPluginProgram fresh;
  for (int p = 0; p < kNumPrograms; ++p) {
    if (p == 7) continue;
    EXPECT_EQ(std::memcmp(effect.programs + p, &fresh, 2584), 0) << p;
  }
  // One call for each of the 41 parameters; a second pass over the values would double the number.
  EXPECT_EQ(effect.editor_calls.size(), 41u);
  EXPECT_TRUE(effect.ir_change_requested);
  EXPECT_TRUE(effect.reload_ir_requested);
  EXPECT_EQ(effect.programs[7].name_text(), "Hall with a very long na");

  char text[32];
  // The fill shows how far the call writes: 24 characters at 0 to 23, the terminator at 24, and
  // nothing at 25.
  std::memset(text, 0xAA, sizeof text);
  effect.getProgramName(text);
  EXPECT_EQ(std::string(text), "Hall with a very long na");
  EXPECT_EQ(static_cast<unsigned char>(text[25]), 0xAA);
}

TEST_F(ProgramsTest, BankChunkRoundTrips) {
  std::vector<unsigned char> bank(124032);
  std::mt19937 rng(5);
  // Random bytes can form NaN patterns or names without a terminator; the chunk must come back
  // unaltered all the same.
  for (auto& b : bank) b = static_cast<unsigned char>(rng());
  EXPECT_EQ(effect.setChunk(bank.data(), 124032, false), 1);
  void* data = nullptr;
  ASSERT_EQ(effect.getChunk(&data, false), 124032);
  EXPECT_EQ(std::memcmp(data, bank.data(), bank.size()), 0);
}

TEST_F(ProgramsTest, ProgramNames) {
  char name[] = "abcdefghijklmnopqrstuvwxyz1234";  // 30 characters
  effect.setProgram(2);
  effect.setProgramName(name);
  // The letters a to x fill all 24 bytes and leave no terminator, so name_text() has to stop at
  // the end of the field.
  EXPECT_EQ(effect.programs[2].name_text(), "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(bits_at(effect.programs + 2, 24), 0x3F5B6DB7);  // "DryGain" untouched
  char short_name[] = "Room";
  effect.setProgramName(short_name);
  // These bytes held the tail of the longer name; a setter that stopped after "Room" and its
  // terminator would leave some of it in the saved chunk.
  for (std::size_t i = 4; i < 24; ++i) EXPECT_EQ(effect.programs[2].name[i], 0) << i;

  struct Case {
    VstInt32 index;
    bool ok;
    const char* text;
  };
  const Case cases[] = {{2, true, "Room"}, {47, true, "Default"}, {48, false, nullptr}, {-1, false, nullptr}};
  for (const Case& c : cases) {
    char text[32];
    std::memset(text, 0xAA, sizeof text);
    EXPECT_EQ(effect.getProgramNameIndexed(0, c.index, text), c.ok) << c.index;
    if (c.ok)
      EXPECT_STREQ(text, c.text);
    else
      EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xAA);
  }
}

TEST_F(ProgramsTest, SetProgramResendsEveryValueInItsOrderThenRequestsOnce) {
  effect.programs[5].set_value(kLength1, 0.8f);  // differs from what program 0 holds
  effect.clear_logs();
  effect.setProgram(5);
  EXPECT_EQ(effect.current(), 5);
  EXPECT_EQ(effect.current_program.load(), effect.programs + 5);
  std::vector<VstInt32> order;
  for (const auto& call : effect.editor_calls) {
    order.push_back(call.index);
    // The request must come after the last value; raised earlier, it could start a pass on a mix
    // of the old and the new program.
    EXPECT_FALSE(call.ir_change_requested) << call.index;
    EXPECT_EQ(call.value, effect.programs[5].get_value(call.index));
  }
  // Parameter 9 is sent after 14, out of index order.
  std::vector<VstInt32> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 9};
  for (int i = 15; i <= 40; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  // Parameters 16 to 40 are the five groups of five values, which gives 25 band configurations.
  EXPECT_EQ(effect.configured_bands.size(), 25u);
  EXPECT_TRUE(effect.ir_change_requested);
  EXPECT_TRUE(effect.reload_ir_requested);
  EXPECT_FALSE(effect.in_set_program);
}

TEST_F(ProgramsTest, ProgramNumbersOutsideTheBankAreIgnored) {
  effect.setProgram(4);
  for (VstInt32 p : {48, -1, 1000}) {
    effect.clear_logs();
    effect.setProgram(p);
    EXPECT_EQ(effect.current(), 4);
    EXPECT_TRUE(effect.editor_calls.empty());
    EXPECT_FALSE(effect.ir_change_requested);
  }
}

TEST_F(ProgramsTest, FactoryBankIsTakenOnlyAtItsExactSize) {
  TempDir dir;
  struct Case {
    std::size_t size;
    bool taken;
  };
  // 124192 is 160 leading bytes, which are skipped, plus the 124032 bytes of the records.
  const Case cases[] = {{124191, false}, {124193, false}, {124192, true}};
  for (const Case& c : cases) {
    TestEffect fresh;
    std::string path = dir.file("bank" + std::to_string(c.size) + ".fxb", c.size, static_cast<unsigned>(c.size));
    fresh.load_factory_bank(path);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(c.size);
    in.read(bytes.data(), static_cast<std::streamsize>(c.size));
    if (c.taken) {
      EXPECT_EQ(std::memcmp(fresh.programs, bytes.data() + 160, 124032), 0);
    } else {
      CPluginProgram defaults;
      for (int p = 0; p < kNumPrograms; ++p) ASSERT_EQ(std::memcmp(fresh.programs + p, &defaults, 2584), 0) << c.size;
    }
  }
  TestEffect fresh;
  fresh.load_factory_bank(dir.path() + "/missing.fxb");
  fresh.load_factory_bank(dir.path());  // a folder
  // A file that came up short after its size was checked (rewritten
  // meanwhile): nothing of it is taken.
  const std::string bank = dir.file("changing.fxb", 124192, 7u);
  os::inject_fault(os::Fault::FileRead, 1);
  fresh.load_factory_bank(bank);
  os::clear_faults();
  CPluginProgram defaults;
  for (int p = 0; p < kNumPrograms; ++p) ASSERT_EQ(std::memcmp(fresh.programs + p, &defaults, 2584), 0) << p;
  // The same file loads once the fault is cleared, so it was the short read and not the content
  // that was refused.
  fresh.load_factory_bank(bank);
  EXPECT_NE(std::memcmp(fresh.programs, &defaults, 2584), 0);
}

TEST(ProgramRelocation, MovesTheFileNameOntoTheFolderWhenTheFileIsThere) {
  TempDir dir;
  const std::string folder = dir.path() + "/Presets/Factory/";
  dir.file("Presets/Factory/hall.wav");
  // A folder and a name that together fill the field exactly, with its terminator.
  std::string deep = dir.path() + "/";
  while (deep.size() < 900) deep += std::string(100, 'd') + "/";
  // The temporary path has 25 characters, so `deep` ends at 26 + 9 * 101 = 935. The name is then
  // 60 n's plus ".wav", and 935 + 64 = 999 leaves one byte for the terminator.
  const std::string fits_name = std::string(999 - deep.size() - 4, 'n') + ".wav";
  // file() puts the temporary folder in front again, so it is cut off here.
  dir.file(deep.substr(dir.path().size() + 1) + fits_name);
  const std::string too_long_name = std::string(1000 - deep.size() - 4, 'n') + ".wav";
  dir.file(deep.substr(dir.path().size() + 1) + too_long_name);

  struct Case {
    std::string stored;
    std::string onto;
    bool second_path;
    bool moved;
    std::string result;
  };
  // A path moves only if it has a folder part, with either kind of slash, and the target folder
  // holds a file of that name. A bare "hall.wav" stays as it is although the file is there.
  const Case cases[] = {
      {"", folder, false, false, ""},
      {"hall.wav", folder, false, false, "hall.wav"},
      {"C:\\Old\\IRs\\hall.wav", folder, false, true, folder + "hall.wav"},
      {"/home/u/old/hall.wav", folder, false, true, folder + "hall.wav"},
      {"/home/u/old/hall.wav", folder, true, true, folder + "hall.wav"},
      {"C:\\Old\\plate.wav", folder, false, false, "C:\\Old\\plate.wav"},
      {"C:\\x\\" + fits_name, deep, false, true, deep + fits_name},
      {"C:\\x\\" + too_long_name, deep, false, false, "C:\\x\\" + too_long_name},
  };
  for (const Case& c : cases) {
    CPluginProgram record;
    char* field = c.second_path ? record.ir2_file_path : record.ir1_file_path;
    ASSERT_LT(c.stored.size(), 1000u);
    std::memcpy(field, c.stored.c_str(), c.stored.size() + 1);
    bool moved = c.second_path ? record.relocate_ir2_file(c.onto) : record.relocate_ir1_file(c.onto);
    EXPECT_EQ(moved, c.moved) << c.stored;
    EXPECT_EQ(c.second_path ? record.ir2_path_text() : record.ir1_path_text(), c.result);
    EXPECT_TRUE((c.second_path ? record.ir1_path_text() : record.ir2_path_text()).empty());
  }

  // A field with no terminator is no path, even where the file it would
  // name in the folder is there.
  CPluginProgram unterminated;
  std::memset(unterminated.ir1_file_path, 'a', sizeof unterminated.ir1_file_path);
  // The slash leaves nine a's, bytes 991 to 999, as the last component. The file of that name is
  // created next, so only the missing terminator can cause the refusal.
  unterminated.ir1_file_path[990] = '/';
  dir.file("Presets/Factory/" + std::string(9, 'a'));
  EXPECT_FALSE(unterminated.relocate_ir1_file(folder));
  EXPECT_EQ(unterminated.ir1_path_text(), std::string(unterminated.ir1_file_path, 1000));
  EXPECT_EQ(unterminated.ir2_file_path[0], 0);
}

TEST(FileProbe, OnlyRegularFilesCount) {
  TempDir dir;
  std::string file = dir.file("a.wav");
  std::string fifo = dir.path() + "/pipe.wav";
  // A pipe has to be told apart without opening it for reading, which would block until a writer
  // came.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = dir.path() + "/link.wav";
  fs::create_symlink(file, link);
  EXPECT_TRUE(is_regular_file(file));
  EXPECT_TRUE(is_regular_file(link));
  EXPECT_FALSE(is_regular_file(fifo));
  EXPECT_FALSE(is_regular_file(dir.path()));
  EXPECT_FALSE(is_regular_file("/dev/null"));
  EXPECT_FALSE(is_regular_file(dir.path() + "/none.wav"));
  EXPECT_FALSE(is_regular_file(""));
}

}  // namespace
