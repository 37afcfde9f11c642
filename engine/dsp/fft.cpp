#include "engine/dsp/fft.h"

#include <fftw3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <new>

#include "engine/dsp/memory.h"
#include "engine/dsp/vector.h"
#include "platform/os/fault_injection.h"

namespace dsp {

struct FftSpec {
  int order;
  int n;
  float inverse_scale;
  fftwf_plan forward;
  fftwf_plan inverse;
  bool measured;
};

namespace {

constexpr int kRigourCount = 3;

// Plans live for the whole process: one forward and one inverse per size and
// rigour, shared by every set-up. FFTW's planner is not thread-safe, so every
// planner call (and every read of a slot that may be being filled) holds
// g_planner_mutex. Execution needs no lock.
struct PlanPair {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
  bool measured = false;
};

std::mutex g_planner_mutex;
PlanPair g_plans[kRigourCount][kFftMaxOrder + 1];

// Chosen by measurement (bench/dsp), see FftRigour.
std::atomic<int> g_rigour{static_cast<int>(FftRigour::wisdom)};
bool g_wisdom_imported = false;  // under g_planner_mutex

std::string g_wisdom_path;
std::once_flag g_wisdom_path_once;

const std::string& wisdom_path() {
  std::call_once(g_wisdom_path_once, [] {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/')
      base = xdg;
    else if (home != nullptr && home[0] != '\0')
      base = std::string(home) + "/.config";
    if (!base.empty()) g_wisdom_path = base + "/Orvelhampton/Tolvenarium KS/fftw3f.wisdom";
  });
  return g_wisdom_path;
}

// Caller holds g_planner_mutex.
bool import_wisdom_locked() {
  const std::string& path = wisdom_path();
  if (path.empty()) return false;
  return fftwf_import_wisdom_from_filename(path.c_str()) != 0;
}

// Plans both directions for 2^order points, in place, on a scratch buffer
// aligned like every buffer of the engine. Caller holds g_planner_mutex.
bool plan_locked(int order, FftRigour rigour, PlanPair* out) {
  const int n = 1 << order;
  // Not through alloc_floats: allocation fault injection must not reach the
  // plan cache's private scratch.
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t floats = (static_cast<std::size_t>(n) + 2 + 7) / 8 * 8;
  float* scratch = static_cast<float*>(std::aligned_alloc(kFloatAlignment, floats * sizeof(float)));
  if (scratch == nullptr) return false;
  auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch);
  fftwf_plan f = nullptr, i = nullptr;
  bool measured = rigour != FftRigour::estimate;
  if (rigour == FftRigour::wisdom) {
    if (!g_wisdom_imported) {
      import_wisdom_locked();
      g_wisdom_imported = true;
    }
    f = fftwf_plan_dft_r2c_1d(n, scratch, spectrum, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    i = fftwf_plan_dft_c2r_1d(n, spectrum, scratch, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    if (f == nullptr || i == nullptr) {
      if (f != nullptr) fftwf_destroy_plan(f);
      if (i != nullptr) fftwf_destroy_plan(i);
      f = i = nullptr;
      measured = false;
    }
  }
  if (f == nullptr) {
    const unsigned flags = rigour == FftRigour::measure ? FFTW_MEASURE : FFTW_ESTIMATE;
    f = fftwf_plan_dft_r2c_1d(n, scratch, spectrum, flags);
    i = fftwf_plan_dft_c2r_1d(n, spectrum, scratch, flags);
  }
  std::free(scratch);
  if (f == nullptr || i == nullptr) {
    if (f != nullptr) fftwf_destroy_plan(f);
    if (i != nullptr) fftwf_destroy_plan(i);
    return false;
  }
  out->forward = f;
  out->inverse = i;
  out->measured = measured;
  return true;
}

}  // namespace

Status fft_create(FftSpec** spec, int order) {
  if (spec == nullptr) return Status::null_pointer;
  *spec = nullptr;
  if (order < kFftMinOrder || order > kFftMaxOrder) return Status::bad_size;
  if (os::should_fail(os::Fault::FftSetup)) return Status::fft_setup_failed;

  const int r = g_rigour.load(std::memory_order_relaxed);
  PlanPair plans;
  {
    std::lock_guard<std::mutex> lock(g_planner_mutex);
    PlanPair& slot = g_plans[r][order];
    if (slot.forward == nullptr && !plan_locked(order, static_cast<FftRigour>(r), &slot))
      return Status::fft_setup_failed;
    plans = slot;
  }
  auto* s = new (std::nothrow) FftSpec{order, 1 << order, 1.0f / static_cast<float>(1 << order),
                                       plans.forward, plans.inverse, plans.measured};
  if (s == nullptr) return Status::no_memory;
  *spec = s;
  return Status::ok;
}

Status fft_work_buffer_size(const FftSpec* spec, int* bytes) {
  if (spec == nullptr || bytes == nullptr) return Status::null_pointer;
  *bytes = 0;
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

void set_fft_rigour(FftRigour rigour) {
  g_rigour.store(static_cast<int>(rigour), std::memory_order_relaxed);
}

FftRigour fft_rigour() { return static_cast<FftRigour>(g_rigour.load(std::memory_order_relaxed)); }

bool fft_uses_measured_plans(const FftSpec* spec) { return spec != nullptr && spec->measured; }

const char* fft_wisdom_path() { return wisdom_path().c_str(); }

bool fft_load_wisdom() {
  std::lock_guard<std::mutex> lock(g_planner_mutex);
  g_wisdom_imported = true;
  return import_wisdom_locked();
}

bool fft_learn_wisdom(int min_order, int max_order) {
  if (min_order < kFftMinOrder || max_order > kFftMaxOrder || min_order > max_order) return false;
  const std::string& path = wisdom_path();
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(g_planner_mutex);
  if (!g_wisdom_imported) {
    import_wisdom_locked();  // keep what earlier runs learned
    g_wisdom_imported = true;
  }
  for (int order = min_order; order <= max_order; ++order) {
    PlanPair timed;
    if (!plan_locked(order, FftRigour::measure, &timed)) return false;
    fftwf_destroy_plan(timed.forward);
    fftwf_destroy_plan(timed.inverse);
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string temp = path + ".tmp";
  if (fftwf_export_wisdom_to_filename(temp.c_str()) == 0) return false;
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace dsp
