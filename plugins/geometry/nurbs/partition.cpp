/*
 * Divides a surface's parameter domain into a binary tree of cells and turns the leaves into
 * triangles of (v, u) points. The prepare call comes first: it takes the net from rootNet, decides
 * the root and splits the least flat cells into kept nodes. Then triangulate and visitLeaves walk
 * the tree, deeper cells being made on demand as transient nodes and released unless
 * keepExpandedTree is set. Corners are integer grid points, x along v and y along u, so
 * neighbouring cells agree exactly on shared vertices. Walk stacks and point lists are shared
 * members, so walks of one partition must not run concurrently.
 */
#include "plugins/geometry/nurbs/partition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>

#include "sdk/records/render_blocks.h"

namespace NUtils {

// ---- Evaluators

double ProjectedPixelLengthEvaluator::evaluate(const Vector& a, const Vector& b, const Vector& m) {
  // Measures how far m lies from the middle of a and b. Without frame data the answer is in scene
  // units; with it, the deviation is divided by the approximate size of a pixel at that distance.
  // For a deviation of 0.05 at distance 10 and a pixel angle of 0.001 the result is 0.05 / 0.01 =
  // 5 pixels.
  const Vector mid = (a + b) * 0.5f;
  if (!frameData) return double(length(m - mid));
  const TracePoint& cam = frameData->camToWorld.offs;
  const double dx = double(mid.x) - cam.x, dy = double(mid.y) - cam.y, dz = double(mid.z) - cam.z;
  const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float dev = length(m - mid);
  const float k = std::tan(frameData->fov / float(frameData->bmpWidth));
  return double(dev) / (dist * double(k));
}

// Keeps bare pointers that the other methods dereference unchecked, so this must run first and the
// objects must outlive the evaluator's use.
void TrimsFlatnessEvaluator::set(ControlNet* n, NetEvalWorkspace* w, ProjectedPixelLengthEvaluator* p) {
  net = n;
  workspace = w;
  pixelEvaluator = p;
}

double TrimsFlatnessEvaluator::evaluate(const Vector& a, const Vector& b, const Vector& m) {
  return pixelEvaluator->evaluate(a, b, m);
}

void TrimsFlatnessEvaluator::domainToSurface(Vector& out, const Vector& p) {
  // The point is homogeneous and in (v, u) order, so the components are divided by z and
  // exchanged: (0.2, 0.6, 2) is evaluated at u = 0.3, v = 0.1.
  const double u = double(p.y / p.z), v = double(p.x / p.z);
  out = toCartesianOrRaw(workspace->evaluatePoint(u, v));
}

// ---- Grid rectangles

GridPoint GridRect::corner(int i) const {
  // The mask lets side(3) ask for corner(4) and get corner 0 back.
  switch (i & 3) {
    case 0: return {x0, y0};
    case 1: return {x0, y1};
    case 2: return {x1, y1};
    default: return {x1, y0};
  }
}

// A side is a rectangle of zero width or height. Taking the minimum and maximum makes its
// coordinates ascend even on sides 2 and 3, which run backwards around the cell.
GridRect GridRect::side(int i) const {
  const GridPoint a = corner(i), b = corner(i + 1);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Rectangles that do not meet give a negative extent, which the caller has to test for.
GridRect intersectRects(const GridRect& a, const GridRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// ---- Nodes

PartitionNode::PartitionNode(PartitionNode* parentNode, SurfacePartition* owner)
    : depth(parentNode ? parentNode->depth + 1 : 0), partition(owner), parent(parentNode) {}

// Children that exist keep the transient mark they were made with. Both get the same mark, so they
// are also released together.
void PartitionNode::ensureChildren(bool transientChildren) {
  if ((children[0] && children[1]) || splitKind == Leaf) return;
  split();
  children[0]->transient = transientChildren;
  children[1]->transient = transientChildren;
}

// SplitV halves the cell in x and SplitU in y. For a V split of x 0..8 the children cover 0..4 and
// 4..8, and the trims are cut at the domain value of x = 4. The caller must have decided a split
// kind other than Leaf.
void PartitionNode::split() {
  for (std::unique_ptr<PartitionNode>& child : children)
    if (!child) child = std::make_unique<PartitionNode>(this, partition);
  PartitionNode& low = *children[0];
  PartitionNode& high = *children[1];
  int axis;
  double line;
  if (splitKind == SplitV) {
    patch.splitV(low.patch, high.patch);
    const int32_t mid = (cell.x0 + cell.x1) / 2;
    low.cell = {cell.x0, cell.y0, mid, cell.y1};
    high.cell = {mid, cell.y0, cell.x1, cell.y1};
    axis = 0;
    line = partition->gridToDomain({mid, cell.y0}).x;
  } else {
    patch.splitU(low.patch, high.patch);
    const int32_t mid = (cell.y0 + cell.y1) / 2;
    low.cell = {cell.x0, cell.y0, cell.x1, mid};
    high.cell = {cell.x0, mid, cell.x1, cell.y1};
    axis = 1;
    line = partition->gridToDomain({cell.x0, mid}).y;
  }
  if (partition->hasTrims) {
    // The pieces follow the split; a cell inside (or outside) the trims has children that are too.
    low.regions.clear();
    high.regions.clear();
    splitRegions(axis, line, regions, low.regions, high.regions);
    for (PartitionNode* child : {&low, &high})
      child->trimState = trimState == TrimState::Crossing ? classifyTrims(partition->cellBox(child->cell), child->regions)
                                                          : trimState;
  }
  // This comes last because the decision reads the child's patch, cell, trim state and regions.
  low.decideSplit();
  high.decideSplit();
}

namespace {

// The largest deviation of the interior points of the lines (i, j) → (i, j + 1) of the patch,
// along the rows (alongRows) or down the columns. A NaN deviation counts as infinitely large.
double largestDeviation(const ControlNet& net, FlatnessEvaluator* evaluator, bool alongRows) {
  if (!evaluator) return 0.0;
  const int lines = alongRows ? net.lastRow : net.lastColumn;
  const int last = alongRows ? net.lastColumn : net.lastRow;
  double dev = 0.0;
  for (int l = 0; l <= lines; ++l)
    for (int j = 1; j < last; ++j) {
      // With alongRows the line index is the row and k the column, otherwise the reverse. A line
      // of only two points has no interior and adds no deviation.
      auto point = [&](int k) { return toCartesian(alongRows ? net.at(l, k) : net.at(k, l)); };
      const double d = evaluator->evaluate(point(j - 1), point(j + 1), point(j));
      // The NaN test is needed because std::max would keep the old value and drop the NaN; a point
      // at the camera position with no deviation gives 0 / 0, for example.
      dev = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::max(dev, d);
    }
  return dev;
}

}  // namespace

// Chooses Leaf, SplitU or SplitV for this cell without making children. The flatness stored here
// also ranks the cell in the queue of prepare.
void PartitionNode::decideSplit() {
  if (depth >= partition->maxDepth) {
    splitKind = Leaf;
    return;
  }
  const double devV = largestDeviation(patch, partition->flatnessEvaluator, true);
  const double devU = largestDeviation(patch, partition->flatnessEvaluator, false);
  flatness = std::max(devV, devU);
  const double T = partition->flatnessThreshold;
  // A cell holding many trim points keeps splitting.
  const size_t trimPoints = partition->hasTrims && trimState == TrimState::Crossing ? trimPointCount(regions) : 0;
  // Both comparisons are strict, so a threshold of 0 never makes a cell flat. Depths 0 and 1 do
  // not stop here, which gives even a plane one U and one V level if the depth limit and the grid
  // allow.
  if (trimPoints < 100 && depth > 1 && T > devV && T > devU) {
    splitKind = Leaf;
    return;
  }
  // Even depths prefer U and odd depths V, changing over when only the other direction is too
  // curved. At depth 2 with threshold 1, devU 0.2 and devV 3, the choice is SplitV.
  if (depth % 2 == 0)
    splitKind = depth == 0 ? SplitU : (devU < T && devV >= T ? SplitV : SplitU);
  else
    splitKind = trimPoints >= 100 || depth == 1 ? SplitV : (devV < T && devU >= T ? SplitU : SplitV);
  // A side of one grid unit is not halved: the other direction is split, or neither.
  const bool uOpen = cell.y1 - cell.y0 >= 2, vOpen = cell.x1 - cell.x0 >= 2;
  if (splitKind == SplitU && !uOpen) splitKind = vOpen ? SplitV : Leaf;
  if (splitKind == SplitV && !vOpen) splitKind = uOpen ? SplitU : Leaf;
}

// ---- The partition

SurfacePartition::SurfacePartition() : root(std::make_unique<PartitionNode>(nullptr, this)) {
  root->cell = {0, 0, kGridSize, kGridSize};
}

int SurfacePartition::prepare(int depthLimit, double tolerance, FlatnessEvaluator* evaluator, bool keepTree,
                              const std::vector<TrimRegion>* trims, TrimsFlatnessEvaluatorInterface* trimsEvaluator) {
  // The callback is dropped on each call, so it has to be set after prepare and before
  // triangulating.
  triangleCallback = nullptr;
  const ControlNet& net = rootNet();
  maxDepth = std::clamp(depthLimit, 0, kMaxPartitionDepth);
  if (net.empty()) {
    root->splitKind = Leaf;
    return 0;
  }
  // The domain limits must be in place before the first cellBox call below, which maps grid points
  // through them.
  uMin = net.uMin();
  uMax = net.uMax();
  vMin = net.vMin();
  vMax = net.vMax();
  flatnessThreshold = tolerance;
  // The evaluator is kept by pointer and used again when a walk splits cells on demand, so it must
  // outlive the walks and not just this call.
  flatnessEvaluator = evaluator;
  keepExpandedTree = keepTree;
  hasTrims = trims && !trims->empty() && trimsEvaluator;
  root->regions.clear();
  root->trimState = TrimState::Inside;
  if (hasTrims) {
    buildTrimLoops(*trims, cellBox(root->cell), *trimsEvaluator, tolerance, root->regions);
    root->trimState = classifyTrims(cellBox(root->cell), root->regions);
  }
  root->decideSplit();

  // Best first: the largest flatness, and among equal ones the cell queued first.
  using Entry = std::tuple<double, int64_t, PartitionNode*>;
  std::priority_queue<Entry> queue;
  int64_t order = 0;
  // The order number counts down, so of two cells with equal flatness the one queued earlier has
  // the larger tuple and is popped first.
  queue.emplace(root->flatness, order--, root.get());
  int splits = 0;
  while (!queue.empty()) {
    PartitionNode* node = std::get<2>(queue.top());
    queue.pop();
    // After 18 splits the queue only drains. That leaves at most 19 unsplit kept cells; those not
    // marked Leaf are expanded later.
    if (node->splitKind == Leaf || splits >= 18) continue;
    node->ensureChildren(false);
    queue.emplace(node->children[0]->flatness, order--, node->children[0].get());
    queue.emplace(node->children[1]->flatness, order--, node->children[1].get());
    ++splits;
  }
  return 0;
}

// Expands the cells below the start node and emits its leaves. The stack holds bare pointers to
// transient nodes, so they are released only after the loop. That release covers the whole tree,
// so a transient start node is freed with the rest.
void SurfacePartition::triangulate(PartitionNode* start) {
  walkStack.clear();
  walkStack.push_back(start);
  while (!walkStack.empty()) {
    PartitionNode* node = walkStack.back();
    walkStack.pop_back();
    if (node->trimState == TrimState::Outside) continue;
    if (node->splitKind != Leaf) {
      node->ensureChildren(true);
      walkStack.push_back(node->children[0].get());
      walkStack.push_back(node->children[1].get());
    } else {
      emitLeaf(node);
    }
  }
  if (!keepExpandedTree) releaseTransientNodes();
}

// Hands over the nodes that have no children yet, which after prepare are the ends of the kept
// tree. The callback may expand a node; releasing right after it bounds the memory to the
// expansion of one patch.
void SurfacePartition::visitLeaves(PartitionCallback& callback) {
  std::vector<PartitionNode*> nodes{root.get()};
  while (!nodes.empty()) {
    PartitionNode* node = nodes.back();
    nodes.pop_back();
    // Nothing of a cell outside the trims is seen.
    if (node->trimState == TrimState::Outside) continue;
    if (node->isUnsplit()) {
      callback.addPatch(node);
      if (!keepExpandedTree) releaseTransientNodes();
    } else {
      nodes.push_back(node->children[0].get());
      nodes.push_back(node->children[1].get());
    }
  }
}

void SurfacePartition::releaseTransientNodes() {
  std::vector<PartitionNode*> nodes{root.get()};
  while (!nodes.empty()) {
    PartitionNode* node = nodes.back();
    nodes.pop_back();
    // A transient node's children are transient too: freeing it frees its subtree.
    for (std::unique_ptr<PartitionNode>& child : node->children) {
      if (!child) continue;
      if (child->transient)
        child.reset();
      else
        nodes.push_back(child.get());
    }
  }
}

// The result is ordered v low, u low, v high, u high.
void SurfacePartition::cellToDomain(const GridRect& cell, double out[4]) const {
  const UVPoint lo = gridToDomain({cell.x0, cell.y0}), hi = gridToDomain({cell.x1, cell.y1});
  out[0] = lo.x;
  out[1] = lo.y;
  out[2] = hi.x;
  out[3] = hi.y;
}

// Equal grid points give bit-equal domain points whichever cell asks, so shared corners leave no
// gap.
UVPoint SurfacePartition::gridToDomain(const GridPoint& p) const {
  return UVPoint(vMin + double(p.x) * kGridStep * (vMax - vMin), uMin + double(p.y) * kGridStep * (uMax - uMin));
}

// ---- Crack-free cells

void SurfacePartition::collectSideVertices(const GridRect& side, std::vector<GridPoint>& out) {
  // Finds the leaf corners strictly inside a side by descending from the root. For the side x = 8,
  // y 0..8 with neighbours spanning y 0..4, 4..6 and 6..8, it adds (8, 4) and (8, 6); the ends are
  // left to the caller.
  sideStack.clear();
  sideStack.reserve(100);
  sideStack.push_back(root.get());
  while (!sideStack.empty()) {
    PartitionNode* node = sideStack.back();
    sideStack.pop_back();
    const GridRect common = intersectRects(side, node->cell);
    const int32_t dx = common.x1 - common.x0, dy = common.y1 - common.y0;
    // Skips cells apart from the side and cells that touch it in a single point.
    if (dx < 0 || dy < 0 || (dx < 1 && dy < 1)) continue;
    if (node->splitKind != Leaf) {
      // A neighbour that is not expanded yet must be, or its later vertices on this side would be
      // missed and a crack would open.
      if (node->isUnsplit()) node->ensureChildren(true);
      // The low child is pushed last and so visited first, which yields the points in ascending
      // order.
      sideStack.push_back(node->children[1].get());
      sideStack.push_back(node->children[0].get());
      continue;
    }
    const GridRect& c = node->cell;
    if (side.x0 == side.x1) {
      if (side.y0 < c.y0 && c.y0 < side.y1) out.push_back({side.x0, c.y0});
    } else if (side.y0 == side.y1) {
      if (side.x0 < c.x0 && c.x0 < side.x1) out.push_back({c.x0, side.y0});
    }
  }
}

void SurfacePartition::collectCellBoundary(PartitionNode* node, std::vector<GridPoint>& a,
                                           std::vector<GridPoint>& b) {
  const GridRect& cell = node->cell;
  for (int s = 0; s < 4; ++s) {
    sidePoints[s].clear();
    collectSideVertices(cell.side(s), sidePoints[s]);
  }
  // Both chains run from corner 0 to corner 2, one by way of corner 1 and the other by way of
  // corner 3. The ascending order of the side points matches both directions.
  a.push_back(cell.corner(0));
  a.insert(a.end(), sidePoints[0].begin(), sidePoints[0].end());
  a.push_back(cell.corner(1));
  a.insert(a.end(), sidePoints[1].begin(), sidePoints[1].end());
  a.push_back(cell.corner(2));
  b.push_back(cell.corner(0));
  b.insert(b.end(), sidePoints[3].begin(), sidePoints[3].end());
  b.push_back(cell.corner(3));
  b.insert(b.end(), sidePoints[2].begin(), sidePoints[2].end());
  b.push_back(cell.corner(2));
}

DomainBox SurfacePartition::cellBox(const GridRect& cell) const {
  double b[4];
  cellToDomain(cell, b);
  return DomainBox{b[0], b[1], b[2], b[3]};
}

void SurfacePartition::emitLeaf(PartitionNode* leaf) {
  switch (leaf->trimState) {
    case TrimState::Inside: emitCell(leaf); break;
    case TrimState::Crossing:
      if (triangleCallback) tessellateCrossedCell(leaf->regions, *triangleCallback);
      break;
    case TrimState::Outside: break;
  }
}

void SurfacePartition::emitCell(PartitionNode* leaf) {
  chainA.clear();
  chainB.clear();
  collectCellBoundary(leaf, chainA, chainB);
  const std::vector<GridPoint>& A = chainA;
  const std::vector<GridPoint>& B = chainB;
  const size_t nA = A.size(), nB = B.size();
  // Each chain has at least 3 points, so index 1 exists and the size minus 2 cannot wrap. With no
  // extra side points this triangle and one from the fan cover the cell; chains of 3 and 5 points
  // give 4 triangles, all winding the same way.
  emitTriangle(A[1], A[0], B[1]);
  size_t i = 1;
  while (i + 1 <= std::min(nA, nB) - 2) {
    emitTriangle(A[i + 1], A[i], B[i + 1]);
    emitTriangle(A[i], B[i], B[i + 1]);
    ++i;
  }
  // The chain that ran out fans its last inner point over the rest of the other.
  const bool aDone = nA - 2 == i;
  const size_t other = aDone ? nB : nA;
  for (; i + 1 < other; ++i) {
    if (aDone)
      emitTriangle(B[i], B[i + 1], A[nA - 2]);
    else
      emitTriangle(A[i + 1], A[i], B[nB - 2]);
  }
}

void SurfacePartition::emitTriangle(const GridPoint& p, const GridPoint& q, const GridPoint& r) {
  // Without a callback the walk still expands the tree but emits nothing. The three points are
  // locals, valid only during the call.
  if (!triangleCallback) return;
  const UVPoint a = gridToDomain(p), b = gridToDomain(q), c = gridToDomain(r);
  triangleCallback->addTriangle(&a, &b, &c);
}

}  // namespace NUtils
