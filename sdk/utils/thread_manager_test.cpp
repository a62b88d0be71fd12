/*
 * Runs jobs on real worker threads and checks what they see from inside: share index, thread
 * identity, nice value and abort word. The recording jobs write under a mutex, and the tests read
 * the results without it once run has returned, because run waits until its shares have counted
 * down. startJob has no such wait, so those tests spin on atomic flags that the job sets last.
 * Blocking jobs hold workers busy on purpose and are let go through an atomic flag or the abort
 * word.
 */
#include "sdk/utils/thread_manager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"

namespace NUtils {
namespace {

// Collects the debug output while it lives.
class DebugCapture {
 public:
  // The sink keeps this object's address, so the object must stay where it is, and the destructor
  // has to put the previous sink back before the lines and the mutex go. Workers trace as they
  // terminate too, hence the lock.
  DebugCapture() {
    previous = setDebugSink([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.emplace_back(text);
    });
  }
  ~DebugCapture() { setDebugSink(previous); }
  // Returns a copy and leaves the collected lines in place, so a later call gives them again.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }

 private:
  DebugSink previous;
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Each share records its index, count and the pool's answer for the thread.
class RecordingJob : public MultiThreaded {
 public:
  explicit RecordingJob(ThreadManager* pool) : pool(pool) {}
  void threadProc(int*, int* progressCount, int index, int count) override {
    std::lock_guard<std::mutex> lock(mutex);
    shares.push_back({index, count, pool->getThreadIndex()});
    threadsSeen.insert(std::this_thread::get_id());
    // Stored atomically because run's caller may sum the counts while shares are still running.
    __atomic_store_n(progressCount, 1, __ATOMIC_RELAXED);
  }
  struct Share {
    // What the pool given to the constructor answers on the running thread. It equals index when
    // that pool runs the job, and is -1 when another pool does.
    int index, count, poolIndex;
  };
  ThreadManager* pool;
  std::mutex mutex;
  std::vector<Share> shares;
  std::set<std::thread::id> threadsSeen;
};

// A progress callback that polls for an abort after a number of checks.
class PollingProgress : public ProgressCallback {
 public:
  std::atomic<int> abortAfter{-1};
  std::atomic<int> checks{0};
  std::atomic<int> abortSet{0};
  std::atomic<int> lastProgress{-1};
  std::vector<std::string> lines;

  int Init() override { return 1; }
  int Done() override { return 1; }
  void SetTotal(int) override {}
  int GetTotal() override { return 0; }
  void SetProgress(int p) override { lastProgress = p; }
  int GetProgress() override { return lastProgress; }
  void SetMainTitle(const char*) override {}
  void SetProgTitle(const char*) override {}
  int CheckForAbort() override {
    int n = ++checks;
    // With abortAfter 2 the first two checks give 0 and the third gives 7; with 0 the first check
    // already aborts, and the initial -1 leaves aborting off.
    return abortAfter >= 0 && n > abortAfter ? 7 : 0;
  }
  int GetAbort() override { return abortSet; }
  void SetAbort(int a) override { abortSet = a; }
  // Zero keeps run from calling ProcessMessages and from polling for a new worker's start.
  int DoesMessageProcessing() override { return 0; }
  void ProcessMessages() override {}
  int GetPause() override { return 0; }
  void SetPause(int) override {}
  int DumpMsg(int, int level, const char* format, ...) override {
    char buffer[256];
    va_list args;
    va_start(args, format);
    safeVSnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    lines.push_back(std::to_string(level) + " " + buffer);
    return 1;
  }
  void DisableDump() override {}
  void EnableDump() override {}
  void IncMsgIndent() override {}
  void DecMsgIndent() override {}
  void ClearException() override {}
  void SetException(int, const char*) override {}
};

TEST(WinThreadManagerTest, RunGivesEachShareItsIndexAndTheCount) {
  for (int requested : {1, 3, 0}) {
    WinThreadManager pool;
    RecordingJob job(&pool);
    EXPECT_EQ(pool.run(requested, &job, nullptr, 0), 0);
    // A request of 0 makes run take the processor count, so the expected number of shares comes
    // from the same function.
    const int n = requested ? requested : getNumProcessors();
    ASSERT_EQ(static_cast<int>(job.shares.size()), n) << requested;
    std::set<int> indexes;
    for (const auto& share : job.shares) {
      EXPECT_EQ(share.count, n);
      EXPECT_EQ(share.poolIndex, share.index);
      indexes.insert(share.index);
    }
    // n shares with n distinct indexes: none was handed out twice.
    EXPECT_EQ(static_cast<int>(indexes.size()), n);
    // A worker that finished its share early may be claimed again for a later share.
    EXPECT_LE(static_cast<int>(job.threadsSeen.size()), n);
    // The calling thread carries no worker record, even after a run.
    EXPECT_EQ(pool.getThreadIndex(), -1);
  }
}

// Each share records the nice value its worker runs at.
class PriorityJob : public MultiThreaded {
 public:
  void threadProc(int*, int*, int, int) override {
    // -1 is a valid nice value, so getpriority's result alone cannot show a failure; errno is
    // cleared first and tested after.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    std::lock_guard<std::mutex> lock(mutex);
    // -100 lies outside the nice range of -20 to 19, so a failed read cannot match an expected
    // value.
    values.push_back(errno == 0 ? nice : -100);
  }
  std::mutex mutex;
  std::vector<int> values;
};

// Below-normal priority is one nice step below the process's: the render threads of a
// low-priority job still get nearly a normal thread's share of a machine that other processes keep
// busy. Jobs of normal priority after it run at the process's priority again.
TEST(WinThreadManagerTest, LowPriorityJobsRunOneStepBelowNormal) {
  errno = 0;
  const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  ASSERT_EQ(errno, 0);
  WinThreadManager pool;
  // Alternating covers both changes. After a low run the pool holds idle lowered workers, which a
  // normal job must pass over; the next low job may take lowered and normal ones alike. With a
  // process at 0 the runs expect 1, 0, 1, 0; at 19 the low runs stay at 19.
  for (const int low : {1, 0, 1, 0}) {
    pool.setLowPriority(low);
    PriorityJob job;
    pool.run(3, &job, nullptr, 0);
    ASSERT_EQ(job.values.size(), 3u);
    for (int nice : job.values) EXPECT_EQ(nice, low ? std::min(normal + 1, 19) : normal) << "low " << low;
  }
}

// A low-priority job started from a worker that runs lowered (the render thread of a render at
// low priority starting its render threads) runs one step below the process's priority, not one
// below its starter's.
class NestedPriorityJob : public MultiThreaded {
 public:
  explicit NestedPriorityJob(WinThreadManager* pool) : pool(pool) {}
  void threadProc(int*, int*, int, int) override { pool->run(3, &inner, nullptr, 0); }
  WinThreadManager* pool;
  PriorityJob inner;
};

TEST(WinThreadManagerTest, ALowPriorityJobStartedFromALoweredWorkerIsOneStepBelowTheProcess) {
  errno = 0;
  const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  ASSERT_EQ(errno, 0);
  // Two pools, so the inner workers are started from a thread that is already lowered and inherit
  // its value. With the process at 0, the outer worker runs at 1 and the inner ones begin at 1;
  // counting from the process's value gives 0 + 1 = 1, where counting from the inherited one would
  // give 2.
  WinThreadManager outer, renderThreads;
  outer.setLowPriority(1);
  renderThreads.setLowPriority(1);
  NestedPriorityJob job(&renderThreads);
  outer.run(1, &job, nullptr, 0);
  ASSERT_EQ(job.inner.values.size(), 3u);
  for (int nice : job.inner.values) EXPECT_EQ(nice, std::min(normal + 1, 19));
}

TEST(WinThreadManagerTest, ThreadIndexIsMinusOneOnAnotherPoolsWorker) {
  WinThreadManager a, b;
  // The job asks pool b while a's workers run it. Those threads do have a record, but its manager
  // is a, so b answers -1.
  RecordingJob job(&b);
  a.run(2, &job, nullptr, 0);
  for (const auto& share : job.shares) EXPECT_EQ(share.poolIndex, -1);
}

TEST(WinThreadManagerTest, WorkersAreReused) {
  WinThreadManager pool;
  RecordingJob first(&pool), second(&pool);
  pool.run(1, &first, nullptr, 0);
  // The first worker is certain to be claimable here: it goes idle before it counts its share
  // down, and run returns after that.
  pool.run(1, &second, nullptr, 0);
  EXPECT_EQ(first.threadsSeen.size(), 1u);
  EXPECT_EQ(first.threadsSeen, second.threadsSeen);
}

// A share that waits until released, so that a run stays busy.
class BlockingJob : public MultiThreaded {
 public:
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  std::mutex mutex;
  std::set<std::thread::id> threadsSeen;
  void threadProc(int* abortWord, int*, int, int) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threadsSeen.insert(std::this_thread::get_id());
    }
    // Counted after the thread id is stored, so a test that sees both shares started knows that
    // both are registered.
    ++started;
    // The abort word ends the wait as well, which lets an aborted run finish without release being
    // set.
    while (!release && __atomic_load_n(abortWord, __ATOMIC_ACQUIRE) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(WinThreadManagerTest, OverlappingRunsUseDisjointWorkers) {
  WinThreadManager pool;
  BlockingJob a, b;
  std::thread first([&] { pool.run(2, &a, nullptr, 0); });
  while (a.started < 2) std::this_thread::yield();
  std::thread second([&] { pool.run(2, &b, nullptr, 0); });
  while (b.started < 2) std::this_thread::yield();
  // b is released and joined while a's shares are still held, so the second run has to complete on
  // a counter of its own.
  b.release = true;
  second.join();
  a.release = true;
  first.join();
  for (auto id : a.threadsSeen) EXPECT_EQ(b.threadsSeen.count(id), 0u);
}

TEST(WinThreadManagerTest, AbortFromTheProgressCallbackIsStoredPassedOnAndReturned) {
  WinThreadManager pool;
  BlockingJob job;
  PollingProgress progress;
  progress.abortAfter = 0;
  // Nothing sets release here, so the abort is the sole way out. run waits up to 200 ms for
  // completion, then polls the callback, gets 7 and stores it in the job's abort word, which the
  // shares are watching.
  EXPECT_EQ(pool.run(2, &job, &progress, 1), 7);
  EXPECT_EQ(job.abort, 7);
  EXPECT_EQ(progress.abortSet, 7);
  ASSERT_GE(progress.lines.size(), 2u);
  EXPECT_EQ(progress.lines.front(), "30000 Setting up 2 thread(s)\n");
  EXPECT_EQ(progress.lines.back(), "30000 Threads completed\n");
  // It starts at -1, so 0 or more shows that progress was reported; these shares leave their
  // counts at 0.
  EXPECT_GE(progress.lastProgress, 0);
}

// A single job that records where it ran.
class SingleJob : public ThreadProcedure {
 public:
  std::atomic<bool> done{false};
  std::atomic<bool> release{true};
  void* param = nullptr;
  // Starts at -2, which is neither an index nor the -1 for a foreign thread, so a job that has not
  // run stands out.
  int poolIndex = -2;
  ThreadManager* pool = nullptr;
  void run(void* p) override {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    param = p;
    poolIndex = pool->getThreadIndex();
    // Set last: a test that sees done may then read param and poolIndex, which are not atomic.
    done = true;
  }
};

TEST(WinThreadManagerTest, StartJobReturnsAtOnceAndABusyPoolGrows) {
  WinThreadManager pool;
  SingleJob blocked, next;
  blocked.pool = next.pool = &pool;
  blocked.release = false;
  int marker = 0;
  EXPECT_EQ(pool.startJob(&blocked, &marker), 0);
  EXPECT_FALSE(blocked.done);
  // The first worker is still held by the blocked job, so the pool has to start a second one.
  EXPECT_EQ(pool.startJob(&next, &marker), 0);
  while (!next.done) std::this_thread::yield();
  EXPECT_EQ(next.param, &marker);
  // A single job gets index 0 on whichever worker it lands, the pool's second thread included.
  EXPECT_EQ(next.poolIndex, 0);
  // The job is declared after the pool and so destroyed before it; it has to finish first, or its
  // worker would go on using a dead object.
  blocked.release = true;
  while (!blocked.done) std::this_thread::yield();
}

TEST(WinThreadManagerTest, AJobCanRunAMultiThreadedJobOnItsOwnPool) {
  WinThreadManager pool;
  struct Outer : ThreadProcedure {
    WinThreadManager* pool;
    RecordingJob* inner;
    std::atomic<bool> done{false};
    void run(void*) override {
      // The calling worker counts as busy, so the shares go to other workers and waiting for them
      // here does not deadlock.
      pool->run(3, inner, nullptr, 0);
      done = true;
    }
  } outer;
  RecordingJob inner(&pool);
  outer.pool = &pool;
  outer.inner = &inner;
  pool.startJob(&outer, nullptr);
  while (!outer.done) std::this_thread::yield();
  EXPECT_EQ(inner.shares.size(), 3u);
}

TEST(WinThreadManagerTest, DestroyingAnUnusedPoolTracesFourLines) {
  // Declared before the pool, so that the constructor's line is caught; the inner scope closes
  // before the lines are read, which adds the destructor's.
  DebugCapture capture;
  { WinThreadManager pool; }
  EXPECT_EQ(capture.take(), (std::vector<std::string>{
                                "[WinThreadManager] Constructor.\n", "[WinThreadManager] Destructor.\n",
                                "[WinThreadManager] Terminating 0 threads\n",
                                "[WinThreadManager] All threads terminated\n"}));
}

TEST(WinThreadManagerTest, TerminateGivesUpOnABusyWorkerAfterTwoSeconds) {
  DebugCapture capture;
  auto* pool = newWinThreadManager();
  SingleJob blocked;
  blocked.pool = pool;
  blocked.release = false;
  pool->startJob(&blocked, nullptr);
  const auto start = std::chrono::steady_clock::now();
  pool->terminateThreads();
  const auto waited = std::chrono::steady_clock::now() - start;
  // The wait for a worker gives up after 2000 ms; the bound sits 100 ms lower to leave some slack.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  auto lines = capture.take();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[WinThreadManager] Thread did not terminate for the timeout interval\n"),
            lines.end());
  // The worker ends later and frees its own record; the pool is usable again.
  RecordingJob job(pool);
  // terminateThreads emptied the worker list, so this run starts new workers while the old one is
  // still in its job.
  pool->run(2, &job, nullptr, 0);
  EXPECT_EQ(job.shares.size(), 2u);
  blocked.release = true;
  while (!blocked.done) std::this_thread::yield();
  deleteWinThreadManager(pool);
}

}  // namespace
}  // namespace NUtils
