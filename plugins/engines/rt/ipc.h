// Named objects through which the viewer link talks to viewer processes: a semaphore, shared
// memory and an auto-reset event. Every object is made for the current user only (mode 0600), and
// an existing object of another owner or with access for others is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace NUtils {

// A wait time-out that means waiting without limit.
inline constexpr uint32_t kWaitForever = 999666111;

// The POSIX name of a named object: "/" followed by the name, at most 255 characters in all.
std::string posixObjectName(const std::string& name);

// A named counting semaphore, created with the count 1.
class NamedSemaphore {
 public:
  NamedSemaphore() = default;
  ~NamedSemaphore() { close(); }
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Creates the semaphore or opens the existing one; false on failure.
  bool create(const std::string& name);
  // Opens an existing semaphore only.
  bool open(const std::string& name);
  // True when the semaphore was taken within the time-out (milliseconds; kWaitForever: no limit).
  bool wait(uint32_t timeoutMs);
  bool release();
  void close();
  bool isValid() const { return m_sem != nullptr; }
  static void unlink(const std::string& name);

 private:
  void* m_sem = nullptr;
};

// A named shared-memory block mapped read-write.
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory() { close(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the block with `size` bytes, or opens the existing one (resized to `size` bytes when
  // it has another size). created() tells whether its contents are new (all zero).
  bool create(const std::string& name, size_t size);
  // Opens an existing block, which must be exactly `size` bytes; nothing is mapped otherwise.
  bool open(const std::string& name, size_t size);
  // The size of an existing block, or -1 when it cannot be opened or is not the current user's.
  static long existingSize(const std::string& name);
  void close();
  static void unlink(const std::string& name);

  bool isValid() const { return m_view != nullptr; }
  void* view() const { return m_view; }
  size_t size() const { return m_size; }
  bool created() const { return m_created; }

 private:
  bool map(int fd, size_t size);
  void* m_view = nullptr;
  size_t m_size = 0;
  bool m_created = false;
};

// A named auto-reset event: a process-shared mutex, condition and flag in a shared-memory block.
// set() releases one waiter, or the next one to wait.
class NamedEvent {
 public:
  NamedEvent() = default;
  ~NamedEvent() = default;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  bool create(const std::string& name);
  bool open(const std::string& name);
  bool set();
  // True when the event was signalled within the time-out.
  bool wait(uint32_t timeoutMs);
  void close() { m_memory.close(); }
  bool isValid() const;
  static void unlink(const std::string& name) { SharedMemory::unlink(name); }

 private:
  struct Block;
  Block* block() const;
  SharedMemory m_memory;
};

}  // namespace NUtils
