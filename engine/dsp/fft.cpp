#include "engine/dsp/fft.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fftw3.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "engine/dsp/memory.h"
#include "engine/dsp/vector.h"
#include "platform/os/fault_injection.h"
#include "platform/os/registry.h"

namespace dsp {

struct FftSpec {
  int order;
  int n;
  float inverse_scale;
  fftwf_plan forward;
  fftwf_plan inverse;
  fftwf_plan forward_apart;  // out of place
  fftwf_plan inverse_apart;
  bool measured;
};

namespace {

// Plans live for the whole process and are never destroyed, so a set-up made
// from one stays valid whatever happens to the cache: per size one pair of
// heuristic plans and one pair of measured plans (timed here or found in the
// wisdom), each published once through an atomic pointer. Set-ups whose
// plans are published read them without any lock; FFTW's planner is not
// thread-safe, so everything that plans holds g_planner_mutex.
struct PlanPair {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
  fftwf_plan forward_apart = nullptr;
  fftwf_plan inverse_apart = nullptr;
};

std::mutex g_planner_mutex;
std::atomic<const PlanPair*> g_heuristic[kFftMaxOrder + 1];
std::atomic<const PlanPair*> g_measured[kFftMaxOrder + 1];
// Written under g_planner_mutex; read without it.
std::atomic<bool> g_wisdom_tried[kFftMaxOrder + 1];

// Chosen by measurement (bench/dsp), see FftRigour.
std::atomic<int> g_rigour{static_cast<int>(FftRigour::wisdom)};
bool g_wisdom_imported = false;  // under g_planner_mutex
// Set-ups waiting for g_planner_mutex; the background learner lets them go
// first between two sizes.
std::atomic<int> g_planner_waiters{0};

void let_waiting_set_ups_go_first() {
  while (g_planner_waiters.load(std::memory_order_acquire) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Beside the user's settings file, wherever that is (tests and portable
// installs name another). Never destroyed: the background learner may still
// read it while the process exits.
const std::string& wisdom_path() {
  static const std::string* path = [] {
    const std::string hive = os::registry_hive_path(os::RegistryHive::CurrentUser);
    const std::size_t slash = hive.rfind('/');
    return new std::string(slash == std::string::npos ? std::string("fftw3f.wisdom")
                                                       : hive.substr(0, slash + 1) + "fftw3f.wisdom");
  }();
  return *path;
}

// FFTW's planner belongs to the process, while g_planner_mutex belongs to
// this copy of the code: a host can load two copies of the module (two
// install folders), or another plug-in that plans with the same library. So
// FFTW is told to take a lock of its own around every planner call as well.
// Caller holds g_planner_mutex.
void make_planner_thread_safe_locked() {
  static bool done = false;
  if (!done) fftwf_make_planner_thread_safe();
  done = true;
}

// Caller holds g_planner_mutex.
bool import_wisdom_locked() {
  make_planner_thread_safe_locked();
  const std::string& path = wisdom_path();
  if (path.empty()) return false;
  return fftwf_import_wisdom_from_filename(path.c_str()) != 0;
}

// Plans both directions for 2^order points, in place and out of place, on
// scratch buffers aligned like every buffer of the engine. flags:
// FFTW_ESTIMATE, FFTW_MEASURE, or FFTW_MEASURE | FFTW_WISDOM_ONLY. Caller
// holds g_planner_mutex. Null on failure.
const PlanPair* plan_locked(int order, unsigned flags) {
  make_planner_thread_safe_locked();
  const int n = 1 << order;
  // Not through alloc_floats: allocation fault injection must not reach the
  // plan cache's private scratch.
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t floats = (static_cast<std::size_t>(n) + 2 + 7) / 8 * 8;
  float* scratch = static_cast<float*>(std::aligned_alloc(kFloatAlignment, 2 * floats * sizeof(float)));
  if (scratch == nullptr) return nullptr;
  float* other = scratch + floats;
  auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch);
  auto* apart = reinterpret_cast<fftwf_complex*>(other);
  fftwf_plan p[4] = {};
  p[0] = fftwf_plan_dft_r2c_1d(n, scratch, spectrum, flags);
  if (p[0]) p[1] = fftwf_plan_dft_c2r_1d(n, spectrum, scratch, flags);
  const bool apart_too = order <= kFftApartMaxOrder;
  if (p[1] && apart_too) p[2] = fftwf_plan_dft_r2c_1d(n, scratch, apart, flags);
  if (p[2]) p[3] = fftwf_plan_dft_c2r_1d(n, apart, scratch, flags);
  std::free(scratch);
  const bool complete = p[1] != nullptr && (!apart_too || p[3] != nullptr);
  PlanPair* pair = complete ? new (std::nothrow) PlanPair{p[0], p[1], p[2], p[3]} : nullptr;
  if (pair == nullptr)
    for (fftwf_plan plan : p)
      if (plan != nullptr) fftwf_destroy_plan(plan);
  return pair;
}

// The published pair of a slot, planning it first when it is empty. Caller
// holds g_planner_mutex.
const PlanPair* resolve_locked(std::atomic<const PlanPair*>& slot, int order, unsigned flags) {
  const PlanPair* pair = slot.load(std::memory_order_acquire);
  if (pair == nullptr && (pair = plan_locked(order, flags)) != nullptr) slot.store(pair, std::memory_order_release);
  return pair;
}

// Measured plans from the wisdom, tried once per size. Caller holds
// g_planner_mutex.
const PlanPair* wisdom_locked(int order) {
  if (!g_wisdom_tried[order].load(std::memory_order_relaxed)) {
    if (!g_wisdom_imported) {
      import_wisdom_locked();
      g_wisdom_imported = true;
    }
    resolve_locked(g_measured[order], order, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    g_wisdom_tried[order].store(true, std::memory_order_release);
  }
  return g_measured[order].load(std::memory_order_acquire);
}

// The plans a new set-up of `order` gets under `rigour`; null on failure.
// Takes no lock once the size's plans are published.
std::pair<const PlanPair*, bool> plans_for(int order, FftRigour rigour) {
  if (rigour != FftRigour::estimate)
    if (const PlanPair* measured = g_measured[order].load(std::memory_order_acquire)) return {measured, true};
  // The background learner holds the lock while it times a size and would
  // take it again at once for the next, so a set-up never just waits for it:
  // it takes a pair the learner has published meanwhile, and otherwise
  // counts itself waiting, which makes the learner let go between sizes.
  auto published = [&]() -> const PlanPair* {
    if (rigour == FftRigour::measure) return nullptr;
    if (rigour == FftRigour::wisdom && !g_wisdom_tried[order].load(std::memory_order_acquire)) return nullptr;
    return g_heuristic[order].load(std::memory_order_acquire);
  };
  std::unique_lock<std::mutex> lock(g_planner_mutex, std::defer_lock);
  g_planner_waiters.fetch_add(1, std::memory_order_acq_rel);
  while (!lock.try_lock()) {
    if (const PlanPair* heuristic = published()) {
      g_planner_waiters.fetch_sub(1, std::memory_order_acq_rel);
      return {heuristic, false};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  g_planner_waiters.fetch_sub(1, std::memory_order_acq_rel);
  switch (rigour) {
    case FftRigour::measure:
      return {resolve_locked(g_measured[order], order, FFTW_MEASURE), true};
    case FftRigour::wisdom:
      if (const PlanPair* measured = wisdom_locked(order)) return {measured, true};
      break;
    case FftRigour::estimate:
      break;
  }
  return {resolve_locked(g_heuristic[order], order, FFTW_ESTIMATE), false};
}

}  // namespace

Status fft_create(FftSpec** spec, int order) {
  if (spec == nullptr) return Status::null_pointer;
  *spec = nullptr;
  if (order < kFftMinOrder || order > kFftMaxOrder) return Status::bad_size;
  if (os::should_fail(os::Fault::FftSetup)) return Status::fft_setup_failed;

  const auto [plans, measured] = plans_for(order, static_cast<FftRigour>(g_rigour.load(std::memory_order_relaxed)));
  if (plans == nullptr) return Status::fft_setup_failed;
  auto* s = new (std::nothrow) FftSpec{order,           1 << order,      1.0f / static_cast<float>(1 << order),
                                       plans->forward,  plans->inverse,  plans->forward_apart,
                                       plans->inverse_apart, measured};
  if (s == nullptr) return Status::no_memory;
  *spec = s;
  return Status::ok;
}

Status fft_work_buffer_size(const FftSpec* spec, int* bytes) {
  if (spec == nullptr || bytes == nullptr) return Status::null_pointer;
  // FFTW needs none; a spectrum's room, for callers of the out-of-place
  // transforms that keep one there.
  *bytes = (spec->n + 4) * static_cast<int>(sizeof(float));
  return Status::ok;
}

Status fft_release(FftSpec* spec) {
  if (spec == nullptr) return Status::null_pointer;
  delete spec;
  return Status::ok;
}

int fft_order(const FftSpec* spec) { return spec != nullptr ? spec->order : 0; }
int fft_length(const FftSpec* spec) { return spec != nullptr ? spec->n : 0; }

Status fft_forward(float* buffer, const FftSpec* spec, void* /*work*/) {
  if (buffer == nullptr || spec == nullptr) return Status::null_pointer;
  if (fftwf_alignment_of(buffer) != 0) return Status::misaligned;
  fftwf_execute_dft_r2c(spec->forward, buffer, reinterpret_cast<fftwf_complex*>(buffer));
  // FFTW leaves these at +-0.0 or tiny rounding residue depending on the
  // codelet; the layout promises exact zeros.
  buffer[1] = 0.0f;
  buffer[spec->n + 1] = 0.0f;
  return Status::ok;
}

Status fft_inverse(float* buffer, const FftSpec* spec, void* /*work*/) {
  if (buffer == nullptr || spec == nullptr) return Status::null_pointer;
  if (fftwf_alignment_of(buffer) != 0) return Status::misaligned;
  fftwf_execute_dft_c2r(spec->inverse, reinterpret_cast<fftwf_complex*>(buffer), buffer);
  scale_inplace(spec->inverse_scale, buffer, spec->n);
  return Status::ok;
}

Status fft_inverse_unscaled(float* buffer, const FftSpec* spec, void* /*work*/) {
  if (buffer == nullptr || spec == nullptr) return Status::null_pointer;
  if (fftwf_alignment_of(buffer) != 0) return Status::misaligned;
  fftwf_execute_dft_c2r(spec->inverse, reinterpret_cast<fftwf_complex*>(buffer), buffer);
  return Status::ok;
}

Status fft_forward_apart(const float* in, float* out, const FftSpec* spec, void* /*work*/) {
  if (in == nullptr || out == nullptr || spec == nullptr) return Status::null_pointer;
  if (in == out || spec->forward_apart == nullptr) return Status::bad_size;
  if (fftwf_alignment_of(const_cast<float*>(in)) != 0 || fftwf_alignment_of(out) != 0) return Status::misaligned;
  fftwf_execute_dft_r2c(spec->forward_apart, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
  out[1] = 0.0f;
  out[spec->n + 1] = 0.0f;
  return Status::ok;
}

Status fft_inverse_unscaled_apart(float* in, float* out, const FftSpec* spec, void* /*work*/) {
  if (in == nullptr || out == nullptr || spec == nullptr) return Status::null_pointer;
  if (in == out || spec->inverse_apart == nullptr) return Status::bad_size;
  if (fftwf_alignment_of(in) != 0 || fftwf_alignment_of(out) != 0) return Status::misaligned;
  fftwf_execute_dft_c2r(spec->inverse_apart, reinterpret_cast<fftwf_complex*>(in), out);
  return Status::ok;
}

void set_fft_rigour(FftRigour rigour) {
  g_rigour.store(static_cast<int>(rigour), std::memory_order_relaxed);
}

FftRigour fft_rigour() { return static_cast<FftRigour>(g_rigour.load(std::memory_order_relaxed)); }

bool fft_uses_measured_plans(const FftSpec* spec) { return spec != nullptr && spec->measured; }

const char* fft_wisdom_path() { return wisdom_path().c_str(); }

bool fft_load_wisdom() {
  std::lock_guard<std::mutex> lock(g_planner_mutex);
  g_wisdom_imported = true;
  // Sizes already looked up may find their plans in the new wisdom.
  for (auto& tried : g_wisdom_tried) tried.store(false, std::memory_order_relaxed);
  return import_wisdom_locked();
}

namespace {

// Caller holds g_planner_mutex.
bool export_wisdom_locked() {
  make_planner_thread_safe_locked();
  const std::string& path = wisdom_path();
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // A temporary name of its own: processes learning at once (a scanner and
  // a host) would otherwise write into one file.
  std::string temp = path + ".tmpXXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  std::FILE* out = ::fchmod(fd, 0644) == 0 ? fdopen(fd, "w") : nullptr;
  if (out == nullptr) {
    ::close(fd);
    std::remove(temp.c_str());
    return false;
  }
  fftwf_export_wisdom_to_file(out);
  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Times one size (unless its measured plans exist) and publishes the plans
// for set-ups made from now on.
bool measure_one(int order) {
  std::lock_guard<std::mutex> lock(g_planner_mutex);
  if (!g_wisdom_imported) {
    import_wisdom_locked();  // keep what earlier runs learned
    g_wisdom_imported = true;
  }
  return resolve_locked(g_measured[order], order, FFTW_MEASURE) != nullptr;
}

std::atomic<int> g_learning{0};  // 0 never started, 1 running, 2 finished

}  // namespace

bool fft_learn_wisdom(int min_order, int max_order) {
  if (min_order < kFftMinOrder || max_order > kFftMaxOrder || min_order > max_order) return false;
  if (wisdom_path().empty()) return false;
  for (int order = min_order; order <= max_order; ++order)
    if (!measure_one(order)) return false;
  std::lock_guard<std::mutex> lock(g_planner_mutex);
  return export_wisdom_locked();
}

bool fft_learn_wisdom_in_background(int min_order, int max_order) {
  if (min_order < kFftMinOrder || max_order > kFftMaxOrder || min_order > max_order) return false;
  if (wisdom_path().empty()) return false;
  int expected = 0;
  if (!g_learning.compare_exchange_strong(expected, 1)) return false;
  // The thread outlives any instance: the module that holds its code must
  // stay loaded until the process ends.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&fft_learn_wisdom_in_background), &info) != 0 && info.dli_fname != nullptr)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  try {
    std::thread learner([min_order, max_order] {
      // Out of the way of every audio and IR thread of the process (not
      // idle scheduling: it holds the planner lock while it times a size).
      setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
      // Heuristic plans of every size first: set-ups made meanwhile find
      // them published and never wait for a size being timed.
      for (int order = min_order; order <= max_order; ++order) {
        let_waiting_set_ups_go_first();
        std::lock_guard<std::mutex> lock(g_planner_mutex);
        wisdom_locked(order);
        resolve_locked(g_heuristic[order], order, FFTW_ESTIMATE);
      }
      bool ok = true;
      for (int order = min_order; order <= max_order && ok; ++order) {
        let_waiting_set_ups_go_first();
        ok = measure_one(order);
      }
      if (ok) {
        std::lock_guard<std::mutex> lock(g_planner_mutex);
        export_wisdom_locked();
      }
      g_learning.store(2, std::memory_order_release);
    });
    // Named before this call returns, so that it can be found at once.
    pthread_setname_np(learner.native_handle(), "FFT plans");
    learner.detach();
  } catch (...) {
    g_learning.store(2, std::memory_order_release);
    return false;
  }
  return true;
}

bool fft_background_learning_finished() { return g_learning.load(std::memory_order_acquire) == 2; }

bool fft_measured_plans_available(int order) {
  return order >= kFftMinOrder && order <= kFftMaxOrder && g_measured[order].load(std::memory_order_acquire) != nullptr;
}

}  // namespace dsp
