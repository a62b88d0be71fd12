// Sphere primitives and a recording intersect handler for the dynamic-tree and ray-server tests.
#pragma once

#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "raytrees/ndtree.h"

namespace NUtils {
namespace testprims {

// Nearest root of |o + t d - c|^2 = r^2 inside the ray's segment and nearer than its hit.
inline int hitSphere(RayQuery& ray, const double c[3], double r, RayTreePrimitive* self) {
  if (self->id == ray.skipId) return 0;
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  const double oc[3] = {ray.origin[0] - c[0], ray.origin[1] - c[1], ray.origin[2] - c[2]};
  const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double b = 2 * (oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2]);
  const double cc = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - r * r;
  const double disc = b * b - 4 * a * cc;
  if (disc < 0) return 0;
  const double sq = std::sqrt(disc);
  // With a positive a the nearer root comes first, so the far one counts only when the near one
  // fails, as when the ray starts inside the sphere. An origin 5 before the centre, a unit
  // direction and r = 1 give b = -10, cc = 24, disc = 4 and roots 4 and 6. The strict test against
  // hit.distance keeps the earlier hit on a tie.
  for (double t : {(-b - sq) / (2 * a), (-b + sq) / (2 * a)}) {
    if (t > ray.segStart && t < ray.segEnd && t < ray.hit.distance) {
      ray.hit.distance = t;
      ray.hit.primitive = self;
      ray.hit.hitId = self->id;
      return 1;
    }
  }
  return 0;
}

// Rounding to float may move a bound inside the sphere, so each bound goes one float further out.
// This needs coordinates well within 1e30 in size.
inline void sphereBox(const double c[3], double r, StaticBox& box) {
  for (int k = 0; k < 3; ++k) {
    box.pmin[k] = std::nextafter(float(c[k] - r), -1e30f);
    box.pmax[k] = std::nextafter(float(c[k] + r), 1e30f);
  }
}

// A standing sphere over any box primitive base (a dynamic primitive for the expanding tests).
template <class Base>
class SphereOver : public Base {
 public:
  SphereOver(double x, double y, double z, double r) : c{x, y, z}, radius(r) {}
  int intersect(RayQuery& ray) override { return hitSphere(ray, c, radius, this); }
  void getBBox(StaticBox& box) override { sphereBox(c, radius, box); }
  // Both halves keep the whole box except at the shared plane, without shrinking to their part of
  // the sphere. A sphere at x = 0 with r = 1 cut at 0.25 gives about [-1, 0.25] and [0.25, 1]; a
  // pos outside the box would invert one half.
  void splitBBox(int axis, float pos, StaticBox& lo, StaticBox& hi) override {
    getBBox(lo);
    hi = lo;
    lo.pmax[axis & 3] = pos;
    hi.pmin[axis & 3] = pos;
  }
  double c[3];
  double radius;
};
using Sphere = SphereOver<RayTreeBoxPrimitive<StaticBox>>;

// A sphere whose centre moves with a constant velocity over [t0, t1].
class MovingSphere : public RayTreeBoxPrimitive<MovingBox> {
 public:
  MovingSphere(const double c[3], const double v[3], double r, float t0 = 0, float t1 = 1)
      : c0{c[0], c[1], c[2]}, vel{v[0], v[1], v[2]}, radius(r), tmin(t0), tmax(t1) {}
  int intersect(RayQuery& ray) override {
    if (ray.time < tmin || ray.time > tmax) return 0;
    // c0 is the centre at time 0, not at tmin: with velocity 2 and tmin 0.5 the sphere first
    // appears 1 away from c0. getBBox builds its base box from the same c0.
    const double c[3] = {c0[0] + vel[0] * ray.time, c0[1] + vel[1] * ray.time, c0[2] + vel[2] * ray.time};
    return hitSphere(ray, c, radius, this);
  }
  void getBBox(MovingBox& box) override {
    box.tmin = tmin;
    box.tmax = tmax;
    sphereBox(c0, radius, box.base);
    for (int k = 0; k < 3; ++k) {
      box.velocity.pmin[k] = std::nextafter(float(vel[k]), -1e30f);
      box.velocity.pmax[k] = std::nextafter(float(vel[k]), 1e30f);
    }
  }
  // The low two bits of code pick the axis, and the bits above them choose the velocity bounds
  // over the position bounds: code 5 cuts the y velocity, code 1 the y position.
  void splitBBox(int code, float pos, MovingBox& lo, MovingBox& hi) override {
    getBBox(lo);
    hi = lo;
    StaticBox& l = (code >> 2) ? lo.velocity : lo.base;
    StaticBox& h = (code >> 2) ? hi.velocity : hi.base;
    l.pmax[code & 3] = pos;
    h.pmin[code & 3] = pos;
  }
  double c0[3];
  double vel[3];
  double radius;
  float tmin, tmax;
};

inline std::vector<Sphere> randomSpheres(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(-10, 10), size(0.05, 0.6);
  std::vector<Sphere> all;
  // Spheres 0, 40, 80 and so on get radius 3, five times the upper limit of the drawn sizes.
  for (int i = 0; i < count; ++i) all.emplace_back(pos(rng), pos(rng), pos(rng), i % 40 == 0 ? 3.0 : size(rng));
  return all;
}

inline std::vector<MovingSphere> randomMovingSpheres(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(-10, 10), vel(-3, 3), size(0.05, 0.6), unit(0, 1);
  std::vector<MovingSphere> all;
  for (int i = 0; i < count; ++i) {
    const double c[3] = {pos(rng), pos(rng), pos(rng)};
    const double v[3] = {vel(rng), vel(rng), i % 3 == 0 ? 0.0 : vel(rng)};
    // Every fifth sphere lives for half the frame: a draw of 0.6 gives [0.3, 0.8].
    const float t0 = i % 5 == 0 ? float(unit(rng) * 0.5) : 0.0f;
    all.emplace_back(c, v, size(rng), t0, i % 5 == 0 ? t0 + 0.5f : 1.0f);
  }
  return all;
}

// Records the operations the trees call; its lock is recursive.
class RecordingHandler : public RayTreeHandler {
 public:
  void onInsert(int, RayTreePrimitive*, void*) override { note("onInsert"); }
  void onNotify(int, int) override { note("onNotify"); }
  void acquireObject(int, void*) override { note("acquireObject"); }
  void releaseObject(int, void*, int) override { note("releaseObject"); }
  void onPrimitiveTested(int, RayTreePrimitive*) override {}
  void addMemoryUsage(int64_t delta) override {
    // note() takes and drops mutex_ itself, and that mutex is not recursive, so the call has to
    // come before the guard.
    note("addMemoryUsage");
    std::lock_guard<std::mutex> guard(mutex_);
    memory += delta;
  }
  int isPrimitiveReady(RayTreePrimitive* p) override {
    note("isPrimitiveReady");
    return readyCheck ? readyCheck(p) : 1;
  }
  int preparePrimitive(RayTreePrimitive* p) override {
    note("preparePrimitive");
    return prepare ? prepare(p) : 1;
  }
  void beginQuery(int) override { note("beginQuery"); }
  void endQuery(int) override { note("endQuery"); }
  void lock(int, int, int) override {
    lock_.lock();
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++locks;
      // Swapping the hook out makes it run once and lets it call lock() again on this thread
      // without recursing into itself. It runs with lock_ held but mutex_ free, so it may use
      // count().
      hook.swap(onLock);
    }
    if (hook) hook();
  }
  void unlock(int) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Counted before lock_ is released, while lock() counts after taking it, so with paired
      // calls unlocks cannot run ahead of locks.
      ++unlocks;
    }
    lock_.unlock();
  }

  int count(const std::string& op) {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (const auto& c : calls) n += c == op;
    return n;
  }
  size_t callCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls.size();
  }

  std::function<int(RayTreePrimitive*)> readyCheck;
  std::function<int(RayTreePrimitive*)> prepare;
  std::function<void()> onLock;
  int locks = 0;
  int unlocks = 0;
  int64_t memory = 0;

 private:
  void note(const char* op) {
    // Turning record off stops only the list of calls; locks, unlocks and memory still count.
    if (!record) return;
    std::lock_guard<std::mutex> guard(mutex_);
    calls.emplace_back(op);
  }

 public:
  bool record = true;
  std::vector<std::string> calls;

 private:
  std::recursive_mutex lock_;
  std::mutex mutex_;
};

}  // namespace testprims
}  // namespace NUtils
