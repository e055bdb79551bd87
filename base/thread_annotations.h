#ifndef OXLI_BASE_THREAD_ANNOTATIONS_H_
#define OXLI_BASE_THREAD_ANNOTATIONS_H_

#include <mutex>

// Clang's thread-safety analysis (-Wthread-safety) checks at compile time
// that state said to be guarded by a mutex is only touched with it held.
// Other compilers see nothing.
#if defined(__clang__)
#define OXLI_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define OXLI_THREAD_ANNOTATION(x)
#endif

#define OXLI_CAPABILITY(name) OXLI_THREAD_ANNOTATION(capability(name))
#define OXLI_SCOPED_CAPABILITY OXLI_THREAD_ANNOTATION(scoped_lockable)
#define OXLI_GUARDED_BY(mutex) OXLI_THREAD_ANNOTATION(guarded_by(mutex))
#define OXLI_ACQUIRE(...) \
  OXLI_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define OXLI_RELEASE(...) \
  OXLI_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define OXLI_EXCLUDES(...) OXLI_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define OXLI_REQUIRES(...) \
  OXLI_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))

namespace oxli::base {

// std::mutex with the annotations the analysis needs (the standard
// library's own carries none).
class OXLI_CAPABILITY("mutex") Mutex {
 public:
  void lock() OXLI_ACQUIRE() { mutex_.lock(); }
  void unlock() OXLI_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for the rest of the scope.
class OXLI_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) OXLI_ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.lock();
  }
  ~MutexLock() OXLI_RELEASE() { mutex_.unlock(); }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace oxli::base

#endif  // OXLI_BASE_THREAD_ANNOTATIONS_H_
