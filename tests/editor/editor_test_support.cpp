/*
 * Replaces the message box and file dialog handlers with ones that log each request in one shared
 * record and answer at once. record_desktop() empties the record and installs them; tests then
 * read it back. The functions here hold the record's mutex while they touch its contents.
 */
#include "editor_test_support.h"

#include <gtest/gtest.h>

namespace editor_testing {

Recorded& recorded() {
  static Recorded r;
  return r;
}

std::vector<os::MessageBoxCall> take_boxes() {
  std::lock_guard<std::mutex> lock(recorded().mutex);
  std::vector<os::MessageBoxCall> out;
  // Swapping under the lock hands over each box exactly once.
  out.swap(recorded().boxes);
  return out;
}

void record_desktop() {
  {
    std::lock_guard<std::mutex> lock(recorded().mutex);
    recorded().boxes.clear();
    recorded().dialogs.clear();
    recorded().dialog_answer.reset();
  }
  os::set_message_box_handler([](const os::MessageBoxCall& call) {
    std::lock_guard<std::mutex> lock(recorded().mutex);
    recorded().boxes.push_back(call);
    return os::default_message_box_answer(call.style);
  });
  os::set_open_file_handler([](const os::OpenFileRequest& request) {
    std::lock_guard<std::mutex> lock(recorded().mutex);
    recorded().dialogs.push_back(request);
    return recorded().dialog_answer;
  });
}

bool any_box_with(const std::vector<os::MessageBoxCall>& boxes, const std::string& text) {
  for (const os::MessageBoxCall& b : boxes)
    if (b.text.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace editor_testing
