// The audio-file library, loaded at run time from the install folder.
#pragma once

#include <sndfile.h>  // types only; the library itself is loaded at run time

#include <string>

namespace os {

struct SndfileApi {
  SNDFILE* (*sf_open)(const char* path, int mode, SF_INFO* info);
  int (*sf_error)(SNDFILE* file);
  const char* (*sf_strerror)(SNDFILE* file);
  sf_count_t (*sf_seek)(SNDFILE* file, sf_count_t frames, int whence);
  sf_count_t (*sf_readf_float)(SNDFILE* file, float* ptr, sf_count_t frames);
  int (*sf_close)(SNDFILE* file);
};

// dlopen(path, RTLD_NOW | RTLD_LOCAL), never closed; resolves all six into the
// process-wide table. False, table untouched, when the file cannot be loaded
// (also Fault::LibraryLoad) or a symbol is missing.
bool load_sndfile_library(const std::string& path);

// The process-wide table, null until a library was loaded.
const SndfileApi* sndfile_api();

}  // namespace os
