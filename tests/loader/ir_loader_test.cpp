/*
 * Runs impulse::load_ir_file on small audio files written to temporary folders and checks sizes,
 * samples, bit depth, messages and reuse of the cache. The loader gets Spy's functions as its
 * libsndfile table; they forward to the real library, count calls and can falsify results. A test
 * arms Spy or a fault, loads, then looks at the returned figures, the cache and the message boxes
 * caught by BoxRecorder. Spy's state is static and shared by the tests, so the Loader fixture
 * resets it before each one and afterwards compares opens with closes. A refused load must still
 * leave a usable default IR, which expect_default_ir checks sample by sample.
 */
#include "impulse/ir_loader.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "platform/os/fault_injection.h"
#include "tests/loader/sndfile_fixtures.h"

namespace {

using fixtures::BoxRecorder;
using fixtures::TempDir;
using impulse::IrCache;

// Compared exactly with the title of the box in each refused load.
constexpr const char* kTitle = "Orvel Hampton: Tolvenarium KS";

// The real library behind a table that counts calls and can be told to
// misreport what it found.
struct Spy {
  // Atomic because the concurrency test calls in from four threads. inside_open counts threads
  // between entering open() and leaving error(), and most_inside_open keeps the highest value
  // seen.
  static inline std::atomic<int> opens{0}, closes{0}, reads{0}, inside_open{0}, most_inside_open{0};
  // A plain int, as are the overrides below: set them before a load, never while threads are
  // loading.
  static inline int forced_state = 0;         // an open that fails with this state
  // When set, these replace the length and rate the library found, so a small file can pose as one
  // of 2^32 + 5 frames.
  static inline std::optional<sf_count_t> frames;
  static inline std::optional<int> rate;
  static inline sf_count_t seek_result = 0;   // -1 makes every seek fail

  static void reset() {
    opens = closes = reads = inside_open = most_inside_open = 0;
    forced_state = 0;
    frames.reset();
    rate.reset();
    seek_result = 0;
  }
  static const os::SndfileApi* real() { return fixtures::system_sndfile(); }

  static SNDFILE* open(const char* path, int mode, SF_INFO* info) {
    // Raised here and lowered in error(), so the figure is right only if the loader asks for the
    // error once after every open, failed ones included.
    const int now = ++inside_open;
    int seen = most_inside_open.load();
    // Stores a maximum without a lock. A failed exchange reloads seen, and the loop ends once
    // another thread has stored a value at least as high.
    while (now > seen && !most_inside_open.compare_exchange_weak(seen, now)) {
    }
    // Gives other threads a chance to enter now, so that a missing lock in the loader shows up.
    std::this_thread::yield();
    SNDFILE* f = real()->sf_open(path, mode, info);
    // Failed opens are not counted, since they leave nothing to close.
    if (f) ++opens;
    // The file really was opened, so a forced failure has to close it here and count that close;
    // otherwise the handle would leak and the tally in TearDown() would not balance.
    if (forced_state != 0 && f) {
      real()->sf_close(f);
      ++closes;
      f = nullptr;
    }
    if (f && frames) info->frames = *frames;
    if (f && rate) info->samplerate = *rate;
    return f;
  }
  static int error(SNDFILE* f) {
    // A forced state hides the library's own answer, which for this file would be no error.
    const int state = forced_state != 0 ? forced_state : real()->sf_error(f);
    --inside_open;
    return state;
  }
  static const char* strerror(SNDFILE* f) { return real()->sf_strerror(f); }
  static sf_count_t seek(SNDFILE* f, sf_count_t frames_, int whence) {
    return seek_result == -1 ? -1 : real()->sf_seek(f, frames_, whence);
  }
  static sf_count_t readf(SNDFILE* f, float* p, sf_count_t n) {
    ++reads;
    return real()->sf_readf_float(f, p, n);
  }
  static int close(SNDFILE* f) {
    ++closes;
    return real()->sf_close(f);
  }
  static const os::SndfileApi* table() {
    // The order of the functions must match the members of os::SndfileApi. Being static, the table
    // stays valid for as long as a loader may keep the pointer.
    static const os::SndfileApi t{&open, &error, &strerror, &seek, &readf, &close};
    return &t;
  }
};

class Loader : public ::testing::Test {
 protected:
  void SetUp() override { Spy::reset(); }
  void TearDown() override {
    // A fault left armed would strike the next test.
    os::clear_faults();
    EXPECT_EQ(Spy::opens.load(), Spy::closes.load()) << "a handle was left open";
  }

  // Cache and bit depth belong to the fixture, so a second load in one test meets what the first
  // left behind.
  impulse::IrLoadResult load(const std::string& path, int host_rate) {
    return impulse::load_ir_file(path, cache, host_rate, bit_depth, Spy::table());
  }

  TempDir dir;
  IrCache cache;
  int bit_depth = 0;
};

void expect_default_ir(const IrCache& cache, const impulse::IrLoadResult& r) {
  EXPECT_EQ(r.capacity, 441000);
  EXPECT_EQ(r.frames, 220500);
  // Stops before the arrays are read if nothing was loaded. A fatal failure here leaves only this
  // helper; the calling test goes on.
  ASSERT_FALSE(cache.empty());
  ASSERT_EQ(cache.ir.capacity, 441000);
  for (int c = 0; c < 2; ++c) {
    int nonzero = 0;
    // Five non-zero samples in the whole capacity, together with the five exact values below,
    // prove that everything else is zero. The impulses are 44100 samples apart and each is half
    // the one before.
    for (int i = 0; i < 441000; ++i) nonzero += cache.ir.channels[c][i] != 0.0f;
    EXPECT_EQ(nonzero, 5);
    EXPECT_EQ(cache.ir.channels[c][0], 1.0f);
    EXPECT_EQ(cache.ir.channels[c][44100], 0.5f);
    EXPECT_EQ(cache.ir.channels[c][88200], 0.25f);
    EXPECT_EQ(cache.ir.channels[c][132300], 0.125f);
    EXPECT_EQ(cache.ir.channels[c][176400], 0.0625f);
  }
}

// A 200 Hz sine at half scale with the right channel inverted, so swapped or duplicated channels
// cannot pass as correct.
float test_signal(std::int64_t i, int c, int rate) {
  const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 200.0 * static_cast<double>(i) / rate));
  return c == 0 ? v : -v;
}

TEST(IrSizing, CapacityAndFramesAtTheHostRate) {
  struct Row {
    std::int64_t n;
    int file_rate, host_rate;
    bool ok;
    int capacity, frames;
  };
  // Frames are the length times host rate over file rate, rounded down: 100000 * 48000 / 44100
  // gives 108843. Capacity fits 1.5 times the longer of the two lengths plus 65536, rounded down:
  // 163264 + 65536 = 228800. Going from 96000 to 44100 the file's own length is the longer, hence
  // 215536. At the limit, 2602309 frames give 3968999 and pass, while 2602310 would give 3969001
  // and are refused.
  for (const Row& r : {Row{100000, 44100, 48000, true, 228800, 108843}, Row{100000, 44100, 44100, true, 215536, 100000},
                       Row{100000, 96000, 44100, true, 215536, 45937}, Row{1, 48000, 48000, true, 65537, 1},
                       Row{2602309, 48000, 48000, true, 3968999, 2602309}, Row{2602310, 48000, 48000, false, 0, 0},
                       Row{108429, 8000, 192000, true, 3968980, 2602296}, Row{108430, 8000, 192000, false, 0, 0},
                       // an unchecked host rate cannot overflow the figures
                       Row{100000, 8000, 2147483647, false, 0, 0}, Row{0, 48000, 48000, false, 0, 0},
                       Row{3969000, 48000, 48000, false, 0, 0}, Row{std::int64_t{1} << 40, 48000, 48000, false, 0, 0}}) {
    const impulse::IrSizing s = impulse::ir_sizing(r.n, r.file_rate, r.host_rate);
    EXPECT_EQ(s.ok, r.ok) << r.n << " " << r.file_rate << "->" << r.host_rate;
    // A refused length promises nothing about the other two figures.
    if (r.ok) {
      EXPECT_EQ(s.capacity, r.capacity) << r.n;
      EXPECT_EQ(s.frames, r.frames) << r.n;
    }
  }
}

TEST_F(Loader, EveryFormatLoadsAtTheHostRateWithItsBitDepth) {
  struct Row {
    const char* ext;
    int format;
    // What the loader should report, which is not always the width stored: 8-bit files report 24.
    int bits;
    float step;  // quantisation of the file's samples
  };
  const Row rows[] = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 24, 1.0f / 128},   {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 1.0f / 32768},
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, 1e-6f},        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, 1e-7f},
      {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32, 0.0f},          {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 24, 1.0f / 128},
      {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, 1.0f / 32768}, {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24, 1e-6f},
      {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32, 1e-7f},       {"aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 32, 0.0f},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 24, 1.0f / 128}, {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 1.0f / 32768},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 1e-6f},
  };
  const int rates[] = {8000, 44100, 96000, 200000};
  constexpr int kHost = 48000;
  int k = 0;
  for (const Row& row : rows) {
    for (int channels = 1; channels <= 2; ++channels, ++k) {
      // Since k grows with every file and the channel count alternates, mono files get 8000 or
      // 96000 Hz and stereo files 44100 or 200000 Hz.
      const int rate = rates[k % 4];
      const std::int64_t n = rate / 20;  // 50 ms
      const std::string path = dir.path("f" + std::to_string(k) + "." + row.ext);
      ASSERT_TRUE(fixtures::write_audio(path, row.format, rate, channels, n,
                                        [&](std::int64_t i, int c) { return test_signal(i, c, rate); }))
          << path;
      SCOPED_TRACE(path + " at " + std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch");
      BoxRecorder boxes;
      // At its own rate the file's samples arrive as written.
      cache.clear();
      bit_depth = 0;
      impulse::IrLoadResult r = load(path, rate);
      EXPECT_EQ(bit_depth, row.bits);
      EXPECT_EQ(r.frames, n);
      EXPECT_EQ(r.capacity, impulse::ir_sizing(n, rate, rate).capacity);
      for (std::int64_t i = 0; i < n; ++i) {
        const float l = test_signal(i, 0, rate);
        // One quantisation step of the format, plus a little for float rounding.
        ASSERT_NEAR(cache.ir.channels[0][i], l, row.step + 1e-7f) << i;
        ASSERT_NEAR(cache.ir.channels[1][i], channels == 1 ? cache.ir.channels[0][i] : -l, row.step + 1e-7f) << i;
      }
      // At the host rate: the figures of the formula, the level of the resampler.
      cache.clear();
      r = load(path, kHost);
      // Worked out in double and cut off, not rounded. At 8000 Hz, 400 frames times 6 give 2400.
      EXPECT_EQ(r.frames, static_cast<int>(static_cast<double>(kHost) / rate * static_cast<double>(n)));
      EXPECT_EQ(r.capacity, impulse::ir_sizing(n, rate, kHost).capacity);
      EXPECT_TRUE(boxes.calls().empty());
      float peak = 0.0f;
      for (int i = 0; i < r.frames; ++i) {
        // The left channel's highest sample stands for the resampled level: the 0.5 sine should
        // come out near 0.49, so both a lost and a doubled gain are caught.
        peak = std::max(peak, cache.ir.channels[0][i]);
        if (channels == 1)
          ASSERT_EQ(cache.ir.channels[1][i], cache.ir.channels[0][i]) << i;
        else
          ASSERT_NEAR(cache.ir.channels[1][i], -cache.ir.channels[0][i], 2 * row.step + 1e-6f) << i;
      }
      EXPECT_NEAR(peak, 0.98f * 0.5f, 0.01f);
    }
  }
}

// How a broken or refused file is made: returns the path to load.
using Maker = std::function<std::string(const TempDir&)>;

// Samples repeat 0, 0.25, 0.5, 0.75, 1 in every channel. The caching test relies on sample 1 being
// 0.25.
std::string write_wav16(const TempDir& d, const std::string& name, int rate, int channels, std::int64_t n) {
  const std::string p = d.path(name);
  fixtures::write_audio(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, n,
                        [](std::int64_t i, int) { return 0.25f * static_cast<float>(i % 5); });
  return p;
}

std::string bytes_file(const TempDir& d, const std::string& name, std::vector<unsigned char> bytes) {
  const std::string p = d.path(name);
  fixtures::write_bytes(p, bytes);
  return p;
}

// Whatever the reason for refusal, the outcome has one shape: a single box with the exact text, or
// none for a blank name, and the default IR in the cache.
TEST_F(Loader, EveryRefusedFileGivesItsMessageAndTheDefaultIr) {
  struct Row {
    const char* what;
    Maker make;
    const char* message;  // null: no box
    // Sets what must go wrong inside the loader. Rows whose file is itself at fault leave it
    // empty.
    std::function<void()> arm = [] {};
  };
  const char* unrecognised = "File loading error, unrecognised format. Setting default IR.";
  const char* malformed = "File loading error, malformed or corrupt file. Setting default IR.";
  // Some rows sit right at a limit. 7999 and 200001 Hz are one step outside the accepted rates.
  // 433719 frames at 8000 Hz become 2602314 at 48000, and half as much again plus 65536 is
  // 3969007, too long. 2^32 + 5 frames would look like 5 if the length were cut to 32 bits before
  // the check.
  const std::vector<Row> rows = {
      {"blank name", [](const TempDir&) { return std::string(); }, nullptr},
      {"missing file", [](const TempDir& d) { return d.path("nowhere.wav"); },
       "File loading error, file system error. Setting default IR."},
      {"text file named .wav", [](const TempDir& d) { return bytes_file(d, "t.wav", {'h', 'e', 'l', 'l', 'o', '\n'}); },
       unrecognised},
      {"empty file", [](const TempDir& d) { return bytes_file(d, "e.wav", {}); }, unrecognised},
      {"a folder", [](const TempDir& d) {
         std::filesystem::create_directory(d.path("folder.wav"));
         return d.path("folder.wav");
       },
       unrecognised},
      {"a pipe", [](const TempDir& d) {
         ::mkfifo(d.path("pipe.wav").c_str(), 0600);
         // Opening a pipe for reading normally blocks until a writer comes, and none does here, so
         // the loader has to recognise it without waiting.
         return d.path("pipe.wav");
       },
       unrecognised},
      {"truncated header", [](const TempDir& d) {
         auto b = fixtures::read_bytes(write_wav16(d, "full.wav", 44100, 1, 100));
         // 30 bytes end inside the format chunk, which in this plain WAV runs to byte 36.
         b.resize(30);
         return bytes_file(d, "cut.wav", b);
       },
       malformed},
      {"header without data", [](const TempDir& d) {
         auto b = fixtures::read_bytes(write_wav16(d, "full.wav", 44100, 1, 100));
         // Keeps the 44 header bytes and drops every sample. The file still opens, so the
         // complaint is about its length and not its format.
         b.resize(44);
         return bytes_file(d, "hdr.wav", b);
       },
       "File load error: invalid length reported. Setting default IR."},
      {"truncated FLAC data", [](const TempDir& d) {
         const std::string full = d.path("full.flac");
         fixtures::write_audio(full, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2, 300,
                               [](std::int64_t i, int) { return 0.001f * static_cast<float>(i % 100); });
         auto b = fixtures::read_bytes(full);
         // The stream's description at the front survives the cut, so the file opens and the
         // damage shows only once the loader seeks in it.
         b.resize(b.size() / 2);
         return bytes_file(d, "cut.flac", b);
       },
       "Audio file processing error, internal seek failed. Processing will be disabled and plugin locked."},
      {"unsupported fmt tag", [](const TempDir& d) {
         auto b = fixtures::read_bytes(write_wav16(d, "full.wav", 44100, 1, 100));
         // The tag follows 12 bytes of RIFF header and 8 of chunk header, so its low byte is at
         // offset 20.
         b[20] = 0x55;  // fmt tag
         return bytes_file(d, "tag.wav", b);
       },
       malformed},
      {"three channels", [](const TempDir& d) { return write_wav16(d, "3ch.wav", 44100, 3, 100); },
       "File loading error. Only mono and stereo files are supported."},
      {"7999 Hz", [](const TempDir& d) { return write_wav16(d, "lo.wav", 7999, 1, 100); },
       "File loading error, unsupported or invalid sample rate reported. Setting default IR."},
      {"200001 Hz", [](const TempDir& d) { return write_wav16(d, "hi.wav", 200001, 1, 100); },
       "File loading error, unsupported or invalid sample rate reported. Setting default IR."},
      {"resampled too long", [](const TempDir& d) { return write_wav16(d, "long.wav", 8000, 1, 433719); },
       "File load error: resampled impulse response too long. Processing will be disabled and plugin locked."},
      {"open state 3", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 1, 100); }, malformed,
       [] { Spy::forced_state = 3; }},
      {"open state 4", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 1, 100); },
       "File loading error, unsupported encoding. Setting default IR.", [] { Spy::forced_state = 4; }},
      {"open state 99", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 1, 100); }, malformed,
       [] { Spy::forced_state = 99; }},
      {"rate -1", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 1, 100); },
       "File loading error. Setting default IR.", [] { Spy::rate = -1; }},
      {"3969000 frames", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 1, 100); },
       "File load error: impulse response too long. Processing will be disabled and plugin locked.",
       [] { Spy::frames = 3969000; }},
      {"2^32 + 5 frames", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 1, 100); },
       "File load error: impulse response too long. Processing will be disabled and plugin locked.",
       [] { Spy::frames = (sf_count_t{1} << 32) + 5; }},
      {"negative frames", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 1, 100); },
       "File load error: invalid length reported. Setting default IR.", [] { Spy::frames = -7; }},
      {"seek fails", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 2, 100); },
       "Audio file processing error, internal seek failed. Processing will be disabled and plugin locked.",
       [] { Spy::seek_result = -1; }},
      {"cache allocation", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 2, 100); },
       "malloc error on ir1_multichannel_load_ir_buffer[channel_count]",
       [] { os::inject_fault(os::Fault::Allocation, 1, 1); }},
      {"read buffer allocation", [](const TempDir& d) { return write_wav16(d, "ok.wav", 48000, 2, 100); },
       "malloc error on extracted_multichannel_samples", [] { os::inject_fault(os::Fault::Allocation, 1, 2); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A folder for each row, because several rows use the same file names.
    TempDir d;
    const std::string path = row.make(d);
    // The file is made first, then Spy is reset, then the row is armed: a reset after arm() would
    // wipe its settings, and a fault armed earlier could hit the making of the file.
    Spy::reset();
    row.arm();
    // With an empty cache, the default IR found afterwards must come from this load and not from
    // the row before.
    cache.clear();
    BoxRecorder boxes;
    const impulse::IrLoadResult r = load(path, 48000);
    // Disarmed before the checks, which may leave the test early and must not meet the fault
    // themselves.
    os::clear_faults();
    Spy::reset();
    if (row.message) {
      // Has to be fatal, as the lines below index the first call.
      ASSERT_EQ(boxes.calls().size(), 1u);
      EXPECT_EQ(boxes.calls()[0].text, row.message);
      EXPECT_EQ(boxes.calls()[0].title, kTitle);
      EXPECT_EQ(boxes.calls()[0].style, os::MB_SETFOREGROUND | os::MB_ICONERROR);
      EXPECT_EQ(boxes.calls()[0].owner, nullptr);
    } else {
      EXPECT_TRUE(boxes.calls().empty());
    }
    expect_default_ir(cache, r);
  }
}

TEST_F(Loader, BitDepthIsWrittenOnceTheFormatIsKnown) {
  // Neither file here would produce 32, so finding it after the failed open means the value was
  // not touched.
  bit_depth = 32;
  BoxRecorder boxes;
  load(dir.path("missing.wav"), 48000);
  EXPECT_EQ(bit_depth, 32) << "a failed open keeps the previous depth";
  load(write_wav16(dir, "3ch.wav", 44100, 3, 100), 48000);
  EXPECT_EQ(bit_depth, 16) << "written before the channel check";
  EXPECT_EQ(boxes.calls().size(), 2u);
  struct Row {
    int format, bits;
  };
  // Only 16-bit PCM gives 16, and 32-bit PCM and float give 32. The others here give 24, even
  // double and u-law.
  for (const Row& r : {Row{SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 24}, Row{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
                       Row{SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24}, Row{SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 32},
                       Row{SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32}, Row{SF_FORMAT_WAV | SF_FORMAT_ULAW, 24}})
    EXPECT_EQ(impulse::ir_bit_depth_for_format(r.format), r.bits) << std::hex << r.format;
}

TEST_F(Loader, NonFiniteSamplesReadAsSilence) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {nan, inf, -inf, 40000.0f, -0.5f, nan};
  const std::string path = dir.path("nan.wav");
  // The right channel holds the same values in reverse, so bad samples fall at different places in
  // the two channels and each must be cleaned separately.
  ASSERT_TRUE(fixtures::write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 6,
                                    [&](std::int64_t i, int c) { return c == 0 ? values[i] : values[5 - i]; }));
  BoxRecorder boxes;
  const impulse::IrLoadResult r = load(path, 48000);
  ASSERT_EQ(r.frames, 6);
  // Only NaN and the infinities become 0. The finite 40000 is kept as it is, far above full scale.
  const std::vector<float> left = {0, 0, 0, 40000.0f, -0.5f, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(cache.ir.channels[0][i], left[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(cache.ir.channels[1][i], left[static_cast<size_t>(5 - i)]) << i;
  }
  // Resampled, nothing non-finite reaches the cache either.
  cache.clear();
  // A resampler mixes neighbouring samples, so one NaN let through would spread. The check covers
  // the whole capacity, including what lies beyond the last frame.
  const impulse::IrLoadResult rs = load(path, 44100);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < rs.capacity; ++i) ASSERT_TRUE(std::isfinite(cache.ir.channels[c][i])) << c << ":" << i;
  EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(Loader, CachedSamplesServeOnlyTheFileThatFilledThem) {
  BoxRecorder boxes;
  const std::string a = write_wav16(dir, "a.wav", 44100, 2, 300000);
  const std::string b = write_wav16(dir, "b.wav", 44100, 1, 1000);

  impulse::IrLoadResult r = load(a, 44100);
  ASSERT_EQ(r.frames, 300000);
  // Kept to show that the second load leaves the arrays in place rather than filling new ones.
  const float* samples = cache.ir.channels[0];
  // All 300000 frames come in a single read call, so one more read means one more load that missed
  // the cache.
  EXPECT_EQ(Spy::reads.load(), 1);

  // The same file again: the header is read, the samples are not.
  r = load(a, 44100);
  EXPECT_EQ(Spy::reads.load(), 1);
  EXPECT_EQ(Spy::opens.load(), 2);
  EXPECT_EQ(cache.ir.channels[0], samples);
  EXPECT_EQ(r.capacity, impulse::ir_sizing(300000, 44100, 44100).capacity);

  struct Step {
    const char* what;
    std::string path;
    int host_rate;
    int frames;
  };
  // The cache holds one file at one host rate, so every step misses, even the return to the first
  // file. 300000 frames at 44100 Hz become 326530 at 48000, the fraction dropped.
  const Step steps[] = {
      {"another file", b, 44100, 1000},
      {"back to the first", a, 44100, 300000},
      {"another host rate", a, 48000, 326530},
  };
  int reads = 1;
  for (const Step& s : steps) {
    r = load(s.path, s.host_rate);
    EXPECT_EQ(Spy::reads.load(), ++reads) << s.what;
    EXPECT_EQ(r.frames, s.frames) << s.what;
    EXPECT_EQ(cache.ir.capacity, r.capacity) << s.what;
  }

  // A failed load leaves the default IR; when the file comes back under the
  // same name it is read again, not taken from the default IR's arrays.
  const std::string c = dir.path("later.wav");
  // The file does not exist yet, so this load fails and leaves the default IR in the cache under
  // that path.
  load(c, 44100);
  ASSERT_TRUE(cache.origin.default_ir);
  write_wav16(dir, "later.wav", 44100, 2, 300000);
  r = load(c, 44100);
  EXPECT_EQ(Spy::reads.load(), reads + 1);
  EXPECT_EQ(r.frames, 300000);
  EXPECT_EQ(cache.ir.capacity, r.capacity);
  // The default IR has 0 at this index, so 0.25 can only come from the file.
  EXPECT_EQ(cache.ir.channels[0][1], 0.25f);

  // The file replaced by a longer one with the same name is read again.
  write_wav16(dir, "later.wav", 44100, 2, 310000);
  r = load(c, 44100);
  EXPECT_EQ(Spy::reads.load(), reads + 2);
  EXPECT_EQ(r.frames, 310000);
  // The one box belongs to the load of the missing file; the other loads were silent.
  EXPECT_EQ(boxes.calls().size(), 1u);
}

TEST_F(Loader, NoTableFailsLikeAnUnreadableFile) {
  BoxRecorder boxes;
  // The file itself is good, so the missing table is the only cause of failure.
  const impulse::IrLoadResult r = impulse::load_ir_file(write_wav16(dir, "ok.wav", 48000, 1, 10), cache, 48000, bit_depth, nullptr);
  ASSERT_EQ(boxes.calls().size(), 1u);
  EXPECT_EQ(boxes.calls()[0].text, "File loading error, file system error. Setting default IR.");
  expect_default_ir(cache, r);
}

// libsndfile keeps its last open error for the whole process: concurrent
// loads (two instances) must each see their own.
TEST_F(Loader, ConcurrentOpensEachReportTheirOwnError) {
  const std::string missing = dir.path("missing.wav");
  const std::string text = bytes_file(dir, "text.wav", {'n', 'o', 'p', 'e'});
  std::atomic<int> wrong{0};
  // The handler runs on the loading threads, hence the atomic counters. It accepts either of the
  // two expected texts without checking which thread sent it; the overlap count at the end covers
  // that.
  os::set_message_box_handler([&](const os::MessageBoxCall& call) {
    const bool system = call.text == "File loading error, file system error. Setting default IR.";
    const bool format = call.text == "File loading error, unrecognised format. Setting default IR.";
    if (!system && !format) ++wrong;
    return os::IDOK;
  });
  std::vector<std::thread> threads;
  std::atomic<int> mismatched{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own cache and depth, as two instances would, so they share only the
      // library and Spy.
      IrCache own;
      int depth = 0;
      for (int i = 0; i < 25; ++i) {
        // Odd threads load the missing file and even ones the text file, so two different errors
        // compete over 100 failing opens.
        impulse::load_ir_file(t % 2 ? missing : text, own, 48000, depth, Spy::table());
        if (own.empty()) ++mismatched;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Taken out only after the threads have joined, and before the counters it refers to go out of
  // scope.
  os::set_message_box_handler(nullptr);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(mismatched.load(), 0);
  // Exactly 1 means that each open and the question about its error finished before another
  // thread's open began.
  EXPECT_EQ(Spy::most_inside_open.load(), 1) << "opens overlapped with another open's error query";
}

TEST(SeedCorpus, WritesTheMalformedFiles) {
  const char* folder = std::getenv("TOLV_IRFUZZ_CORPUS");
  TempDir scratch;
  // An empty variable counts as unset. Without a folder the files go to a temporary one, so the
  // test still proves that they can be written.
  const std::string target = folder && *folder ? folder : scratch.path("corpus");
  EXPECT_GE(fixtures::write_seed_corpus(target), 30);
}

}  // namespace
