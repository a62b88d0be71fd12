// The face tree: an axis-aligned two-way space-partitioning tree over triangles, built on one
// thread or on the caller's worker threads, then only read.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "raytrees/treehost.h"
#include "raytrees/treepool.h"
#include "sdk/utils/sync.h"

namespace NUtils {

// The abstract tree.
class GeomTreeBase {
 public:
  virtual ~GeomTreeBase() = default;
  virtual void clear() = 0;
  virtual uint64_t getMemUsage() = 0;
  // progress and threads may be null; stackCount is the number of per-thread traversal stacks.
  virtual int build(TreeProgress* progress, TreeJobRunner* threads, int stackCount) = 0;
};

// A node is two 32-bit words.
//   inner: word 0 = split position (float bits); word 1 = index of the first of two consecutive
//          children (low side first) << 2 | axis (0 x, 1 y, 2 z);
//   leaf:  word 0 = face count; word 1 = index of the leaf's run of face pointers << 2 | 3.
// A new node is the empty leaf {0, 3}.
struct SDNode {
  uint32_t word0 = 0;
  uint32_t word1 = 3;

  bool isLeaf() const { return (word1 & 3) == 3; }
  int axis() const { return int(word1 & 3); }
  int faceCount() const { return int(word0); }
  // The position is stored as raw float bits, so it is copied out instead of converted. Valid on
  // inner nodes only, as word 0 of a leaf is a count.
  float split() const {
    float f;
    std::memcpy(&f, &word0, sizeof f);
    return f;
  }
  // An index of up to 30 bits. word1 = 22 gives link 5 and axis 2.
  uint32_t link() const { return word1 >> 2; }
};

// Per-thread traversal stack entry.
struct SDStackEntry {
  const SDNode* node;
  double start;
  double end;
};

// A 128-byte aligned buffer of n bytes taken from one heap block of n + slack bytes; the word
// before the start holds the block's address.
void* treeAlignedAlloc(size_t bytes, size_t slack);
void treeAlignedFree(void* buffer);

// Tree rules. The mesh face trees (Face without kRayTreeRules) number the root level 1 in every
// build, widen the bounds after gathering the faces, split whenever a candidate exists and send
// each record to a side by its box alone; the ray tree (Face::kRayTreeRules) numbers a
// single-threaded root level 0, keeps the bounds, accepts a split only when it does not duplicate
// too many faces, keeps records off the side an empty-space cut leaves empty, and knows the
// cost-model search of a nonzero optLevel.
template <class Face>
constexpr bool sdTreeRayRules() {
  if constexpr (requires { Face::kRayTreeRules; }) {
    return Face::kRayTreeRules;
  } else {
    return false;
  }
}

template <class Face, int FaceBlock, int NodeBlock>
class SDTree;

// One worker of a threaded build.
template <class Face, int FaceBlock, int NodeBlock>
class SDBuildThread : public TreeJob {
 public:
  // A face with the bounds of the part of it that lies in the node being built. A face cut by a
  // plane can have a record on each side, each with its own smaller box.
  struct Record {
    Face* face;
    float box[6];
  };

  SDBuildThread() = default;
  void run() override;

  SDTree<Face, FaceBlock, NodeBlock>* tree = nullptr;
  // 1 while the worker is claimed. Claiming by exchange gives it to one thread; run clears it only
  // after emptying the pool.
  std::atomic<int> busy{0};
  TreeProgress* progress = nullptr;
  RecordPool<Record> pool;
  float jobBox[6] = {};
  SDNode* jobNode = nullptr;
  int jobLevel = 0;
  int jobDepth = 0;
};

// Owns the faces, the nodes and the leaves' face lists in three pools, with leaves pointing at
// faces by address. Each threaded job builds one subtree from its own records, while the pools,
// the statistics and the running count are shared.
template <class Face, int FaceBlock, int NodeBlock>
class SDTree : public GeomTreeBase {
 public:
  using Record = typename SDBuildThread<Face, FaceBlock, NodeBlock>::Record;
  using Worker = SDBuildThread<Face, FaceBlock, NodeBlock>;
  static constexpr bool kRayRules = sdTreeRayRules<Face>();

  SDTree() : faces(FaceBlock), nodes(NodeBlock), leafLists(FaceBlock) {}
  ~SDTree() override {
    clear();
    freeStacks();
  }
  SDTree(const SDTree&) = delete;
  SDTree& operator=(const SDTree&) = delete;

  int build(TreeProgress* progress, TreeJobRunner* threads, int stackCount) override;

  // After this root() is null until the next build, and the next threaded build reads
  // buildThreadCount again because the workers are gone. The bounds and statistics keep their last
  // values, and the traversal stacks stay allocated.
  void clear() override {
    faces.clear();
    nodes.clear();
    leafLists.clear();
    root_ = nullptr;
    workers_.clear();
  }

  uint64_t getMemUsage() override {
    uint64_t bytes = 0;
    for (const Stack& s : stacks_) bytes += s.buffer ? uint64_t(s.capacity) * sizeof(SDStackEntry) + 168 : 8;
    return bytes + faces.memUsage() + nodes.memUsage() + leafLists.memUsage();
  }

  // Query access (after a build).
  const SDNode* root() const { return root_; }
  // For inner nodes only: returns the low child, with the high child right behind it.
  const SDNode* children(const SDNode& n) const { return nodes.at(n.link()); }
  // For leaves only, with faceCount() entries to read. A new empty leaf has link 0 as well, so
  // check the count before reading.
  Face* const* leafFaces(const SDNode& n) const { return leafLists.at(n.link()); }
  const float* bounds() const { return bounds_; }
  // The same lookups as children and leafFaces, for traversal loops.
  typename TreeBlockPool<SDNode>::Lookup nodeLookup() const { return nodes.lookup(); }
  typename TreeBlockPool<Face*>::Lookup leafLookup() const { return leafLists.lookup(); }
  // The traversal stack of a thread index, sized for the deepest path; null past the stack count.
  SDStackEntry* stack(int thread) const {
    return thread >= 0 && thread < int(stacks_.size()) ? stacks_[size_t(thread)].buffer : nullptr;
  }
  int stackCount() const { return int(stacks_.size()); }

  // Options (the owner sets them before a build).
  float lowFactor = 1.0f;
  // build overwrites both factors with 1 - 1/4096 and 1 + 1/4096 whenever there are faces.
  float highFactor = 1.0f;
  float faceLevelCoef = 2.0f;
  float minLeafSize = 0.0f;
  int maxLevels = 60;
  int multiThreaded = 1;
  int optLevel = 0;
  const void* faceContext = nullptr;
  // Workers of a threaded build; 0 means treeProcessorCount(), fixed at the first threaded build.
  int buildThreadCount = 0;

  // The owner fills this pool (one record per face) before building.
  TreeBlockPool<Face> faces;

  // Statistics of the last build.
  int maxLevel = 0;
  // The level stands still on chooseSplit's empty-space cuts while the depth grows with each
  // split, so the depth is the real path length and sizes the stacks.
  int maxDepth = 0;
  int leafCount = 0;
  int levelSum = 0;

  int nodeCount() const { return nodes.count(); }
  int leafEntryCount() const { return leafLists.count(); }

 private:
  friend class SDBuildThread<Face, FaceBlock, NodeBlock>;

  struct Stack {
    SDStackEntry* buffer = nullptr;
    int capacity = 0;
  };

  struct Split {
    int axis = -1;
    float position = 0;
    int level = 0;
    int lowerCount = 0;
    int upperCount = 0;
    // A cleared flag keeps records that merely touch the plane off that side.
    bool lowerSide = true;
    bool upperSide = true;
    int searchAxis = -1;
  };

  // facesBox, when given, is the union of the n records' boxes.
  void buildSubtree(SDNode* node, const float box[6], RecordPool<Record>& list, int n, int level,
                    TreeProgress* progress, int depth, int axisHint, const float* facesBox = nullptr);
  bool chooseSplit(const float nodeBox[6], const float facesBox[6], RecordPool<Record>& list, int n, int level,
                   int axisHint, Split& split);
  bool chooseCostModelSplit(const float nodeBox[6], const float facesBox[6], RecordPool<Record>& list, int n,
                            int level, int axisHint, Split& split);
  void makeLeaf(SDNode* node, RecordPool<Record>& list, int n, int level);
  void clipTriangle(const Face& face, int axis, float p, float low[6], float high[6]) const;
  Worker* claimWorker();
  void freeStacks() {
    for (Stack& s : stacks_) treeAlignedFree(s.buffer);
    stacks_.clear();
  }

  TreeBlockPool<SDNode> nodes;
  TreeBlockPool<Face*> leafLists;
  SDNode* root_ = nullptr;
  float bounds_[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
  SpinCriticalSection statsLock_;
  std::vector<std::unique_ptr<Worker>> workers_;
  // Jobs started and not yet finished. It is raised before a job starts, so it cannot reach 0
  // while a subtree is still to come.
  std::atomic<int> running_{0};
  Event done_{true};
  std::atomic<bool> finished_{false};
  TreeJobRunner* threads_ = nullptr;
  bool threaded_ = false;
  std::vector<Stack> stacks_;
};

namespace sdtree_detail {

// The inverted box is the neutral start: growing it by a point gives that point, and validBox is
// false until then.
inline void emptyBox(float b[6]) {
  b[0] = b[1] = b[2] = 1e20f;
  b[3] = b[4] = b[5] = -1e20f;
}
inline void growBox(float b[6], const float o[6]) {
  for (int k = 0; k < 3; ++k) {
    b[k] = std::min(b[k], o[k]);
    b[k + 3] = std::max(b[k + 3], o[k + 3]);
  }
}
inline void growPoint(float b[6], const float p[3]) {
  for (int k = 0; k < 3; ++k) {
    b[k] = std::min(b[k], p[k]);
    b[k + 3] = std::max(b[k + 3], p[k]);
  }
}
inline bool validBox(const float b[6]) { return b[0] <= b[3] && b[1] <= b[4] && b[2] <= b[5]; }

// A bound widened away from the box by 2^(e - 13), e its frexp exponent.
inline float widenBound(float x, float sign) {
  // For 100 the exponent is 7, so the bound moves by 2^-6 = 0.015625; for 0 it is 0 and the bound
  // still moves, by 2^-13.
  int e = 0;
  std::frexp(x, &e);
  return x + sign * std::ldexp(1.0f, e - 13);
}

// Leaf size limit for a level.
inline int minFaceCount(int level, int maxLevels, float coef) {
  // With coef 2 and 60 levels the limit is 21 at level 10 and 59 at level 29. From half the levels
  // on it climbs faster, 61 at level 30 and 881 at level 40, so deep nodes soon become leaves.
  if (2 * level < maxLevels) return int(coef * float(level) + 1.0f);
  return int(coef * float(level - maxLevels / 2 + 1) * float(level) + 1.0f);
}

}  // namespace sdtree_detail

// Gathers one record per face, splits them recursively from the root, then sizes the traversal
// stacks from the depth reached. Returns 0 without faces, leaving an empty root leaf, and 1
// otherwise, even after an abort. The faces are kept, so the tree can be built again.
template <class Face, int FaceBlock, int NodeBlock>
int SDTree<Face, FaceBlock, NodeBlock>::build(TreeProgress* progress, TreeJobRunner* threads, int stackCount) {
  using namespace sdtree_detail;
  nodes.clear();
  leafLists.clear();
  maxLevel = maxDepth = leafCount = levelSum = 0;
  root_ = nodes.append();
  *root_ = SDNode();
  emptyBox(bounds_);
  threads_ = threads;
  if (stackCount < 0) stackCount = 0;
  if (stackCount != int(stacks_.size())) {
    freeStacks();
    stacks_.resize(size_t(stackCount));
  }

  const int n = faces.count();
  if (n < 1) return 0;
  if (progress) {
    progress->SetProgress(0);
    progress->SetTotal(n);
  }
  running_.store(0);

  threaded_ = multiThreaded && threads;
  RecordPool<Record> local;
  RecordPool<Record>* list = &local;
  if (threaded_) {
    // Workers outlive a build: a later change of buildThreadCount has no effect until clear drops
    // them.
    if (workers_.empty()) {
      const int count = buildThreadCount > 0 ? buildThreadCount : treeProcessorCount();
      if (progress) progress->DumpMsg(0, 30000, "Creating and initializing %i thread(s).\n", count);
      for (int i = 0; i < count; ++i) workers_.push_back(std::make_unique<Worker>());
    }
    for (auto& w : workers_) {
      w->tree = this;
      w->progress = progress;
      w->busy.store(0);
    }
    if (progress) {
      const long long bytes = (long long)n * (long long)sizeof(Record);
      progress->DumpMsg(0, 30000, "Allocating memory for build data of %i faces (%i bytes, %.1f MB).\n", n,
                        int(bytes), double(bytes) / 1048576.0);
    }
    // The first worker is claimed by hand, since its pool receives the gathered records and no
    // other thread may take it.
    workers_[0]->busy.store(1);
    list = &workers_[0]->pool;
    list->rewind();
  }

  if (progress) progress->DumpMsg(0, 30000, "Initializing face build data.\n");
  faces.resetCursor();
  for (int counter = n - 1; counter >= 0; --counter) {
    Face* face = faces.next();
    if (!face) break;
    float v[9];
    face->getVertices(faceContext, v);
    Record& r = list->push();
    r.face = face;
    emptyBox(r.box);
    growPoint(r.box, v);
    growPoint(r.box, v + 3);
    growPoint(r.box, v + 6);
    growBox(bounds_, r.box);
    // With 12000 faces the question is asked at counters 10000, 5000 and 0. A yes leaves the
    // unread faces out; the build goes on with the records gathered unless GetAbort answers yes as
    // well.
    if (counter % 5000 == 0 && progress && progress->CheckForAbort()) break;
  }
  if (progress) progress->dataPrepared();
  if (!kRayRules) {
    for (int k = 0; k < 3; ++k) {
      bounds_[k] = widenBound(bounds_[k], -1.0f);
      bounds_[k + 3] = widenBound(bounds_[k + 3], 1.0f);
    }
  }

  if (threaded_) {
    Worker* first = workers_[0].get();
    if (progress) progress->DumpMsg(0, 30000, "Creating 'done' event.\n");
    // The event starts out set and stays set from an earlier build, so it is reset before the
    // first job can end.
    done_.reset();
    if (progress) progress->DumpMsg(0, 30000, "Starting first thread.\n");
    std::memcpy(first->jobBox, bounds_, sizeof bounds_);
    first->jobNode = root_;
    first->jobLevel = 1;
    first->jobDepth = 1;
    // Cleared before the start, because a small job may finish before startJob returns.
    finished_.store(false);
    running_.fetch_add(1);
    threads->startJob(first, 0);
    if (progress) progress->DumpMsg(0, 30000, "Waiting for thread completion.\n");
    // The last worker's final act is to mark the build finished; nothing of the tree is touched
    // by a worker after that, so the tree may go away as soon as build returns.
    while (!finished_.load(std::memory_order_acquire)) {
      // Waking only leads back to the flag: run sets the event before finished_, so the event
      // alone does not mean the worker has left the tree.
      if (done_.wait(100)) continue;
      if (progress) {
        progress->ProcessMessages();
        progress->SetProgress(leafLists.count());
        // The workers read the abort through GetAbort, so the answer given on this thread is
        // passed on with SetAbort.
        if (progress->CheckForAbort()) progress->SetAbort(1);
      }
    }
    if (progress) progress->DumpMsg(0, 30000, "Releasing thread resources.\n");
    for (auto& w : workers_) {
      w->pool.release();
      w->tree = nullptr;
      w->progress = nullptr;
    }
  } else {
    // Threaded builds start at level 1 under both rule sets, so a ray tree built without threads
    // has one level more to use.
    const int level = kRayRules ? 0 : 1;
    buildSubtree(root_, bounds_, local, local.size(), level, progress, level, 0);
  }
  local.release();

  lowFactor = 1.0f - 1.0f / 4096.0f;
  highFactor = 1.0f + 1.0f / 4096.0f;
  if (progress) progress->buildFinished();

  for (Stack& s : stacks_) {
    treeAlignedFree(s.buffer);
    // The depth is known only now, so the buffers are replaced after the build; a depth of 23
    // gives 25 entries.
    s.capacity = maxDepth + 2;
    s.buffer = static_cast<SDStackEntry*>(treeAlignedAlloc(size_t(s.capacity) * sizeof(SDStackEntry), 416));
  }

  if (progress) {
    const int entries = leafLists.count();
    progress->DumpMsg(0, 20000, "SDTree statistics:\n");
    progress->IncMsgIndent();
    progress->DumpMsg(0, 20000, "Total number of faces stored: %i\n", faces.count());
    progress->DumpMsg(0, 20000, "Max tree depth: %i\n", kRayRules ? maxDepth : maxLevel);
    progress->DumpMsg(0, 20000, "Average tree depth: %g\n", leafCount ? double(float(levelSum) / float(leafCount)) : 0.0);
    progress->DumpMsg(0, 20000, "Number of tree nodes: %i\n", nodes.count());
    progress->DumpMsg(0, 20000, "Number of tree faces: %i\n", entries);
    progress->DumpMsg(0, 20000, "Number of tree leafs: %i\n", leafCount);
    progress->DumpMsg(0, 20000, "Average faces/leaf: %g\n", leafCount ? double(float(entries) / float(leafCount)) : 0.0);
    if (kRayRules) progress->DumpMsg(0, 20000, "Memory usage: %.2f MB\n", double(getMemUsage()) / 1048576.0);
    progress->DecMsgIndent();
  }
  return 1;
}

// exchange returns the earlier value, so of two threads trying the same worker only one sees 0.
// Null means all were found busy, and the caller keeps the work itself.
template <class Face, int FaceBlock, int NodeBlock>
typename SDTree<Face, FaceBlock, NodeBlock>::Worker* SDTree<Face, FaceBlock, NodeBlock>::claimWorker() {
  for (auto& w : workers_) {
    if (w->busy.exchange(1) == 0) return w.get();
  }
  return nullptr;
}

template <class Face, int FaceBlock, int NodeBlock>
void SDBuildThread<Face, FaceBlock, NodeBlock>::run() {
  SDTree<Face, FaceBlock, NodeBlock>* owner = tree;
  if (owner) owner->buildSubtree(jobNode, jobBox, pool, pool.size(), jobLevel, progress, jobDepth, 0);
  // The pool is emptied before busy is cleared, because from then on another thread may claim the
  // worker and fill it.
  pool.rewind();
  busy.exchange(0);
  // fetch_sub returns the value before the drop, so 1 marks the last job. Jobs started by this one
  // were counted before it got here.
  if (owner && owner->running_.fetch_sub(1) == 1) {
    owner->done_.set();
    owner->finished_.store(true, std::memory_order_release);
  }
}

// Computes the boxes of the triangle's parts on both sides of the plane. It works on the whole
// triangle, so the caller cuts the results down to the record's box. A side the triangle does not
// reach keeps its inverted box.
template <class Face, int FaceBlock, int NodeBlock>
void SDTree<Face, FaceBlock, NodeBlock>::clipTriangle(const Face& face, int axis, float p, float low[6],
                                                      float high[6]) const {
  using namespace sdtree_detail;
  float v[9];
  face.getVertices(faceContext, v);
  emptyBox(low);
  emptyBox(high);
  float d[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = v[3 * i + axis] - p;
    if (d[i] <= 0) growPoint(low, v + 3 * i);
    if (d[i] >= 0) growPoint(high, v + 3 * i);
  }
  static const int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (const auto& e : edges) {
    const float d1 = d[e[0]], d2 = d[e[1]];
    if (d1 * d2 < 0) {
      float t = -d1 / (d2 - d1);
      t = std::clamp(t, 0.0f, 1.0f);
      const float* a = v + 3 * e[0];
      const float* b = v + 3 * e[1];
      float x[3] = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
      // Set exactly, so the low box ends and the high box starts at p whatever the interpolation
      // rounded to.
      x[axis] = p;
      growPoint(low, x);
      growPoint(high, x);
    }
  }
}

// Weighs each child's face count by its surface area and takes the cheapest of up to three planes
// per axis: both ends of the faces' box, which cut off empty space, and its middle. False makes
// the node a leaf: no axis is thick enough, no plane was taken, or too many faces would be
// duplicated.
template <class Face, int FaceBlock, int NodeBlock>
bool SDTree<Face, FaceBlock, NodeBlock>::chooseSplit(const float nb[6], const float fb[6], RecordPool<Record>& list,
                                                     int n, int level, int, Split& split) {
  // The middle candidates' counts of all three axes in one pass over the records.
  float mid[3];
  bool axisOk[3];
  int lcs[3] = {0, 0, 0}, ucs[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    axisOk[a] = fb[a + 3] - fb[a] >= 1e-6f;
    mid[a] = (fb[a] + fb[a + 3]) * 0.5f;
  }
  if (!axisOk[0] && !axisOk[1] && !axisOk[2]) return false;
  for (int i = 0; i < n; ++i) {
    const Record& r = list[i];
    for (int a = 0; a < 3; ++a) {
      lcs[a] += r.box[a] <= mid[a];
      ucs[a] += r.box[a + 3] >= mid[a];
    }
  }
  float best = 1e36f;
  bool taken = false;
  // Where a record that touches the plane goes. The ray tree's empty-space cuts clear the flag of
  // the side they leave empty, so such a record goes to the faces' side; the mesh face trees keep
  // both flags and send it by its box (its maximum at the plane: low).
  constexpr bool keepsBothSides = !kRayRules;
  for (int a = 0; a < 3; ++a) {
    if (!axisOk[a]) continue;
    const float e1 = nb[(a + 1) % 3 + 3] - nb[(a + 1) % 3];
    const float e2 = nb[(a + 2) % 3 + 3] - nb[(a + 2) % 3];
    // Half the surface of a box of width w: for e1 = 2, e2 = 3 and w = 4 it is (3 + 4) * 2 + 4 * 3
    // = 26.
    auto area = [&](float w) { return (e2 + w) * e1 + w * e2; };
    const float fn = float(n);
    if (fb[a] > nb[a]) {
      const float cost = area(nb[a + 3] - fb[a]) * fn;
      if (cost < best) {
        best = cost;
        taken = true;
        split = Split{a, fb[a], level, 0, n, keepsBothSides, true, -1};
      }
    }
    // Example: e1 = e2 = 1, node 0 to 10, ten faces from 0 to 4. This cut costs 9 * 10 = 90; the
    // middle at 2 with five faces on each side costs 5 * 5 + 5 * 17 = 110, so the empty space goes
    // first.
    if (nb[a + 3] > fb[a + 3]) {
      const float cost = area(fb[a + 3] - nb[a]) * fn;
      if (cost < best) {
        best = cost;
        taken = true;
        split = Split{a, fb[a + 3], level, n, 0, true, keepsBothSides, -1};
      }
    }
    const int lc = lcs[a], uc = ucs[a];
    const float cost = float(lc) * area(mid[a] - nb[a]) + float(uc) * area(nb[a + 3] - mid[a]);
    if (cost <= best) {
      best = cost;
      taken = true;
      split = Split{a, mid[a], level + 1, lc, uc, true, true, -1};
    }
  }
  if (!taken) return false;
  if (!kRayRules) return true;
  // For 30 faces and 40 levels the counts must stay under 70 at level 0, 50 at level 20 and 30 at
  // level 40. They cannot add up to more than 60, so before level 10 no split is refused here.
  const float limit = float(n) * (7.0f - 4.0f * float(level) / float(maxLevels)) / 3.0f;
  return float(split.lowerCount + split.upperCount) < limit;
}

// Uses the same cost of area times count, but counts the records anew for each plane tried, so
// large nodes try only a few fixed planes.
template <class Face, int FaceBlock, int NodeBlock>
bool SDTree<Face, FaceBlock, NodeBlock>::chooseCostModelSplit(const float nb[6], const float fb[6],
                                                              RecordPool<Record>& list, int n, int level,
                                                              int axisHint, Split& split) {
  float ext[3] = {nb[3] - nb[0], nb[4] - nb[1], nb[5] - nb[2]};
  int hint = ((axisHint % 3) + 3) % 3;
  int tries = 0;
  while (ext[hint] < 1e-6f && tries < 3) {
    hint = (hint + 1) % 3;
    ++tries;
  }
  if (tries == 3) return false;

  float best = 3.4028235e38f;
  int bestAxis = -1;
  float bestPos = 0;
  auto counts = [&](int a, float p, int& lc, int& uc) {
    lc = uc = 0;
    for (int i = 0; i < n; ++i) {
      const Record& r = list[i];
      lc += r.box[a] <= p;
      uc += r.box[a + 3] >= p;
    }
  };
  auto cost = [&](int a, float p, float lc, float uc) {
    const float e1 = ext[(a + 1) % 3], e2 = ext[(a + 2) % 3];
    return ((p - nb[a]) * (e1 + e2) + e1 * e2) * lc + ((nb[a + 3] - p) * (e1 + e2) + e1 * e2) * uc;
  };
  auto consider = [&](int a, float p, bool scaleEmpty) {
    int lc, uc;
    counts(a, p, lc, uc);
    float l = float(lc), u = float(uc);
    if (scaleEmpty && (lc == 0 || uc == 0)) {
      l *= 0.75f;
      u *= 0.75f;
    }
    const float c = cost(a, p, l, u);
    if (c < best) {
      best = c;
      bestAxis = a;
      bestPos = p;
    }
  };
  auto sampled = [&](int a) {
    const float step = ext[a] / 7.0f;
    for (int i = 0; i < 8; ++i) {
      // An extent of 14 gives planes 0, 2, 4 up to 14 from the low side, with the outer two pushed
      // outward by 1e-6.
      float p = nb[a] + step * float(i);
      if (i == 0) p -= 1e-6f;
      if (i == 7) p = nb[a + 3] + 1e-6f;
      consider(a, p, true);
    }
  };
  auto bounds = [&](int a) {
    consider(a, fb[a] - 1e-6f, false);
    consider(a, fb[a + 3] + 1e-6f, false);
  };
  int searchAxis = -1;
  // Small nodes try both ends of each record's box on the hint axis: 127 records give 254 planes,
  // plus six from the faces' box.
  if (n < 128) {
    for (int i = 0; i < n; ++i) {
      const Record& r = list[i];
      consider(hint, std::max(r.box[hint], nb[hint]), false);
      consider(hint, std::min(r.box[hint + 3], nb[hint + 3]), false);
    }
    for (int a = 0; a < 3; ++a) bounds(a);
  } else if (n < 1536) {
    for (int a = 0; a < 3; ++a) {
      if (ext[a] >= 1e-6f) sampled(a);
      bounds(a);
    }
  } else {
    sampled(hint);
    // Only one axis was sampled, so it is passed on and the children start their search at the
    // axis after it.
    searchAxis = hint;
    for (int a = 0; a < 3; ++a) bounds(a);
  }
  if (bestAxis < 0) return false;
  int lc, uc;
  counts(bestAxis, bestPos, lc, uc);
  split = Split{bestAxis, bestPos, level + 1, lc, uc, true, true, searchAxis};
  const float nodeArea = ext[0] * ext[1] + ext[1] * ext[2] + ext[2] * ext[0];
  const float ratio = nodeArea > 0 ? best / nodeArea : 0.0f;
  // The best cost per node area must undercut a limit that tightens with the level: for 10 faces,
  // ratio + 0.475 must be below 12.1 at level 0 and 7.7 at level maxLevels.
  return ratio + 0.475f < float(n) * 1.1f * (1.1f - 0.4f * float(level) / float(maxLevels));
}

// Copies the face pointers into one run. buildSubtree returns before this for n < 1, so no empty
// run is made.
template <class Face, int FaceBlock, int NodeBlock>
void SDTree<Face, FaceBlock, NodeBlock>::makeLeaf(SDNode* node, RecordPool<Record>& list, int n, int level) {
  uint32_t index = 0;
  Face** run = leafLists.appendRun(n, &index);
  for (int i = 0; i < n; ++i) run[i] = list[i].face;
  node->word0 = uint32_t(n);
  node->word1 = (index << 2) | 3;
  SpinCriticalSectionLock guard(statsLock_);
  ++leafCount;
  levelSum += level;
}

// Turns the node into a leaf, or into an inner node with its subtree, from records 0 to n - 1 of
// the list. Anything pushed past the list's end is popped before returning, so a caller's own
// waiting upper records stay in place.
template <class Face, int FaceBlock, int NodeBlock>
void SDTree<Face, FaceBlock, NodeBlock>::buildSubtree(SDNode* node, const float box[6], RecordPool<Record>& list,
                                                      int n, int level, TreeProgress* progress, int depth,
                                                      int axisHint, const float* facesBox) {
  using namespace sdtree_detail;
  {
    SpinCriticalSectionLock guard(statsLock_);
    maxDepth = std::max(maxDepth, depth);
    maxLevel = std::max(maxLevel, level);
  }
  // The node stays the empty leaf it was created as; on an abort its faces are missing from the
  // tree.
  if (n < 1 || (progress && progress->GetAbort())) return;
  if (kRayRules && !validBox(box)) return;

  float fb[6];
  // The parent gathers this box while sorting; the root and worker jobs come without it and scan
  // the records.
  if (facesBox) {
    std::memcpy(fb, facesBox, sizeof fb);
  } else {
    emptyBox(fb);
    for (int i = 0; i < n; ++i) growBox(fb, list[i].box);
  }
  const float ex = box[3] - box[0], ey = box[4] - box[1], ez = box[5] - box[2];
  const float s = std::max(minLeafSize, 1e-6f);
  const bool tooSmall = ex * ex + ey * ey + ez * ez < s * s;
  const int minCount = minFaceCount(level, maxLevels, faceLevelCoef);

  bool leaf;
  // The mesh rules stop by depth, the ray rules by level, which empty-space cuts in chooseSplit do
  // not use up. The cost model has no minimum face count.
  if (!kRayRules) {
    leaf = !validBox(fb) || n <= minCount || maxLevels < depth || tooSmall;
  } else if (optLevel == 0) {
    leaf = !validBox(fb) || n <= minCount || level > maxLevels || tooSmall;
  } else {
    leaf = !validBox(fb) || level > maxLevels || tooSmall || depth > 4 * maxLevels;
  }
  Split split;
  if (!leaf) {
    leaf = (kRayRules && optLevel != 0) ? !chooseCostModelSplit(box, fb, list, n, level, axisHint, split)
                                        : !chooseSplit(box, fb, list, n, level, axisHint, split);
  }
  if (leaf) {
    makeLeaf(node, list, n, level);
    return;
  }

  const int a = split.axis;
  const float p = split.position;
  uint32_t pairIndex = 0;
  SDNode* kids = nodes.appendRun(2, &pairIndex);
  kids[0] = SDNode();
  kids[1] = SDNode();
  std::memcpy(&node->word0, &p, sizeof p);
  float lowBox[6], highBox[6];
  std::memcpy(lowBox, box, sizeof lowBox);
  std::memcpy(highBox, box, sizeof highBox);
  lowBox[a + 3] = p;
  highBox[a] = p;

  Worker* worker = nullptr;
  // Nodes of 1500 records or fewer stay on this thread. The running count is just a quick filter,
  // as it may be out of date at once; claimWorker decides.
  if (threaded_ && n > 1500 && running_.load() < int(workers_.size())) worker = claimWorker();
  RecordPool<Record>& upper = worker ? worker->pool : list;
  if (worker) upper.rewind();

  // Lower records are compacted in place; upper records go on the stack past the list's end.
  // Both sides' faces' boxes are gathered on the way.
  int lowerN = 0, upperN = 0;
  bool aborted = false;
  float lowFaces[6], highFaces[6];
  emptyBox(lowFaces);
  emptyBox(highFaces);
  for (int i = 0; i < n; ++i) {
    // Copied out, since the compaction below may overwrite slot i.
    const Record r = list[i];
    if (split.lowerSide && p >= r.box[a + 3]) {
      list[lowerN++] = r;
      growBox(lowFaces, r.box);
    } else if (split.upperSide && p <= r.box[a]) {
      upper.push() = r;
      growBox(highFaces, r.box);
      ++upperN;
    } else {
      float lo[6], hi[6];
      clipTriangle(*r.face, a, p, lo, hi);
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::max(lo[k], r.box[k]);
        lo[k + 3] = std::min(lo[k + 3], r.box[k + 3]);
        hi[k] = std::max(hi[k], r.box[k]);
        hi[k + 3] = std::min(hi[k + 3], r.box[k + 3]);
      }
      int kept = 0;
      if (hi[a] <= hi[a + 3]) {
        Record& u = upper.push();
        u.face = r.face;
        std::memcpy(u.box, hi, sizeof hi);
        growBox(highFaces, hi);
        ++upperN;
        ++kept;
      }
      if (lo[a] <= lo[a + 3]) {
        Record& l = list[lowerN++];
        l.face = r.face;
        std::memcpy(l.box, lo, sizeof lo);
        growBox(lowFaces, lo);
        ++kept;
      }
      // A face kept on both sides raises the total by 1 and one kept on neither lowers it by 1, so
      // the total follows the leaf entries to come.
      if (progress && kept != 1) progress->SetTotal(progress->GetTotal() + kept - 1);
    }
    if (progress && progress->GetAbort()) {
      aborted = true;
      break;
    }
  }
  node->word1 = (pairIndex << 2) | uint32_t(a);
  const int hint = (split.searchAxis >= 0 ? split.searchAxis : axisHint) + 1;
  if (aborted) {
    // Records pushed for the upper side are dropped; both children stay empty leaves.
    if (worker) {
      // The claimed worker has not been started or counted yet, so emptying its pool and clearing
      // busy is enough to hand it back.
      worker->pool.rewind();
      worker->busy.exchange(0);
    } else {
      for (int i = 0; i < upperN; ++i) list.pop();
    }
    return;
  }

  if (worker) {
    // The job must be complete and counted before it starts. This thread then goes on with the low
    // side, and its list holds no upper records to pop.
    std::memcpy(worker->jobBox, highBox, sizeof highBox);
    worker->jobNode = &kids[1];
    worker->jobLevel = split.level;
    worker->jobDepth = depth + 1;
    running_.fetch_add(1);
    threads_->startJob(worker, 0);
    buildSubtree(&kids[0], lowBox, list, lowerN, split.level, progress, depth + 1, hint % 3, lowFaces);
    return;
  }
  buildSubtree(&kids[0], lowBox, list, lowerN, split.level, progress, depth + 1, hint % 3, lowFaces);
  if (progress && progress->GetAbort()) {
    for (int i = 0; i < upperN; ++i) list.pop();
    return;
  }
  // The low side is finished, so its slots are reused: upperN is at most n, and the popped records
  // land at the front in reverse order.
  for (int i = 0; i < upperN; ++i) list[i] = list.pop();
  buildSubtree(&kids[1], highBox, list, upperN, split.level, progress, depth + 1, hint % 3, highFaces);
}

}  // namespace NUtils
