// Edges, normals and corner rings of subdivision topologies.
#include "plugins/geometry/meshbase/subdivtopology.h"

#include <algorithm>
#include <cmath>

namespace NUtils {

namespace {

// The product of two floats is exact in double, so rounding starts at the subtraction. In float,
// the difference of two nearly equal products, as in a thin triangle, could lose most of its
// digits.
float crossComponent(float a1, float a2, float b1, float b2) {
  return float(double(a1) * double(b2) - double(a2) * double(b1));
}

void appendAll(CornerRing& to, const CornerRing& from) {
  const int start = to.count();
  to.setCount(start + from.count());
  for (int i = 0; i < from.count(); ++i) to[start + i] = from[i];
}

void reverse(CornerRing& ring) {
  for (int i = 0; i < ring.count() / 2; ++i) std::swap(ring[i], ring[ring.count() - 1 - i]);
}

// Needs an edge with two recorded faces: while just one face uses the edge, face[1] is -1 and
// would be returned as an index.
int otherFace(const TopologyEdge& e, int face) { return e.face[0] == face ? e.face[1] : e.face[0]; }

// Walks around centre b from slot s0 of face f0, turning by dir (2 or 1) at each face; true when
// the fan closes. A walk that goes round without meeting its start edge again (faces that do not
// form a fan) stops as open.
bool walk(const SubdivisionTopology& t, int f0, int s0, int dir, int b, CornerRing& out) {
  const int start = t.faces[size_t(f0)].edge[s0];
  const TopologyEdge& startEdge = t.edges[size_t(start)];
  int cur = f0, s = s0;
  for (int steps = 0; steps <= t.faceCount; ++steps) {
    const TopologyEdge& e = t.edges[size_t(t.faces[size_t(cur)].edge[s])];
    // A border edge and an edge of three or more faces end the fan alike, so the caller handles
    // both as a gap.
    if (e.faceCount != 2) return false;
    const int next = otherFace(e, cur);
    const int j = e.face[0] == cur ? e.slot[1] : e.slot[0];
    // Where neighbours wind alike, the next face runs the shared edge backwards. Begun on the edge
    // into b, the walk finds b at corner j, whose other edge is slot j + 2; begun on the edge out
    // of b, it finds b at corner j + 1, whose other edge is slot j + 1.
    const int s1 = (j + dir) % 3;
    const TopologyFace& nf = t.faces[size_t(next)];
    // Tested before anything is appended: the caller has already put the start edge's neighbour in
    // the ring, and it must not come twice.
    if (nf.edge[s1] == start) return true;
    // Looks for the edge opposite b. If it is invisible, the far corner of that quad goes in ahead
    // of the next edge neighbour. The starting face gets no such look, so a quad across its own
    // opposite edge adds nothing.
    for (int slot = 0; slot < 3; ++slot) {
      const TopologyEdge& q = t.edges[size_t(nf.edge[slot])];
      if (q.vertex[0] == b || q.vertex[1] == b || q.visible || q.faceCount < 2) continue;
      const TopologyFace& across = t.faces[size_t(otherFace(q, next))];
      for (int c = 0; c < 3; ++c) {
        if (across.vertex[c] != q.vertex[0] && across.vertex[c] != q.vertex[1]) {
          out.append({across.vertex[c], 0});
          break;
        }
      }
    }
    const TopologyEdge& g = t.edges[size_t(nf.edge[s1])];
    // Both g and the start edge end at b, so the end of g that lies on the start edge is b and the
    // other end is the new neighbour.
    const bool firstOnStart = g.vertex[0] == startEdge.vertex[0] || g.vertex[0] == startEdge.vertex[1];
    out.append({firstOnStart ? g.vertex[1] : g.vertex[0], g.visible});
    cur = next;
    s = s1;
  }
  return false;
}

}  // namespace

void SubdivisionTopology::computeNormals(VertexSet set) {
  const std::vector<Vector>& p = set == VertexSet::values ? values : secondValues;
  std::vector<Vector>& fn = set == VertexSet::values ? faceNormals : secondFaceNormals;
  std::vector<float>& fa = set == VertexSet::values ? faceAreas : secondFaceAreas;
  std::vector<Vector>& vn = set == VertexSet::values ? valueNormals : secondNormals;
  fn.resize(size_t(faceCount));
  fa.resize(size_t(faceCount));
  vn.resize(size_t(vertexCount));
  for (int f = 0; f < faceCount; ++f) {
    const int* v = faces[size_t(f)].vertex;
    const Vector& p0 = p[size_t(v[0])];
    const Vector& p1 = p[size_t(v[1])];
    const Vector& p2 = p[size_t(v[2])];
    const Vector e1(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
    const Vector e2(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
    const Vector n(crossComponent(e1.y, e1.z, e2.y, e2.z), crossComponent(e1.z, e1.x, e2.z, e2.x),
                   crossComponent(e1.x, e1.y, e2.x, e2.y));
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    fa[size_t(f)] = len;
    // A face without area gets a zero normal instead of a division by zero, and so adds nothing to
    // its corners below.
    fn[size_t(f)] = len == 0.0f ? Vector(0.0f, 0.0f, 0.0f) : Vector(n.x / len, n.y / len, n.z / len);
  }
  // The resize keeps the normals of an earlier run, which would otherwise be added into the new
  // sums.
  for (Vector& n : vn) n.makeZero();
  for (int f = 0; f < faceCount; ++f) {
    const float len = fa[size_t(f)];
    const Vector& n = fn[size_t(f)];
    for (int c = 0; c < 3; ++c) {
      Vector& to = vn[size_t(faces[size_t(f)].vertex[c])];
      // Multiplying by the length again weights each face by its area, so large triangles turn the
      // vertex normal more than slivers do.
      to.x += n.x * len;
      to.y += n.y * len;
      to.z += n.z * len;
    }
  }
  for (Vector& n : vn) {
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len != 0.0f) n = Vector(n.x / len, n.y / len, n.z / len);
  }
}

void SubdivisionTopology::buildEdges(bool reallocate) {
  edgeCount = 0;
  if (reallocate) edges.clear();
  auxArray.clear();
  auxArray.shrink_to_fit();
  auxCount = 0;
  // Three edges per face is the upper bound, so the array never grows while references into it are
  // held. A reused array may be longer; its entries from edgeCount on are leftovers and must not
  // be read.
  if (reallocate || edges.size() < size_t(3) * size_t(faceCount)) edges.resize(size_t(3) * size_t(faceCount));
  // Per vertex the head of a chain of edges keyed by their larger vertex.
  std::vector<int> head(size_t(vertexCount), -1);
  std::vector<int> key(size_t(3) * size_t(faceCount)), next(key.size()), edgeOf(key.size());
  int slots = 0;
  computeNormals(VertexSet::values);
  for (int f = 0; f < faceCount; ++f) {
    TopologyFace& face = faces[size_t(f)];
    for (int k = 0; k < 3; ++k) {
      const int a = face.vertex[k], b = face.vertex[(k + 1) % 3];
      // Sorting the ends lets (3, 0) in one face and (0, 3) in the next find the same edge.
      const int lo = std::min(a, b), hi = std::max(a, b);
      int s = head[size_t(lo)];
      while (s != -1 && key[size_t(s)] != hi) s = next[size_t(s)];
      const bool visible = face.edgeVisibility[k] > 0.0f;
      if (s != -1) {
        const int e = edgeOf[size_t(s)];
        TopologyEdge& edge = edges[size_t(e)];
        face.edge[k] = e;
        // The triples are added in each face's own slot order, not turned to match the shared
        // edge.
        for (int i = 0; i < 3; ++i) edge.averageVisibility[i] += face.edgeVisibility[i];
        edge.faceCount++;
        if (visible) edge.visible = 1;
        // A third or later face raises the count and the sums but is not recorded, so face, slot
        // and oppositeVertex keep describing the first two.
        if (edge.faceCount == 2) {
          edge.slot[1] = k;
          edge.face[1] = f;
          edge.oppositeVertex[1] = face.vertex[(k + 2) % 3];
        }
        continue;
      }
      const int e = edgeCount++;
      TopologyEdge& edge = edges[size_t(e)];
      face.edge[k] = e;
      edge.vertex[0] = a;
      edge.vertex[1] = b;
      for (int i = 0; i < 3; ++i) edge.averageVisibility[i] = face.edgeVisibility[i];
      edge.faceCount = 1;
      edge.face[0] = f;
      edge.slot[0] = k;
      edge.oppositeVertex[0] = face.vertex[(k + 2) % 3];
      edge.face[1] = edge.slot[1] = edge.oppositeVertex[1] = -1;
      edge.visible = visible ? 1 : 0;
      const int slot = slots++;
      next[size_t(slot)] = head[size_t(lo)];
      key[size_t(slot)] = hi;
      edgeOf[size_t(slot)] = e;
      head[size_t(lo)] = slot;
    }
  }
  for (int e = 0; e < edgeCount; ++e) {
    TopologyEdge& edge = edges[size_t(e)];
    for (float& v : edge.averageVisibility) v /= float(edge.faceCount);
  }
}

uint64_t SubdivisionTopology::getMemUsage() const {
  // An edge counts as 52 bytes, its size with padding. Edges are counted by edgeCount, so the
  // spare tail of the array stays out, as does the faces array.
  return 12 * uint64_t(values.size() + valueNormals.size() + secondValues.size() + secondNormals.size()) +
         12 * uint64_t(faceNormals.size() + secondFaceNormals.size()) +
         4 * uint64_t(faceAreas.size() + secondFaceAreas.size()) + 52 * uint64_t(edgeCount) +
         4 * uint64_t(auxArray.size());
}

void gatherTriangleRings(const SubdivisionTopology& t, int f, CornerRing rings[3], int cornerCodes[3]) {
  const TopologyFace& face = t.faces[size_t(f)];
  for (int k = 0; k < 3; ++k) {
    const int a = face.vertex[k], b = face.vertex[(k + 1) % 3], d = face.vertex[(k + 2) % 3];
    CornerRing& ring = rings[k];
    cornerCodes[k] = -1;
    ring.append({a, t.edges[size_t(face.edge[k])].visible});
    if (!walk(t, f, k, 2, b, ring)) {
      // The gap lies where the first walk stopped: the entry before this index is its last
      // neighbour, and the next one appended is the other boundary neighbour.
      cornerCodes[k] = ring.count();
      CornerRing other(8);
      walk(t, f, (k + 1) % 3, 1, b, other);
      // The second walk runs from d outwards to the gap, while the ring needs the order from the
      // gap back to d. A closed fan skips this branch, as its walk has already appended d.
      reverse(other);
      appendAll(ring, other);
      ring.append({d, t.edges[size_t(face.edge[(k + 1) % 3])].visible});
      other.freeMem();
    }
    ring.append({b, 0});
  }
}

}  // namespace NUtils
