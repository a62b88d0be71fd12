/*
 * Turns a mesh into a triangle tree at the start of a frame and answers two questions about it:
 * where a segment passes through the enclosed volume, and how far a point is from the nearest
 * face. frameBegin builds the tree and, once per render, the light list; frameEnd drops the tree,
 * so getIntervals and getDistance find faces only between the two. The triangles are stored
 * relative to the frame's scene offset, and query points have to be given in that same space. Both
 * queries take the outside of a face from its vertex order.
 */
#include "plugins/volumes/envfog/gizmo.h"

#include <algorithm>
#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/meshinfo.h"

namespace nyra_EnvironmentFog {

void EnvFogMeshGizmo::parameters(ParamTable<EnvFogMeshGizmo>& p) {
  p.addParamTransform("transform", &EnvFogMeshGizmo::transform, 1, Transform(1), -1);
  p.addParamPlugin("geometry", &EnvFogMeshGizmo::geometry, EXT_STATIC_GEOM_SOURCE, -1);
  // No member is bound here; frameBegin looks the parameter up by this name and fills the list
  // itself.
  p.addParamPlugin("lights", nullptr, EXT_LIGHT, 0);
  p.addParamFloat("fade_out_radius", &EnvFogMeshGizmo::fadeOutRadius, 0.0f, -1, "fade out effect for the edges");
}

EnvFogMeshGizmo::EnvFogMeshGizmo(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

EnvFogMeshGizmo::~EnvFogMeshGizmo() = default;

void EnvFogMeshGizmo::renderBegin(NyraRenderer*) {
  // The lights are looked up again in every render: a light of an earlier render may be gone.
  lights.reset();
}

void EnvFogMeshGizmo::frameBegin(NyraRenderer* renderer) {
  NyraPlugin::frameBegin(renderer);
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  const NyraFrameData* frame = renderer ? &renderer->getFrameData() : nullptr;
  buildTriangleTree(frame ? frame->t : 0.0, frame ? frame->sceneOffset : TracePoint(0.0, 0.0, 0.0),
                    sequence ? sequence->progress : nullptr, std::max(1, getRenderThreadCount(renderer)));
  // The list outlives the frame and is dropped in renderBegin, so later frames of one render reuse
  // it, whereas the tree above is rebuilt for every frame.
  if (lights) return;
  if (NyraPluginParameter* p = getParameter("lights")) {
    lights = std::make_unique<NyraPluginList>();
    fillLightList(p, *lights);
  }
}

void EnvFogMeshGizmo::frameEnd(NyraRenderer*) { tree.reset(); }

void EnvFogMeshGizmo::buildTriangleTree(double time, const TracePoint& origin, ProgressCallback* log, int threads) {
  // The old tree is replaced before any early return, so a missing or unsuitable geometry leaves
  // an empty tree rather than the faces of an earlier frame.
  tree = std::make_unique<StaticTriangleTree>();
  if (!geometry) return;
  auto* source = static_cast<MeshInfoInterface*>(geometry->newInterface(EXT_MESH_INFO));
  if (!source) {
    if (log) {
      const char* name = getName();
      log->warning("Invalid geometry source for environmnet fog \"%s\" !\n", name ? name : "");
      log->warning("Only GeomStaticMesh or another plugin with the EXT_MESH_INFO interface are supported.\n");
    }
    return;
  }
  MeshInfo* mesh = source->getMeshInfo(time);
  if (!mesh) return;
  mesh->load(log);
  const Vector* vertices = mesh->getVertices();
  const int* faces = mesh->getFaces();
  const int faceCount = faces && vertices ? mesh->getNumFaces() : 0;
  const int vertexCount = mesh->getNumVertices();
  const Matrix& m = transform.m;
  // The origin is subtracted before the narrowing to float, so a mesh far from the world origin
  // but near the scene offset keeps its precision.
  const Vector offs(float(transform.offs.x - origin.x), float(transform.offs.y - origin.y),
                    float(transform.offs.z - origin.z));
  for (int f = 0; f < faceCount; ++f) {
    float c[9];
    bool valid = true;
    for (int k = 0; k < 3 && valid; ++k) {
      const int v = faces[3 * f + k];
      // One bad index drops the whole face; nothing has been appended to the tree yet, so no
      // half-filled triangle remains.
      if (v < 0 || v >= vertexCount) {
        valid = false;
        break;
      }
      const Vector w = m * vertices[v] + offs;
      c[3 * k] = w.x;
      c[3 * k + 1] = w.y;
      c[3 * k + 2] = w.z;
    }
    if (!valid) continue;
    // Faces of zero or non-finite area are left out.
    const float e1[3] = {c[3] - c[0], c[4] - c[1], c[5] - c[2]};
    const float e2[3] = {c[6] - c[0], c[7] - c[1], c[8] - c[2]};
    const float n[3] = {float(double(e1[1]) * e2[2] - double(e1[2]) * e2[1]),
                        float(double(e1[2]) * e2[0] - double(e1[0]) * e2[2]),
                        float(double(e1[0]) * e2[1] - double(e1[1]) * e2[0])};
    const double len = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    // The length is twice the face's area. NaN would pass the comparison with 1e-12, hence the
    // separate finite test.
    if (!std::isfinite(len) || len < 1e-12) continue;
    SimpleStaticTriangle* t = tree->faces.append();
    // Ids start at 1 because getIntervals passes 0 as the id to skip when no face is to be
    // skipped. The id follows the mesh's face index, so dropped faces leave gaps.
    t->id = f + 1;
    t->owner = this;
    std::copy(c, c + 9, t->p);
  }
  // The mesh can be released before the build because the triangles hold copies of the transformed
  // corners.
  source->releaseMeshInfo(mesh);
  tree->multiThreaded = 0;
  tree->build(nullptr, nullptr, threads);
}

namespace {

// Dot product of d with the face's unnormalized normal, so the result scales with twice the area
// and with d's length. For corners (0,0,0), (1,0,0), (0,1,0) the normal is (0,0,1), and d =
// (0,0,2) gives 2: d leaves through the face. A negative value means it enters.
double faceDot(const SimpleStaticTriangle& t, const double d[3]) {
  const float* p = t.p;
  const double e1[3] = {double(p[3]) - p[0], double(p[4]) - p[1], double(p[5]) - p[2]};
  const double e2[3] = {double(p[6]) - p[0], double(p[7]) - p[1], double(p[8]) - p[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  return n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
}

}  // namespace

// Walks from face to face along the segment and pairs entries with exits; the result counts end
// points, two per interval, and distances are measured from start. With faces at 2 and 5 and a
// length of 10, it writes tIn = 2, tOut = 5 and returns 2. With a length of 4 the exit is never
// reached and tOut becomes 4.
int EnvFogMeshGizmo::getIntervals(const NyraContext& rc, const Vector& start, const Vector& end,
                                  GizmoInterval* intervals, int maxCount) {
  if (!tree || maxCount <= 0 || !intervals || tree->faces.count() == 0) return 0;
  const Vector D = end - start;
  const float len = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
  // The negated comparison also turns away a NaN length, before the division below.
  if (!(len > 0.0f) || !std::isfinite(len)) return 0;
  const Vector dir = D / len;
  const double Dd[3] = {D.x, D.y, D.z};
  RayQuery ray;
  ray.origin[0] = start.x;
  ray.origin[1] = start.y;
  ray.origin[2] = start.z;
  ray.setDirection(dir.x, dir.y, dir.z);
  // A direction component of zero has an infinite reciprocal, and infinity times zero would give
  // NaN; the clamp keeps the products finite.
  for (int k = 0; k < 3; ++k) ray.invDirection[k] = std::clamp(ray.invDirection[k], -1e18, 1e18);
  ray.threadIndex = rc.threadIndex;
  const double far = std::min(double(len), double(1e18f));
  // The nearest face in (t, limit) other than the face `skip`.
  auto query = [&](double t, double limit, int skip) -> const SimpleStaticTriangle* {
    // All queries share one ray, so the hit distance read after a call belongs to that call and is
    // overwritten by the next.
    ray.resetHit();
    ray.rayStart = t;
    ray.maxDistance = limit;
    ray.skipId = skip;
    if (!traceStaticTree(*tree, ray)) return nullptr;
    return static_cast<const SimpleStaticTriangle*>(ray.hit.primitive);
  };

  // Inside at the start when the first face ahead faces along the ray (an exit face).
  int i = 0;
  bool inside = false;
  // The search runs far past the segment's end: a segment lying wholly inside the mesh meets no
  // face of its own, yet must be reported as one full interval.
  if (const SimpleStaticTriangle* first = query(0.0, double(1e18f), 0)) {
    if (first->getTypeFlags() == 256 && faceDot(*first, Dd) >= 1e-10) inside = true;
  }
  // From here on i is odd exactly while inside is true; the loop changes both together, and i / 2
  // names the interval being opened or closed.
  if (inside) {
    intervals[0].tIn = 0.0;
    i = 1;
  }
  double t = 0.0, e = 1e-10;
  float s = 0.0f;
  int skip = 0;
  while (i < maxCount) {
    const SimpleStaticTriangle* face = query(t, far, skip);
    if (!face) break;
    const double h = ray.hit.distance;
    // After a crossing at t = 5 with e = 1e-6, repeated hits move t on by 1e-6, 3e-6 and 7e-6. The
    // growing step ends the loop even where a tiny step would be lost to rounding. A real hit sets
    // s back to zero.
    if (h <= t + e) {
      // The surface just left, found again: step on, twice as far each time.
      s = 2.0f * s + float(e);
      t += double(s);
      if (!(t < far)) break;
      continue;
    }
    const bool entering = faceDot(*face, Dd) < 0.0;
    if (face->getTypeFlags() != 256 || entering == inside) {
      // A face of the wrong orientation (another shell's inner wall, reversed winding) is passed.
      t = h;
      e = 1e-6;
      skip = face->id;
      s = 0.0f;
      continue;
    }
    if (entering)
      intervals[i / 2].tIn = h;
    else
      intervals[i / 2].tOut = h;
    ++i;
    inside = !inside;
    t = h;
    e = 1e-6;
    skip = face->id;
    s = 0.0f;
  }
  // The segment ended with an interval still open, so it is closed at the segment's end.
  if (i & 1) {
    intervals[i / 2].tOut = double(len);
    ++i;
  }
  if (i == 2 && intervals[0].tOut - intervals[0].tIn < 1e-6) return 0;
  for (int k = 0; k < i / 2; ++k) intervals[k].gizmo = this;
  return i;
}

namespace {

// Squared distance from p to a box stored as three minima followed by three maxima, zero inside.
// For the unit box and p = (3, 0.5, -2) it is 4 + 0 + 4 = 8.
float boxDistance2(const float b[6], const Vector& p) {
  float d2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float x = p[k];
    const float d = x < b[k] ? b[k] - x : (x > b[k + 3] ? x - b[k + 3] : 0.0f);
    d2 += d * d;
  }
  return d2;
}

struct NearestFaceQuery {
  Vector point;
  // Squared distance used to reject faces and boxes. It stays put while faces tie, so that further
  // ties are measured against the same value even though best shifts slightly.
  float prune;
  Vector nearest;
  float best;
  const SimpleStaticTriangle* face;
  int status;
  // Bounds of the node being visited, narrowed on the way down and restored on the way up.
  float box[6];
  // Added to squared distances, not to distances.
  float tolerance;
};

float lengthSqr3(const Vector& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// The nearest point of the face to the query point when it is within the query's best squared
// distance (plus the tolerance): the vertices, then the edges, then the interior, a later
// candidate within the tolerance of an earlier one replacing it.
int testFaceDistance(const SimpleStaticTriangle& f, NearestFaceQuery& q) {
  const Vector c[3] = {Vector(f.p[0], f.p[1], f.p[2]), Vector(f.p[3], f.p[4], f.p[5]), Vector(f.p[6], f.p[7], f.p[8])};
  const Vector P = q.point;
  const Vector e1 = c[1] - c[0], e2 = c[2] - c[0];
  const float o = lengthSqr3(P - c[0]);
  // Every point of the face lies within its longer edge from c[0], and (a + b)^2 <= 2(a^2 + b^2),
  // so a larger o proves the face is beyond prune. With squared edge 1 and prune 4 the limit is
  // 10, above the exact (1 + 2)^2 = 9.
  if (2.0f * (std::max(lengthSqr3(e1), lengthSqr3(e2)) + q.prune) < o) return 0;
  float T = q.best + q.tolerance;
  int accepted = 0;
  auto take = [&](float d2, const Vector& x) {
    if (!(d2 <= T)) return;
    q.best = d2;
    q.status = 1;
    q.nearest = x;
    q.face = &f;
    T = d2 + q.tolerance;
    accepted = 1;
  };
  for (int k = 0; k < 3; ++k) take(lengthSqr3(P - c[k]), c[k]);
  const int edges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& ed : edges) {
    const Vector a = c[ed[0]], e = c[ed[1]] - a;
    const float ee = lengthSqr3(e);
    if (!(ee > 0.0f)) continue;
    const float w = dot(P - a, e) / ee;
    // The edge's ends were already tried as vertices. By Pythagoras, P - a = (1,3,0) and e =
    // (4,0,0) give w = 0.25 and 10 - 0.0625 * 16 = 9; rounding could push this below zero, hence
    // the max.
    if (w > 0.0f && w < 1.0f) take(std::max(0.0f, lengthSqr3(P - a) - w * w * ee), a + e * w);
  }
  const double n[3] = {double(e1.y) * e2.z - double(e1.z) * e2.y, double(e1.z) * e2.x - double(e1.x) * e2.z,
                       double(e1.x) * e2.y - double(e1.y) * e2.x};
  const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (nn > 0.0) {
    const Vector w = P - c[0];
    // The normal is not normalized, so h is the height divided by its length. With n = (0,0,2) and
    // height 3, h = 1.5, the squared distance is 2.25 * 4 = 9, and the foot lies h * n = 3 below
    // P.
    const double h = (n[0] * w.x + n[1] * w.y + n[2] * w.z) / nn;
    const float plane2 = float(h * h * nn);
    if (plane2 <= q.best + q.tolerance) {
      const Vector foot(float(P.x - h * n[0]), float(P.y - h * n[1]), float(P.z - h * n[2]));
      // Barycentric weights in the coordinate plane that drops the normal's largest component.
      const double an[3] = {std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])};
      const int drop = an[2] >= an[0] && an[2] >= an[1] ? 2 : (an[0] >= an[1] ? 0 : 1);
      const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
      // This is, up to sign, the normal's largest component, which keeps the divisions well
      // conditioned; the sign cancels in b1 and b2.
      const double det = double(e1[u]) * e2[v] - double(e1[v]) * e2[u];
      if (std::fabs(det) >= 1e-6) {
        const Vector r = foot - c[0];
        const double b1 = (double(r[u]) * e2[v] - double(r[v]) * e2[u]) / det;
        const double b2 = (double(e1[u]) * r[v] - double(e1[v]) * r[u]) / det;
        if (b1 >= 0.0 && b2 >= 0.0 && b1 + b2 <= 1.0) take(plane2, foot);
      }
    }
  }
  return accepted;
}

Vector faceNormal(const SimpleStaticTriangle& f) {
  const Vector c0(f.p[0], f.p[1], f.p[2]);
  return crossProduct(Vector(f.p[3], f.p[4], f.p[5]) - c0, Vector(f.p[6], f.p[7], f.p[8]) - c0);
}

// How many of g's vertices lie on the other side of f's plane than the query point, seen from X.
int verticesBeyond(const SimpleStaticTriangle& f, const SimpleStaticTriangle& g, const Vector& X, const Vector& PQ) {
  const Vector n = faceNormal(f);
  const bool side = dot(PQ, n) >= 0.0f;
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    const Vector v(g.p[3 * k], g.p[3 * k + 1], g.p[3 * k + 2]);
    if ((dot(v - X, n) >= 0.0f) != side) ++count;
  }
  return count;
}

// Of two faces at one distance, the one the query point lies in front of: whether A (the face
// found first) stays, given the nearest point Q found on B.
bool keepFirst(const SimpleStaticTriangle& A, const SimpleStaticTriangle& B, const Vector& P, const Vector& Q,
               float tolerance) {
  const Vector PQ = P - Q;
  const float l = PQ.length();
  // The reference point is moved off the surface towards P by the tolerance; when P lies on the
  // face there is no direction to move in, and Q itself serves.
  const Vector X = l > 0.0f ? Q + PQ * (tolerance / l) : Q;
  const int b = verticesBeyond(A, B, X, PQ);
  // B lies wholly beyond A's plane, so A stays. Otherwise A stays only with strictly fewer
  // vertices beyond B's plane than B has beyond A's; on equal counts B takes over.
  if (b == 3) return true;
  return verticesBeyond(B, A, X, PQ) < b;
}

// Depth-first search that expects q.box to hold this node's bounds on entry and leaves it
// unchanged on return.
void findNearestFace(const StaticTriangleTree& tree, const SDNode& node, NearestFaceQuery& q) {
  if (node.isLeaf()) {
    const int count = node.faceCount();
    if (count == 0) return;
    SimpleStaticTriangle* const* faces = tree.leafFaces(node);
    for (int k = count - 1; k >= 0; --k) {
      const SimpleStaticTriangle* f = faces[k];
      // The face test overwrites the query in place, so this copy is what brings the earlier face
      // back if it wins a tie.
      const NearestFaceQuery saved = q;
      if (!testFaceDistance(*f, q)) continue;
      if (saved.face && std::fabs(saved.prune - q.best) < q.tolerance) {
        // A face filed in several leaves is met again; another face at the same distance is
        // weighed against the first.
        if (f != saved.face && keepFirst(*saved.face, *f, q.point, q.nearest, q.tolerance)) q = saved;
      } else {
        q.prune = q.best;
      }
    }
    return;
  }
  const SDNode* kids = tree.children(node);
  const int a = node.axis();
  const float split = node.split();
  float low[6], high[6];
  std::copy(q.box, q.box + 6, low);
  std::copy(q.box, q.box + 6, high);
  low[a + 3] = split;
  high[a] = split;
  const float* boxes[2] = {low, high};
  // The child on the point's side goes first, so prune has usually shrunk by the time the other
  // child's box is compared with it.
  const int first = split >= q.point[a] ? 0 : 1;
  float kept[6];
  std::copy(q.box, q.box + 6, kept);
  for (int side : {first, 1 - first}) {
    if (side != first && !(boxDistance2(boxes[side], q.point) < q.prune)) continue;
    std::copy(boxes[side], boxes[side] + 6, q.box);
    findNearestFace(tree, kids[side], q);
  }
  std::copy(kept, kept + 6, q.box);
}

}  // namespace

// Returns -1 when there are no faces or none is found within reach, 0 when the mesh's bounds are
// farther than r, and 1 or 2 for a found face. The early returns leave distance at 2r; a search
// that finds nothing gives r.
int EnvFogMeshGizmo::getDistance(const Vector& point, float r, float& distance) {
  distance = 2.0f * r;
  if (!tree || !tree->root() || tree->faces.count() == 0) return -1;
  const float* b = tree->bounds();
  if (boxDistance2(b, point) > r * r) return 0;
  // Starting both limits at r * r confines the search to the radius. The tolerance of 0.001 on
  // squares means about 0.03 in distance at the surface, but only 0.00005 at distance 10.
  NearestFaceQuery q{point, r * r, Vector(0.0f, 0.0f, 0.0f), r * r, nullptr, -1, {}, 0.001f};
  std::copy(b, b + 6, q.box);
  findNearestFace(*tree, *tree->root(), q);
  if (q.face && q.status == 1) {
    // Behind the face: the point taken as a vector from the origin, against the face's normal.
    const SimpleStaticTriangle& f = *q.face;
    const double d[3] = {point.x, point.y, point.z};
    if (float(faceDot(f, d)) < 0.0f) q.status = 2;
  }
  distance = std::sqrt(q.best);
  return q.status;
}

}  // namespace nyra_EnvironmentFog
