#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_test_support.h"
#include "gui/main_frame.h"
#include "sdk/utils/testing/child_process.h"

namespace {

// Records, on whatever thread runs it, that it ran and where.
class RecordingCallback : public ExecuteCallback {
public:
  explicit RecordingCallback(std::function<void()> body = {}) : body_(std::move(body)) {}
  void execute(GUIHandler* handler) override {
    ranOn = std::this_thread::get_id();
    receivedHandler = handler;
    if (body_) body_();
    ++runs;
  }

  std::thread::id ranOn;
  GUIHandler* receivedHandler = nullptr;
  int runs = 0;

private:
  std::function<void()> body_;
};

class Timeline {
public:
  void add(const std::string& what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(what);
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

class RecordingLoop : public MessageLoop {
public:
  RecordingLoop(Timeline* timeline, std::string name) : timeline_(timeline), name_(std::move(name)) {}
  void processMessages() override {
    timeline_->add(name_);
    ++calls;
    if (onCall) onCall();
  }
  std::atomic<int> calls{0};
  std::function<void()> onCall;

private:
  Timeline* timeline_;
  std::string name_;
};

using MarshalTest = GuiTest;

// Runs the event loop of this (the GUI) thread until the worker threads end.
void serveUntilJoined(std::vector<std::thread>& workers, std::atomic<int>& finished) {
  const bool ok = processEventsUntil([&] { return finished.load() == int(workers.size()); });
  for (std::thread& t : workers) t.join();
  ASSERT_TRUE(ok) << "calls from worker threads were not served";
}

TEST_F(MarshalTest, CallOnTheGuiThreadRunsAtOnceAndLeavesTheFlag) {
  RecordingCallback callback;
  callback.done = 7;
  handler.callOnGuiThread(&callback, 0);
  EXPECT_EQ(callback.runs, 1);
  EXPECT_EQ(callback.receivedHandler, &handler);
  EXPECT_EQ(callback.done.load(), 7);
}

TEST_F(MarshalTest, CallFromAWorkerReturnsAfterTheGuiThreadRanIt) {
  RecordingCallback callback;
  bool doneWhenReturned = false;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  workers.emplace_back([&] {
    handler.callOnGuiThread(&callback, 0);
    doneWhenReturned = callback.done.load() == 1 && callback.runs == 1;
    ++finished;
  });
  serveUntilJoined(workers, finished);
  EXPECT_TRUE(doneWhenReturned);
  EXPECT_EQ(callback.ranOn, std::this_thread::get_id());
  EXPECT_EQ(callback.receivedHandler, &handler);
}

TEST_F(MarshalTest, ManyWorkersAreAllServed) {
  constexpr int kWorkers = 6, kCalls = 50;
  int counter = 0;  // touched on the GUI thread only
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        RecordingCallback callback([&] { ++counter; });
        handler.callOnGuiThread(&callback, 0);
      }
      ++finished;
    });
  }
  serveUntilJoined(workers, finished);
  EXPECT_EQ(counter, kWorkers * kCalls);
}

TEST_F(MarshalTest, SecondCallerWaitsUntilTheFirstHasReturned) {
  Timeline timeline;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  RecordingCallback b([&] { timeline.add("B runs"); });
  // While A runs, a second caller starts; had it been able to post its call, the GUI thread would run it here.
  RecordingCallback a([&] {
    timeline.add("A starts");
    workers.emplace_back([&] {
      handler.callOnGuiThread(&b, 0);
      ++finished;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCoreApplication::sendPostedEvents(handler.mainFrame(), customEventType());
    timeline.add("A ends");
  });
  std::thread first([&] {
    handler.callOnGuiThread(&a, 0);
    ++finished;
  });
  const bool ok = processEventsUntil([&] { return finished.load() == 2; });
  first.join();
  for (std::thread& t : workers) t.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(timeline.entries(), (std::vector<std::string>{"A starts", "A ends", "B runs"}));
}

TEST_F(MarshalTest, WaitingThreadRunsItsOwnLoopsLatestFirst) {
  Timeline timeline;
  RecordingLoop a(&timeline, "A"), b(&timeline, "B"), other(&timeline, "other");
  handler.registerMessageLoop(&other);  // registered for the GUI thread
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  // The GUI thread holds the call until the worker has made a few passes.
  RecordingCallback slow([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (a.calls < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  workers.emplace_back([&] {
    handler.registerMessageLoop(&a);
    handler.registerMessageLoop(&b);
    handler.callOnGuiThread(&slow, 0);
    handler.unregisterMessageLoop(&b);
    handler.unregisterMessageLoop(&a);
    ++finished;
  });
  serveUntilJoined(workers, finished);
  handler.unregisterMessageLoop(&other);
  const std::vector<std::string> calls = timeline.entries();
  ASSERT_GE(calls.size(), 6u);
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], i % 2 == 0 ? "B" : "A") << i;
  EXPECT_EQ(other.calls, 0);
}

TEST_F(MarshalTest, RegistryRemovesTheLatestRegistrationByMovingTheLastEntry) {
  MyQtMainFrame* frame = handler.mainFrame();
  ASSERT_NE(frame, nullptr);
  Timeline timeline;
  RecordingLoop a(&timeline, "A"), b(&timeline, "B"), c(&timeline, "C");
  QThread* me = QThread::currentThread();
  const auto loops = [&] {
    std::vector<MessageLoop*> out;
    for (const auto& [thread, loop] : frame->messageLoopEntries()) {
      EXPECT_EQ(thread, me);
      out.push_back(loop);
    }
    return out;
  };
  MessageLoop* gui = &guiThreadMessageLoop();
  ASSERT_EQ(loops(), std::vector<MessageLoop*>{gui});

  handler.registerMessageLoop(&a);
  handler.registerMessageLoop(&b);
  handler.registerMessageLoop(&c);
  handler.unregisterMessageLoop(&a);
  EXPECT_EQ(loops(), (std::vector<MessageLoop*>{gui, &c, &b}));

  handler.registerMessageLoop(&b);  // b twice: [gui, c, b, b]
  handler.registerMessageLoop(&a);  // [gui, c, b, b, a]
  handler.unregisterMessageLoop(&b);
  EXPECT_EQ(loops(), (std::vector<MessageLoop*>{gui, &c, &b, &a}));

  handler.unregisterMessageLoop(&b);
  handler.unregisterMessageLoop(&b);  // no longer registered: nothing changes
  EXPECT_EQ(loops(), (std::vector<MessageLoop*>{gui, &c, &a}));

  // This thread's loops run latest first: a, c, then the GUI loop's delivery of posted events.
  EXPECT_EQ(handler.runMessageLoopsOfCurrentThread(), 3);
  EXPECT_EQ(timeline.entries(), (std::vector<std::string>{"A", "C"}));
  handler.unregisterMessageLoop(&a);
  handler.unregisterMessageLoop(&c);
}

TEST_F(MarshalTest, EventWithoutACallbackIsConsumed) {
  MyCustomEvent event(nullptr);
  EXPECT_GE(int(customEventType()), int(QEvent::User));
  EXPECT_TRUE(QCoreApplication::sendEvent(handler.mainFrame(), &event));
}

TEST(ReadWriteLockTest, WriterWaitsForReadersAndNestsItsOwnLocks) {
  ReadWriteLock lock;
  lock.readLock();
  lock.readLock();
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    lock.writeLock();
    lock.writeLock();  // nested
    writing = true;
    lock.writeUnlock();
    lock.writeUnlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(writing);
  lock.readUnlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(writing);
  lock.readUnlock();
  writer.join();
  EXPECT_TRUE(writing);
  // Free again for readers and writers.
  lock.writeLock();
  lock.writeUnlock();
  lock.readLock();
  lock.readUnlock();
}

// A child forked while another thread reads and a third waits to write starts with neither: it
// reads and writes at once. The forking thread's own read stays held in the child.
TEST(ReadWriteLockTest, AChildForkedWhileOtherThreadsHoldAndWaitKeepsOnlyItsOwnHolds) {
  ReadWriteLock lock, mine;
  lock.readLock();  // taken on another thread below, let go after the fork
  std::atomic<bool> reading{false}, release{false}, wrote{false};
  std::thread reader([&] {
    lock.readLock();
    reading = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.readUnlock();
  });
  while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  lock.readUnlock();
  std::thread writer([&] {
    lock.writeLock();
    wrote = true;
    lock.writeUnlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the writer waits on the reader
  mine.readLock();
  const pid_t child = fork();
  if (child == 0) {
    lock.readLock();
    lock.readUnlock();
    lock.writeLock();
    lock.writeUnlock();
    mine.readUnlock();
    mine.writeLock();
    mine.writeUnlock();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  // A child that waits on the parent's holds never ends; one that works ends at once.
  const pid_t done = NUtils::testing::reapChild(child, status, 20000);
  EXPECT_EQ(done, child) << "the child waited on holds of the parent's other threads";
  EXPECT_TRUE(done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  mine.readUnlock();
  release = true;
  reader.join();
  writer.join();
  EXPECT_TRUE(wrote);
}

}  // namespace
