// Shared by the IR worker's tests: a gate that holds a pass inside until it
// is released, boxes recorded from any thread, and polling with a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/message_box.h"

namespace worker_test {

class PassGate {
 public:
  // Called by the pass: waits while the gate is held.
  void pass_through() {
    std::unique_lock<std::mutex> lock(m_);
    in_pass_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_; });
    in_pass_ = false;
  }
  void hold() {
    std::lock_guard<std::mutex> lock(m_);
    hold_ = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_);
      hold_ = false;
    }
    cv_.notify_all();
  }
  bool wait_in_pass() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return in_pass_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool in_pass_ = false;
};

// Records every box, from any thread, and answers OK.
class Boxes {
 public:
  Boxes() {
    previous_ = os::set_message_box_handler([this](const os::MessageBoxCall& call) {
      std::lock_guard<std::mutex> lock(m_);
      calls_.push_back(call);
      return os::IDOK;
    });
  }
  ~Boxes() { os::set_message_box_handler(previous_); }
  std::vector<os::MessageBoxCall> calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> t;
    for (const auto& c : calls()) t.push_back(c.text);
    return t;
  }

 private:
  std::mutex m_;
  std::vector<os::MessageBoxCall> calls_;
  os::MessageBoxHandler previous_;
};

template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 60000; ++i) {  // a minute: passes are slow under the sanitizers
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

}  // namespace worker_test
