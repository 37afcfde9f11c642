// Test fixtures: audio files written with libsndfile itself, hand-made broken
// files, and a table of the real library's functions for the loader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/message_box.h"
#include "platform/os/sndfile_library.h"

namespace fixtures {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// Sample value of frame i in channel c.
using SampleFn = std::function<float(std::int64_t i, int c)>;

// Writes `frames` frames with libsndfile; false when libsndfile refuses the
// format. `format` is a full libsndfile format word (major | subtype).
bool write_audio(const std::string& path, int format, int rate, int channels, std::int64_t frames,
                 const SampleFn& sample);

std::vector<unsigned char> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);

// The system's libsndfile, loaded through the platform's run-time loader.
const os::SndfileApi* system_sndfile();

// Records every box while alive and answers OK.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;
  const std::vector<os::MessageBoxCall>& calls() const { return calls_; }
  std::vector<std::string> texts() const;
  void clear() { calls_.clear(); }

 private:
  std::vector<os::MessageBoxCall> calls_;
  os::MessageBoxHandler previous_;
};

// Writes a seed corpus of small malformed and edge-case files into `folder`
// (created when missing); returns how many files it wrote.
int write_seed_corpus(const std::string& folder);

}  // namespace fixtures
