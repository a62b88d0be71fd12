// The core's progress callback and thread manager as the tree builders see them.
#pragma once

#include <atomic>
#include <cstdint>

#include "raytrees/treehost.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/threads.h"

namespace NUtils {

// Forwards the builds' progress and log operations to a progress callback. A tree restates the
// total it reads at every node it splits, from every build thread: the callback (a host's, behind
// its lock or an interpreter) hears a total only when it changes, and the tree reads back the
// total it set (a callback that keeps none answers 0).
class CoreTreeProgress : public TreeProgress {
 public:
  explicit CoreTreeProgress(ProgressCallback* progress) : progress_(progress) {}
  void SetTotal(int total) override {
    if (told_.exchange(int64_t(total)) != int64_t(total)) progress_->SetTotal(total);
  }
  int GetTotal() override {
    const int64_t told = told_.load();
    return told == kNoTotal ? progress_->GetTotal() : int(told);
  }
  void SetProgress(int done) override { progress_->SetProgress(done); }
  void SetProgTitle(const char* title) override { progress_->SetProgTitle(title); }
  int CheckForAbort() override { return progress_->CheckForAbort(); }
  int GetAbort() override { return progress_->GetAbort(); }
  void SetAbort(int abort) override { progress_->SetAbort(abort); }
  void ProcessMessages() override { progress_->ProcessMessages(); }
  void DumpMsg(int kind, int priority, const char* format, ...) override __attribute__((format(printf, 4, 5)));
  void IncMsgIndent() override { progress_->IncMsgIndent(); }
  void DecMsgIndent() override { progress_->DecMsgIndent(); }
  void dataPrepared() override { progress_->dataPrepared(); }
  void buildFinished() override { progress_->buildFinished(); }

 private:
  static constexpr int64_t kNoTotal = INT64_MIN;
  ProgressCallback* progress_;
  std::atomic<int64_t> told_{kNoTotal};
};

// Forwards the builds' progress and abort requests to a progress callback and writes their log
// lines (thread set-up, memory, statistics) to the debug trace instead, indented as they would be.
class TracedTreeProgress : public CoreTreeProgress {
 public:
  using CoreTreeProgress::CoreTreeProgress;
  void DumpMsg(int kind, int priority, const char* format, ...) override __attribute__((format(printf, 4, 5)));
  void IncMsgIndent() override { indent_++; }
  void DecMsgIndent() override { indent_--; }

 private:
  std::atomic<int> indent_{0};
};

// Runs the builds' jobs on a thread manager's workers; a job the manager does not take (or every
// job, without a manager) runs on the calling thread.
class CoreTreeJobRunner : public TreeJobRunner, private ThreadProcedure {
 public:
  explicit CoreTreeJobRunner(ThreadManager* manager) : manager_(manager) {}
  void startJob(TreeJob* job, int flags) override;
  const char* getThreadName() override { return "Ray tree build"; }

 private:
  void run(void* param) override { static_cast<TreeJob*>(param)->run(); }
  ThreadManager* manager_;
};

}  // namespace NUtils
