/*
 * Constructs and destroys the effect against prepared registry hives and install folders, and
 * checks what the user meets: message boxes, the opened donation page, and an instance that is
 * ready or locked. The hive values and the library link must be in place before the constructor
 * runs, because it reads them. Boxes gather in boxes_ from the base fixture and opened pages in
 * opened_, so tests clear them between cases and between construction and delete. The run counter
 * and the exit boxes are also called directly, which covers combinations that are hard to reach
 * through a whole instance.
 */
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/convolution_engine.h"
#include "impulse/ir_thread.h"
#include "platform/os/registry.h"
#include "platform/os/shell.h"
#include "platform/os/sndfile_library.h"
#include "plugin/construction_steps.h"
#include "plugin/file_helpers.h"
#include "plugin/plugin_effect.h"
#include "plugin/registry_settings.h"
#include "tests/plugin_settings/hive_fixture.h"
#include "tests/support/fake_desktop.h"

namespace {

namespace fs = std::filesystem;

const char* const kTitle = "Orvel Hampton: Tolvenarium KS";

// Asks the loader which file sf_open came from, so no distribution's library path is written down
// here. canonical() resolves the version links; the result is empty if the library or the symbol
// is not found.
std::string system_sndfile() {
  void* h = dlopen("libsndfile.so.1", RTLD_LAZY | RTLD_LOCAL);
  Dl_info info{};
  if (!h || !dladdr(dlsym(h, "sf_open"), &info)) return {};
  return fs::canonical(info.dli_fname).string();
}

// Repeats the plug-in's wording in full, so a change of the text there has to be made here as
// well.
std::string exit_box(int code) {
  return "Detected error state on exit (exit error code " + std::to_string(code) +
         "), please report this to Orvelhampton support via the website";
}

// Names the install folder's Resources/, where the file is looked for.
std::string library_box(const char* verb, const std::string& install_dir) {
  // "Resources/" is appended directly, so install_dir must end in a slash, as install_ does.
  return std::string(verb) +
         " audio file resources (libsndfile.so.1), please reinstall the application and check there are no "
         "incompatible versions of this file accessible via your path or in " +
         install_dir + "Resources/ (you may need to restart for the changes to take effect): Seen during constructor";
}

class ConstructionTest : public HiveTest {
 protected:
  void SetUp() override {
    HiveTest::SetUp();
    install_ = (dir_ / "install").string() + "/";
    fs::create_directories(install_ + "Resources");
    os::set_shell_execute_handler([this](const os::ShellExecuteCall& call) {
      // Only records the call and reports success, so no browser starts during the tests.
      opened_.push_back(call);
      return true;
    });
  }
  void TearDown() override {
    // The handler captures this fixture and must be gone before the fixture is destroyed.
    os::set_shell_execute_handler({});
    // Lifts the limit even when a test ended early with it still in force; it would otherwise
    // reach the tests that follow in this process.
    limit_cpu_probes_for_test(-1);
    HiveTest::TearDown();
  }
  // Uses install_ as it stands at the call, and throws if the link exists already, so call it once
  // per install folder.
  void link_library() { fs::create_symlink(system_sndfile(), install_ + "Resources/libsndfile.so.1"); }
  // With the default of 0 the next construction counts run 1, far from the 30th, so no reminder
  // mixes with the boxes under test.
  std::string complete_values(int runs = 0) {
    return "\"InstallDir\"=\"" + install_ + "\"\n\"Latency\"=\"512\"\n\"Runs\"=\"" + std::to_string(runs) + "\"\n";
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes_) texts.push_back(b.text);
    return texts;
  }
  static VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) { return opcode == 1 ? 2400 : 0; }

  std::string install_;
  std::vector<os::ShellExecuteCall> opened_;
};

TEST_F(ConstructionTest, RunCounterAndDonationReminder) {
  struct Case {
    const char* name;
    int machine_runs;
    int user_runs;  // -1: no user value
    int answer;
    int written;
    bool reminder;
  };
  // The user's count wins over the machine's, which serves only while there is no user value: 5
  // and 28 give 29, but 59 alone gives 60. The reminder comes when 30, 60 or 16000 is written. A
  // stored 16000 counts as 0, so the next run writes 1 and not 16001.
  const Case cases[] = {
      {"first run from the installation's count", 0, -1, os::IDOK, 1, false},
      {"28", 5, 28, os::IDOK, 29, false},
      {"29 and OK", 5, 29, os::IDOK, 30, true},
      {"29 and Cancel", 5, 29, os::IDCANCEL, 30, true},
      {"59 from the machine hive", 59, -1, os::IDCANCEL, 60, true},
      {"15999 reads back as 0", 5, 15999, os::IDOK, 16000, true},
      {"after 16000", 5, 16000, os::IDOK, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    opened_.clear();
    // The previous case left its count here, which would hide the machine value in the cases
    // without a user value.
    std::filesystem::remove(user_);
    machine_key("\"Runs\"=\"" + std::to_string(c.machine_runs) + "\"\n");
    if (c.user_runs >= 0) user_key("\"Runs\"=\"" + std::to_string(c.user_runs) + "\"\n");
    answer_ = c.answer;
    run_counter_and_donation_reminder(nullptr);
    auto key = os::RegistryKey::open(os::RegistryHive::CurrentUser, "SOFTWARE\\Orvelhampton\\Tolvenarium KS");
    ASSERT_NE(key, nullptr);
    char stored[16] = {};
    std::size_t size = sizeof stored;
    ASSERT_TRUE(key->query("Runs", stored, &size));
    EXPECT_EQ(std::string(stored), std::to_string(c.written));
    ASSERT_EQ(boxes_.size(), c.reminder ? 1u : 0u);
    if (c.reminder) {
      EXPECT_EQ(boxes_[0].title, kTitle);
      EXPECT_EQ(boxes_[0].style, os::MB_OKCANCEL | os::MB_ICONINFORMATION | os::MB_SETFOREGROUND);
      EXPECT_EQ(boxes_[0].owner, nullptr);
      EXPECT_NE(boxes_[0].text.find("donation"), std::string::npos);
      EXPECT_NE(boxes_[0].text.find("OK"), std::string::npos);
    }
    // Cancel still counts the run but must not open the page.
    const bool opens = c.reminder && c.answer == os::IDOK;
    ASSERT_EQ(opened_.size(), opens ? 1u : 0u);
    if (opens) {
      EXPECT_EQ(opened_[0].verb, "open");
      EXPECT_EQ(opened_[0].file, donation_page_url());
      EXPECT_EQ(opened_[0].show, os::SW_SHOWNORMAL);
      EXPECT_EQ(opened_[0].owner, nullptr);
    }
  }
  EXPECT_EQ(std::string(donation_page_url()).rfind("https://", 0), 0u);
}

// Processes constructing at once (a large session, scanners in parallel):
// every run is counted and no count fails.
TEST_F(ConstructionTest, RunsCountedInParallelProcessesAreAllCounted) {
  constexpr int kProcesses = 8, kRuns = 15;
  machine_key("\"Runs\"=\"0\"\n");
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kRuns; ++i) {
        try {
          run_counter_and_donation_reminder(nullptr);
        } catch (const std::exception&) {
          // Counted here because a throw that left the loop would unwind into the test runner, and
          // the child would go on as a second runner.
          ++failures;
        }
      }
      // _exit skips the exit handlers and stream flushing inherited from the parent. At most 15
      // failures fit easily into the exit status.
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "counts that failed in one process";
  }
  // Two processes that read the same count and both wrote it plus one would leave the total below
  // 8 * 15 = 120.
  EXPECT_EQ(read_run_count(), kProcesses * kRuns);
}

// A host's scanner constructs the effect under a time-out: the reminder's
// box stays up (its program is held) while construction has returned, and
// OK in it still opens the page.
TEST_F(ConstructionTest, TheReminderHoldsNoConstructionAndItsOkOpensThePage) {
  machine_key(complete_values(5));
  link_library();
  tolv_test::FakeDesktop desktop;
  desktop.fake("zenity");
  desktop.fake("xdg-open");
  for (int exit_code : {0, 1}) {
    SCOPED_TRACE(exit_code);
    // Set anew in each round: the first construction stores 30, and from there the second would
    // write 31 and show no reminder.
    user_key("\"Runs\"=\"29\"\n");
    desktop.clear_log();
    setenv("FAKE_EXIT", std::to_string(exit_code).c_str(), 1);
    // Must come before construction, or the box could close before the check that it is still up.
    desktop.hold();
    auto* effect = new CPluginEffect(&host);
    EXPECT_TRUE(effect->processing_enabled.load());
    EXPECT_TRUE(desktop.runs().empty());  // the box is still up
    desktop.release();
    // The page is opened only after the box has been answered, so the log is complete only once
    // the starter has ended.
    desktop.await_starter_exit();
    auto runs = desktop.runs();
    std::sort(runs.begin(), runs.end());  // xdg-open before zenity
    // Exit status 0 from the box program means OK and adds the xdg-open run; status 1 leaves the
    // box's run alone.
    ASSERT_EQ(runs.size(), exit_code == 0 ? 2u : 1u);
    EXPECT_EQ(runs.back().at(0), "zenity");
    EXPECT_EQ(runs.back().at(1), "--question");
    if (exit_code == 0) {
      EXPECT_EQ(runs[0], (std::vector<std::string>{"xdg-open", donation_page_url(), "env=unset"}));
    }
    delete effect;
  }
}

TEST_F(ConstructionTest, FailuresLockTheInstanceWithOneBoxAndTheRightExitBox) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string construction_box;  // "" for none; see library_verb
    bool ready;
    bool library_ok;
    bool exit_box_1;
    // The table is built before the loop picks each folder, so a text that contains the folder
    // cannot be stored in it. The setup functions read install_ when they run and see the right
    // one.
    const char* library_verb = nullptr;  // the library box, for this case's own install folder
  };
  const std::string registry_tail =
      ". Please contact technical support. Processing will be disabled and plugin locked.: Seen during constructor";
  // Exit box 1 belongs to locked instances whose library was not at fault; after a library failure
  // the construction box is the only one.
  const Case cases[] = {
      {"complete", [&] { machine_key(complete_values()); link_library(); }, "", true, true, false},
      {"library missing", [&] { machine_key(complete_values()); }, "", false, false, false, "Cannot find"},
      {"library is a folder",
       [&] {
         machine_key(complete_values());
         // A folder under the library's name counts as not found, while a regular file that the
         // loader rejects gives "Cannot load".
         fs::create_directories(install_ + "Resources/libsndfile.so.1");
       },
       "", false, false, false, "Cannot find"},
      {"library not loadable",
       [&] {
         machine_key(complete_values());
         write_file(install_ + "Resources/libsndfile.so.1", "not a library");
       },
       "", false, false, false, "Cannot load"},
      {"install folder missing",
       [&] {
         machine_key("\"Runs\"=\"0\"\n");
         link_library();
       },
       "Registry settings loading error #2" + registry_tail, false, true, true},
      {"run count missing",
       [&] {
         machine_key("\"InstallDir\"=\"" + install_ + "\"\n");
         link_library();
       },
       "Registry settings loading error Runs #2" + registry_tail, false, true, true},
      {"no SSE",
       [&] {
         machine_key(complete_values());
         link_library();
         // Takes the SSE support away, although the settings and the library are complete.
         limit_cpu_probes_for_test(0);
       },
       "SSE instruction set required (Pentium III/Athlon XP or above).: Seen during constructor", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    // A folder of its own: the process keeps a library loaded by its path.
    static int folder = 0;
    install_ = (dir_ / ("install" + std::to_string(folder++))).string() + "/";
    fs::create_directories(install_ + "Resources");
    fs::remove(user_);
    c.setup();
    auto* effect = new CPluginEffect(&host);
    // Lifted as soon as the constructor is done, so the next case sees the real processor again.
    limit_cpu_probes_for_test(-1);
    std::vector<std::string> expected;
    if (c.library_verb) expected.push_back(library_box(c.library_verb, install_));
    if (!c.construction_box.empty()) expected.push_back(c.construction_box);
    EXPECT_EQ(box_texts(), expected);
    for (const auto& b : boxes_) {
      EXPECT_EQ(b.title, kTitle);
      EXPECT_EQ(b.style, os::MB_SETFOREGROUND | os::MB_ICONERROR);
      EXPECT_EQ(b.owner, effect->owner_window);
    }
    EXPECT_EQ(effect->processing_enabled.load(), c.ready);
    EXPECT_EQ(effect->sndfile_library_ok.load(), c.library_ok);
    if (c.ready) {
      EXPECT_GE(effect->sse_level, 2);
      EXPECT_EQ(effect->install_dir, install_);
      EXPECT_NE(os::sndfile_api(), nullptr);
    }
    // The processor check comes before the settings, so a refusal there leaves neither an install
    // folder nor a counted run behind.
    if (std::string(c.name) == "no SSE") {
      EXPECT_EQ(effect->sse_level, 0);
      EXPECT_EQ(effect->install_dir, "");  // no settings read
      EXPECT_FALSE(fs::exists(user_));     // no run counted
    }
    if (!c.ready) {
      float left[4] = {0.5f, -1, 2, 0}, right[4] = {1, 2, 3, 4};
      float* io[2] = {left, right};
      // Input and output are the same buffers. A locked instance has to let the samples through
      // unchanged, including 2.0 and 4.0, which lie above full scale.
      effect->processReplacing(io, io, 4);
      EXPECT_EQ(left[2], 2.0f);
      EXPECT_EQ(right[3], 4.0f);
    }
    // From here on boxes_ holds only what the destructor shows.
    boxes_.clear();
    delete effect;
    EXPECT_EQ(box_texts(), c.exit_box_1 ? std::vector<std::string>{exit_box(1)} : std::vector<std::string>{});
    for (const auto& b : boxes_) EXPECT_EQ(b.style, os::MB_SETFOREGROUND | os::MB_ICONINFORMATION);
  }
}

TEST_F(ConstructionTest, ExitStateBoxes) {
  struct Case {
    bool enabled, library_ok, ir_stopped, engine_stopped;
    std::vector<int> codes;
  };
  // While processing is disabled the worker flags do not matter: box 1 appears, or none if the
  // library failed. While it is enabled the library flag does not matter, and a stopped IR thread
  // gives 2, a stopped engine 3, in that order.
  const Case cases[] = {
      {false, true, false, false, {1}},  {false, true, true, true, {1}},    {false, false, true, true, {}},
      {true, true, true, false, {2}},    {true, true, false, true, {3}},    {true, false, true, true, {2, 3}},
      {true, true, false, false, {}},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    show_exit_state_boxes(nullptr, c.enabled, c.library_ok, c.ir_stopped, c.engine_stopped);
    std::vector<std::string> expected;
    for (int code : c.codes) expected.push_back(exit_box(code));
    EXPECT_EQ(box_texts(), expected);
  }
  std::atomic<bool> running{true};
  EXPECT_FALSE(worker_stopped(&running));
  running = false;
  EXPECT_TRUE(worker_stopped(&running));
  // A worker that was never created has no flag and does not count as stopped.
  EXPECT_FALSE(worker_stopped(nullptr));
}

// "IR Thread 1" or "FFT Thread 1" ended on a failure of its own before
// teardown: the ready instance's teardown shows box 2, 3 or both.
TEST_F(ConstructionTest, AWorkerThatStoppedShowsItsExitBox) {
  machine_key(complete_values());
  link_library();
  struct Case {
    bool ir_stopped, engine_stopped;
    std::vector<int> codes;
  };
  // The first case is the control: deleting a ready instance with both workers running shows no
  // box.
  const Case cases[] = {{false, false, {}}, {true, false, {2}}, {false, true, {3}}, {true, true, {2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ir_stopped << c.engine_stopped);
    auto* effect = new CPluginEffect(&host);
    ASSERT_TRUE(effect->processing_enabled.load());
    ASSERT_NE(effect->ir_thread, nullptr);
    ASSERT_NE(effect->convolution_engine, nullptr);
    // Clearing the flag from outside gives teardown the same sign as a worker that ended by
    // itself, without having to provoke a real failure in the thread.
    if (c.ir_stopped) effect->ir_thread->running.store(false);
    if (c.engine_stopped) effect->convolution_engine->running.store(false);
    boxes_.clear();
    delete effect;
    std::vector<std::string> expected;
    for (int code : c.codes) expected.push_back(exit_box(code));
    EXPECT_EQ(box_texts(), expected);
  }
}

}  // namespace
