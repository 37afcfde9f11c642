/*
 * Builds the audio inputs and helpers that loader tests share. Real files come from libsndfile
 * through write_audio, while broken ones are put together byte by byte or cut and altered from
 * good bytes. write_seed_corpus uses both ways: it makes each container in a scratch folder, reads
 * it back as bytes and writes damaged copies to the target folder. The message box recorder and
 * the library table act on process-wide state, so the recorder puts back the handler it found and
 * the library is loaded once.
 */
#include "tests/loader/sndfile_fixtures.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>

namespace fixtures {

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the pattern needs a writable buffer, and
  // afterwards the same string holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tolv-loader-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(dir_, ec);
}

bool write_audio(const std::string& path, int format, int rate, int channels, std::int64_t frames,
                 const SampleFn& sample) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  // Float files keep values outside [-1, 1] as they are.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  // Frames go out in blocks, so memory use does not grow with the length: 10000 frames are written
  // as 4096, 4096 and 1808.
  constexpr std::int64_t kBlock = 4096;
  // Samples are interleaved: frame i, channel c sits at i * channels + c, as sf_writef_float
  // expects.
  std::vector<float> block(static_cast<size_t>(kBlock * channels));
  bool ok = true;
  for (std::int64_t start = 0; start < frames && ok; start += kBlock) {
    const std::int64_t count = std::min(kBlock, frames - start);
    for (std::int64_t i = 0; i < count; ++i)
      for (int c = 0; c < channels; ++c) block[static_cast<size_t>(i * channels + c)] = sample(start + i, c);
    // A short write counts as failure and ends the loop.
    ok = sf_writef_float(file, block.data(), count) == count;
  }
  // sf_close stands first in the condition so that the file is closed even when a write has
  // failed.
  return sf_close(file) == 0 && ok;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const os::SndfileApi* system_sndfile() {
  static std::once_flag once;
  // When the load throws, call_once leaves the flag unset, so a later call tries again.
  std::call_once(once, [] {
    if (!os::load_sndfile_library(TOLV_SYSTEM_SNDFILE)) throw std::runtime_error("cannot load " TOLV_SYSTEM_SNDFILE);
  });
  return os::sndfile_api();
}

BoxRecorder::BoxRecorder() {
  // The handler captures this, so the recorder must stay at one address while installed. Nested
  // recorders have to end in reverse order for the saved handlers to be put back properly.
  previous_ = os::set_message_box_handler([this](const os::MessageBoxCall& call) {
    calls_.push_back(call);
    return os::IDOK;
  });
}

BoxRecorder::~BoxRecorder() { os::set_message_box_handler(previous_); }

std::vector<std::string> BoxRecorder::texts() const {
  std::vector<std::string> t;
  for (const auto& c : calls_) t.push_back(c.text);
  return t;
}

namespace {

// Low byte first, as RIFF requires: 0x1234 becomes 34 12. Higher bits of v are dropped.
void put16(std::vector<unsigned char>& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Takes exactly four characters, so a shorter name needs padding, as in "fmt " with its space.
void tag(std::vector<unsigned char>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(t[i]));
}

// A hand-made RIFF/WAVE file; `data_size` may lie about the bytes that follow.
std::vector<unsigned char> wav(unsigned format_tag, unsigned channels, std::uint32_t rate, unsigned bits,
                               std::uint32_t data_size, const std::vector<unsigned char>& data) {
  std::vector<unsigned char> b;
  tag(b, "RIFF");
  // 36 is the header after this field: 4 for "WAVE", 8 + 16 for the format chunk and 8 for the
  // data chunk's head. This size follows the real data even when data_size does not.
  put32(b, static_cast<std::uint32_t>(36 + data.size()));
  tag(b, "WAVE");
  tag(b, "fmt ");
  put32(b, 16);
  put16(b, format_tag);
  put16(b, channels);
  put32(b, rate);
  // Unsigned arithmetic wraps for the extreme cases. For stereo 16-bit at 44100 it gives 176400.
  put32(b, rate * channels * bits / 8);
  // Only the low 16 bits are kept: 65535 channels of 16 bits make 131070, stored as 0xFFFE. With
  // 12 bits and one channel the division rounds down to 1.
  put16(b, channels * bits / 8);
  put16(b, bits);
  tag(b, "data");
  put32(b, data_size);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<unsigned char> pcm16(int samples) {
  std::vector<unsigned char> d;
  // A repeating ramp from -3000 to 3000 in steps of 1000. Negative values keep their two's
  // complement bytes: -3000 is 0xF448, stored as 48 F4.
  for (int i = 0; i < samples; ++i) put16(d, static_cast<unsigned>(static_cast<std::int16_t>(1000 * (i % 7) - 3000)));
  return d;
}

std::vector<unsigned char> float_samples(const std::vector<float>& values) {
  std::vector<unsigned char> d;
  for (float v : values) {
    std::uint32_t bits;
    // Copying the bits keeps infinities and NaNs exactly as given.
    std::memcpy(&bits, &v, 4);
    put32(d, bits);
  }
  return d;
}

}  // namespace

int write_seed_corpus(const std::string& folder) {
  std::filesystem::create_directories(folder);
  int count = 0;
  auto emit = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
    write_bytes((std::filesystem::path(folder) / name).string(), bytes);
    ++count;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();

  // 200 samples in two channels are 100 frames, or 400 data bytes after a 44-byte header.
  const auto good = wav(1, 2, 44100, 16, 400, pcm16(200));
  emit("good-stereo16.wav", good);
  emit("empty.wav", {});
  emit("text.wav", std::vector<unsigned char>({'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'}));
  emit("header-only.wav", wav(1, 1, 44100, 16, 0, {}));
  // 30 bytes end inside the format chunk, halfway through the byte-rate field.
  emit("truncated-header.wav", std::vector<unsigned char>(good.begin(), good.begin() + 30));
  // 61 bytes are the full header and 17 data bytes: four stereo frames and one stray byte, while
  // the header still promises 400.
  emit("truncated-data.wav", std::vector<unsigned char>(good.begin(), good.begin() + 61));
  emit("fmt-tag-0x55.wav", wav(0x55, 1, 44100, 16, 20, pcm16(10)));
  emit("rate-0.wav", wav(1, 1, 0, 16, 20, pcm16(10)));
  emit("rate-7999.wav", wav(1, 1, 7999, 16, 20, pcm16(10)));
  emit("rate-200001.wav", wav(1, 1, 200001, 16, 20, pcm16(10)));
  emit("rate-huge.wav", wav(1, 1, 0x7FFFFFFF, 16, 20, pcm16(10)));
  emit("channels-0.wav", wav(1, 0, 44100, 16, 20, pcm16(10)));
  emit("channels-3.wav", wav(1, 3, 44100, 16, 60, pcm16(30)));
  emit("channels-65535.wav", wav(1, 65535, 44100, 16, 20, pcm16(10)));
  emit("data-size-lies.wav", wav(1, 1, 44100, 16, 0xFFFFFFF0u, pcm16(10)));
  emit("bits-0.wav", wav(1, 1, 44100, 0, 20, pcm16(10)));
  emit("bits-12.wav", wav(1, 1, 44100, 12, 20, pcm16(10)));
  emit("float-non-finite.wav", wav(3, 1, 48000, 32, 24, float_samples({inf, -inf, nan, 40000.0f, -32768.0f, 0.5f})));
  emit("float-stereo-nan.wav", wav(3, 2, 96000, 32, 16, float_samples({nan, 1.0f, -nan, -1.0f})));
  emit("one-frame-8000.wav", wav(1, 1, 8000, 16, 2, pcm16(1)));
  emit("one-frame-200000.wav", wav(1, 1, 200000, 16, 2, pcm16(1)));

  // Real files of the other containers, then broken copies of them.
  TempDir scratch;
  // Channel 1 runs at twice the frequency of channel 0, so swapped channels can be told apart.
  const auto sine = [](std::int64_t i, int c) { return 0.5f * std::sin(0.01f * static_cast<float>(i) * (c + 1)); };
  struct Container {
    const char* name;
    int format;
  };
  for (const Container& k : {Container{"aiff16.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                             Container{"flac24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                             Container{"flac8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8}}) {
    const std::string p = scratch.path(k.name);
    // A libsndfile built without a format refuses it here. That container is skipped, so the
    // returned count depends on the library.
    if (!write_audio(p, k.format, 44100, 2, 300, sine)) continue;
    const auto bytes = read_bytes(p);
    emit(k.name, bytes);
    emit(std::string("half-") + k.name, std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    emit(std::string("head-") + k.name,
         std::vector<unsigned char>(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 40)));
    // Deterministic bit flips in the header region.
    std::mt19937 rng(static_cast<unsigned>(bytes.size()));
    // One generator serves all four variants, so each gets different flips, and an added draw
    // would change the files after it.
    for (int v = 0; v < 4; ++v) {
      auto flipped = bytes;
      // Picks one of the first 64 bytes and one of its 8 bits. Two flips may hit the same bit and
      // cancel out.
      for (int f = 0; f < 3; ++f) flipped[rng() % std::min<size_t>(flipped.size(), 64)] ^= static_cast<unsigned char>(1u << (rng() % 8));
      emit("flip" + std::to_string(v) + "-" + k.name, flipped);
    }
  }
  // A FLAC whose stream header claims far more frames than it holds: its
  // 36-bit total-samples field sits in bytes 21..25 of the file.
  {
    const std::string p = scratch.path("claims.flac");
    if (write_audio(p, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 100, sine)) {
      auto bytes = read_bytes(p);
      // The size check covers the writes up to index 25 below.
      if (bytes.size() > 26 && std::memcmp(bytes.data(), "fLaC", 4) == 0) {
        auto huge = bytes;
        // The upper half of byte 21 belongs to the bit-depth field and is kept. With the other 36
        // bits set the claim is 68719476735 frames.
        huge[21] = static_cast<unsigned char>((huge[21] & 0xF0) | 0x0F);
        huge[22] = huge[23] = huge[24] = huge[25] = 0xFF;
        emit("claims-2e36-frames.flac", huge);
        auto big = bytes;  // 3969000 frames: exactly the first length refused
        const std::uint64_t claim = 3969000;
        // 3969000 is 0x3C8FE8, so the low half of byte 21 and byte 22 become 0 and bytes 23 to 25
        // become 3C, 8F and E8.
        big[21] = static_cast<unsigned char>((big[21] & 0xF0) | ((claim >> 32) & 0x0F));
        big[22] = static_cast<unsigned char>(claim >> 24);
        big[23] = static_cast<unsigned char>(claim >> 16);
        big[24] = static_cast<unsigned char>(claim >> 8);
        big[25] = static_cast<unsigned char>(claim);
        emit("claims-3969000-frames.flac", big);
      }
    }
  }
  return count;
}

}  // namespace fixtures
