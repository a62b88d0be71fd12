/*
 * Records which tree each inserted primitive lies in, expands a primitive into that tree on its
 * first preparation, and undoes the expansions before the trees go away. preparePrimitive takes no
 * lock itself and passes on the thread number that lock stored, so lock has to come first. The ray
 * server at the end supplies its own handler when a build is given none.
 */
#include "raytrees/dynhandler.h"

namespace NUtils {

void DynamicGeometryHandler::onInsert(int, RayTreePrimitive* primitive, void* tree) {
  // At build time on the building thread, later inside an expansion under the lock.
  Placed& p = placed_[primitive];
  p.tree = tree;
}

int DynamicGeometryHandler::isPrimitiveReady(RayTreePrimitive* primitive) {
  auto it = placed_.find(primitive);
  return it != placed_.end() && it->second.expanded ? 1 : 0;
}

int DynamicGeometryHandler::preparePrimitive(RayTreePrimitive* primitive) {
  auto it = placed_.find(primitive);
  if (it == placed_.end()) return 0;
  if (it->second.expanded) return 1;
  // Marked first: the expansion inserts into the tree, which may ask about this primitive again.
  it->second.expanded = true;
  // Copied out first, because the expansion can reach onInsert, and a rehash of the map would
  // invalidate the iterator.
  void* tree = it->second.tree;
  expanded_.push_back(primitive);
  expandedBytes_ += primitive->expandForRegistry(lockedThread_, tree);
  return 1;
}

void DynamicGeometryHandler::lock(int thread, int, int) {
  mutex_.lock();
  lockedThread_ = thread;
}

void DynamicGeometryHandler::unlock(int) { mutex_.unlock(); }

void DynamicGeometryHandler::collapseAll() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  while (!expanded_.empty()) {
    RayTreePrimitive* p = expanded_.back();
    expanded_.pop_back();
    auto it = placed_.find(p);
    if (it == placed_.end() || !it->second.expanded) continue;
    it->second.expanded = false;
    expandedBytes_ -= p->collapseForRegistry(0, it->second.tree);
  }
  // With the map empty, preparePrimitive answers 0 until a build inserts the primitives again.
  placed_.clear();
  expandedBytes_ = 0;
  memoryUsage_.store(0, std::memory_order_relaxed);
}

// The destructor body runs before handler_ and the base server are destroyed.
HostedRayServer::~HostedRayServer() { handler_.collapseAll(); }

int HostedRayServer::buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                                       ThreadManager* threadManager) {
  return DefaultRayServer::buildAccelerators(threads, handler ? handler : &handler_, progress, threadManager);
}

int HostedRayServer::releaseAccelerators() {
  handler_.collapseAll();
  return DefaultRayServer::releaseAccelerators();
}

void HostedRayServer::clearAll() {
  handler_.collapseAll();
  DefaultRayServer::clearAll();
}

}  // namespace NUtils
