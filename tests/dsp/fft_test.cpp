/*
 * Checks the real FFT against a direct double-precision DFT, then checks that the inverse restores
 * the signal, for orders 1 to 16. A spectrum is n / 2 + 1 interleaved real and imaginary pairs, n
 * + 2 floats, written over the n samples in place or into a second buffer. Further tests cover the
 * scaling of the inverses, the status returned for refused calls and injected failures, the
 * aligned allocators that supply the buffers, and where the wisdom file is kept.
 */
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/fft.h"
#include "engine/dsp/memory.h"
#include "platform/os/fault_injection.h"

namespace {

constexpr float kSentinel = 12345.0f;

// Frees its floats when the scope ends, which also covers an ASSERT that leaves the test early.
struct Buffer {
  explicit Buffer(int floats) : data(dsp::alloc_floats(floats)) {}
  ~Buffer() { dsp::aligned_free(data); }
  float* data;
};

// Direct DFT in double precision at the given bins (a twiddle table indexed
// by k*t mod n keeps it exact and fast enough for n = 65536).
std::vector<std::complex<double>> reference_dft(const std::vector<double>& x,
                                                const std::vector<int>& bins) {
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  std::vector<std::complex<double>> twiddle(n);
  for (std::int64_t m = 0; m < n; ++m) twiddle[m] = std::polar(1.0, -2.0 * M_PI * m / n);
  std::vector<std::complex<double>> out;
  for (int k : bins) {
    std::complex<double> sum = 0;
    // The twiddles repeat every n steps, so the product can be reduced: with n = 8, k = 3, t = 5
    // the index is 15 % 8 = 7.
    for (std::int64_t t = 0; t < n; ++t) sum += x[t] * twiddle[(k * t) % n];
    out.push_back(sum);
  }
  return out;
}

class FftOrder : public ::testing::TestWithParam<int> {};

TEST_P(FftOrder, PackedLayoutMatchesDftAndRoundTrips) {
  const int order = GetParam();
  const int n = 1 << order;
  dsp::FftSpec* spec = nullptr;
  ASSERT_EQ(dsp::fft_create(&spec, order), dsp::Status::ok);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(dsp::fft_length(spec), n);
  int work_bytes = -1;
  ASSERT_EQ(dsp::fft_work_buffer_size(spec, &work_bytes), dsp::Status::ok);
  EXPECT_GE(work_bytes, int(sizeof(float)) * (n + 2));  // room for a spectrum
  void* work = dsp::alloc_work_buffer(work_bytes);
  ASSERT_NE(work, nullptr);

  std::mt19937 rng(order);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<double> x(n);
  Buffer buf(n + 4);
  // The inner assignment stores the float draw in the double array, so the reference DFT and the
  // FFT start from identical values.
  for (int i = 0; i < n; ++i) buf.data[i] = static_cast<float>(x[i] = dist(rng));
  buf.data[n] = buf.data[n + 1] = -7.0f;  // must be overwritten by the spectrum
  // Guard floats just past the n + 2 of the spectrum; they show whether a transform writes beyond
  // its end.
  buf.data[n + 2] = buf.data[n + 3] = kSentinel;

  ASSERT_EQ(dsp::fft_forward(buf.data, spec, work), dsp::Status::ok);
  // Every bin up to 4096 points, then 1024 spread bins plus both edges.
  std::vector<int> bins;
  // For n = 8192 the stride is 4, giving bins 0, 4, ... 4096. The stride skips bins 1 and n / 2 -
  // 1, so they are added below; the repeated n / 2 does no harm.
  const int stride = n <= 4096 ? 1 : n / 2048;
  for (int k = 0; k <= n / 2; k += stride) bins.push_back(k);
  if (stride > 1) bins.insert(bins.end(), {1, n / 2 - 1, n / 2});
  auto want = reference_dft(x, bins);
  double peak = 0;
  for (auto& w : want) peak = std::max(peak, std::abs(w));
  // Rounding error grows with the number of stages and the size of the spectrum, so the tolerance
  // follows both: at order 10 it is 1.1e-5 times the peak. The floor of 1.0 keeps it from
  // shrinking towards zero for a small peak.
  const double tol = 1e-6 * (order + 1) * std::max(peak, 1.0);
  for (std::size_t j = 0; j < bins.size(); ++j) {
    const int k = bins[j];
    EXPECT_NEAR(buf.data[2 * k], want[j].real(), tol) << "re bin " << k;
    // For real input the first and last bins have no imaginary part, so the packed layout must
    // hold an exact zero there, not a rounded one.
    if (k == 0 || k == n / 2)
      EXPECT_EQ(buf.data[2 * k + 1], 0.0f) << "im bin " << k << " not exactly zero";
    else
      EXPECT_NEAR(buf.data[2 * k + 1], want[j].imag(), tol) << "im bin " << k;
  }
  EXPECT_EQ(buf.data[n + 2], kSentinel);
  EXPECT_EQ(buf.data[n + 3], kSentinel);

  // Out of place: the same spectrum (to rounding), the input left alone,
  // and the unscaled inverse gives n times the signal; refused above its
  // largest order.
  Buffer in(n + 4), apart(n + 4), back(n + 4);
  for (int i = 0; i < n; ++i) in.data[i] = static_cast<float>(x[i]);
  // The guards sit at different places because the forward transform writes n + 2 floats and the
  // inverse only n.
  apart.data[n + 2] = apart.data[n + 3] = back.data[n] = kSentinel;
  if (order > dsp::kFftApartMaxOrder) {
    EXPECT_EQ(dsp::fft_forward_apart(in.data, apart.data, spec, work), dsp::Status::bad_size);
    EXPECT_EQ(dsp::fft_inverse_unscaled_apart(apart.data, back.data, spec, work), dsp::Status::bad_size);
    EXPECT_EQ(apart.data[n + 2], kSentinel);
  } else {
    ASSERT_EQ(dsp::fft_forward_apart(in.data, apart.data, spec, work), dsp::Status::ok);
    for (int i = 0; i < n; ++i) ASSERT_EQ(in.data[i], static_cast<float>(x[i]));
    for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(apart.data[i], buf.data[i], tol) << i;
    EXPECT_EQ(apart.data[1], 0.0f);
    EXPECT_EQ(apart.data[n + 1], 0.0f);
    EXPECT_EQ(apart.data[n + 2], kSentinel);
    ASSERT_EQ(dsp::fft_inverse_unscaled_apart(apart.data, back.data, spec, work), dsp::Status::ok);
    // The division by n undoes the missing scale before the comparison with the signal.
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back.data[i] / n, x[i], 2e-7 * (order + 1)) << i;
    EXPECT_EQ(back.data[n], kSentinel);
    // Passing one buffer as both input and output is refused with bad_size, the same status as too
    // large an order.
    EXPECT_EQ(dsp::fft_forward_apart(in.data, in.data, spec, work), dsp::Status::bad_size);
  }

  // buf still holds the spectrum of the in-place forward transform, so this closes the round trip,
  // with the 1 / n scaling included.
  ASSERT_EQ(dsp::fft_inverse(buf.data, spec, work), dsp::Status::ok);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(buf.data[i], x[i], 2e-7 * (order + 1)) << i;
  EXPECT_EQ(buf.data[n + 2], kSentinel);
  EXPECT_EQ(buf.data[n + 3], kSentinel);

  dsp::aligned_free(work);
  EXPECT_EQ(dsp::fft_release(spec), dsp::Status::ok);
}

// The end of Range is exclusive, so 17 makes order 16 the last.
INSTANTIATE_TEST_SUITE_P(Orders1To16, FftOrder, ::testing::Range(1, 17));

TEST(Fft, InverseOfPackedSpectrumIsScaledByOneOverN) {
  // A spectrum of DC = n and nothing else is the all-ones signal.
  for (int order : {3, 10, 16}) {
    const int n = 1 << order;
    dsp::FftSpec* spec = nullptr;
    ASSERT_EQ(dsp::fft_create(&spec, order), dsp::Status::ok);
    Buffer buf(n + 2);
    for (int i = 0; i < n + 2; ++i) buf.data[i] = 0.0f;
    buf.data[0] = static_cast<float>(n);
    // A null work buffer is accepted here, unlike a null data pointer, which is refused in the
    // next test.
    ASSERT_EQ(dsp::fft_inverse(buf.data, spec, nullptr), dsp::Status::ok);
    for (int i = 0; i < n; ++i) ASSERT_FLOAT_EQ(buf.data[i], 1.0f) << order << " " << i;
    // Unscaled: n times the signal.
    for (int i = 0; i < n + 2; ++i) buf.data[i] = 0.0f;
    // The spectrum is built again because the inverse above overwrote it with the signal. With DC
    // = n and no scaling, every sample comes out as n, for example 8 at order 3.
    buf.data[0] = static_cast<float>(n);
    ASSERT_EQ(dsp::fft_inverse_unscaled(buf.data, spec, nullptr), dsp::Status::ok);
    for (int i = 0; i < n; ++i) ASSERT_FLOAT_EQ(buf.data[i], static_cast<float>(n)) << order << " " << i;
    EXPECT_EQ(dsp::fft_inverse_unscaled(buf.data + 1, spec, nullptr), dsp::Status::misaligned);
    dsp::fft_release(spec);
  }
}

TEST(Fft, RefusesBadOrdersMisalignedBuffersAndInjectedFailures) {
  // A non-null start value makes the check below meaningful: a failed create must set the pointer
  // to null, not leave it alone.
  dsp::FftSpec* spec = reinterpret_cast<dsp::FftSpec*>(0x1);
  EXPECT_EQ(dsp::fft_create(&spec, 0), dsp::Status::bad_size);
  EXPECT_EQ(spec, nullptr);
  EXPECT_EQ(dsp::fft_create(&spec, dsp::kFftMaxOrder + 1), dsp::Status::bad_size);
  EXPECT_EQ(dsp::fft_create(nullptr, 8), dsp::Status::null_pointer);
  EXPECT_EQ(dsp::fft_release(nullptr), dsp::Status::null_pointer);

  {
    os::FaultScope faults;
    // One failure after one success: the first set-up is created, the second fails and leaves its
    // pointer null.
    os::inject_fault(os::Fault::FftSetup, 1, 1);
    dsp::FftSpec* first = nullptr;
    dsp::FftSpec* second = nullptr;
    EXPECT_EQ(dsp::fft_create(&first, 8), dsp::Status::ok);
    EXPECT_EQ(dsp::fft_create(&second, 8), dsp::Status::fft_setup_failed);
    EXPECT_EQ(second, nullptr);
    dsp::fft_release(first);
  }

  ASSERT_EQ(dsp::fft_create(&spec, 6), dsp::Status::ok);
  // Order 6 needs 64 + 2 floats, so even from buf.data + 1 there is room for the spectrum and the
  // refusal can only come from the alignment.
  Buffer buf(64 + 8);
  for (int i = 0; i < 72; ++i) buf.data[i] = 1.0f;
  EXPECT_EQ(dsp::fft_forward(buf.data + 1, spec, nullptr), dsp::Status::misaligned);
  EXPECT_EQ(buf.data[1], 1.0f);  // untouched
  EXPECT_EQ(dsp::fft_forward(nullptr, spec, nullptr), dsp::Status::null_pointer);
  dsp::fft_release(spec);
}

TEST(AlignedMemory, AlignsZeroesAndRefusesAbsurdCounts) {
  // A count of 0 still has to give a non-null, aligned pointer that can be freed. The count means
  // floats for the first allocator and bytes for the other two, and work buffers have the stricter
  // alignment of 128.
  for (std::int64_t count : {0, 1, 3, 1000, 16386}) {
    float* f = dsp::alloc_floats_zeroed(count);
    ASSERT_NE(f, nullptr) << count;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % 32, 0u);
    for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(f[i], 0.0f);
    dsp::aligned_free(f);
    void* w = dsp::alloc_work_buffer(count);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 128, 0u);
    for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(static_cast<unsigned char*>(w)[i], 0);
    dsp::aligned_free(w);
    void* b = dsp::alloc_bytes_zeroed(count);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 32, 0u);
    for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(static_cast<unsigned char*>(b)[i], 0);
    dsp::aligned_free(b);
  }
  void** p = dsp::alloc_pointers_zeroed(5);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], nullptr);
  dsp::aligned_free(p);

  EXPECT_EQ(dsp::alloc_floats(-1), nullptr);
  EXPECT_EQ(dsp::alloc_floats(INT64_MAX / 2), nullptr);  // count * 4 overflows
  EXPECT_EQ(dsp::alloc_floats_zeroed(INT64_MAX), nullptr);
  EXPECT_EQ(dsp::alloc_work_buffer(INT64_MAX), nullptr);
  EXPECT_EQ(dsp::alloc_bytes_zeroed(-1), nullptr);

  os::FaultScope faults;
  // Two failures after one success, counted across the allocators together: the first float buffer
  // works, the next float buffer and the work buffer fail, and the fourth call works again.
  os::inject_fault(os::Fault::Allocation, 2, 1);
  float* ok = dsp::alloc_floats(4);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(dsp::alloc_floats(4), nullptr);
  EXPECT_EQ(dsp::alloc_work_buffer(4), nullptr);
  float* again = dsp::alloc_floats(4);
  EXPECT_NE(again, nullptr);
  dsp::aligned_free(ok);
  dsp::aligned_free(again);
}

}  // namespace

namespace {

// The learned plans live beside the user's settings file, so a run with
// settings of its own (every test under ctest) never writes the real
// user's folder.
TEST(Fft, WisdomFileLivesBesideTheUserSettingsFile) {
  const char* hive = std::getenv("TOLVENARIUM_USER_HIVE");
  if (hive == nullptr || *hive == '\0') GTEST_SKIP() << "run through ctest (no user settings file named)";
  const std::string path = hive;
  // The + 1 keeps the slash, so /a/b.reg gives /a/fftw3f.wisdom. Without a slash rfind returns
  // npos, which wraps to 0, and the bare file name is expected.
  EXPECT_EQ(std::string(dsp::fft_wisdom_path()), path.substr(0, path.rfind('/') + 1) + "fftw3f.wisdom");
}

}  // namespace
