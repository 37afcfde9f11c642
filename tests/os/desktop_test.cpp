// Dialog programs, the browser and file tests, with fake desktop programs
// on PATH that record how they were called (tests/support/fake_desktop.h).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/os/file_dialog.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "platform/os/shell.h"
#include "platform/os/spawn.h"
#include "platform/os/threads.h"
#include "tests/support/fake_desktop.h"

namespace {

namespace fs = std::filesystem;

// Test bodies are members of classes derived from this one, so protected inheritance lets them
// call fake(), hold(), runs() and the other helpers directly. GoogleTest builds a new object for
// each test.
class DesktopTest : public ::testing::Test, protected tolv_test::FakeDesktop {};

using Args = std::vector<std::string>;

TEST_F(DesktopTest, MessageBoxRunsTheDialogProgramWithoutAShell) {
  fake("zenity");
  // Quotes, a command substitution, backticks, an ampersand and markup must all reach the program
  // as one unchanged argument.
  const std::string text = "It's \"quoted\" $(touch x) `y` & <b>bold</b>";
  struct Case {
    unsigned style;
    int answer;  // the default: nobody waits for the program's
    Args argv;
  };
  const Case cases[] = {
      {os::MB_OK | os::MB_ICONERROR | os::MB_SETFOREGROUND, os::IDOK,
       {"zenity", "--error", "--no-markup", "--title=T", "--text=" + text, "env=unset"}},
      {os::MB_OK | os::MB_ICONINFORMATION, os::IDOK,
       {"zenity", "--info", "--no-markup", "--title=T", "--text=" + text, "env=unset"}},
      {os::MB_OKCANCEL | os::MB_ICONINFORMATION, os::IDCANCEL,
       {"zenity", "--question", "--no-markup", "--title=T", "--text=" + text, "--ok-label=OK", "--cancel-label=Cancel",
        "env=unset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // Each case expects exactly one logged run, so the earlier ones have to go first.
    clear_log();
    EXPECT_EQ(os::message_box(nullptr, text, "T", c.style), c.answer);
    // message_box returns before the program has run, so the log must be waited for before it is
    // read.
    await_runs(1);
    auto r = runs();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], c.argv);
  }
  // A shell would have carried out the touch command in the text, and a file named x would be the
  // trace.
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

// The box stays up (the fake is held) while the call has long returned; the
// reminder's OK still opens the page, from a process of its own.
TEST_F(DesktopTest, NoBoxHoldsTheThreadThatRaisedIt) {
  fake("zenity");
  fake("xdg-open");
  const std::string page = "https://example.org/donate?a=1&b=$(x)";
  // Held before the call, so the fake cannot log anything until release(). An empty log right
  // after the call then shows that it did not wait for the box.
  hold();
  EXPECT_EQ(os::message_box(nullptr, "X", "T", os::MB_OK | os::MB_ICONERROR), os::IDOK);
  EXPECT_TRUE(runs().empty());
  release();
  await_runs(1);
  ASSERT_EQ(runs().size(), 1u);

  struct Case {
    int exit_code;
    bool opens;
  };
  // Exit code 0 stands for OK and opens the page; 1 stands for Cancel and must not.
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.exit_code);
    clear_log();
    setenv("FAKE_EXIT", std::to_string(c.exit_code).c_str(), 1);
    hold();
    os::message_box_then_open(nullptr, "X", "T", os::MB_OKCANCEL | os::MB_ICONINFORMATION, page);
    EXPECT_TRUE(runs().empty());
    release();
    // Waiting for a number of runs could not show that the page stayed closed in the Cancel case.
    // Once the starter has ended, no further run is expected and the log can be judged for both
    // cases.
    await_starter_exit();
    std::vector<Args> r = runs();
    // After sorting, "xdg-open" comes before "zenity", so the dialog is last whether or not a page
    // was opened.
    std::sort(r.begin(), r.end());
    ASSERT_EQ(r.size(), c.opens ? 2u : 1u);
    EXPECT_EQ(r.back().at(0), "zenity");
    if (c.opens) {
      EXPECT_EQ(r[0], (Args{"xdg-open", page, "env=unset"}));
    }
  }
}

// With a box handler the answer is known at once and goes through shell_execute.
TEST_F(DesktopTest, AHandlersAnswerOpensThePageThroughTheShell) {
  fake("xdg-open");
  for (int answer : {os::IDOK, os::IDCANCEL}) {
    clear_log();
    std::vector<os::ShellExecuteCall> opened;
    // Both handlers capture locals of this loop pass by reference, and each pass installs new ones
    // before raising the box.
    os::set_message_box_handler([&](const os::MessageBoxCall&) { return answer; });
    os::set_shell_execute_handler([&](const os::ShellExecuteCall& c) {
      opened.push_back(c);
      return true;
    });
    os::message_box_then_open(nullptr, "X", "T", os::MB_OKCANCEL, "https://example.org/");
    ASSERT_EQ(opened.size(), answer == os::IDOK ? 1u : 0u);
    if (!opened.empty()) {
      EXPECT_EQ(opened[0].verb, "open");
      EXPECT_EQ(opened[0].file, "https://example.org/");
      EXPECT_EQ(opened[0].show, os::SW_SHOWNORMAL);
    }
  }
  // The shell handler stands in for the program, so the fake xdg-open must not have been started
  // even for IDOK.
  EXPECT_TRUE(runs().empty());
}

// Each program has its own command line for the same box. kdialog picks an option by box kind,
// while xmessage lists its buttons with the exit code each one gives.
TEST_F(DesktopTest, OtherDialogProgramsAndTheirAbsence) {
  struct Case {
    const char* program;
    unsigned style;
    Args argv;
  };
  const Case cases[] = {
      {"kdialog", os::MB_OK | os::MB_ICONERROR, {"kdialog", "--title", "T", "--error", "X", "env=unset"}},
      {"kdialog", os::MB_OK | os::MB_ICONINFORMATION, {"kdialog", "--title", "T", "--msgbox", "X", "env=unset"}},
      {"kdialog",
       os::MB_OKCANCEL,
       {"kdialog", "--title", "T", "--yes-label", "OK", "--no-label", "Cancel", "--yesno", "X", "env=unset"}},
      {"xmessage",
       os::MB_OKCANCEL,
       {"xmessage", "-center", "-title", "T", "-buttons", "OK:0,Cancel:1", "-default", "OK", "X", "env=unset"}},
      {"xmessage", os::MB_OK, {"xmessage", "-center", "-title", "T", "-buttons", "OK:0", "-default", "OK", "X", "env=unset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // The folder is emptied for each case so that one fake is left in it, and the result does not
    // depend on which program is preferred.
    fs::remove_all(dir_ / "bin");
    fs::create_directories(dir_ / "bin");
    clear_log();
    fake(c.program);
    os::message_box(nullptr, "X", "T", c.style);
    await_runs(1);
    auto r = runs();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], c.argv);
  }
  // No program, or no display: the default answer, nothing run.
  fs::remove_all(dir_ / "bin");
  fs::create_directories(dir_ / "bin");
  clear_log();
  // Without a program the answer is still the cautious one: Cancel where the box offers it, OK
  // where that is the only button.
  EXPECT_EQ(os::message_box(nullptr, "X", "T", os::MB_OKCANCEL), os::IDCANCEL);
  fake("zenity");
  // Now a program is present, so it is the absent display that keeps it from being run.
  unsetenv("DISPLAY");
  EXPECT_EQ(os::message_box(nullptr, "X", "T", os::MB_OKCANCEL), os::IDCANCEL);
  EXPECT_EQ(os::message_box(nullptr, "X", "T", os::MB_OK), os::IDOK);
  EXPECT_TRUE(runs().empty());
}

TEST_F(DesktopTest, WorkerThreadBoxesDoNotWaitAndDoNotRepeat) {
  fake("zenity");
  setenv("FAKE_EXIT", "0", 1);  // the user would press OK: a worker never sees it
  int answers[3] = {};
  // The thread does nothing until resume(). The lambda refers to the local answers array, which
  // has to outlive the thread; wait() below sees to that.
  auto t = os::Thread::create_suspended(
      [&]() -> unsigned {
        answers[0] = os::message_box(nullptr, "same", "T", os::MB_OKCANCEL);
        answers[1] = os::message_box(nullptr, "same", "T", os::MB_OKCANCEL);
        answers[2] = os::message_box(nullptr, "other", "T", os::MB_OK);
        return 0;
      },
      "worker");
  ASSERT_TRUE(t->resume());
  t->wait();
  EXPECT_EQ(answers[0], os::IDCANCEL);
  EXPECT_EQ(answers[1], os::IDCANCEL);
  EXPECT_EQ(answers[2], os::IDOK);
  // Three calls give two runs, because the second call repeats the first one's text.
  await_runs(2);
  auto r = runs();
  ASSERT_EQ(r.size(), 2u);  // the repeated text was not shown again
  // Index 4 is the --text argument. The programs may log in either order, so the check is only
  // that the two differ.
  EXPECT_NE(r[0][4], r[1][4]);
}

TEST_F(DesktopTest, OpenFileDialogGivesAnExistingPathThatFits) {
  fake("zenity");
  std::ofstream(dir_ / "ir.wav") << "x";
  // The name is padded so that folder, slash and name come to 259 characters: with a folder path
  // of 30, the name gets 259 - 31 = 228 letters.
  const std::string long_name = (dir_ / std::string(259 - (dir_.string().size() + 1), 'a')).string();
  std::ofstream(long_name) << "x";
  ASSERT_EQ(long_name.size(), 259u);
  os::OpenFileRequest request;
  request.filters = {{"All Supported", "*.flac;*.wav;*.aif"}, {"All files", "*.*"}};
  request.flags = os::OFN_PATHMUSTEXIST | os::OFN_FILEMUSTEXIST;
  struct Case {
    std::string out;
    int exit_code;
    bool chosen;
  };
  const Case cases[] = {
      {(dir_ / "ir.wav").string(), 0, true},
      {(dir_ / "ir.wav").string(), 1, false},  // cancelled
      {(dir_ / "missing.wav").string(), 0, false},
      {long_name, 0, true},
      {long_name + "b", 0, false},  // 260 characters do not fit with the terminator
      {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    clear_log();
    // FAKE_OUT is the path the fake dialog reports and FAKE_EXIT its exit code. Both are needed,
    // since a printed path with exit code 1 still counts as cancelled.
    setenv("FAKE_OUT", c.out.c_str(), 1);
    setenv("FAKE_EXIT", std::to_string(c.exit_code).c_str(), 1);
    // A marker value shows that a refused or cancelled choice leaves the caller's string alone.
    std::string path = "untouched";
    EXPECT_EQ(os::get_open_file_name(request, &path), c.chosen);
    EXPECT_EQ(path, c.chosen ? c.out : "untouched");
  }
  // The log was cleared before every case, so this is the last case's run; the request was the
  // same for all of them. Each extension is given in both cases because the patterns match by
  // case, while "*.*" has no letters to double.
  EXPECT_EQ(runs().at(0), (Args{"zenity", "--file-selection", "--title=Open",
                                "--file-filter=All Supported | *.flac *.FLAC *.wav *.WAV *.aif *.AIF",
                                "--file-filter=All files | *.*", "env=unset"}));
  // This call only builds the argument list, so kdialog need not exist. kdialog takes all filters
  // in one argument, a line for each, with the patterns before the name.
  auto kd = os::open_file_dialog_command("/usr/bin/kdialog", request);
  ASSERT_EQ(kd.size(), 6u);
  EXPECT_EQ(kd[5], "*.flac *.FLAC *.wav *.WAV *.aif *.AIF|All Supported\n*.*|All files");

  // The dialog starts on a given absolute file; anything else is not offered.
  request.initial_path = "/irs/hall.wav";
  auto zen = os::open_file_dialog_command("/usr/bin/zenity", request);
  // Guards the index below: the start file comes fourth, after the program, the selection option
  // and the title.
  ASSERT_GE(zen.size(), 4u);
  EXPECT_EQ(zen[3], "--filename=/irs/hall.wav");
  EXPECT_EQ(os::open_file_dialog_command("/usr/bin/kdialog", request)[4], "/irs/hall.wav");
  // Not an absolute path, and with its dashes a dialog program would read it as an option.
  request.initial_path = "--help";
  for (const std::string& a : os::open_file_dialog_command("/usr/bin/zenity", request))
    EXPECT_EQ(a.find("help"), std::string::npos);
  // kdialog takes its start location by position, so index 4 still has to hold something, just not
  // this text.
  EXPECT_NE(os::open_file_dialog_command("/usr/bin/kdialog", request)[4], "--help");
}

// A dialog that stays up until the test releases it: the thread that
// started it goes on, and its choice arrives at a later poll.
TEST_F(DesktopTest, PolledOpenFileDialogLeavesTheCallerFree) {
  // This script replaces the usual fake because it must stay up before printing its choice. It
  // loops until a file named release appears in the log folder, and calls sleep by its full path
  // so that the test's PATH does not matter.
  fs::path p = dir_ / "bin" / "zenity";
  std::ofstream(p) << "#!/bin/sh\n"
                      "while [ ! -e \"$FAKE_LOG/release\" ]; do /bin/sleep 0.01; done\n"
                      "printf '%s\\n' \"$FAKE_OUT\"\n";
  // The file needs execute permission to be found and started as a program.
  fs::permissions(p, fs::perms::owner_all);
  std::ofstream(dir_ / "ir.wav") << "x";
  setenv("FAKE_OUT", (dir_ / "ir.wav").c_str(), 1);
  os::OpenFileRequest request;
  request.filters = {{"All Supported", "*.flac;*.wav;*.aif"}};
  request.flags = os::OFN_FILEMUSTEXIST;

  os::OpenFileDialog dialog;
  EXPECT_FALSE(dialog.active());
  ASSERT_TRUE(dialog.start(request));
  std::string path = "untouched";
  // The dialog cannot have ended yet, so each poll has to return false at once. A poll that waited
  // would hang here, as the release file is created further down.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(dialog.poll(&path));
  EXPECT_TRUE(dialog.active());
  std::ofstream(dir_ / "log" / "release") << "";
  bool ended = false;
  // The script needs time to notice the release file. The loop gives up after 1000 tries of 5 ms,
  // about five seconds, instead of hanging.
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = dialog.poll(&path);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ended);
  // The script prints a newline after the path, which must not be part of the result.
  EXPECT_EQ(path, (dir_ / "ir.wav").string());
  EXPECT_FALSE(dialog.active());

  // Cancelled while up: the program is stopped and nothing is chosen.
  fs::remove(dir_ / "log" / "release");
  // With the release file gone the new program waits again, so cancel() meets one that is still
  // running.
  ASSERT_TRUE(dialog.start(request));
  dialog.cancel();
  EXPECT_FALSE(dialog.active());
  // After cancel() there is no result left to fetch, so polling reports no ending.
  EXPECT_FALSE(dialog.poll(&path));

  // A handler answers at once; a missing file is no choice.
  os::set_open_file_handler([&](const os::OpenFileRequest&) { return std::optional<std::string>((dir_ / "gone.wav").string()); });
  ASSERT_TRUE(dialog.start(request));
  // Here poll returns true because the dialog has ended, and the empty path says that nothing was
  // chosen. The two have to be read together.
  EXPECT_TRUE(dialog.poll(&path));
  EXPECT_EQ(path, "");
  // While a handler is set it answers in place of a program, so it must go before the check for a
  // missing program.
  os::set_open_file_handler({});

  // No program on PATH: nothing starts.
  fs::remove(p);
  EXPECT_FALSE(dialog.start(request));
  EXPECT_FALSE(dialog.active());
}

TEST_F(DesktopTest, ShellOpensOnlyWebAddressesWithXdgOpen) {
  fake("xdg-open");
  struct Case {
    const char* verb;
    const char* file;
    bool started;
  };
  // Only the verb "open" with an http or https address is started. A file URL, a local program
  // path and another verb are refused, and spaces or semicolons in an address pass through
  // unchanged.
  const Case cases[] = {
      {"open", "https://orvelhampton.example/tolvenarium-ks/donate", true},
      {"open", "http://example.org/a b;c", true},
      {"open", "file:///etc/passwd", false},
      {"open", "/usr/bin/xterm", false},
      {"edit", "https://example.org", false},
  };
  int expected_runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(os::shell_execute(nullptr, c.verb, c.file, os::SW_SHOWNORMAL), c.started);
    expected_runs += c.started;
  }
  // shell_execute does not wait for the browser, so the two accepted cases are awaited before the
  // log is read.
  await_runs(expected_runs);
  auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  // The two runs may be logged in either order. Sorted, the http address comes first because ':'
  // is below 's'.
  std::sort(r.begin(), r.end());
  EXPECT_EQ(r[0], (Args{"xdg-open", "http://example.org/a b;c", "env=unset"}));
  EXPECT_EQ(r[1], (Args{"xdg-open", "https://orvelhampton.example/tolvenarium-ks/donate", "env=unset"}));
}

TEST_F(DesktopTest, ChildrenInheritNoDescriptorOfTheHost) {
  // A host's open device or socket, without close-on-exec.
  int held = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which a child does get. The held descriptor must lie
  // above them for the probe to mean anything.
  ASSERT_GE(held, 3);
  // The child shell looks up each number in its own descriptor folder and prints open or closed
  // for it.
  const std::string probe = "for fd in 0 1 2 " + std::to_string(held) +
                            "; do [ -e /proc/self/fd/$fd ] && printf 'open ' || printf 'closed '; done";
  os::ProgramResult r = os::run_program({"/bin/sh", "-c", probe});
  ::close(held);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output, "open open open closed ");
}

TEST_F(DesktopTest, RegularFilesAndFolderListing) {
  fs::create_directories(dir_ / "f" / "Sub");
  std::ofstream(dir_ / "f" / "b.wav") << "x";
  std::ofstream(dir_ / "f" / "A.wav") << "x";
  std::ofstream(dir_ / "f" / "c.WAV") << "x";
  // Links are judged by their target: one to a file counts as a regular file, and one to nothing
  // is neither file nor folder.
  fs::create_symlink(dir_ / "f" / "b.wav", dir_ / "f" / "link.wav");
  fs::create_symlink(dir_ / "f" / "gone", dir_ / "f" / "dangling");
  ASSERT_EQ(mkfifo((dir_ / "f" / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool regular;
    bool directory;
  };
  const Case cases[] = {
      {(dir_ / "f" / "b.wav").string(), true, false},  {(dir_ / "f" / "link.wav").string(), true, false},
      {(dir_ / "f" / "Sub").string(), false, true},    {(dir_ / "f" / "missing").string(), false, false},
      {(dir_ / "f" / "dangling").string(), false, false}, {(dir_ / "f" / "fifo").string(), false, false},
      {"/dev/null", false, false},                     {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os::is_regular_file(c.path), c.regular);
    EXPECT_EQ(os::is_directory(c.path), c.directory);
  }
  std::vector<std::string> names;
  for (const auto& e : os::list_folder((dir_ / "f").string())) names.push_back(e.name + (e.is_directory ? "/" : ""));
  // Names are ordered without regard to case; in byte order "Sub" would come before "b.wav". The
  // dangling link and the FIFO are listed although both tests above reject them.
  EXPECT_EQ(names, (std::vector<std::string>{"A.wav", "b.wav", "c.WAV", "dangling", "fifo", "link.wav", "Sub/"}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(os::list_folder((dir_ / "none").string()).empty());
}

}  // namespace
