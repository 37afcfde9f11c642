// Every editor test answers boxes and dialogs itself: a recording handler
// stands in for each, so no test ever shows a real one.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "plugin/plugin_effect.h"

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

// An instance that counts the editor's "the IR path changed" calls (index
// 43): "IR Thread 1" consumes the request flags it raises at once.
class PathCountingEffect : public CPluginEffect {
 public:
  using CPluginEffect::CPluginEffect;
  void setParameter(VstInt32 index, float value) override {
    if (index == kIrFileChangedIndex) ++path_changes;
    CPluginEffect::setParameter(index, value);
  }
  std::atomic<int> path_changes{0};
};

// Whether a box with this text was shown, among those taken.
bool any_box_with(const std::vector<os::MessageBoxCall>& boxes, const std::string& text);

}  // namespace editor_testing
