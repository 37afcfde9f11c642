// The built module as a host sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vst/built_module.h"
#include "tools/testhost/test_host.h"

namespace {

// Each test gets an instance of its own from the module that stays loaded for the whole binary.
// When SetUp fails its assertion, gtest skips the test body, so the bodies use e without a null
// check.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(host.create(built_module().entry()), nullptr);
    e = host.effect();
  }
  testhost::Host host;
  AEffect* e = nullptr;
};

TEST_F(ModuleTest, RecordHoldsTheEffectsProperties) {
  EXPECT_EQ(e->magic, kEffectMagic);
  EXPECT_EQ(e->uniqueID, 0x37343538);
  // The same number as it lies in memory: a little-endian machine stores the low byte 0x38 ('8')
  // first and 0x37 ('7') last, which reads "8547".
  EXPECT_EQ(std::memcmp(&e->uniqueID, "8547", 4), 0);  // '7','4','5','8' from the high byte down
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->numPrograms, 48);
  EXPECT_EQ(e->numParams, 41);
  EXPECT_TRUE(e->flags & effFlagsCanReplacing);
  EXPECT_TRUE(e->flags & effFlagsProgramChunks);
  EXPECT_FALSE(e->flags & effFlagsNoSoundInStop);
  // The flag says whether there is an editor to ask for its rectangle.
  ERect* rect = nullptr;
  // Both sides are reduced to a bool, so a build with an editor and one without both pass as long
  // as flag and answer agree.
  EXPECT_EQ((e->flags & effFlagsHasEditor) != 0, host.dispatch(effEditGetRect, 0, 0, &rect) != 0);
  EXPECT_NE(e->processReplacing, nullptr);

  struct Query {
    VstInt32 opcode;
    VstIntPtr result;
  };
  const Query queries[] = {
      {effGetPlugCategory, 1}, {effGetVendorVersion, 1007}, {effGetTailSize, 2646000}, {effGetVstVersion, 2400},
  };
  for (const Query& q : queries) EXPECT_EQ(host.dispatch(q.opcode), q.result) << q.opcode;
  // A writable array, because dispatch takes a non-const pointer and a string literal does not
  // convert to one.
  char can_do[] = "receiveVstMidiEvent";
  EXPECT_EQ(host.dispatch(effCanDo, 0, 0, can_do), 0);
}

// A host may pass a buffer no longer than the text and its terminator: not
// one byte is written past them.
TEST_F(ModuleTest, StringQueriesWriteTheTextAndItsTerminatorOnly) {
  struct Case {
    VstInt32 opcode;
    const char* text;
  };
  const Case cases[] = {
      {effGetEffectName, "Tolvenarium KS"},
      {effGetProductString, "Tolvenarium KS"},
      {effGetVendorString, "Orvelhampton"},
  };
  for (const Case& c : cases) {
    // The 0xAA fill shows which bytes were written. For the 14 characters of "Tolvenarium KS",
    // bytes 0 to 14 are text and terminator, and 15 to 127 must still be 0xAA.
    std::vector<unsigned char> buf(128, 0xAA);
    EXPECT_EQ(host.dispatch(c.opcode, 0, 0, buf.data()), 1);
    const std::size_t n = std::strlen(c.text);
    EXPECT_EQ(std::memcmp(buf.data(), c.text, n + 1), 0) << c.text;
    for (std::size_t i = n + 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAA) << c.opcode << " byte " << i;
  }
}

TEST_F(ModuleTest, ChunksRoundTripThroughTheHostInterface) {
  void* data = nullptr;
  ASSERT_EQ(host.dispatch(effGetChunk, 0, 0, &data), 124032);
  // The copy keeps the state from before the edits below, whatever the effect later does with the
  // memory behind its pointer.
  std::vector<unsigned char> bank(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + 124032);

  e->setParameter(e, 6, 0.75f);
  char name[] = "Changed";
  host.dispatch(effSetProgramName, 0, 0, name);
  EXPECT_FLOAT_EQ(e->getParameter(e, 6), 0.75f);

  // A bank is 48 records of 2584 bytes, 124032 in all, and the size must match exactly. One byte
  // less is refused, and a refused chunk must leave the edited 0.75 in place.
  EXPECT_EQ(host.dispatch(effSetChunk, 0, 124031, bank.data()), 0);
  EXPECT_EQ(host.dispatch(effSetChunk, 1, 124032, bank.data()), 0);  // a bank is not a program
  EXPECT_FLOAT_EQ(e->getParameter(e, 6), 0.75f);
  EXPECT_EQ(host.dispatch(effSetChunk, 0, 124032, bank.data()), 1);
  // 0.5 and "Default" are what the instance held when the bank was taken, so both edits are undone
  // by the one call.
  EXPECT_FLOAT_EQ(e->getParameter(e, 6), 0.5f);
  EXPECT_EQ(host.text(effGetProgramName, 0, 24), "Default");

  ASSERT_EQ(host.dispatch(effGetChunk, 1, 0, &data), 2584);
  // Program 0 is current, so its chunk must equal the first 2584 bytes of the bank.
  EXPECT_EQ(std::memcmp(data, bank.data(), 2584), 0);
}

TEST_F(ModuleTest, ProgramsOutsideTheBankAreIgnored) {
  struct Case {
    VstIntPtr program;
    VstIntPtr current;
  };
  // The rows run in order on one instance, so a refused number must leave what the row before it
  // set: 48 and -1 both stay at 47. The last row shows that a valid choice still works after them.
  const Case cases[] = {{5, 5}, {47, 47}, {48, 47}, {-1, 47}, {0, 0}};
  for (const Case& c : cases) {
    host.dispatch(effSetProgram, 0, c.program);
    EXPECT_EQ(host.dispatch(effGetProgram), c.current) << c.program;
  }
}

TEST_F(ModuleTest, DryAudioComesOutAtTheReportedDelayInPlaceOrNot) {
  // "IROnOff1" off: the output is the dry path alone.
  e->setParameter(e, 2, 0.0f);
  ASSERT_EQ(e->initialDelay, 512);
  host.dispatch(effMainsChanged, 0, 1);
  EXPECT_EQ(e->initialDelay, 512);
  // More than twice the delay and not a multiple of 512, sent in a single call.
  constexpr int kFrames = 1300;
  std::vector<float> l(kFrames), r(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    l[i] = static_cast<float>(i % 300) * 0.01f - 1.0f;
    r[i] = -l[i];
  }
  for (bool in_place : {false, true}) {
    host.dispatch(effMainsChanged, 0, 0);
    host.dispatch(effMainsChanged, 0, 1);  // resume clears the delay line
    // Both rounds start from fresh copies, since the in-place round overwrites its input. The 9.0
    // fill makes an output sample that was never written fail, also among the first 512, where
    // silence is expected.
    std::vector<float> io_l = l, io_r = r, out_l(kFrames, 9.0f), out_r(kFrames, 9.0f);
    float* ins[2] = {io_l.data(), io_r.data()};
    float* outs[2] = {out_l.data(), out_r.data()};
    e->processReplacing(e, ins, in_place ? ins : outs, kFrames);
    const std::vector<float>& got_l = in_place ? io_l : out_l;
    const std::vector<float>& got_r = in_place ? io_r : out_r;
    for (int i = 0; i < kFrames; ++i) {
      // Sample 700, for example, must equal l[188], which is 0.88.
      ASSERT_FLOAT_EQ(got_l[i], i < 512 ? 0.0f : l[i - 512]) << i << (in_place ? " in place" : "");
      ASSERT_FLOAT_EQ(got_r[i], i < 512 ? 0.0f : r[i - 512]) << i << (in_place ? " in place" : "");
    }
  }
}

TEST(ModuleEntry, HostAnsweringZeroToTheVersionGetsNoInstance) {
  for (testhost::EntryProc entry : {built_module().entry(), built_module().main_entry()}) {
    ASSERT_NE(entry, nullptr);
    // This host answers the version query with 0. The entry must then give up after that single
    // callback, which it makes before there is an effect to pass along.
    testhost::Host old_host(0);
    EXPECT_EQ(old_host.create(entry), nullptr);
    auto calls = old_host.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
    EXPECT_FALSE(calls[0].had_effect);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_EQ(calls[0].opt, 0.0f);

    // The same entry must succeed with an ordinary host afterwards, so a refusal does not spoil
    // the loaded module.
    testhost::Host host;
    EXPECT_NE(host.create(entry), nullptr);
  }
}

TEST(ModuleEntry, ExportsOnlyTheTwoEntryPoints) {
  // The quotes keep a module path with spaces in one piece for the shell that popen starts.
  std::string command = std::string(TOLV_NM) + " -D --defined-only '" + TOLV_MODULE_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A defined symbol is listed as address, type and name; a line with fewer fields is left out.
    if (fields >> address >> type >> name) symbols.insert(name);
  }
  // A command that could not run or failed shows here, apart from a wrong symbol list.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(symbols, (std::set<std::string>{"VSTPluginMain", "main"}));
}

TEST(TestHost, InfoListsPropertiesParametersAndPrograms) {
  testhost::Host host;
  ASSERT_NE(host.create(built_module().entry()), nullptr);
  std::string info = testhost::describe(host);
  // " 47  Default" is the last of the 48 programs, so finding it shows that the list runs to its
  // end.
  for (const char* part : {"Tolvenarium KS", "Orvelhampton", "1007", "0x37343538", "2646000",
                           "program 2584, bank 124032", "ReverbMi", "PreDelay", "100.0000 %", " 47  Default"}) {
    EXPECT_NE(info.find(part), std::string::npos) << part;
  }
}

}  // namespace
