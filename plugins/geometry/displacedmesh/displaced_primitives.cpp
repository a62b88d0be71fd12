/*
 * Represents a whole displaced mesh over one motion interval in a ray tree and opens into one
 * child per usable face on demand. The constructor picks the interval's meshes and computes a box
 * wide enough for the displacement; expand then builds the children, which the primitive owns and
 * registers, and collapse unregisters and frees them. A child's id is firstId plus its face index,
 * and setIntersectionData relies on that to get from a hit leaf back to its face. Moving and TwoD
 * choose at compile time between static and moving forms and between subdivided triangles and
 * prisms over a 2D map.
 */
#include "plugins/geometry/displacedmesh/displaced_primitives.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "plugins/geometry/displacedmesh/displaced_mesh.h"
#include "raytrees/boxes.h"

namespace nyra_GeomStaticDisplacedMesh {

namespace {

bool finiteVector(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Pairs faces by vertex index, whichever direction a face lists the edge in. With faces (0,1,2)
// and (2,1,3), face 1 comes first and opens edge (2,1) with opposite vertex 3; face 0 then finds
// the key (1,2) at its edge 1 and completes the record with opposite vertex 0. A negative face
// count gives an empty table.
void MeshEdgeTable::build(const int* faces, int faceCount) {
  edges.clear();
  faceEdges.assign(size_t(3) * size_t(std::max(faceCount, 0)), -1);
  // The open record of each unordered vertex pair: one that joins a single face so far.
  std::map<std::pair<int, int>, int> open;
  for (int f = faceCount - 1; f >= 0; --f) {
    for (int e = 0; e < 3; ++e) {
      const int a = faces[3 * f + e], b = faces[3 * f + (e + 1) % 3];
      const int opposite = faces[3 * f + (e + 2) % 3];
      const std::pair<int, int> key(std::min(a, b), std::max(a, b));
      auto it = open.find(key);
      if (it != open.end()) {
        MeshEdge& edge = edges[size_t(it->second)];
        edge.face1 = f;
        edge.slot1 = e;
        edge.opposite1 = opposite;
        edge.faceCount = 2;
        faceEdges[size_t(3 * f + e)] = it->second;
        // Closing the pair here makes a third face on the same edge start a fresh record instead
        // of overwriting face1.
        open.erase(it);
        continue;
      }
      MeshEdge edge;
      edge.v0 = a;
      edge.v1 = b;
      edge.face0 = f;
      edge.slot0 = e;
      edge.opposite0 = opposite;
      edge.faceCount = 1;
      faceEdges[size_t(3 * f + e)] = int(edges.size());
      open[key] = int(edges.size());
      edges.push_back(edge);
    }
  }
}

template <class Box, int Moving, int TwoD>
DisplacedMeshPrimitive<Box, Moving, TwoD>::DisplacedMeshPrimitive(DisplacedMeshInstance* in, int k)
    : instance(in), shadeData(k, in), shadeInstance(k, in), key(k) {
  this->needsPreparation = 1;
  startMesh = size_t(k) < in->meshes.size() ? in->meshes[size_t(k)] : nullptr;
  // Without a next mesh the end mesh is the start mesh, so in the moving forms the motion then
  // comes from the transforms alone.
  endMesh = size_t(k) < in->nextMeshes.size() && in->nextMeshes[size_t(k)] ? in->nextMeshes[size_t(k)] : startMesh;
  if constexpr (Moving != 0) {
    box = MovingBox();
    box.tmin = intervalStart();
    box.tmax = intervalEnd();
  }
  if (!startMesh) return;
  // Corners without normals of their own take their face's.
  startMesh->ensureNormals();
  if (endMesh) endMesh->ensureNormals();
  // Sideways the displacement moves a point by at most the sum of its x and y ranges.
  Vector lo = in->params.minDisplacement, hi = in->params.maxDisplacement;
  // For example, x in -1..3 and y in -2..1 give 3 + 2 = 5, which becomes -5..5 on both axes.
  const float side = std::max(std::fabs(lo.x), std::fabs(hi.x)) + std::max(std::fabs(lo.y), std::fabs(hi.y));
  lo.x = lo.y = -side;
  hi.x = hi.y = side;
  const int smooth = in->params.keepContinuity;
  if constexpr (Moving == 0) {
    if constexpr (TwoD == 0) {
      // The union of the faces' own boxes, so that every child lies inside.
      box = StaticBox();
      const int F = startMesh->getNumFaces();
      for (int f = 0; f < F; ++f) {
        if (!faceUsable(startMesh, f)) continue;
        Vector p[3], n[3];
        for (int c = 0; c < 3; ++c) corner(startMesh, key, f, c, p[c], n[c]);
        StaticBox b;
        displacedFaceBox(p, n, p, in->params.minDisplacement, in->params.maxDisplacement, b);
        if (b.isValid()) {
          box.grow(b.pmin);
          box.grow(b.pmax);
        }
      }
    } else {
      // The prisms' heights are padded by 1e-6 around the map's range.
      lo.z -= 1e-5f * (std::fabs(lo.z) + 1.0f);
      hi.z += 1e-5f * (std::fabs(hi.z) + 1.0f);
      box = startMesh->getDisplacedBBox(lo, hi, in->transforms[size_t(k)], in->normalMatrices[size_t(k)], smooth);
    }
  } else {
    if constexpr (TwoD != 0) {
      // The same padding as in the static 2D form: a range of 0 to 2 becomes -0.00001 to 2.00003,
      // a little wider than the prisms' own.
      lo.z -= 1e-5f * (std::fabs(lo.z) + 1.0f);
      hi.z += 1e-5f * (std::fabs(hi.z) + 1.0f);
    }
    // Reads the matrices at k and k + 1, so the key of a moving primitive must stay below the last
    // sample.
    box = startMesh->getDisplacedMovingBBox(lo, hi, smooth, intervalStart(), intervalEnd(), in->transforms[size_t(k)],
                                            in->transforms[size_t(k + 1)], in->normalMatrices[size_t(k)],
                                            in->normalMatrices[size_t(k + 1)], endMesh);
  }
}

template <class Box, int Moving, int TwoD>
DisplacedMeshPrimitive<Box, Moving, TwoD>::~DisplacedMeshPrimitive() = default;

template <class Box, int Moving, int TwoD>
float DisplacedMeshPrimitive<Box, Moving, TwoD>::intervalStart() const {
  // Spreads the samples over times 0 to 1: with three samples, key 0 covers 0 to 0.5 and key 1
  // covers 0.5 to 1. The moving forms need at least two samples, or the divisor is zero.
  return Moving ? float(key) / float(instance->sampleCount - 1) : 0.0f;
}

template <class Box, int Moving, int TwoD>
float DisplacedMeshPrimitive<Box, Moving, TwoD>::intervalEnd() const {
  return Moving ? float(key + 1) / float(instance->sampleCount - 1) : 0.0f;
}

template <class Box, int Moving, int TwoD>
bool DisplacedMeshPrimitive<Box, Moving, TwoD>::faceUsable(MeshInfo* mesh, int f) const {
  if (!usableFace(mesh, f)) return false;
  const Vector fn = mesh->getFaceNormal(f);
  // The negated comparison refuses a NaN length along with a tiny one.
  if (!(fn.length() > 1e-12f)) return false;
  const int* faces = mesh->getFaces();
  const Vector* v = mesh->getVertices();
  for (int c = 0; c < 3; ++c) {
    if (!finiteVector(v[faces[3 * f + c]])) return false;
  }
  return true;
}

template <class Box, int Moving, int TwoD>
void DisplacedMeshPrimitive<Box, Moving, TwoD>::corner(MeshInfo* mesh, int k, int f, int c, Vector& p,
                                                       Vector& n) const {
  p = transformPoint(instance->transforms[size_t(k)], mesh->getVertices()[mesh->getFaces()[3 * f + c]]);
  n = transformVector(instance->normalMatrices[size_t(k)], mesh->getVertexNormal(f, c, instance->params.keepContinuity));
  const float len = n.length();
  // A shorter normal stays as it is, which avoids dividing by almost zero.
  if (len >= 1e-6f) n = n / len;
}

// Fills a 2D child from face f's map coordinates, its start corners and, when moving, the end
// mesh's corners at key + 1. A false return makes expand drop the child before it is registered;
// an invalid map face, an index out of range or a coordinate that is not finite leads to that. The
// derivatives are constant over the face, so its three corners get the same pair.
template <class Box, int Moving, int TwoD>
template <class Tri>
bool DisplacedMeshPrimitive<Box, Moving, TwoD>::setUpTri2d(Tri& t, int f, const Vector p[3], const Vector n[3],
                                                           MeshInfo* end) {
  if (!channel || !channel->faceValid(f) || !channel->vertices) return false;
  float u[3], v[3];
  for (int c = 0; c < 3; ++c) {
    const int i = channel->faces[3 * f + c];
    if (i < 0 || i >= channel->vertexCount) return false;
    u[c] = channel->vertices[i].x;
    v[c] = channel->vertices[i].y;
    if (!std::isfinite(u[c]) || !std::isfinite(v[c])) return false;
  }
  Vector Pu, Pv;
  uvDerivatives(p, u, v, Pu, Pv);
  for (int c = 0; c < 3; ++c) {
    t.u[c] = u[c];
    t.v[c] = v[c];
    t.dPdu[c] = Pu;
    t.dPdv[c] = Pv;
  }
  if constexpr (Moving != 0) {
    Vector pe[3], ne[3];
    for (int c = 0; c < 3; ++c) corner(end, key + 1, f, c, pe[c], ne[c]);
    t.init(p, n, pe, ne, intervalStart(), intervalEnd());
  } else {
    (void)end;
    for (int c = 0; c < 3; ++c) {
      t.p[c] = p[c];
      t.n[c] = n[c];
    }
  }
  t.mirror = uvMirrorFlag(p, u, v);
  // Runs last, once the coordinates, derivatives, positions and mirror flag are in place.
  instance->sampleMap()->setupTriangle(t);
  return true;
}

// Works out which map cell was hit from the ray's barycentric weights: they give the texel point,
// and the point gives the cell and its triangle. A moving child is first frozen at the ray's time.
template <class Box, int Moving, int TwoD>
template <class Tri>
bool DisplacedMeshPrimitive<Box, Moving, TwoD>::fillTri2dHit(const RayQuery& ray, RayTreePrimitive* leaf, Vector& w,
                                                             Vector q[3], int& face, IntersectionData& data) {
  Tri* hit = dynamic_cast<Tri*>(leaf);
  if (!hit) return false;
  Tri2dSurface surface;
  if constexpr (Moving != 0) {
    surface = hit->atTime(ray.time);
  } else {
    surface = *hit;
  }
  face = faceOf(hit);
  w = Vector(ray.hit.weights[0], ray.hit.weights[1], ray.hit.weights[2]);
  for (int c = 0; c < 3; ++c) q[c] = surface.p[c];
  // The hit's cell and cell triangle, from its texel point.
  const float U = surface.u[0] * w.x + surface.u[1] * w.y + surface.u[2] * w.z;
  const float V = surface.v[0] * w.x + surface.v[1] * w.y + surface.v[2] * w.z;
  const Tri2dHitData at = tri2dHitDataAt(U, V);
  data.gnormal = tri2dGeometricNormal(surface, at);
  data.normal = tri2dShadingNormal(surface, at, ray.threadIndex);
  // Turns the shading normal alone; setIntersectionData turns gnormal for the 2D and 3D forms
  // together.
  if (instance->mirrored) data.normal = -data.normal;
  return true;
}

// Returns 0 without a start mesh, faces or, in the 2D forms, a map channel and sample map. It also
// returns 0 while children exist, so a second call before collapse cannot duplicate them.
template <class Box, int Moving, int TwoD>
int DisplacedMeshPrimitive<Box, Moving, TwoD>::expand(DynamicRaycaster<Box>* registry, int thread) {
  if (!startMesh || !children.empty()) return 0;
  createdCount = 0;
  const int F = startMesh->getNumFaces();
  if (F <= 0) return 0;
  // The ids survive collapse, so a face gets the same id at a later expansion. Skipped faces leave
  // gaps: with firstId 100, face 7 is 107 whether or not face 6 made a child, and faceOf needs
  // just a subtraction.
  if (firstId == -1) firstId = registry ? registry->reserveRayIds(F) : 0;
  // The end mesh goes with the start mesh's faces only when it has the same vertices and faces.
  MeshInfo* end = endMesh && endMesh->getNumVertices() == startMesh->getNumVertices() &&
                          endMesh->getNumFaces() == F
                      ? endMesh
                      : startMesh;
  std::vector<float> factors;
  MeshEdgeTable table;
  if constexpr (TwoD != 0) {
    const int index = startMesh->findMapChannel(instance->params.mapChannel);
    channel = index >= 0 ? startMesh->getMapChannel(index) : nullptr;
    if (!channel || !instance->sampleMap()) return 0;
  }
  if constexpr (Moving != 0 && TwoD == 0) {
    // One factor per edge, so the faces on both sides of an edge subdivide it alike.
    table.build(startMesh->getFaces(), F);
    factors.resize(table.edges.size());
    const TraceTransform& tm = instance->transforms[size_t(key)];
    const Vector* v = startMesh->getVertices();
    const int nv = startMesh->getNumVertices();
    for (size_t e = 0; e < table.edges.size(); ++e) {
      const MeshEdge& edge = table.edges[e];
      // A bad index gets factor 1, because looking up its vertex would read outside the array.
      if (edge.v0 < 0 || edge.v0 >= nv || edge.v1 < 0 || edge.v1 >= nv) {
        factors[e] = 1.0f;
        continue;
      }
      factors[e] = instance->getEdgeSubdivs(transformPoint(tm, v[edge.v0]), transformPoint(tm, v[edge.v1]));
    }
  }
  children.reserve(size_t(F));
  for (int f = 0; f < F; ++f) {
    if (!faceUsable(startMesh, f)) continue;
    Vector p[3], n[3];
    for (int c = 0; c < 3; ++c) corner(startMesh, key, f, c, p[c], n[c]);
    auto child = std::make_unique<Child>();
    const int id = firstId + f;
    if constexpr (TwoD == 0 && Moving == 0) {
      child->initTop(static_cast<StaticDisplacementFunc*>(instance), p, n, f, this, id);
    } else if constexpr (TwoD == 0) {
      Vector pe[3], ne[3];
      for (int c = 0; c < 3; ++c) corner(end, key + 1, f, c, pe[c], ne[c]);
      float fk[3];
      // faceEdges keeps a face's entries in edge order, so fk[e] belongs to the edge from corner e
      // to corner e + 1.
      for (int e = 0; e < 3; ++e) fk[e] = factors[size_t(table.faceEdges[size_t(3 * f + e)])];
      child->init(static_cast<MovingDisplacementFunc*>(instance), fk, p, n, pe, ne, intervalStart(), intervalEnd(), f,
                  this, id, thread);
    } else {
      if (!setUpTri2d(*child, f, p, n, end)) continue;
    }
    // The registry is handed a raw pointer while children keeps ownership. Moving the unique_ptr
    // or growing the vector leaves the child at the same address.
    if (registry) registry->insert(thread, child.get(), this, id);
    children.push_back(std::move(child));
  }
  createdCount = int(children.size());
  return createdCount * int(sizeof(Child));
}

// Gives back the same byte figure that expand reported, computed before the count is reset.
template <class Box, int Moving, int TwoD>
int DisplacedMeshPrimitive<Box, Moving, TwoD>::collapse(DynamicRaycaster<Box>* registry, int thread) {
  const int bytes = createdCount * int(sizeof(Child));
  // Must come before the children are destroyed, since the registry was handed raw pointers to
  // them.
  if (registry && !children.empty()) registry->remove(thread, this);
  // Last to first, as they were made in face order.
  while (!children.empty()) children.pop_back();
  createdCount = 0;
  return bytes;
}

template <class Box, int Moving, int TwoD>
void DisplacedMeshPrimitive<Box, Moving, TwoD>::splitBBox(int axisCode, float position, Box& left, Box& right) {
  splitCopy(box, axisCode, position, left, right);
}

// Works back from the leaf to the mesh face. In the 3D forms the leaf is a micro triangle whose
// grid leads to the face's displaced triangle; in the 2D forms it is the prism itself. A leaf of
// another type ends the work early, with just the instance data and the primitive set.
template <class Box, int Moving, int TwoD>
void DisplacedMeshPrimitive<Box, Moving, TwoD>::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  RayTreePrimitive* leaf = ray.hit.primitive;
  fillInstanceHit(ray, data, *instance, shadeData.asShadeable(), shadeData.asShadeData(),
                  static_cast<NyraShadeInstance*>(&shadeInstance));
  data.primitive = leaf;
  if (!leaf) return;
  Vector w(0.0f, 0.0f, 0.0f), q[3];
  int face = -1;
  bool haveNormal = false;
  if constexpr (TwoD == 0 && Moving == 0) {
    auto* micro = dynamic_cast<StaticGridTriangle*>(leaf);
    auto* sub = micro ? dynamic_cast<StaticDisplacedSubTriangle*>(micro->grid) : nullptr;
    if (!sub) return;
    const StaticDisplacedTriangle* top = sub->parent->top;
    face = faceOf(top);
    w = sub->hitFaceCoords(leaf, ray.hit.weights);
    for (int c = 0; c < 3; ++c) q[c] = top->P[c];
    micro->getGNormal(data.gnormal);
    if (instance->params.vectorDisplacement) {
      const float b[3] = {ray.hit.weights[0], ray.hit.weights[1], ray.hit.weights[2]};
      data.normal = sub->displacedNormal(leaf, b, instance->footprint(ray.hit.distance), ray.threadIndex);
      haveNormal = true;
    }
  } else if constexpr (TwoD == 0) {
    auto* micro = dynamic_cast<MovingGridTriangle*>(leaf);
    auto* grid = micro ? dynamic_cast<MovingDisplacedTriangle*>(micro->grid) : nullptr;
    if (!grid) return;
    face = faceOf(grid);
    w = grid->hitFaceCoords(leaf, ray.hit.weights);
    // The corner is linear in the ray's absolute time, with C its position at time 0, so the
    // interval start is not subtracted.
    for (int c = 0; c < 3; ++c) q[c] = grid->C[c] + grid->V[c] * ray.time;
    micro->getGNormal(data.gnormal, ray.time);
    if (instance->params.vectorDisplacement) {
      const float b[3] = {ray.hit.weights[0], ray.hit.weights[1], ray.hit.weights[2]};
      data.normal =
          grid->displacedNormal(leaf, b, instance->footprint(ray.hit.distance), ray.time, ray.threadIndex);
      haveNormal = true;
    }
  } else {
    if (!fillTri2dHit<Child>(ray, leaf, w, q, face, data)) return;
    haveNormal = true;
  }
  // Has to precede the fallback at the end, which copies gnormal and needs its final sign.
  if (instance->mirrored) data.gnormal = -data.gnormal;
  data.faceIndex = face;
  data.weights[0] = w.x;
  data.weights[1] = w.y;
  data.weights[2] = w.z;
  data.triangle[0] = q[0];
  // After the first corner come two edge vectors, not the other two corners.
  data.triangle[1] = q[1] - q[0];
  data.triangle[2] = q[2] - q[0];
  if (!haveNormal) data.normal = instance->smoothNormal(ray.threadIndex, face, w, ray.time);
  // Catches zero, NaN and infinite normals alike.
  if (!(data.normal.lengthSqr() > 0.0f) || !finiteVector(data.normal)) data.normal = data.gnormal;
}

// The template bodies are in this source file, so these instantiations are what other source files
// can link against.
template class DisplacedMeshPrimitive<StaticBox, 0, 0>;
template class DisplacedMeshPrimitive<MovingBox, 1, 0>;
template class DisplacedMeshPrimitive<StaticBox, 0, 1>;
template class DisplacedMeshPrimitive<MovingBox, 1, 1>;

}  // namespace nyra_GeomStaticDisplacedMesh
