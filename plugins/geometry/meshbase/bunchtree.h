// SDTreeBunch, a kd-tree over the triangles of a face store with its threaded build, and the
// build's memory: face arrays, per-thread scratch levels and the memory waits. The engine's static
// triangle tree and the proxy voxels' bunch tree are instances of it; bunchtree_impl.h holds the
// member definitions for the libraries that instantiate it.
//
// The face store (Storage, a base of the tree) appends face records in blocks that never move and
// gives the tree a face's bounding corners (faceCorners), its first corner and edges (faceEdges)
// and the bytes a record counts for (kRecordSize).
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

#include "raytrees/sdtree.h"
#include "raytrees/treehost.h"
#include "raytrees/treepool.h"
#include "sdk/utils/sequence.h"
#include "sdk/utils/sync.h"

namespace NUtils {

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
  // The storage-order index of a record, or -1 for an address in no block; no lock.
  int indexOf(const T* record) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(record);
    int base = 0;
    for (auto* b = m_pool.firstBlock(); b; b = b->next) {
      const uintptr_t first = reinterpret_cast<uintptr_t>(b->elements);
      if (at >= first && at < first + uintptr_t(b->used) * sizeof(T) && (at - first) % sizeof(T) == 0)
        return base + int((at - first) / sizeof(T));
      base += b->used;
    }
    return -1;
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
  // The corners that bound a face and its first corner with its two edges (faces that hold their
  // vertices, owner and id: the engine's).
  void faceCorners(const T& face, float v[9]) const {
    for (int k = 0; k < 9; k++) v[k] = face.v[k];
  }
  void faceEdges(const T& face, float a[3], float e1[3], float e2[3]) const {
    for (int k = 0; k < 3; k++) {
      a[k] = face.v[k];
      e1[k] = face.v[3 + k] - face.v[k];
      e2[k] = face.v[6 + k] - face.v[k];
    }
  }
  // Appends a face with its owner, id and vertices.
  T* storeFace(void* owner, int id, const float v[9]) {
    T* face = newElement();
    face->owner = static_cast<decltype(face->owner)>(owner);
    face->id = id;
    for (int k = 0; k < 9; k++) face->v[k] = v[k];
    return face;
  }
  // Bytes a face record counts for in memory figures.
  static constexpr int kRecordSize = T::kReportedSize;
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
  // The face records' addresses (the tree's Face*).
  void** faces = nullptr;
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

// A build job: one subtree built on a worker while the thread that handed it over goes on.
template <class Tree>
class SDBuildData : public TreeJob {
 public:
  void init(Tree* tree, int thread, TreeProgress* progress);
  bool claim();
  void start();
  void run() override;

  Tree* tree = nullptr;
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

// The bounds of the parts of a triangle (first corner a, edges e1 and e2) below and above the
// plane at `split` on `axis`.
void clipTriangleEdges(const float a[3], const float e1[3], const float e2[3], int axis, float split, float left[6],
                       float right[6]);

template <class Face, class Storage, int FaceBlock, int NodeBlock>
class SDTreeBunch : public GeomTreeBase, public Storage {
 public:
  // A node this many levels below the root is a leaf with all its faces: the traversal keeps one
  // stack entry per level, 105 in all.
  static constexpr int kMaxLevelsBelowRoot = 104;

  SDTreeBunch();
  ~SDTreeBunch() override;

  // Builds the tree over the stored faces (progress and runner may be null; threads 0 means
  // treeProcessorCount()). Answers 1 when a tree was built.
  int build(TreeProgress* progress, TreeJobRunner* runner, int threads) override;
  void clear() override;
  uint64_t getMemUsage() override;
  void freeBuild();
  bool flattenLeafFaces();

  const SDNode* root() const { return m_root; }
  const SDNode* children(const SDNode& n) const { return m_nodePool.at(n.link()); }
  Face* const* leafFaces() const { return m_leafFaces; }
  int numLeafFaces() const { return m_numLeafFaces; }
  int nodeCount() const { return m_nodePool.count(); }
  // The node pool (the root is its first node).
  const TreeBlockPool<SDNode>& nodePool() const { return m_nodePool; }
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
  friend class SDBuildData<SDTreeBunch>;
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
  std::unique_ptr<SDBuildData<SDTreeBunch>[]> m_jobs;
  TreeJobRunner* m_runner = nullptr;
  TreeBlockPool<SDNode> m_nodePool{NodeBlock};
  SDNode* m_root = nullptr;
  float m_bbox[6];
  SpinCriticalSection m_jobLock;
  std::atomic<int> m_runningJobs{0};
  Event m_done{true};
  // Set by the last job as its final act; the build waits for it.
  std::atomic<bool> m_finished{false};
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

}  // namespace NUtils
