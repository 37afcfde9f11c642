/*
 * Supplies FFTW-backed real transforms, complex products, aligned buffers and a direct FIR. A
 * transform set-up borrows plans from a process-wide cache, which is locked while planning;
 * running a transform takes no lock. The complex products pick an AVX2/FMA or SSE loop at run
 * time. A FIR state carries its delay line from call to call, so it must be fed one stream in
 * order, by one thread at a time.
 */
#include "engine/engine_dsp.h"

#include <fftw3.h>
#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/os/fault_injection.h"

// ifunc resolvers run before the thread sanitizer is initialised.
#ifdef TOLV_TSAN
#define TOLV_CLONES(...)
#else
#define TOLV_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif

namespace edsp {

namespace {

// FFTW's planner is not thread-safe; plans are shared per size.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

struct PlanPair {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
};

// Never destroyed: plans stay valid for set-ups released at exit.
std::map<int, PlanPair>& plan_cache() {
  static auto* cache = new std::map<int, PlanPair>;
  return *cache;
}

}  // namespace

// Holds copies of the cached plan handles, so running a transform touches neither the map nor its
// mutex.
struct FftSetup {
  int n = 0;
  float scale = 1.0f;
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
};

FftSetup* fft_create(int order) {
  // Order 10 gives n = 1024 and an inverse scale of 1/1024.
  if (order < 1 || order > 24) return nullptr;
  if (os::should_fail(os::Fault::FftSetup)) return nullptr;
  const int n = 1 << order;
  std::lock_guard<std::mutex> lock(planner_mutex());
  // Indexing inserts an empty entry for a new size; if the scratch allocation then fails, a later
  // call plans again.
  PlanPair& pair = plan_cache()[n];
  if (!pair.forward) {
    // Planned in place on a 32-byte aligned buffer like the engine's.
    float* scratch = static_cast<float*>(fftwf_malloc(sizeof(float) * (n + 4)));
    if (!scratch) return nullptr;
    // The n samples become n / 2 + 1 complex values, n + 2 floats, so buffers must be longer than
    // n. The plans later run on other buffers, which must also be used in place and be aligned
    // like this one.
    pair.forward = fftwf_plan_dft_r2c_1d(n, scratch, reinterpret_cast<fftwf_complex*>(scratch), FFTW_ESTIMATE);
    pair.inverse = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(scratch), scratch, FFTW_ESTIMATE);
    fftwf_free(scratch);
    if (!pair.forward || !pair.inverse) return nullptr;
  }
  FftSetup* setup = new (std::nothrow) FftSetup;
  if (!setup) return nullptr;
  setup->n = n;
  setup->scale = 1.0f / float(n);
  setup->forward = pair.forward;
  setup->inverse = pair.inverse;
  return setup;
}

int fft_work_size(const FftSetup* setup) { return setup ? 0 : -1; }

int fft_release(FftSetup* setup) {
  if (!setup) return -1;
  // The plans stay in the cache for other set-ups of this size.
  delete setup;
  return 0;
}

int fft_forward(const FftSetup* setup, float* data, void*) {
  if (!setup || !data) return -1;
  fftwf_execute_dft_r2c(setup->forward, data, reinterpret_cast<fftwf_complex*>(data));
  return 0;
}

TOLV_CLONES("avx2", "default") static void scale_in_place(float* data, int n, float s) {
  for (int k = 0; k < n; ++k) data[k] *= s;
}

int fft_inverse(const FftSetup* setup, float* data, void*) {
  if (!setup || !data) return -1;
  fftwf_execute_dft_c2r(setup->inverse, reinterpret_cast<fftwf_complex*>(data), data);
  // FFTW's inverse is unnormalised: a forward and inverse pair multiplies the samples by n, which
  // this takes out.
  scale_in_place(data, setup->n, setup->scale);
  return 0;
}

namespace {

// Works on four pairs at a time, then singly. For a = 1 + 2i and b = 3 + 4i, t holds (2*4, 1*4) =
// (8, 4), and fmaddsub gives (1*3 - 8, 2*3 + 4) = (-5, 10). Inputs are read before the store, so c
// may be exactly a or b, but not a shifted overlap.
__attribute__((target("avx2,fma"))) void cmac_avx2(const float* a, const float* b, float* c, int pairs,
                                                    bool accumulate) {
  int k = 0;
  for (; k + 4 <= pairs; k += 4) {
    __m256 va = _mm256_loadu_ps(a + 2 * k);
    __m256 vb = _mm256_loadu_ps(b + 2 * k);
    __m256 b_re = _mm256_moveldup_ps(vb);           // br br
    __m256 b_im = _mm256_movehdup_ps(vb);           // bi bi
    __m256 a_sw = _mm256_permute_ps(va, 0xB1);      // ai ar
    __m256 t = _mm256_mul_ps(a_sw, b_im);           // ai*bi ar*bi
    __m256 p = _mm256_fmaddsub_ps(va, b_re, t);     // ar*br-ai*bi, ai*br+ar*bi
    if (accumulate) p = _mm256_add_ps(p, _mm256_loadu_ps(c + 2 * k));
    _mm256_storeu_ps(c + 2 * k, p);
  }
  for (; k < pairs; ++k) {
    float re = a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
    float im = a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
    if (accumulate) {
      c[2 * k] += re;
      c[2 * k + 1] += im;
    } else {
      c[2 * k] = re;
      c[2 * k + 1] = im;
    }
  }
}

void cmac_sse(const float* a, const float* b, float* c, int pairs, bool accumulate) {
  int k = 0;
  for (; k + 2 <= pairs; k += 2) {
    __m128 va = _mm_loadu_ps(a + 2 * k);
    __m128 vb = _mm_loadu_ps(b + 2 * k);
    __m128 b_re = _mm_shuffle_ps(vb, vb, 0xA0);
    __m128 b_im = _mm_shuffle_ps(vb, vb, 0xF5);
    __m128 a_sw = _mm_shuffle_ps(va, va, 0xB1);
    __m128 t = _mm_mul_ps(a_sw, b_im);
    __m128 m = _mm_mul_ps(va, b_re);
    // even lanes: m - t, odd lanes: m + t
    __m128 sign = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
    // Flipping the sign bit of t in the real lanes makes one addition subtract there and add in
    // the imaginary lanes.
    __m128 p = _mm_add_ps(m, _mm_xor_ps(t, sign));
    if (accumulate) p = _mm_add_ps(p, _mm_loadu_ps(c + 2 * k));
    _mm_storeu_ps(c + 2 * k, p);
  }
  for (; k < pairs; ++k) {
    float re = a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
    float im = a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
    if (accumulate) {
      c[2 * k] += re;
      c[2 * k + 1] += im;
    } else {
      c[2 * k] = re;
      c[2 * k + 1] = im;
    }
  }
}

bool has_avx2() {
  // Both features are needed because cmac_avx2 uses both; the answer is found once and kept.
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

}  // namespace

void complex_multiply(const float* a, const float* b, float* c, int pairs) {
  if (pairs <= 0) return;
  if (has_avx2())
    cmac_avx2(a, b, c, pairs, false);
  else
    cmac_sse(a, b, c, pairs, false);
}

void complex_multiply_accumulate(const float* a, const float* b, float* c, int pairs) {
  if (pairs <= 0) return;
  if (has_avx2())
    cmac_avx2(a, b, c, pairs, true);
  else
    cmac_sse(a, b, c, pairs, true);
}

void copy(const float* src, float* dst, int count) {
  if (count > 0) std::memcpy(dst, src, sizeof(float) * std::size_t(count));
}

TOLV_CLONES("avx2", "default") void add(const float* src, float* dst, int count) {
  for (int k = 0; k < count; ++k) dst[k] += src[k];
}

void zero(float* dst, int count) {
  if (count > 0) std::memset(dst, 0, sizeof(float) * std::size_t(count));
}

void* alloc_bytes(std::size_t bytes, std::size_t alignment) {
  if (os::should_fail(os::Fault::Allocation)) return nullptr;
  // A request for zero bytes still yields a block, so null means failure alone.
  if (bytes == 0) bytes = alignment;
  void* p = nullptr;
  if (posix_memalign(&p, alignment, bytes) != 0) return nullptr;
  return p;
}

float* alloc_floats(int count) {
  if (count < 0 || std::size_t(count) > (std::size_t(-1) >> 3)) return nullptr;
  return static_cast<float*>(alloc_bytes(sizeof(float) * std::size_t(count), 32));
}

void release(void* p) { std::free(p); }

// 0x8040 sets flush-to-zero and denormals-are-zero; 0x0800 masks the underflow exception, without
// which flush-to-zero has no effect.
void enable_flush_denormals() { _mm_setcsr(_mm_getcsr() | 0x8040u | 0x0800u); }

// Direct FIR over a history of tap_count - 1 samples, in pieces of at most
// kPiece outputs so that any chunk length works without allocating.
struct FirState {
  static constexpr int kPiece = 512;
  int tap_count = 0;
  float* taps = nullptr;     // reversed: taps_rev[k] = taps[tap_count - 1 - k]
  float* window = nullptr;   // tap_count - 1 history + kPiece new samples
};

FirState* fir_create(const float* taps, int tap_count) {
  if (tap_count < 1) return nullptr;
  FirState* s = new (std::nothrow) FirState;
  if (!s) return nullptr;
  s->tap_count = tap_count;
  s->taps = alloc_floats(tap_count);
  s->window = alloc_floats(tap_count - 1 + FirState::kPiece);
  if (!s->taps || !s->window) {
    release(s->taps);
    release(s->window);
    delete s;
    return nullptr;
  }
  // The first outputs read tap_count - 1 samples of history that were never fed; they must be
  // silence.
  zero(s->window, tap_count - 1 + FirState::kPiece);
  fir_set_taps(s, taps);
  return s;
}

// The window is untouched, so the next output runs past input through the new taps.
void fir_set_taps(FirState* s, const float* taps) {
  for (int k = 0; k < s->tap_count; ++k) s->taps[k] = taps[k];
}

TOLV_CLONES("avx2", "default") __attribute__((optimize("O3"))) static void fir_piece(const float* taps, int tap_count,
                                                                        const float* window, float* dst, int n) {
  // dst[t] = sum_k taps[k] * window[h + t - k], h = tap_count - 1.
  const int h = tap_count - 1;
  for (int t = 0; t < n; ++t) dst[t] = 0.0f;
  // Going tap by tap lets the inner loop run over consecutive outputs, which suits vector code.
  // With three taps, h = 2, so output 0 takes taps[0] from window[2], the newest sample, and
  // taps[2] from window[0], the oldest.
  for (int k = 0; k < tap_count; ++k) {
    const float c = taps[k];
    const float* x = window + h - k;
    for (int t = 0; t < n; ++t) dst[t] += c * x[t];
  }
}

void fir_filter(FirState* s, const float* src, float* dst, int frames) {
  const int h = s->tap_count - 1;
  for (int done = 0; done < frames;) {
    const int n = frames - done < FirState::kPiece ? frames - done : FirState::kPiece;
    // Input is copied before this piece's output is written, so src and dst may be the same array.
    // 1000 frames run as 512 and then 488.
    std::memcpy(s->window + h, src + done, sizeof(float) * std::size_t(n));
    fir_piece(s->taps, s->tap_count, s->window, dst + done, n);
    // The last h samples become the next piece's history. The ranges overlap when n < h, which is
    // why this is memmove.
    std::memmove(s->window, s->window + n, sizeof(float) * std::size_t(h));
    done += n;
  }
}

void fir_release(FirState* s) {
  if (!s) return;
  release(s->taps);
  release(s->window);
  delete s;
}

}  // namespace edsp
