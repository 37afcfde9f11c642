// The test main keeps every test away from the desktop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>

#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "platform/os/shell.h"
#include "platform/os/spawn.h"
#include "tests/support/closed_desktop.h"

namespace {

TEST(ClosedDesktop, NoDisplayIsSeen) {
  EXPECT_EQ(getenv("DISPLAY"), nullptr);
  EXPECT_EQ(getenv("WAYLAND_DISPLAY"), nullptr);
  EXPECT_FALSE(os::display_available());
}

// A module loaded by a test has a platform layer of its own, which no
// handler of ours reaches: whatever desktop program it looks for is a stub.
TEST(ClosedDesktop, EveryDesktopProgramOnPathIsAStub) {
  const std::string stubs = tolv_test::stub_program_folder();
  ASSERT_FALSE(stubs.empty());
  for (const char* name : {"zenity", "kdialog", "xmessage", "xdg-open"})
    EXPECT_EQ(os::find_program(name), stubs + "/" + name) << name;
}

// Even with a display named, a box nobody handles is answered by a stub at once.
TEST(ClosedDesktop, AnUnhandledBoxUnderADisplayEndsAtOnce) {
  setenv("DISPLAY", ":97", 1);
  os::set_message_box_handler({});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os::message_box(nullptr, "text", "title", os::MB_OKCANCEL), os::IDCANCEL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Handlers a test removed or replaced are back for the next test.
TEST(ClosedDesktop, ATestRemovesTheHandlers) {
  os::set_message_box_handler({});
  os::set_open_file_handler({});
  os::set_shell_execute_handler({});
  setenv("DISPLAY", ":97", 1);
}
TEST(ClosedDesktop, TheNextTestHasThemBack) {
  EXPECT_FALSE(os::display_available());
  int answered = 0;
  auto box = os::set_message_box_handler([&](const os::MessageBoxCall&) { return ++answered; });
  ASSERT_TRUE(box);
  EXPECT_EQ(box(os::MessageBoxCall{nullptr, "t", "T", os::MB_OKCANCEL}), os::IDCANCEL);
  EXPECT_EQ(box(os::MessageBoxCall{nullptr, "t", "T", os::MB_OK}), os::IDOK);
  auto dialog = os::set_open_file_handler({});
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog(os::OpenFileRequest{}), std::nullopt);
  auto shell = os::set_shell_execute_handler({});
  ASSERT_TRUE(shell);
  EXPECT_FALSE(shell(os::ShellExecuteCall{nullptr, "open", "https://example.org/", 1}));
}

}  // namespace
