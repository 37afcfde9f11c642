/*
 * Loads an audio file into the two-channel cache at the host rate, or puts a built-in response
 * there when anything fails. load_ir_file opens the file, validates its header and sizes the
 * buffer with ir_sizing; read_samples runs only if the cache does not already match. Each failure
 * is carried as a message pointer to one common fallback, so a caller gets a filled cache or an
 * exception. Opens are serialised by a mutex, but the cache itself is not locked here.
 */
#include "impulse/ir_loader.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/dsp/sampling.h"
#include "impulse/ir_shaping.h"
#include "platform/os/message_box.h"

namespace impulse {
namespace {

constexpr const char* kBoxTitle = "Orvel Hampton: Tolvenarium KS";

constexpr const char* kBlankName = "File loading error, blank file name provided. Setting default IR.";
constexpr const char* kUnrecognised = "File loading error, unrecognised format. Setting default IR.";
constexpr const char* kSystemError = "File loading error, file system error. Setting default IR.";
constexpr const char* kMalformed = "File loading error, malformed or corrupt file. Setting default IR.";
constexpr const char* kUnsupportedEncoding = "File loading error, unsupported encoding. Setting default IR.";
constexpr const char* kChannels = "File loading error. Only mono and stereo files are supported.";
constexpr const char* kRateMinusOne = "File loading error. Setting default IR.";
constexpr const char* kRateRange = "File loading error, unsupported or invalid sample rate reported. Setting default IR.";
constexpr const char* kTooLong =
    "File load error: impulse response too long. Processing will be disabled and plugin locked.";
constexpr const char* kInvalidLength = "File load error: invalid length reported. Setting default IR.";
constexpr const char* kResampledTooLong =
    "File load error: resampled impulse response too long. Processing will be disabled and plugin locked.";
constexpr const char* kCacheAlloc = "malloc error on ir1_multichannel_load_ir_buffer[channel_count]";
constexpr const char* kReadAlloc = "malloc error on extracted_multichannel_samples";
constexpr const char* kSeekFailed =
    "Audio file processing error, internal seek failed. Processing will be disabled and plugin locked.";

// libsndfile keeps the error of a failed open for the whole process, so an
// open and the question about its result must not interleave with another.
std::mutex& open_mutex() {
  static std::mutex m;
  return m;
}

const char* open_error_message(int state) {
  switch (state) {
    case SF_ERR_UNRECOGNISED_FORMAT: return kUnrecognised;
    case SF_ERR_SYSTEM: return kSystemError;
    case SF_ERR_UNSUPPORTED_ENCODING: return kUnsupportedEncoding;
    default: return kMalformed;  // 3, and every state the library adds beyond 4
  }
}

// Pipes, devices and sockets would block or never end when read.
bool is_special_file(const std::string& path) {
  struct stat st;
  // A path that cannot be examined counts as ordinary, which leaves it to sf_open to report the
  // error. Directories are passed on in the same way.
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Closes the file on every way out of the scope. With a null api the handle stays null, so the
// destructor never uses api.
struct OpenFile {
  const os::SndfileApi* api;
  SNDFILE* handle = nullptr;
  explicit OpenFile(const os::SndfileApi* a) : api(a) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle) api->sf_close(handle);
  }
};

bool cache_matches(const IrCache& cache, const IrCacheOrigin& file) {
  // A cache holding the default response never matches, so a file that failed is tried again on
  // the next load. The capacity is compared with both the record and the actual buffer.
  const IrCacheOrigin& o = cache.origin;
  return !cache.empty() && !o.default_ir && o.path == file.path && o.file_frames == file.file_frames &&
         o.file_rate == file.file_rate && o.file_channels == file.file_channels && o.host_rate == file.host_rate &&
         o.capacity == file.capacity && cache.ir.capacity == file.capacity;
}

// Fills the cache from the open file; returns the failure message or null.
const char* read_samples(const os::SndfileApi* api, SNDFILE* file, IrCache& cache, IrCacheOrigin origin) {
  // The caller has already refused counts below 1 and counts from kMaxIrFrames up.
  const int n = static_cast<int>(origin.file_frames);
  const int channels = origin.file_channels;
  // Clearing also resets the origin, which is filled in only at the very end; a failure in between
  // cannot leave a record that matches a file.
  cache.clear();
  if (!cache.ir.allocate(origin.capacity)) return kCacheAlloc;

  IrArrayOwner buffer(allocate_ir_array(channels * n));
  float* const interleaved = buffer.get();
  if (!interleaved) return kReadAlloc;
  // Starts from frame 0; -1 is the library's failure value.
  if (api->sf_seek(file, 0, SEEK_SET) == -1) return kSeekFailed;
  // Frames the file does not deliver stay zero.
  api->sf_readf_float(file, interleaved, n);

  // Float files hand back their raw values: anything not finite is silence.
  const std::int64_t total = static_cast<std::int64_t>(channels) * n;
  for (std::int64_t i = 0; i < total; ++i)
    if (!std::isfinite(interleaved[i])) interleaved[i] = 0.0f;

  if (channels == 1) {
    // A mono file fills both channels, so later steps can rely on two. n floats fit because
    // ir_sizing makes the capacity larger than the file's frame count.
    std::memcpy(cache.ir.channels[0], interleaved, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(cache.ir.channels[1], interleaved, sizeof(float) * static_cast<size_t>(n));
  } else {
    for (int c = 0; c < kIrChannelCount; ++c) {
      // Taking every second float from offset c separates the interleaved pairs: phase 0 collects
      // left and phase 1 right, n samples each.
      int phase = c, taken = 0;
      dsp::downsample(interleaved, 2 * n, cache.ir.channels[c], &taken, 2, &phase);
    }
  }
  buffer.reset();  // before the resampler takes its own memory

  if (origin.file_rate != origin.host_rate) {
    // Not read after the call; load_ir_file takes the frame count from ir_sizing instead.
    int resampled = n;
    // A failed conversion leaves the file-rate samples; recording that makes
    // the next load read the file again.
    if (!resample_ir(cache.ir, origin.file_rate, origin.host_rate, resampled)) origin.host_rate = origin.file_rate;
  }
  cache.origin = std::move(origin);
  return nullptr;
}

}  // namespace

// Five impulses 44100 samples apart, each half the one before. The array must be zeroed and hold
// more than 176400 floats. Positions are fixed in samples, so the spacing is 1 s at 44100 Hz but
// about 0.92 s at 48000 Hz.
void set_default_ir(float* array) {
  array[0] = 1.0f;
  array[44100] = 0.5f;
  array[88200] = 0.25f;
  array[132300] = 0.125f;
  array[176400] = 0.0625f;
}

int ir_bit_depth_for_format(int format) {
  // The mask drops the container and byte-order bits, leaving the encoding. Encodings not listed,
  // such as 8-bit or compressed ones, count as 24.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    case SF_FORMAT_FLOAT: return 32;
    default: return 24;
  }
}

// Computes the buffer size and the valid frames after resampling; the early returns leave ok
// unset. For 48000 frames at 48000 Hz and a host at 96000, at_host is 96000, capacity is 96000 +
// 48000 + 65536 = 209536 and frames is 96000, provided the capacity is below kMaxIrFrames.
IrSizing ir_sizing(std::int64_t file_frames, int file_rate, int host_rate) {
  IrSizing sizing;
  if (file_frames <= 0 || file_frames >= kMaxIrFrames || file_rate <= 0) return sizing;
  const double n = static_cast<double>(file_frames);
  const double at_host = static_cast<double>(host_rate) / static_cast<double>(file_rate) * n;
  // The larger count is needed because the buffer first holds the samples at the file's rate, even
  // when the host rate is lower.
  const double m = std::trunc(std::max(n, at_host));
  if (!(m < kMaxIrFrames)) return sizing;  // also catches NaN
  const std::int64_t mi = static_cast<std::int64_t>(m);
  const std::int64_t capacity = mi + mi / 2 + 65536;
  if (capacity >= kMaxIrFrames) return sizing;
  sizing.ok = true;
  sizing.capacity = static_cast<int>(capacity);
  // Equal rates use the file's count directly, with no rounding through the ratio.
  const double frames = file_rate == host_rate ? n : std::trunc(at_host);
  // The limit is applied in double, before the conversion to int. A host rate of 0 gives 0 frames
  // with ok still set.
  sizing.frames = frames <= 0 ? 0 : static_cast<int>(std::min<double>(frames, static_cast<double>(capacity)));
  return sizing;
}

IrLoadResult load_ir_file(const std::string& path, IrCache& cache, int host_rate, int& bit_depth,
                          const os::SndfileApi* api) {
  IrLoadResult result;
  const char* failure = nullptr;
  {
    // The inner block closes the file before the message box opens and before the default response
    // is allocated.
    OpenFile file(api);
    if (path.empty()) {
      failure = kBlankName;
    } else if (!api) {
      failure = kSystemError;
    } else if (is_special_file(path)) {
      failure = kUnrecognised;
    } else {
      SF_INFO info;
      // libsndfile requires the format field to be zero when opening for reading.
      std::memset(&info, 0, sizeof info);
      int state = 0;
      {
        std::lock_guard<std::mutex> lock(open_mutex());
        file.handle = api->sf_open(path.c_str(), SFM_READ, &info);
        // After a failed open the handle is null, and sf_error then reports the process-wide
        // error, hence the shared lock.
        state = api->sf_error(file.handle);
      }
      if (state != 0 || !file.handle) {
        failure = open_error_message(state);
      } else {
        // Set as soon as the file opens, so it changes even if a later check refuses the file; a
        // failed open leaves it alone.
        bit_depth = ir_bit_depth_for_format(info.format);
        const std::int64_t n = info.frames;
        IrSizing sizing;
        if (info.channels != 1 && info.channels != 2)
          failure = kChannels;
        else if (info.samplerate == -1)
          failure = kRateMinusOne;
        else if (info.samplerate < kMinIrFileRate || info.samplerate > kMaxIrFileRate)
          failure = kRateRange;
        else if (n >= kMaxIrFrames)
          failure = kTooLong;
        else if (n <= 0)
          failure = kInvalidLength;
        else if (!(sizing = ir_sizing(n, info.samplerate, host_rate)).ok)
          failure = kResampledTooLong;
        else {
          IrCacheOrigin origin;
          origin.path = path;
          origin.file_frames = n;
          origin.file_rate = info.samplerate;
          origin.file_channels = info.channels;
          origin.host_rate = host_rate;
          origin.capacity = sizing.capacity;
          // The file is opened even for a cache hit, because the comparison needs its header
          // values. Only the reading and resampling are saved.
          if (!cache_matches(cache, origin)) failure = read_samples(api, file.handle, cache, std::move(origin));
          if (!failure) {
            result.capacity = sizing.capacity;
            result.frames = sizing.frames;
            // Set after a hit as well as after a fresh read, so the cache agrees with the returned
            // result.
            cache.ir.frames = sizing.frames;
          }
        }
      }
    }
  }  // the file is closed here, whatever happened
  if (!failure) return result;

  // A blank path takes the default response silently; every other failure is shown.
  if (!path.empty()) os::message_box(nullptr, failure, kBoxTitle, os::MB_SETFOREGROUND | os::MB_ICONERROR);
  cache.clear();
  // With no memory for the default response there is nothing left to fall back on, so this is the
  // one failure that throws.
  if (!cache.ir.allocate(kDefaultIrCapacity)) throw std::bad_alloc();
  for (float* channel : cache.ir.channels) set_default_ir(channel);
  cache.ir.frames = kDefaultIrFrames;
  // Marks the contents as not coming from a file, which makes cache_matches refuse them.
  cache.origin.default_ir = true;
  cache.origin.capacity = kDefaultIrCapacity;
  cache.origin.host_rate = host_rate;
  result.capacity = kDefaultIrCapacity;
  result.frames = kDefaultIrFrames;
  return result;
}

}  // namespace impulse
