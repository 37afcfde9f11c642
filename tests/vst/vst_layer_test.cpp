/*
 * Checks the plug-in layer from the host's side: the number formatting helpers, the opcode
 * dispatcher and the entry function. Most tests build a FakeEffect whose overrides write their
 * names into a Log, call it through the function pointers of its AEffect record, and compare the
 * log with the expected calls. Calls in the other direction land in global vectors, which are
 * cleared before use. Effects are freed by sending effClose, not by delete, so each Log has to
 * outlive the effect that writes to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vst/audioeffect.h"
#include "platform/vst/plugin_main.h"

namespace {

TEST(VstStrings, Float2StringFillsEightCharacters) {
  struct Case {
    float value;
    const char* text;
  };
  // Eight characters is the limit being probed. 12345678 fits exactly with no decimals, while
  // -12345678 needs nine and becomes Huge!. The literal 9999999.5f is already 10000000 as a float,
  // because floats of that size are whole numbers. Negative zero must lose its sign.
  const Case cases[] = {
      {100.0f, "100.0000"},    {0.5f, "0.500000"},     {-12.5f, "-12.5000"},  {0.0f, "0.000000"},
      {-0.0f, "0.000000"},     {50.0f, "50.00000"},    {12345678.0f, "12345678"}, {-1234567.0f, "-1234567"},
      {9999999.5f, "10000000"}, {123456789.0f, "Huge!"}, {-12345678.0f, "Huge!"}, {1e38f, "Huge!"},
      {INFINITY, "Huge!"},     {NAN, "NaN"},
  };
  for (const Case& c : cases) {
    char text[16];
    // Non-zero filler makes a missing terminator visible: the comparison would run on into the
    // 0x55 bytes instead of stopping at a lucky zero.
    std::memset(text, 0x55, sizeof text);
    AudioEffect::float2string(c.value, text, 8);
    EXPECT_STREQ(text, c.text) << c.value;
    EXPECT_LE(std::strlen(text), 8u);
  }
}

TEST(VstStrings, DB2StringShowsMinusInfinityAtOrBelowZero) {
  struct Case {
    float gain;
    const char* text;
  };
  // The expected text is 20 * log10(gain): 10 gives 20 and 0.5 gives -6.0206. Zero and negative
  // gains have no finite logarithm, so both must show -oo.
  const Case cases[] = {{0.0f, "-oo"}, {-1.0f, "-oo"}, {1.0f, "0.000000"}, {10.0f, "20.00000"}, {0.5f, "-6.02060"}};
  for (const Case& c : cases) {
    char text[16];
    AudioEffect::dB2string(c.gain, text, 8);
    EXPECT_STREQ(text, c.text) << c.gain;
  }
}

// Lives in the test, not in the effect, so that the two flags can still be read after the effect
// and its editor have been deleted.
struct Log {
  std::vector<std::string> calls;
  bool destroyed = false;
  bool editor_destroyed = false;
};

class RecordingEditor : public AEffEditor {
 public:
  explicit RecordingEditor(Log& log) : log_(log) {}
  ~RecordingEditor() override { log_.editor_destroyed = true; }
  bool getRect(ERect** rect) override {
    *rect = &rect_;
    return true;
  }
  bool open(void* ptr) override {
    log_.calls.push_back("open");
    // The base class still gets the pointer, so its own handling of open runs as well as the
    // recording.
    AEffEditor::open(ptr);
    return true;
  }
  void close() override { log_.calls.push_back("editor close"); }
  void idle() override { log_.calls.push_back("idle"); }

 private:
  Log& log_;
  // The last value is right, the 607 that the editor test reads back. As a member, the rectangle
  // stays valid after getRect returns, for as long as the editor lives.
  ERect rect_{0, 0, 383, 607};
};

// Stands in for a real plug-in. The 48 given to the base class is what makes program 47 the last
// one that effSetProgram accepts in the case table. Setting throw_everywhere turns the overrides
// that check it into sources of exceptions.
class FakeEffect : public AudioEffectX {
 public:
  FakeEffect(audioMasterCallback host, Log& log) : AudioEffectX(host, 48, 41), log_(log) {}
  ~FakeEffect() override { log_.destroyed = true; }
  void close() override { log_.calls.push_back("close"); }
  void resume() override { log_.calls.push_back("resume"); }
  void suspend() override { log_.calls.push_back("suspend"); }
  void setProgram(VstInt32 p) override { log_.calls.push_back("setProgram " + std::to_string(p)); }
  void setParameter(VstInt32 i, float v) override {
    if (throw_everywhere) throw std::runtime_error("boom");
    log_.calls.push_back("setParameter " + std::to_string(i));
  }
  float getParameter(VstInt32) override {
    if (throw_everywhere) throw std::runtime_error("boom");
    return 0.25f;
  }
  void processReplacing(float**, float**, VstInt32) override {
    if (throw_everywhere) throw 42;  // not even a std::exception
  }
  VstInt32 getChunk(void** data, bool isPreset) override {
    log_.calls.push_back(isPreset ? "getChunk preset" : "getChunk bank");
    // Nothing is stored through data; the 7 only has to come back unchanged as the result of
    // effGetChunk.
    return 7;
  }
  VstInt32 setChunk(void*, VstInt32 size, bool isPreset) override {
    log_.calls.push_back(std::string(isPreset ? "setChunk preset " : "setChunk bank ") + std::to_string(size));
    return 1;
  }
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override {
    log_.calls.push_back("nameIndexed " + std::to_string(category) + " " + std::to_string(index));
    return true;
  }
  // Throws before the base class sees the opcode, so the exception has to be stopped by whatever
  // calls this virtual, not by the code inside it.
  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
    if (throw_everywhere) throw std::runtime_error("boom");
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
  }
  using AudioEffect::setEditor;
  float sample_rate() const { return sampleRate; }
  bool throw_everywhere = false;

 private:
  Log& log_;
};

// The host callback is a plain function pointer and cannot capture a log, so this one is global
// and SetUp empties it for each test.
std::vector<std::string> g_host_log;
VstIntPtr recording_host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
  g_host_log.push_back("host " + std::to_string(opcode) + " " + std::to_string(index) + " " + std::to_string(opt));
  return opcode == audioMasterVersion ? 2400 : 1;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // The log is cleared before the effect is built, so host calls made during construction would
  // show up in a test that compares the whole log.
  void SetUp() override {
    g_host_log.clear();
    effect = new FakeEffect(recording_host, log);
    record = effect->getAeffect();
  }
  void TearDown() override {
    // effClose deletes the effect, so a test that has already sent it must not dispatch through
    // the stale record again.
    if (!log.destroyed) record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
  }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
  }
  Log log;
  FakeEffect* effect = nullptr;
  AEffect* record = nullptr;
};

TEST_F(DispatcherTest, OpcodesReachTheirVirtuals) {
  char buf[32] = {};
  void* data = nullptr;
  struct Case {
    VstInt32 opcode, index;
    VstIntPtr value;
    void* ptr;
    VstIntPtr result;
    const char* call;  // null: nothing recorded
  };
  // Chunk opcodes carry the preset flag in index: 1 is a preset, 0 the bank. For
  // effGetProgramNameIndexed the arguments change places: index 3 and value -1 arrive as category
  // -1, index 3. Programs 48 and -1 fall outside 0 to 47 and must not reach setProgram.
  const Case cases[] = {
      {effSetProgram, 0, 5, nullptr, 0, "setProgram 5"},
      {effSetProgram, 0, 47, nullptr, 0, "setProgram 47"},
      {effSetProgram, 0, 48, nullptr, 0, nullptr},
      {effSetProgram, 0, -1, nullptr, 0, nullptr},
      {effMainsChanged, 0, 1, nullptr, 0, "resume"},
      {effMainsChanged, 0, 0, nullptr, 0, "suspend"},
      {effGetChunk, 1, 0, &data, 7, "getChunk preset"},
      {effGetChunk, 0, 0, &data, 7, "getChunk bank"},
      {effSetChunk, 1, 2584, buf, 1, "setChunk preset 2584"},
      {effSetChunk, 0, 99, buf, 1, "setChunk bank 99"},
      {effGetProgramNameIndexed, 3, -1, buf, 1, "nameIndexed -1 3"},
      {effCanDo, 0, 0, const_cast<char*>("receiveVstEvents"), 0, nullptr},
      {effGetVstVersion, 0, 0, nullptr, 2400, nullptr},
      {effCanBeAutomated, 3, 0, nullptr, 1, nullptr},
      {effEditGetRect, 0, 0, &data, 0, nullptr},  // no editor
      {effEditIdle, 0, 0, nullptr, 0, nullptr},
      {9999, 0, 0, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    EXPECT_EQ(dispatch(c.opcode, c.index, c.value, c.ptr), c.result) << c.opcode;
    if (c.call)
      EXPECT_EQ(log.calls, std::vector<std::string>{c.call}) << c.opcode;
    else
      EXPECT_TRUE(log.calls.empty()) << c.opcode;
  }
  // The rate travels in opt, which the table has no column for, so this opcode is checked on its
  // own.
  dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  EXPECT_EQ(effect->sample_rate(), 48000.0f);
}

// The log must hold close and nothing else, so closing an effect does not also call close on an
// editor that was never opened.
TEST_F(DispatcherTest, CloseCallsCloseThenDeletesTheEffectAndItsEditor) {
  effect->setEditor(new RecordingEditor(log));
  EXPECT_TRUE(record->flags & effFlagsHasEditor);
  dispatch(effClose);
  EXPECT_EQ(log.calls, std::vector<std::string>{"close"});
  EXPECT_TRUE(log.destroyed);
  EXPECT_TRUE(log.editor_destroyed);
}

TEST_F(DispatcherTest, EditorOpcodesReachTheEditor) {
  auto* editor = new RecordingEditor(log);
  effect->setEditor(editor);
  ERect* rect = nullptr;
  EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right, 607);
  // The pointer is a made-up value that must only be passed along, not dereferenced.
  dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(0x1234));
  dispatch(effEditIdle);
  dispatch(effEditClose);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"open", "idle", "editor close"}));
  effect->setEditor(nullptr);
  EXPECT_FALSE(record->flags & effFlagsHasEditor);
  EXPECT_FALSE(log.editor_destroyed);  // setEditor takes ownership; it never deletes
  // The editor was detached above, so the test has to free it. Were it still attached, effClose in
  // TearDown would delete it a second time.
  delete editor;
}

// The failing calls must give 0 in place of a result. getParameter normally returns 0.25, so
// reading 0.0 shows that the fallback was used.
TEST_F(DispatcherTest, NoExceptionLeavesAnEntryPoint) {
  effect->throw_everywhere = true;
  float in[4] = {}, out[4] = {};
  float* ins[2] = {in, in};
  float* outs[2] = {out, out};
  EXPECT_NO_THROW({
    EXPECT_EQ(dispatch(effGetVendorVersion), 0);
    record->setParameter(record, 1, 0.5f);
    EXPECT_EQ(record->getParameter(record, 1), 0.0f);
    record->processReplacing(record, ins, outs, 4);
  });
  // effClose still deletes the effect when its dispatcher throws.
  dispatch(effClose);
  EXPECT_TRUE(log.destroyed);
}

TEST_F(DispatcherTest, AutomationSetsThenTellsTheHost) {
  // Writes into the host's log instead of its own, so one list shows that the parameter is set
  // before the host hears of it.
  struct Tap : FakeEffect {
    using FakeEffect::FakeEffect;
    void setParameter(VstInt32 i, float v) override { g_host_log.push_back("set " + std::to_string(i)); }
  };
  // A separate log is needed: Tap's destructor sets destroyed, and in the fixture's log that would
  // make TearDown skip closing the fixture's own effect.
  Log tap_log;
  auto* tap = new Tap(recording_host, tap_log);
  tap->setParameterAutomated(6, 0.75f);
  tap->beginEdit(6);
  tap->endEdit(6);
  EXPECT_EQ(g_host_log, (std::vector<std::string>{"set 6", "host 0 6 0.750000", "host 43 6 0.000000",
                                                  "host 44 6 0.000000"}));
  tap->getAeffect()->dispatcher(tap->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
  EXPECT_TRUE(tap_log.destroyed);
}

// Entry glue: the version question comes first, with no record and all
// other arguments 0.
struct HostCall {
  AEffect* effect;
  VstInt32 opcode, index;
  VstIntPtr value;
  void* ptr;
  float opt;
};
// These globals link the callback and factories, which are plain functions, to the test; the loop
// resets the first three for each case.
std::vector<HostCall> g_calls;
VstIntPtr g_version = 0;
int g_factory_calls = 0;
Log g_glue_log;

VstIntPtr version_host(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  g_calls.push_back({e, opcode, index, value, ptr, opt});
  return opcode == audioMasterVersion ? g_version : 0;
}
AudioEffect* good_factory(audioMasterCallback host) {
  ++g_factory_calls;
  return new FakeEffect(host, g_glue_log);
}
AudioEffect* null_factory(audioMasterCallback) {
  ++g_factory_calls;
  return nullptr;
}
AudioEffect* throwing_factory(audioMasterCallback) {
  // Counted before the throw, so the test can tell a factory that failed from one that was not
  // called.
  ++g_factory_calls;
  throw std::bad_alloc();
}

TEST(PluginMain, AsksTheHostVersionFirstAndRefusesOldHosts) {
  struct Case {
    VstIntPtr version;
    vst::EffectFactory factory;
    int factory_calls;
    bool instance;
  };
  // Version 0 must stop before the factory runs, hence a count of 0. With 2400 the factory runs
  // once, and a null result or an exception must both end as a null record.
  const Case cases[] = {
      {0, good_factory, 0, false},
      {2400, good_factory, 1, true},
      {2400, null_factory, 1, false},
      {2400, throwing_factory, 1, false},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_version = c.version;
    g_factory_calls = 0;
    AEffect* e = vst::plugin_main(version_host, c.factory);
    EXPECT_EQ(e != nullptr, c.instance) << c.version;
    EXPECT_EQ(g_factory_calls, c.factory_calls);
    // Has to be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(g_calls.empty());
    const HostCall& first = g_calls.front();
    EXPECT_EQ(first.effect, nullptr);
    EXPECT_EQ(first.opcode, audioMasterVersion);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.value, 0);
    EXPECT_EQ(first.ptr, nullptr);
    EXPECT_EQ(first.opt, 0.0f);
    if (e != nullptr) {
      EXPECT_EQ(e->magic, kEffectMagic);
      e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    }
  }
  EXPECT_EQ(vst::plugin_main(nullptr, good_factory), nullptr);
}

}  // namespace
