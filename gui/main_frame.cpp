/*
 * Callbacks from other threads arrive here as custom events on a dialog, which executes them on
 * its own thread and then reports each as complete to the handler. Beside that, the dialog keeps a
 * list of thread and loop pairs: a read-write lock lets threads run their loops together, while
 * changes to the list wait for exclusive access. A loop run from the list must not register or
 * unregister loops, since its thread holds a read that the writer would wait for.
 */
#include "gui/main_frame.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "gui/qt_gui_handler.h"

namespace {

// The read holds of the calling thread, a lock's address each (reads nest, on more than one lock).
thread_local std::vector<const ReadWriteLock*> t_reads;

}  // namespace

ReadWriteLock::ReadWriteLock() : forkSafe_(mutex_, &ReadWriteLock::forkedChild, this) {}

void ReadWriteLock::forkedChild(void* context) {
  // Only the forking thread lives on: the parent's waiters are gone (the condition variable is made
  // anew, over them, without waiting for them), and so are the holds of its other threads.
  auto* lock = static_cast<ReadWriteLock*>(context);
  new (&lock->changed_) std::condition_variable;
  // The child's only thread has a copy of the forking thread's list, so counting there gives the
  // true number: of three reads in the parent, one its own, 1 remains.
  lock->readers_ = int(std::count(t_reads.begin(), t_reads.end(), lock));
  if (lock->owner_ != std::this_thread::get_id()) {
    lock->owner_ = std::thread::id();
    lock->recursion_ = 0;
  }
}

void ReadWriteLock::readLock() {
  std::unique_lock lock(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  // Waiting writers do not hold readers back, so a nested read cannot block behind one. The write
  // owner may read too.
  changed_.wait(lock, [&] { return owner_ == std::thread::id() || owner_ == me; });
  ++readers_;
  t_reads.push_back(this);
}

void ReadWriteLock::readUnlock() {
  std::lock_guard lock(mutex_);
  // Drops the latest hold: from [A, B, A], releasing A removes the last entry. The base of a
  // reverse iterator lies one past its element, hence the next.
  if (auto held = std::find(t_reads.rbegin(), t_reads.rend(), this); held != t_reads.rend())
    t_reads.erase(std::next(held).base());
  if (--readers_ == 0) changed_.notify_all();
}

void ReadWriteLock::writeLock() {
  std::unique_lock lock(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  if (owner_ == me) {
    ++recursion_;
    return;
  }
  // The caller's own reads count as well, so a thread must give them up before it writes.
  changed_.wait(lock, [&] { return readers_ == 0 && owner_ == std::thread::id(); });
  owner_ = me;
  recursion_ = 1;
}

void ReadWriteLock::writeUnlock() {
  std::lock_guard lock(mutex_);
  if (--recursion_ == 0) {
    owner_ = std::thread::id();
    changed_.notify_all();
  }
}

QEvent::Type customEventType() {
  // The number is only a preference; Qt picks another type if it is taken. The static keeps one
  // type for the whole process.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType(27777));
  return type;
}

MyCustomEvent::MyCustomEvent(ExecuteCallback* callback) : QEvent(customEventType()) {
  callback_.store(callback, std::memory_order_release);
}

MyCustomEvent::~MyCustomEvent() { callback_.store(nullptr, std::memory_order_relaxed); }

void QtMessageLoop::processMessages() { QCoreApplication::sendPostedEvents(); }

QtMessageLoop& guiThreadMessageLoop() {
  static QtMessageLoop loop;
  return loop;
}

MyQtMainFrame::MyQtMainFrame(QtGuiHandler* handler) : QDialog(nullptr, Qt::WindowFlags()), handler(handler) {
  messageLoops.reserve(100);
}

MyQtMainFrame::~MyQtMainFrame() = default;

void MyQtMainFrame::registerMessageLoop(QThread* thread, MessageLoop* loop) {
  registryLock.writeLock();
  if (messageLoops.size() == messageLoops.capacity()) messageLoops.reserve(messageLoops.size() + 100);
  messageLoops.emplace_back(thread, loop);
  registryLock.writeUnlock();
}

void MyQtMainFrame::unregisterMessageLoop(MessageLoop* loop) {
  registryLock.writeLock();
  for (std::size_t i = messageLoops.size(); i-- > 0;) {
    if (messageLoops[i].second == loop) {
      // Filling the gap changes the running order: [a, b, c] without a becomes [c, b].
      messageLoops[i] = messageLoops.back();
      messageLoops.pop_back();
      break;
    }
  }
  registryLock.writeUnlock();
}

int MyQtMainFrame::runMessageLoops(QThread* thread) {
  int ran = 0;
  // Held during the calls, so a loop cannot be unregistered while it runs.
  registryLock.readLock();
  for (std::size_t i = messageLoops.size(); i-- > 0;) {
    if (messageLoops[i].first == thread) {
      messageLoops[i].second->processMessages();
      ++ran;
    }
  }
  registryLock.readUnlock();
  return ran;
}

std::vector<MyQtMainFrame::Entry> MyQtMainFrame::messageLoopEntries() {
  registryLock.readLock();
  std::vector<Entry> copy = messageLoops;
  registryLock.readUnlock();
  return copy;
}

bool MyQtMainFrame::event(QEvent* event) {
  postings_.load(std::memory_order_acquire);
  if (event->type() != customEventType()) return QDialog::event(event);
  if (ExecuteCallback* callback = static_cast<MyCustomEvent*>(event)->callback()) {
    // The caller is released even when the callback throws.
    struct Complete {
      QtGuiHandler* handler;
      ExecuteCallback* callback;
      // Comes last, because the waiting caller may destroy the callback once it is released.
      ~Complete() { handler->completeCall(callback); }
    } complete{handler, callback};
    callback->execute(handler);
  }
  return true;
}
