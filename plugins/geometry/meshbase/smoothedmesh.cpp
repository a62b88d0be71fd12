/*
 * Turns triangle meshes into smooth, optionally displaced surfaces that are tessellated on demand.
 * A SmoothedMeshPrimitive starts as a padded bounding box; expanding it builds the subdivision
 * topology, chooses a level for each edge and creates one SmoothedTriangle per quad or lone
 * triangle. Such a face gets its box at once and its leaf triangles when it is expanded in turn. A
 * hit on a leaf is led back through the leaf's owner to the face, which supplies the normal and
 * the mesh weights. Positions and uvw records are filled at the first query under a lock and
 * published through atomic marks, so the order of those writes matters.
 */
#include "plugins/geometry/meshbase/smoothedmesh.h"

#include "plugins/geometry/meshbase/frames.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace NUtils {

namespace {

// The products are formed in double and narrowed at the end, which limits the cancellation between
// nearly parallel edges.
Vector crossD(const Vector& a, const Vector& b) {
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

Vector unitAbove(const Vector& n, float tiny) {
  const float len = n.length();
  return len >= tiny ? n / len : n;
}

bool finiteVector(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// An index outside the ring is ignored, so callers may pass a computed position such as count - 2
// for a short ring.
void removeEntry(CornerRing& ring, int index) {
  const int n = ring.count();
  if (index < 0 || index >= n) return;
  for (int i = index; i + 1 < n; ++i) ring[i] = ring[i + 1];
  ring.setCount(n - 1);
}

// Counts what the rings have allocated, not how many entries they use.
int ringBytes(const CornerRing* rings, int n) {
  int bytes = 0;
  for (int i = 0; i < n; ++i) bytes += 8 * rings[i].capacity();
  return bytes;
}

// The two overloads let the templates start either kind of box with one call; the static one has
// no use for the times.
void emptyBox(StaticBox& b, float, float) { b = StaticBox(); }
void emptyBox(MovingBox& b, float t0, float t1) {
  b = MovingBox();
  b.tmin = t0;
  b.tmax = t1;
}
void translateBox(StaticBox& b, const Vector& o) {
  // A box that has not been grown has no position to move and stays as it is.
  if (!b.isValid()) return;
  for (int k = 0; k < 3; ++k) {
    b.pmin[k] += (&o.x)[k];
    b.pmax[k] += (&o.x)[k];
  }
}
// A constant offset does not change the velocity, so moving the base is enough.
void translateBox(MovingBox& b, const Vector& o) { translateBox(b.base, o); }

// The box grown by r on every side.
void padBox(StaticBox& b, float r) {
  // Written as a negated comparison so that a NaN radius leaves the box alone too.
  if (!b.isValid() || !(r > 0.0f)) return;
  for (int k = 0; k < 3; ++k) {
    b.pmin[k] -= r;
    b.pmax[k] += r;
  }
}

// The mapping of the tessellation's face parameters (x, s, t).
void mapParam(const FaceMapping& m, const Vector& param, int& triangle, float w[3]) { m.map(param.y, param.z, triangle, w); }

template <class Tri>
constexpr bool kMoving = std::is_same_v<Tri, MovingTriangle>;

}  // namespace

void FaceMapping::map(float s, float t, int& meshTriangle, float w[3]) const {
  if (!isQuad) {
    meshTriangle = triangle;
    w[0] = 1.0f - s - t;
    w[1] = s;
    w[2] = t;
    return;
  }
  // A point on the diagonal goes to t1. Its third weight is 0 in either triangle, so the choice
  // does not move the point.
  if (s + t <= 1.0f) {
    meshTriangle = t1;
    w[k1] = s;
    w[(k1 + 1) % 3] = t;
    w[(k1 + 2) % 3] = 1.0f - s - t;
  } else {
    meshTriangle = t0;
    w[k0] = 1.0f - s;
    w[(k0 + 1) % 3] = 1.0f - t;
    w[(k0 + 2) % 3] = s + t - 1.0f;
  }
}

// Undoes map() for quads. Two weights are enough because the three add up to 1: 0.25 and 0.5 from
// slot k0 of t0 give back (0.75, 0.5). Any triangle other than t0 is taken to be t1.
void FaceMapping::inverse(int meshTriangle, const float w[3], float& s, float& t) const {
  if (meshTriangle == t0) {
    s = 1.0f - w[k0];
    t = 1.0f - w[(k0 + 1) % 3];
  } else {
    s = w[k1];
    t = w[(k1 + 1) % 3];
  }
}

// A hidden edge is read as the diagonal of a quad, so the passes below keep a hidden edge just
// where exactly one quad can be formed on that side. Visibility is handed to the edge builder as a
// sign, and a null mesh gives a topology without faces.
void buildSmoothTopology(const int* faceVertices, MeshInfo* mesh, SubdivisionTopology& t) {
  t.faceCount = mesh ? mesh->getNumFaces() : 0;
  t.faces.assign(size_t(t.faceCount), TopologyFace{});
  for (int f = 0; f < t.faceCount; ++f) {
    TopologyFace& face = t.faces[size_t(f)];
    for (int k = 0; k < 3; ++k) {
      face.vertex[k] = faceVertices[3 * f + k];
      face.edge[k] = -1;
      face.edgeVisibility[k] = mesh->isEdgeVisible(f, k) ? 1.0f : -1.0f;
    }
  }
  t.buildEdges(true);
  for (int f = 0; f < t.faceCount; ++f) {
    const TopologyFace& face = t.faces[size_t(f)];
    int hidden = 0;
    for (int k = 0; k < 3; ++k) {
      if (face.edge[k] >= 0 && !t.edges[size_t(face.edge[k])].visible) ++hidden;
    }
    // A face with two or three hidden edges would belong to several quads at once. Showing its
    // edges leaves each face with at most one hidden edge.
    if (hidden < 2) continue;
    for (int k = 0; k < 3; ++k) {
      if (face.edge[k] >= 0) t.edges[size_t(face.edge[k])].visible = 1;
    }
  }
  // A quad needs a face on both sides, so border edges become visible. Code that walks the hidden
  // edges later relies on this and reads both faces without a check.
  for (TopologyEdge& e : t.edges) {
    if (e.faceCount < 2) e.visible = 1;
  }
}

// Gives the smallest k with 2^k >= subdivs, up to the maximum level: 2 gives 1, 5 gives 3 because
// 4 is too few and 8 is enough. The shift is done in 64 bits so that a count near the int limit
// cannot overflow it.
int subdivLevel(int subdivs) {
  if (subdivs < 2) return 0;
  int k = 1;
  while (k < kMaxSubdivLevel && (int64_t(1) << k) < int64_t(subdivs)) ++k;
  return k;
}

// Removes the part of v along n and stretches the rest back to the old length. With v = (3, 0, 4)
// and n = (0, 0, 1) the rest is (3, 0, 0) and the result (5, 0, 0). The normal is expected to have
// about unit length.
Vector projectToPlane(const Vector& v, const Vector& n) {
  const float L = v.length();
  if (L == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  const float d = float(double(v.x) * n.x + double(v.y) * n.y + double(v.z) * n.z);
  const Vector r = v - n * d;
  const float rl = r.length();
  // v along n has no direction in the plane.
  if (!(rl > L * 1e-7f) || !std::isfinite(rl)) return Vector(0.0f, 0.0f, 0.0f);
  return r * (L / rl);
}

// ---- Tessellation callbacks ----

namespace {

// Supplies displacement to the tessellator by evaluating the face's displacement at each parameter
// and passing on its z part, the signed amount along the normal. Without displacement the output
// entries are left untouched.
template <class Tri, class Box>
class FaceCallback : public DrawCallback {
 public:
  FaceCallback(SmoothedTriangle<Tri, Box>* face, int key, bool displaced) : face(face), key(key), displaced(displaced) {}
  void getDisplacement(int count, const PointPair*, const PointPair*, const PointPair*, const Vector* params,
                       Displacement* out) override {
    if (!displaced || !face->displacement) return;
    for (int i = 0; i < count; ++i) out[i].displacement = face->displacementAt(params[i], key).z;
  }
  SmoothedTriangle<Tri, Box>* face;
  int key;
  bool displaced;
};

// Makes the leaf triangles of an expanded face and stores the normals of the grid vertices they
// touch.
template <class Tri, class Box>
class TriCallback final : public FaceCallback<Tri, Box> {
 public:
  using FaceCallback<Tri, Box>::FaceCallback;
  void drawTriangle(const PointPair values[3], const PointPair dU[3], const PointPair dV[3], const Vector*,
                    int k) override {
    auto* f = this->face;
    // The tessellation runs relative to the topology's origin; the origin is added here because
    // leaves are stored in world space.
    const Vector& o = f->topology->origin;
    if constexpr (kMoving<Tri>) {
      MovingTriangle* t = newMovingTriangle(f->triangles, f, f->firstSubId + k);
      Vector s[3], e[3];
      for (int i = 0; i < 3; ++i) {
        s[i] = values[i].value + o;
        e[i] = values[i].second + o;
      }
      t->set(s, e, f->t0, f->t1);
    } else {
      StaticTriangle* t = newStaticTriangle(f->triangles, f, f->firstSubId + k);
      for (int i = 0; i < 3; ++i) t->p[i] = values[i].value + o;
    }
    ++count;
    // The largest leaf index decides how many ids the face reserves after its first tessellation.
    maxIndex = std::max(maxIndex, k);
    Vector c[3];
    int grid[3];
    f->leafCorners(k, c, grid);
    for (int i = 0; i < 3; ++i) {
      // The normal comes from the two surface derivatives. A vertex shared by several leaves is
      // written again by each of them. A cross product shorter than 1e-6 is kept unscaled rather
      // than blown up to unit length.
      f->normals[size_t(grid[i])] = unitAbove(crossD(dU[i].value, dV[i].value), 1e-6f);
      if (f->endNormals) f->endNormals[size_t(grid[i])] = unitAbove(crossD(dU[i].second, dV[i].second), 1e-6f);
    }
  }
  int maxIndex = 0;
  int count = 0;
};

// Bounds the face by running the full tessellation without storing triangles, so the box includes
// the displacement.
template <class Tri, class Box>
class BoxCallback final : public FaceCallback<Tri, Box> {
 public:
  BoxCallback(SmoothedTriangle<Tri, Box>* face, int key, Box* box) : FaceCallback<Tri, Box>(face, key, true), box(box) {}
  void drawTriangle(const PointPair values[3], const PointPair*, const PointPair*, const Vector*, int) override {
    for (int i = 0; i < 3; ++i) {
      if constexpr (kMoving<Tri>) {
        const float t0 = this->face->t0, t1 = this->face->t1;
        // A moving box is a base plus velocity times time, so each vertex is carried back to time
        // 0. For x going from 2 at time 0.5 to 3 at time 1 the velocity is 2 and the base 1, which
        // gives 2 and 3 again at the two ends. The interval must not be empty.
        const Vector v = (values[i].second - values[i].value) / (t1 - t0);
        const Vector b = values[i].value - v * t0;
        box->base.grow(&b.x);
        box->velocity.grow(&v.x);
      } else {
        box->grow(&values[i].value.x);
      }
    }
  }
  Box* box;
};

// Records the undisplaced positions of one sub-triangle's vertices that have none yet, each
// published by its mark after its values.
template <class Tri, class Box>
class NormalFinder final : public DrawCallback {
 public:
  // The caller holds the face's fill lock while this runs; the three grid indices name the corners
  // of the one leaf that is tessellated.
  NormalFinder(SmoothedTriangle<Tri, Box>* face, const int* grid) : face(face), grid(grid) {}
  void drawTriangle(const PointPair values[3], const PointPair*, const PointPair*, const Vector*, int) override {
    for (int i = 0; i < 3; ++i) {
      const size_t v = size_t(grid[i]);
      // Relaxed order is enough here, as writers exclude each other through the lock. Skipping
      // marked vertices matters because other threads may be reading them without the lock.
      if (face->positionKnown[v].load(std::memory_order_relaxed)) continue;
      face->positions[v] = values[i].value;
      if (face->endPositions) face->endPositions[v] = values[i].second;
      face->positionKnown[v].store(1, std::memory_order_release);
    }
  }
  // Has to stay empty. Besides giving the undisplaced surface, it keeps displacement code from
  // running under the fill lock, where a call back into getUVW would lock the same non-recursive
  // mutex again.
  void getDisplacement(int, const PointPair*, const PointPair*, const PointPair*, const Vector*, Displacement*) override {}
  SmoothedTriangle<Tri, Box>* face;
  const int* grid;
};

// Records the uvw and its derivative by the surface position at one sub-triangle's vertices of a
// channel.
template <class Tri, class Box>
class UVWFinder final : public DrawCallback {
 public:
  using Record = typename SmoothedTriangle<Tri, Box>::UVWRecord;
  UVWFinder(Record* records, std::atomic<uint8_t>* done, const int* grid) : records(records), done(done), grid(grid) {}
  void drawTriangle(const PointPair values[3], const PointPair dU[3], const PointPair dV[3], const Vector*,
                    int) override {
    for (int i = 0; i < 3; ++i) {
      const int v = grid[i];
      if (done[v].load(std::memory_order_relaxed)) continue;
      Record& r = records[v];
      r.uvw = values[i].value;
      // In a channel's topology the values are uvw and the second values are surface positions, so
      // the two pairs of derivatives give uvw by position. Where no such frame exists the
      // derivatives are set to zero and the uvw is kept.
      if (!computeEdgeFrameTransform(dU[i].second, dV[i].second, dU[i].value, dV[i].value, r.dUVWdP)) {
        for (Vector& c : r.dUVWdP) c = Vector(0.0f, 0.0f, 0.0f);
      }
      done[v].store(1, std::memory_order_release);
    }
  }
  void getDisplacement(int, const PointPair*, const PointPair*, const PointPair*, const Vector*, Displacement*) override {}
  Record* records;
  std::atomic<uint8_t>* done;
  const int* grid;
};

}  // namespace

// ---- SmoothedTriangle ----

template <class Tri, class Box>
SmoothedTriangle<Tri, Box>::~SmoothedTriangle() {
  // A face destroyed while expanded gives its leaf triangles back.
  for (Tri* t = triangles.head; t;) {
    // The next pointer is read before the leaf that holds it is deleted.
    Tri* next = t->next;
    delete t;
    t = next;
  }
  triangles = {};
}

template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::getTypeCode() {
  return kMoving<Tri> ? 8193 : 8192;
}

// Collects the neighbourhood rings that the tessellator needs at the face's corners. The index is
// a face for a triangle but an edge, the diagonal, for a quad. A first code of -100 marks a face
// that makes no geometry, and tessellate() returns at once on it.
template <class Tri, class Box>
void SmoothedTriangle<Tri, Box>::gatherCornerRings(const SubdivisionTopology& topo, int face, CornerRing out[4],
                                                   int codes[4]) const {
  for (int i = 0; i < 4; ++i) {
    out[i] = CornerRing(8);
    codes[i] = 0;
  }
  // A face whose three vertices are one and the same counts as degenerate; buildLocalMesh marks
  // unusable faces in this way.
  auto degenerateFace = [&](int f) {
    if (f < 0 || f >= topo.faceCount) return true;
    const int* v = topo.faces[size_t(f)].vertex;
    return v[0] == v[1] && v[1] == v[2];
  };
  if (!isQuad) {
    if (degenerateFace(face)) {
      codes[0] = -100;
      return;
    }
    gatherTriangleRings(topo, face, out, codes);
    return;
  }
  if (face < 0 || face >= topo.edgeCount) {
    codes[0] = -100;
    return;
  }
  const TopologyEdge& e = topo.edges[size_t(face)];
  const int f0 = e.face[0], k0 = e.slot[0], f1 = e.face[1], k1 = e.slot[1];
  if (degenerateFace(f0) || degenerateFace(f1)) {
    codes[0] = -100;
    return;
  }
  CornerRing r0[3] = {CornerRing(8), CornerRing(8), CornerRing(8)};
  CornerRing r1[3] = {CornerRing(8), CornerRing(8), CornerRing(8)};
  int c0[3], c1[3];
  gatherTriangleRings(topo, f0, r0, c0);
  gatherTriangleRings(topo, f1, r1, c1);
  for (int j = 0; j < 3; ++j) {
    const int c = (k0 + j) % 3;
    if (j == 0) {
      removeEntry(r0[c], 0);
      if (c0[c] != -1) --c0[c];
    } else if (j == 2) {
      removeEntry(r0[c], r0[c].count() - 2);
    }
    out[j] = r0[c];
    codes[j] = c0[c];
  }
  out[3] = r1[(k1 + 1) % 3];
  codes[3] = c1[(k1 + 1) % 3];
}

template <class Tri, class Box>
void SmoothedTriangle<Tri, Box>::tessellate(DrawCallback* callback, const SubdivisionTopology& topo,
                                            const CornerRing* ringSet, const int* codes, const Vector* secondValues,
                                            int target, const BitArray* smoothing) const {
  if (codes[0] == -100) return;
  if (isQuad) {
    tessellateQuad(topo, edgeLevels, callback, ringSet, codes, secondValues, target, smoothing);
  } else {
    tessellateTriangle(topo, edgeLevels, callback, ringSet, codes, secondValues, target, smoothing);
  }
}

template <class Tri, class Box>
void SmoothedTriangle<Tri, Box>::leafCorners(int k, Vector c[3], int grid[3]) const {
  if (isQuad) {
    quadLeafParams(level, k, c);
    quadLeafGridIndices(level, k, grid);
  } else {
    triLeafParams(level, k, c);
    triLeafGridIndices(level, k, grid);
  }
}

// Translates the face parameter into a mesh triangle and its weights before asking the
// displacement function. The z part takes the sign set for mirrored instances; without a function
// the result is zero.
template <class Tri, class Box>
Vector SmoothedTriangle<Tri, Box>::displacementAt(const Vector& param, int key) {
  int triangle = 0;
  float w[3];
  mapParam(mapping, param, triangle, w);
  Vector out(0.0f, 0.0f, 0.0f);
  if (!displacement) return out;
  displacement->getDisplacement(out, key, triangle, w, nullptr, this);
  out.z *= displacementSign;
  return out;
}

// Records the face's inputs, gathers its rings and computes its box. The pointers are kept, not
// copied, so the topologies and the end vertices must stay in place as long as the face lives.
// Quads read four edge counts, triangles three.
template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::init(bool quad, const int edgeSubdivs[], const SubdivisionTopology* topo, int face,
                                     int channels, StaticSmoothedDisplacementFunc* disp, int key,
                                     RayTreePrimitive* target, int renderId, const Vector* ends, float ta, float tb,
                                     const SubdivisionTopology* channelTopos) {
  firstSubId = -1;
  this->owner = target;
  this->id = renderId;
  isQuad = quad;
  t0 = ta;
  t1 = tb;
  endVertices = ends;
  displacement = disp;
  topology = topo;
  faceIndex = face;
  channelCount = channels;
  channelTopologies = channelTopos;
  mapping = FaceMapping();
  mapping.isQuad = quad;
  if (quad) {
    const TopologyEdge& e = topo->edges[size_t(face)];
    mapping.t0 = e.face[0];
    mapping.k0 = e.slot[0];
    mapping.t1 = e.face[1];
    mapping.k1 = e.slot[1];
  } else {
    mapping.triangle = face;
  }
  const int n = quad ? 4 : 3;
  level = 0;
  for (int i = 0; i < 4; ++i) edgeLevels[i] = 0;
  for (int i = 0; i < n; ++i) {
    edgeLevels[i] = subdivLevel(edgeSubdivs[i]);
    // The finest edge sets the level of the whole face, while each edge keeps its own level for
    // the tessellator.
    level = std::max(level, edgeLevels[i]);
  }
  gatherCornerRings(*topo, face, rings, cornerCodes);
  int bytes = ringBytes(rings, 4);
  // The uvw caches must exist before the box is computed, because the displacement function
  // receives this face and may ask it for uvw.
  if (displacement) bytes += ensureChannelCaches();
  emptyBox(bbox, t0, t1);
  BoxCallback<Tri, Box> cb(this, key, &bbox);
  tessellate(&cb, *topo, rings, cornerCodes, kMoving<Tri> ? endVertices : nullptr, -1, nullptr);
  translateBox(bbox, topo->origin);
  return bytes;
}

// Prepares, for each channel, one record and one mark per grid vertex plus the channel's own
// corner rings. The records stay empty until getUVW needs them. Repeated calls return 0 and keep
// what is there.
template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::ensureChannelCaches() {
  if (channelsReady || channelCount <= 0 || degenerate()) return 0;
  const int V = vertexCount();
  const int m = channelCount;
  channelCache.clear();
  channelDone.clear();
  channelRings.clear();
  channelRings.resize(size_t(m));
  channelCornerCodes.assign(size_t(m), std::array<int, 4>{0, 0, 0, 0});
  int bytes = 0;
  for (int c = 0; c < m; ++c) {
    channelCache.emplace_back(new UVWRecord[size_t(V)]);
    auto* done = new std::atomic<uint8_t>[size_t(V)];
    for (int i = 0; i < V; ++i) done[i].store(0, std::memory_order_relaxed);
    channelDone.emplace_back(done);
    bytes += V * int(sizeof(UVWRecord) + 1);
    const SubdivisionTopology& ct = channelTopologies[c];
    int channelFace = faceIndex;
    if (isQuad) {
      // A channel numbers its edges independently of the mesh, since a seam splits them. The
      // quad's edge is therefore looked up through the face and slot both topologies share.
      channelFace = mapping.t0 >= 0 && mapping.t0 < ct.faceCount ? ct.faces[size_t(mapping.t0)].edge[mapping.k0] : -1;
      // The channel's own edge must join the same two faces, else the channel has no quad here.
      if (channelFace >= 0) {
        const TopologyEdge& e = ct.edges[size_t(channelFace)];
        if (e.faceCount < 2 || e.face[0] != mapping.t0 || e.face[1] != mapping.t1) channelFace = -1;
      }
    }
    auto& r = channelRings[size_t(c)];
    auto& codes = channelCornerCodes[size_t(c)];
    if (channelFace < 0 || (!isQuad && channelFace >= ct.faceCount)) {
      for (auto& ring : r) ring = CornerRing(8);
      codes = {-100, 0, 0, 0};
      continue;
    }
    // The channel topology shares the mesh's faces, so its quads are the mesh's.
    gatherCornerRings(ct, channelFace, r.data(), codes.data());
    bytes += ringBytes(r.data(), 4);
  }
  // Set last, once every channel has its entry; getUVW answers zero until then.
  channelsReady = true;
  return bytes;
}

// The sizes are added up before clearing, because the ring capacities are read from the rings
// themselves.
template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::freeChannelCaches() {
  if (!channelsReady) return 0;
  int bytes = 0;
  const int V = vertexCount();
  for (size_t c = 0; c < channelCache.size(); ++c) bytes += V * int(sizeof(UVWRecord) + 1);
  for (auto& r : channelRings) bytes += ringBytes(r.data(), 4);
  channelCache.clear();
  channelDone.clear();
  channelRings.clear();
  channelCornerCodes.clear();
  channelsReady = false;
  return bytes;
}

// Creates the leaves and registers them with the ray caster, returning the memory taken. Normals
// are filled during this pass. Undisplaced positions get room and cleared marks here and are
// filled by smoothNormal.
template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::expand(DynamicRaycaster<Box>* registry, int key) {
  if (degenerate()) {
    subCount = 0;
    return 0;
  }
  const int V = vertexCount();
  const int sets = endVertices ? 2 : 1;
  normals.reset(new Vector[size_t(V)]);
  if (endVertices) endNormals.reset(new Vector[size_t(V)]);
  int bytes = 12 * V * sets;
  if (displacement) {
    positionKnown.reset(new std::atomic<uint8_t>[size_t(V)]);
    for (int i = 0; i < V; ++i) positionKnown[size_t(i)].store(0, std::memory_order_relaxed);
    positions.reset(new Vector[size_t(V)]);
    if (endVertices) endPositions.reset(new Vector[size_t(V)]);
    bytes += 12 * V * sets + V;
  } else {
    // Without displacement the uvw caches live as long as the leaves and are freed by collapse. A
    // displaced face already made them in init and keeps them, as it needs them to displace.
    bytes += ensureChannelCaches();
  }
  const bool first = firstSubId == -1;
  // The number of leaves is unknown before tessellating, so the start is taken with a count of 0
  // and the range is reserved at the end. Later expansions reuse the start, which gives a leaf the
  // same id each time.
  if (first) firstSubId = registry ? registry->reserveRayIds(0) : 0;
  TriCallback<Tri, Box> cb(this, key, true);
  tessellate(&cb, *topology, rings, cornerCodes, endVertices, -1, nullptr);
  subCount = 0;
  for (Tri* t = triangles.head; t; t = t->next) {
    if (registry) registry->insert(key, t, this, t->id);
    ++subCount;
  }
  if (first && registry) registry->reserveRayIds(cb.maxIndex + 1);
  // The sizes per leaf must match those in collapse, or the caller's memory count would drift.
  return bytes + (kMoving<Tri> ? 96 : 52) * subCount;
}

// The leaves leave the registry before they are deleted, since it was given pointers to them.
template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::collapse(DynamicRaycaster<Box>* registry, int key) {
  if (registry && triangles.head) registry->remove(key, this);
  for (Tri* t = triangles.head; t;) {
    Tri* next = t->next;
    delete t;
    t = next;
  }
  triangles = {};
  if (degenerate()) return 0;
  const int V = vertexCount();
  const int sets = endVertices ? 2 : 1;
  // Uses the number of leaves counted by the last expand.
  int bytes = (kMoving<Tri> ? 96 : 52) * subCount;
  if (!displacement) bytes += freeChannelCaches();
  normals.reset();
  endNormals.reset();
  bytes += 12 * V * sets;
  if (displacement) {
    positions.reset();
    endPositions.reset();
    positionKnown.reset();
    bytes += 12 * V * sets + V;
  }
  return bytes;
}

template <class Tri, class Box>
void SmoothedTriangle<Tri, Box>::splitBBox(int axisCode, float position, Box& left, Box& right) {
  splitCopy(bbox, axisCode, position, left, right);
}

// The leaf's id minus the face's first id is the leaf's index, which gives the parameters of its
// corners. The hit weights mix them: corners (1, 0, 0), (0.5, 0.5, 0), (0.5, 0, 0.5) with weights
// 0.5, 0.25, 0.25 give (0.75, 0.125, 0.125). For a triangle these are the mesh weights; for a quad
// y and z go through the mapping.
template <class Tri, class Box>
void SmoothedTriangle<Tri, Box>::mapHitToFace(const RayTreePrimitive* leaf, const float b[3], float weights[3],
                                              int& meshTriangle) const {
  Vector c[3];
  int grid[3];
  leafCorners(leaf->id - firstSubId, c, grid);
  const Vector x = c[0] * b[0] + c[1] * b[1] + c[2] * b[2];
  if (!isQuad) {
    meshTriangle = faceIndex;
    weights[0] = x.x;
    weights[1] = x.y;
    weights[2] = x.z;
    return;
  }
  mapping.map(x.y, x.z, meshTriangle, weights);
}

// Mixes the stored vertex normals at the hit and, with displacement, tilts the result by the slope
// of the displacement. The returned vector is not normalized.
template <class Tri, class Box>
Vector SmoothedTriangle<Tri, Box>::smoothNormal(const RayTreePrimitive* leaf, const float b[3], float time, int key) {
  const int k = leaf->id - firstSubId;
  Vector c[3];
  int j[3];
  leafCorners(k, c, j);
  // The position of the ray's time within the interval: 0.75 between 0.5 and 1 gives 0.5. A still
  // face or an empty interval uses the start alone.
  const float f = endVertices && t1 != t0 ? (time - t0) / (t1 - t0) : 0.0f;
  auto blend = [&](const Vector* a, const Vector* e, int i) { return e ? a[i] * (1.0f - f) + e[i] * f : a[i]; };
  Vector N(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) N = N + blend(normals.get(), endNormals.get(), j[i]) * b[i];
  if (!displacement || !positions) return N;
  // The acquire loads pair with the release stores of the finder, so a set mark means the position
  // can be read without the lock. Otherwise just leaf k is tessellated, and the finder checks the
  // marks again in case another thread was quicker.
  if (!positionKnown[size_t(j[0])].load(std::memory_order_acquire) ||
      !positionKnown[size_t(j[1])].load(std::memory_order_acquire) ||
      !positionKnown[size_t(j[2])].load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(fillLock);
    NormalFinder<Tri, Box> finder(this, j);
    tessellate(&finder, *topology, rings, cornerCodes, endVertices, k, nullptr);
  }
  Vector p[3];
  for (int i = 0; i < 3; ++i) p[i] = blend(positions.get(), endPositions.get(), j[i]);
  // A leaf edge covers 1 / 2^level of the face's parameter range, so multiplying by 2^level turns
  // edge differences into derivatives. At level 3 the factor is 8.
  const float g = float(1 << level);
  const Vector P = p[0] * b[0] + p[1] * b[1] + p[2] * b[2];
  const Vector E1 = (p[1] - p[0]) * g, E2 = (p[2] - p[0]) * g;
  const Vector X = c[0] * b[0] + c[1] * b[1] + c[2] * b[2];
  const Vector D1 = (c[1] - c[0]) * g, D2 = (c[2] - c[0]) * g;
  // The edges of the flat leaf lean out of the smooth tangent plane; projecting them keeps their
  // length and puts them at right angles to N.
  const Vector U = projectToPlane(E1, N) * 0.001f, W = projectToPlane(E2, N) * 0.001f;
  (void)P;
  // The displacement is sampled 0.001 to either side along both directions. Near the face's border
  // these points can lie slightly outside it, which gives slightly negative weights.
  const float d1 = displacementAt(X + D1 * 0.001f, key).z;
  const float d2 = displacementAt(X - D1 * 0.001f, key).z;
  const float d3 = displacementAt(X + D2 * 0.001f, key).z;
  const float d4 = displacementAt(X - D2 * 0.001f, key).z;
  // The two samples are two steps apart, hence the factor 2 on the tangent step. A and B span the
  // displaced surface, and their cross product is its normal.
  const Vector A = U * 2.0f + N * (d1 - d2);
  const Vector B = W * 2.0f + N * (d3 - d4);
  const Vector n = crossD(A, B);
  // No frame to differentiate in (an edge along the normal): the smooth surface's normal.
  if (!(n.lengthSqr() > 0.0f) || !finiteVector(n)) return N;
  return n;
}

// Finds the leaf that holds the point and mixes the uvw records of its three grid vertices,
// filling missing ones first. M, if given, receives the derivatives by position. A channel that is
// unknown, not prepared or without geometry here answers zero.
template <class Tri, class Box>
void SmoothedTriangle<Tri, Box>::getUVW(Vector& uvw, int meshTriangle, const float w[3], int channel,
                                        const BitArray* smoothing, int, Vector* M) {
  auto zero = [&] {
    uvw = Vector(0.0f, 0.0f, 0.0f);
    if (M) M[0] = M[1] = M[2] = Vector(0.0f, 0.0f, 0.0f);
  };
  if (!channelsReady || channel < 0 || channel >= channelCount ||
      channelCornerCodes[size_t(channel)][0] == -100) {
    zero();
    return;
  }
  int k = 0;
  float a[3];
  int j[3];
  if (isQuad) {
    float s = 0.0f, t = 0.0f;
    // Quads are located by (s, t), so the mesh triangle and its weights are converted back first;
    // lone triangles use the weights directly.
    mapping.inverse(meshTriangle, w, s, t);
    locateQuadLeaf(level, s, t, k, a, j);
  } else {
    locateTriLeaf(level, w, k, a, j);
  }
  const int V = vertexCount();
  for (int i = 0; i < 3; ++i) {
    if (j[i] < 0 || j[i] >= V) {
      zero();
      return;
    }
  }
  UVWRecord* records = channelCache[size_t(channel)].get();
  std::atomic<uint8_t>* done = channelDone[size_t(channel)].get();
  if (!done[j[0]].load(std::memory_order_acquire) || !done[j[1]].load(std::memory_order_acquire) ||
      !done[j[2]].load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(fillLock);
    UVWFinder<Tri, Box> finder(records, done, j);
    const SubdivisionTopology& ct = channelTopologies[channel];
    // A vertex is evaluated once and then kept, so callers should pass the same smoothing for a
    // channel each time; it has no effect on records already filled.
    tessellate(&finder, ct, channelRings[size_t(channel)].data(), channelCornerCodes[size_t(channel)].data(),
               ct.secondValues.empty() ? nullptr : ct.secondValues.data(), k, smoothing);
  }
  uvw = Vector(0.0f, 0.0f, 0.0f);
  if (M) M[0] = M[1] = M[2] = Vector(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) {
    // A vertex the restricted pass did not reach (a face the channel cannot tessellate) adds nothing.
    if (!done[j[i]].load(std::memory_order_acquire)) continue;
    const UVWRecord& r = records[j[i]];
    uvw = uvw + r.uvw * a[i];
    if (M) {
      for (int c = 0; c < 3; ++c) M[c] = M[c] + r.dUVWdP[c] * a[i];
    }
  }
}

// The definitions above are compiled for still and for moving triangles, each with its matching
// box.
template class SmoothedTriangle<StaticTriangle, StaticBox>;
template class SmoothedTriangle<MovingTriangle, MovingBox>;

// ---- SmoothedMeshPrimitive ----

template <class Box, int N>
SmoothedMeshPrimitive<Box, N>::SmoothedMeshPrimitive(BaseDisplacedMeshInstance* in, int sample)
    : instance(in), shadeData(sample, in, nullptr), shadeInstance(sample, in), sampleIndex(sample) {
  this->needsPreparation = 1;
  meshInfoStart = size_t(sample) < in->meshes.size() ? in->meshes[size_t(sample)] : nullptr;
  // Without a mesh for the end of the interval the start mesh is used for both ends, which leaves
  // the motion to the transforms.
  meshInfoEnd = size_t(sample) < in->nextMeshes.size() ? in->nextMeshes[size_t(sample)] : meshInfoStart;
  emptyBox(bbox, intervalStart(), intervalEnd());
  if (!meshInfoStart) return;
  // The limit surface lies in its control points' hull; the displacement moves it at most the
  // largest end of the range along the normal (and x and y sideways).
  const Vector& lo = in->params.minDisplacement;
  const Vector& hi = in->params.maxDisplacement;
  // With z between -0.2 and 0.5 and x and y within 0.1 the box grows by 0.5 + 0.1 = 0.6.
  float r = std::max(std::fabs(lo.z), std::fabs(hi.z));
  r += std::max({std::fabs(lo.x), std::fabs(hi.x), std::fabs(lo.y), std::fabs(hi.y)});
  if (!in->displacementActive) r = 0.0f;
  if constexpr (N == 0) {
    bbox = meshInfoStart->getTransformedBBox(in->transforms[size_t(sample)]);
    padBox(bbox, r);
  } else {
    bbox = meshInfoStart->getMovingBBox(meshInfoEnd, in->transforms[size_t(sample)], in->transforms[size_t(sample + 1)],
                                        intervalStart(), intervalEnd());
    // Padding the base is enough, because the same margin then moves along with the box over the
    // interval.
    padBox(bbox.base, r);
  }
}

template <class Box, int N>
SmoothedMeshPrimitive<Box, N>::~SmoothedMeshPrimitive() = default;

// With 5 samples, sample 2 runs from 0.5 to 0.75. A moving primitive needs at least two samples,
// or this would divide by zero.
template <class Box, int N>
float SmoothedMeshPrimitive<Box, N>::intervalStart() const {
  return N ? float(sampleIndex) / float(instance->sampleCount - 1) : 0.0f;
}

template <class Box, int N>
float SmoothedMeshPrimitive<Box, N>::intervalEnd() const {
  return N ? float(sampleIndex + 1) / float(instance->sampleCount - 1) : 0.0f;
}

// Builds the vertex lists and topologies the faces work on, for the surface and for each map
// channel, and returns their size in bytes. It runs before any face is created, since the faces
// keep pointers into these lists.
template <class Box, int N>
int SmoothedMeshPrimitive<Box, N>::buildLocalMesh() {
  int bytes = 0;
  MeshInfo* m = meshInfoStart;
  const int n = m->getNumVertices();
  const TraceTransform& tm = instance->transforms[size_t(sampleIndex)];
  topology = SubdivisionTopology();
  topology.vertexCount = n;
  topology.values.resize(size_t(n));
  topology.origin = Vector(float(tm.offs.x), float(tm.offs.y), float(tm.offs.z));
  const Vector* v = m->getVertices();
  // Only the linear part of the transform is applied and the offset is kept as the origin, so that
  // a mesh far from the world's origin keeps its small coordinates precise.
  for (int i = 0; i < n; ++i) topology.values[size_t(i)] = transformVector(tm.m, v[i]);
  endVertices.clear();
  if constexpr (N == 1) {
    const TraceTransform& te = instance->transforms[size_t(sampleIndex + 1)];
    // An end mesh with another number of vertices cannot be paired with the start mesh, so the
    // start mesh is moved by the end transform instead.
    MeshInfo* e = meshInfoEnd && meshInfoEnd->getNumVertices() == n ? meshInfoEnd : m;
    const Vector* ev = e->getVertices();
    const Vector eo(float(te.offs.x), float(te.offs.y), float(te.offs.z));
    endVertices.resize(size_t(n));
    // End positions are relative to the start's origin too. With offsets 1000 and 1001 and a
    // vertex at 0.5 the start value is 0.5 and the end value 1.5.
    for (int i = 0; i < n; ++i) endVertices[size_t(i)] = transformVector(te.m, ev[i]) + eo - topology.origin;
    bytes += 12 * n;
  }
  // Faces the mesh cannot use (vertex indices outside the list, vertices that are not finite)
  // become degenerate faces of their own vertex, which make no geometry and no neighbours.
  const int faceCount = m->getNumFaces();
  auto* def = dynamic_cast<DefMeshInfo*>(m);
  std::vector<int> faceVerts(m->getFaces(), m->getFaces() + 3 * size_t(faceCount));
  bool anyBad = false;
  for (int f = 0; f < faceCount; ++f) {
    bool ok = def ? def->faceValid(f) : true;
    for (int k = 0; k < 3; ++k) ok = ok && faceVerts[size_t(3 * f + k)] >= 0 && faceVerts[size_t(3 * f + k)] < n;
    if (!ok) {
      anyBad = true;
      // Index n lies one past the mesh's vertices; the vertex is added below, and to the end list
      // as well, so that both lists stay equally long.
      faceVerts[size_t(3 * f)] = faceVerts[size_t(3 * f + 1)] = faceVerts[size_t(3 * f + 2)] = n;
    }
  }
  if (anyBad) {
    topology.values.push_back(Vector(0.0f, 0.0f, 0.0f));
    if constexpr (N == 1) endVertices.push_back(Vector(0.0f, 0.0f, 0.0f));
    topology.vertexCount = n + 1;
  }
  buildSmoothTopology(faceVerts.data(), m, topology);
  // The mask keeps the low 31 bits, so the converted size cannot turn negative.
  bytes += int(topology.getMemUsage() & 0x7fffffff);
  channelCount = m->getNumMapChannels();
  channelTopologies.assign(size_t(channelCount), SubdivisionTopology());
  bytes += channelCount * int(sizeof(SubdivisionTopology));
  for (int c = 0; c < channelCount; ++c) {
    ::MapChannel* ch = m->getMapChannel(c);
    SubdivisionTopology& ct = channelTopologies[size_t(c)];
    if (!ch || ch->faceCount < faceCount || ch->vertexCount <= 0) continue;
    bool usable = true;
    // A channel has to be valid just on the faces the mesh can use; the others are redirected to
    // an extra uv vertex below.
    for (int f = 0; f < faceCount && usable; ++f) usable = ch->faceValid(f) || faceVerts[size_t(3 * f)] == n;
    // A channel with faces it cannot map keeps an empty topology: its uvw answers zero.
    if (!usable) continue;
    ct.vertexCount = ch->vertexCount + (anyBad ? 1 : 0);
    ct.values.assign(ch->vertices, ch->vertices + ch->vertexCount);
    ct.secondValues.assign(size_t(ct.vertexCount), Vector(0.0f, 0.0f, 0.0f));
    std::vector<int> uvFaces(ch->faces, ch->faces + 3 * size_t(faceCount));
    for (int f = 0; f < faceCount; ++f) {
      if (faceVerts[size_t(3 * f)] == n) {
        uvFaces[size_t(3 * f)] = uvFaces[size_t(3 * f + 1)] = uvFaces[size_t(3 * f + 2)] = ch->vertexCount;
        continue;
      }
      for (int k = 0; k < 3; ++k)
        ct.secondValues[size_t(uvFaces[size_t(3 * f + k)])] = topology.values[size_t(faceVerts[size_t(3 * f + k)])];
    }
    if (anyBad) ct.values.push_back(Vector(0.0f, 0.0f, 0.0f));
    buildSmoothTopology(uvFaces.data(), m, ct);
    bytes += int(ct.getMemUsage() & 0x7fffffff);
  }
  return bytes;
}

// Faces are held by unique_ptr so that their addresses stay the same when the list grows, as the
// registry and the leaves point to them. Triangles and quads get separate id ranges: with first id
// 100 and 12 mesh faces, face 3 gets 103 and the quad on edge 5 gets 117.
template <class Box, int N>
int SmoothedMeshPrimitive<Box, N>::createFace(bool quad, int index, const int* levels, int key,
                                              DynamicRaycaster<Box>* registry) {
  faces.push_back(std::make_unique<Face>());
  Face& f = *faces.back();
  f.displacementSign = instance->mirrored ? -1.0f : 1.0f;
  StaticSmoothedDisplacementFunc* disp =
      instance->displacementActive ? static_cast<StaticSmoothedDisplacementFunc*>(instance) : nullptr;
  const int renderId = firstId + index + (quad ? topology.faceCount : 0);
  const int bytes = f.init(quad, levels, &topology, index, channelCount, disp, key, this, renderId,
                           N ? endVertices.data() : nullptr, intervalStart(), intervalEnd(),
                           channelTopologies.empty() ? nullptr : channelTopologies.data());
  if (registry) registry->insert(key, &f, this, renderId);
  return bytes + int(sizeof(Face));
}

template <class Box, int N>
int SmoothedMeshPrimitive<Box, N>::expand(DynamicRaycaster<Box>* registry, int key) {
  memUsage = 0;
  if (!meshInfoStart || faces.size()) return 0;
  memUsage += buildLocalMesh();
  const int edgeCount = topology.edgeCount;
  std::vector<int> levels(size_t(edgeCount), 1);
  for (int e = 0; e < edgeCount; ++e) {
    const TopologyEdge& edge = topology.edges[size_t(e)];
    const Vector p0 = topology.values[size_t(edge.vertex[0])] + topology.origin;
    const Vector p1 = topology.values[size_t(edge.vertex[1])] + topology.origin;
    const float r = instance->getEdgeSubdivs(p0, p1);
    // Counts below 2 and NaN become 1. Large values are cut to INT_MAX before the conversion,
    // because converting an out-of-range float to int is undefined; 7.9 becomes 7.
    levels[size_t(e)] = r >= 2.0f ? (r < float(INT_MAX) ? int(r) : INT_MAX) : 1;
  }
  // Two passes: each face's largest visible-edge level reaches all its edges.
  std::vector<int> faceMax(size_t(topology.faceCount), 0);
  // The maxima of a pass are gathered from all faces before an edge is raised, so the outcome does
  // not depend on the face order. The second pass carries a level one neighbour further.
  for (int pass = 0; pass < 2; ++pass) {
    for (int f = 0; f < topology.faceCount; ++f) {
      int m = 0;
      for (int k = 0; k < 3; ++k) {
        const int e = topology.faces[size_t(f)].edge[k];
        // Hidden edges have no say in the maximum but are raised with the others.
        if (e >= 0 && topology.edges[size_t(e)].visible) m = std::max(m, levels[size_t(e)]);
      }
      faceMax[size_t(f)] = m;
    }
    for (int f = 0; f < topology.faceCount; ++f) {
      for (int k = 0; k < 3; ++k) {
        const int e = topology.faces[size_t(f)].edge[k];
        if (e >= 0) levels[size_t(e)] = std::max(levels[size_t(e)], faceMax[size_t(f)]);
      }
    }
  }
  // A face is a lone triangle when it is not one of the two faces of a quad (its invisible edge
  // has others as its first two faces).
  auto inQuad = [&](int f) {
    for (int k = 0; k < 3; ++k) {
      const int e = topology.faces[size_t(f)].edge[k];
      if (e < 0 || topology.edges[size_t(e)].visible) continue;
      const TopologyEdge& edge = topology.edges[size_t(e)];
      if (edge.face[0] == f || edge.face[1] == f) return true;
    }
    return false;
  };
  // Every face and every edge could become a primitive, so ids are reserved for both. The range is
  // kept through collapse, and a new expand gives the same ids.
  if (firstId == -1) firstId = registry ? registry->reserveRayIds(topology.faceCount + edgeCount) : 0;
  for (int e = 0; e < edgeCount; ++e) {
    const TopologyEdge& edge = topology.edges[size_t(e)];
    if (edge.visible) continue;
    const TopologyFace& f0 = topology.faces[size_t(edge.face[0])];
    const TopologyFace& f1 = topology.faces[size_t(edge.face[1])];
    const int k0 = edge.slot[0], k1 = edge.slot[1];
    // The levels go round the quad from (0, 0) to (1, 0), (1, 1), (0, 1) and back. The diagonal
    // has none, as it lies inside the quad.
    const int l[4] = {levels[size_t(f1.edge[(k1 + 2) % 3])], levels[size_t(f0.edge[(k0 + 1) % 3])],
                      levels[size_t(f0.edge[(k0 + 2) % 3])], levels[size_t(f1.edge[(k1 + 1) % 3])]};
    memUsage += createFace(true, e, l, key, registry);
  }
  for (int f = 0; f < topology.faceCount; ++f) {
    if (inQuad(f)) continue;
    int l[3];
    for (int k = 0; k < 3; ++k) {
      const int e = topology.faces[size_t(f)].edge[k];
      // A side without an edge counts as undivided.
      l[k] = e >= 0 ? levels[size_t(e)] : 1;
    }
    memUsage += createFace(false, f, l, key, registry);
  }
  return memUsage;
}

// The registry forgets the faces first, then they are destroyed, and last the topologies they
// point into.
template <class Box, int N>
int SmoothedMeshPrimitive<Box, N>::collapse(DynamicRaycaster<Box>* registry, int key) {
  if (registry && !faces.empty()) registry->remove(key, this);
  faces.clear();
  topology = SubdivisionTopology();
  channelTopologies.clear();
  endVertices.clear();
  return memUsage;
}

template <class Box, int N>
void SmoothedMeshPrimitive<Box, N>::splitBBox(int axisCode, float position, Box& left, Box& right) {
  splitCopy(bbox, axisCode, position, left, right);
}

// Fills the hit with the instance's general data, then replaces the normals, weights, face index
// and triangle by those of the smoothed face.
template <class Box, int N>
void SmoothedMeshPrimitive<Box, N>::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  RayTreePrimitive* leaf = ray.hit.primitive;
  Face* face = leaf ? dynamic_cast<Face*>(static_cast<RayTreePrimitive*>(leaf->owner)) : nullptr;
  fillInstanceHit(ray, data, *instance, shadeData.asShadeable(), shadeData.asShadeData(),
                  static_cast<NyraShadeInstance*>(&shadeInstance));
  data.primitive = leaf;
  // Without a leaf owned by such a face the general data stays as it is.
  if (!face) return;
  data.normal = face->smoothNormal(leaf, ray.hit.weights, ray.time, ray.threadIndex);
  if constexpr (N == 0) {
    static_cast<StaticTriangle*>(leaf)->getGNormal(data.gnormal, ray);
  } else {
    static_cast<MovingTriangle*>(leaf)->getGNormal(data.gnormal, ray);
  }
  // A normal that vanished, or has NaN parts, gives way to the leaf's geometric normal.
  if (!(data.normal.lengthSqr() > 0.0f)) data.normal = data.gnormal;
  int f = 0;
  face->mapHitToFace(leaf, ray.hit.weights, data.weights, f);
  data.faceIndex = f;
  if (f >= 0 && f < topology.faceCount) {
    // The triangle is stored as one corner and two edge vectors, taken from the undisplaced mesh
    // at the start of the interval and not from the leaf.
    const int* v = topology.faces[size_t(f)].vertex;
    const Vector p0 = topology.values[size_t(v[0])] + topology.origin;
    data.triangle[0] = p0;
    data.triangle[1] = topology.values[size_t(v[1])] + topology.origin - p0;
    data.triangle[2] = topology.values[size_t(v[2])] + topology.origin - p0;
  }
}

template class SmoothedMeshPrimitive<StaticBox, 0>;
template class SmoothedMeshPrimitive<MovingBox, 1>;

}  // namespace NUtils
