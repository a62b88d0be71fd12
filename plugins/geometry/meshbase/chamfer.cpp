// Edge adjacency of the mesh and the rounded-edge normal.
#include <cmath>

#include "plugins/geometry/meshbase/edges.h"
#include "plugins/geometry/meshbase/meshinfo.h"

using namespace NUtils;

namespace {

// A vector no longer than 1e-12 comes back as it is, so a zero normal stays zero instead of
// turning into NaN.
Vector unitAbove(const Vector& v) {
  const float len = v.length();
  return len > 1e-12f ? v / len : v;
}

double dotd(const Vector& a, const Vector& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// The corner of face f that holds vertex v: 1 or 2 when those hold it, else 0.
int cornerOf(const int* faces, int f, int v) {
  if (faces[3 * f + 1] == v) return 1;
  if (faces[3 * f + 2] == v) return 2;
  return 0;
}

}  // namespace

void DefMeshInfo::makeEdgeData() {
  if (edgeDataReady.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(lockB);
  // Another thread may have built the tables while this one waited for the lock.
  if (edgeDataReady.load(std::memory_order_relaxed)) return;
  edgeTable = std::make_unique<EdgeTable>(
      buildEdgeTable(faces, numFaces, numVertices, [&](int f) { return faceValid(f); }));
  const std::vector<EdgeRecord>& edges = edgeTable->edges;
  // Counts go one slot to the right so that the running sum leaves each vertex's first index in
  // place. Edges (0,1) and (0,2) on three vertices count as 0,2,1,1 and sum to 0,2,3,4: vertex 0
  // owns entries 0 and 1, vertex 1 owns entry 2.
  vertexEdgeStart.assign(size_t(numVertices) + 1, 0);
  for (const EdgeRecord& e : edges) {
    vertexEdgeStart[size_t(e.v0) + 1]++;
    vertexEdgeStart[size_t(e.v1) + 1]++;
  }
  for (int v = 0; v < numVertices; ++v) vertexEdgeStart[size_t(v) + 1] += vertexEdgeStart[size_t(v)];
  vertexEdges.assign(edges.size() * 2, 0);
  // Write cursors, copied so that vertexEdgeStart keeps the starts.
  std::vector<int> fill(vertexEdgeStart.begin(), vertexEdgeStart.end() - 1);
  for (size_t i = 0; i < edges.size(); ++i) {
    vertexEdges[size_t(fill[size_t(edges[i].v0)]++)] = int(i);
    vertexEdges[size_t(fill[size_t(edges[i].v1)]++)] = int(i);
  }
  smoothEdges.resize(3 * numFaces);
  smoothEdges.clear();
  for (size_t i = 0; i < edges.size(); ++i) {
    const EdgeRecord& e = edges[i];
    if (e.faceCount < 2) continue;
    const Vector na = unitAbove(getVertexNormal(e.face0, cornerOf(faces, e.face0, e.v0), 0));
    const Vector nb = unitAbove(getVertexNormal(e.face1, cornerOf(faces, e.face1, e.v0), 0));
    // A cosine within 1e-4 of 1 is an angle below about 0.8 degrees; getChamferedNormal passes
    // over such edges.
    if (std::fabs(dotd(na, nb) - 1.0) < 1e-4) smoothEdges.set(int(i));
  }
  // Stored last: a thread that sees the flag through the acquire load also sees the finished
  // tables.
  edgeDataReady.store(true, std::memory_order_release);
}

bool DefMeshInfo::edgeBlend(const EdgeRecord& e, const Vector& p, float r, Vector& bent, float& t) {
  const Vector v0 = vertices[e.v0], v1 = vertices[e.v1];
  const Vector dir = v1 - v0;
  const Vector pn = unitAbove(dir);
  const float denom = float(dotd(pn, dir));
  // Written as a negation so that NaN is refused along with an edge of no length.
  if (!(std::fabs(denom) >= 1e-6f)) return false;
  const float lambda = float(dotd(pn, p - v0)) / denom;
  const Vector q = v0 + dir * lambda;
  // The test for lying between the ends runs on the edge's longest axis. Its product is in squared
  // units: with ends at 0 and 10, p at 10.00005 gives about -0.0005 and passes, p at 10.001 gives
  // about -0.01 and fails.
  int k = 0;
  for (int j = 1; j < 3; ++j) {
    if (std::fabs(dir[j]) > std::fabs(dir[k])) k = j;
  }
  if ((p[k] - v0[k]) * (v1[k] - p[k]) < -0.001f) return false;
  const float dist2 = (q - p).lengthSqr();
  if (dist2 > r * r) return false;
  t = std::sqrt(dist2) * (1.0f / r);

  const int* fc = faces;
  auto given = [&](int f, int v) { return unitAbove(getVertexNormal(f, cornerOf(fc, f, v), 0)); };
  const Vector na0 = given(e.face0, e.v0), na1 = given(e.face0, e.v1);
  const Vector nb0 = given(e.face1, e.v0), nb1 = given(e.face1, e.v1);
  const Vector* sn = smoothNormals();
  const Vector s0 = sn[e.v0], s1 = sn[e.v1];
  const float dA = (q - v0).length(), dB = (q - v1).length();
  const bool flatA = std::fabs(dotd(na0, na1) - 1.0) < double(0.001f);
  const bool flatB = std::fabs(dotd(nb0, nb1) - 1.0) < double(0.001f);
  const bool nearA = dA * dA < r * r, nearB = dB * dB < r * r;
  Vector ma, mb;
  // On a flat side each end's smooth normal is weighted by the distance to the other end, so at v0
  // (dA = 0) only s0 remains.
  if (nearA && nearB) {
    ma = flatA ? s1 * dA + s0 * dB : na0 * dB + na1 * dA;
    mb = flatB ? s1 * dA + s0 * dB : nb0 * dB + nb1 * dA;
  } else if (nearA && flatA && flatB) {
    // At v0 the direction is s0 and at dA = r it is the face's own normal, which joins up with the
    // branch for points far from both ends.
    ma = na0 * dA + s0 * (r - dA);
    mb = s0 * (r - dA) + nb0 * dA;
  } else if (nearB && flatA && flatB) {
    ma = na0 * dB + s1 * (r - dB);
    mb = s1 * (r - dB) + nb0 * dB;
  } else if (nearA || nearB) {
    ma = na0 * dB + na1 * dA;
    mb = nb0 * dB + nb1 * dA;
  } else {
    ma = flatA ? na0 : unitAbove(na0 * dB + na1 * dA);
    mb = flatB ? nb0 : unitAbove(nb0 * dB + nb1 * dA);
  }
  const Vector sum = unitAbove(ma) + unitAbove(mb);
  // The length 1 - t carries the edge's weight: 1 on the edge, 0 at distance r.
  bent = sum.length() > 1e-12f ? unitAbove(sum) * (1.0f - t) : sum;
  return true;
}

Vector DefMeshInfo::getChamferedNormal(int face, const Vector& weights, float r, int withFaceNormal) {
  if (!faceValid(face)) return Vector(0.0f, 0.0f, 0.0f);
  const Vector n0 = unitAbove(getInterpolatedNormal(face, weights));
  // A radius of zero (or less, or NaN) rounds nothing.
  if (!(r > 0.0f)) return n0;
  makeEdgeData();
  smoothNormals();
  const Vector p = getInterpolatedPoint(face, weights);
  Vector acc(0.0f, 0.0f, 0.0f);
  float w = 1.0f;
  int count = 0;
  bool taken[3] = {false, false, false};
  const std::vector<EdgeRecord>& edges = edgeTable->edges;
  for (int c = 0; c < 3; ++c) {
    const int v = faces[3 * face + c];
    for (int at = vertexEdgeStart[size_t(v)]; at < vertexEdgeStart[size_t(v) + 1]; ++at) {
      const int e = vertexEdges[size_t(at)];
      if (smoothEdges.get(e)) continue;
      bool skip = false;
      // An edge of this face is listed under two of its corners; taken lets it count once.
      for (int k = 0; k < 3; ++k) {
        if (edgeTable->faceEdges[size_t(3 * face + k)] == e) {
          if (taken[k]) skip = true;
          taken[k] = true;
        }
      }
      if (skip || edges[size_t(e)].faceCount < 2) continue;
      Vector bent;
      float t;
      if (!edgeBlend(edges[size_t(e)], p, r, bent, t)) continue;
      // With t of 0.5 and then 0.25 the edges weigh 0.5 * 0.25 = 0.125 and 0.75 * 0.5 = 0.375, and
      // w ends at 0.125 for the face normal. A point right on an edge (t = 0) wipes out the edges
      // blended before it.
      acc = acc * t + bent * w;
      w *= t;
      count++;
    }
  }
  Vector result = withFaceNormal ? acc + n0 * w : (count == 0 ? n0 : acc);
  return unitAbove(result);
}
