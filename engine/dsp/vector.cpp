#include "engine/dsp/vector.h"

#include <cmath>
#include <cstring>

namespace dsp {
namespace {

// Shared guard: 0 is a successful no-op, negative a refused no-op.
inline bool nothing_to_do(int count, Status* status) {
  if (count > 0) return false;
  *status = count == 0 ? Status::ok : Status::bad_size;
  return true;
}

}  // namespace

Status copy(const float* src, float* dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src == nullptr || dst == nullptr) return Status::null_pointer;
  std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(float));
  return Status::ok;
}

Status move(const float* src, float* dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src == nullptr || dst == nullptr) return Status::null_pointer;
  std::memmove(dst, src, static_cast<std::size_t>(count) * sizeof(float));
  return Status::ok;
}

Status fill(float value, float* dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (dst == nullptr) return Status::null_pointer;
  for (int i = 0; i < count; ++i) dst[i] = value;
  return Status::ok;
}

Status add_inplace(const float* src, float* src_dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src == nullptr || src_dst == nullptr) return Status::null_pointer;
  for (int i = 0; i < count; ++i) src_dst[i] += src[i];
  return Status::ok;
}

Status scale_inplace(float value, float* src_dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src_dst == nullptr) return Status::null_pointer;
  for (int i = 0; i < count; ++i) src_dst[i] *= value;
  return Status::ok;
}

Status minimum(const float* src, int count, float* min_value) {
  if (count <= 0) return Status::bad_size;
  if (src == nullptr || min_value == nullptr) return Status::null_pointer;
  float lo = src[0];
  for (int i = 1; i < count; ++i) {
    float v = src[i];
    // The negated test also replaces a leading NaN.
    if (v < lo || !(lo == lo)) lo = v;
  }
  *min_value = lo;
  return Status::ok;
}

Status min_max(const float* src, int count, float* min_value, float* max_value) {
  if (count <= 0) return Status::bad_size;
  if (src == nullptr || min_value == nullptr || max_value == nullptr) return Status::null_pointer;
  float lo = src[0], hi = src[0];
  for (int i = 1; i < count; ++i) {
    float v = src[i];
    if (v < lo || !(lo == lo)) lo = v;
    if (v > hi || !(hi == hi)) hi = v;
  }
  *min_value = lo;
  *max_value = hi;
  return Status::ok;
}

Status atan_inplace(float* src_dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src_dst == nullptr) return Status::null_pointer;
  for (int i = 0; i < count; ++i) src_dst[i] = std::atan(src_dst[i]);
  return Status::ok;
}

}  // namespace dsp
