// The built module in a real host: Ardour 7's VST scanner, then headless
// sessions on its Dummy backend. A session records a generated stereo
// input, puts the module on the track with its IR on, plays until the wet
// signal shows, exports, is saved, then reopened in a second process and
// exported again. Both exports must match each other and the test host's
// rendering of the recorded input, at the latency both report. Ardour runs
// with its configuration, caches and home in a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/testhost/ir_choice.h"
#include "tools/testhost/render.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testhost::Channels;

constexpr int kRate = 48000;
constexpr int kTailFrames = kRate;  // exported after the recording
const char* const kLua = "/usr/bin/ardour7-lua";
const char* const kPresetId = "6d1c7a52-5f3e-4f7e-9a51-0c8d2b7e4a11";
const char* const kFloatWavFormatId = "20b4ab09-6452-4cb3-bd66-b921cdbd2942";  // Ardour's "BWAV 32float Export"

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct HostRun {
  int exit_code = -1;
  bool timed_out = false;
  std::string output;  // standard output and error
};

// Runs argv[0] (a full path) with extra environment entries, output to a
// file, killed after `seconds`.
HostRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra, const fs::path& log,
        int seconds) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& x : env_extra) replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced && entry.rfind("DISPLAY=", 0) != 0) env.push_back(entry);
  }
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  HostRun result;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.output = "cannot start " + argv[0];
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.output = read_file(log);
  return result;
}

bool read_wav(const fs::path& path, int& channels, std::vector<float>& interleaved) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return false;
  channels = info.channels;
  interleaved.resize(std::size_t(info.frames * info.channels));
  const bool ok = sf_readf_float(f, interleaved.data(), info.frames) == info.frames && info.samplerate == kRate;
  sf_close(f);
  return ok;
}

// The one file in `folder` whose name contains `part`.
fs::path find_file(const fs::path& folder, const std::string& part) {
  if (!fs::exists(folder)) return {};
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename().string().find(part) != std::string::npos)
      return entry.path();
  return {};
}

// The package's own library folder holds the scanner.
fs::path find_vst_scanner() {
  for (const char* dir : {"/usr/lib/ardour7", "/usr/lib/x86_64-linux-gnu/ardour7"}) {
    fs::path p = fs::path(dir) / "ardour-vst-scanner";
    if (fs::exists(p)) return p;
  }
  return {};
}

class Ardour : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef TOLV_SANITIZED
    GTEST_SKIP() << "a sanitizer build's module loads only into a process started with the sanitizer runtime";
#endif
    scanner_ = find_vst_scanner();
    if (!fs::exists(kLua) || scanner_.empty())
      GTEST_SKIP() << "Ardour 7 is not installed: scripts/install-deps installs the Debian package 'ardour' "
                      "(ardour7-lua and ardour-vst-scanner); it could not be installed on this machine";
    dir_ = fs::temp_directory_path() / ("tolv_ardour_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* sub : {"home", "config/ardour7/export", "cache", "data", "plugins", "out/first", "out/second"})
      fs::create_directories(dir_ / sub);
    // The module's machine settings stay those of the build
    // (TOLVENARIUM_MACHINE_HIVE, set by ctest); it is found through Ardour's Linux VST path.
    fs::copy_file(TOLV_MODULE_PATH, dir_ / "plugins" / "TolvenariumKS.so");
    // Ardour keeps a scan only while it is newer than the module, by whole
    // seconds: a module copied within the scan's second looks rebuilt.
    fs::last_write_time(dir_ / "plugins" / "TolvenariumKS.so",
                        fs::last_write_time(dir_ / "plugins" / "TolvenariumKS.so") - std::chrono::seconds(10));
    std::ofstream(dir_ / "config/ardour7/config") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
                                                  << "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n"
                                                  << "    <Option name=\"plugin-path-lxvst\" value=\""
                                                  << (dir_ / "plugins").string() << "\"/>\n  </Config>\n</Ardour>\n";
    std::ofstream(dir_ / "config/ardour7/export/tolv.preset")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExportPreset id=\"" << kPresetId
        << "\" name=\"Tolvenarium test\">\n  <ExportFormat id=\"" << kFloatWavFormatId << "\"/>\n"
        << "  <ExportFilename>\n    <Folder relative=\"1\" path=\"export\"/>\n  </ExportFilename>\n</ExportPreset>\n";
    env_ = {"HOME=" + (dir_ / "home").string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
            // A user of its own: no FFT plans learned yet, so the first
            // instance learns them while its first IR pass runs.
            "TOLVENARIUM_USER_HIVE=" + (dir_ / "home" / "user.reg").string()};
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  HostRun lua(const std::string& name, const std::string& script) {
    const fs::path file = dir_ / (name + ".lua");
    std::ofstream(file) << "io.stdout:setvbuf(\"no\")\n" << script;
    return run({kLua, file.string()}, env_, dir_ / (name + ".log"), 40);
  }

  // The Dummy backend at 48 kHz; `device` picks its capture signal.
  static std::string engine(const std::string& device) {
    return "local backend = AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
           "backend:set_device_name(\"" + device + "\")\n"
           "backend:set_sample_rate(" + std::to_string(kRate) + ")\n"
           "backend:set_buffer_size(1024)\n"
           "assert(AudioEngine:start(false) == 0)\n";
  }
  std::string export_to(const char* folder) const {
    return "local e = Session:simple_export()\n"
           "e:set_folder(\"" + (dir_ / "out" / folder).string() + "\")\n"
           "e:set_range(0, length + " + std::to_string(kTailFrames) + ")\n"
           "assert(e:set_preset(\"" + kPresetId + "\"))\n"
           "assert(e:run_export())\n"
           "print(\"exported\")\n";
  }

  fs::path dir_;
  fs::path scanner_;
  std::vector<std::string> env_;
};

TEST_F(Ardour, ScansRecordsExportsSavesReopensAndExportsAgain) {
  // Scan: found, with its name, maker, category and channels.
  const HostRun scan = run({scanner_.string(), "-f", "-v", (dir_ / "plugins" / "TolvenariumKS.so").string()},
                       {env_[0], env_[1], env_[2], env_[3], "LD_LIBRARY_PATH=" + scanner_.parent_path().string()},
                       dir_ / "scan.log", 30);
  ASSERT_EQ(scan.exit_code, 0) << scan.output;
  for (const char* expected : {"name=\"Tolvenarium KS\"", "creator=\"Orvelhampton\"", "category=\"Effect\"",
                               "n_inputs=\"2\"", "n_outputs=\"2\"", "id=\"926168376\"", "can_process_replace=\"1\""})
    EXPECT_NE(scan.output.find(expected), std::string::npos) << expected << "\n" << scan.output;

  // Session 1: record 1.5 s of the backend's noise on a stereo track, put
  // the module on it, export, save.
  const std::string session = (dir_ / "session").string();
  const HostRun first = lua("first", engine("Uniform White Noise") +
      "assert(create_session(\"" + session + "\", \"tolv\", " + std::to_string(kRate) + "))\n"
      "Session:cfg():set_use_region_fades(false)\n"
      "local t = Session:new_audio_track(2, 2, nil, 1, \"In\", ARDOUR.PresentationInfo.max_order,\n"
      "                                  ARDOUR.TrackMode.Normal, true):front()\n"
      "for i = 0, 1 do\n"
      "  local port = t:input():nth(i)\n"
      "  port:disconnect_all()\n"
      "  assert(port:connect(\"system:capture_\" .. (i + 1)) == 0)\n"
      "end\n"
      "t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)\n"
      "Session:maybe_enable_record(false)\n"
      "Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)\n"
      "ARDOUR.LuaAPI.usleep(1500000)\n"
      "Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)\n"
      "ARDOUR.LuaAPI.usleep(500000)\n"
      "Session:disable_record(false, false)\n"
      "t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)\n"
      "local region = nil\n"
      "for r in t:playlist():region_list():iter() do region = r end\n"
      "assert(region:position():samples() == 0)\n"
      "length = region:length():samples()\n"
      "print(\"recorded \" .. length)\n"
      "local p = ARDOUR.LuaAPI.new_plugin(Session, \"Tolvenarium KS\", ARDOUR.PluginType.LXVST, \"\")\n"
      "assert(not p:isnil())\n"
      "t:add_processor_by_index(p, 0, nil, true)\n"
      "print(\"latency \" .. p:to_latent():effective_latency())\n"
      // The IR arrives from the module's own thread. Until it is in, the wet
      // path is silent: with "DryGain" at its floor the track plays the
      // recording until its meter shows the wet signal; then the gain comes
      // back.
      "local dry = ARDOUR.LuaAPI.get_processor_param(p, 0, true)\n"
      "assert(ARDOUR.LuaAPI.set_processor_param(p, 0, 0))\n"
      "Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)\n"
      "local polls = 0\n"
      "while t:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak) < -60 do\n"
      "  polls = polls + 1\n"
      "  assert(polls < 6000, \"no wet signal\")\n"  // a hang guard, not a deadline
      "  if Session:transport_sample() > length then\n"
      "    Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustRoll,\n"
      "                           ARDOUR.TransportRequestSource.TRS_UI)\n"
      "  end\n"
      "  ARDOUR.LuaAPI.usleep(10000)\n"
      "end\n"
      "print(\"wet after \" .. polls .. \" polls\")\n"
      "Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)\n"
      "ARDOUR.LuaAPI.usleep(300000)\n"
      "assert(ARDOUR.LuaAPI.set_processor_param(p, 0, dry))\n"
      // Off and on again: resume() clears what the roll left in the engine.
      "p:deactivate()\n"
      "p:activate()\n" +
      export_to("first") +
      "Session:save_state(\"\", false, false, false, false, false)\n"
      "print(\"saved\")\n");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  ASSERT_NE(first.output.find("saved"), std::string::npos) << first.output;

  // Session 2, in a new process: reopen and export again.
  const HostRun second = lua("second", engine("Silence") +
      "assert(load_session(\"" + session + "\", \"tolv\"))\n"
      "local t = Session:route_by_name(\"In\"):to_track()\n"
      "for r in t:playlist():region_list():iter() do length = r:length():samples() end\n"
      "local p = t:nth_plugin(0)\n"
      "print(\"reopened \" .. p:display_name() .. \", latency \" .. p:to_latent():effective_latency())\n" +
      export_to("second"));
  ASSERT_EQ(second.exit_code, 0) << second.output;
  EXPECT_NE(second.output.find("reopened Tolvenarium KS, latency 512"), std::string::npos) << second.output;

  // The recorded input, one mono file per side.
  Channels input(2);
  for (int c = 0; c < 2; ++c) {
    const fs::path file = find_file(session + "/interchange", c == 0 ? "%L.wav" : "%R.wav");
    int channels = 0;
    ASSERT_TRUE(read_wav(file, channels, input[c])) << "recorded file " << file;
    ASSERT_EQ(channels, 1);
  }
  const std::size_t frames = input[0].size();
  ASSERT_EQ(input[1].size(), frames);
  ASSERT_NE(first.output.find("recorded " + std::to_string(frames)), std::string::npos) << first.output;
  float peak = 0;
  for (float v : input[0]) peak = std::max(peak, std::fabs(v));
  ASSERT_GT(peak, 0.1f) << "the backend's noise was not recorded";

  // The same input through the test host, with the latency it reports.
  std::string error;
  auto module = testhost::Module::load(TOLV_MODULE_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  testhost::Host host;
  ASSERT_NE(host.create(module->entry()), nullptr);
  testhost::RenderSettings settings;
  settings.sample_rate = kRate;
  testhost::BlockSizes blocks = testhost::BlockSizes::fixed(1024);
  const VstInt32 latency = testhost::prepare_for_audio(host, settings, blocks.largest());
  ASSERT_EQ(latency, 512);
  ASSERT_EQ(testhost::wait_for_ir_passes(host, 120, error), testhost::IrWait::done) << error;
  EXPECT_NE(first.output.find("latency " + std::to_string(latency)), std::string::npos) << first.output;
  Channels padded = input;
  for (auto& ch : padded) ch.resize(frames + kTailFrames + std::size_t(latency), 0.0f);
  const Channels rendered = testhost::process_all(host, padded, blocks);

  // Ardour compensates the region for the plug-in's latency: export frame t
  // is the module's output at t + latency.
  std::vector<float> exports[2];
  for (int k = 0; k < 2; ++k) {
    const fs::path file = find_file(dir_ / "out" / (k == 0 ? "first" : "second"), ".wav");
    int channels = 0;
    ASSERT_TRUE(read_wav(file, channels, exports[k])) << "export " << file;
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(exports[k].size(), 2 * (frames + kTailFrames));
  }
  // Float rounding apart: two engines sum their partitions in different
  // orders.
  auto relative_error = [&](auto&& other) {
    double err = 0, norm = 0;
    for (std::size_t t = 0; t < frames + kTailFrames; ++t)
      for (int c = 0; c < 2; ++c) {
        const double a = exports[0][2 * t + c], b = other(t, c);
        err += (a - b) * (a - b);
        norm += b * b;
      }
    return std::sqrt(err / norm);
  };
  const double reopened = relative_error([&](std::size_t t, int c) { return double(exports[1][2 * t + c]); });
  const double host_vs_test_host =
      relative_error([&](std::size_t t, int c) { return double(rendered[c][t + std::size_t(latency)]); });
  std::printf("relative error: reopened %.3g, test host %.3g\n", reopened, host_vs_test_host);
  EXPECT_LT(reopened, 1e-6) << "the reopened session exports something else";
  EXPECT_LT(host_vs_test_host, 1e-6) << "export and test host differ";
  // The IR was in from the first block: far from the recorded input alone.
  EXPECT_GT(relative_error([&](std::size_t t, int c) { return t < frames ? double(input[c][t]) : 0.0; }), 1e-2);
}

}  // namespace
