// Instantiation at each latency setting: what it builds, what it reports to
// the host, and that the dry path's delay is the reported one whatever the
// host's block sizes.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/audio/audio_fixture.h"

namespace {

using namespace audio_test;
namespace fs = std::filesystem;

bool aligned32(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 32 == 0; }

bool all_zero(const float* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != 0.0f) return false;
  return true;
}

struct LatencyCase {
  const char* setting;
  bool zero_latency;
  int half;
  int delay;
  int dry_length;  // 0: no dry delay lines
};

const LatencyCase kLatencies[] = {
    {"0", true, 128, 0, 0},
    {"512", false, 256, 512, 16896},
    {"513", false, 256, 512, 16896},  // rounded down to even
    {"1024", false, 512, 1024, 17408},
    {"8192", false, 4096, 8192, 24576},
    {"128", false, 64, 128, 16512},  // the engine's smallest base block
    // Halves that are no engine base size fall back to the largest menu
    // latency not above the setting, else 512.
    {"600", false, 256, 512, 16896},
    {"3000", false, 1024, 2048, 18432},
    {"8194", false, 4096, 8192, 24576},
    {"15999", false, 4096, 8192, 24576},
    {"1", false, 256, 512, 16896},
    {"99999", false, 256, 512, 16896},  // out of range: read as -1
};

class Instantiation : public AudioTest {};

TEST_F(Instantiation, LatencyTable) {
  for (const LatencyCase& c : kLatencies) {
    SCOPED_TRACE(c.setting);
    write_user_settings(c.setting);
    testing_support::TestEffect effect(true);
    EXPECT_TRUE(effect.processing_enabled);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    EXPECT_EQ(effect.zero_latency_mode, c.zero_latency);
    EXPECT_EQ(effect.half_latency, c.half);
    EXPECT_EQ(effect.getAeffect()->initialDelay, c.delay);
    ASSERT_NE(effect.convolution_engine, nullptr);
    EXPECT_EQ(effect.convolution_engine->base_block_size, c.half);
    EXPECT_TRUE(effect.convolution_engine->running);
    EXPECT_EQ(effect.convolution_engine->thread_name, "FFT Thread 1");
    ASSERT_NE(effect.fft_thread_handle, nullptr);
    EXPECT_EQ(effect.fft_thread_id, effect.fft_thread_handle->id());
    if (c.zero_latency) {
      ASSERT_NE(effect.initial_fir_block, nullptr);
      EXPECT_EQ(effect.initial_fir_block->get_tap_count(), 256);
      EXPECT_EQ(effect.dry_delay_lines, nullptr);
    } else {
      EXPECT_EQ(effect.initial_fir_block, nullptr);
      EXPECT_EQ(effect.dry_delay_length, c.dry_length);
      EXPECT_EQ(effect.dry_delay_write_pos, c.delay);
      EXPECT_EQ(effect.dry_delay_read_pos, 0);
      ASSERT_NE(effect.dry_delay_lines, nullptr);
      for (int ch = 0; ch < 2; ++ch) {
        EXPECT_TRUE(aligned32(effect.dry_delay_lines[ch]));
        EXPECT_TRUE(all_zero(effect.dry_delay_lines[ch], c.dry_length));
      }
    }
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_TRUE(aligned32(effect.input_copies[ch]));
      EXPECT_TRUE(aligned32(effect.wet_outputs[ch]));
      for (int s = 0; s < 2; ++s) {
        EXPECT_TRUE(aligned32(effect.aligned_multistage_outputs[s][ch]));
        EXPECT_TRUE(all_zero(effect.aligned_multistage_outputs[s][ch], effect.work_buffer_samples));
      }
    }
    EXPECT_TRUE(effect.reload_ir_requested);
    EXPECT_FALSE(effect.ir_change_requested);
    EXPECT_TRUE(effect.ir1_multichannel_load_ir_buffer.empty());
    // "IR Thread 1" waits below normal priority; nothing woke it.
    ASSERT_NE(effect.ir_thread, nullptr);
    EXPECT_TRUE(effect.ir_thread->running);
    EXPECT_EQ(effect.ir_thread_handle->get_priority(), os::THREAD_PRIORITY_BELOW_NORMAL);
    // A host that asks again after resume gets the same delay.
    effect.dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(effect.getAeffect()->initialDelay, c.delay);
  }
}

// An impulse on the dry path comes out at exactly the reported delay, at
// unit gain, whatever the block sizes (random, above 512, empty).
TEST_F(Instantiation, DryImpulseComesOutAtTheReportedDelay) {
  for (const char* setting : {"0", "512", "1024", "8192", "600"}) {
    SCOPED_TRACE(setting);
    write_user_settings(setting);
    testing_support::TestEffect effect;
    use_default_values(effect);
    effect.dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    const int delay = effect.getAeffect()->initialDelay;
    constexpr int kFrames = 30000;
    Channels in(2, std::vector<float>(kFrames, 0.0f));
    const int at[] = {0, 777, 12345};
    for (int p : at) {
      in[0][p] = 1.0f;
      in[1][p] = -0.5f;
    }
    std::mt19937 rng(7);
    for (bool in_place : {false, true}) {
      Channels out = render(effect, in, rng, in_place);
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kFrames; ++i) {
          const float expected = i >= delay ? in[ch][i - delay] : 0.0f;
          ASSERT_EQ(out[ch][i], expected) << "channel " << ch << " frame " << i << (in_place ? " in place" : "");
        }
      effect.resume();  // clears the line, keeps the delay
    }
  }
}

// An install folder of the test's own: the library, and a factory folder
// with or without a bank whose programs name IR files by Windows paths.
class FactoryBank : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    dir_ = fs::temp_directory_path() / ("tolv_bank_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Resources");
    fs::create_directories(dir_ / "Presets" / "Factory");
    void* h = dlopen("libsndfile.so.1", RTLD_LAZY | RTLD_LOCAL);
    Dl_info info{};
    ASSERT_TRUE(h != nullptr && dladdr(dlsym(h, "sf_open"), &info));
    fs::create_symlink(fs::canonical(info.dli_fname), dir_ / "Resources" / "libsndfile.so.1");
    std::ofstream(dir_ / "machine.reg") << "[SOFTWARE\\Orvelhampton\\Tolvenarium KS]\n\"InstallDir\"=\""
                                        << dir_.string() << "/\"\n\"Latency\"=\"512\"\n";
    saved_machine_ = std::getenv("TOLVENARIUM_MACHINE_HIVE");
    setenv("TOLVENARIUM_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
    write_user_settings("512");
  }
  void TearDown() override {
    setenv("TOLVENARIUM_MACHINE_HIVE", saved_machine_.c_str(), 1);
    fs::remove_all(dir_);
    AudioTest::TearDown();
  }
  void write_bank() {
    std::vector<unsigned char> bytes(kFactoryBankFileSize, 0);
    for (int p = 0; p < kNumPrograms; ++p) {
      CPluginProgram record;
      std::snprintf(record.name, kProgramNameSize, "Room %d", p);
      std::snprintf(record.ir1_file_path, kIrPathSize, "C:\\IRs\\room%d.wav", p % 2);
      std::snprintf(record.ir2_file_path, kIrPathSize, "/elsewhere/missing.wav");
      record.set_value(kIrGain1, 0.25f);
      std::memcpy(bytes.data() + kFactoryBankHeaderSize + p * kProgramChunkSize, &record, kProgramChunkSize);
    }
    std::ofstream(factory() + "bank.tmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::rename(factory() + "bank.tmp", factory() + "Tolvenarium_KS_Initial_presets.fxb");
    std::ofstream(factory() + "room0.wav") << "x";  // only room0 exists in the factory folder
  }
  std::string factory() const { return (dir_ / "Presets" / "Factory").string() + "/"; }

  fs::path dir_;
  std::string saved_machine_;
};

TEST_F(FactoryBank, ProgramsComeFromTheBankWithTheirPathsOnTheFactoryFolder) {
  write_bank();
  testing_support::TestEffect effect;
  ASSERT_TRUE(effect.processing_enabled);
  EXPECT_TRUE(boxes.empty());
  for (int p = 0; p < kNumPrograms; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(effect.programs[p].name_text(), "Room " + std::to_string(p));
    EXPECT_EQ(effect.programs[p].get_value(kIrGain1), 0.25f);
    // Moved where the file exists there; kept as it was otherwise.
    EXPECT_EQ(effect.programs[p].ir1_path_text(), p % 2 == 0 ? factory() + "room0.wav" : "C:\\IRs\\room1.wav");
    EXPECT_EQ(effect.programs[p].ir2_path_text(), "/elsewhere/missing.wav");
  }
}

TEST_F(FactoryBank, WithoutABankTheProgramsKeepTheirDefaults) {
  testing_support::TestEffect effect;
  ASSERT_TRUE(effect.processing_enabled);
  const CPluginProgram defaults;
  for (int p = 0; p < kNumPrograms; ++p) {
    EXPECT_EQ(effect.programs[p].name_text(), "Default");
    EXPECT_EQ(effect.programs[p].ir1_path_text(), "");
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(effect.programs[p].get_value(i), defaults.get_value(i));
  }
}

}  // namespace
