// Recursive tessellation of subdivision patches, their leaf codes, vertex grids and point location.
#include "plugins/geometry/meshbase/subdivmesh.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace NUtils {

namespace {

// A node at depth d keeps its corner rings in slot d and its refined rings in slot d + 20. Levels
// are clamped to 15, so nodes use slots 0 to 15 and refinements 20 to 34. A clamp above 19 would
// make the two ranges overlap and let a deep node overwrite refined rings still in use.
constexpr int kSlots = 40;
constexpr int kRefineSlot = 20;

Vector half(const Vector& a, const Vector& b) { return Vector((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.z + b.z) / 2.0f); }
PointPair half(const PointPair& a, const PointPair& b) { return (a + b) * 0.5f; }

// Quad parameters are (0, s, t), and the corners run (0,0), (1,0), (1,1), (0,1) in (s, t). The
// point location and the grid indices both depend on this order.
const Vector kQuadRoot[4] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 1.0f),
                             Vector(0.0f, 0.0f, 1.0f)};
const Vector kTriRoot[3] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};

// Child i has the face centre as corner 0 and the parent's corner i as corner 2; corners 1 and 3
// are the midpoints towards corners i - 1 and i + 1. The winding stays that of the parent. For
// child 0 of the root the (s, t) corners are (0.5,0.5), (0,0.5), (0,0), (0.5,0).
void quadChildParams(const Vector* p, int i, Vector* out) {
  out[0] = Vector((p[0].x + p[1].x + p[2].x + p[3].x) / 4.0f, (p[0].y + p[1].y + p[2].y + p[3].y) / 4.0f,
                  (p[0].z + p[1].z + p[2].z + p[3].z) / 4.0f);
  out[1] = half(p[i], p[(i + 3) % 4]);
  out[2] = p[i];
  out[3] = half(p[i], p[(i + 1) % 4]);
}

// Children 0 to 2 keep the parent's corner i as their corner 2. Child 3 is the middle triangle,
// whose corner k is the midpoint of the parent's corners k - 1 and k. buildChild and locateTriLeaf
// assume the same numbering.
void triChildParams(const Vector* p, int i, Vector* out) {
  if (i == 3) {
    out[0] = half(p[0], p[2]);
    out[1] = half(p[0], p[1]);
    out[2] = half(p[1], p[2]);
    return;
  }
  out[0] = half(p[i], p[(i + 1) % 3]);
  out[1] = half(p[i], p[(i + 2) % 3]);
  out[2] = p[i];
}

// The corners of leaf triangle t of a leaf quad with orientation o.
void quadTriangleCorners(int o, int t, int c[3]) {
  // The first two corners are the ends of the diagonal and the third lies off it. Orientation 1
  // gives 3, 1, 2 and 1, 3, 0 (diagonal 1-3); orientation 0 gives 2, 0, 1 and 0, 2, 3 (diagonal
  // 0-2). locateQuadLeaf returns its weights in this order.
  if (t == 0) {
    c[0] = (o + 2) % 4;
    c[1] = o % 4;
    c[2] = (o + 1) % 4;
  } else {
    c[0] = o % 4;
    c[1] = (o + 2) % 4;
    c[2] = (o + 3) % 4;
  }
}

// Writes ring entries into a child's slot.
struct RingWriter {
  ControlPoint* ring;
  uint8_t* smooth;
  int count = 0;
  void add(const PointPair& p, uint8_t smoothFlag, uint8_t edgeNeighbour) {
    ring[count] = {p, edgeNeighbour};
    smooth[count] = smoothFlag;
    count++;
  }
};

// A refined patch's ring entry, taken modulo the ring's neighbour count.
template <int N>
struct Refined {
  const SubdivMesh<N>& r;
  // The last index holds the ring's centre, so it is also the number of neighbours, and k wraps
  // over those alone. Negative k counts from the end: with 8 neighbours, -1 gives 7. Callers pass
  // values such as l - 3, which is negative on a ring with two neighbours.
  int entryIndex(int j, int k) const {
    const int l = r.lastIndex[j];
    return l > 0 ? ((k % l) + l) % l : 0;
  }
  const PointPair& entry(int j, int k) const { return r.ring[j][entryIndex(j, k)].point; }
  uint8_t smoothOf(int j, int k) const { return r.smooth[j][entryIndex(j, k)]; }
  const PointPair& vertex(int j) const { return r.ring[j][r.lastIndex[j]].point; }
  uint8_t vertexSmooth(int j) const { return r.smooth[j][r.lastIndex[j]]; }
};

// Level storage from a buffer of the thread when small, else one heap block per tessellation.
class StorageLease {
 public:
  // The thread's buffers serve one tessellation at a time. One started on the same thread while
  // another holds them, for instance from inside a callback, finds busy set and takes a heap
  // block, so the outer rings are not overwritten. The buffers only grow and keep old contents
  // between uses.
  StorageLease(int corners, int entries) {
    const size_t n = size_t(kSlots) * size_t(corners) * size_t(entries);
    storage.corners = corners;
    storage.entries = entries;
    thread_local std::vector<ControlPoint> points;
    thread_local std::vector<uint8_t> flags;
    thread_local bool busy = false;
    if (subdivStorageBytes(corners, entries) < kSubdivStackBytes && !busy) {
      busy = true;
      busy_ = &busy;
      if (points.size() < n) points.resize(n);
      if (flags.size() < n) flags.resize(n);
      storage.points = points.data();
      storage.flags = flags.data();
    } else {
      // One block: the points, then the flags.
      own.reset(new unsigned char[n * sizeof(ControlPoint) + n]);
      storage.points = reinterpret_cast<ControlPoint*>(own.get());
      storage.flags = own.get() + n * sizeof(ControlPoint);
    }
    // Vertices count as smooth unless told otherwise. The root flags of vertices beyond the
    // smoothing bit array, or of all of them when there is no array, keep this 1, and a reused
    // buffer still holds the flags of its last use.
    std::fill(storage.flags, storage.flags + n, uint8_t(1));
  }
  ~StorageLease() {
    if (busy_) *busy_ = false;
  }
  StorageLease(const StorageLease&) = delete;
  StorageLease& operator=(const StorageLease&) = delete;

  SubdivLevelStorage storage;

 private:
  bool* busy_ = nullptr;
  std::unique_ptr<unsigned char[]> own;
};

// Checks the rings, loads them into slot 0 as the root patch and starts the recursion. A null
// callback, an empty ring or a vertex index outside the topology's values ends the call with
// nothing reported.
template <class Mesh, int N>
void tessellate(const SubdivisionTopology& topology, const int edgeLevels[N], DrawCallback* callback,
                const CornerRing rings[N], const int cornerCodes[N], const Vector* secondValues, int targetLeaf,
                const BitArray* smoothVertices) {
  if (!callback) return;
  // New edge and face points get rings of at most 8 entries with the centre included, and a
  // corner's ring keeps its length through refinement. So the larger of 8 and the longest root
  // ring is enough at every depth.
  int m = 8;
  for (int i = 0; i < N; ++i) {
    if (rings[i].count() < 1) return;
    for (const RingEntry& e : rings[i])
      if (e.vertex < 0 || e.vertex >= int(topology.values.size())) return;
    m = std::max(m, rings[i].count());
  }
  StorageLease lease(N, m);
  Mesh root;
  root.storage = &lease.storage;
  root.callback = callback;
  for (int j = 0; j < N; ++j) {
    root.ring[j] = lease.storage.ring(0, j);
    root.smooth[j] = lease.storage.smooth(0, j);
  }
  for (int i = 0; i < N; ++i) {
    // Rings and their gap codes move on by one corner, but edge levels do not: level i belongs to
    // the edge from corner i to corner i + 1.
    const int j = (i + 1) % N;
    for (int k = 0; k < rings[i].count(); ++k) {
      const int v = rings[i][k].vertex;
      const Vector& value = topology.values[size_t(v)];
      // Each control point carries two values that are refined together. Without second values
      // both halves are the same.
      root.ring[j][k] = {{value, secondValues ? secondValues[v] : value}, rings[i][k].isEdgeNeighbour};
      if (smoothVertices && v < smoothVertices->bitCount) root.smooth[j][k] = smoothVertices->get(v) ? 1 : 0;
    }
    root.lastIndex[j] = rings[i].count() - 1;
    root.gap[j] = cornerCodes[i];
  }
  int levels[N];
  for (int i = 0; i < N; ++i) levels[i] = std::min(edgeLevels[i], kMaxSubdivLevel);
  if (targetLeaf == -1) {
    root.startAll(levels);
  } else {
    root.startToLeaf(levels, targetLeaf);
  }
}

}  // namespace

// This figure only decides between the thread's buffer and the heap; the allocation itself is
// sized from the slot count. Against the 524288 limit, quads use the thread's buffer up to rings
// of 112 entries (521280) and triangles up to 150 (523280).
int64_t subdivStorageBytes(int corners, int entries) {
  return corners == 4 ? int64_t(entries) * 4640 + 1600 : int64_t(entries) * 3480 + 1280;
}

// ---- SubdivMesh ----

template <int N>
void SubdivMesh<N>::bind(int slot) {
  // Only points the node at a slot and copies nothing. Siblings share the slot of their depth, so
  // a child's rings last only until the next sibling is built.
  for (int j = 0; j < N; ++j) {
    ring[j] = storage->ring(slot, j);
    smooth[j] = storage->smooth(slot, j);
  }
}

template <int N>
int SubdivMesh<N>::largestLevel() const {
  int m = edgeLevel[0];
  for (int j = 1; j < N; ++j) m = std::max(m, edgeLevel[j]);
  return m;
}

template <int N>
void SubdivMesh<N>::startAll(const int levels[N]) {
  for (int j = 0; j < N; ++j) {
    edgeLevel[j] = levels[j];
    limitValid[j] = 0;
  }
  subdivideAll(std::max(0, largestLevel()), 0);
}

template <int N>
void SubdivMesh<N>::startToLeaf(const int levels[N], int targetLeaf) {
  for (int j = 0; j < N; ++j) {
    edgeLevel[j] = levels[j];
    limitValid[j] = 0;
  }
  subdivideToLeaf(std::max(0, largestLevel()), targetLeaf);
}

template <int N>
void SubdivMesh<N>::computeCornerLimits() {
  // Tangents are computed at each node, but a limit point only when it was not inherited. An
  // inherited limit already contains its displacement, so working it out again would lose the
  // crack-free midpoints, and displacing it again would move it twice.
  for (int j = 0; j < N; ++j) {
    cornerTangents(view(j), opposite(j), tangentU[j], tangentV[j]);
    if (limitValid[j]) continue;
    limit[j] = cornerLimit(view(j), opposite(j));
    limitValid[j] = 1;
    if (!callback) continue;
    // The result starts at zero displacement for corner j, so a callback that writes nothing
    // leaves the limit point undisplaced.
    DrawCallback::Displacement result{0.0f, j};
    callback->getDisplacement(1, &limit[j], &tangentU[j], &tangentV[j], &param[j], &result);
    displaceLimit(limit[j], tangentU[j], tangentV[j], result.displacement);
  }
}

template <int N>
void SubdivMesh<N>::refineRings(SubdivMesh& r) const {
  // The refined rings need a slot apart from the children's, because all four children are built
  // from them while the recursion below each child rewrites the deeper slots. Neighbour counts and
  // gap positions are the same before and after refinement.
  r.storage = storage;
  r.bind(depth + kRefineSlot);
  for (int j = 0; j < N; ++j) {
    r.lastIndex[j] = lastIndex[j];
    r.gap[j] = gap[j];
    ControlRing child{r.ring[j], r.smooth[j], 0, 0};
    refineCornerRing(view(j), opposite(j), child);
  }
}

template class SubdivMesh<3>;
template class SubdivMesh<4>;

// ---- Quads ----

QuadSubdivMesh::QuadSubdivMesh() {
  for (int j = 0; j < 4; ++j) param[j] = kQuadRoot[j];
}

void QuadSubdivMesh::refine(QuadSubdivMesh& r) const {
  refineRings(r);
  // Entry 0 of corner j's ring is corner j - 1, so these four entries are the patch's own corners.
  quadCentroid(r.center, ring[0][0].point, ring[1][0].point, ring[2][0].point, ring[3][0].point);
}

void QuadSubdivMesh::buildChild(int i, const QuadSubdivMesh& r, QuadSubdivMesh& c) const {
  // V(j) is the refined corner j and E(j) the new point on the edge from corner j - 1 to corner j.
  // In each ring, entry 0 is the previous patch corner, the last neighbour is the next one and the
  // centre comes last. The patch's opposite corner is left out, since opposite() supplies it. The
  // caller reuses c for all siblings, so each field that the child reads must be set here or in
  // computeCornerLimits.
  const Refined<4> R{r};
  auto V = [&](int j) { return R.vertex((j + 4) % 4); };
  auto VS = [&](int j) { return R.vertexSmooth((j + 4) % 4); };
  auto E = [&](int j) { return R.entry((j + 4) % 4, 0); };
  auto ES = [&](int j) { return R.smoothOf((j + 4) % 4, 0); };
  const int ip = (i + 3) % 4, in = (i + 1) % 4;
  c.storage = storage;
  c.depth = depth + 1;
  c.callback = callback;
  c.bind(c.depth);
  const int m = largestLevel();
  quadChildParams(param, i, c.param);
  // The child's edges 0 and 3 lie inside the parent and take the largest level, so their midpoints
  // are evaluated on the limit surface. This also keeps the largest level equal throughout the
  // tree.
  c.edgeLevel[0] = m;
  c.edgeLevel[1] = edgeLevel[ip];
  c.edgeLevel[2] = edgeLevel[i];
  c.edgeLevel[3] = m;
  // Children 1 and 3 are turned a quarter against the parent, so flipping their orientation keeps
  // all the diagonals of the face parallel to s + t = 1 in parameter space.
  c.orientation = (i == 0 || i == 2) ? orientation : 1 - orientation;
  c.limitValid[0] = 0;
  c.limitValid[2] = limitValid[i];
  c.limit[2] = limit[i];
  // Once an edge has reached its own level, further points on it are midpoints of the displaced
  // ends and so lie on the straight segment a coarser neighbour draws. With edge level 1 in a face
  // of level 3, the split at depth 0 evaluates a true limit point, and those at depths 1 and 2
  // only average, which leaves two segments.
  c.limitValid[1] = depth >= edgeLevel[ip];
  c.limit[1] = half(limit[i], limit[ip]);
  c.limitValid[3] = depth >= edgeLevel[i];
  c.limit[3] = half(limit[i], limit[in]);

  // Corner 0, the face point.
  RingWriter w0{c.ring[0], c.smooth[0]};
  for (int k = 1; k <= 3; ++k) {
    w0.add(E(i + k), ES(i + k), 1);
    w0.add(V(i + k), VS(i + k), 0);
  }
  w0.add(E(i), ES(i), 1);
  w0.add(r.center, 1, 0);
  c.lastIndex[0] = w0.count - 1;
  c.gap[0] = -1;

  // Corner 2, the parent's corner: its refined ring.
  for (int k = 0; k <= r.lastIndex[i]; ++k) {
    c.ring[2][k] = r.ring[i][k];
    c.smooth[2][k] = r.smooth[i][k];
  }
  c.lastIndex[2] = lastIndex[i];
  c.gap[2] = gap[i];

  // Corner 1, on the parent's edge from corner i - 1 to corner i.
  RingWriter w1{c.ring[1], c.smooth[1]};
  w1.add(r.center, 1, 1);
  w1.add(E(ip), ES(ip), 0);
  w1.add(V(ip), VS(ip), 1);
  // A gap code is the index of the entry just after the hole in an open ring, and -1 marks a
  // closed one. Code 1 at corner i puts the hole between corner i - 1 and the next entry, so this
  // edge is a border. In the ring written here V(i) follows the hole as entry 3.
  if (gap[i] == 1) {
    w1.add(V(i), VS(i), 1);
    c.gap[1] = 3;
  } else {
    const int l = lastIndex[ip];
    // Entry 1 of corner i's ring shows what lies across the edge. If it is no edge neighbour, the
    // face there is a quad and gives three points: an edge point, the face point and another edge
    // point, of which only the face point is joined to E(i) by an edge. A triangle gives two edge
    // points, both joined to it.
    if (!ring[i][1].isEdgeNeighbour) {
      w1.add(R.entry(ip, l - 3), R.smoothOf(ip, l - 3), 0);
      w1.add(R.entry(ip, l - 2), R.smoothOf(ip, l - 2), 1);
      w1.add(R.entry(i, 2), R.smoothOf(i, 2), 0);
    } else {
      w1.add(R.entry(ip, l - 2), R.smoothOf(ip, l - 2), 1);
      w1.add(R.entry(i, 1), R.smoothOf(i, 1), 1);
    }
    w1.add(V(i), VS(i), 1);
    c.gap[1] = -1;
  }
  w1.add(E(i), ES(i), 0);
  c.lastIndex[1] = w1.count - 1;

  // Corner 3, on the parent's edge from corner i to corner i + 1.
  RingWriter w3{c.ring[3], c.smooth[3]};
  w3.add(V(i), VS(i), 1);
  // The same border test for the edge from corner i to corner i + 1, read from the ring at its far
  // end. V(in) then follows the hole as entry 1.
  if (gap[in] == 1) {
    c.gap[3] = 1;
  } else {
    const int l = lastIndex[i];
    if (!ring[in][1].isEdgeNeighbour) {
      w3.add(R.entry(i, l - 3), R.smoothOf(i, l - 3), 0);
      w3.add(R.entry(in, 1), R.smoothOf(in, 1), 1);
      w3.add(R.entry(in, 2), R.smoothOf(in, 2), 0);
    } else {
      w3.add(R.entry(i, l - 2), R.smoothOf(i, l - 2), 1);
      w3.add(R.entry(in, 1), R.smoothOf(in, 1), 1);
    }
    c.gap[3] = -1;
  }
  w3.add(V(in), VS(in), 1);
  w3.add(E(in + 1), ES(in + 1), 0);
  w3.add(r.center, 1, 1);
  w3.add(E(in), ES(in), 0);
  c.lastIndex[3] = w3.count - 1;
}

// The lowest bit of a quad leaf code picks the triangle and the bits above it hold the path, two
// per level. The incoming low bit is dropped and replaced by t.
void QuadSubdivMesh::emit(int code, int only) const {
  if (!callback) return;
  for (int t = 0; t < 2; ++t) {
    if (only != -1 && only != t) continue;
    int c[3];
    quadTriangleCorners(orientation, t, c);
    const PointPair values[3] = {limit[c[0]], limit[c[1]], limit[c[2]]};
    const PointPair du[3] = {tangentU[c[0]], tangentU[c[1]], tangentU[c[2]]};
    const PointPair dv[3] = {tangentV[c[0]], tangentV[c[1]], tangentV[c[2]]};
    const Vector params[3] = {param[c[0]], param[c[1]], param[c[2]]};
    callback->quadIndex = t == 0 ? code >> 1 : -1;
    callback->drawTriangle(values, du, dv, params, (code >> 1) * 2 + t);
  }
}

void QuadSubdivMesh::subdivideAll(int levels, int code) {
  // This must run before any child is built, because children copy or average this node's limit
  // points.
  computeCornerLimits();
  if (levels <= 0) {
    emit(code, -1);
    return;
  }
  QuadSubdivMesh r, c;
  refine(r);
  for (int i = 0; i < 4; ++i) {
    buildChild(i, r, c);
    // The first split takes the highest digit. With two levels, child 2 and then child 1 give path
    // 2 * 4 + 1 = 9, so the leaf triangles are 18 and 19.
    c.subdivideAll(levels - 1, setDigit(code >> 1, levels - 1, i) * 2 + (code & 1));
  }
}

// Follows a single path, reading the digits that subdivideAll would have written. The limits along
// it come from the same steps, so the leaf matches the one from a full tessellation, while
// displacement is queried only for corners on the path.
void QuadSubdivMesh::subdivideToLeaf(int levels, int code) {
  computeCornerLimits();
  if (levels <= 0) {
    emit(code, code & 1);
    return;
  }
  QuadSubdivMesh r, c;
  refine(r);
  buildChild(getDigit(code >> 1, levels - 1), r, c);
  c.subdivideToLeaf(levels - 1, code);
}

// ---- Triangles ----

TriSubdivMesh::TriSubdivMesh() {
  for (int j = 0; j < 3; ++j) param[j] = kTriRoot[j];
}

void TriSubdivMesh::refine(TriSubdivMesh& r) const { refineRings(r); }

void TriSubdivMesh::buildChild(int i, const TriSubdivMesh& r, TriSubdivMesh& c) const {
  const Refined<3> R{r};
  c.storage = storage;
  c.depth = depth + 1;
  c.callback = callback;
  c.bind(c.depth);
  const int m = largestLevel();
  triChildParams(param, i, c.param);

  // The ring of the edge point E(j) on the edge from corner j - 1 to corner j, starting at
  // E(j - 1); the open side of a boundary edge lies between V(j - 1) and V(j) (entries 1, 2).
  struct Entry {
    const PointPair* p;
    uint8_t smooth, edge;
  };
  // Gives 4 neighbours on a border, 6 with a triangle across the edge and 7 with a quad. With the
  // centre that is at most 8 entries, the smallest ring storage a tessellation gets. The entries
  // point into r's slot, so they are valid only while r is.
  auto edgeRing = [&](int j, bool open, Entry* out, int& count) {
    const int jp = (j + 2) % 3, jn = (j + 1) % 3;
    count = 0;
    out[count++] = {&R.entry(jp, 0), R.smoothOf(jp, 0), 1};
    out[count++] = {&R.vertex(jp), R.vertexSmooth(jp), 1};
    if (!open) {
      const int l = lastIndex[jp];
      if (!ring[j][1].isEdgeNeighbour) {
        out[count++] = {&R.entry(jp, l - 3), R.smoothOf(jp, l - 3), 0};
        out[count++] = {&R.entry(j, 1), R.smoothOf(j, 1), 1};
        out[count++] = {&R.entry(j, 2), R.smoothOf(j, 2), 0};
      } else {
        out[count++] = {&R.entry(jp, l - 2), R.smoothOf(jp, l - 2), 1};
        out[count++] = {&R.entry(j, 1), R.smoothOf(j, 1), 1};
      }
    }
    out[count++] = {&R.vertex(j), R.vertexSmooth(j), 1};
    out[count++] = {&R.entry(jn, 0), R.smoothOf(jn, 0), 1};
  };
  // Writes edge ring j into child corner k, rotated to start at its entry first (negative: from
  // the end); the centre is E(j).
  auto writeEdgeRing = [&](int k, int j, bool open, int rotation, int openGap) {
    Entry entries[8];
    int count;
    edgeRing(j, open, entries, count);
    RingWriter w{c.ring[k], c.smooth[k]};
    // Rotation makes entry 0 the child's previous corner, as every ring requires. The gap code
    // depends on the rotation: V(j) follows the hole at index 2 unrotated, at 1 when the ring
    // starts one entry later and at 3 when it starts at the last entry.
    const int first = rotation < 0 ? count + rotation : rotation;
    for (int n = 0; n < count; ++n) {
      const Entry& e = entries[(first + n) % count];
      w.add(*e.p, e.smooth, e.edge);
    }
    w.add(R.entry(j, 0), R.smoothOf(j, 0), 0);
    c.lastIndex[k] = w.count - 1;
    c.gap[k] = open ? openGap : -1;
  };

  if (i == 3) {
    for (int k = 0; k < 3; ++k) {
      // All three edges of the middle child are interior and take the largest level, but its
      // corners lie on the parent's edges. Corner k is on the edge from k - 1 to k, so the level
      // of that edge decides whether its limit is averaged.
      c.edgeLevel[k] = m;
      const int kp = (k + 2) % 3;
      c.limitValid[k] = depth >= edgeLevel[kp];
      c.limit[k] = half(limit[k], limit[kp]);
      writeEdgeRing(k, k, gap[k] == 1, 0, 2);
    }
    return;
  }
  const int in = (i + 1) % 3, ip = (i + 2) % 3;
  c.edgeLevel[0] = m;
  c.edgeLevel[1] = edgeLevel[ip];
  c.edgeLevel[2] = edgeLevel[i];
  c.limitValid[2] = limitValid[i];
  c.limit[2] = limit[i];
  c.limitValid[0] = depth >= edgeLevel[i];
  c.limit[0] = half(limit[i], limit[in]);
  c.limitValid[1] = depth >= edgeLevel[ip];
  c.limit[1] = half(limit[ip], limit[i]);
  for (int k = 0; k <= r.lastIndex[i]; ++k) {
    c.ring[2][k] = r.ring[i][k];
    c.smooth[2][k] = r.smooth[i][k];
  }
  c.lastIndex[2] = lastIndex[i];
  c.gap[2] = gap[i];
  // Corner 0 = E(i + 1), starting at V(i) (its second entry); corner 1 = E(i), starting at
  // E(i + 1) (its last neighbour).
  writeEdgeRing(0, in, gap[i] == lastIndex[i] - 1, 1, 1);
  writeEdgeRing(1, i, gap[i] == 1, -1, 3);
}

void TriSubdivMesh::subdivideAll(int levels, int code) {
  computeCornerLimits();
  if (levels <= 0) {
    if (callback) callback->drawTriangle(limit, tangentU, tangentV, param, code);
    return;
  }
  TriSubdivMesh r, c;
  refine(r);
  for (int i = 0; i < 4; ++i) {
    buildChild(i, r, c);
    // Triangle codes have no extra low bit, only two bits per level with the first split highest.
    c.subdivideAll(levels - 1, setDigit(code, levels - 1, i));
  }
}

void TriSubdivMesh::subdivideToLeaf(int levels, int code) {
  computeCornerLimits();
  if (levels <= 0) {
    if (callback) callback->drawTriangle(limit, tangentU, tangentV, param, code);
    return;
  }
  TriSubdivMesh r, c;
  refine(r);
  buildChild(getDigit(code, levels - 1), r, c);
  c.subdivideToLeaf(levels - 1, code);
}

void tessellateQuad(const SubdivisionTopology& topology, const int edgeLevels[4], DrawCallback* callback,
                    const CornerRing rings[4], const int cornerCodes[4], const Vector* secondValues, int targetLeaf,
                    const BitArray* smoothVertices) {
  tessellate<QuadSubdivMesh, 4>(topology, edgeLevels, callback, rings, cornerCodes, secondValues, targetLeaf,
                                smoothVertices);
}

void tessellateTriangle(const SubdivisionTopology& topology, const int edgeLevels[3], DrawCallback* callback,
                        const CornerRing rings[3], const int cornerCodes[3], const Vector* secondValues, int targetLeaf,
                        const BitArray* smoothVertices) {
  tessellate<TriSubdivMesh, 3>(topology, edgeLevels, callback, rings, cornerCodes, secondValues, targetLeaf,
                               smoothVertices);
}

// ---- Leaf codes, grids and location ----

int quadGridVertexCount(int levels) {
  const int m = 1 << levels;
  // This equals (m + 1) squared, for example 9 vertices at level 1.
  return (m + 2) * m + 1;
}

int triGridVertexCount(int levels) {
  const int m = 1 << levels;
  // This equals (m + 1)(m + 2) / 2, for example 6 vertices at level 1.
  return ((m + 3) * m + 2) / 2;
}

void quadLeafParams(int levels, int code, Vector params[3]) {
  Vector p[4] = {kQuadRoot[0], kQuadRoot[1], kQuadRoot[2], kQuadRoot[3]};
  // Replays the path with the root orientation and the flips of buildChild; if the two differed,
  // the parameters would belong to other leaf triangles than the ones drawn.
  int o = 1;
  for (int d = levels - 1; d >= 0; --d) {
    const int digit = getDigit(code >> 1, d);
    Vector next[4];
    quadChildParams(p, digit, next);
    std::copy(next, next + 4, p);
    if (digit == 1 || digit == 3) o = 1 - o;
  }
  int c[3];
  quadTriangleCorners(o, code & 1, c);
  for (int k = 0; k < 3; ++k) params[k] = p[c[k]];
}

void triLeafParams(int levels, int code, Vector params[3]) {
  Vector p[3] = {kTriRoot[0], kTriRoot[1], kTriRoot[2]};
  for (int d = levels - 1; d >= 0; --d) {
    Vector next[3];
    triChildParams(p, getDigit(code, d), next);
    std::copy(next, next + 3, p);
  }
  std::copy(p, p + 3, params);
}

void quadLeafGridIndices(int levels, int code, int grid[3]) {
  Vector p[3];
  quadLeafParams(levels, code, p);
  const int m = 1 << levels;
  // Leaf parameters are multiples of 1 / m, which floats hold exactly at these levels, so the
  // truncation loses nothing. The grid has rows of m + 1 vertices along s. At level 1, code 0 has
  // the corners (0.5,0), (0,0.5), (0,0) and gives 3, 1, 0.
  for (int k = 0; k < 3; ++k) grid[k] = int(p[k].y * float(m)) * (m + 1) + int(p[k].z * float(m));
}

void triLeafGridIndices(int levels, int code, int grid[3]) {
  Vector p[3];
  triLeafParams(levels, code, p);
  const int m = 1 << levels;
  for (int k = 0; k < 3; ++k) {
    const int i = int(p[k].y * float(m)), j = int(p[k].z * float(m));
    // Rows get one vertex shorter as i grows, so row i starts at i * (2m - i + 3) / 2. With m = 2
    // the rows start at 0, 3 and 5. The product is even for any i, so the division is exact.
    grid[k] = j + i * (2 * m - i + 3) / 2;
  }
}

void locateQuadLeaf(int levels, float s, float t, int& code, float weights[3], int grid[3]) {
  // Each step picks the quarter holding the point and maps (s, t) into that child's own frame,
  // whose origin is the parent's centre. With one level, (0.75, 0.25) falls in child 1 and becomes
  // (0.5, 0.5) with orientation 0; the result is code 2 with weights 0.5, 0.5, 0.
  code = 0;
  int o = 1;
  for (int p = levels - 1; p >= 0; --p) {
    int digit;
    float ns, nt;
    if (t < 0.5f && s < 0.5f) {
      digit = 0;
      ns = 2.0f * (0.5f - s);
      nt = 2.0f * (0.5f - t);
    } else if (t < 0.5f) {
      digit = 1;
      ns = 2.0f * (0.5f - t);
      nt = 2.0f * (s - 0.5f);
      o = 1 - o;
    } else if (s >= 0.5f) {
      digit = 2;
      ns = 2.0f * (s - 0.5f);
      nt = 2.0f * (t - 0.5f);
    } else {
      digit = 3;
      ns = 2.0f * (t - 0.5f);
      nt = 2.0f * (0.5f - s);
      o = 1 - o;
    }
    s = ns;
    t = nt;
    code = setDigit(code, p, digit);
  }
  code *= 2;
  int triangle;
  // Orientation 0 splits along s = t and orientation 1 along s + t = 1; points on the diagonal go
  // to triangle 0. The weights follow the corner order of quadTriangleCorners.
  if (o == 0) {
    if (s - t < 0.0f) {
      triangle = 1;
      weights[0] = 1.0f - t;
      weights[1] = s;
      weights[2] = t - s;
    } else {
      triangle = 0;
      weights[0] = t;
      weights[1] = 1.0f - s;
      weights[2] = s - t;
    }
  } else if (s + t >= 1.0f) {
    triangle = 0;
    weights[0] = 1.0f - s;
    weights[1] = 1.0f - t;
    weights[2] = s + t - 1.0f;
  } else {
    triangle = 1;
    weights[0] = s;
    weights[1] = t;
    weights[2] = 1.0f - s - t;
  }
  code |= triangle;
  quadLeafGridIndices(levels, code, grid);
}

void locateTriLeaf(int levels, const float barycentrics[3], int& code, float weights[3], int grid[3]) {
  float b0 = barycentrics[0], b1 = barycentrics[1], b2 = barycentrics[2];
  code = 0;
  // Each step turns the weights into those of the child holding the point, using the corner order
  // of triChildParams. One weight is taken as 1 minus the other two, so the sum stays 1 and
  // rounding does not build up over the levels.
  for (int p = levels - 1; p >= 0; --p) {
    int digit;
    if (b1 >= 0.5f) {
      digit = 1;
      const float n0 = 2.0f * b2, n1 = 1.0f - 2.0f * b2 - (2.0f * b1 - 1.0f), n2 = 2.0f * b1 - 1.0f;
      b0 = n0;
      b1 = n1;
      b2 = n2;
    } else if (b2 >= 0.5f) {
      digit = 2;
      b1 = 2.0f * b1;
      b2 = 2.0f * b2 - 1.0f;
      b0 = 1.0f - b1 - b2;
    } else if (b1 + b2 < 0.5f) {
      digit = 0;
      const float n1 = 2.0f * b2, n2 = 2.0f * b0 - 1.0f;
      b1 = n1;
      b2 = n2;
      b0 = 1.0f - b1 - b2;
    } else {
      // The middle child is what remains once no corner holds at least half the weight. For (0.4,
      // 0.3, 0.3) the new weights are 0.4, 0.4, 0.2 on the midpoints of corners 0-2, 0-1 and 1-2,
      // which add up to the same point.
      digit = 3;
      const float n1 = 1.0f - 2.0f * b2, n2 = 1.0f - 2.0f * b0;
      b1 = n1;
      b2 = n2;
      b0 = 1.0f - b1 - b2;
    }
    code = setDigit(code, p, digit);
  }
  weights[0] = b0;
  weights[1] = b1;
  weights[2] = b2;
  triLeafGridIndices(levels, code, grid);
}

}  // namespace NUtils
