/*
 * Answers questions about one uvw channel of a mesh: the coordinate at a hit, its derivatives,
 * which uvw vertices lie on borders, and which face covers a given uvw. The channel reads face and
 * vertex arrays it does not own, and validate() marks the faces whose indices can be used. Vertex
 * derivatives, border bits and the uv tree are costly, so each is built by the first query that
 * needs it, behind its own ready flag and one shared mutex, and kept until clear().
 */
#include <cmath>

#include "plugins/geometry/meshbase/edges.h"
#include "plugins/geometry/meshbase/frames.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/geometry/meshbase/uvtree.h"

using namespace NUtils;

MapChannel::MapChannel() = default;

MapChannel::~MapChannel() { clear(); }

// A face passes when its three indices lie in 0 to vertexCount - 1. The result is a snapshot, so
// it has to be run again after the arrays or counts change.
void MapChannel::validate() {
  faceOK.assign(size_t(faceCount), 0);
  for (int f = 0; f < faceCount; ++f) {
    bool ok = true;
    for (int c = 0; c < 3; ++c) ok = ok && faces[3 * f + c] >= 0 && faces[3 * f + c] < vertexCount;
    faceOK[size_t(f)] = ok;
  }
}

void MapChannel::getUVW(Vector& result, const NyraContext& rc) {
  const int f = rc.isData.faceIndex;
  if (!faceValid(f)) {
    result = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  const float* w = rc.isData.weights;
  const int* i = faces + 3 * f;
  result = vertices[i[0]] * w[0] + vertices[i[1]] * w[1] + vertices[i[2]] * w[2];
}

float MapChannel::getLastVertexWeight(const NyraContext& rc) {
  const int f = rc.isData.faceIndex;
  if (f < 0 || f >= faceCount) return 0.0f;
  float sum = 0.0f;
  for (int c = 0; c < 3; ++c) {
    if (faces[3 * f + c] == vertexCount - 1) sum += rc.isData.weights[c];
  }
  return sum;
}

// For an invalid face result is left as it was, so the caller must zero it first.
void MapChannel::flatDerivative(int f, const DefMeshInfo& mesh, Vector result[3]) const {
  if (!faceValid(f) || !mesh.faceValid(f)) return;
  const int* t = faces + 3 * f;
  computeTriangleFrameTransform(mesh.vertex(f, 0), mesh.vertex(f, 1), mesh.vertex(f, 2), vertices[t[0]],
                                vertices[t[1]], vertices[t[2]], result);
}

// Averages the frames of the faces around each uvw vertex, each face counting equally whatever its
// size. The array holds three vectors per vertex, at 3 * i + k. With no data it stays empty, which
// the readers test for.
void MapChannel::buildVertexDerivatives(const DefMeshInfo& mesh) {
  if (!vertices || !faces || vertexCount <= 0 || faceCount <= 0) return;
  std::vector<Vector> sum(size_t(vertexCount) * 3, Vector(0.0f, 0.0f, 0.0f));
  std::vector<int> count(size_t(vertexCount), 0);
  for (int f = 0; f < faceCount; ++f) {
    if (!mesh.faceValid(f)) continue;
    Vector j[3];
    const Vector zero(0.0f, 0.0f, 0.0f);
    // A uvw index outside the list reads as the origin; it is not accumulated below.
    auto uvw = [&](int c) {
      const int i = faces[3 * f + c];
      return i >= 0 && i < vertexCount ? vertices[i] : zero;
    };
    if (!computeTriangleFrameTransform(mesh.vertex(f, 0), mesh.vertex(f, 1), mesh.vertex(f, 2), uvw(0), uvw(1), uvw(2),
                                       j))
      continue;
    for (int c = 0; c < 3; ++c) {
      const int i = faces[3 * f + c];
      if (i < 0 || i >= vertexCount) continue;
      for (int k = 0; k < 3; ++k) sum[size_t(3 * i + k)] += j[k];
      count[size_t(i)]++;
    }
  }
  for (int i = 0; i < vertexCount; ++i) {
    if (count[size_t(i)] == 0) continue;
    for (int k = 0; k < 3; ++k) sum[size_t(3 * i + k)] /= float(count[size_t(i)]);
  }
  // Stored only when complete; vertices that no usable face touches keep zero vectors.
  vertexDerivs = std::move(sum);
}

namespace {
// Runs build once, however many threads ask. The release store pairs with the acquire load, so a
// thread that sees the flag set also sees the finished data; the second check catches a thread
// that waited while another built. If build throws, the flag stays 0 and the next call tries
// again. A build must not start another one on the same mutex, as std::mutex is not recursive.
template <class F>
void buildOnce(std::atomic<int>& ready, std::mutex& lock, F build) {
  if (ready.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(lock);
  if (ready.load(std::memory_order_relaxed)) return;
  build();
  ready.store(1, std::memory_order_release);
}
}  // namespace

void MapChannel::getVertexDerivatives(int face, int corner, Vector result[3], const DefMeshInfo& mesh) {
  buildOnce(vertexDerivsReady, lock_, [&] { buildVertexDerivatives(mesh); });
  for (int k = 0; k < 3; ++k) result[k] = Vector(0.0f, 0.0f, 0.0f);
  if (face < 0 || face >= faceCount || corner < 0 || corner > 2 || vertexDerivs.empty()) return;
  const int i = faces[3 * face + corner];
  if (i < 0 || i >= vertexCount) return;
  for (int k = 0; k < 3; ++k) result[k] = vertexDerivs[size_t(3 * i + k)];
}

void MapChannel::getDerivatives(const NyraContext& rc, Vector result[3], const DefMeshInfo& mesh) {
  for (int k = 0; k < 3; ++k) result[k] = Vector(0.0f, 0.0f, 0.0f);
  const unsigned flags = unsigned(rc.rayFlags);
  // Bit 31 of the ray flags forces flat derivatives and wins over bit 30, which forces smooth
  // ones; with neither set the channel's own setting decides.
  const bool smooth = !(flags & 0x80000000u) && ((flags & 0x40000000u) || smoothDerivs);
  const int f = rc.isData.faceIndex;
  if (smooth) {
    buildOnce(vertexDerivsReady, lock_, [&] { buildVertexDerivatives(mesh); });
    if (!faceValid(f) || vertexDerivs.empty()) return;
    const float* w = rc.isData.weights;
    for (int c = 0; c < 3; ++c) {
      const int i = faces[3 * f + c];
      for (int k = 0; k < 3; ++k) result[k] += vertexDerivs[size_t(3 * i + k)] * w[c];
    }
  } else {
    flatDerivative(f, mesh, result);
  }
}

// Packs the derivatives as the matrix and the uvw at the hit as the offset.
void MapChannel::getUVWTransform(const NyraContext& rc, Transform& result, const DefMeshInfo& mesh) {
  Vector d[3];
  getDerivatives(rc, d, mesh);
  result.m = Matrix(d[0], d[1], d[2]);
  getUVW(result.offs, rc);
}

// Resets the ready flags along with the data, so the next query builds anew. The face and vertex
// arrays are only let go, not freed. No lock is taken, so no query may run at the same time.
void MapChannel::clear() {
  faces = nullptr;
  vertices = nullptr;
  vertexDerivs.clear();
  vertexDerivsReady.store(0);
  smoothable.bytes.clear();
  smoothable.bitCount = 0;
  smoothableReady.store(0);
  uvTree.reset();
  uvTreeReady.store(0);
}

// Vertices start out set, and those on a uvw edge with fewer than two faces are cleared. Two
// triangles joined by a diagonal thus lose all four vertices, as each touches an outer edge. The
// first call's includeGeometryBorders shapes the bits kept for later calls.
const BitArray* MapChannel::getBorderVertices(const DefMeshInfo& mesh, int includeGeometryBorders) {
  buildOnce(smoothableReady, lock_, [&] {
    smoothable.resize(vertexCount);
    smoothable.fill();
    if (!faces || faceCount <= 0) return;
    const EdgeTable uv = buildEdgeTable(faces, faceCount, vertexCount, [&](int f) { return faceValid(f); });
    for (const EdgeRecord& e : uv.edges) {
      if (e.faceCount < 2) {
        smoothable.reset(e.v0);
        smoothable.reset(e.v1);
      }
    }
    if (!includeGeometryBorders) return;
    DefMeshInfo& m = const_cast<DefMeshInfo&>(mesh);
    const EdgeTable geo = buildEdgeTable(m.getFaces(), m.getNumFaces(), m.getNumVertices(),
                                         [&](int f) { return mesh.faceValid(f); });
    for (const EdgeRecord& e : geo.edges) {
      // Corners on the open edges of the mesh itself are set again. The edge comes from the
      // geometry's faces but its face and side index the uvw faces, so both must list corners in
      // the same order; side 2 joins corners 2 and 0.
      if (e.faceCount >= 2 || !faceValid(e.face0)) continue;
      smoothable.set(faces[3 * e.face0 + e.side0]);
      smoothable.set(faces[3 * e.face0 + (e.side0 + 1) % 3]);
    }
  });
  return &smoothable;
}

int MapChannel::invertMapping(const Vector& uvw, Vector& weights, float radius) {
  buildOnce(uvTreeReady, lock_, [&] {
    auto tree = std::make_unique<UVTree>();
    for (int f = faceCount - 1; f >= 0; --f) {
      if (!faceValid(f)) continue;
      float c[3][3];
      for (int k = 0; k < 3; ++k) {
        const Vector& t = vertices[faces[3 * f + k]];
        c[k][0] = 128.0f * t.x;
        c[k][1] = 128.0f - 128.0f * t.y;
        c[k][2] = 0.0f;
      }
      const float e1[2] = {c[1][0] - c[0][0], c[1][1] - c[0][1]};
      const float e2[2] = {c[2][0] - c[0][0], c[2][1] - c[0][1]};
      const float nz = e1[0] * e2[1] - e1[1] * e2[0];
      // Written as a negated >= so that a NaN area is rejected together with a near-zero one.
      if (!(std::fabs(nz) >= 1e-12f)) continue;
      // Faces of negative winding are moved 1/256 towards the start of the lookup ray, which
      // separates them from the others where the two overlap.
      if (nz < 0.0f) c[0][2] = c[1][2] = c[2][2] = -0.00390625f;
      TexFace face;
      face.set(c[0], c[1], c[2], f);
      const double len =
          std::sqrt(face.normal[0] * face.normal[0] + face.normal[1] * face.normal[1] + face.normal[2] * face.normal[2]);
      if (!std::isfinite(len) || len < 1e-12) continue;
      *tree->faces.append() = face;
    }
    tree->multiThreaded = 0;
    tree->build(nullptr, nullptr, 0);
    uvTree = std::move(tree);
  });
  if (!uvTree) return -1;
  if (uvTree->faces.count() > 0) {
    const double o[3] = {128.0 * double(uvw.x), 128.0 * double(uvw.y), -12.8};
    const float d[3] = {0.0f, 0.0f, 1.0f};
    float a = 0.0f, b = 0.0f;
    const int face = uvTree->intersect(o, d, 0.0, 51.2, a, b);
    if (face >= 0) {
      // The tree returns the weights of corners 1 and 2; corner 0 gets the rest.
      weights = Vector(1.0f - a - b, a, b);
      return face;
    }
  }
  // When no face is met, the nearest one within the radius is taken, with the radius scaled by 128
  // like the coordinates. If that finds none, the weights stay unchanged and the negative result
  // is returned.
  const float p[3] = {128.0f * uvw.x, 128.0f * uvw.y, 0.0f};
  float w[3];
  const int face = uvTree->nearest(p, 128.0f * radius, w);
  if (face >= 0) weights = Vector(w[0], w[1], w[2]);
  return face;
}

