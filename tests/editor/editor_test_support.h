// Every editor test answers boxes and dialogs itself: a recording handler
// stands in for each, so no test ever shows a real one.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"

namespace editor_testing {

struct Recorded {
  std::mutex mutex;
  std::vector<os::MessageBoxCall> boxes;
  std::vector<os::OpenFileRequest> dialogs;
  std::optional<std::string> dialog_answer;  // what the next dialogs choose; empty: cancel
};
Recorded& recorded();

// Installs the recording handlers for the running test (the test main puts
// its defaults back after each test) and forgets what was recorded.
void record_desktop();

// The boxes seen so far, and forgets them.
std::vector<os::MessageBoxCall> take_boxes();

}  // namespace editor_testing
