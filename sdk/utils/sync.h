// Locks and events. Critical sections are recursive: the thread that holds one may enter it again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace NUtils {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter() { m_mutex.lock(); }
  void leave() { m_mutex.unlock(); }
  bool tryEnter() { return m_mutex.try_lock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Enters a critical section for its lifetime.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : m_cs(cs) { m_cs.enter(); }
  ~CriticalSectionLock() { m_cs.leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& m_cs;
};

// A critical section for short holds: enter() tries 1500 times, then 1500 times yielding after
// each failed try, and only then blocks.
class SpinCriticalSection {
 public:
  SpinCriticalSection() = default;
  SpinCriticalSection(const SpinCriticalSection&) = delete;
  SpinCriticalSection& operator=(const SpinCriticalSection&) = delete;

  void enter();
  void leave() { m_mutex.unlock(); }
  bool tryEnter() { return m_mutex.try_lock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Enters a spin critical section for its lifetime.
class SpinCriticalSectionLock {
 public:
  explicit SpinCriticalSectionLock(SpinCriticalSection& cs) : m_cs(cs) { m_cs.enter(); }
  ~SpinCriticalSectionLock() { m_cs.leave(); }
  SpinCriticalSectionLock(const SpinCriticalSectionLock&) = delete;
  SpinCriticalSectionLock& operator=(const SpinCriticalSectionLock&) = delete;

 private:
  SpinCriticalSection& m_cs;
};

// An event, unsignalled when created. A manual-reset event stays signalled until reset() and
// releases every waiter; an auto-reset event releases one waiter and resets itself.
class Event {
 public:
  static constexpr int kInfinite = -1;

  explicit Event(bool manualReset = false) : m_manualReset(manualReset) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // Waits until the event is signalled or the time-out (milliseconds, kInfinite for none) ends.
  // Returns true when it was signalled.
  bool wait(int timeoutMs = kInfinite);
  bool isManualReset() const { return m_manualReset; }

 private:
  // True when signalled; an auto-reset event clears it for the one waiter it releases.
  bool take();

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::atomic<bool> m_signalled{false};
  const bool m_manualReset;
};

}  // namespace NUtils
