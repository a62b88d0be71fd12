#include "sdk/utils/thread_manager.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "sdk/utils/debug.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/system.h"

namespace NUtils {

namespace {

constexpr int kMsgRunShare = 4096;
constexpr int kMsgTerminate = 4097;
constexpr int kMsgRunSingle = 4098;

enum State { kIdle = 0, kBusy = 1, kTerminated = 2, kClaimed = 3, kStarting = 4 };

// How many nice steps below the process's own priority workers of low-priority jobs run: one, the
// smallest step. Each step takes about a fifth off a thread's share of a busy processor, so ten
// (the nice command's default) left a render's threads a ninth of what the processes beside it
// get, and the interactive engine all but stopped on a machine other processes kept busy.
constexpr int kLowNiceSteps = 1;
constexpr int kLowestNice = 19;

std::atomic<MessagePump> g_pump{nullptr};

}  // namespace

MessagePump setMessagePump(MessagePump pump) { return g_pump.exchange(pump); }

void pumpMessages() {
  if (MessagePump pump = g_pump.load()) pump();
}

int getNumProcessors() {
  static const int n = countUsableProcessors();
  return n;
}

int renderThreadLimit() {
  if (const char* limit = std::getenv("NYRA_RENDER_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(limit, &end, 10);
    if (end != limit && *end == '\0' && n > 0 && n <= 1024) return static_cast<int>(n);
  }
  return getNumProcessors();
}

struct WinThreadManager::ThreadRecord {
  MultiThreaded* multiJob = nullptr;
  int* abortWord = nullptr;
  // Written by the running share with atomic stores, read by run's caller.
  int progressCount = 0;
  int threadIndex = 0;
  std::atomic<int> state{kIdle};
  pthread_t threadHandle{};
  CompletionCounter* counter = nullptr;
  int threadCount = 1;
  WinThreadManager* manager = nullptr;
  ThreadProcedure* singleJob = nullptr;
  void* singleParam = nullptr;
  std::deque<int> queue;
  Event wakeEvent{false};
  // Set by the worker as it ends, for terminateThreads to wake at once.
  Event endedEvent{true};
  SpinCriticalSection queueLock;
  std::atomic<int> refCount{1};
  // The priority the next job asks for, and whether this worker runs lowered. A lowered worker
  // may not be able to raise its priority again, so normal-priority jobs go to other workers.
  bool wantLow = false;
  std::atomic<bool> lowered{false};
  // The process's nice value (its main thread's), read by the worker at its start: a worker
  // started from a lowered thread inherits that thread's value.
  int normalNice = 0;
  // The process that started the worker: a child forked since has the record but not the thread.
  pid_t process = 0;

  void post(int message) {
    queueLock.enter();
    queue.push_back(message);
    queueLock.leave();
    wakeEvent.set();
  }

  void release() {
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~ThreadRecord();
      alignedFree(this);
    }
  }
};

namespace {

thread_local WinThreadManager::ThreadRecord* t_record = nullptr;

void nameThread(const char* name) {
  if (!name) return;
  char shortName[16];
  std::strncpy(shortName, name, sizeof(shortName) - 1);
  shortName[sizeof(shortName) - 1] = 0;
  pthread_setname_np(pthread_self(), shortName);
}

void applyPriority(WinThreadManager::ThreadRecord* r) {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (r->wantLow && !r->lowered) {
    const int low = std::min(r->normalNice + kLowNiceSteps, kLowestNice);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), low) == 0) r->lowered = true;
  } else if (!r->wantLow && r->lowered) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), r->normalNice) == 0) r->lowered = false;
  }
}

}  // namespace

namespace {
void* workerMain(void* param) {
  auto* r = static_cast<WinThreadManager::ThreadRecord*>(param);
  r->refCount.fetch_add(1, std::memory_order_relaxed);
  t_record = r;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (errno == 0) r->normalNice = nice;
  r->state.store(kClaimed);
  for (;;) {
    r->queueLock.enter();
    if (r->queue.empty()) {
      r->wakeEvent.reset();
      r->queueLock.leave();
      r->wakeEvent.wait();
      continue;
    }
    const int code = r->queue.front();
    r->queue.pop_front();
    r->queueLock.leave();

    if (code == kMsgRunShare) {
      r->state.store(kBusy);
      MultiThreaded* job = r->multiJob;
      WinThreadManager::CompletionCounter* counter = r->counter;
      if (__atomic_load_n(r->abortWord, __ATOMIC_ACQUIRE) == 0) {
        applyPriority(r);
        nameThread(job->getThreadName());
        job->threadProc(r->abortWord, &r->progressCount, r->threadIndex, r->threadCount);
      }
      r->state.store(kIdle);
      if (counter->count.fetch_sub(1, std::memory_order_acq_rel) == 1) counter->event->set();
    } else if (code == kMsgRunSingle) {
      r->state.store(kBusy);
      applyPriority(r);
      nameThread(r->singleJob->getThreadName());
      r->singleJob->run(r->singleParam);
      r->state.store(kIdle);
    } else if (code == kMsgTerminate) {
      debugPrintf("[WinThreadManager] Terminating thread %i\n", r->threadIndex);
      t_record = nullptr;
      r->state.store(kTerminated);
      r->endedEvent.set();
      r->release();
      debugPrintf("[WinThreadManager] Thread is terminating\n");
      return nullptr;
    }
  }
}
}  // namespace

WinThreadManager::WinThreadManager() { debugPrintf("[WinThreadManager] Constructor.\n"); }

WinThreadManager::~WinThreadManager() {
  debugPrintf("[WinThreadManager] Destructor.\n");
  terminateThreads();
}

WinThreadManager::ThreadRecord* WinThreadManager::getFreeThread(ProgressCallback* progress, bool low) {
  ThreadRecord* record = nullptr;
  {
    CriticalSectionLock lock(listLock);
    const pid_t self = getpid();
    threads.resetIterator();
    while (ThreadRecord** slot = threads.nextElement()) {
      ThreadRecord* r = *slot;
      // A worker of the process this one was forked from does not run here.
      if (r->process != self) continue;
      int expected = kIdle;
      if (r->state.compare_exchange_strong(expected, kClaimed)) {
        // Read once the worker is idle, after the priority it set for its last job.
        if (r->lowered.load(std::memory_order_relaxed) && !low) {
          r->state.store(kIdle);
          continue;
        }
        r->wantLow = low;
        return r;
      }
    }
    void* storage = alignedMalloc(sizeof(ThreadRecord));
    if (!storage) return nullptr;
    record = new (storage) ThreadRecord();
    record->manager = this;
    record->wantLow = low;
    record->process = self;
    record->state.store(kStarting);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (unsigned bytes = stackSize.load()) pthread_attr_setstacksize(&attr, bytes < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : bytes);
    const int failed = pthread_create(&record->threadHandle, &attr, workerMain, record);
    pthread_attr_destroy(&attr);
    if (failed) {
      debugPrintf("[WinThreadManager] Could not start a thread (%i)\n", failed);
      record->release();
      return nullptr;
    }
    *threads.append() = record;
  }
  if (progress && progress->DoesMessageProcessing()) {
    while (record->state.load() == kStarting) {
      progress->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return record;
}

int WinThreadManager::startJob(ThreadProcedure* job, void* param) {
  ThreadRecord* r = getFreeThread(nullptr, lowPriority.load() != 0);
  if (!r) return 1;
  r->threadCount = 1;
  r->singleJob = job;
  r->singleParam = param;
  r->multiJob = nullptr;
  r->abortWord = nullptr;
  __atomic_store_n(&r->progressCount, 0, __ATOMIC_RELAXED);
  r->counter = nullptr;
  r->threadIndex = 0;
  r->post(kMsgRunSingle);
  return 0;
}

int WinThreadManager::run(int threadCount, MultiThreaded* job, ProgressCallback* progress, int reportProgress) {
  const int n = threadCount > 0 ? threadCount : getNumProcessors();
  __atomic_store_n(&job->abort, 0, __ATOMIC_RELEASE);
  job->progress = 0;
  if (progress) {
    progress->DumpMsg(0, kMessageThreads, "Setting up %i thread(s)\n", n);
    progress->IncMsgIndent();
  }

  CompletionCounter* counter = nullptr;
  {
    CriticalSectionLock lock(listLock);
    counters.resetIterator();
    while (CompletionCounter* c = counters.nextElement()) {
      if (!c->inUse && c->count.load() <= 0) {
        counter = c;
        break;
      }
    }
    if (!counter) counter = counters.append();
    if (!counter->event) counter->event = new Event(true);
    counter->inUse = true;
    counter->count.store(n);
    counter->event->reset();
  }

  const bool low = lowPriority.load() != 0;
  std::vector<ThreadRecord*> records(n, nullptr);
  for (int i = 0; i < n; i++) {
    ThreadRecord* r = getFreeThread(progress, low);
    if (!r) {
      // A share without a worker is skipped; the run still ends.
      if (progress) progress->logError("Could not start thread %i of %i", i, n);
      if (counter->count.fetch_sub(1, std::memory_order_acq_rel) == 1) counter->event->set();
      continue;
    }
    records[i] = r;
    r->multiJob = job;
    r->abortWord = &job->abort;
    __atomic_store_n(&r->progressCount, 0, __ATOMIC_RELAXED);
    r->counter = counter;
    r->threadCount = n;
    r->threadIndex = i;
    r->singleJob = nullptr;
    r->post(kMsgRunShare);
  }

  for (;;) {
    const bool pumping = progress && progress->DoesMessageProcessing();
    if (counter->count.load() <= 0) break;
    if (counter->event->wait(200)) break;
    if (!progress) continue;
    if (reportProgress) {
      int sum = job->progress;
      for (ThreadRecord* r : records)
        if (r) sum += __atomic_load_n(&r->progressCount, __ATOMIC_RELAXED);
      progress->SetProgress(sum);
    }
    if (int abort = progress->CheckForAbort()) {
      __atomic_store_n(&job->abort, abort, __ATOMIC_RELEASE);
      progress->SetAbort(abort);
    }
    if (pumping) progress->ProcessMessages();
  }
  if (progress) {
    progress->DecMsgIndent();
    progress->DumpMsg(0, kMessageThreads, "Threads completed\n");
    if (progress->DoesMessageProcessing()) progress->ProcessMessages();
  }
  {
    CriticalSectionLock lock(listLock);
    counter->inUse = false;
  }
  return __atomic_load_n(&job->abort, __ATOMIC_ACQUIRE);
}

int WinThreadManager::getThreadIndex() {
  ThreadRecord* r = t_record;
  if (!r || r->manager != this) return -1;
  return r->threadIndex;
}

void WinThreadManager::terminateThreads() {
  std::vector<ThreadRecord*> records;
  {
    CriticalSectionLock lock(listLock);
    threads.resetIterator();
    while (ThreadRecord** slot = threads.nextElement()) records.push_back(*slot);
    threads.clear();
  }
  // In a child forked from the process that started them, the workers are the parent's: none runs
  // here to be told or waited for, so their records are left as they are (their locks may be held
  // for good by the parent's threads).
  const pid_t self = getpid();
  records.erase(std::remove_if(records.begin(), records.end(), [self](ThreadRecord* r) { return r->process != self; }),
                records.end());
  debugPrintf("[WinThreadManager] Terminating %i threads\n", static_cast<int>(records.size()));
  // Every worker is told first, so that they end side by side and the waits below overlap.
  for (ThreadRecord* r : records) r->post(kMsgTerminate);
  for (ThreadRecord* r : records) {
    debugPrintf("[WinThreadManager] Waiting for NGL thread to finish...\n");
    const auto start = std::chrono::steady_clock::now();
    while (r->state.load() != kTerminated &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2000)) {
      pumpMessages();
      r->endedEvent.wait(1);
    }
    if (r->state.load() != kTerminated)
      debugPrintf("[WinThreadManager] Thread did not terminate for the timeout interval\n");
    r->release();
  }
  {
    CriticalSectionLock lock(listLock);
    counters.clear();
  }
  debugPrintf("[WinThreadManager] All threads terminated\n");
}

WinThreadManager* newWinThreadManager() { return new (std::nothrow) WinThreadManager(); }

void deleteWinThreadManager(WinThreadManager* pool) { delete pool; }

}  // namespace NUtils
