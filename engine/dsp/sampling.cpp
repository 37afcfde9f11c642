/*
 * Spreads samples apart with zeros or picks out every factor-th one. Only downsample updates
 * *phase, so its caller must pass the same variable to successive calls.
 */
#include "engine/dsp/sampling.h"

namespace dsp {

Status upsample(const float* src, int count, float* dst, int* dst_count, int factor,
                int* phase) {
  if (dst_count == nullptr || phase == nullptr) return Status::null_pointer;
  if (factor < 1 || *phase < 0 || *phase >= factor) return Status::bad_argument;
  if (count < 0) return Status::bad_size;
  // Checked in 64 bits so that the int product stored in *dst_count cannot overflow.
  if (static_cast<long long>(count) * factor > 0x7fffffffLL) return Status::bad_size;
  *dst_count = 0;
  if (count == 0) return Status::ok;
  if (src == nullptr || dst == nullptr) return Status::null_pointer;
  const int p = *phase;
  for (int k = 0; k < count; ++k) {
    float* group = dst + static_cast<long long>(k) * factor;
    for (int i = 0; i < factor; ++i) group[i] = 0.0f;
    group[p] = src[k];
  }
  *dst_count = count * factor;
  return Status::ok;
}

Status downsample(const float* src, int count, float* dst, int* dst_count, int factor,
                  int* phase) {
  if (dst_count == nullptr || phase == nullptr) return Status::null_pointer;
  if (factor < 1 || *phase < 0 || *phase >= factor) return Status::bad_argument;
  if (count < 0) return Status::bad_size;
  *dst_count = 0;
  if (count == 0) return Status::ok;
  if (src == nullptr || dst == nullptr) return Status::null_pointer;
  int taken = 0;
  // 64-bit because the last step can pass the int range when count is large.
  long long i = *phase;
  // With count 5, factor 3 and phase 1 this takes src[1] and src[4] and stops at i = 7, so the
  // next call starts at offset 2.
  for (; i < count; i += factor) dst[taken++] = src[i];
  *dst_count = taken;
  *phase = static_cast<int>(i - count);
  return Status::ok;
}

}  // namespace dsp
