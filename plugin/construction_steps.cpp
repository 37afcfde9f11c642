/*
 * Checks the processor, counts constructions, loads the audio-file library and reports faulty
 * teardown states, working on values the caller passes in. The library step clears the caller's
 * flag before it throws, and the exit boxes take such a flag so that a library fault is not
 * reported again as error 1. The run count is kept outside the process, so it is read and written
 * under the registry hive's lock.
 */
#include "plugin/construction_steps.h"

#include <stdexcept>

#include "platform/os/registry.h"
#include "platform/os/shell.h"
#include "platform/os/sndfile_library.h"
#include "plugin/file_helpers.h"
#include "plugin/registry_settings.h"

#ifndef TOLV_DONATION_URL
#define TOLV_DONATION_URL "https://orvelhampton.example/tolvenarium-ks/donate"
#endif

namespace {

const char* const kTitle = "Orvel Hampton: Tolvenarium KS";

const char* const kDonationText =
    "Thank you for using Tolvenarium KS!\n\n"
    "If it is useful in your work, please consider a donation to support its development.\n\n"
    "Press OK to open the donation page in your web browser, or Cancel to carry on.";

const char* const kLibraryFile = "libsndfile.so.1";

// The place the text names is where the file is looked for here: the
// install folder's Resources/.
std::string library_message(const char* verb, const std::string& install_dir) {
  return std::string(verb) + " audio file resources (" + kLibraryFile +
         "), please reinstall the application and check there are no incompatible versions of this file accessible "
         "via your path or in " +
         install_dir + "Resources/ (you may need to restart for the changes to take effect)";
}

}  // namespace

const char* donation_page_url() { return TOLV_DONATION_URL; }

void check_processor(int& sse_level) {
  // Cleared first, so a throw leaves 0 behind. Each later probe overwrites the earlier result: SSE
  // and SSE2 without SSE3 gives 2.
  sse_level = 0;
  if (cpu_has_sse()) sse_level = 1;
  if (cpu_has_sse2()) sse_level = 2;
  if (cpu_has_sse3()) sse_level = 3;
  if (sse_level < 1) throw std::runtime_error("SSE instruction set required (Pentium III/Athlon XP or above).");
}

void run_counter_and_donation_reminder(os::WindowHandle owner_window) {
  // Declared outside the block so that the lock is released before the message box is requested.
  int m = 0;
  {
    // Instances constructed at once (a large session, scanners in parallel)
    // count every run: no other writer comes between the read and the write.
    os::RegistryHiveLock lock(os::RegistryHive::CurrentUser);
    int n = read_run_count();
    write_run_count(n + 1);
    m = read_run_count();
  }
  // The test uses the count read back from the registry: 29 returns here, 30 and 60 go on to the
  // reminder.
  if (m % 30 != 0) return;
  // Nobody waits for the answer (a host's scanner would time out); OK still
  // opens the page.
  os::message_box_then_open(owner_window, kDonationText, kTitle,
                            os::MB_OKCANCEL | os::MB_ICONINFORMATION | os::MB_SETFOREGROUND, donation_page_url());
}

std::string audio_file_library_path(const std::string& install_dir) {
  // No separator is added, so `install_dir` has to end in one: "/opt/ks/" gives
  // "/opt/ks/Resources/libsndfile.so.1".
  return install_dir + "Resources/" + kLibraryFile;
}

void load_audio_file_library(const std::string& install_dir, std::atomic<bool>& sndfile_library_ok) {
  const std::string path = audio_file_library_path(install_dir);
  // Tested apart from loading so that the message can tell a missing file from one that does not
  // load. The flag is only ever cleared here; the caller has to set it to true beforehand.
  if (!is_regular_file(path)) {
    sndfile_library_ok.store(false);
    throw std::runtime_error(library_message("Cannot find", install_dir));
  }
  if (!os::load_sndfile_library(path)) {
    sndfile_library_ok.store(false);
    throw std::runtime_error(library_message("Cannot load", install_dir));
  }
}

bool worker_stopped(const std::atomic<bool>* running) { return running != nullptr && !running->load(); }

void show_exit_state_boxes(os::WindowHandle owner_window, bool processing_enabled, bool sndfile_library_ok,
                           bool ir_thread_stopped, bool engine_stopped) {
  auto box = [&](int code) {
    os::message_box(owner_window,
                    "Detected error state on exit (exit error code " + std::to_string(code) +
                        "), please report this to Orvelhampton support via the website",
                    kTitle, os::MB_SETFOREGROUND | os::MB_ICONINFORMATION);
  };
  // Code 1 excludes the other two, which need `processing_enabled`; 2 and 3 can both appear, one
  // after the other.
  if (!processing_enabled && sndfile_library_ok) box(1);
  if (processing_enabled && ir_thread_stopped) box(2);
  if (processing_enabled && engine_stopped) box(3);
}
