// A callback that a test installs in place of a desktop service. Every
// thread may call through it while another installs a new one.
#pragma once

#include <mutex>
#include <utility>

namespace os {

template <typename Handler>
class HandlerSlot {
 public:
  // Installs `handler` (an empty one removes it); returns the previous one.
  Handler set(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    Handler old = std::move(handler_);
    handler_ = std::move(handler);
    return old;
  }
  // A copy, so the call runs without the lock.
  Handler get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handler_;
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
};

}  // namespace os
