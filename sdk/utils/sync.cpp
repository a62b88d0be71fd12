#include "sdk/utils/sync.h"

#include <chrono>
#include <thread>

namespace NUtils {

void SpinCriticalSection::enter() {
  for (int i = 0; i < 1500; i++) {
    if (m_mutex.try_lock()) return;
  }
  for (int i = 0; i < 1500; i++) {
    if (m_mutex.try_lock()) return;
    std::this_thread::yield();
  }
  m_mutex.lock();
}

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled.store(true, std::memory_order_release);
  }
  if (m_manualReset) {
    m_cond.notify_all();
  } else {
    m_cond.notify_one();
  }
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled.store(false, std::memory_order_release);
}

bool Event::take() {
  if (m_manualReset) return m_signalled.load(std::memory_order_acquire);
  bool signalled = true;
  return m_signalled.compare_exchange_strong(signalled, false, std::memory_order_acq_rel);
}

bool Event::wait(int timeoutMs) {
  // A poll, or a wait that finds the event set, takes no lock: render threads poll their pause
  // event for every packet, and a timed wait on the condition variable, even of no time, parked
  // them in the kernel by turns.
  if (take()) return true;
  if (timeoutMs == 0) return false;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (timeoutMs < 0) {
    m_cond.wait(lock, [this] { return take(); });
    return true;
  }
  return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return take(); });
}

}  // namespace NUtils
