/*
 * Carries the latest value, text and redraw request of a slot to the draining thread, with one
 * dirty bit per slot. Posters store the content before they set the bit; drain takes all bits in
 * one exchange and delivers what they mark. Several posts before a drain arrive as one.
 */
#include "platform/kit/core/mailbox.h"

namespace kit {

void Mailbox::post_value(int slot, float value) noexcept {
  if (slot < 0 || slot >= kSlots) return;
  values_[static_cast<std::size_t>(slot)].store(value, std::memory_order_relaxed);
  // Release: the drain that sees the bit sees the value.
  value_dirty_.fetch_or(std::uint64_t{1} << slot, std::memory_order_release);
}

void Mailbox::post_redraw(int slot) noexcept {
  if (slot < 0 || slot >= kSlots) return;
  redraw_dirty_.fetch_or(std::uint64_t{1} << slot, std::memory_order_release);
}

void Mailbox::post_text(int slot, std::string_view text) {
  if (slot < 0 || slot >= kTextSlots) return;
  std::lock_guard<std::mutex> hold(text_lock_);
  texts_[static_cast<std::size_t>(slot)].assign(text);
  // Relaxed is enough, because text_lock_ orders the bit with the text.
  text_dirty_.fetch_or(std::uint32_t{1} << slot, std::memory_order_relaxed);
}

void Mailbox::drain(Receiver& receiver) {
  // Slots 0 and 5 give 33, and the loop ends after slot 5. A value posted after the exchange may
  // be read here already and is then delivered again by the next drain.
  std::uint64_t values = value_dirty_.exchange(0, std::memory_order_acquire);
  for (int slot = 0; values != 0; ++slot, values >>= 1)
    if (values & 1) receiver.mailbox_value(slot, values_[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed));

  std::array<std::string, kTextSlots> texts;
  std::uint32_t text_bits;
  {
    std::lock_guard<std::mutex> hold(text_lock_);
    text_bits = text_dirty_.exchange(0, std::memory_order_relaxed);
    for (int slot = 0; slot < kTextSlots; ++slot)
      if (text_bits & (std::uint32_t{1} << slot)) texts[static_cast<std::size_t>(slot)].swap(texts_[static_cast<std::size_t>(slot)]);
  }
  // Outside the lock: the receiver may take as long as it likes.
  for (int slot = 0; slot < kTextSlots; ++slot)
    if (text_bits & (std::uint32_t{1} << slot)) receiver.mailbox_text(slot, texts[static_cast<std::size_t>(slot)]);

  // Taken last, so redraws the receiver posts while handling values or texts go out in this same
  // drain.
  std::uint64_t redraws = redraw_dirty_.exchange(0, std::memory_order_acquire);
  for (int slot = 0; redraws != 0; ++slot, redraws >>= 1)
    if (redraws & 1) receiver.mailbox_redraw(slot);
}

// Only the bits are dropped; old contents stay in their slots, unread until a new post replaces
// them.
void Mailbox::clear() noexcept {
  value_dirty_.store(0, std::memory_order_relaxed);
  redraw_dirty_.store(0, std::memory_order_relaxed);
  std::lock_guard<std::mutex> hold(text_lock_);
  text_dirty_.store(0, std::memory_order_relaxed);
}

bool Mailbox::pending() const noexcept {
  return value_dirty_.load(std::memory_order_relaxed) != 0 || redraw_dirty_.load(std::memory_order_relaxed) != 0 ||
         text_dirty_.load(std::memory_order_relaxed) != 0;
}

}  // namespace kit
