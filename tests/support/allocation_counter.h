// Counts malloc, calloc, realloc, aligned allocation and operator new made on
// the threads that switch counting on. It replaces them for the whole
// process: include it in one source file of a test binary of its own.
// Sanitized builds keep their own allocator and count nothing.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace allocation_counter {
// The executable's own TLS is static: touching it allocates nothing.
inline thread_local bool t_counting = false;
inline std::atomic<long> g_counted{0};
inline void note() {
  if (t_counting) g_counted.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace allocation_counter

#ifndef TOLV_SANITIZED
extern "C" void* malloc(size_t n) {
  allocation_counter::note();
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
  allocation_counter::note();
  return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n) {
  allocation_counter::note();
  return __libc_realloc(p, n);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t n) {
  allocation_counter::note();
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
extern "C" void* aligned_alloc(size_t alignment, size_t n) {
  allocation_counter::note();
  return __libc_memalign(alignment, n);
}
void* operator new(size_t n) {
  allocation_counter::note();
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  allocation_counter::note();
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
#endif
