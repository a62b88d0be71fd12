/*
 * Collects triangles and primitives, builds four trees over them and walks a ray from hit to hit
 * through the trees and the unbounded primitives. The add methods only fill lists; buildTrees
 * turns these into trees and makes the per-thread records, without which traceRay answers 0. A
 * trace keeps one saved hit per supplier, so that a later step searches again only where the saved
 * hit is used up or missing. The per-thread records are used without a lock, so threads tracing at
 * the same time need different indices.
 */
#include "raytrees/rayserver.h"

#include "raytrees/coreseams.h"

#include <cmath>
#include <new>

namespace NUtils {

namespace {


// Grows a list's capacity to the next multiple of 1000 above the count it needs.
template <class T>
void pushWithStep(std::vector<T>& list, T value) {
  // Steps to the next multiple of 1000: a full list of 1000 grows to 2000, an empty one to 1000.
  if (list.size() == list.capacity()) list.reserve(list.size() + 1000 - list.size() % 1000);
  list.push_back(value);
}

}  // namespace

// Per thread and nesting depth: the saved hits of the four trees and of every unbounded primitive.
struct DefaultRayServer::HitCache {
  // One supplier's hit, kept from one step of a trace to the next. SavedHit also copies the three
  // doubles behind the data pointer, because the next search may write to the same storage.
  struct Slot {
    int cached = 0;
    int result = 0;
    SavedHit hit;
  };
  Slot trees[4];
  std::vector<Slot> primitives;
};

DefaultRayServer::DefaultRayServer() {
  RayServerOptions initial;
  initial.maxLevels = 40;
  setOptions(&initial);
}

DefaultRayServer::~DefaultRayServer() { clearAll(); }

// The finite test comes first in effect: a NaN length would pass the comparison with
// kMinTriangleNormal, as comparisons with NaN are false. A dropped triangle still answers 1, so
// callers can't tell it from a stored one.
int DefaultRayServer::addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]) {
  const double len = triangleNormalLength(p1, p2, p3);
  if (!std::isfinite(len) || len < kMinTriangleNormal) return 1;
  SimpleStaticTriangle* t = staticTree_.faces.append();
  t->owner = owner;
  t->id = id;
  t->needsPreparation = 0;
  for (int k = 0; k < 3; ++k) {
    t->p[k] = p1[k];
    t->p[3 + k] = p2[k];
    t->p[6 + k] = p3[k];
  }
  return 1;
}

int DefaultRayServer::addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                                        const float e1[3], const float e2[3], const float e3[3], float t0, float t1) {
  const double a = triangleNormalLength(s1, s2, s3), b = triangleNormalLength(e1, e2, e3);
  // A triangle that is degenerate at one end of its motion only, such as one that shrinks to a
  // point, is kept; both ends must be degenerate for it to be dropped.
  if (!std::isfinite(a) || !std::isfinite(b) || (a < kMinTriangleNormal && b < kMinTriangleNormal)) return 1;
  SimpleMovingTriangle* t = mbTree_.triangles.append();
  t->owner = owner;
  t->id = id;
  t->needsPreparation = 0;
  for (int k = 0; k < 3; ++k) {
    t->start[k] = s1[k];
    t->start[3 + k] = s2[k];
    t->start[6 + k] = s3[k];
    t->end[k] = e1[k];
    t->end[3 + k] = e2[k];
    t->end[6 + k] = e3[k];
  }
  t->t0 = t0;
  t->t1 = t1;
  return 1;
}

// Goes into no tree: each trace tests it directly, and only after the next buildTrees has copied
// the list.
int DefaultRayServer::addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  pushWithStep(unboundedPrimitives_, primitive);
  return 1;
}

int DefaultRayServer::addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  pushWithStep(staticPrimitives_, primitive);
  // The owners run parallel to the primitives: buildTrees pairs the two lists by index, so both
  // must grow together.
  pushWithStep(staticOwners_, owner);
  return 1;
}

int DefaultRayServer::addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* primitive, RayTreePrimitive* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  pushWithStep(movingPrimitives_, primitive);
  pushWithStep(movingOwners_, owner);
  return 1;
}

int DefaultRayServer::buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                                        ThreadManager* threadManager) {
  // Both adapters live on this stack frame and are valid only until buildTrees returns. A null
  // argument is passed on as null and not as an adapter around null.
  CoreTreeProgress treeProgress(progress);
  CoreTreeJobRunner jobs(threadManager);
  return buildTrees(threads, handler, progress ? &treeProgress : nullptr, threadManager ? &jobs : nullptr);
}

int DefaultRayServer::buildTrees(int threads, RayTreeHandler* handler, TreeProgress* progress,
                                 TreeJobRunner* threadManager) {
  // Tracing needs one per-thread record per index, so there is at least one.
  if (threads < 1) threads = 1;
  handler_ = handler;
  staticTree_.faceLevelCoef = options_.faceLevelCoef;
  staticTree_.minLeafSize = options_.minLeafSize;
  staticTree_.maxLevels = options_.maxLevels;
  staticTree_.multiThreaded = threads > 1;
  staticTree_.optLevel = options_.optLevel;
  mbTree_.maxLevels = options_.maxLevels;
  mbTree_.faceLevelCoef = options_.faceLevelCoef;
  mbTree_.minLeafSize = options_.minLeafSize;
  mbTree_.multiThreaded = threads > 1;

  if (progress) progress->SetProgTitle("Building static raycast accelerator...");
  staticTree_.build(progress, threadManager, threads);
  if (progress) progress->SetProgTitle("Building motion blur raycast accelerator...");
  mbTree_.build(progress, threadManager);

  // The old records must go while threads_ still holds their count, as that is how many get
  // destroyed. The traced-ray counts start again at 0 with the new ones.
  freePerThread();
  threads_ = threads;
  void* block = treeAlignedAlloc(sizeof(PerThreadRayState) * size_t(threads), 256);
  perThread_ = static_cast<PerThreadRayState*>(block);
  // The block is raw memory, so each record is constructed in place here and destroyed by hand in
  // freePerThread.
  for (int i = 0; i < threads; ++i) new (&perThread_[i]) PerThreadRayState();

  builtStatic_ = staticPrimitives_;
  builtMoving_ = movingPrimitives_;
  // Traces read this copy, so a primitive added later neither joins them nor disturbs the slot
  // numbers of a running trace.
  builtUnbounded_ = unboundedPrimitives_;

  // Only the low 16 bits count, capped at 100: 40 stays 40, 500 becomes 100, and -1 reads as 65535
  // and becomes 100. The two triangle trees above get maxLevels unchanged.
  int limit = int(uint16_t(uint32_t(options_.maxLevels) & 0xFFFF));
  if (limit > 99) limit = 100;
  staticBoxTree_.init(threads, handler, this);
  staticBoxTree_.depthLimit = limit;
  staticBoxTree_.balanceCoef = options_.faceLevelCoef;
  for (size_t i = 0; i < staticPrimitives_.size(); ++i) {
    staticBoxTree_.insert(0, staticPrimitives_[i], staticOwners_[i], staticPrimitives_[i]->id);
  }
  movingBoxTree_.init(threads, handler, this);
  movingBoxTree_.depthLimit = limit;
  movingBoxTree_.balanceCoef = options_.faceLevelCoef;
  for (size_t i = 0; i < movingPrimitives_.size(); ++i) {
    movingBoxTree_.insert(0, movingPrimitives_[i], movingOwners_[i], movingPrimitives_[i]->id);
  }
  return 1;
}

// Starts from a default box and grows it by each tree's box. Unbounded primitives add nothing, so
// a ray that misses this box may still hit one of them.
StaticBox& DefaultRayServer::getBounds(StaticBox& box) const {
  box = StaticBox();
  StaticBox part;
  const float* b = staticTree_.bounds();
  for (int k = 0; k < 3; ++k) {
    part.pmin[k] = b[k];
    part.pmax[k] = b[k + 3];
  }
  box.grow(part);
  const MotionBox& mb = mbTree_.treeBox();
  for (int k = 0; k < 3; ++k) {
    part.pmin[k] = mb.box[k];
    part.pmax[k] = mb.box[k + 3];
  }
  box.grow(part);
  if (staticBoxTree_.hasRoot()) box.grow(staticBoxTree_.rootBox());
  if (movingBoxTree_.hasRoot()) {
    const MovingBox& m = movingBoxTree_.rootBox();
    for (int k = 0; k < 3; ++k) {
      // Covers the motion from time 0 to 1 by taking both ends: a lower bound of 2 with velocity
      // -3 gives min(2, -1) = -1.
      part.pmin[k] = std::min(m.base.pmin[k], m.base.pmin[k] + m.velocity.pmin[k]);
      part.pmax[k] = std::max(m.base.pmax[k], m.base.pmax[k] + m.velocity.pmax[k]);
    }
    box.grow(part);
  }
  return box;
}

void DefaultRayServer::releaseTrees() {
  staticTree_.clear();
  mbTree_.clear();
  staticBoxTree_.release();
  movingBoxTree_.release();
}

int DefaultRayServer::releaseAccelerators() {
  // Counted before releaseTrees, which empties the trees these numbers come from. The per-thread
  // records stay, so getRaysTracedCount still answers afterwards.
  storedPrimitiveCount_ = uint64_t(staticTree_.faces.count()) + uint64_t(mbTree_.triangles.count()) +
                          uint64_t(unboundedPrimitives_.size()) + uint64_t(staticBoxTree_.primitiveCount()) +
                          uint64_t(movingBoxTree_.primitiveCount());
  releaseTrees();
  rayIds_.reset();
  handler_ = nullptr;
  return 0;
}

void DefaultRayServer::freePerThread() {
  if (!perThread_) return;
  for (int i = 0; i < threads_; ++i) {
    // The records hold plain pointers, so their destructor would not free the caches; they are
    // deleted first.
    for (HitCache* c : perThread_[i].hitCaches) delete c;
    perThread_[i].~PerThreadRayState();
  }
  treeAlignedFree(perThread_);
  perThread_ = nullptr;
  threads_ = 0;
}

void DefaultRayServer::clearAll() {
  releaseTrees();
  freePerThread();
  builtStatic_.clear();
  builtMoving_.clear();
  builtUnbounded_.clear();
  staticPrimitives_ = {};
  staticOwners_ = {};
  movingPrimitives_ = {};
  movingOwners_ = {};
  unboundedPrimitives_ = {};
  rayIds_.reset();
  handler_ = nullptr;
}

// Null keeps the current options but still drops the per-thread records, so traceRay answers 0
// until the next build.
void DefaultRayServer::setOptions(const RayServerOptions* options) {
  if (options) options_ = *options;
  // Meant for a server without a build; whatever a build left is freed, not leaked.
  builtStatic_.clear();
  builtMoving_.clear();
  builtUnbounded_.clear();
  freePerThread();
  handler_ = nullptr;
  rayIds_.reset();
}

uint64_t DefaultRayServer::getRaysTracedCount() const {
  uint64_t sum = 0;
  for (int i = 0; i < threads_; ++i) sum += perThread_[i].raysTraced;
  return sum;
}

int DefaultRayServer::newRayId() { return rayIds_.next(); }

int DefaultRayServer::reserveRayIds(int n) { return rayIds_.reserve(n); }

// Reports one hit per step until the callback answers 0 or nothing is left. The ray is used as
// working state: rayStart, skipId and the hit are changed for the caller too.
int DefaultRayServer::traceRay(RayQuery& ray, int threadIndex, IntersectCallback* callback, double stepOffset) {
  if (!perThread_ || threadIndex < 0 || threadIndex >= threads_) return 0;
  ray.resetHit();
  ray.hit.distance = ray.maxDistance;

  PerThreadRayState& state = perThread_[threadIndex];
  ray.rayNumber = int(uint32_t(state.raysTraced));
  ++state.raysTraced;
  // A trace started on this thread from within intersect or the callback gets the next depth and
  // so its own cache. Every way out below must lower the depth again.
  ray.depth = state.depth++;
  ray.threadIndex = threadIndex;
  ray.pendingObject = nullptr;
  const size_t depth = size_t(ray.depth);
  if (state.hitCaches.size() <= depth) {
    if (state.hitCaches.capacity() <= depth) state.hitCaches.reserve(depth + 1000 - depth % 1000);
    state.hitCaches.resize(depth + 1, nullptr);
  }
  HitCache*& cacheRef = state.hitCaches[depth];
  // The vector holds pointers, so a nested trace that makes it grow leaves this cache where it is.
  if (!cacheRef) cacheRef = new HitCache();
  HitCache& cache = *cacheRef;
  const size_t primitives = builtUnbounded_.size();
  cache.primitives.resize(primitives);
  // The cache is reused by later rays at the same depth, so hits of an earlier ray must be
  // cleared.
  for (auto& slot : cache.trees) slot.cached = 0;
  for (auto& slot : cache.primitives) slot.cached = 0;

  // Supplier of the current hit: 0 to 3 the trees, 4 + i unbounded primitive i.
  int last = -1;
  int result = 0;
  // A nonzero answer is taken as a hit nearer than the one in the ray, without comparing
  // distances. This makes k the current supplier.
  auto queryTree = [&](int k) {
    int r = 0;
    switch (k) {
      case 0: r = traceStaticTree(staticTree_, ray); break;
      case 1: r = mbTree_.trace(ray); break;
      case 2: r = staticBoxTree_.query(threadIndex, ray); break;
      default: r = movingBoxTree_.query(threadIndex, ray); break;
    }
    HitCache::Slot& slot = cache.trees[k];
    if (r) {
      ray.saveHit(slot.hit);
      slot.cached = 1;
      slot.result = r;
      last = k;
      result = r;
    } else {
      slot.cached = 0;
    }
    return r != 0;
  };
  auto queryPrimitive = [&](size_t i) {
    ray.segStart = ray.rayStart;
    // Ends at the nearer of the two limits: with maxDistance 100 and a hit at 12 the primitive is
    // searched up to 12.
    ray.segEnd = ray.maxDistance < ray.hit.distance ? ray.maxDistance : ray.hit.distance;
    const int r = builtUnbounded_[i]->intersect(ray);
    HitCache::Slot& slot = cache.primitives[i];
    slot.result = r;
    if (r) {
      ray.saveHit(slot.hit);
      slot.cached = 1;
      last = 4 + int(i);
      result = r;
    } else {
      slot.cached = 0;
    }
    return r != 0;
  };
  // Called after the callback, so that the pending object is still held while the callback looks
  // at the hit.
  auto releasePending = [&] {
    if (ray.pendingObject && handler_) {
      handler_->releaseObject(threadIndex, ray.pendingObject, 0);
      ray.pendingObject = nullptr;
    }
  };

  bool hit = false;
  // |= does not short-circuit as || would: every supplier has to be asked, since a later one may
  // hold a nearer hit.
  for (int k = 0; k < 4; ++k) hit |= queryTree(k);
  for (size_t i = 0; i < primitives; ++i) hit |= queryPrimitive(i);
  if (!hit) {
    if (callback) callback->onIntersection(ray, 0, 0);
    --state.depth;
    return 0;
  }
  int goOn = callback ? callback->onIntersection(ray, result, 0) : 0;
  releasePending();
  int hitCount = 1;

  while (goOn) {
    ray.skipId = ray.hit.hitId;
    double start = ray.hit.distance + stepOffset;
    // A negative stepOffset can't move the ray back: from rayStart 4, a hit at 4.5 and offset -1
    // give 3.5, which is raised to 4.
    if (start < ray.rayStart) start = ray.rayStart;
    ray.rayStart = start;
    ray.segStart = start;
    ray.resetHit();
    const int previous = last;
    hit = false;
    result = 0;
    for (int k = 0; k < 4; ++k) {
      HitCache::Slot& slot = cache.trees[k];
      // Saved hits can be restored without comparing distances. Each was nearer than those before
      // it when found, so they get nearer in slot order, and the one just reported is the last of
      // them. Say tree 0 saved 8 and tree 2 reported 5: tree 0 is restored, tree 1 is asked again,
      // and tree 2 is searched afresh for something nearer than 8.
      if (slot.cached && previous != k) {
        ray.restoreHit(slot.hit);
        last = k;
        result = slot.result;
        hit = true;
      } else {
        hit |= queryTree(k);
      }
    }
    for (size_t i = 0; i < primitives; ++i) {
      HitCache::Slot& slot = cache.primitives[i];
      // Unbounded primitive i is supplier 4 + i, after the trees, so the order of the first pass
      // is kept.
      if (slot.cached && previous != 4 + int(i)) {
        ray.restoreHit(slot.hit);
        last = 4 + int(i);
        result = slot.result;
        hit = true;
      } else {
        hit |= queryPrimitive(i);
      }
    }
    if (!hit) {
      if (callback) callback->onIntersection(ray, 0, hitCount);
      break;
    }
    ++hitCount;
    // No null test is needed: goOn starts as 0 without a callback, so the loop is entered only
    // with one.
    goOn = callback->onIntersection(ray, result, hitCount);
    releasePending();
  }
  --state.depth;
  return hitCount;
}

}  // namespace NUtils
