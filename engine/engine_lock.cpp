/*
 * Sets up and destroys a recursive mutex that prefers priority inheritance.
 */
#include "engine/engine_lock.h"

CEngineLock::CEngineLock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  inherits_ = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0 && pthread_mutex_init(&m_, &attr) == 0;
  // The attributes still carry the recursive type, so the fallback gives up only the protocol.
  if (!inherits_) {
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
    pthread_mutex_init(&m_, &attr);
  }
  pthread_mutexattr_destroy(&attr);
}

CEngineLock::~CEngineLock() { pthread_mutex_destroy(&m_); }
