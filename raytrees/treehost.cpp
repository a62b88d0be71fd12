/*
 * Runs queued jobs on a fixed set of threads and hands out buffers aligned to 128 bytes. Workers
 * take jobs from the front of the queue under the mutex but run them with it released, so jobs may
 * overlap. The pool does not delete a job, which must stay alive until its run() returns.
 */
#include "raytrees/treehost.h"

#include "sdk/utils/thread_manager.h"

namespace NUtils {

int treeProcessorCount() { return renderThreadLimit(); }

TreeJobPool::TreeJobPool(int threads) {
  if (threads < 1) threads = 1;
  threads_.reserve(size_t(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TreeJobPool::~TreeJobPool() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TreeJobPool::startJob(TreeJob* job, int) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(job);
  }
  cv_.notify_one();
}

void TreeJobPool::work() {
  for (;;) {
    TreeJob* job = nullptr;
    {
      std::unique_lock<std::mutex> guard(mutex_);
      cv_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      // Stopping alone does not end a worker; it leaves only once the queue is empty, so jobs
      // still waiting at destruction are run first.
      if (queue_.empty()) return;
      job = queue_.front();
      queue_.pop_front();
    }
    job->run();
  }
}

}  // namespace NUtils

#include "raytrees/sdtree.h"

namespace NUtils {

void* treeAlignedAlloc(size_t bytes, size_t slack) {
  if (slack < 256) slack = 256;
  char* block = static_cast<char*>(std::malloc(bytes + slack));
  if (!block) throw SequenceAllocError();
  // The first 128-byte boundary with room for the block address before it.
  const uintptr_t raw = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
  // With 8-byte pointers, a block at 1008 gives raw 1016 and a start at 1024, 16 bytes in.
  char* start = block + ((raw + 127) & ~uintptr_t(127)) - reinterpret_cast<uintptr_t>(block);
  std::memcpy(start - sizeof(void*), &block, sizeof block);
  return start;
}

void treeAlignedFree(void* buffer) {
  if (!buffer) return;
  void* block;
  std::memcpy(&block, static_cast<char*>(buffer) - sizeof(void*), sizeof block);
  std::free(block);
}

}  // namespace NUtils
