// Host threads change parameters, programs and chunks while an "audio"
// reader takes the values as the audio path does. Under the thread
// sanitizer this shows the sharing is race-free; everywhere it checks the
// reader only ever sees values that were written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin_effect.h"

namespace {

TEST(SettingsStress, ReadersSeeWholeValuesWhileHostsWrite) {
  CPluginEffect effect(nullptr);
  for (int p = 0; p < kNumPrograms; ++p) effect.programs[p].set_value(kDryGain, 0.25f);
  std::vector<unsigned char> bank(kBankChunkSize);
  std::memcpy(bank.data(), effect.programs, bank.size());

  std::atomic<bool> stop{false};
  std::atomic<int> odd_values{0};
  std::thread reader([&] {
    while (!stop.load()) {
      CPluginProgram* program = effect.current_program.load(std::memory_order_acquire);
      float v = program->get_value(kDryGain);
      if (v != 0.25f && v != 0.75f) odd_values.fetch_add(1);
      (void)effect.ir_change_requested.exchange(false);
    }
  });
  std::thread programs([&] {
    for (int i = 0; i < 300; ++i) {
      effect.setProgram(i % kNumPrograms);
      if (i % 10 == 0) effect.setChunk(bank.data(), static_cast<VstInt32>(bank.size()), false);
    }
  });
  std::thread parameters([&] {
    for (int i = 0; i < 3000; ++i) {
      effect.setParameter(kDryGain, (i & 1) ? 0.75f : 0.25f);
      effect.setParameter(kLength1, static_cast<float>(i % 100) / 100.0f);
      char text[16];
      effect.getParameterDisplay(kDryGain, text);
    }
  });
  programs.join();
  parameters.join();
  stop = true;
  reader.join();
  EXPECT_EQ(odd_values.load(), 0);
}

}  // namespace

namespace {

// Program names change through setProgramName and bank chunks while other
// host threads list them: a reader sees one whole name, never a mix.
TEST(SettingsStress, ProgramNamesAreReadWholeWhileHostsRename) {
  CPluginEffect effect(nullptr);
  const std::string names[2] = {"Alpha", "Bravo hall, long name 24"};
  std::vector<unsigned char> bank(kBankChunkSize);
  std::memcpy(bank.data(), effect.programs, bank.size());
  for (int p = 0; p < kNumPrograms; ++p) {
    std::memset(bank.data() + p * kProgramChunkSize, 0, kProgramNameSize);
    std::memcpy(bank.data() + p * kProgramChunkSize, names[1].data(), names[1].size());
  }
  std::vector<char> first(names[0].begin(), names[0].end());
  first.push_back(0);
  for (int p = 0; p < kNumPrograms; ++p) {
    effect.setProgram(p);
    effect.setProgramName(first.data());
  }

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  auto known = [&](const char* text) { return text == names[0] || text == names[1]; };
  std::thread lister([&] {
    while (!stop.load()) {
      char text[32];
      for (int p = 0; p < kNumPrograms; ++p)
        if (effect.getProgramNameIndexed(0, p, text) && !known(text)) torn.fetch_add(1);
      effect.getProgramName(text);
      if (!known(text)) torn.fetch_add(1);
    }
  });
  std::thread renamer([&] {
    for (int i = 0; i < 200; ++i) {
      std::vector<char> name(names[i & 1].begin(), names[i & 1].end());
      name.push_back(0);
      effect.setProgramName(name.data());
      if (i % 20 == 0) effect.setChunk(bank.data(), static_cast<VstInt32>(bank.size()), false);
      if (i % 7 == 0) effect.setProgram(i % kNumPrograms);
    }
  });
  renamer.join();
  stop = true;
  lister.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
