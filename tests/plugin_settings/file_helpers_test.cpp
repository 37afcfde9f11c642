/*
 * Tests path splitting, display shortening, the regular-file check, the processor probes and the
 * file browse call, the last of these against a fake window system and a fake dialog. The fake
 * windows and the dialog handler append to one shared log, so a single comparison checks both
 * which calls happened and in what order. A browse test sets the dialog's answer first, makes the
 * call, then looks at the log, the captured request or the set of disabled windows.
 */
#include "plugin/file_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/os/windows.h"

namespace {

namespace fs = std::filesystem;

// Slash and backslash both separate, and the last of either kind decides: "/a\\b/c.flac" splits
// after "b/". The directory keeps its trailing separator. Without a separator both parts are
// empty, so "f.wav" gives no file name.
TEST(PathHelpers, SplitAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* directory;
    const char* file_name;
  };
  const Case cases[] = {
      {"C:\\dir\\f.wav", "C:\\dir\\", "f.wav"},
      {"a\\b\\c", "a\\b\\", "c"},
      {"C:\\dir\\", "C:\\dir\\", ""},
      {"f.wav", "", ""},
      {"", "", ""},
      {"/home/u/ir.wav", "/home/u/", "ir.wav"},
      {"/home/u/", "/home/u/", ""},
      {"/ir.wav", "/", "ir.wav"},
      {"C:\\old/mixed\\x.aif", "C:\\old/mixed\\", "x.aif"},
      {"/a\\b/c.flac", "/a\\b/", "c.flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_directory(c.path), c.directory);
    EXPECT_EQ(path_file_name(c.path), c.file_name);
  }
}

TEST(PathHelpers, ShortensOnlyPathsOverEightyCharacters) {
  const std::string p81 = "ABC" + std::string(75, 'x') + "XYZ";
  struct Case {
    std::string path;
    std::string shown;
  };
  // A long path becomes its first 3 characters, "..." and its last 77. For p81 only the character
  // at index 3 is lost. The 212-character path keeps "/ab" and drops the first 131 of the 208
  // characters after "/abc".
  const Case cases[] = {
      {"", ""},
      {std::string(80, 'p'), std::string(80, 'p')},
      {p81, "ABC..." + p81.substr(4)},
      {"/abc" + std::string(200, 'd') + "/end.wav", "/ab..." + (std::string(200, 'd') + "/end.wav").substr(131)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    std::string shown = shorten_path_for_display(c.path);
    EXPECT_EQ(shown, c.shown);
    // 3 + 3 + 77 = 83, so the shortened text may exceed the 80 that triggers it: an 81-character
    // path grows by two.
    EXPECT_EQ(shown.size(), c.path.size() > 80 ? 83u : c.path.size());
  }
}

TEST(FileHelpers, RegularFileTest) {
  const fs::path dir = fs::temp_directory_path() / ("tolv_fh_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // checks.
  std::ofstream(dir / "f.wav") << "x";
  EXPECT_TRUE(is_regular_file((dir / "f.wav").string()));
  EXPECT_FALSE(is_regular_file(dir.string()));
  EXPECT_FALSE(is_regular_file((dir / "missing").string()));
  EXPECT_FALSE(is_regular_file(static_cast<const char*>(nullptr)));
  fs::remove_all(dir);
}

TEST(FileHelpers, ProcessorChecksAndTheirLimit) {
  EXPECT_TRUE(cpu_has_sse());
  EXPECT_TRUE(cpu_has_sse2());
  // SSE and SSE2 belong to every x86-64 processor, but SSE3 does not, so the expected answer comes
  // from the compiler's own probe.
  EXPECT_EQ(cpu_has_sse3(), __builtin_cpu_supports("sse3") != 0);
  // A limit of 2 still admits SSE2 but hides SSE3, and 0 hides SSE too. The limit outlasts the
  // call that sets it, so the final -1, which lifts it, has to stay last or later tests would run
  // with it.
  limit_cpu_probes_for_test(2);
  EXPECT_TRUE(cpu_has_sse2());
  EXPECT_FALSE(cpu_has_sse3());
  limit_cpu_probes_for_test(0);
  EXPECT_FALSE(cpu_has_sse());
  limit_cpu_probes_for_test(-1);
  EXPECT_TRUE(cpu_has_sse());
}

// Records the window calls; window handles are small numbers.
struct RecordingWindows : os::WindowSystem {
  std::vector<std::string> log;
  std::set<os::WindowHandle> disabled;
  static std::string name(os::WindowHandle w) { return std::to_string(reinterpret_cast<std::uintptr_t>(w)); }
  os::WindowHandle active_window() override {
    log.push_back("active");
    // Differs from the handles the tests pass in (1 and 7), so "dialog owner 9" can only come from
    // this call.
    return reinterpret_cast<os::WindowHandle>(9);
  }
  os::WindowHandle ancestor(os::WindowHandle w, unsigned flags) override {
    log.push_back("ancestor " + name(w) + (flags == os::GA_ROOT ? " root" : " ?"));
    return reinterpret_cast<os::WindowHandle>(reinterpret_cast<std::uintptr_t>(w) + 1);
  }
  os::WindowHandle parent(os::WindowHandle w) override {
    log.push_back("parent " + name(w));
    auto n = reinterpret_cast<std::uintptr_t>(w);
    // The chain ends at 4, which gives a caller climbing the parents a definite top window.
    return n < 4 ? reinterpret_cast<os::WindowHandle>(n + 1) : nullptr;
  }
  bool enable_window(os::WindowHandle w, bool enable) override {
    log.push_back((enable ? "enable " : "disable ") + name(w));
    // Taken before the set changes: like the Win32 call, the result is the window's earlier state,
    // not the new one.
    bool was_disabled = disabled.count(w) != 0;
    if (enable)
      disabled.erase(w);
    else
      disabled.insert(w);
    return was_disabled;
  }
};

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::set_window_system(&windows);
    os::set_open_file_handler([this](const os::OpenFileRequest& r) -> std::optional<std::string> {
      // Logged among the window calls, which shows that the windows are disabled before the dialog
      // opens and enabled after it.
      windows.log.push_back("dialog owner " + RecordingWindows::name(r.owner));
      request = r;
      return answer;
    });
    dir = fs::temp_directory_path() / ("tolv_browse_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ir.wav") << "x";
  }
  void TearDown() override {
    // The dialog handler captures this fixture and the window system is its member, so both must
    // be uninstalled before it is destroyed.
    os::set_window_system(nullptr);
    os::set_open_file_handler({});
    fs::remove_all(dir);
  }
  RecordingWindows windows;
  os::OpenFileRequest request;
  std::optional<std::string> answer;
  fs::path dir;
  const std::vector<os::FileFilter> filter{{"All Supported", "*.flac;*.wav;*.aif"}};
};

os::WindowHandle handle(std::uintptr_t n) { return reinterpret_cast<os::WindowHandle>(n); }

TEST_F(BrowseTest, EditorWindowOwnsTheDialogAndWindowsAreDisabledAround) {
  answer = (dir / "ir.wav").string();
  // Window 1 itself owns the dialog, while its top window 4 and the extra window 7 are disabled,
  // then enabled in reverse order.
  EXPECT_EQ(browse_for_ir_file(handle(1), filter, handle(7)), (dir / "ir.wav").string());
  // Ancestor of 1 is 2; parents 3, 4, then none: the top window is 4.
  EXPECT_EQ(windows.log, (std::vector<std::string>{"ancestor 1 root", "parent 2", "parent 3", "parent 4", "disable 4",
                                                   "disable 7", "dialog owner 1", "enable 7", "enable 4"}));
  EXPECT_EQ(request.flags, 0x1800u);
  EXPECT_EQ(request.max_path, 260u);
  EXPECT_EQ(request.filter_index, 0);
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].patterns, "*.flac;*.wav;*.aif");
}

TEST_F(BrowseTest, WithoutEditorTheActiveWindowOwnsIt) {
  struct Case {
    std::optional<std::string> answer;
    std::string result;
  };
  // An answer is passed on only if it names an existing regular file; x.wav was never created.
  const Case cases[] = {
      {(dir / "ir.wav").string(), (dir / "ir.wav").string()},
      {std::nullopt, ""},      // cancelled
      {dir.string(), ""},      // a folder
      {(dir / "x.wav").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or("cancel"));
    windows.log.clear();
    answer = c.answer;
    EXPECT_EQ(browse_for_ir_file(nullptr, filter, handle(7)), c.result);
    EXPECT_EQ(windows.log, (std::vector<std::string>{"active", "disable 7", "dialog owner 9", "enable 7"}));
  }
  windows.log.clear();
  // With no second window nothing is disabled. The answer is still the missing x.wav of the last
  // row, hence the empty result.
  EXPECT_EQ(browse_for_ir_file(nullptr, filter, nullptr), "");
  EXPECT_EQ(windows.log, (std::vector<std::string>{"active", "dialog owner 9"}));
}

TEST_F(BrowseTest, AWindowDisabledBeforeStaysDisabled) {
  // Disabling window 7 now reports that it was disabled already, so no "enable 7" may follow the
  // dialog.
  windows.disabled.insert(handle(7));
  answer = std::nullopt;
  browse_for_ir_file(nullptr, filter, handle(7));
  EXPECT_EQ(windows.log, (std::vector<std::string>{"active", "disable 7", "dialog owner 9"}));
  EXPECT_TRUE(windows.disabled.count(handle(7)));
}

}  // namespace
