// The motion-blur tree: a two-way partitioning tree over moving triangles in the three space axes
// and time. Every node carries a velocity and describes its geometry in a frame moving with it.
#pragma once

#include <atomic>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include "raytrees/treehost.h"
#include "raytrees/treepool.h"
#include "raytrees/triangles.h"
#include "sdk/utils/sync.h"

namespace NUtils {

// Points q + velocity * t with q in the box and t in the time range.
struct MotionBox {
  float velocity[3] = {0, 0, 0};
  float box[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
  float times[2] = {1e20f, -1e20f};
};

// The same points described relative to velocity w: the box widens by the range of
// (velocity - w) * t over the time range.
void reexpressMotionBox(const MotionBox& in, MotionBox& out, const float w[3]);
// Grows the box and the time range by another motion box's (velocities are not compared).
void growMotionBox(MotionBox& box, const MotionBox& other);

// A worker of the motion-blur build of a tree of type Tree.
template <class Tree>
class MBBuildThread : public TreeJob {
 public:
  MBBuildThread() = default;
  void run() override;

  Tree* tree = nullptr;
  int busy = 0;  // under the tree lock
  TreeProgress* progress = nullptr;
  RecordPool<typename Tree::Record> pool;
  float jobBox[6] = {};
  float jobTimes[2] = {};
  uint32_t* jobNode = nullptr;
  int jobLevel = 0;
  int jobDepth = 0;
  float jobVelocity[3] = {0, 0, 0};
};

// The tree over face records of type Face. Faces gives a record's motion box over the tree's
// time range and the box of its part within a time interval (mbtree_impl.h holds the members):
//   static void faceBox(const Face&, const void* context, MotionBox& box);
//   static void partBox(const Face&, const void* context, const float velocity[3], float t0, float t1,
//                       float box[6]);
template <class Face, class Faces>
class MBTreeBase {
 public:
  struct Record {
    Face* triangle;
    MotionBox box;
  };
  using Worker = MBBuildThread<MBTreeBase>;

  // Node: word 0 = split position, or for a leaf 0xFF800000 | face count; word 1 = index of the
  // first of two children << 2 | axis (3 = time), or for a leaf the index of its run of face
  // pointers; then the node's velocity.
  struct Node {
    uint32_t word0 = 0xFF800000u;
    uint32_t word1 = 0;
    float velocity[3] = {0, 0, 0};
    bool isLeaf() const { return (word0 & 0xFF800000u) == 0xFF800000u; }
    int faceCount() const { return int(word0 & 0x7FFFFFu); }
    int axis() const { return int(word1 & 3); }
    float split() const {
      float f;
      std::memcpy(&f, &word0, sizeof f);
      return f;
    }
  };

  explicit MBTreeBase(int blockSize = 20000) : triangles(blockSize), nodes_(blockSize), leafLists_(blockSize) {}
  ~MBTreeBase() { clearTree(); }
  MBTreeBase(const MBTreeBase&) = delete;
  MBTreeBase& operator=(const MBTreeBase&) = delete;

  // Builds over every record of the pool.
  void buildTree(TreeProgress* progress, TreeJobRunner* threads);
  // Empties the record, node and leaf pools.
  void clearTree();

  // The padded box (zero velocity) that covers every face over its time range.
  const MotionBox& treeBox() const { return treeBox_; }
  bool hasRoot() const { return root_ != nullptr; }
  int maxDepth() const { return maxDepth_; }
  int nodeCount() const { return nodes_.count(); }
  int leafEntryCount() const { return leafLists_.count(); }
  const Node* root() const { return root_; }
  const Node* children(const Node& n) const { return nodes_.at(n.word1 >> 2); }
  Face* const* leafFaces(const Node& n) const { return leafLists_.at(n.word1); }
  uint64_t memUsage() const { return triangles.memUsage() + nodes_.memUsage() + leafLists_.memUsage(); }

  int maxLevels = 60;
  float faceLevelCoef = 2.0f;
  float minLeafSize = 0.0f;
  int multiThreaded = 1;
  // Workers of the build; 0 means treeProcessorCount(), fixed when the workers are created.
  int buildThreadCount = 0;
  // Handed to Faces with every record.
  const void* faceContext = nullptr;

  TreeBlockPool<Face> triangles;

 private:
  friend class MBBuildThread<MBTreeBase>;

  void buildSubtree(Node* node, const float box[6], const float times[2], const float refVelocity[3],
                    RecordPool<Record>& list, int n, int level, TreeProgress* progress, int depth);
  void makeLeaf(Node* node, RecordPool<Record>& list, int n);
  Worker* claimWorker();

  TreeBlockPool<Node> nodes_;
  TreeBlockPool<Face*> leafLists_;
  Node* root_ = nullptr;
  MotionBox treeBox_;
  int maxDepth_ = 0;
  SpinCriticalSection lock_;
  std::vector<std::unique_ptr<Worker>> workers_;
  int running_ = 0;  // under the tree lock
  Event done_{false};
  std::atomic<bool> finished_{false};
  TreeJobRunner* threads_ = nullptr;
};

// The ray server's moving triangles as face records.
struct MovingTriangleFaces {
  static void faceBox(const SimpleMovingTriangle& t, const void* context, MotionBox& box);
  static void partBox(const SimpleMovingTriangle& t, const void* context, const float velocity[3], float t0, float t1,
                      float box[6]);
};

class MBTree;
extern template class MBTreeBase<SimpleMovingTriangle, MovingTriangleFaces>;

// The ray server's motion-blur tree of moving triangles, tested in edge form once built.
class MBTree : public MBTreeBase<SimpleMovingTriangle, MovingTriangleFaces> {
 public:
  using Node = MBTreeBase::Node;

  MBTree() = default;
  ~MBTree() { clear(); }

  // Builds over every triangle of the pool; the triangles are in edge form afterwards.
  void build(TreeProgress* progress, TreeJobRunner* threads);
  // Empties the triangle, node and leaf pools.
  void clear();
  // Nearest hit nearer than the ray's hit distance at the ray's time: 1 when found.
  int trace(RayQuery& ray) const;

 private:
  bool edgeForm_ = false;
};

}  // namespace NUtils
