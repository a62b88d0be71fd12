// What the tree builders need of their caller: a progress and log object, a job runner, and the
// count of workers a build takes. The caller's own progress callback and thread manager implement these.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace NUtils {

// Progress and log operations of a tree build. Every use is guarded: a build takes null.
class TreeProgress {
 public:
  virtual ~TreeProgress() = default;
  virtual void SetTotal(int total) = 0;
  virtual int GetTotal() = 0;
  virtual void SetProgress(int done) = 0;
  virtual void SetProgTitle(const char* title) = 0;
  // Asked by the build drivers; nonzero means stop.
  virtual int CheckForAbort() = 0;
  // Asked inside the recursive builds (from worker threads too); nonzero means stop at once.
  virtual int GetAbort() = 0;
  virtual void SetAbort(int abort) = 0;
  virtual void ProcessMessages() = 0;
  virtual void DumpMsg(int kind, int priority, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
  virtual void IncMsgIndent() = 0;
  virtual void DecMsgIndent() = 0;
  virtual void dataPrepared() {}
  virtual void buildFinished() {}
};

// A job run on a worker thread.
class TreeJob {
 public:
  virtual ~TreeJob() = default;
  virtual void run() = 0;
  virtual int getFlags() { return 0; }
};

// Queues jobs on free worker threads.
class TreeJobRunner {
 public:
  virtual ~TreeJobRunner() = default;
  virtual void startJob(TreeJob* job, int flags) = 0;
};

// The workers a build runs on when it is given no count: as many as a render's pools take
// (renderThreadLimit: NYRA_RENDER_THREADS, else one per processor the process may use).
int treeProcessorCount();

// A fixed set of worker threads running queued jobs in order. Destruction finishes queued jobs.
class TreeJobPool : public TreeJobRunner {
 public:
  explicit TreeJobPool(int threads);
  ~TreeJobPool() override;
  void startJob(TreeJob* job, int flags) override;
  int threadCount() const { return int(threads_.size()); }

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<TreeJob*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace NUtils
