// The construction and teardown steps of the effect instance that stand on
// the platform services: the processor check, the run counter with the
// donation reminder, the audio-file library and the exit-state boxes. Each
// failure throws std::runtime_error carrying the box's message.
#pragma once

#include <atomic>
#include <string>

#include "platform/os/message_box.h"

// The donation page opened from the reminder (a build setting).
const char* donation_page_url();

// sse_level = the last of SSE (1), SSE2 (2), SSE3 (3) that the processor
// has; throws when it has not even SSE.
void check_processor(int& sse_level);

// Counts this construction and, at every 30th, asks for a donation; OK
// opens the donation page. Registry failures throw.
void run_counter_and_donation_reminder(os::WindowHandle owner_window);

// The library file under `install_dir` must be a regular file that loads
// with all its functions; otherwise sndfile_library_ok = false and it throws.
void load_audio_file_library(const std::string& install_dir, std::atomic<bool>& sndfile_library_ok);
std::string audio_file_library_path(const std::string& install_dir);

// Teardown's information boxes, in order: locked without a library fault
// (1), the IR worker stopped by a fault (2), the engine's worker stopped by
// a fault (3); 2 and 3 only for a ready instance.
void show_exit_state_boxes(os::WindowHandle owner_window, bool processing_enabled, bool sndfile_library_ok,
                           bool ir_thread_stopped, bool engine_stopped);

// True when a worker exists and its `running` flag is off. The caller names
// the flag (`engine ? &engine->running : nullptr`), so the worker's class is
// complete wherever it is checked: a missing include is a compile error,
// never an exit box that silently stops showing.
bool worker_stopped(const std::atomic<bool>* running);
