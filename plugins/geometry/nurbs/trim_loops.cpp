/*
 * Flattens trim curves into polygonal loops, cuts those loops at axis-parallel lines, and turns
 * what remains of a partly trimmed cell into triangles. buildTrimLoops samples the curves, makes
 * the loops clockwise and clips them to the domain; splitRegions then hands a cell's pieces to its
 * two children. classifyTrims tells whether a cell needs trimming at all, and
 * tessellateCrossedCell subtracts the holes through loopDifference or bridgeHole before clipping
 * ears. Clockwise order is the contract between the steps: the boundary tracing and the ear test
 * both depend on it. Nothing is kept between calls; state lives in the caller's lists and in
 * short-lived locals.
 */
#include "plugins/geometry/nurbs/trim_loops.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "plugins/geometry/nurbs/partition.h"
#include "plugins/geometry/nurbs/trim_predicates.h"

namespace NUtils {

// ---- Splitting loops at lines

namespace {

// A place where the loop changes sides. `edge` is the index of the vertex that ends the crossing
// edge, so the run after a crossing starts at `edge` and the run before it ends at `edge - 1`.
// `position` is the coordinate along the line, and `rank` is the index in the current `order`.
struct LineCrossing {
  bool rising = false;
  int edge = 0;
  double position = 0.0;
  int rank = 0;
  bool visited = false;
};

// Cuts one loop at a line by recording its crossings in loop order and then sorting them along the
// line. Both orders are needed to stitch pieces: the first follows the boundary, the second jumps
// across the cut. An instance holds a working copy of the loop and serves a single split.
class LoopSplitter {
 public:
  LoopSplitter(int axis, double c, const UVPolygon& loop) : axis(axis), c(c), source(loop) {}

  void split(std::vector<UVPolygon>& low, std::vector<UVPolygon>& high) {
    const int n = int(source.size());
    if (n == 0) return;
    crossings.reserve(size_t(n / 2));
    auto onLine = [&](int i) { return std::fabs(coord(source[size_t(i)]) - c) < kTrimEpsilon; };
    // Vertices on the line have no side of their own. Leading ones take the side of the first
    // vertex off the line, later ones keep the side of the vertex before them, so a loop that
    // merely touches the line yields no crossing.
    int k = 0;
    while (k < n && onLine(k)) ++k;
    if (k == n) k = 0;
    const int s0 = coord(source[size_t(k)]) > c ? 1 : 0;
    int s = s0;
    // The closing copy of vertex 0 lets the edge from the last vertex back to the first be tested
    // like the others.
    source.push_back(source[0]);
    for (int i = 1; i <= n; ++i) {
      const UVPoint& p = source[size_t(i)];
      const UVPoint& q = source[size_t(i - 1)];
      // An on-line closing vertex returns to s0, the side the walk began with. The walk thus ends
      // where it started, which makes the number of crossings even and lets rising and falling
      // ones alternate along the loop.
      const int side = onLine(i) ? (i == n ? s0 : s) : (coord(p) > c ? 1 : 0);
      if (side != s) {
        LineCrossing x;
        x.rising = side > s;
        x.edge = i;
        // Linear interpolation to the line. With axis 0, c = 1 and an edge from (0,0) to (4,8),
        // the position is 0 + 8 * 1 / 4 = 2. The equal-coordinate branch avoids a division by
        // zero.
        x.position = coord(q) != coord(p) ? along(q) + (along(p) - along(q)) * (c - coord(q)) / (coord(p) - coord(q))
                                          : along(p);
        crossings.push_back(x);
      }
      s = side;
    }
    // An uncrossed loop is passed on whole, without the closing copy; it goes back on below
    // because appendRun expects it.
    source.pop_back();
    if (crossings.empty()) {
      (s == 0 ? low : high).push_back(source);
      return;
    }
    source.push_back(source[0]);
    count = int(crossings.size());
    order.resize(size_t(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return crossings[size_t(a)].position < crossings[size_t(b)].position; });
    // Order must begin with a crossing into the side being collected, so that ranks 0 and 1, 2 and
    // 3 and so on bound the stretches of the line inside the loop. For the clockwise square (0,0),
    // (0,2), (2,2), (2,0) cut at x = 1, the falling crossing at 0 sorts before the rising one at
    // 2, so the order is reversed.
    if (!crossings[size_t(order[0])].rising) std::reverse(order.begin(), order.end());
    setRanks();
    collectSide(high, true);
    // Reversing puts a falling crossing first, as the low side needs. Ranks are indices into
    // `order` and have to be renewed before the second pass.
    std::reverse(order.begin(), order.end());
    setRanks();
    collectSide(low, false);
  }

 private:
  double coord(const UVPoint& p) const { return axis == 0 ? p.x : p.y; }
  double along(const UVPoint& p) const { return axis == 0 ? p.y : p.x; }
  UVPoint linePoint(double t) const { return axis == 0 ? UVPoint(c, t) : UVPoint(t, c); }
  void setRanks() {
    for (int r = 0; r < count; ++r) crossings[size_t(order[size_t(r)])].rank = r;
  }
  // Stored vertices a .. b (through the end and round when a > b; the closing copy of vertex 0
  // is stored, so a run that wraps repeats vertex 0).
  void appendRun(int a, int b, UVPolygon& piece) const {
    const int last = int(source.size()) - 1;
    if (a <= b) {
      for (int i = a; i <= b; ++i) piece.push_back(source[size_t(i)]);
      return;
    }
    for (int i = a; i <= last; ++i) piece.push_back(source[size_t(i)]);
    for (int i = 0; i <= b; ++i) piece.push_back(source[size_t(i)]);
  }
  // The pieces of one side: along the loop from a crossing leaving it for that side to the next
  // crossing, then along the line to that crossing's neighbour in the order, and on.
  void collectSide(std::vector<UVPolygon>& out, bool highSide) {
    // The marks left by the high side would otherwise stop the low side's pieces at once.
    for (LineCrossing& x : crossings) x.visited = false;
    int r = 0;
    while (r < count) {
      const int s = order[size_t(r)];
      if (crossings[size_t(s)].rising != highSide) {
        ++r;
        continue;
      }
      // Skips the start's partner as well: with crossings paired by rank, the next possible start
      // is two places on.
      r += 2;
      if (crossings[size_t(s)].visited) continue;
      crossings[size_t(s)].visited = true;
      const int t = (s + 1) % count;
      out.emplace_back();
      UVPolygon& piece = out.back();
      // In the square cut at x = 1, the high piece starts with the run (2,2), (2,0), and the line
      // step then adds (1,0) and (1,2). The low piece wraps round the end and holds (0,0) twice,
      // which removeRepeatedVertices can drop later.
      appendRun(crossings[size_t(s)].edge, crossings[size_t(t)].edge - 1, piece);
      bool alongLine = true;
      for (int u = t; u != s;) {
        LineCrossing& cu = crossings[size_t(u)];
        // Crossings that do not pair up (they cannot, for a closed loop) end the piece.
        if (cu.visited) break;
        cu.visited = true;
        int v;
        if (alongLine) {
          // The partner is the crossing one rank lower. At a piece's far end the rank is odd, so
          // stepping down lands on the crossing that bounds the same stretch of the line; stepping
          // up would leave the loop's interior.
          v = order[size_t((cu.rank + count - 1) % count)];
          piece.push_back(linePoint(cu.position));
          piece.push_back(linePoint(crossings[size_t(v)].position));
        } else {
          v = (u + 1) % count;
          appendRun(cu.edge, crossings[size_t(v)].edge - 1, piece);
        }
        alongLine = !alongLine;
        u = v;
      }
    }
  }

  int axis;
  double c;
  UVPolygon source;
  std::vector<LineCrossing> crossings;
  std::vector<int> order;
  int count = 0;
};

}  // namespace

void splitLoop(int axis, double c, const UVPolygon& loop, std::vector<UVPolygon>& low, std::vector<UVPolygon>& high) {
  LoopSplitter(axis, c, loop).split(low, high);
}

void splitLoopList(int axis, double c, const std::vector<UVPolygon>& loops, std::vector<UVPolygon>& low,
                   std::vector<UVPolygon>& high) {
  for (const UVPolygon& loop : loops) splitLoop(axis, c, loop, low, high);
}

void splitRegions(int axis, double c, const std::vector<LoopRegion>& regions, std::vector<LoopRegion>& low,
                  std::vector<LoopRegion>& high) {
  // Children keep the parent's indices, so a region lying wholly on one side leaves an empty entry
  // on the other, which classifyTrims removes. The child lists must not be the parent list, since
  // they are resized and filled while it is read.
  low.resize(regions.size());
  high.resize(regions.size());
  for (size_t i = 0; i < regions.size(); ++i) {
    splitLoopList(axis, c, regions[i].inner, low[i].inner, high[i].inner);
    splitLoopList(axis, c, regions[i].outer, low[i].outer, high[i].outer);
  }
}

void clipLoopToDomain(const DomainBox& box, const UVPolygon& loop, std::vector<UVPolygon>& out) {
  // Four cuts in turn, keeping the high side at the lower bounds and the low side at the upper
  // ones. `scratch` gathers the discarded pieces and is not read; `a` is emptied before reuse
  // because the splits append.
  std::vector<UVPolygon> a, b, scratch;
  splitLoop(0, box.x0, loop, scratch, a);
  splitLoopList(0, box.x1, a, b, scratch);
  a.clear();
  splitLoopList(1, box.y0, b, scratch, a);
  splitLoopList(1, box.y1, a, out, scratch);
}

// ---- Cells against their trims

bool polygonOnCellBorder(const DomainBox& box, const UVPolygon& p) {
  if (p.empty()) return false;
  const double e = kTrimEpsilon;
  UVPoint prev = p.back();
  for (const UVPoint& cur : p) {
    // Being on the border is not enough for the vertices alone: a diagonal from corner to corner
    // has both ends there, yet crosses the interior. So the edge from `prev` must also run along
    // one of the four sides.
    if (cur.x > box.x0 + e && box.x1 > cur.x + e && cur.y > box.y0 + e && box.y1 > cur.y + e) return false;
    const bool vertical =
        std::fabs(prev.x - cur.x) < e && (std::fabs(prev.x - box.x0) < e || std::fabs(prev.x - box.x1) < e);
    const bool horizontal =
        std::fabs(prev.y - cur.y) < e && (std::fabs(prev.y - box.y0) < e || std::fabs(prev.y - box.y1) < e);
    if (!vertical && !horizontal) return false;
    prev = cur;
  }
  return true;
}

// After the cuts, an outer piece running entirely along the border covers the cell. Without holes
// that settles the answer, and the remaining regions are left unexamined; with a hole that covers
// the cell too, the region shows nothing and is removed. Regions still present at the end mean
// Crossing.
TrimState classifyTrims(const DomainBox& box, std::vector<LoopRegion>& regions) {
  TrimState state = TrimState::Outside;
  // Removal moves the last region into the gap, so the order of regions changes and index i must
  // be looked at again. The reference `r` no longer names the same region afterwards, hence the
  // immediate `continue`.
  auto remove = [&](size_t i) {
    if (i + 1 != regions.size()) regions[i] = std::move(regions.back());
    regions.pop_back();
  };
  size_t i = 0;
  while (i < regions.size()) {
    LoopRegion& r = regions[i];
    bool outerOnBorder = false, holeOnBorder = false;
    for (const UVPolygon& p : r.outer) outerOnBorder = outerOnBorder || polygonOnCellBorder(box, p);
    for (const UVPolygon& p : r.inner) holeOnBorder = holeOnBorder || polygonOnCellBorder(box, p);
    if (r.outer.empty()) {
      remove(i);
      continue;
    }
    if (outerOnBorder && r.inner.empty()) return TrimState::Inside;
    state = TrimState::Crossing;
    if (outerOnBorder && holeOnBorder) {
      remove(i);
      continue;
    }
    ++i;
  }
  return regions.empty() ? TrimState::Outside : state;
}

size_t trimPointCount(const std::vector<LoopRegion>& regions) {
  size_t n = 0;
  for (const LoopRegion& r : regions) {
    for (const UVPolygon& p : r.outer) n += p.size();
    for (const UVPolygon& p : r.inner) n += p.size();
  }
  return n;
}

// ---- The difference of two loops

namespace {

// One vertex that can belong to ring A, ring B or both, linked by indices into the node list
// rather than pointers, since that list grows. A link of -1 means the vertex is not in that ring.
struct LoopVertexNode {
  int prevA = -1, nextA = -1, prevB = -1, nextB = -1;
  UVPoint point;
};

// True for computed intersections and also for original vertices that were linked into both rings.
// The tracing changes rings at exactly these nodes.
bool isCrossingVertex(const LoopVertexNode& n) { return n.prevA != -1 && n.nextA != -1 && n.prevB != -1 && n.nextB != -1; }

}  // namespace

// Links both loops as rings in one node list, inserts their intersections into both, then traces A
// forwards and B backwards, swapping at shared nodes. With result 2 nothing is appended, and the
// caller has to join the hole itself.
int loopDifference(const UVPolygon& A, const UVPolygon& B, std::vector<UVPolygon>& out) {
  const int nA = int(A.size()), nB = int(B.size());
  if (nA == 0) return 1;
  if (nB == 0) {
    out.push_back(A);
    return 3;
  }
  std::vector<LoopVertexNode> N;
  N.reserve(size_t(2 * (nA + nB)));
  for (int i = 0; i < nA; ++i) {
    LoopVertexNode v;
    v.point = A[size_t(i)];
    v.prevA = i == 0 ? nA - 1 : i - 1;
    v.nextA = i == nA - 1 ? 0 : i + 1;
    N.push_back(v);
  }
  // B's nodes follow A's, so its indices are offset by nA.
  for (int j = 0; j < nB; ++j) {
    LoopVertexNode v;
    v.point = B[size_t(j)];
    v.prevB = j == 0 ? nA + nB - 1 : nA + j - 1;
    v.nextB = j == nB - 1 ? nA : nA + j + 1;
    N.push_back(v);
  }
  // Looks the address up anew at each use; a pointer kept across a push_back could dangle.
  auto P = [&](int i) { return &N[size_t(i)].point; };
  bool crossed = false, touched = false;
  int startA = 0;
  std::vector<std::pair<int, int>> stack;
  int bi = nA;
  do {
    // Read before the edge is cut, because inserting nodes changes bi's nextB and the outer loop
    // must go on to the original next vertex.
    const int bnext = N[size_t(bi)].nextB;
    // The parts of the current B edge still to be tested. A crossing replaces a part by its two
    // halves, and each half is walked round ring A afresh, so an edge may cross A several times.
    stack.assign(1, {bi, bnext});
    while (!stack.empty()) {
      const auto [a, b] = stack.back();
      stack.pop_back();
      int k = startA, kn = N[size_t(k)].nextA;
      do {
        if (segmentsCrossProperly(P(a), P(b), P(k), P(kn))) {
          UVPoint x;
          lineIntersection(P(a), P(b), P(k), P(kn), &x);
          const int X = int(N.size());
          LoopVertexNode v;
          v.point = x;
          v.prevA = k;
          v.nextA = kn;
          v.prevB = a;
          v.nextB = b;
          N.push_back(v);
          N[size_t(k)].nextA = X;
          N[size_t(kn)].prevA = X;
          N[size_t(a)].nextB = X;
          N[size_t(b)].prevB = X;
          crossed = true;
          stack.push_back({a, X});
          stack.push_back({X, b});
          break;
        }
        // The two orientations differ when B really passes through A's edge at b. A vertex that
        // only touches the edge and turns back is not linked, as switching rings there would send
        // the trace the wrong way.
        if (N[size_t(b)].nextA == -1 && pointStrictlyBetween(P(k), P(kn), P(b)) &&
            orientation(P(k), P(kn), P(a)) != orientation(P(k), P(kn), P(N[size_t(b)].nextB))) {
          // A vertex of B on an edge of A, its neighbours on both sides: shared.
          N[size_t(b)].prevA = k;
          N[size_t(b)].nextA = kn;
          N[size_t(k)].nextA = b;
          N[size_t(kn)].prevA = b;
          touched = true;
        } else if (N[size_t(kn)].nextB == -1 && pointStrictlyBetween(P(a), P(b), P(kn)) &&
                   orientation(P(a), P(b), P(k)) != orientation(P(a), P(b), P(N[size_t(kn)].nextA))) {
          // A vertex of A on the segment of B, its neighbours on both sides: shared.
          N[size_t(kn)].prevB = a;
          N[size_t(kn)].nextB = b;
          N[size_t(a)].nextB = kn;
          N[size_t(b)].prevB = kn;
          touched = true;
        } else if (pointsCoincide(P(b), P(kn)) && !isCrossingVertex(N[size_t(b)]) && !isCrossingVertex(N[size_t(kn)]) &&
                   cornerSideTest(P(b), P(a), P(N[size_t(b)].nextB), P(k), P(N[size_t(kn)].nextA))) {
          // Coincident vertices whose paths cross: b takes kn's place in ring A.
          touched = true;
          // kn is about to leave ring A. The walk stops on reaching startA, so startA has to name
          // a node that is still in the ring.
          if (kn == startA) startA = k;
          const int after = N[size_t(kn)].nextA;
          N[size_t(k)].nextA = b;
          N[size_t(after)].prevA = b;
          N[size_t(b)].prevA = k;
          N[size_t(b)].nextA = after;
          N[size_t(kn)].prevA = N[size_t(kn)].nextA = -1;
          // Continue from the node that now stands in the ring; kn's own links were just cleared.
          kn = b;
        }
        k = kn;
        kn = N[size_t(k)].nextA;
      } while (k != startA);
    }
    bi = bnext;
  } while (bi != nA);

  // With no shared node the loops are nested or apart, so testing vertices decides it.
  if (!crossed && !touched) {
    bool aInB = true, bInA = true;
    for (const UVPoint& p : A)
      if (!pointInPolygon(&B, &p)) {
        aInB = false;
        break;
      }
    if (aInB) return 1;
    for (const UVPoint& p : B)
      if (!pointInPolygon(&A, &p)) {
        bInA = false;
        break;
      }
    if (bInA) return 2;
    out.push_back(A);
    return 3;
  }

  // Marks nodes left along ring A. Each unmarked one starts a trace, so parts of A separated by B
  // are all found.
  std::vector<bool> marked(N.size(), false);
  // A consistent trace passes a node at most once per ring, so this bound ends a walk that fails
  // to return to its start; such a loop is not output.
  const size_t limit = 2 * N.size() + 4;
  for (int s = 0; s < int(N.size()); ++s) {
    if (N[size_t(s)].nextA == -1 || marked[size_t(s)]) continue;
    bool onA = true;
    double area = 0.0;
    UVPolygon loop;
    int cur = s;
    bool closed = false;
    for (size_t step = 0; step < limit; ++step) {
      loop.push_back(*P(cur));
      int nxt;
      if (onA) {
        marked[size_t(cur)] = true;
        nxt = N[size_t(cur)].nextA;
      } else {
        // B is followed backwards because it bounds the result from the other side: a hole's edge
        // runs against the outer direction.
        nxt = N[size_t(cur)].prevB;
      }
      if (nxt < 0) break;
      // Sums to twice the signed area, negative for a clockwise loop.
      area += (P(nxt)->x + P(cur)->x) * (P(nxt)->y - P(cur)->y);
      cur = nxt;
      if (isCrossingVertex(N[size_t(cur)])) onA = !onA;
      if (cur == s) {
        closed = true;
        break;
      }
    }
    // The traces also yield the parts of B outside A, but counter-clockwise. For squares [0,2] x
    // [0,2] and [1,3] x [1,3], the wanted L shape sums to -6 and is kept, while the rest of B sums
    // to +6 and is dropped, as are slivers near zero.
    if (closed && area < -kTrimEpsilon) out.push_back(std::move(loop));
  }
  return 0;
}

// Tries a's vertices from the nearest to the hole's rightmost vertex and takes the first whose
// connecting segment properly crosses neither loop and has its midpoint inside a and outside b.
// `out` is left as it was when the result is false.
bool bridgeHole(const UVPolygon& a0, const UVPolygon& b0, UVPolygon& out) {
  UVPolygon a = a0, b = b0;
  removeRepeatedVertices(a);
  removeRepeatedVertices(b);
  if (a.size() < 3 || b.size() < 3) return false;
  size_t h = 0;
  for (size_t i = 1; i < b.size(); ++i)
    if (b[i].x > b[h].x) h = i;
  std::vector<size_t> candidates(a.size());
  std::iota(candidates.begin(), candidates.end(), size_t(0));
  auto dist = [&](size_t i) {
    const double dx = a[i].x - b[h].x, dy = a[i].y - b[h].y;
    return dx * dx + dy * dy;
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](size_t i, size_t j) { return dist(i) < dist(j); });
  auto crossesAny = [](const UVPoint& p, const UVPoint& q, const UVPolygon& loop) {
    for (size_t i = 0; i < loop.size(); ++i)
      if (segmentsCrossProperly(&p, &q, &loop[i], &loop[(i + 1) % loop.size()])) return true;
    return false;
  };
  for (size_t o : candidates) {
    const UVPoint& p = b[h];
    const UVPoint& q = a[o];
    if (crossesAny(p, q, a) || crossesAny(p, q, b)) continue;
    // The crossing test alone would accept a segment running outside a, or through the hole
    // between two of its vertices; the midpoint tells these apart.
    const UVPoint mid((p.x + q.x) * 0.5, (p.y + q.y) * 0.5);
    if (!pointInPolygon(&a, &mid) || pointInPolygon(&b, &mid)) continue;
    // Outer loop up to o, the hole the other way round from h back to h, then o and the rest.
    out.clear();
    out.insert(out.end(), a.begin(), a.begin() + std::ptrdiff_t(o) + 1);
    // Runs one step past a full turn so that h appears at both ends. With four hole vertices and h
    // = 1 the indices are 1, 0, 3, 2, 1. The bridge is walked in both directions, giving a.size()
    // + b.size() + 2 points.
    for (size_t k = 0; k <= b.size(); ++k) out.push_back(b[(h + b.size() - k % b.size()) % b.size()]);
    out.insert(out.end(), a.begin() + std::ptrdiff_t(o), a.end());
    return true;
  }
  return false;
}

// ---- Triangles

void removeRepeatedVertices(UVPolygon& p) {
  // Compacts in place; the write index w cannot pass the read index i. Points are compared with
  // the first of their run, not their direct neighbour, so a slow drift is not swallowed whole.
  // The last point is not compared with the first.
  size_t w = 0, i = 0;
  while (i < p.size()) {
    size_t j = i + 1;
    while (j < p.size() && std::fabs(p[j].x - p[i].x) < kTrimEpsilon && std::fabs(p[j].y - p[i].y) < kTrimEpsilon) ++j;
    p[w++] = p[i];
    i = j;
  }
  p.resize(w);
}

// Cuts one ear per round, so a polygon of n vertices gives at most n - 2 triangles. `prev` and
// `next` hold the shrinking polygon's links, while `active` lists the vertices not yet cut. The
// callback receives pointers into p, so they are good only while p is.
void triangulateLoop(const UVPolygon& p, TriCallback& callback) {
  const int n = int(p.size());
  if (n < 3) return;
  std::vector<int> active(static_cast<size_t>(n)), prev(static_cast<size_t>(n)), next(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    active[size_t(i)] = i;
    prev[size_t(i)] = i == 0 ? n - 1 : i - 1;
    next[size_t(i)] = i == n - 1 ? 0 : i + 1;
  }
  for (int round = 0; round < n - 2; ++round) {
    int found = -1;
    for (size_t ai = 0; ai < active.size() && found < 0; ++ai) {
      const int c = active[ai], a = prev[size_t(c)], b = next[size_t(c)];
      // -1 is the turn of a convex corner in a clockwise polygon; reflex and flat corners cannot
      // be ears.
      if (orientation(&p[size_t(a)], &p[size_t(c)], &p[size_t(b)]) != -1) continue;
      bool ear = true;
      for (int d : active) {
        if (d == c || d == a || d == b) continue;
        // A vertex inside the triangle, or on the diagonal that cutting the ear would add (a
        // reflex corner there would leave the rest of the polygon touching itself), blocks it.
        if (pointStrictlyInTriangle(&p[size_t(a)], &p[size_t(c)], &p[size_t(b)], &p[size_t(d)]) ||
            pointStrictlyBetween(&p[size_t(a)], &p[size_t(b)], &p[size_t(d)])) {
          ear = false;
          break;
        }
      }
      if (ear) found = int(ai);
    }
    if (found < 0) return;
    const int c = active[size_t(found)];
    // Corner first, then previous, then next: swapping the first two of a clockwise triple makes
    // the triangle counter-clockwise.
    callback.addTriangle(&p[size_t(c)], &p[size_t(prev[size_t(c)])], &p[size_t(next[size_t(c)])]);
    next[size_t(prev[size_t(c)])] = next[size_t(c)];
    prev[size_t(next[size_t(c)])] = prev[size_t(c)];
    active.erase(active.begin() + found);
  }
}

// Subtracts the holes one after another, each from all pieces left by those before it. A piece
// inside a hole adds nothing to `next` and so disappears. In regions without holes the outer loops
// themselves are cleaned, so the caller's lists are modified.
void tessellateCrossedCell(std::vector<LoopRegion>& regions, TriCallback& callback) {
  for (LoopRegion& r : regions) {
    if (r.inner.empty()) {
      for (UVPolygon& loop : r.outer) {
        removeRepeatedVertices(loop);
        triangulateLoop(loop, callback);
      }
      continue;
    }
    std::vector<UVPolygon> pieces = r.outer, next;
    for (const UVPolygon& hole : r.inner) {
      next.clear();
      for (const UVPolygon& piece : pieces) {
        // A hole inside the piece that touches nothing is joined to it by a bridge edge.
        if (loopDifference(piece, hole, next) == 2) {
          UVPolygon bridged;
          if (bridgeHole(piece, hole, bridged)) next.push_back(std::move(bridged));
        }
      }
      pieces.swap(next);
    }
    for (UVPolygon& piece : pieces) {
      removeRepeatedVertices(piece);
      triangulateLoop(piece, callback);
    }
  }
}

// ---- Flattening the trim curves

namespace {

bool isNear(double a, double b) { return a - b > -kTrimEpsilon && a - b < kTrimEpsilon; }

// A B-spline over homogeneous plane points (x, y, w).
struct PlaneCurve {
  std::vector<Vector> points;
  std::vector<double> knots;
  int degree = 0;
  int lastPoint = -1;
  int lastKnot = -1;

  // Needs at least degree + 1 points, finite and non-decreasing knots and a domain of positive
  // length; sampling gives up otherwise. The point count check comes before the knots are filled,
  // because the clamp's upper bound relies on it.
  bool init(int d, const std::vector<Vector>& cvs, const std::vector<double>& given) {
    degree = d;
    points = cvs;
    lastPoint = int(cvs.size()) - 1;
    lastKnot = d + int(cvs.size());
    if (d < 1 || int(cvs.size()) < d + 1) return false;
    // Clamped default knots, replaced by the given ones as far as they go.
    knots.assign(size_t(lastKnot + 1), 0.0);
    // For degree 2 and four points this gives 0 0 0 1 2 2 2.
    for (int i = 0; i <= lastKnot; ++i) knots[size_t(i)] = double(std::clamp(i - d, 0, lastPoint - d + 1));
    for (size_t i = 0; i < given.size() && i < knots.size(); ++i) knots[i] = given[i];
    for (size_t i = 0; i < knots.size(); ++i)
      if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return false;
    return knots[size_t(d)] < knots[size_t(lastKnot - d)];
  }
  void domain(double& a, double& b) const {
    a = knots[size_t(degree)];
    b = knots[size_t(lastKnot - degree)];
  }
  // De Boor's algorithm on the homogeneous points; the division by w is left to planeToDomain,
  // which is what makes rational curves come out right.
  Vector evaluate(double t) const {
    if (t <= knots[0] + kTrimEpsilon) return points.front();
    if (t >= knots[size_t(lastKnot)] - kTrimEpsilon) return points[size_t(lastPoint)];
    int k = degree;
    while (k < lastPoint && knots[size_t(k + 1)] <= t) ++k;
    Vector d[32];
    const int p = std::min(degree, 31);
    for (int j = 0; j <= p; ++j) d[j] = points[size_t(k - p + j)];
    // j runs downwards so that d[j - 1] still holds the previous level's value. A zero knot span
    // takes alpha 0 instead of dividing by zero.
    for (int r = 1; r <= p; ++r)
      for (int j = p; j >= r; --j) {
        const int i = k - p + j;
        const double den = knots[size_t(i + p - r + 1)] - knots[size_t(i)];
        const float alpha = float(den != 0.0 ? (t - knots[size_t(i)]) / den : 0.0);
        d[j] = d[j - 1] * (1.0f - alpha) + d[j] * alpha;
      }
    return d[p];
  }
};

// Keeps a curve point with its surface image, so later flatness tests reuse both instead of
// evaluating them again.
struct TrimSample {
  double t;
  Vector plane;
  Vector surface;
};

UVPoint planeToDomain(const Vector& h) {
  // The weight is stored in z; a zero weight is read as 1 to avoid the division.
  const float w = h.z != 0.0f ? h.z : 1.0f;
  return UVPoint(double(h.x / w), double(h.y / w));
}

// The straightness test on the points' first two coordinates as stored.
bool straight(const std::vector<Vector>& cvs) {
  if (cvs.size() < 2) return false;
  const Vector &F = cvs.front(), &L = cvs.back();
  if (std::fabs(double(L.x) - double(F.x)) >= kTrimEpsilon) {
    // Compares the slope from F to each inner point with the slope from F to L. For F = (0,0) and
    // L = (4,2) the slope is 0.5: (2,1) passes, (2,1.5) gives 0.75 and fails. Two points pass
    // without a test.
    const double slope = (double(L.y) - double(F.y)) / (double(L.x) - double(F.x));
    for (size_t i = 1; i + 1 < cvs.size(); ++i) {
      const double dx = double(cvs[i].x) - double(F.x);
      if (std::fabs(dx) < kTrimEpsilon || std::fabs((double(cvs[i].y) - double(F.y)) / dx - slope) >= kTrimEpsilon)
        return false;
    }
    return true;
  }
  for (size_t i = 1; i + 1 < cvs.size(); ++i)
    if (std::fabs(double(cvs[i].x) - double(F.x)) >= kTrimEpsilon) return false;
  return true;
}

// The detour of a straight piece from F to L along an edge of the box; false when not on an edge.
bool edgeDetour(const Vector& F, const Vector& L, const DomainBox& box, UVPolygon& piece) {
  // For a box with x0 = 0, a piece from (0,0) to (0,1) becomes (0,0), (-1,0), (-1,1), (0,1). The
  // loop then crosses the border clearly instead of lying on it within the tolerance, and
  // clipLoopToDomain cuts the excess off.
  double dx = 0.0, dy = 0.0;
  if (isNear(F.x, box.x0) && isNear(L.x, box.x0)) dx = -1.0;
  if (isNear(F.x, box.x1) && isNear(L.x, box.x1)) dx = 1.0;
  if (isNear(F.y, box.y0) && isNear(L.y, box.y0)) dy = -1.0;
  if (isNear(F.y, box.y1) && isNear(L.y, box.y1)) dy = 1.0;
  if (dx == 0.0 && dy == 0.0) return false;
  piece = {UVPoint(F.x, F.y), UVPoint(F.x + dx, F.y + dy), UVPoint(L.x + dx, L.y + dy), UVPoint(L.x, L.y)};
  return true;
}

// Curves are expected to meet end to end, so a piece's first point repeats the previous one's
// last. The very first point returns as the end of the last curve, which suits loops that close
// implicitly.
void appendFromSecond(const UVPolygon& piece, UVPolygon& loop) {
  if (piece.size() > 1) loop.insert(loop.end(), piece.begin() + 1, piece.end());
}

void sampleSingleCurveLoop(const TrimCurve& curve, const DomainBox& box, TrimsFlatnessEvaluatorInterface& evaluator,
                           double tolerance, UVPolygon& loop) {
  const int degree = curve.degree;
  if (degree < 1 || int(curve.cvs.size()) < degree + 1) return;
  // Knots of multiplicity exactly `degree` are corners: raised to full multiplicity, they split
  // the curve into pieces that meet there.
  std::vector<double> copy;
  // Indices in `copy` of the last knot of each raised run. With degree 1 and knots 0 0 1 2 2,
  // `copy` becomes 0 0 1 1 2 2 and the break is 3.
  std::vector<int> breaks;
  int run = 0;
  double prev = curve.knots.empty() ? 0.0 : curve.knots[0];
  for (size_t i = 0; i < curve.knots.size(); ++i) {
    const double k = curve.knots[i];
    if (std::fabs(k - prev) < kTrimEpsilon) {
      ++run;
    } else {
      if (run == degree) {
        copy.push_back(prev);
        breaks.push_back(int(i) + int(breaks.size()));
      }
      run = 1;
    }
    prev = k;
    copy.push_back(k);
  }
  if (breaks.empty()) {
    sampleTrimCurve(curve, curve.cvs, curve.knots, evaluator, tolerance, loop);
    if (!loop.empty()) loop.erase(loop.begin());
    return;
  }
  // The last knot closes the final piece, so the loop below needs no special case for it.
  breaks.push_back(int(copy.size()) - 1);
  int firstKnot = 0, firstCV = 0;
  for (size_t p = 0; p < breaks.size(); ++p) {
    const int b = breaks[p];
    // Each earlier break added one knot, which p takes back out. In the example above, b = 3 gives
    // points 0 to 1 with knots 0 0 1 1, and b = 5 gives points 1 to 2 with knots 1 1 2 2.
    // Neighbouring pieces share the corner point.
    const int lastCV = b - (degree + 1) - int(p);
    if (lastCV < firstCV || lastCV >= int(curve.cvs.size()) || b >= int(copy.size()) || firstKnot > b) break;
    const std::vector<Vector> cvs(curve.cvs.begin() + firstCV, curve.cvs.begin() + lastCV + 1);
    const std::vector<double> knots(copy.begin() + firstKnot, copy.begin() + b + 1);
    UVPolygon piece;
    if (!straight(cvs)) {
      sampleTrimCurve(curve, cvs, knots, evaluator, tolerance, piece);
    } else if (!edgeDetour(cvs.front(), cvs.back(), box, piece)) {
      // The control points of a straight piece already describe it, so it needs no sampling.
      for (const Vector& v : cvs) piece.push_back(planeToDomain(v));
    }
    appendFromSecond(piece, loop);
    firstCV = lastCV;
    firstKnot = b - degree;
  }
}

}  // namespace

// Subdivides with a stack of samples in ascending t, the end of the curve on top. The top segment
// is either refined or its end point is output, so points come out from the end to the start and
// are reversed last. An unusable curve gives an empty polyline.
void sampleTrimCurve(const TrimCurve& curve, const std::vector<Vector>& cvs, const std::vector<double>& knots,
                     TrimsFlatnessEvaluatorInterface& evaluator, double tolerance, UVPolygon& polyline) {
  polyline.clear();
  PlaneCurve pc;
  if (!pc.init(curve.degree, cvs, knots)) return;
  double t0, t1;
  pc.domain(t0, t1);
  auto sample = [&](double t) {
    TrimSample s{t, pc.evaluate(t), Vector(0.0f, 0.0f, 0.0f)};
    evaluator.domainToSurface(s.surface, s.plane);
    return s;
  };
  std::vector<TrimSample> work;
  // Eleven even samples to start with, so that a curve whose test points happen to lie near one
  // long chord is not taken for flat.
  for (int i = 0; i <= 10; ++i) work.push_back(sample(double(i) / 10.0 * (t1 - t0) + t0));
  const double third = 0.3333333333333333, smallest = kSmallestTrimStep * (t1 - t0);
  while (work.size() > 1) {
    const TrimSample A = work.back();
    work.pop_back();
    const TrimSample B = work.back();
    bool pushed = false;
    if (A.t - B.t > smallest) {
      // Two points at the thirds: an S-shaped segment can meet its chord at the middle, where a
      // single test would see no deviation.
      const TrimSample s1 = sample((A.t - B.t) * third + B.t), s2 = sample(A.t - (A.t - B.t) * third);
      const double d1 = evaluator.evaluate(B.surface, A.surface, s1.surface);
      const double d2 = evaluator.evaluate(B.surface, A.surface, s2.surface);
      // Written as a negation so that a NaN distance counts as not flat; the `smallest` limit
      // still ends the refinement.
      if (!(d1 < tolerance)) {
        work.push_back(s1);
        pushed = true;
      }
      if (!(d2 < tolerance)) {
        work.push_back(s2);
        pushed = true;
      }
    }
    // Pushing A back above s1 and s2 restores ascending order. Between 0.9 and 1.0 the stack then
    // ends 0.9, 0.933, 0.967, 1.0.
    if (pushed)
      work.push_back(A);
    else
      polyline.push_back(planeToDomain(A.plane));
  }
  polyline.push_back(planeToDomain(work.back().plane));
  std::reverse(polyline.begin(), polyline.end());
}

void straightBoundaryDetour(const std::vector<Vector>& cvs, int degree, const DomainBox& box, UVPolygon& piece) {
  piece.clear();
  if (int(cvs.size()) <= degree || !straight(cvs)) return;
  if (!edgeDetour(cvs.front(), cvs.back(), box, piece)) piece.clear();
}

void buildBoundaryLoop(const TrimRegion& region, const DomainBox& box, TrimsFlatnessEvaluatorInterface& evaluator,
                       double tolerance, UVPolygon& loop) {
  loop.clear();
  if (region.outer.empty()) return;
  // A single closed curve may have corners and straight runs along the border within it, so it is
  // split first. With several curves, each is treated as one piece.
  if (region.outer.size() == 1) {
    sampleSingleCurveLoop(region.outer[0], box, evaluator, tolerance, loop);
    return;
  }
  for (const TrimCurve& curve : region.outer) {
    UVPolygon piece;
    if (curve.degree >= 1) straightBoundaryDetour(curve.cvs, curve.degree, box, piece);
    if (piece.empty()) sampleTrimCurve(curve, curve.cvs, curve.knots, evaluator, tolerance, piece);
    appendFromSecond(piece, loop);
  }
}

void buildHoleLoop(const TrimLoop& hole, TrimsFlatnessEvaluatorInterface& evaluator, double tolerance, UVPolygon& loop) {
  loop.clear();
  for (const TrimCurve& curve : hole) {
    UVPolygon piece;
    sampleTrimCurve(curve, curve.cvs, curve.knots, evaluator, tolerance, piece);
    appendFromSecond(piece, loop);
  }
}

void buildTrimLoops(const std::vector<TrimRegion>& regions, const DomainBox& box,
                    TrimsFlatnessEvaluatorInterface& evaluator, double tolerance, std::vector<LoopRegion>& out) {
  out.assign(regions.size(), LoopRegion());
  UVPolygon loop;
  for (size_t i = 0; i < regions.size(); ++i) {
    // `loop` is reused for the boundary and then the holes; the builders clear it, and the clipped
    // pieces are appended to the region.
    buildBoundaryLoop(regions[i], box, evaluator, tolerance, loop);
    double area = twiceSignedArea(&loop);
    if (std::fabs(area) <= kLoopAreaLimit) continue;
    // A positive area means counter-clockwise. Holes are turned clockwise too, since
    // loopDifference and bridgeHole expect both loops the same way round and reverse the hole
    // themselves.
    if (area > 0.0) std::reverse(loop.begin(), loop.end());
    clipLoopToDomain(box, loop, out[i].outer);
    for (const TrimLoop& hole : regions[i].inners) {
      buildHoleLoop(hole, evaluator, tolerance, loop);
      area = twiceSignedArea(&loop);
      if (std::fabs(area) <= kLoopAreaLimit) continue;
      if (area > 0.0) std::reverse(loop.begin(), loop.end());
      clipLoopToDomain(box, loop, out[i].inner);
    }
  }
}

}  // namespace NUtils
