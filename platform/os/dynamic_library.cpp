/*
 * Thin wrappers over dlopen and dlsym, with an injected failure tested before the real load.
 */
#include "platform/os/dynamic_library.h"

#include <dlfcn.h>

#include "platform/os/fault_injection.h"

namespace os {

LibraryHandle load_library(const std::string& path, std::string* error) {
  if (should_fail(Fault::LibraryLoad)) {
    if (error) *error = "injected fault";
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror may return null, which a std::string cannot be built from.
  if (!handle && error) {
    const char* text = dlerror();
    *error = text ? text : "";
  }
  return handle;
}

void* library_symbol(LibraryHandle library, const char* name) {
  if (!library) return nullptr;
  return dlsym(library, name);
}

}  // namespace os
