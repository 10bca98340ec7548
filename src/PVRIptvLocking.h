#pragma once
// The store's locks as clang's thread-safety analysis (-Wthread-safety) reads them: a mutex the
// analysis knows as a capability, the scoped hold of one, and the annotations that name the lock
// guarding a member (GUARDED_BY) or required by an operation (EXCLUSIVE_LOCKS_REQUIRED). The fuzz
// tree, built with clang, turns the analysis on. Other compilers see the annotations as nothing,
// and the two classes only hold p8-platform's mutex and lock: the add-on runs the instructions it
// runs with p8-platform's classes alone.

#include <p8-platform/threads/mutex.h>

#if defined(__clang__)
#define PVRIPTV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PVRIPTV_THREAD_ANNOTATION(x)
#endif

#define LOCKABLE PVRIPTV_THREAD_ANNOTATION(lockable)
#define SCOPED_LOCKABLE PVRIPTV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PVRIPTV_THREAD_ANNOTATION(guarded_by(x))
#define EXCLUSIVE_LOCKS_REQUIRED(...) \
  PVRIPTV_THREAD_ANNOTATION(exclusive_locks_required(__VA_ARGS__))
#define EXCLUSIVE_LOCK_FUNCTION(...) PVRIPTV_THREAD_ANNOTATION(exclusive_lock_function(__VA_ARGS__))
#define UNLOCK_FUNCTION(...) PVRIPTV_THREAD_ANNOTATION(unlock_function(__VA_ARGS__))

// p8-platform's recursive mutex, as a capability: the thread that holds it may take it again
// (UpdateTimer calls DeleteTimer under the record list's lock). The analysis checks each function
// on its own and is not told of the recursion, so an operation that takes the lock itself is
// called under it unannotated.
class LOCKABLE PVRIptvMutex {
 private:
  friend class PVRIptvLock;
  P8PLATFORM::CMutex m_mutex;
};

// p8-platform's hold of `mutex`, from its construction to the end of its scope.
class SCOPED_LOCKABLE PVRIptvLock {
 public:
  explicit PVRIptvLock(PVRIptvMutex& mutex) EXCLUSIVE_LOCK_FUNCTION(mutex)
      : m_lock(mutex.m_mutex) {}
  ~PVRIptvLock() UNLOCK_FUNCTION() {}

 private:
  P8PLATFORM::CLockObject m_lock;
};
