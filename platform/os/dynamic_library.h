// Shared libraries loaded by full path at run time and kept for the process.
#pragma once

#include <string>

namespace os {

using LibraryHandle = void*;

// dlopen(path, RTLD_NOW | RTLD_LOCAL); never closed. Null when the file cannot
// be loaded (or Fault::LibraryLoad); `error`, when given, receives dlerror().
LibraryHandle load_library(const std::string& path, std::string* error = nullptr);

// dlsym; null when the library has no such symbol.
void* library_symbol(LibraryHandle library, const char* name);

}  // namespace os
