/*
 * Wraps POSIX named semaphores and shared memory, and builds a cross-process event on top of the
 * shared memory. The event keeps its mutex, condition and flag inside the mapped block, so
 * processes that map the same name share one state. A process that gets a fresh block initialises
 * it and then publishes a ready flag; others wait for that flag before touching the mutex. Closing
 * an object drops this process's handle or mapping, while the name lasts until unlink().
 */
#include "plugins/engines/rt/ipc.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace NUtils {
namespace {

// Owned by this user and closed to everyone else.
bool isPrivate(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  // Any group or other permission bit refuses the object: mode 0640 leaves 040 after the mask,
  // 0600 leaves 0.
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Gives an absolute time on the chosen clock, with the nanoseconds carried into range. At 10.7 s,
// 1500 ms first gives 11 s and 1200000000 ns, which becomes 12 s and 200000000 ns.
timespec deadlineAfter(uint32_t ms, clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += long(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec++;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

}  // namespace

std::string posixObjectName(const std::string& name) {
  std::string result = "/" + name;
  // Names that agree in their first 254 characters end up as the same object.
  if (result.size() > 255) result.resize(255);
  return result;
}

// --- NamedSemaphore ---

bool NamedSemaphore::create(const std::string& name) {
  close();
  // The mode and the count of 1 apply only if the semaphore is new; an existing one keeps its
  // current count.
  sem_t* s = sem_open(posixObjectName(name).c_str(), O_CREAT, 0600, 1u);
  if (s == SEM_FAILED) return false;
  m_sem = s;
  return true;
}

bool NamedSemaphore::open(const std::string& name) {
  close();
  sem_t* s = sem_open(posixObjectName(name).c_str(), 0);
  if (s == SEM_FAILED) return false;
  m_sem = s;
  return true;
}

bool NamedSemaphore::wait(uint32_t timeoutMs) {
  if (!m_sem) return false;
  sem_t* s = static_cast<sem_t*>(m_sem);
  int r;
  if (timeoutMs == kWaitForever) {
    do r = sem_wait(s);
    while (r != 0 && errno == EINTR);
  } else {
    // sem_timedwait() measures against the realtime clock. The deadline is absolute, so a retry
    // after a signal does not lengthen the wait.
    const timespec until = deadlineAfter(timeoutMs, CLOCK_REALTIME);
    do r = sem_timedwait(s, &until);
    while (r != 0 && errno == EINTR);
  }
  return r == 0;
}

bool NamedSemaphore::release() { return m_sem && sem_post(static_cast<sem_t*>(m_sem)) == 0; }

void NamedSemaphore::close() {
  if (m_sem) sem_close(static_cast<sem_t*>(m_sem));
  m_sem = nullptr;
}

void NamedSemaphore::unlink(const std::string& name) { sem_unlink(posixObjectName(name).c_str()); }

// --- SharedMemory ---

bool SharedMemory::map(int fd, size_t size) {
  // The mapping outlives the descriptor, so map() takes ownership of fd and closes it on success
  // and failure alike. A size of 0 counts as failure.
  void* v = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (v == MAP_FAILED) return false;
  m_view = v;
  m_size = size;
  return true;
}

bool SharedMemory::create(const std::string& name, size_t size) {
  close();
  const std::string posix = posixObjectName(name);
  // O_EXCL makes exactly one of several racing creators see the block as fresh; the rest get
  // EEXIST and open it.
  int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  bool fresh = fd >= 0;
  if (!fresh) {
    if (errno != EEXIST) return false;
    fd = shm_open(posix.c_str(), O_RDWR, 0);
    if (fd < 0) return false;
  }
  if (!isPrivate(fd)) {
    ::close(fd);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // A new object has size 0 and also comes through here. Shrinking to 0 first discards old
  // contents, so the regrown block reads as zeros.
  if (size_t(st.st_size) != size) {
    // A block of another size is not ours to read: start it anew.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(size)) != 0) {
      ::close(fd);
      return false;
    }
    fresh = true;
  }
  if (!map(fd, size)) return false;
  m_created = fresh;
  return true;
}

bool SharedMemory::open(const std::string& name, size_t size) {
  close();
  const int fd = shm_open(posixObjectName(name).c_str(), O_RDWR, 0);
  if (fd < 0) return false;
  struct stat st;
  if (!isPrivate(fd) || fstat(fd, &st) != 0 || size_t(st.st_size) != size) {
    ::close(fd);
    return false;
  }
  m_created = false;
  return map(fd, size);
}

long SharedMemory::existingSize(const std::string& name) {
  const int fd = shm_open(posixObjectName(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return -1;
  struct stat st;
  const bool ok = isPrivate(fd) && fstat(fd, &st) == 0;
  ::close(fd);
  // A block that exists but has not been sized yet reports 0, not -1.
  return ok ? long(st.st_size) : -1;
}

void SharedMemory::close() {
  if (m_view) munmap(m_view, m_size);
  m_view = nullptr;
  m_size = 0;
  m_created = false;
}

void SharedMemory::unlink(const std::string& name) { shm_unlink(posixObjectName(name).c_str()); }

// --- NamedEvent ---

struct NamedEvent::Block {
  std::atomic<uint32_t> ready;  // 1 once the creator has set up the mutex and condition
  uint32_t signalled;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

// The acquire load pairs with the release store in create(): whoever reads 1 also sees the
// initialised mutex and condition.
NamedEvent::Block* NamedEvent::block() const {
  Block* b = static_cast<Block*>(m_memory.view());
  return b && b->ready.load(std::memory_order_acquire) == 1 ? b : nullptr;
}

bool NamedEvent::isValid() const { return block() != nullptr; }

bool NamedEvent::create(const std::string& name) {
  if (!m_memory.create(name, sizeof(Block))) return false;
  Block* b = static_cast<Block*>(m_memory.view());
  // Only a fresh block is initialised, since other processes may already be using the mutex of an
  // existing one.
  if (m_memory.created()) {
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&b->mutex, &ma);
    pthread_mutexattr_destroy(&ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    // Must match the clock of the deadline in wait().
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&b->cond, &ca);
    pthread_condattr_destroy(&ca);
    b->signalled = 0;
    b->ready.store(1, std::memory_order_release);
    return true;
  }
  return open(name);
}

bool NamedEvent::open(const std::string& name) {
  // When create() calls this, the block is already mapped and is kept.
  if (!m_memory.isValid() && !m_memory.open(name, sizeof(Block))) return false;
  // The creator may still be setting the block up.
  for (int i = 0; i < 1000 && !block(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (block()) return true;
  m_memory.close();
  return false;
}

namespace {
// EOWNERDEAD means the lock is held but its last owner died; unless marked consistent before
// unlocking, the mutex becomes unusable for good.
bool lockRobust(pthread_mutex_t* m) {
  const int r = pthread_mutex_lock(m);
  if (r == EOWNERDEAD) return pthread_mutex_consistent(m) == 0;
  return r == 0;
}
}  // namespace

bool NamedEvent::set() {
  Block* b = block();
  if (!b || !lockRobust(&b->mutex)) return false;
  // The flag remembers a signal that comes before any waiter; two calls before one wait count as
  // one.
  b->signalled = 1;
  pthread_cond_signal(&b->cond);
  pthread_mutex_unlock(&b->mutex);
  return true;
}

bool NamedEvent::wait(uint32_t timeoutMs) {
  Block* b = block();
  if (!b || !lockRobust(&b->mutex)) return false;
  const timespec until = deadlineAfter(timeoutMs, CLOCK_MONOTONIC);
  int r = 0;
  // Rechecking the flag covers spurious wake-ups and another waiter taking the signal first. If it
  // is already set, even a time-out of 0 succeeds.
  while (!b->signalled && (r == 0 || r == EINTR)) {
    r = timeoutMs == kWaitForever ? pthread_cond_wait(&b->cond, &b->mutex)
                                  : pthread_cond_timedwait(&b->cond, &b->mutex, &until);
    if (r == EOWNERDEAD) r = pthread_mutex_consistent(&b->mutex);
  }
  const bool got = b->signalled != 0;
  // Cleared under the mutex, so one signal satisfies one waiter.
  b->signalled = 0;
  pthread_mutex_unlock(&b->mutex);
  return got;
}

}  // namespace NUtils
