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
    m_signalled = true;
  }
  if (m_manualReset) {
    m_cond.notify_all();
  } else {
    m_cond.notify_one();
  }
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = false;
}

bool Event::wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (timeoutMs < 0) {
    m_cond.wait(lock, [this] { return m_signalled; });
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; })) {
    return false;
  }
  if (!m_manualReset) m_signalled = false;
  return true;
}

}  // namespace NUtils
