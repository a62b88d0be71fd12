// The dynamic raycasters: lazily built trees over primitives that know their own box and
// intersection. Inserting sorts a primitive into the current leaves; a leaf splits the first time
// a ray reaches it, and the caller's handler prepares primitives before rays test them.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "raytrees/boxes.h"
#include "raytrees/primitives.h"
#include "raytrees/treepool.h"

namespace NUtils {

// Where the dynamic trees take render ids from (the ray server).
class RayIdSource {
 public:
  virtual ~RayIdSource() = default;
  virtual int newRayId() = 0;
  virtual int reserveRayIds(int n) = 0;
};

// A ray server's render ids: 1, 2, ... one at a time or in runs; an id or a run that would pass
// INT_MAX starts again at 1.
class RayIdCounter {
 public:
  int next() {
    int id = next_;
    if (id == INT_MAX) id = 1;
    next_ = id + 1;
    return id;
  }
  int reserve(int n) {
    int first = next_;
    const int64_t end = int64_t(first) + int64_t(n);
    if (end > INT_MAX || end < 0) first = 1;
    next_ = int(int64_t(first) + n);
    return first;
  }
  void reset() { next_ = 1; }

 private:
  int next_ = 1;
};

// The registry face of a dynamic tree.
template <class Box>
class DynamicRaycaster {
 public:
  virtual void remove(int thread, RayTreeBoxPrimitive<Box>* primitive) = 0;
  virtual void insert(int thread, RayTreeBoxPrimitive<Box>* primitive, RayTreePrimitive* owner, int id) = 0;
  virtual void notifyHandler(int a, int b) = 0;
  virtual int newRayId() = 0;
  virtual int reserveRayIds(int n) = 0;

 protected:
  ~DynamicRaycaster() = default;
};

namespace NDTree {

// Raised inside a query when the tree changed under it; the query starts over.
struct TreeModifiedException {};

namespace detail {

inline float padBound(float x, float sign, int shift) {
  int e = 0;
  std::frexp(x, &e);
  return x + sign * std::ldexp(1.0f, e - shift);
}

// Box operations of the two kinds. The "position box" of a moving box is its base box.
inline StaticBox& positions(StaticBox& b) { return b; }
inline const StaticBox& positions(const StaticBox& b) { return b; }
inline StaticBox& positions(MovingBox& b) { return b.base; }
inline const StaticBox& positions(const MovingBox& b) { return b.base; }

inline void grow(StaticBox& a, const StaticBox& b) { a.grow(b); }
inline void grow(MovingBox& a, const MovingBox& b) {
  a.tmin = std::min(a.tmin, b.tmin);
  a.tmax = std::max(a.tmax, b.tmax);
  a.base.grow(b.base);
  a.velocity.grow(b.velocity);
}
inline void intersect(StaticBox& a, const StaticBox& b) { a.intersect(b); }
inline void intersect(MovingBox& a, const MovingBox& b) {
  a.tmin = std::max(a.tmin, b.tmin);
  a.tmax = std::min(a.tmax, b.tmax);
  a.base.intersect(b.base);
}
inline bool valid(const StaticBox& b) { return b.isValid(); }
inline bool valid(const MovingBox& b) { return b.tmin <= b.tmax && b.base.isValid() && b.velocity.isValid(); }
inline bool contains(const StaticBox& outer, const StaticBox& inner) {
  for (int k = 0; k < 3; ++k) {
    if (outer.pmin[k] > inner.pmin[k] || outer.pmax[k] < inner.pmax[k]) return false;
  }
  return true;
}
inline bool contains(const MovingBox& outer, const MovingBox& inner) {
  return contains(outer.base, inner.base) && contains(outer.velocity, inner.velocity) && outer.tmin <= inner.tmin &&
         outer.tmax >= inner.tmax;
}
inline bool sameBounds(const StaticBox& a, const StaticBox& b) {
  for (int k = 0; k < 3; ++k) {
    if (a.pmin[k] != b.pmin[k] || a.pmax[k] != b.pmax[k]) return false;
  }
  return true;
}
inline bool sameBounds(const MovingBox& a, const MovingBox& b) {
  return sameBounds(a.base, b.base) && sameBounds(a.velocity, b.velocity) && a.tmin == b.tmin && a.tmax == b.tmax;
}
inline void makeEmpty(StaticBox& b) { b = StaticBox(); }
inline void makeEmpty(MovingBox& b) { b = MovingBox(); }
// Widens every position bound by (|x| + 1) * 1e-4.
inline void widen(StaticBox& b) {
  for (int k = 0; k < 3; ++k) {
    b.pmin[k] -= (std::fabs(b.pmin[k]) + 1.0f) * 1e-4f;
    b.pmax[k] += (std::fabs(b.pmax[k]) + 1.0f) * 1e-4f;
  }
}
inline void widen(MovingBox& b) { widen(b.base); }
inline void pad(StaticBox& b) {
  for (int k = 0; k < 3; ++k) {
    b.pmin[k] = padBound(b.pmin[k], -1.0f, 16);
    b.pmax[k] = padBound(b.pmax[k], 1.0f, 16);
  }
}
inline void pad(MovingBox& b) { pad(b.base); }

}  // namespace detail

// Lets packet walks read a tree while no preparation changes it: walks share it, a preparation
// has it alone. Waiting preparations go before new walks, so walks that follow each other on many
// threads never keep a preparation out.
class TreeWalkLock {
 public:
  TreeWalkLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  ~TreeWalkLock() { pthread_rwlock_destroy(&lock_); }
  TreeWalkLock(const TreeWalkLock&) = delete;
  TreeWalkLock& operator=(const TreeWalkLock&) = delete;

  void lockShared() { pthread_rwlock_rdlock(&lock_); }
  void unlockShared() { pthread_rwlock_unlock(&lock_); }
  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

// The tree of one box kind. Its storage, handler calls and queries follow one scheme for both.
template <class Box>
class Tree : public DynamicRaycaster<Box> {
 public:
  using Primitive = RayTreeBoxPrimitive<Box>;
  static constexpr bool kMoving = std::is_same_v<Box, MovingBox>;

  // Flags of a node.
  static constexpr uint32_t kLeaf = 1u << 31;
  static constexpr uint32_t kAxisMask = 0xF;
  static constexpr uint32_t kDepthShift = 4;
  static constexpr uint32_t kDepthMask = 0xFFF;
  static constexpr uint32_t kDiffersShift = 16;  // min x, y, z at bits 16-18, max x, y, z at 20-22
  static constexpr uint32_t kAllDiffer = 0x770000u;
  static constexpr uint32_t kConsidered = 1u << 24;
  static constexpr uint32_t kReady = 1u << 27;

  struct Entry {
    Primitive* primitive = nullptr;
    Box box;
    Entry* next = nullptr;
  };

  struct Node {
    std::atomic<uint32_t> flags{kLeaf};
    Box box;
    float split = 0;
    Node* lower = nullptr;
    Node* upper = nullptr;
    Entry* first = nullptr;
    Entry* last = nullptr;
    int count = 0;
    bool clean = false;  // no insert since the last preparation pass (under the lock)

    int depth() const { return int((flags.load(std::memory_order_relaxed) >> kDepthShift) & kDepthMask); }
  };

  Tree() : nodePool_(1000), entryPool_(1000) {}
  virtual ~Tree() { release(); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Sets up for a number of query threads with the handler and the id source (both may be null).
  void init(int threads, RayTreeHandler* handler, RayIdSource* ids) {
    release();
    threads_ = threads;
    handler_ = handler;
    ids_ = ids;
  }
  // Frees the root and every node and entry.
  void release() {
    root_ = nullptr;
    freeNodes_.clear();
    freeEntries_.clear();
    nodePool_.clear();
    entryPool_.clear();
    maxDepthReached_ = 0;
    lastMemUsage_ = 0;
    primitiveCount_ = 0;
  }

  int depthLimit = 60;
  float balanceCoef = 2.0f;

  bool hasRoot() const { return root_ != nullptr; }
  const Box& rootBox() const { return root_->box; }
  int primitiveCount() const { return primitiveCount_; }
  uint64_t modificationCount() const { return modifications_.load(); }

  // The packet walk's entry. A walk reads the nodes between beginPacketWalk and endPacketWalk and
  // has a node it reaches that is not ready prepared with preparePacketNode, which lets go of the
  // tree while it waits for the lock and raises TreeModifiedException (the walk holding the tree
  // again) when the tree changed meanwhile.
  Node* root() const { return root_; }
  RayTreeHandler* handler() const { return handler_; }
  void beginPacketWalk() { walkLock_.lockShared(); }
  void endPacketWalk() { walkLock_.unlockShared(); }
  void preparePacketNode(int thread, Node* node) { prepare(thread, node, true); }
  int maxDepthReached() const { return maxDepthReached_; }
  bool handlerRefused() const { return refused_; }

  virtual uint64_t getMemUsage() { return 320 + nodePool_.memUsage() + entryPool_.memUsage(); }

  void insert(int, Primitive* primitive, RayTreePrimitive* owner, int id) override {
    primitive->owner = owner;
    primitive->id = id;
    if (handler_) handler_->onInsert(0, primitive, static_cast<DynamicRaycaster<Box>*>(this));
    Box box;
    primitive->getBBox(box);
    detail::pad(box);
    if (owner) {
      if (auto* boxed = dynamic_cast<Primitive*>(owner)) {
        Box ownerBox;
        boxed->getBBox(ownerBox);
        detail::widen(ownerBox);
        detail::intersect(box, ownerBox);
      }
    }
    if (!detail::valid(box)) return;
    if (!root_) {
      root_ = newNode(nullptr);
      root_->flags.store(kLeaf | kAllDiffer, std::memory_order_relaxed);
    }
    ++primitiveCount_;
    Entry* e = newEntry(primitive, box);
    insertAt(root_, e, nullptr);
  }

  void remove(int, Primitive* primitive) override {
    if (!root_) return;
    Box box;
    primitive->getBBox(box);
    detail::widen(box);
    if (removeFrom(root_, primitive, detail::positions(box))) {
      // The root stays, as an empty leaf.
      root_->flags.store(kLeaf | kAllDiffer, std::memory_order_release);
      detail::makeEmpty(root_->box);
    }
    modifications_.fetch_add(1);
  }

  void notifyHandler(int a, int b) override {
    if (root_ && handler_) handler_->onNotify(a, b);
  }
  int newRayId() override { return ids_ ? ids_->newRayId() : 0; }
  int reserveRayIds(int n) override { return ids_ ? ids_->reserveRayIds(n) : 0; }

  // Nearest hit among the primitives; the last nonzero intersect result, or 0.
  int query(int thread, RayQuery& ray) {
    if (!root_) return 0;
    if (handler_) handler_->beginQuery(thread);
    SavedHit saved;
    ray.saveHit(saved);
    int result = 0;
    for (;;) {
      ray.segStart = ray.rayStart;
      ray.segEnd = std::min(ray.maxDistance, ray.hit.distance);
      ray.hit.distance = ray.segEnd;
      try {
        if constexpr (kMoving) {
          result = traverseMoving(thread, ray, root_, ray.segStart, ray.segEnd);
        } else {
          result = traverseStatic(thread, ray);
        }
        break;
      } catch (const TreeModifiedException&) {
        ray.restoreHit(saved);  // a removed primitive may have been reported: start over
        result = 0;
      }
    }
    if (result) {
      if (ray.pendingObject && handler_) handler_->releaseObject(thread, ray.pendingObject, 0);
      ray.pendingObject = ray.hit.primitive ? ray.hit.primitive->owner : nullptr;
      if (ray.pendingObject && handler_) handler_->acquireObject(thread, ray.pendingObject);
    } else if (ray.pendingObject) {
      if (handler_) handler_->releaseObject(thread, ray.pendingObject, 0);
      ray.pendingObject = nullptr;
    }
    if (handler_) handler_->endQuery(thread);
    return result;
  }

 private:
  Node* newNode(Node* parent) {
    Node* n;
    if (!freeNodes_.empty()) {
      n = freeNodes_.back();
      freeNodes_.pop_back();
    } else {
      n = nodePool_.append();
    }
    n->flags.store(kLeaf, std::memory_order_relaxed);
    detail::makeEmpty(n->box);
    n->split = 0;
    n->lower = n->upper = nullptr;
    n->first = n->last = nullptr;
    n->count = 0;
    n->clean = false;
    if (parent) {
      const int depth = parent->depth() + 1;
      n->flags.store(kLeaf | (uint32_t(std::min(depth, int(kDepthMask))) << kDepthShift), std::memory_order_relaxed);
      maxDepthReached_ = std::max(maxDepthReached_, depth);
    }
    return n;
  }
  void freeNode(Node* n) { freeNodes_.push_back(n); }
  Entry* newEntry(Primitive* p, const Box& box) {
    Entry* e;
    if (!freeEntries_.empty()) {
      e = freeEntries_.back();
      freeEntries_.pop_back();
    } else {
      e = entryPool_.append();
    }
    e->primitive = p;
    e->box = box;
    e->next = nullptr;
    return e;
  }
  void freeEntry(Entry* e) { freeEntries_.push_back(e); }

  static void append(Node* n, Entry* e) {
    e->next = nullptr;
    if (n->last) {
      n->last->next = e;
    } else {
      n->first = e;
    }
    n->last = e;
    ++n->count;
  }

  // The six bound-differs bits of a node against its parent.
  static uint32_t differBits(const Node* n, const Node* parent) {
    if (!parent) return kAllDiffer;
    const StaticBox& a = detail::positions(n->box);
    const StaticBox& b = detail::positions(parent->box);
    uint32_t bits = 0;
    for (int k = 0; k < 3; ++k) {
      if (a.pmin[k] != b.pmin[k]) bits |= 1u << (kDiffersShift + k);
      if (a.pmax[k] != b.pmax[k]) bits |= 1u << (kDiffersShift + 4 + k);
    }
    // The moving boxes also move: their bounds are clipped every time.
    return kMoving ? kAllDiffer : bits;
  }

  void markChanged(Node* n) {
    n->clean = false;
    n->flags.fetch_and(~kReady, std::memory_order_acq_rel);
  }

  void insertAt(Node* node, Entry* e, Node* parent) {
    const Box before = node->box;
    detail::grow(node->box, e->box);
    if (!detail::sameBounds(before, node->box)) {
      const uint32_t f = node->flags.load(std::memory_order_relaxed);
      node->flags.store((f & ~kAllDiffer) | differBits(node, parent), std::memory_order_relaxed);
    }
    const uint32_t f = node->flags.load(std::memory_order_relaxed);
    if (f & kLeaf) {
      append(node, e);
      node->flags.fetch_and(~kConsidered, std::memory_order_relaxed);
      markChanged(node);
      return;
    }
    if (e->primitive->needsPreparation && detail::contains(e->box, node->box)) {
      append(node, e);
      markChanged(node);
      return;
    }
    const int axis = int(f & kAxisMask);
    const StaticBox& pb = detail::positions(e->box);
    if (node->split >= pb.pmax[axis]) {
      insertChild(node, node->lower, e, true);
    } else if (node->split <= pb.pmin[axis]) {
      insertChild(node, node->upper, e, false);
    } else {
      Box lo, hi;
      e->primitive->splitBBox(axis, node->split, lo, hi);
      detail::intersect(lo, e->box);
      detail::intersect(hi, e->box);
      Primitive* p = e->primitive;
      freeEntry(e);
      if (detail::valid(lo)) insertChild(node, node->lower, newEntry(p, lo), true);
      if (detail::valid(hi)) insertChild(node, node->upper, newEntry(p, hi), false);
    }
  }
  void insertChild(Node* node, Node*& child, Entry* e, bool) {
    if (!child) child = newNode(node);
    insertAt(child, e, node);
  }

  // Removes the entries owned by the primitive below the node; true when the node is left an
  // empty leaf, which the caller unlinks.
  bool removeFrom(Node* node, Primitive* primitive, const StaticBox& box) {
    Entry* prev = nullptr;
    for (Entry* e = node->first; e;) {
      Entry* next = e->next;
      if (e->primitive->owner == primitive) {
        if (prev) {
          prev->next = next;
        } else {
          node->first = next;
        }
        if (node->last == e) node->last = prev;
        --node->count;
        --primitiveCount_;
        freeEntry(e);
      } else {
        if (e->primitive == primitive) markChanged(node);
        prev = e;
      }
      e = next;
    }
    const uint32_t f = node->flags.load(std::memory_order_relaxed);
    if (!(f & kLeaf)) {
      const int axis = int(f & kAxisMask);
      const float p = node->split;
      const bool lowerOnly = p >= box.pmin[axis] && p >= box.pmax[axis];
      const bool upperOnly = !lowerOnly && p <= box.pmin[axis] && p <= box.pmax[axis];
      if (!upperOnly && node->lower && removeFrom(node->lower, primitive, box)) {
        freeNode(node->lower);
        node->lower = nullptr;
      }
      if (!lowerOnly && node->upper && removeFrom(node->upper, primitive, box)) {
        freeNode(node->upper);
        node->upper = nullptr;
      }
      if (!node->lower && !node->upper) {
        node->flags.store((f | kLeaf) & ~(kReady | kConsidered | kAxisMask), std::memory_order_release);
        node->clean = false;
      }
    }
    return (node->flags.load(std::memory_order_relaxed) & kLeaf) && node->count == 0;
  }

  void lock(int thread) {
    if (handler_) {
      handler_->lock(thread, 0, 0);
    } else {
      ownLock_.lock();
    }
  }
  void unlock(int thread) {
    if (handler_) {
      handler_->unlock(thread);
    } else {
      ownLock_.unlock();
    }
  }

  static int minFaceCount(int level, int maxLevels, float coef) {
    if (2 * level < maxLevels) return int(coef * float(level) + 1.0f);
    return int(coef * float(level - maxLevels / 2 + 1) * float(level) + 1.0f);
  }

  // Entries that take part in a split: those that need no preparation, and those the handler
  // could not prepare whose box does not hold the whole node.
  bool counts(Node* node, Entry* e) {
    if (!e->primitive->needsPreparation) return true;
    if (!handler_) return !detail::contains(e->box, node->box);
    return handler_->preparePrimitive(e->primitive) == 0 && !detail::contains(e->box, node->box);
  }

  // Splits a leaf reached by a ray for the first time (under the lock).
  void expand(Node* node) {
    uint32_t f = node->flags.load(std::memory_order_relaxed);
    node->flags.store(f | kConsidered, std::memory_order_relaxed);
    const int d = node->depth();
    maxDepthReached_ = std::max(maxDepthReached_, d);
    if (d > depthLimit || !(f & kLeaf)) return;
    std::vector<Entry*> counted;
    for (Entry* e = node->first; e; e = e->next) {
      if (counts(node, e)) counted.push_back(e);
    }
    const int b = int(counted.size());
    if (minFaceCount(d, depthLimit, balanceCoef) >= b) return;

    const StaticBox& nb = detail::positions(node->box);
    int axis = 0;
    float ext[3];
    for (int k = 0; k < 3; ++k) ext[k] = nb.pmax[k] - nb.pmin[k];
    if (ext[1] > ext[axis]) axis = 1;
    if (ext[2] > ext[axis]) axis = 2;
    const float pos = (nb.pmin[axis] + nb.pmax[axis]) * 0.5f;
    int below = 0, above = 0, both = 0;
    for (Entry* e : counted) {
      const StaticBox& pb = detail::positions(e->box);
      if (pos >= pb.pmin[axis] && pos >= pb.pmax[axis]) {
        ++below;
      } else if (pos <= pb.pmin[axis] && pos <= pb.pmax[axis]) {
        ++above;
      } else {
        ++both;
        e->primitive->onStraddle();
      }
    }
    // Each straddling entry lands on both sides; too many duplicates keep the leaf.
    const float limit = float(b) * (7.0f - 4.0f * float(d) / float(depthLimit)) / 3.0f;
    if (float(below + both + above + both) >= limit) return;

    Node* lowerNode = newNode(node);
    Node* upperNode = newNode(node);
    // Rebuild the node's list: the entries that take part move down, the others stay.
    Entry* e = node->first;
    node->first = node->last = nullptr;
    node->count = 0;
    size_t ci = 0;
    while (e) {
      Entry* next = e->next;
      if (ci < counted.size() && counted[ci] == e) {
        ++ci;
        const StaticBox& pb = detail::positions(e->box);
        if (pos >= pb.pmax[axis]) {
          append(lowerNode, e);
          detail::grow(lowerNode->box, e->box);
        } else if (pos <= pb.pmin[axis]) {
          append(upperNode, e);
          detail::grow(upperNode->box, e->box);
        } else {
          Box lo, hi;
          e->primitive->splitBBox(axis, pos, lo, hi);
          detail::intersect(lo, e->box);
          detail::intersect(hi, e->box);
          if (detail::valid(lo)) {
            Entry* l = newEntry(e->primitive, lo);
            append(lowerNode, l);
            detail::grow(lowerNode->box, lo);
          }
          if (detail::valid(hi)) {
            Entry* h = newEntry(e->primitive, hi);
            append(upperNode, h);
            detail::grow(upperNode->box, hi);
          }
          freeEntry(e);
        }
      } else {
        append(node, e);
      }
      e = next;
    }
    for (Node* child : {lowerNode, upperNode}) {
      const uint32_t cf = child->flags.load(std::memory_order_relaxed);
      child->flags.store((cf & ~kAllDiffer) | differBits(child, node), std::memory_order_relaxed);
    }
    node->split = pos;
    node->lower = lowerNode->count ? lowerNode : (freeNode(lowerNode), nullptr);
    node->upper = upperNode->count ? upperNode : (freeNode(upperNode), nullptr);
    f = node->flags.load(std::memory_order_relaxed);
    node->flags.store((f & ~(kLeaf | kAxisMask)) | uint32_t(axis), std::memory_order_relaxed);
  }

  // Makes a node ready for rays: expands it and prepares its primitives (may raise
  // TreeModifiedException when the tree changed before the lock was taken). walking: the caller
  // is a packet walk holding the tree, which it lets go of meanwhile.
  void prepare(int thread, Node* node, bool walking = false) {
    const uint64_t seen = modifications_.load();
    if (walking) walkLock_.unlockShared();
    lock(thread);
    if (modifications_.load() != seen) {
      unlock(thread);
      if (walking) walkLock_.lockShared();
      throw TreeModifiedException();
    }
    // Under the lock: the depth is the lock's own, so a preparation that queries the tree again
    // keeps the walks out once.
    if (exclusiveDepth_++ == 0) walkLock_.lock();
    struct Release {
      Tree* tree;
      int thread;
      ~Release() {
        if (--tree->exclusiveDepth_ == 0) tree->walkLock_.unlock();
        tree->unlock(thread);
      }
    };
    {
      Release release{this, thread};
      if (!(node->flags.load(std::memory_order_acquire) & kReady)) {
        if (!(node->flags.load(std::memory_order_relaxed) & kConsidered)) expand(node);
        while (!node->clean) {
          node->clean = true;
          if (handler_) {
            for (Entry* e = node->first; e; e = e->next) {
              Primitive* p = e->primitive;
              if (!p->needsPreparation || handler_->isPrimitiveReady(p)) continue;
              if (!handler_->preparePrimitive(p)) refused_ = true;
              handler_->acquireObject(thread, p);
              handler_->releaseObject(thread, p, 0);
            }
            const uint64_t mem = getMemUsage();
            handler_->addMemoryUsage(int64_t(mem) - int64_t(lastMemUsage_));
            lastMemUsage_ = mem;
          }
          if (!(node->flags.load(std::memory_order_relaxed) & kConsidered)) expand(node);
        }
        node->flags.fetch_or(kReady, std::memory_order_release);
      }
    }
    if (walking) {
      walkLock_.lockShared();
      if (modifications_.load() != seen) throw TreeModifiedException();
    }
  }

  // Clips [s, e] to a static box on the bounds the mask selects (1: min x .. 3: min z, 5..7: max).
  static bool clip(const RayQuery& ray, const StaticBox& b, uint32_t differs, double& s, double& e, double tolerance) {
    for (int a = 0; a < 3; ++a) {
      const bool minDiffers = differs & (1u << (kDiffersShift + a));
      const bool maxDiffers = differs & (1u << (kDiffersShift + 4 + a));
      const bool nearIsMax = ray.dirSign[a];
      if (nearIsMax ? maxDiffers : minDiffers) {
        const double t = (double(nearIsMax ? b.pmax[a] : b.pmin[a]) - ray.origin[a]) * ray.invDirection[a];
        if (t > s) s = t;
      }
      if (nearIsMax ? minDiffers : maxDiffers) {
        const double t = (double(nearIsMax ? b.pmin[a] : b.pmax[a]) - ray.origin[a]) * ray.invDirection[a];
        if (t < e) e = t;
      }
    }
    return s <= e * tolerance;
  }

  // Tests a leaf's primitives in list order over the widened segment.
  int testLeaf(int thread, RayQuery& ray, Node* node, double s, double e) {
    double ws = s * 0.9999 - 1e-4;
    if (!(ws > ray.rayStart)) ws = ray.rayStart;
    double we = e * 1.0001 + 1e-4;
    if (!(we < ray.maxDistance)) we = ray.maxDistance;
    int result = 0;
    for (Entry* en = node->first; en; en = en->next) {
      Primitive* p = en->primitive;
      // A primitive that needs preparation stands for its prepared parts, which are tested.
      if (p->needsPreparation) continue;
      ray.segStart = ws;
      ray.segEnd = std::min(we, ray.hit.distance);
      if (const int r = p->intersect(ray)) result = r;
      if (handler_) handler_->onPrimitiveTested(thread, p);
    }
    return result;
  }

  int traverseStatic(int thread, RayQuery& ray) {
    struct Item {
      Node* node;
      double s;
      double e;
    };
    // One pending entry per level of the deepest path.
    Item inlineItems[128];
    std::vector<Item> heapItems;
    Item* stack = inlineItems;
    if (depthLimit + 2 > 128) {
      heapItems.resize(size_t(depthLimit) + 2);
      stack = heapItems.data();
    }
    int sp = 0;
    int result = 0;
    Node* node = root_;
    double s = ray.segStart, e = ray.segEnd;
    for (;;) {
      bool visit = node != nullptr;
      while (visit) {
        uint32_t f = node->flags.load(std::memory_order_acquire);
        if (!clip(ray, detail::positions(node->box), f, s, e, 1.0000009536743164)) break;
        ++ray.hit.visits;
        if (!(f & kReady)) {
          prepare(thread, node);
          f = node->flags.load(std::memory_order_acquire);
        }
        if (f & kLeaf) {
          if (node->count > 0) {
            if (const int r = testLeaf(thread, ray, node, s, e)) result = r;
          }
          break;
        }
        const int a = int(f & kAxisMask);
        const double t = (double(node->split) - ray.origin[a]) * ray.invDirection[a];
        Node* nearChild = ray.dirSign[a] ? node->upper : node->lower;
        Node* farChild = ray.dirSign[a] ? node->lower : node->upper;
        if ((t - e) * (t - s) > 0) {
          node = t < s ? farChild : nearChild;
        } else {
          if (farChild) stack[sp++] = Item{farChild, t, e};
          e = t;
          node = nearChild;
        }
        visit = node != nullptr;
      }
      for (;;) {
        if (sp == 0) return result;
        const Item top = stack[--sp];
        if (ray.hit.distance < top.s) return result;
        node = top.node;
        s = top.s;
        e = std::min(top.e, ray.hit.distance);
        break;
      }
    }
  }

  int traverseMoving(int thread, RayQuery& ray, Node* node, double s, double e) {
    const float tau = ray.time;
    if (!(tau >= node->box.tmin && tau <= node->box.tmax)) return 0;
    uint32_t f = node->flags.load(std::memory_order_acquire);
    if (!clip(ray, node->box.at(tau), kAllDiffer, s, e, 1.0000100135803223)) return 0;
    ++ray.hit.visits;
    if (!(f & kReady)) {
      prepare(thread, node);
      f = node->flags.load(std::memory_order_acquire);
    }
    if (f & kLeaf) return node->count > 0 ? testLeaf(thread, ray, node, s, e) : 0;
    const int a = int(f & kAxisMask);
    Node* nearChild = ray.dirSign[a] ? node->upper : node->lower;
    Node* farChild = ray.dirSign[a] ? node->lower : node->upper;
    int result = 0;
    if (nearChild) {
      if (const int r = traverseMoving(thread, ray, nearChild, s, std::min(e, ray.hit.distance))) result = r;
    }
    if (farChild && ray.hit.distance >= s) {
      if (const int r = traverseMoving(thread, ray, farChild, s, std::min(e, ray.hit.distance))) result = r;
    }
    return result;
  }

  Node* root_ = nullptr;
  TreeBlockPool<Node> nodePool_;
  TreeBlockPool<Entry> entryPool_;
  std::vector<Node*> freeNodes_;
  std::vector<Entry*> freeEntries_;
  RayTreeHandler* handler_ = nullptr;
  RayIdSource* ids_ = nullptr;
  int threads_ = 0;
  int maxDepthReached_ = 0;
  std::atomic<uint64_t> modifications_{0};
  uint64_t lastMemUsage_ = 0;
  bool refused_ = false;
  int primitiveCount_ = 0;
  std::recursive_mutex ownLock_;
  TreeWalkLock walkLock_;
  int exclusiveDepth_ = 0;  // under the lock
};

}  // namespace NDTree
}  // namespace NUtils
