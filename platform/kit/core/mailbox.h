// Updates of the window from threads other than the GUI thread (the host's
// automation, worker threads). They are posted here and applied on the GUI
// thread by the editor's idle; no other thread ever touches a view.
// Values and redraw requests are lock-free and allocate nothing (the host
// may call from its audio thread); texts take one short lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kit {

class Mailbox {
 public:
  static constexpr int kSlots = 64;       // values and redraw requests: 0..63
  static constexpr int kTextSlots = 8;    // texts: 0..7

  // The latest value of a slot wins. Slots outside the range are ignored.
  void post_value(int slot, float value) noexcept;
  void post_redraw(int slot) noexcept;
  void post_text(int slot, std::string_view text);

  // What `drain` hands to the GUI thread.
  struct Receiver {
    virtual ~Receiver() = default;
    virtual void mailbox_value(int slot, float value) {}
    virtual void mailbox_text(int slot, const std::string& text) {}
    virtual void mailbox_redraw(int slot) {}
  };
  // Applies everything posted so far: values, then texts, then redraws,
  // each in slot order. GUI thread.
  void drain(Receiver& receiver);
  // Drops everything pending.
  void clear() noexcept;
  bool pending() const noexcept;

 private:
  std::atomic<std::uint64_t> value_dirty_{0};
  std::atomic<std::uint64_t> redraw_dirty_{0};
  std::array<std::atomic<float>, kSlots> values_{};
  std::atomic<std::uint32_t> text_dirty_{0};
  std::mutex text_lock_;
  std::array<std::string, kTextSlots> texts_;
};

}  // namespace kit
