// The hidden receiver of calls marshalled onto the GUI thread, and the registry of the message loops that waiting
// threads keep running.
#pragma once

#include <QDialog>
#include <QEvent>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/gui/gui_handler.h"
#include "sdk/utils/fork_locks.h"

class QThread;
class QtGuiHandler;

// Many readers or one writer. A writer may lock again; readers and other writers wait while it holds the lock,
// and a writer waits until no reader is left. A child forked while other threads read, write or wait starts with
// only the forking thread's own holds.
class ReadWriteLock {
public:
  ReadWriteLock();
  void readLock();
  void readUnlock();
  void writeLock();
  void writeUnlock();

private:
  static void forkedChild(void* lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  int readers_ = 0;
  int recursion_ = 0;
  std::thread::id owner_;
  NUtils::ForkLock forkSafe_;
};

// The process-wide event type of marshalled calls.
QEvent::Type customEventType();

// Carries one callback to the GUI thread; Qt deletes the event after delivery, the callback stays with its caller.
class MyCustomEvent : public QEvent {
public:
  explicit MyCustomEvent(ExecuteCallback* callback);
  ~MyCustomEvent() override;
  ExecuteCallback* callback() const { return callback_.load(std::memory_order_acquire); }

private:
  // Written before posting and read on the GUI thread: the release/acquire pair orders the caller's writes to the
  // callback before the GUI thread's reads.
  std::atomic<ExecuteCallback*> callback_;
};

// Delivers the events posted to objects of the calling thread.
class QtMessageLoop : public MessageLoop {
public:
  void processMessages() override;
};

// The process-wide loop of the GUI thread.
QtMessageLoop& guiThreadMessageLoop();

class MyQtMainFrame : public QDialog {
public:
  using Entry = std::pair<QThread*, MessageLoop*>;

  explicit MyQtMainFrame(QtGuiHandler* handler);
  ~MyQtMainFrame() override;

  void registerMessageLoop(QThread* thread, MessageLoop* loop);
  // Removes the latest registration of the loop; the last entry takes its place.
  void unregisterMessageLoop(MessageLoop* loop);
  // Runs the loops registered for the thread, latest first, under the registry's read lock. Returns how many ran.
  int runMessageLoops(QThread* thread);
  std::vector<Entry> messageLoopEntries();
  // Called by a thread after it made a call event and before it posts it. Qt hands events between threads under
  // its own locks; this release, paired with an acquire before each event is read, states that hand-off in terms
  // that thread checkers see.
  void notePosting() { postings_.fetch_add(1, std::memory_order_release); }

protected:
  bool event(QEvent* event) override;

private:
  QtGuiHandler* handler;
  ReadWriteLock registryLock;
  std::vector<Entry> messageLoops;
  std::atomic<std::uint64_t> postings_{0};
};
