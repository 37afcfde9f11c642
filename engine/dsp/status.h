// Result of every signal-processing primitive. Zero is success; callers that
// care compare against Status::ok, the others may ignore it.
#pragma once

namespace dsp {

enum class Status : int {
  ok = 0,
  null_pointer = 1,      // a required pointer was null
  bad_size = 2,          // a count, order, length or factor out of range
  bad_argument = 3,      // a value outside its domain (a0 = 0, phase, rates)
  misaligned = 4,        // an FFT buffer not aligned like the plans (32 bytes)
  no_memory = 5,         // an allocation failed
  fft_setup_failed = 6,  // the FFT library could not plan the transform
};

inline bool failed(Status s) { return s != Status::ok; }

}  // namespace dsp
