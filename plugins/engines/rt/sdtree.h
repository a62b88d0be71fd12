// The engine's static triangle tree: the face record, the face store, and SDTreeBunch, a kd-tree
// over the stored triangles with its threaded build.
//
// Node encoding (SDNode, two 32-bit words): an interior node holds its split position (float bits)
// and (index of its children pair in the node pool) << 2 | axis; a leaf holds its face count and
// (index of its first entry in leafFaces) << 2 | 3. An empty leaf is {0, 3}.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/shading/primitives.h"
#include "plugins/geometry/meshbase/sdtree.h"
#include "plugins/geometry/meshbase/treehost.h"
#include "plugins/geometry/meshbase/treepool.h"
#include "sdk/math/vector.h"
#include "sdk/utils/sequence.h"
#include "sdk/utils/sync.h"

namespace NUtils {

namespace Bunch {

// One stored static triangle. Its owner (the primitive that stored it) and face id are the
// primitive fields owner and id; the owner fills the record of its hits.
class SDFace : public GenericPrimitive {
 public:
  // The reported size of the record.
  static constexpr int kReportedSize = 52;

  float v[9];  // vertex 0, 1, 2

  int getObjectSize() override { return kReportedSize; }
  int intersect(RayQuery&) override { return 0; }
  GeometryGenerator* getRecordFiller() override { return static_cast<GeometryGenerator*>(owner); }
  // The owner fills the hits of a packet's lanes on the face (nothing without one).
  void setIntersectionDataPacket(PacketHits& packet, const uint8_t* lanes, int count) override {
    if (owner) static_cast<GeometryGenerator*>(owner)->setIntersectionDataPacket(packet, lanes, count);
  }
  int getPrimitiveFlags() const { return 256; }
  int faceId() const { return id; }

  Vector copyVertex0() const { return Vector(v[0], v[1], v[2]); }
  Vector copyVertex1() const { return Vector(v[3], v[4], v[5]); }
  Vector copyVertex2() const { return Vector(v[6], v[7], v[8]); }
  Vector edge1() const { return Vector(v[3] - v[0], v[4] - v[1], v[5] - v[2]); }
  Vector edge2() const { return Vector(v[6] - v[0], v[7] - v[1], v[8] - v[2]); }
  // (vertex 1 - vertex 0) x (vertex 2 - vertex 0), not normalised.
  Vector getGeomNormal() const;
  Vector getFaceNormal() const { return getGeomNormal(); }
};

}  // namespace Bunch

// The face store: records in blocks of BlockSize that never move, appended under a lock.
template <class T, int BlockSize>
class DefaultStorage {
 public:
  DefaultStorage() : m_pool(BlockSize) {}

  T* newElement() {
    SpinCriticalSectionLock hold(m_lock);
    return m_pool.append();
  }
  // The i-th record in storage order, or null; no lock.
  T* getElement(int i) const {
    int base = 0;
    for (auto* b = m_pool.firstBlock(); b; b = b->next) {
      if (i < base + b->used) return i >= base ? &b->elements[i - base] : nullptr;
      base += b->used;
    }
    return nullptr;
  }
  int count() const {
    SpinCriticalSectionLock hold(m_lock);
    return m_pool.count();
  }
  void clearStore() {
    SpinCriticalSectionLock hold(m_lock);
    m_pool.clear();
  }
  // Visits every record in storage order; no lock.
  template <class F>
  void forEach(F&& f) const {
    for (auto* b = m_pool.firstBlock(); b; b = b->next)
      for (int i = 0; i < b->used; i++) f(b->elements[i]);
  }
  // Blocks and their capacities, for memory figures (under the lock).
  template <class F>
  void forEachBlock(F&& f) const {
    SpinCriticalSectionLock hold(m_lock);
    for (auto* b = m_pool.firstBlock(); b; b = b->next) f(b->capacity);
  }

 private:
  mutable SequencePool<T> m_pool;
  mutable SpinCriticalSection m_lock;
};

// Where the build's face arrays and leaf array come from: 128-byte aligned blocks, null on failure.
class SDBuildAllocator {
 public:
  virtual ~SDBuildAllocator() = default;
  virtual void* allocate(size_t bytes);
  virtual void release(void* block);
};

// Face entries as a structure of arrays: six bound arrays and the face pointers. Every array has
// 15 entries of room past the largest count asked for, so groups of 16 can always be read.
struct SDFaceArrays {
  float* bounds[6] = {};  // min x, y, z, max x, y, z
  Bunch::SDFace** faces = nullptr;
  int count = 0;
  int capacity = 0;

  // Room for c entries (contents not kept); on failure everything is freed.
  bool grow(int c, SDBuildAllocator& allocator);
  void release(SDBuildAllocator& allocator);
};

struct SDFaceRef {
  int index = 0;
  SDFaceArrays* arrays = nullptr;
};

// One build thread's memory: its input arrays and a stack of levels for the right children that
// wait while the left subtrees are built.
struct SDThreadScratch {
  SDFaceArrays input;
  std::vector<std::unique_ptr<SDFaceArrays>> levels;
  size_t cursor = 0;

  SDFaceArrays& current() { return *levels[cursor]; }
  void release(SDBuildAllocator& allocator);
};

template <class Face, class Storage, int FaceBlock, int NodeBlock>
class SDTreeBunch;
using SDTree32 = SDTreeBunch<Bunch::SDFace, DefaultStorage<Bunch::SDFace, 20000>, 20000, 20000>;

// A build job: one subtree built on a worker while the thread that handed it over goes on.
class SDBuildData : public TreeJob {
 public:
  void init(SDTree32* tree, int thread, TreeProgress* progress);
  bool claim();
  void start();
  void run() override;

  SDTree32* tree = nullptr;
  SDFaceRef faces;
  float nodeBox[6] = {};
  float faceBounds[6] = {};
  SDNode* node = nullptr;
  int16_t depth = 0, trueDepth = 0;
  int thread = -1;
  int count = 0;
  TreeProgress* progress = nullptr;
  int busy = 0;
};

// The lanes of a group of 16 entries (from index i) with max[axis] <= split (left) and with
// min[axis] >= split (right), as 16-bit masks; the vector form gives the same masks as the scalar.
void groupMasksScalar(const SDFaceArrays& a, int i, int axis, float split, unsigned& left, unsigned& right);
void groupMasks(const SDFaceArrays& a, int i, int axis, float split, unsigned& left, unsigned& right);

// The bounds of the parts of a triangle below and above the plane at `split` on `axis`.
void clipTriangle(const Bunch::SDFace& face, int axis, float split, float left[6], float right[6]);

template <class Face, class Storage, int FaceBlock, int NodeBlock>
class SDTreeBunch : public GeomTreeBase, public Storage {
 public:
  // A node this many levels below the root is a leaf with all its faces: the traversal keeps one
  // stack entry per level, 105 in all.
  static constexpr int kMaxLevelsBelowRoot = 104;

  SDTreeBunch();
  ~SDTreeBunch() override;

  // Builds the tree over the stored faces (progress and runner may be null; threads 0 means one
  // per processor). Answers 1 when a tree was built.
  int build(TreeProgress* progress, TreeJobRunner* runner, int threads) override;
  void clear() override;
  uint64_t getMemUsage() override;
  void freeBuild();
  bool flattenLeafFaces();

  // Appends a face with its owner, id and vertices.
  Face* storeFace(GeometryGenerator* owner, int id, const float v[9]);

  const SDNode* root() const { return m_root; }
  const SDNode* children(const SDNode& n) const { return m_nodePool.at(n.link()); }
  Face* const* leafFaces() const { return m_leafFaces; }
  int numLeafFaces() const { return m_numLeafFaces; }
  int nodeCount() const { return m_nodePool.count(); }
  const float* bbox() const { return m_bbox; }
  int statMaxDepth() const { return m_statMaxDepth; }
  int statNumLeaves() const { return m_statNumLeaves; }
  int statSumLeafDepth() const { return m_statSumLeafDepth; }
  void setAllocator(SDBuildAllocator* allocator) { m_allocator = allocator ? allocator : &m_defaultAllocator; }

  double emptyBonus = 0.89;
  int16_t maxDepth = 60;
  float leafSizeFactor = 2.0f;
  float minNodeSize = 0.0f;
  int multiThreaded = 1;

 private:
  friend class SDBuildData;
  struct Split {
    int axis = -1;
    float position = 0.0f;
    int16_t childDepth = 0;
    int nL = 0, nR = 0;
  };

  void buildNode(SDNode* node, const float nodeBox[6], const float faceBounds[6], SDFaceRef faces, int n,
                 int16_t depth, int thread, TreeProgress* progress, int16_t trueDepth);
  Split chooseSplit(const float nodeBox[6], const float faceBounds[6], int16_t depth, SDFaceRef faces, int n) const;
  void partitionFaces(SDFaceRef faces, int ownThread, int rightThread, int axis, int n, float split,
                      float leftBounds[6], float rightBounds[6], int& nL, int& nR);
  void makeLeaf(SDNode* node, SDFaceRef faces, int n, int16_t depth);
  bool reserveBuildMemory(int thread, int n);
  bool prepareLevel(int thread, int n);
  bool reserveLevel(int thread, int n);
  bool growWaiting(SDFaceArrays& arrays, int capacity);
  void releaseLevelEntries(int thread, SDFaceArrays* level, int n);
  void releaseScratch(int thread);
  void dump(TreeProgress* progress, int level, const char* format, ...) __attribute__((format(printf, 4, 5)));

  TreeBlockPool<Face*> m_leafFacePool{NodeBlock};
  Face** m_leafFaces = nullptr;
  int m_numLeafFaces = 0;
  SpinCriticalSection m_leafLock;
  int16_t m_statMaxDepth = 0;
  int m_statNumLeaves = 0;
  int m_statSumLeafDepth = 0;
  SpinCriticalSection m_statsLock;
  std::unique_ptr<SDBuildData[]> m_jobs;
  TreeJobRunner* m_runner = nullptr;
  TreeBlockPool<SDNode> m_nodePool{NodeBlock};
  SDNode* m_root = nullptr;
  float m_bbox[6];
  SpinCriticalSection m_jobLock;
  std::atomic<int> m_runningJobs{0};
  Event m_done{true};
  int m_numThreads = 0;
  std::vector<std::unique_ptr<SDThreadScratch>> m_scratch;
  std::atomic<int> m_memoryWaiters{0};
  Event m_memoryEvent{false};
  std::atomic<bool> m_aborted{false};
  bool m_threaded = false;
  int16_t m_rootTrueDepth = 0;
  SDBuildAllocator m_defaultAllocator;
  SDBuildAllocator* m_allocator = &m_defaultAllocator;
};

extern template class SDTreeBunch<Bunch::SDFace, DefaultStorage<Bunch::SDFace, 20000>, 20000, 20000>;

}  // namespace NUtils

namespace NUtils {

// The order record of the static tree's packet traversal: a base position and a byte table read
// at base + small offsets.
struct SDPacketOrder {
  int base = 0;
  const uint8_t* table = nullptr;
};

// Prefetches elements table[base + 8 .. base + 11] of group 0 of packet data made of groups of 64
// floats (group k, element e at groups[64 k + e]).
inline void prefetchChildren(const SDPacketOrder& order, const float* groups) {
  for (int i = 8; i < 12; i++) __builtin_prefetch(groups + order.table[order.base + i], 0, 3);
}

// Elements table[base + 4 + j] and table[base + 5 + j] of group k, widened to doubles.
inline void gatherPair(const SDPacketOrder& order, double out[2], const float* groups, int k, int j) {
  const float* group = groups + 64 * k;
  out[0] = double(group[order.table[order.base + 4 + j]]);
  out[1] = double(group[order.table[order.base + 5 + j]]);
}

}  // namespace NUtils
