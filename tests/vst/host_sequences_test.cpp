// Call sequences a Linux DAW makes when it saves a session, reopens it in a
// fresh instance and keeps user presets, replayed opcode for opcode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/vst/built_module.h"
#include "tools/testhost/test_host.h"

namespace {

constexpr VstIntPtr kBankBytes = 124032;
constexpr VstIntPtr kProgramBytes = 2584;
constexpr VstInt32 kBlock = 1024;

// What the host does after creating an instance for a track.
AEffect* instantiate(testhost::Host& host) {
  AEffect* e = host.create(built_module().entry());
  if (e == nullptr) return nullptr;
  host.dispatch(effOpen);
  host.dispatch(effGetVstVersion);
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  host.dispatch(effSetBlockSize, 0, kBlock);
  for (VstInt32 i = 0; i < e->numParams; ++i) {
    host.dispatch(effCanBeAutomated, i);
    host.text(effGetParamName, i, 64);
  }
  char bypass[] = "bypass";
  host.dispatch(effCanDo, 0, 0, bypass);
  host.dispatch(effMainsChanged, 0, 1);
  return e;
}

std::vector<unsigned char> take_chunk(testhost::Host& host, VstInt32 index, VstIntPtr expected) {
  void* data = nullptr;
  VstIntPtr size = host.dispatch(effGetChunk, index, 0, &data);
  EXPECT_EQ(size, expected);
  if (size != expected || data == nullptr) return {};
  return {static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size};
}

std::vector<float> values(AEffect* e) {
  std::vector<float> v;
  for (VstInt32 i = 0; i < e->numParams; ++i) v.push_back(e->getParameter(e, i));
  return v;
}

// The host's shutdown of an instance: suspend, then close.
void release(testhost::Host& host) {
  host.dispatch(effMainsChanged, 0, 0);
  host.close();
}

// The dry path after a reopen or preset load: with "IROnOff1" off the
// output is the input, delayed by the latency the instance reports.
void expect_dry_path(AEffect* e) {
  // The IR the worker loads meanwhile stays out of it.
  const float ir_on = e->getParameter(e, 2);
  e->setParameter(e, 2, 0.0f);
  const VstInt32 delay = e->initialDelay;
  ASSERT_EQ(delay, 512);
  constexpr VstInt32 kFrames = 3 * kBlock;
  std::vector<float> in_l(kFrames), in_r(kFrames);
  for (VstInt32 i = 0; i < kFrames; ++i) {
    in_l[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    in_r[i] = -in_l[i];
  }
  std::vector<float> l = in_l, r = in_r;
  for (VstInt32 at = 0; at < kFrames; at += kBlock) {
    float* io[2] = {l.data() + at, r.data() + at};  // the host works in place
    e->processReplacing(e, io, io, kBlock);
  }
  for (VstInt32 i = delay; i < kFrames; ++i) {
    ASSERT_FLOAT_EQ(l[i], in_l[i - delay]) << i;
    ASSERT_FLOAT_EQ(r[i], in_r[i - delay]) << i;
  }
  e->setParameter(e, 2, ir_on);
}

TEST(HostSequences, SessionSavedInOneInstanceReopensInAnother) {
  std::vector<unsigned char> bank;
  std::vector<float> saved_program0, saved_program5;
  {
    testhost::Host host;
    AEffect* e = instantiate(host);
    ASSERT_NE(e, nullptr);
    e->setParameter(e, 4, 0.3f);
    e->setParameter(e, 20, 0.9f);
    char hall[] = "Hall";
    host.dispatch(effSetProgramName, 0, 0, hall);
    host.dispatch(effSetProgram, 0, 5);
    e->setParameter(e, 3, 0.0f);  // the one value stored last in the record
    saved_program5 = values(e);
    host.dispatch(effSetProgram, 0, 0);
    saved_program0 = values(e);
    EXPECT_FLOAT_EQ(saved_program0[4], 0.3f);
    expect_dry_path(e);

    // Saving: the bank, then which program is current.
    bank = take_chunk(host, 0, kBankBytes);
    EXPECT_EQ(host.dispatch(effGetProgram), 0);
    release(host);
  }
  ASSERT_EQ(bank.size(), static_cast<std::size_t>(kBankBytes));

  testhost::Host host;
  AEffect* e = instantiate(host);
  ASSERT_NE(e, nullptr);
  // Reopening: the stored parameter values first, then program and bank
  // while the instance is already resumed.
  for (VstInt32 i = 0; i < e->numParams; ++i) e->setParameter(e, i, saved_program0[i]);
  host.dispatch(effMainsChanged, 0, 1);
  host.dispatch(effSetProgram, 0, 0);
  EXPECT_EQ(host.dispatch(effSetChunk, 0, kBankBytes, bank.data()), 1);
  host.dispatch(effMainsChanged, 0, 1);

  EXPECT_EQ(values(e), saved_program0);
  EXPECT_EQ(host.text(effGetProgramName, 0, 64), "Hall");
  EXPECT_EQ(take_chunk(host, 0, kBankBytes), bank);
  expect_dry_path(e);

  host.dispatch(effSetProgram, 0, 5);
  EXPECT_EQ(values(e), saved_program5);
  char name[64] = {};
  EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, 0, 0, name), 1);
  EXPECT_STREQ(name, "Hall");
  release(host);
}

TEST(HostSequences, UserPresetSavedAndLoadedAsAProgramChunk) {
  testhost::Host host;
  AEffect* e = instantiate(host);
  ASSERT_NE(e, nullptr);

  // A factory preset is chosen by program number between the begin/end pair.
  host.dispatch(effBeginSetProgram);
  host.dispatch(effSetProgram, 0, 1);
  host.dispatch(effEndSetProgram);
  EXPECT_EQ(host.dispatch(effGetProgram), 1);

  e->setParameter(e, 4, 0.7f);
  e->setParameter(e, 38, 0.25f);
  const std::vector<float> kept = values(e);
  const std::vector<unsigned char> preset = take_chunk(host, 1, kProgramBytes);
  ASSERT_EQ(preset.size(), static_cast<std::size_t>(kProgramBytes));
  const std::vector<unsigned char> bank_before = take_chunk(host, 0, kBankBytes);

  e->setParameter(e, 4, 0.1f);
  e->setParameter(e, 38, 0.75f);
  EXPECT_EQ(host.dispatch(effSetChunk, 1, kProgramBytes, const_cast<unsigned char*>(preset.data())), 1);
  EXPECT_EQ(values(e), kept);
  EXPECT_EQ(host.dispatch(effGetProgram), 1);

  // Only the current program took the preset.
  const std::vector<unsigned char> bank_after = take_chunk(host, 0, kBankBytes);
  ASSERT_EQ(bank_after.size(), bank_before.size());
  EXPECT_EQ(std::memcmp(bank_after.data() + kProgramBytes, preset.data(), kProgramBytes), 0);
  for (VstIntPtr p = 0; p < kBankBytes / kProgramBytes; ++p) {
    if (p == 1) continue;
    EXPECT_EQ(std::memcmp(bank_after.data() + p * kProgramBytes, bank_before.data() + p * kProgramBytes,
                          kProgramBytes),
              0)
        << "program " << p;
  }
  expect_dry_path(e);
  release(host);
}

}  // namespace
