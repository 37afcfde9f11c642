// Direct-form FIR on a linear work line: the last tap_count - 1 input samples
// followed by the chunk being filtered. With the taps reversed, every output
// is one contiguous dot product; each output sums its products in the same
// order whatever the chunking, so the result does not depend on how the
// caller cuts its blocks.
#include "engine/dsp/fir.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <new>

#include "engine/dsp/cpu.h"
#include "engine/dsp/memory.h"

namespace dsp {

namespace {
// Upper bound on the new samples placed on the line at once. The line's allocation and the clear
// in fir_clear are both sized from it. A call with 1000 samples is filtered as 512, then 488.
constexpr int kChunk = 512;
}  // namespace

// Owns both arrays. Between calls only the first tap_count - 1 entries of line carry meaning;
// whatever follows is overwritten before it is read.
struct FirState {
  int tap_count;
  float* reversed;  // reversed[j] = taps[tap_count - 1 - j]
  float* line;      // tap_count - 1 history samples, then up to kChunk new ones
};

namespace {

// out[t] = sum_j r[j] * line[t + j], t < m. Baseline: SSE mul + add.
void dot_rows_baseline(const float* r, int taps, const float* line, float* out, int m) {
  int t = 0;
  for (; t + 16 <= m; t += 16) {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* x = line + t;
    // Taps run in the outer loop and 16 outputs advance together, so each lane still adds its
    // products in the order j = 0, 1, 2, like the scalar loop below. With 3 taps, out[0] is r[0] *
    // line[0] + r[1] * line[1] + r[2] * line[2].
    for (int j = 0; j < taps; ++j) {
      __m128 c = _mm_set1_ps(r[j]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(c, _mm_loadu_ps(x + j)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(c, _mm_loadu_ps(x + j + 4)));
      a2 = _mm_add_ps(a2, _mm_mul_ps(c, _mm_loadu_ps(x + j + 8)));
      a3 = _mm_add_ps(a3, _mm_mul_ps(c, _mm_loadu_ps(x + j + 12)));
    }
    _mm_storeu_ps(out + t, a0);
    _mm_storeu_ps(out + t + 4, a1);
    _mm_storeu_ps(out + t + 8, a2);
    _mm_storeu_ps(out + t + 12, a3);
  }
  for (; t < m; ++t) {
    float acc = 0.0f;
    for (int j = 0; j < taps; ++j) acc = acc + r[j] * line[t + j];
    out[t] = acc;
  }
}

// Same sums with fused multiply-add, which rounds once per tap and so can differ from the baseline
// in the last bits. It needs a processor with AVX2 and FMA, so callers must check the variant
// first.
__attribute__((target("avx2,fma"))) void dot_rows_avx2(const float* r, int taps,
                                                       const float* line, float* out, int m) {
  int t = 0;
  for (; t + 32 <= m; t += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* x = line + t;
    for (int j = 0; j < taps; ++j) {
      __m256 c = _mm256_broadcast_ss(r + j);
      a0 = _mm256_fmadd_ps(c, _mm256_loadu_ps(x + j), a0);
      a1 = _mm256_fmadd_ps(c, _mm256_loadu_ps(x + j + 8), a1);
      a2 = _mm256_fmadd_ps(c, _mm256_loadu_ps(x + j + 16), a2);
      a3 = _mm256_fmadd_ps(c, _mm256_loadu_ps(x + j + 24), a3);
    }
    _mm256_storeu_ps(out + t, a0);
    _mm256_storeu_ps(out + t + 8, a1);
    _mm256_storeu_ps(out + t + 16, a2);
    _mm256_storeu_ps(out + t + 24, a3);
  }
  // Takes what the 32-wide loop leaves: m = 50 runs as 32, 8, 8 and then 2 single outputs.
  for (; t + 8 <= m; t += 8) {
    __m256 a0 = _mm256_setzero_ps();
    for (int j = 0; j < taps; ++j)
      a0 = _mm256_fmadd_ps(_mm256_broadcast_ss(r + j), _mm256_loadu_ps(line + t + j), a0);
    _mm256_storeu_ps(out + t, a0);
  }
  // Same fused rounding as the vector lanes.
  for (; t < m; ++t) {
    float acc = 0.0f;
    for (int j = 0; j < taps; ++j) acc = std::fma(r[j], line[t + j], acc);
    out[t] = acc;
  }
}

// Reads exactly tap_count floats and overwrites the existing array, so changing taps needs no
// allocation. Taps {1, 2, 3} are stored as {3, 2, 1}, which puts the newest sample against
// taps[0].
void load_reversed(FirState* s, const float* taps) {
  const int k = s->tap_count;
  for (int j = 0; j < k; ++j) s->reversed[j] = taps != nullptr ? taps[k - 1 - j] : 0.0f;
}

}  // namespace

Status fir_create(FirState** state, const float* taps, int tap_count) {
  if (state == nullptr) return Status::null_pointer;
  *state = nullptr;
  if (tap_count < 1 || tap_count > kFirMaxTaps) return Status::bad_size;
  auto* s = new (std::nothrow) FirState{tap_count, nullptr, nullptr};
  if (s == nullptr) return Status::no_memory;
  s->reversed = alloc_floats(tap_count);
  // Zeroed because the first outputs read history that no input has filled yet. One tap needs no
  // history, so the line is then just kChunk floats.
  s->line = alloc_floats_zeroed(tap_count - 1 + kChunk);
  // Either pointer may be null here. fir_release copes because aligned_free ignores null, and the
  // caller's *state stays null.
  if (s->reversed == nullptr || s->line == nullptr) {
    fir_release(s);
    return Status::no_memory;
  }
  load_reversed(s, taps);
  *state = s;
  return Status::ok;
}

// Null taps are refused here, though fir_create takes them as zeros. The next output applies the
// new taps to the old history.
Status fir_set_taps(FirState* state, const float* taps) {
  if (state == nullptr || taps == nullptr) return Status::null_pointer;
  load_reversed(state, taps);
  return Status::ok;
}

int fir_tap_count(const FirState* state) { return state != nullptr ? state->tap_count : 0; }

Status fir_filter(FirState* state, const float* src, float* dst, int count) {
  // An empty call succeeds before the pointers are looked at, so they may be null.
  if (count == 0) return Status::ok;
  if (count < 0) return Status::bad_size;
  if (state == nullptr || src == nullptr || dst == nullptr) return Status::null_pointer;
  const int history = state->tap_count - 1;
  const bool fused = current_cpu_variant() == CpuVariant::avx2_fma;
  float* line = state->line;
  for (int done = 0; done < count;) {
    const int m = count - done < kChunk ? count - done : kChunk;
    // The chunk is copied to the line before the kernel writes dst, which is what lets src and dst
    // be the same array.
    std::memcpy(line + history, src + done, static_cast<std::size_t>(m) * sizeof(float));
    if (fused)
      dot_rows_avx2(state->reversed, state->tap_count, line, dst + done, m);
    else
      dot_rows_baseline(state->reversed, state->tap_count, line, dst + done, m);
    // Keeps the newest history samples for the next chunk. The ranges overlap when m < history,
    // hence memmove: with 5 taps and m = 2, entries 2..5 move to 0..3, leaving two older samples
    // and the two new ones.
    std::memmove(line, line + m, static_cast<std::size_t>(history) * sizeof(float));
    done += m;
  }
  return Status::ok;
}

Status fir_clear(FirState* state) {
  if (state == nullptr) return Status::null_pointer;
  std::memset(state->line, 0, static_cast<std::size_t>(state->tap_count - 1 + kChunk) * sizeof(float));
  return Status::ok;
}

Status fir_release(FirState* state) {
  if (state == nullptr) return Status::null_pointer;
  aligned_free(state->reversed);
  aligned_free(state->line);
  delete state;
  return Status::ok;
}

}  // namespace dsp
