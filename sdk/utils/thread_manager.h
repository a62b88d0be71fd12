// The thread pool: workers started on demand and reused, single jobs and multi-threaded jobs.
#pragma once

#include <atomic>

#include "sdk/utils/sequence.h"
#include "sdk/utils/sync.h"
#include "sdk/utils/threads.h"

namespace NUtils {

// The processors the process may run on (its affinity and its cgroups' cpu quota), read once.
int getNumProcessors();
// The threads each pool of a render takes at most: NYRA_RENDER_THREADS when it holds a whole
// number from 1 to 1024, else getNumProcessors(). Reads the environment at each call.
int renderThreadLimit();

class WinThreadManager final : public ThreadManager {
 public:
  struct ThreadRecord;
  struct CompletionCounter {
    std::atomic<int> count{0};
    Event* event = nullptr;
    // Held from the counter's choice until its run returns, so no other run takes it meanwhile.
    bool inUse = false;
    ~CompletionCounter() { delete event; }
  };

  WinThreadManager();
  ~WinThreadManager();
  WinThreadManager(const WinThreadManager&) = delete;
  WinThreadManager& operator=(const WinThreadManager&) = delete;

  void terminateThreads() override;
  int run(int threadCount, MultiThreaded* job, ProgressCallback* progress, int reportProgress) override;
  void setLowPriority(int flag) override { lowPriority.store(flag); }
  int startJob(ThreadProcedure* job, void* param) override;
  void setStackSize(unsigned bytes) override { stackSize.store(bytes); }
  int getThreadIndex() override;

 private:
  ThreadRecord* getFreeThread(ProgressCallback* progress, bool low);

  SequencePool<ThreadRecord*> threads{10};
  SequencePool<CompletionCounter> counters{10};
  CriticalSection listLock;
  std::atomic<int> lowPriority{0};
  std::atomic<unsigned> stackSize{0};
};

WinThreadManager* newWinThreadManager();
void deleteWinThreadManager(WinThreadManager* pool);

}  // namespace NUtils
