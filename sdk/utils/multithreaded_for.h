// A parallel loop over the indices 0 .. count - 1 on a thread manager.
#pragma once

#include <atomic>

#include "sdk/utils/threads.h"

namespace NUtils {

// Every worker claims the next index no worker has taken and runs body on it, so each index runs
// exactly once; which worker runs which index is not fixed.
class MultiThreadedFor : public MultiThreaded {
 public:
  // Runs body for every index on threadCount workers of manager (0: one per processor), or on the
  // calling thread when manager is null; returns when every index is done.
  void run(ThreadManager* manager, int count, int threadCount);
  void threadProc(int* abortWord, int* progressCount, int threadIndex, int threadCount) override;
  // One index, on the worker threadIndex of the run.
  virtual void body(int index, int threadIndex) = 0;

 protected:
  ~MultiThreadedFor() = default;

 private:
  std::atomic<int> next{0};
  int count = 0;
};

}  // namespace NUtils
