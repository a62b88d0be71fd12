// The adaptive partition: the pixel measure, preparation, lazy walks with their freed nodes and
// the crack-free triangulation of cells of different sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "plugins/geometry/nurbs/partition.h"
#include "sdk/records/render_blocks.h"

namespace {

using namespace NUtils;

Vector V(double x, double y, double z) { return Vector(float(x), float(y), float(z)); }

using Tri = std::array<std::pair<double, double>, 3>;

struct Collect : TriCallback {
  void addTriangle(const UVPoint* a, const UVPoint* b, const UVPoint* c) override {
    tris.push_back({{{a->x, a->y}, {b->x, b->y}, {c->x, c->y}}});
  }
  std::vector<Tri> tris;
};

HomogeneousPoint hp(double x, double y, double z, double w = 1.0) { return {x * w, y * w, z * w, w}; }

// A camera at the position with a field of view of 1 radian over 1000 pixels.
void aim(NyraFrameData& fd, const TracePoint& position) {
  fd.camToWorld.offs = position;
  fd.fov = 1.0f;
  fd.bmpWidth = 1000;
}

// A bicubic patch over [-1, 1] × [-1, 1] (x along u, y along v) with bumps in z.
void curvedPatch(ControlNet& net) {
  net.allocate(3, 3, 4, 4, false, false);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double z = (i == 1 || i == 2) && (j == 1 || j == 2) ? 0.8 : ((i + j) % 3) * 0.2;
      net.at(i, j) = hp(-1.0 + i * 2.0 / 3.0, -1.0 + j * 2.0 / 3.0, z, 1.0 + 0.25 * ((i * j) % 2));
    }
}

int countNodes(const PartitionNode* node) {
  if (!node) return 0;
  return 1 + countNodes(node->children[0].get()) + countNodes(node->children[1].get());
}

double twiceArea(const Tri& t) {
  return (t[1].first - t[0].first) * (t[2].second - t[0].second) -
         (t[2].first - t[0].first) * (t[1].second - t[0].second);
}

// ---- Evaluators

TEST(NurbsFlatness, PixelMeasure) {
  NyraFrameData fd;
  aim(fd, TracePoint(0, 0, 0));
  ProjectedPixelLengthEvaluator e(&fd);
  EXPECT_NEAR(e.evaluate(V(-1, 0, 10), V(1, 0, 10), V(0, 0.01f, 10)), 1.0, 1e-5);
  EXPECT_EQ(e.evaluate(V(-1, 3, 10), V(1, 3, 10), V(0, 3, 10)), 0.0);
  EXPECT_EQ(e.evaluate(V(-1, 0, 0), V(1, 0, 0), V(0, 1, 0)), INFINITY);
}

TEST(NurbsFlatness, TrimMeasureMapsDomainPointsToTheSurface) {
  ControlNet net;
  net.allocate(1, 1, 2, 2, false, false);
  net.at(0, 0) = hp(0, 0, 0);
  net.at(0, 1) = hp(0, 1, 0);
  net.at(1, 0) = hp(1, 0, 0);
  net.at(1, 1) = hp(1, 1, 0);
  NetEvalWorkspace w;
  net.prepareWorkspace(w);
  NyraFrameData fd;
  aim(fd, TracePoint(0, 0, 0));
  ProjectedPixelLengthEvaluator pixels(&fd);
  TrimsFlatnessEvaluator e;
  EXPECT_EQ(e.net, nullptr);
  e.set(&net, &w, &pixels);
  for (const Vector& p : {V(0.5f, 0.25f, 1.0f), V(1.0f, 0.5f, 2.0f)}) {
    Vector out;
    e.domainToSurface(out, p);
    EXPECT_FLOAT_EQ(out.x, 0.25f);  // u = y / w
    EXPECT_FLOAT_EQ(out.y, 0.5f);   // v = x / w
  }
  EXPECT_NEAR(e.evaluate(V(-1, 0, 10), V(1, 0, 10), V(0, 0.01f, 10)), 1.0, 1e-5);
}

// ---- Partition

struct Partitioned {
  explicit Partitioned(const TracePoint& eye) : pixels(&fd) {
    aim(fd, eye);
    curvedPatch(partition.rootNet());
  }
  std::vector<Tri> walk() {
    Collect c;
    partition.setTriangleCallback(&c);
    partition.triangulate(partition.root.get());
    return c.tris;
  }
  NyraFrameData fd;
  ProjectedPixelLengthEvaluator pixels;
  SurfacePartition partition;
};

TEST(NurbsPartition, DepthLimitsGiveTheirTriangles) {
  struct Case {
    int maxDepth;
    size_t triangles;
  } cases[] = {{0, 2}, {1, 4}, {2, 8}, {-3, 2}};
  for (const Case& c : cases)
    for (double flatness : {0.0, 1e-6, 1e30}) {
      Partitioned p(TracePoint(0, 0, 5));
      p.partition.prepare(c.maxDepth, flatness, &p.pixels, false);
      const std::vector<Tri> tris = p.walk();
      EXPECT_EQ(tris.size(), c.triangles) << c.maxDepth << " " << flatness;
      double area = 0;
      for (const Tri& t : tris) area += twiceArea(t);
      EXPECT_NEAR(area, 2.0, 1e-12) << "the triangles cover the unit domain once";
    }
}

TEST(NurbsPartition, PreparationSplitsEighteenCells) {
  Partitioned p(TracePoint(0.2, 0.1, 1.5));
  EXPECT_EQ(p.partition.prepare(10, 1e-9, &p.pixels, false), 0);
  EXPECT_EQ(countNodes(p.partition.root.get()), 37);
  EXPECT_EQ(p.partition.triangleCallback, nullptr);
  EXPECT_EQ(p.partition.uMax, 1.0);
  EXPECT_EQ(p.partition.root->cell.x1, 1 << 20);

  Partitioned single(TracePoint(0, 0, 5));
  single.partition.prepare(0, 1e-9, &single.pixels, false);
  EXPECT_EQ(countNodes(single.partition.root.get()), 1);
  EXPECT_EQ(single.partition.root->splitKind, Leaf);
}

// Every triangle wound counter-clockwise in (v, u); every directed edge used once; every edge
// whose reverse is missing lies on the border of the unit domain (no cracks, no T-junctions).
void expectCrackFree(const std::vector<Tri>& tris) {
  using Point = std::pair<double, double>;
  std::map<std::pair<Point, Point>, int> edges;
  for (const Tri& t : tris) {
    EXPECT_GT(twiceArea(t), 0.0);
    for (int k = 0; k < 3; ++k) ++edges[{t[size_t(k)], t[size_t((k + 1) % 3)]}];
  }
  auto onBorder = [](const Point& a, const Point& b) {
    return (a.first == b.first && (a.first == 0.0 || a.first == 1.0)) ||
           (a.second == b.second && (a.second == 0.0 || a.second == 1.0));
  };
  int interior = 0;
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1);
    if (edges.count({edge.second, edge.first}))
      ++interior;
    else
      EXPECT_TRUE(onBorder(edge.first, edge.second))
          << "open edge (" << edge.first.first << ", " << edge.first.second << ") - (" << edge.second.first << ", "
          << edge.second.second << ")";
  }
  EXPECT_GT(interior, 0);
}

TEST(NurbsPartition, CloseUpMeshIsCrackFreeAndRepeatable) {
  Partitioned p(TracePoint(0.95, 0.9, 0.3));
  p.partition.prepare(10, 2.0, &p.pixels, false);
  const std::vector<Tri> first = p.walk();
  // Leaves of several sizes meet, so the test sees side points.
  std::set<double> sizes;
  for (const Tri& t : first) sizes.insert(std::abs(twiceArea(t)));
  EXPECT_GT(sizes.size(), 3u);
  EXPECT_GT(first.size(), 200u);
  expectCrackFree(first);
  // The walk freed what it created; a second walk makes the same triangles in the same order.
  EXPECT_EQ(countNodes(p.partition.root.get()), 37);
  EXPECT_EQ(p.walk(), first);

  // Kept, the expanded tree gives the same triangles again.
  Partitioned kept(TracePoint(0.95, 0.9, 0.3));
  kept.partition.prepare(10, 2.0, &kept.pixels, true);
  EXPECT_EQ(kept.walk(), first);
  const int expanded = countNodes(kept.partition.root.get());
  EXPECT_GT(expanded, 37);
  EXPECT_EQ(kept.walk(), first);
  EXPECT_EQ(countNodes(kept.partition.root.get()), expanded);
}

TEST(NurbsPartition, LeavesWalkedOneByOneGiveTheWholeMesh) {
  Partitioned p(TracePoint(0.95, 0.9, 0.3));
  p.partition.prepare(10, 2.0, &p.pixels, false);
  std::vector<Tri> whole = p.walk();

  struct PerLeaf : PartitionCallback {
    void addPatch(PartitionNode* node) override {
      ++leaves;
      partition->triangulate(node);
    }
    SurfacePartition* partition = nullptr;
    int leaves = 0;
  } perLeaf;
  perLeaf.partition = &p.partition;
  Collect c;
  p.partition.setTriangleCallback(&c);
  p.partition.visitLeaves(perLeaf);
  EXPECT_EQ(perLeaf.leaves, 19);
  EXPECT_EQ(countNodes(p.partition.root.get()), 37);
  std::sort(whole.begin(), whole.end());
  std::sort(c.tris.begin(), c.tris.end());
  EXPECT_EQ(c.tris, whole);
}

TEST(NurbsPartition, CellBesideASplitNeighbour) {
  // The root split in v; the right half split in u into two leaves.
  SurfacePartition p;
  p.uMax = p.vMax = 1.0;
  PartitionNode& root = *p.root;
  root.splitKind = SplitV;
  const int32_t full = 1 << 20, half = 1 << 19;
  auto child = [&](PartitionNode& parent, int i, GridRect cell, SplitKind kind) -> PartitionNode& {
    parent.children[i] = std::make_unique<PartitionNode>(&parent, &p);
    parent.children[i]->cell = cell;
    parent.children[i]->splitKind = kind;
    return *parent.children[i];
  };
  PartitionNode& left = child(root, 0, {0, 0, half, full}, Leaf);
  PartitionNode& right = child(root, 1, {half, 0, full, full}, SplitU);
  PartitionNode& bottom = child(right, 0, {half, 0, full, half}, Leaf);
  child(right, 1, {half, half, full, full}, Leaf);
  Collect c;
  p.setTriangleCallback(&c);
  p.emitCell(&left);
  const std::vector<Tri> expected{
      {{{0, 1}, {0, 0}, {0.5, 0}}},
      {{{0.5, 0}, {0.5, 0.5}, {0, 1}}},
      {{{0.5, 0.5}, {0.5, 1}, {0, 1}}},
  };
  EXPECT_EQ(c.tris, expected);
  // The larger neighbour adds nothing to the smaller cell.
  c.tris.clear();
  p.emitCell(&bottom);
  EXPECT_EQ(c.tris.size(), 2u);
  // A null callback drops the triangles.
  p.setTriangleCallback(nullptr);
  p.emitCell(&left);
}

TEST(NurbsPartition, CameraOnTheSurfaceEnds) {
  // A flat quadratic patch over [0, 2]² seen from (1, 1, 0): the chords through the camera have an
  // infinite deviation (0 / 0), so the root and its halves split; the quarters are flat.
  Partitioned p(TracePoint(1, 1, 0));
  ControlNet& net = p.partition.rootNet();
  net.allocate(2, 2, 3, 3, false, false);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) net.at(i, j) = hp(i, j, 0);
  p.partition.prepare(5, 0.01, &p.pixels, false);
  EXPECT_TRUE(std::isinf(p.partition.root->flatness));
  EXPECT_TRUE(std::isinf(p.partition.root->children[0]->flatness));
  EXPECT_EQ(p.walk().size(), 8u);
}

// Infinitely far from flat wherever a chord starts at the origin: the cell at the corner (0, 0).
struct CornerNeverFlat : FlatnessEvaluator {
  double evaluate(const Vector& a, const Vector&, const Vector&) override {
    return a.x == 0.0f && a.y == 0.0f ? INFINITY : 0.0;
  }
};

TEST(NurbsPartition, DepthEndsAtTheGrid) {
  // maxDepth past the grid: the corner cell halves until it is one unit square, then stops.
  CornerNeverFlat corner;
  for (int depth : {40, 1000}) {
    SurfacePartition p;
    ControlNet& net = p.rootNet();
    net.allocate(2, 2, 3, 3, false, false);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) net.at(i, j) = hp(i * 0.5, j * 0.5, 0);
    p.prepare(depth, 0.01, &corner, false);
    EXPECT_EQ(p.maxDepth, kMaxPartitionDepth);
    Collect c;
    p.setTriangleCallback(&c);
    p.triangulate(p.root.get());
    double smallest = 1.0;
    for (const Tri& t : c.tris) smallest = std::min(smallest, twiceArea(t));
    EXPECT_EQ(smallest, std::ldexp(1.0, -40));
    expectCrackFree(c.tris);
  }
}

TEST(NurbsPartition, OneUnitSidesAreNotHalved) {
  SurfacePartition p;
  p.maxDepth = kMaxPartitionDepth;
  // Without an evaluator every patch is flat; a threshold of 0 keeps it from being a leaf.
  p.flatnessThreshold = 0.0;
  struct Case {
    int depth;
    GridRect cell;
    SplitKind kind;
  } cases[] = {
      {2, {0, 0, 8, 1}, SplitV},  // an even depth splits u unless u is one unit high
      {3, {0, 0, 1, 8}, SplitU},  // an odd depth splits v unless v is one unit wide
      {4, {5, 5, 6, 6}, Leaf},
      {4, {0, 0, 8, 8}, SplitU},
  };
  for (const Case& c : cases) {
    PartitionNode node(nullptr, &p);
    node.depth = c.depth;
    node.cell = c.cell;
    node.patch.allocate(1, 1, 2, 2, false, false);
    node.decideSplit();
    EXPECT_EQ(node.splitKind, c.kind) << c.depth;
  }
}

TEST(NurbsGrid, RectangleOperations) {
  const GridRect r{0, 0, 4, 8};
  const GridRect s = r.side(2);
  EXPECT_EQ(std::vector<int>({s.x0, s.y0, s.x1, s.y1}), std::vector<int>({4, 0, 4, 8}));
  const GridRect t = r.side(1);
  EXPECT_EQ(std::vector<int>({t.x0, t.y0, t.x1, t.y1}), std::vector<int>({0, 8, 4, 8}));
  const GridRect i = intersectRects({0, 0, 4, 4}, {2, 1, 6, 3});
  EXPECT_EQ(std::vector<int>({i.x0, i.y0, i.x1, i.y1}), std::vector<int>({2, 1, 4, 3}));
  const GridRect none = intersectRects({0, 0, 1, 1}, {2, 2, 3, 3});
  EXPECT_TRUE(none.x1 < none.x0 && none.y1 < none.y0);
  const GridPoint c3 = r.corner(3);
  EXPECT_EQ(c3.x, 4);
  EXPECT_EQ(c3.y, 0);
}

}  // namespace

// ---- Trimmed partitions

// Every trim segment counts as flat; domain points map to themselves.
struct FlatTrims : TrimsFlatnessEvaluatorInterface {
  double evaluate(const Vector&, const Vector&, const Vector&) override { return 0.0; }
  void domainToSurface(Vector& out, const Vector& p) override { out = Vector(p.x / p.z, p.y / p.z, 0.0f); }
};

TrimCurve segment(double x0, double y0, double x1, double y1) {
  TrimCurve c;
  c.degree = 1;
  c.cvs = {V(x0, y0, 1), V(x1, y1, 1)};
  return c;
}

// A closed boundary of straight curves through the points.
TrimLoop polygonLoop(const std::vector<std::pair<double, double>>& pts) {
  TrimLoop loop;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    loop.push_back(segment(a.first, a.second, b.first, b.second));
  }
  return loop;
}

double trimmedArea(Partitioned& p) {
  double area = 0;
  for (const Tri& t : p.walk()) area += twiceArea(t);
  return area / 2.0;
}

const std::vector<std::pair<double, double>> kDomainBorder = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

TEST(NurbsTrimmedPartition, ABorderRegionLeavesEveryCellInside) {
  Partitioned p(TracePoint(0, 0, 5));
  FlatTrims trims;
  std::vector<TrimRegion> regions(1);
  regions[0].outer = polygonLoop(kDomainBorder);
  p.partition.prepare(3, 1e-6, &p.pixels, false, &regions, &trims);
  EXPECT_TRUE(p.partition.hasTrims);
  EXPECT_EQ(p.partition.root->trimState, TrimState::Inside);
  Partitioned plain(TracePoint(0, 0, 5));
  plain.partition.prepare(3, 1e-6, &plain.pixels, false);
  EXPECT_EQ(p.walk().size(), plain.walk().size());
}

// A hole smaller than one leaf cell, inside it and touching nothing, takes exactly its own area.
TEST(NurbsTrimmedPartition, AHoleInsideOneLeafCell) {
  Partitioned p(TracePoint(0, 0, 5));
  FlatTrims trims;
  std::vector<TrimRegion> regions(1);
  regions[0].outer = polygonLoop(kDomainBorder);
  regions[0].inners = {polygonLoop({{0.05, 0.05}, {0.05, 0.1}, {0.1, 0.1}, {0.1, 0.05}})};
  p.partition.prepare(2, 1e30, &p.pixels, false, &regions, &trims);
  EXPECT_NEAR(trimmedArea(p), 1.0 - 0.0025, 1e-9);
}

// A cell holding 100 trim points or more keeps splitting down to the depth limit.
TEST(NurbsTrimmedPartition, ManyTrimPointsSplitToTheDepthLimit) {
  Partitioned p(TracePoint(0, 0, 5));
  FlatTrims trims;
  std::vector<std::pair<double, double>> circle;
  for (int i = 0; i < 12; ++i) {
    const double a = -2.0 * M_PI * i / 12.0;
    circle.push_back({0.28 + 0.02 * std::cos(a), 0.28 + 0.02 * std::sin(a)});
  }
  std::vector<TrimRegion> regions(1);
  regions[0].outer = polygonLoop(circle);  // 12 curves of 10 flattened points each
  const int maxDepth = 8;
  p.partition.prepare(maxDepth, 1e30, &p.pixels, true, &regions, &trims);
  int deepest = 0;
  std::vector<PartitionNode*> nodes{p.partition.root.get()};
  p.walk();
  while (!nodes.empty()) {
    PartitionNode* n = nodes.back();
    nodes.pop_back();
    if (n->isUnsplit()) {
      if (n->trimState == TrimState::Crossing) deepest = std::max(deepest, int(n->depth));
      continue;
    }
    nodes.push_back(n->children[0].get());
    nodes.push_back(n->children[1].get());
  }
  EXPECT_EQ(deepest, maxDepth);
  // The trimmed area is the 12-gon's.
  EXPECT_NEAR(trimmedArea(p), 0.5 * 12 * 0.02 * 0.02 * std::sin(2.0 * M_PI / 12.0), 1e-9);
}
