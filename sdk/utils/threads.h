// Jobs of a thread pool and the pool's abstract interface, and the process-wide message pump that
// waiting threads run.
#pragma once

namespace NUtils {

class ProgressCallback;

// A single job, run once on one worker with the parameter given when it was queued. The owner
// deletes a job through its concrete type.
class ThreadProcedure {
 public:
  virtual void run(void* param) = 0;
  // A name for the worker while it runs this job, or null.
  virtual const char* getThreadName() { return nullptr; }

 protected:
  ~ThreadProcedure() = default;
};

// A job shared by several workers: each runs threadProc with its index of the count, adds what it
// finished to its progress count and stops early when the abort word becomes non-zero. Other
// threads read both words while the share runs: read the abort word and write the progress count
// with atomic operations (__atomic_load_n, __atomic_store_n).
class MultiThreaded {
 public:
  virtual void threadProc(int* abortWord, int* progressCount, int threadIndex, int threadCount) = 0;
  virtual const char* getThreadName() { return nullptr; }

  int progress = 0;
  int abort = 0;

 protected:
  ~MultiThreaded() = default;
};

// A pool of worker threads. Deleted through its concrete type.
class ThreadManager {
 public:
  virtual void terminateThreads() = 0;
  // Runs the job on threadCount workers (0: one per processor) and waits for all of them; answers
  // the job's abort word.
  virtual int run(int threadCount, MultiThreaded* job, ProgressCallback* progress, int reportProgress) = 0;
  virtual void setLowPriority(int flag) = 0;
  // Queues the job on a free worker and returns at once; 0 when it was queued.
  virtual int startJob(ThreadProcedure* job, void* param) = 0;
  virtual void setStackSize(unsigned bytes) = 0;
  // The calling thread's index within its current job on this pool; -1 on any other thread.
  virtual int getThreadIndex() = 0;

 protected:
  ~ThreadManager() = default;
};

// What a waiting thread runs to keep its event queue moving (the GUI layer's events where a Qt
// application exists). Without a pump, pumpMessages does nothing.
using MessagePump = void (*)();
// Installs the pump of this module; answers the previous one.
MessagePump setMessagePump(MessagePump pump);
void pumpMessages();

}  // namespace NUtils
