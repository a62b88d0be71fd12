// The intersect handler of a hosted ray server: prepares expandable primitives when rays first
// reach them, and the ray server that uses it when its caller gives none.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "raytrees/rayserver.h"

namespace NUtils {

// Preparing a primitive expands it into the tree it lies in (expandForRegistry with the thread
// that holds the lock); a primitive is expanded once and stays expanded until collapseAll. No
// memory limit is applied: nothing is collapsed while rays run.
class DynamicGeometryHandler : public RayTreeHandler {
 public:
  void onInsert(int kind, RayTreePrimitive* primitive, void* tree) override;
  void onNotify(int, int) override {}
  void acquireObject(int, void*) override {}
  void releaseObject(int, void*, int) override {}
  void onPrimitiveTested(int, RayTreePrimitive*) override {}
  void addMemoryUsage(int64_t delta) override { memoryUsage_.fetch_add(delta, std::memory_order_relaxed); }
  int isPrimitiveReady(RayTreePrimitive* primitive) override;
  int preparePrimitive(RayTreePrimitive* primitive) override;
  void beginQuery(int) override {}
  void endQuery(int) override {}
  void lock(int thread, int, int) override;
  void unlock(int thread) override;

  // Collapses every expanded primitive, the last expanded first, while the trees still exist;
  // then forgets every primitive.
  void collapseAll();
  // Bytes the expansions allocated (as the primitives answered) and the trees' growth.
  int64_t expandedBytes() const { return expandedBytes_; }
  int64_t memoryUsage() const { return memoryUsage_.load(std::memory_order_relaxed); }
  int expandedCount() const { return int(expanded_.size()); }

 private:
  struct Placed {
    void* tree = nullptr;
    bool expanded = false;
  };
  std::recursive_mutex mutex_;
  int lockedThread_ = 0;
  std::unordered_map<RayTreePrimitive*, Placed> placed_;
  std::vector<RayTreePrimitive*> expanded_;
  int64_t expandedBytes_ = 0;
  std::atomic<int64_t> memoryUsage_{0};
};

// A ray server with its own handler for builds given none. Releasing collapses the expanded
// primitives first, while their trees are still there.
class HostedRayServer : public DefaultRayServer {
 public:
  ~HostedRayServer() override;
  int buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                        ThreadManager* threadManager) override;
  int releaseAccelerators() override;
  void clearAll() override;
  DynamicGeometryHandler& handler() { return handler_; }

 private:
  DynamicGeometryHandler handler_;
};

}  // namespace NUtils
