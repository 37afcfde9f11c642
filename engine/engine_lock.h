// The engine's locks: recursive like a critical section, with priority
// inheritance. "IR Thread 1" runs below normal priority and holds them during
// swaps while a real-time audio thread may be waiting for them.
#pragma once

#include <pthread.h>

class CEngineLock {
 public:
  CEngineLock();
  ~CEngineLock();
  CEngineLock(const CEngineLock&) = delete;
  CEngineLock& operator=(const CEngineLock&) = delete;

  void enter() { pthread_mutex_lock(&m_); }
  void leave() { pthread_mutex_unlock(&m_); }
  bool try_enter() { return pthread_mutex_trylock(&m_) == 0; }
  // False where the system refused the inheriting kind (then a plain
  // recursive mutex stands in).
  bool inherits_priority() const { return inherits_; }

 private:
  pthread_mutex_t m_;
  bool inherits_ = false;
};

class CEngineLockGuard {
 public:
  explicit CEngineLockGuard(CEngineLock& lock) : lock_(lock) { lock_.enter(); }
  ~CEngineLockGuard() { lock_.leave(); }
  CEngineLockGuard(const CEngineLockGuard&) = delete;
  CEngineLockGuard& operator=(const CEngineLockGuard&) = delete;

 private:
  CEngineLock& lock_;
};
