// Transposed direct form II in double precision: an order-5 low-pass in float
// direct form loses too much accuracy near its poles.
#include "engine/dsp/iir.h"

#include <cmath>
#include <new>

namespace dsp {

// Sized for the largest order; a filter of order n uses b[0..n], a[0..n] and z[0..n - 1].
struct IirState {
  int order;
  double b[kIirMaxOrder + 1];
  double a[kIirMaxOrder + 1];  // a[0] == 1 after normalising
  double z[kIirMaxOrder];      // delay line
};

namespace {

// Normalised taps into b and a, or false (nothing written) for a refused set.
bool normalise(int order, const float* taps, double* b, double* a) {
  // The a taps start right after the order + 1 b taps: for order 2, b is taps[0..2] and a0 is
  // taps[3]. A NaN a0 passes the zero test but is caught by the finite check below.
  const double a0 = taps[order + 1];
  if (a0 == 0.0) return false;
  for (int i = 0; i < 2 * order + 2; ++i)
    if (!std::isfinite(taps[i])) return false;
  for (int i = 0; i <= order; ++i) {
    b[i] = taps[i] / a0;
    a[i] = taps[order + 1 + i] / a0;
  }
  return true;
}

}  // namespace

Status iir_create(IirState** state, int order, const float* taps) {
  if (state == nullptr || taps == nullptr) return Status::null_pointer;
  *state = nullptr;
  if (order < 1 || order > kIirMaxOrder) return Status::bad_size;
  // Value-initialised, so the delay line starts at zero. The taps are checked on this local copy
  // before anything is allocated.
  IirState fresh{};
  fresh.order = order;
  if (!normalise(order, taps, fresh.b, fresh.a)) return Status::bad_argument;
  auto* s = new (std::nothrow) IirState(fresh);
  if (s == nullptr) return Status::no_memory;
  *state = s;
  return Status::ok;
}

Status iir_set_taps(IirState* state, const float* taps) {
  if (state == nullptr || taps == nullptr) return Status::null_pointer;
  double b[kIirMaxOrder + 1], a[kIirMaxOrder + 1];
  if (!normalise(state->order, taps, b, a)) return Status::bad_argument;
  // z is left alone, so filtering continues from the old delay line with the new taps.
  for (int i = 0; i <= state->order; ++i) {
    state->b[i] = b[i];
    state->a[i] = a[i];
  }
  return Status::ok;
}

int iir_order(const IirState* state) { return state != nullptr ? state->order : 0; }

Status iir_clear(IirState* state) {
  if (state == nullptr) return Status::null_pointer;
  for (double& z : state->z) z = 0.0;
  return Status::ok;
}

Status iir_filter_inplace(IirState* state, float* src_dst, int count) {
  if (count == 0) return Status::ok;
  if (count < 0) return Status::bad_size;
  if (state == nullptr || src_dst == nullptr) return Status::null_pointer;
  const int n = state->order;
  const double* b = state->b;
  const double* a = state->a;
  double* z = state->z;
  for (int t = 0; t < count; ++t) {
    const double x = src_dst[t];
    // z[0] already holds everything earlier samples contribute to this output. For order 1 with b
    // = {1, 0} and a = {1, -0.5}, the input 1, 0, 0 gives 1, 0.5, 0.25.
    const double y = b[0] * x + z[0];
    // Must run upwards: z[i + 1] has to be the previous sample's value when z[i] reads it. The
    // last entry has no successor and is set apart; for order 1 this loop does nothing.
    for (int i = 0; i < n - 1; ++i) z[i] = b[i + 1] * x - a[i + 1] * y + z[i + 1];
    z[n - 1] = b[n] * x - a[n] * y;
    // Only the stored output is rounded to float; the feedback above used y in double.
    src_dst[t] = static_cast<float>(y);
  }
  return Status::ok;
}

Status iir_release(IirState* state) {
  if (state == nullptr) return Status::null_pointer;
  delete state;
  return Status::ok;
}

}  // namespace dsp
