// A ray server of analytic shapes for the shading tests: planes, spheres and axis-aligned boxes,
// each with the BSDF or material that shades it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "core/shading/rayserver.h"

namespace NyraShadingTest {

using namespace NUtils;

// One struct serves all three kinds, and kind decides which of the fields below are read. The
// material and bsdf pointers are borrowed: nothing here frees them, so they must outlive the
// shape.
struct TestShape : RayTreePrimitive, GeometryGenerator {
  enum Kind { plane, sphere, box } kind = plane;
  double c[3] = {0, 0, 0};  // plane: a point; sphere and box: the centre
  double n[3] = {0, 0, 1};  // plane normal
  double radius = 1;        // sphere: the radius; box: half its side
  MaterialInterface* material = nullptr;
  BSDFInterface* bsdf = nullptr;

  // The distance of the nearest hit in (lo, hi], or -1.
  double hitDistance(const RayQuery& r, double lo, double hi) const {
    const double* o = r.origin;
    const double d[3] = {r.direction[0], r.direction[1], r.direction[2]};
    if (kind == plane) {
      const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
      // A ray parallel to the plane would divide by zero below, so it counts as a miss even when
      // it lies in the plane.
      if (dn == 0) return -1;
      const double t = ((c[0] - o[0]) * n[0] + (c[1] - o[1]) * n[1] + (c[2] - o[2]) * n[2]) / dn;
      return (t > lo && t <= hi) ? t : -1;
    }
    if (kind == box) {
      // The ray is inside the box from the last entry t0 to the first exit t1 over the three pairs
      // of faces. From z = 5 looking along -z at a box of radius 1 around the origin, z gives 6
      // and 4, swapped to t0 = 4 and t1 = 6.
      double t0 = -1e300, t1 = 1e300;
      for (int k = 0; k < 3; ++k) {
        if (d[k] == 0) {
          // Parallel to this pair of faces, the ray either stays outside them for good or is not
          // limited by them at all.
          if (std::fabs(o[k] - c[k]) > radius) return -1;
          continue;
        }
        double a = (c[k] - radius - o[k]) / d[k], b = (c[k] + radius - o[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
      }
      if (t0 > t1) return -1;
      // The exit is tried second, so a ray starting inside the box, or resuming past its entry,
      // still finds the far face.
      for (double t : {t0, t1})
        if (t > lo && t <= hi) return t;
      return -1;
    }
    // Distances are in units of the direction's length, which need not be 1.
    const double oc[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
    const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double b = oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2];
    const double cc = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - radius * radius;
    // Here b is half the usual linear coefficient, which removes the factors 4 and 2. From z = 5
    // with direction (0, 0, -2) and radius 1: a = 4, b = -10, cc = 24, disc = 4, giving distances
    // 2 and 3.
    const double disc = b * b - a * cc;
    if (disc < 0 || a == 0) return -1;
    const double s = std::sqrt(disc);
    for (double t : {(-b - s) / a, (-b + s) / a})
      if (t > lo && t <= hi) return t;
    return -1;
  }
  int intersect(RayQuery& r) override {
    // Capping the range at the best hit so far means a farther shape can't replace a nearer one.
    // The upper end is inclusive, so at equal distances the shape tested last wins.
    const double t = hitDistance(r, r.segStart, std::min(r.segEnd, r.hit.distance));
    if (t < 0) return 0;
    r.hit.distance = t;
    r.hit.primitive = this;
    r.hit.hitId = id;
    return 1;
  }
  void setIntersectionData(const RayQuery&, IntersectionData& data) override {
    Vector nn;
    if (kind == plane) {
      nn = Vector(n[0], n[1], n[2]);
    } else if (kind == box) {
      // The face of the axis along which the point lies farthest out.
      const double q[3] = {data.point.x - c[0], data.point.y - c[1], data.point.z - c[2]};
      // On an edge or corner the strict comparison below keeps the lowest axis among equals.
      int axis = 0;
      for (int k = 1; k < 3; ++k)
        if (std::fabs(q[k]) > std::fabs(q[axis])) axis = k;
      double m[3] = {0, 0, 0};
      m[axis] = q[axis] < 0 ? -1 : 1;
      nn = Vector(m[0], m[1], m[2]);
    } else {
      nn = Vector((data.point.x - c[0]) / radius, (data.point.y - c[1]) / radius, (data.point.z - c[2]) / radius);
    }
    // The normal points outward, or along n for a plane, whichever side the ray comes from.
    data.normal = data.gnormal = normalize(nn);
    data.material = material;
    data.bsdf = bsdf;
  }
};

class TestRayServer : public RayServerInterface {
 public:
  TestShape* add(std::unique_ptr<TestShape> s) {
    // Ids start at 1, so a skipId of 0 excludes no shape in traceRay.
    s->id = int(shapes.size()) + 1;
    s->owner = static_cast<GeometryGenerator*>(s.get());
    shapes.push_back(std::move(s));
    // The move above emptied s, so the pointer is taken from the vector. It stays valid as the
    // vector grows, because each shape has its own allocation.
    return shapes.back().get();
  }

  int addStaticTriangle(void*, int, const float*, const float*, const float*) override { return 1; }
  int addMovingTriangle(void*, int, const float*, const float*, const float*, const float*, const float*,
                        const float*, float, float) override {
    return 1;
  }
  int addUnboundedPrimitive(RayTreePrimitive*, void*, int) override { return 1; }
  int addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>*, RayTreePrimitive*, int) override { return 1; }
  int addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>*, RayTreePrimitive*, int) override { return 1; }
  int buildAccelerators(int, RayTreeHandler*, ProgressCallback*, ThreadManager*) override { return 1; }
  StaticBox& getBounds(StaticBox& box) const override { return box; }
  int releaseAccelerators() override { return 0; }
  void clearAll() override {}
  // Every hit along the ray, nearest first, with the hit numbers 0, 2, 3, ... and a last call
  // without a hit.
  int traceRay(RayQuery& ray, int, IntersectCallback* cb, double stepOffset) override {
    traced.fetch_add(1, std::memory_order_relaxed);
    int hits = 0;
    double start = ray.rayStart;
    for (;;) {
      // Each pass starts with a fresh hit at full distance, because intersect uses that distance
      // as its limit and shrinks it. A value left from the previous pass would hide everything
      // farther away.
      ray.resetHit();
      ray.hit.distance = ray.maxDistance;
      ray.segStart = start;
      ray.segEnd = ray.maxDistance;
      bool found = false;
      for (auto& s : shapes)
        if (s->id != ray.skipId && s->intersect(ray)) found = true;
      if (!found) {
        cb->onIntersection(ray, 0, hits);
        return hits;
      }
      const int number = hits == 0 ? 0 : hits + 1;
      ++hits;
      // When the callback returns zero the trace stops without the closing no-hit call, and the
      // count includes the hit just reported.
      if (!cb->onIntersection(ray, 1, number)) return hits;
      // Since hits must lie strictly beyond the start, an offset of 0 doesn't report the same
      // distance again: a sphere entered at 2 and left at 3 gives 2, then 3.
      start = ray.hit.distance + stepOffset;
    }
  }
  uint64_t getStoredPrimitiveCount() const override { return shapes.size(); }
  uint64_t getRaysTracedCount() const override { return traced.load(); }
  int newRayId() override { return 1; }
  int reserveRayIds(int) override { return 1; }

  // Read without a lock while tracing, so add must not run alongside traceRay; only the counter
  // below is atomic.
  std::vector<std::unique_ptr<TestShape>> shapes;
  std::atomic<uint64_t> traced{0};
};

}  // namespace NyraShadingTest
