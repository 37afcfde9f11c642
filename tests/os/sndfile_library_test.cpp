/*
 * Checks a loader that opens libsndfile at run time and publishes a table of its functions.
 * Refused paths come first, while the table is still null, then one good load, then another
 * refusal that must leave the table as it was. The order matters: the table is reached through
 * free functions, so the null checks only hold before the first good load. At the end a small WAV
 * file is written by hand and read back through the table.
 */
#include "platform/os/sndfile_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/fault_injection.h"

namespace {

namespace fs = std::filesystem;

// Full path of a library the process can find by its soname.
std::string library_path(const char* soname, const char* symbol) {
  void* h = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!h) return {};
  Dl_info info{};
  // dladdr maps an address to the file that contains it, so one symbol the library itself defines
  // is enough to find its path.
  void* s = dlsym(h, symbol);
  if (!s || !dladdr(s, &info) || !info.dli_fname) return {};
  return fs::canonical(info.dli_fname).string();
}

// Low byte first, as WAV requires: 0x1234 becomes 34 12.
void put16(std::string& out, std::uint16_t v) { out.append({char(v & 0xff), char(v >> 8)}); }
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

// A 16-bit mono PCM WAV file.
void write_wav(const fs::path& path, const std::vector<std::int16_t>& samples) {
  std::string d = "RIFF";
  // Counts what follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data header,
  // then two bytes a sample. Four samples give 44.
  put32(d, 36 + 2 * samples.size());
  d += "WAVEfmt ";
  put32(d, 16);
  put16(d, 1);
  put16(d, 1);
  put32(d, 48000);
  put32(d, 96000);
  put16(d, 2);
  put16(d, 16);
  d += "data";
  put32(d, 2 * samples.size());
  for (std::int16_t s : samples) put16(d, static_cast<std::uint16_t>(s));
  // The temporary stream closes at the end of the statement, so the file is complete before anyone
  // opens it.
  std::ofstream(path, std::ios::binary) << d;
}

TEST(SndfileLibrary, LoadsOnlyACompleteLibraryAndReadsThroughTheTable) {
  os::FaultScope faults;
  const fs::path dir = fs::temp_directory_path() / ("tolv_sndfile_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "not_a_library.so.1") << "plain text\n";
  const std::string sndfile = library_path("libsndfile.so.1", "sf_open");
  const std::string libm = library_path("libm.so.6", "cos");  // loadable, none of the symbols
  ASSERT_FALSE(sndfile.empty());
  ASSERT_FALSE(libm.empty());

  EXPECT_EQ(os::sndfile_api(), nullptr);
  struct Refused {
    std::string path;
    bool inject;
  };
  const Refused refused[] = {
      {(dir / "missing.so.1").string(), false},
      {(dir / "not_a_library.so.1").string(), false},
      {libm, false},
      {sndfile, true},  // a load that fails
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.path);
    // The path itself is good here, so a refusal can only come from the injected fault.
    if (r.inject) os::inject_fault(os::Fault::LibraryLoad, 1);
    EXPECT_FALSE(os::load_sndfile_library(r.path));
    EXPECT_EQ(os::sndfile_api(), nullptr);
  }

  ASSERT_TRUE(os::load_sndfile_library(sndfile));
  const os::SndfileApi* api = os::sndfile_api();
  ASSERT_NE(api, nullptr);
  EXPECT_FALSE(os::load_sndfile_library(libm));
  EXPECT_EQ(os::sndfile_api(), api);

  write_wav(dir / "four.wav", {0, 16384, -16384, 32767});
  SF_INFO info{};
  SNDFILE* f = api->sf_open((dir / "four.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << api->sf_strerror(nullptr);
  EXPECT_EQ(api->sf_error(f), 0);
  EXPECT_EQ(info.frames, 4);
  EXPECT_EQ(info.channels, 1);
  // Starting at frame 1 leaves three of the four frames, so the read below asks for 4 and gets 3,
  // the first being 16384 / 32768 = 0.5.
  EXPECT_EQ(api->sf_seek(f, 1, SEEK_SET), 1);
  float got[4] = {};
  EXPECT_EQ(api->sf_readf_float(f, got, 4), 3);
  EXPECT_FLOAT_EQ(got[0], 0.5f);
  EXPECT_FLOAT_EQ(got[1], -0.5f);
  EXPECT_NEAR(got[2], 1.0f, 1e-4);
  EXPECT_EQ(api->sf_close(f), 0);
  EXPECT_EQ(api->sf_open((dir / "missing.wav").c_str(), SFM_READ, &info), nullptr);
  EXPECT_NE(std::string(api->sf_strerror(nullptr)), "");
  fs::remove_all(dir);
}

}  // namespace
