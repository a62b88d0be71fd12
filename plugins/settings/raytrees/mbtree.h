// The motion-blur tree: a two-way partitioning tree over moving triangles in the three space axes
// and time. Every node carries a velocity and describes its geometry in a frame moving with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/geometry/meshbase/treehost.h"
#include "plugins/geometry/meshbase/treepool.h"
#include "plugins/settings/raytrees/triangles.h"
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

class MBTree;

// A worker of the motion-blur build.
class MBBuildThread2 : public TreeJob {
 public:
  struct Record {
    SimpleMovingTriangle* triangle;
    MotionBox box;
  };

  MBBuildThread2() = default;
  void run() override;

  MBTree* tree = nullptr;
  int busy = 0;  // under the tree lock
  TreeProgress* progress = nullptr;
  RecordPool<Record> pool;
  float jobBox[6] = {};
  float jobTimes[2] = {};
  uint32_t* jobNode = nullptr;
  int jobLevel = 0;
  int jobDepth = 0;
  float jobVelocity[3] = {0, 0, 0};
};

class MBTree {
 public:
  using Record = MBBuildThread2::Record;

  // Node: word 0 = split position, or for a leaf 0xFF800000 | face count; word 1 = index of the
  // first of two children << 2 | axis (3 = time), or for a leaf the index of its run of triangle
  // pointers; then the node's velocity.
  struct Node {
    uint32_t word0 = 0xFF800000u;
    uint32_t word1 = 0;
    float velocity[3] = {0, 0, 0};
    bool isLeaf() const { return (word0 & 0xFF800000u) == 0xFF800000u; }
  };

  MBTree() : triangles(20000), nodes_(20000), leafLists_(20000) {}
  ~MBTree() { clear(); }
  MBTree(const MBTree&) = delete;
  MBTree& operator=(const MBTree&) = delete;

  // Builds over every triangle of the pool; the triangles are in edge form afterwards.
  void build(TreeProgress* progress, TreeJobRunner* threads);
  // Empties the triangle, node and leaf pools.
  void clear();
  // Nearest hit nearer than the ray's hit distance at the ray's time: 1 when found.
  int trace(RayQuery& ray) const;

  // The padded box (zero velocity) that covers every triangle over its time range.
  const MotionBox& treeBox() const { return treeBox_; }
  bool hasRoot() const { return root_ != nullptr; }
  int maxDepth() const { return maxDepth_; }
  int nodeCount() const { return nodes_.count(); }
  int leafEntryCount() const { return leafLists_.count(); }

  int maxLevels = 60;
  float faceLevelCoef = 2.0f;
  float minLeafSize = 0.0f;
  int multiThreaded = 1;
  // Workers of the build; 0 means the processor count, fixed when the workers are created.
  int buildThreadCount = 0;

  TreeBlockPool<SimpleMovingTriangle> triangles;

 private:
  friend class MBBuildThread2;

  void buildSubtree(Node* node, const float box[6], const float times[2], const float refVelocity[3],
                    RecordPool<Record>& list, int n, int level, TreeProgress* progress, int depth);
  void makeLeaf(Node* node, RecordPool<Record>& list, int n);
  MBBuildThread2* claimWorker();
  const Node* children(const Node& n) const { return nodes_.at(n.word1 >> 2); }

  TreeBlockPool<Node> nodes_;
  TreeBlockPool<SimpleMovingTriangle*> leafLists_;
  Node* root_ = nullptr;
  MotionBox treeBox_;
  int maxDepth_ = 0;
  SpinCriticalSection lock_;
  std::vector<std::unique_ptr<MBBuildThread2>> workers_;
  int running_ = 0;  // under the tree lock
  Event done_{false};
  std::atomic<bool> finished_{false};
  TreeJobRunner* threads_ = nullptr;
  bool edgeForm_ = false;
};

}  // namespace NUtils
