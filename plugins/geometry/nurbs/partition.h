// The adaptive partition of a surface's parameter domain: a binary tree of cells on a 2^20 × 2^20
// grid, each holding the patch of its cell, split where the patch strays from flat as a
// flatness evaluator measures it, and triangulated without cracks between cells of different
// sizes. The evaluators and callbacks the partition talks through are here too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/geometry/nurbs/control_net.h"
#include "plugins/geometry/nurbs/trim_loops.h"
#include "plugins/geometry/nurbs/trim_records.h"

namespace NUtils {

struct NyraFrameData;

// How far the middle point m strays from the chord a–b (non-negative).
class FlatnessEvaluator {
public:
  virtual double evaluate(const Vector& a, const Vector& b, const Vector& m) = 0;
  virtual ~FlatnessEvaluator() = default;
};

// The flatness measure of trim curves, with the map of a homogeneous domain point (x along v, y
// along u, w) to its world-space surface point.
class TrimsFlatnessEvaluatorInterface : public FlatnessEvaluator {
public:
  virtual void domainToSurface(Vector& out, const Vector& domainPoint) = 0;
};

class PartitionNode;

// Receives partition nodes.
class PartitionCallback {
public:
  virtual void addPatch(PartitionNode* node) = 0;
  virtual ~PartitionCallback() = default;
};

// Receives triangles as three domain points (x = v, y = u), counter-clockwise in (v, u).
class TriCallback {
public:
  virtual void addTriangle(const UVPoint* c0, const UVPoint* c1, const UVPoint* c2) {
    (void)c0;
    (void)c1;
    (void)c2;
  }
  virtual ~TriCallback() = default;
};

// The deviation in pixels as the frame's camera sees it: the deviation divided by the size of one
// pixel at the distance of the chord's midpoint (camera position, horizontal field of view and
// image width of the frame data). Without frame data the deviation itself.
class ProjectedPixelLengthEvaluator : public FlatnessEvaluator {
public:
  explicit ProjectedPixelLengthEvaluator(const NyraFrameData* frameData) : frameData(frameData) {}
  double evaluate(const Vector& a, const Vector& b, const Vector& m) override;

  const NyraFrameData* frameData;
};

// The pixel measure over the surface of one net, for the trim curves.
class TrimsFlatnessEvaluator : public TrimsFlatnessEvaluatorInterface {
public:
  void set(ControlNet* net, NetEvalWorkspace* workspace, ProjectedPixelLengthEvaluator* pixelEvaluator);
  double evaluate(const Vector& a, const Vector& b, const Vector& m) override;
  void domainToSurface(Vector& out, const Vector& domainPoint) override;

  ControlNet* net = nullptr;
  NetEvalWorkspace* workspace = nullptr;
  ProjectedPixelLengthEvaluator* pixelEvaluator = nullptr;
};

// A point of the partition grid: x along v, y along u.
struct GridPoint {
  int32_t x = 0, y = 0;
};

// A cell of the grid (x0 ≤ x1, y0 ≤ y1). Corners: 0 (x0, y0), 1 (x0, y1), 2 (x1, y1), 3 (x1, y0);
// side s runs from corner s to corner s + 1 (mod 4), each coordinate pair in ascending order.
struct GridRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  GridPoint corner(int i) const;
  GridRect side(int i) const;
};

// Componentwise larger lower and smaller upper bounds; empty when x1 < x0 or y1 < y0.
GridRect intersectRects(const GridRect& a, const GridRect& b);

constexpr int32_t kGridSize = 1 << 20;
constexpr double kGridStep = 9.5367431640625e-7;  // 2^-20
// The deepest tree: 20 halvings in each direction.
constexpr int kMaxPartitionDepth = 40;

enum SplitKind : int32_t { SplitU = 0, SplitV = 1, Leaf = 2, Undecided = 3 };

class SurfacePartition;

// One cell of the partition with the patch of the surface over it. A node owns its children.
class PartitionNode {
public:
  PartitionNode(PartitionNode* parent, SurfacePartition* partition);

  bool isUnsplit() const { return !children[0] && !children[1]; }
  // Splits a node decided to be split that has no children yet, marking them transient or not.
  void ensureChildren(bool transient);
  void split();
  // Measures the patch and sets flatness and splitKind.
  void decideSplit();

  bool transient = false;
  double flatness = 0.0;
  int32_t depth = 0;
  SurfacePartition* partition;
  std::unique_ptr<PartitionNode> children[2];
  PartitionNode* parent;
  ControlNet patch;
  SplitKind splitKind = Undecided;
  GridRect cell;
  // The trim regions cut to the cell and where the cell lies against them (a partition without
  // trims leaves every cell inside).
  std::vector<LoopRegion> regions;
  TrimState trimState = TrimState::Inside;
};

// The partition of the surface of one motion key. One partition is never walked by two threads
// at once: walks split and free nodes.
class SurfacePartition {
public:
  SurfacePartition();

  // The whole surface; filled by the caller before prepare.
  ControlNet& rootNet() { return root->patch; }

  // Takes the domain from the root net, stores the settings (a negative maxDepth counts as 0, one
  // past kMaxPartitionDepth as kMaxPartitionDepth), gives the root the trims' loops (flattened by
  // trimsEvaluator with the same tolerance) when there are trims, decides the root and splits the
  // cells of largest flatness first, 18 times at most, for good. Answers 0.
  int prepare(int maxDepth, double tolerance, FlatnessEvaluator* evaluator, bool keepTree,
              const std::vector<TrimRegion>* trims = nullptr, TrimsFlatnessEvaluatorInterface* trimsEvaluator = nullptr);

  void setTriangleCallback(TriCallback* callback) { triangleCallback = callback; }
  // Emits the triangles of the leaves below start; without keepExpandedTree the nodes the walk
  // created are freed at its end.
  void triangulate(PartitionNode* start);
  // Calls the callback with every unsplit node of the tree; without keepExpandedTree the nodes
  // created below one are freed before the next is taken.
  void visitLeaves(PartitionCallback& callback);
  void releaseTransientNodes();

  // Lower v, lower u, upper v, upper u of a cell.
  void cellToDomain(const GridRect& cell, double out[4]) const;
  UVPoint gridToDomain(const GridPoint& p) const;

  // A leaf as its trims leave it: whole when inside, the visible part of a crossed cell, nothing
  // when outside.
  void emitLeaf(PartitionNode* leaf);
  void emitCell(PartitionNode* leaf);
  DomainBox cellBox(const GridRect& cell) const;
  void collectCellBoundary(PartitionNode* node, std::vector<GridPoint>& chainA, std::vector<GridPoint>& chainB);
  void collectSideVertices(const GridRect& side, std::vector<GridPoint>& out);
  void emitTriangle(const GridPoint& p, const GridPoint& q, const GridPoint& r);

  int32_t maxDepth = 0;
  double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;
  double flatnessThreshold = 0.0;
  FlatnessEvaluator* flatnessEvaluator = nullptr;
  TriCallback* triangleCallback = nullptr;
  std::unique_ptr<PartitionNode> root;
  bool keepExpandedTree = false;
  // Set when the surface has at least one trim region.
  bool hasTrims = false;

private:
  std::vector<PartitionNode*> walkStack, sideStack;
  std::vector<GridPoint> sidePoints[4], chainA, chainB;
};

}  // namespace NUtils
