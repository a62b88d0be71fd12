/*
 * Ray tests and bounds for flat particle leaves: round disks and ribbons, each fixed or blended
 * between two keys. Setup has to come first, since the intersection and box methods read only the
 * stored frame. A hit test finds the ray's point on the leaf's plane, checks it against the
 * outline, then against the ray's segment and best hit, and only then writes the hit into the ray.
 * Fixed leaves keep their plane offset, while moving ones rebuild shape and plane at the ray's
 * time. Boxes of moving leaves are stored as a box at time 0 plus a rate.
 */
#include "plugins/geometry/particles/particle_leaves.h"

#include <algorithm>
#include <cmath>

#include "sdk/interfaces/context.h"

namespace NUtils {

// A vector too short to divide by comes back unscaled, so a zero vector stays zero instead of
// becoming NaN; callers can't assume unit length.
Vector normalizeParticleVector(const Vector& v) {
  const float len = v.length();
  return len < 1e-6f ? v : v / len;
}

namespace {

double dotD(const Vector& a, const Vector& b) {
  return double(a.x) * double(b.x) + double(a.y) * double(b.y) + double(a.z) * double(b.z);
}

// The plane offset -(p . n), in double.
float planeOffset(const Vector& p, const Vector& n) { return float(-dotD(p, n)); }

// The ray's point on the plane (n, d): its distance t and the point in floats; false for a ray
// parallel to the plane.
bool hitPlane(const RayQuery& ray, const Vector& n, float d, float& t, Vector& x) {
  const Vector dir(ray.direction[0], ray.direction[1], ray.direction[2]);
  const float den = float(dotD(dir, n));
  // A zero normal also ends here, which is how degenerate leaves are missed.
  if (den == 0.0f) return false;
  const float no = float(double(n.x) * ray.origin[0] + double(n.y) * ray.origin[1] + double(n.z) * ray.origin[2]);
  // For origin (0,0,5), direction (0,0,-1) and the plane z = 2 with normal (0,0,1): d = -2, no =
  // 5, den = -1, so t = 3 and the point is (0,0,2).
  t = -(no + d) / den;
  x = Vector(float(ray.origin[0] + double(dir.x) * double(t)), float(ray.origin[1] + double(dir.y) * double(t)),
             float(ray.origin[2] + double(dir.z) * double(t)));
  return true;
}

// Inside the ray's open segment and not beyond its best hit so far.
bool acceptable(const RayQuery& ray, float t) {
  const double td = double(t);
  // A tie with the best hit is accepted, so of two leaves at the same distance the one tested last
  // wins.
  return ray.segStart < td && td < ray.segEnd && td <= ray.hit.distance;
}

// Shortens the ray to this hit, so call it only once acceptable() has passed. The weights are
// cleared so that none remain from an earlier hit.
void record(RayQuery& ray, RayTreePrimitive* leaf, float t, float param) {
  ray.hit.distance = double(t);
  ray.hit.primitive = leaf;
  ray.hit.hitId = leaf->id;
  ray.hit.param = param;
  ray.hit.weights[0] = ray.hit.weights[1] = ray.hit.weights[2] = 0.0f;
}

// The blend of the ray time within [t0, t1]; false outside it.
bool keyBlend(float time, float t0, float t1, float& a) {
  if (time < t0 || time > t1) return false;
  // With keys at 0.25 and 0.75, time 0.5 gives 0.5. When both keys share one time, only that time
  // gets here and the first key is used.
  a = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
  return true;
}

// Same blend as keyBlend, but a time outside the interval takes the nearer key instead of being
// refused.
float blendOf(float time, float t0, float t1) {
  const float a = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
  return std::clamp(a, 0.0f, 1.0f);
}

Vector lerp(const Vector& a, const Vector& b, float s) { return a * (1.0f - s) + b * s; }
float lerp(float a, float b, float s) { return a * (1.0f - s) + b * s; }

// The box moving from the corners at t0 to the corners at t1: the corners extrapolated to time 0
// and their rates (a span of 0 moves nothing).
void movingCornersBox(const Vector* start, const Vector* end, int n, float t0, float t1, MovingBox& box) {
  box = MovingBox();
  box.tmin = t0;
  box.tmax = t1;
  const float span = t1 - t0;
  for (int i = 0; i < n; ++i) {
    // Corner i of one key is paired with corner i of the other, so both arrays need the same
    // order. A coordinate going from 2 at time 0.5 to 4 at time 1 has rate 4 and base 0.
    const Vector rate = span > 0.0f ? (end[i] - start[i]) / span : Vector(0.0f, 0.0f, 0.0f);
    const Vector base = start[i] - rate * t0;
    box.base.grow(&base.x);
    box.velocity.grow(&rate.x);
  }
}

// Measures the plane point along the ribbon's two axes from its origin, edges included. At 1 along
// a length of 4, param is 0.25. The outputs mean something only when it returns true.
bool streakHit(const StreakKey& k, float d, RayQuery& ray, float& t, float& param) {
  Vector x;
  if (!hitPlane(ray, k.normal, d, t, x)) return false;
  const Vector delta = x - k.origin;
  const float along = dot(k.along, delta);
  if (along < 0.0f || along > k.length) return false;
  const float across = dot(k.side, delta);
  if (across < -k.halfWidth || across > k.halfWidth) return false;
  if (!acceptable(ray, t)) return false;
  param = k.length > 0.0f ? along / k.length : 0.0f;
  return true;
}

}  // namespace

// ---- disks ----

void StaticDisk::setup(const Vector& c, const Vector& n, float radius) {
  center = c;
  normal = normalizeParticleVector(n);
  // Needs the normalized normal, so it must follow the line above.
  d = planeOffset(center, normal);
  radius2 = radius * radius;
}

int StaticDisk::intersect(RayQuery& ray) {
  if (id == ray.skipId) return 0;
  float t;
  Vector x;
  if (!hitPlane(ray, normal, d, t, x)) return 0;
  // Compares squares to avoid a root; a point exactly on the rim is a hit.
  if ((x - center).lengthSqr() > radius2) return 0;
  if (!acceptable(ray, t)) return 0;
  record(ray, this, t, 0.0f);
  return 1;
}

// A cube around the centre, whatever way the disk faces: centre 5 and squared radius 4 give 3 to 7
// on that axis.
void StaticDisk::getBBox(StaticBox& box) {
  const float r = std::sqrt(radius2);
  for (int k = 0; k < 3; ++k) {
    box.pmin[k] = center[k] - r;
    box.pmax[k] = center[k] + r;
  }
}

// Divides the leaf's whole box, not the outline of the disk itself.
void StaticDisk::splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) {
  StaticBox box;
  getBBox(box);
  splitCopy(box, axisCode, position, left, right);
}

void MovingDisk::setup(const Vector& c0_, const Vector& c1_, const Vector& n0_, const Vector& n1_, float r0_,
                       float r1_, float t0_, float t1_) {
  c0 = c0_;
  c1 = c1_;
  n0 = normalizeParticleVector(n0_);
  n1 = normalizeParticleVector(n1_);
  r0 = r0_;
  r1 = r1_;
  t0 = t0_;
  t1 = t1_;
}

Vector MovingDisk::normalAt(float time) const { return normalizeParticleVector(lerp(n0, n1, blendOf(time, t0, t1))); }
Vector MovingDisk::getGNormalAt(const NyraContext& rc) const { return normalAt(float(rc.timeFraction)); }

int MovingDisk::intersect(RayQuery& ray) {
  if (id == ray.skipId) return 0;
  float a;
  if (!keyBlend(ray.time, t0, t1, a)) return 0;
  const Vector c = lerp(c0, c1, a);
  // A blend of two unit vectors is shorter than 1 (about 0.71 halfway between perpendicular ones),
  // so it is scaled back. Exactly opposite normals cancel halfway, and the disk is missed there.
  const Vector n = normalizeParticleVector(lerp(n0, n1, a));
  const float r = lerp(r0, r1, a);
  float t;
  Vector x;
  // The offset can't be stored as in the static disk, because centre and normal both change with
  // time.
  if (!hitPlane(ray, n, planeOffset(c, n), t, x)) return 0;
  if ((x - c).lengthSqr() > r * r) return 0;
  if (!acceptable(ray, t)) return 0;
  record(ray, this, t, 0.0f);
  return 1;
}

void MovingDisk::getBBox(MovingBox& box) {
  box = MovingBox();
  box.tmin = t0;
  box.tmax = t1;
  const float span = t1 - t0;
  const Vector v = span > 0.0f ? (c1 - c0) / span : Vector(0.0f, 0.0f, 0.0f);
  const float c = span > 0.0f ? (r1 - r0) / span : 0.0f;
  const Vector center = c0 - v * t0;
  // The radius at time 0 is r0 + |c| t0 and grows by |c|: at every time of the interval at least
  // the disk's, and never negative, so both boxes stay ordered for a shrinking or fast-growing disk.
  const float rate = std::fabs(c);
  // Shrinking from 3 to 1 over times 0 to 1 gives r = 3 and rate 2: the box radius goes from 3 to
  // 5, larger than needed but still enclosing the disk.
  const float r = r0 + rate * t0;
  for (int k = 0; k < 3; ++k) {
    box.base.pmin[k] = center[k] - r;
    box.base.pmax[k] = center[k] + r;
    box.velocity.pmin[k] = v[k] - rate;
    box.velocity.pmax[k] = v[k] + rate;
  }
}

void MovingDisk::splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) {
  MovingBox box;
  getBBox(box);
  splitCopy(box, axisCode, position, left, right);
}

// ---- streaks ----

void StreakKey::setup(const Vector& origin_, const Vector& tail, float length_, const Vector& toCamera,
                      float halfWidth_) {
  origin = origin_;
  // This is the square of the 1e-6 limit in normalizeParticleVector, so a tail that passes is
  // really scaled to unit length. Otherwise the remaining fields keep their earlier values.
  if (tail.lengthSqr() < 1e-12f) {
    normal = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  const Vector n0 = normalizeParticleVector(toCamera);
  along = normalizeParticleVector(tail);
  // The order matters: side needs along, and normal needs both. Tail (0,2,0) and camera direction
  // (0,0,1) give along (0,1,0), side (1,0,0) and normal (0,0,1). A camera direction parallel to
  // the tail leaves side and normal zero, so the ribbon is not hit.
  side = normalizeParticleVector(crossProduct(along, n0));
  normal = normalizeParticleVector(crossProduct(side, along));
  length = length_;
  halfWidth = halfWidth_;
}

// Two corners at the particle, then two at the tail's end, in a fixed order that lets the corners
// of two keys be paired.
void StreakKey::corners(Vector out[4]) const {
  const Vector s = side * halfWidth, u = along * length;
  out[0] = origin + s;
  out[1] = origin - s;
  out[2] = origin + s + u;
  out[3] = origin - s + u;
}

void StaticStreak::setup(const Vector& origin, const Vector& tail, float length, const Vector& toCamera,
                         float halfWidth) {
  key.setup(origin, tail, length, toCamera, halfWidth);
  d = planeOffset(key.origin, key.normal);
}

int StaticStreak::intersect(RayQuery& ray) {
  if (id == ray.skipId) return 0;
  float t, param;
  if (!streakHit(key, d, ray, t, param)) return 0;
  record(ray, this, t, param);
  return 1;
}

void StaticStreak::getBBox(StaticBox& box) {
  // Starts from a fresh box because grow only extends what is already there.
  box = StaticBox();
  Vector c[4];
  key.corners(c);
  for (const Vector& p : c) box.grow(&p.x);
}

void StaticStreak::splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) {
  StaticBox box;
  getBBox(box);
  splitCopy(box, axisCode, position, left, right);
}

void MovingStreak::setup(const StreakKey& first, const StreakKey& second, float t0_, float t1_) {
  keys[0] = first;
  keys[1] = second;
  t0 = t0_;
  t1 = t1_;
}

Vector MovingStreak::normalAt(float time) const {
  return normalizeParticleVector(lerp(keys[0].normal, keys[1].normal, blendOf(time, t0, t1)));
}
Vector MovingStreak::getGNormalAt(const NyraContext& rc) const { return normalAt(float(rc.timeFraction)); }

int MovingStreak::intersect(RayQuery& ray) {
  if (id == ray.skipId) return 0;
  float a;
  if (!keyBlend(ray.time, t0, t1, a)) return 0;
  // A temporary key for the ray's time. Its axes are blended one by one and rescaled, not derived
  // again from tail and camera.
  StreakKey k;
  k.origin = lerp(keys[0].origin, keys[1].origin, a);
  k.normal = normalizeParticleVector(lerp(keys[0].normal, keys[1].normal, a));
  k.along = normalizeParticleVector(lerp(keys[0].along, keys[1].along, a));
  k.side = normalizeParticleVector(lerp(keys[0].side, keys[1].side, a));
  k.length = lerp(keys[0].length, keys[1].length, a);
  k.halfWidth = lerp(keys[0].halfWidth, keys[1].halfWidth, a);
  float t, param;
  if (!streakHit(k, planeOffset(k.origin, k.normal), ray, t, param)) return 0;
  record(ray, this, t, param);
  return 1;
}

void MovingStreak::getBBox(MovingBox& box) {
  Vector start[4], end[4];
  keys[0].corners(start);
  keys[1].corners(end);
  movingCornersBox(start, end, 4, t0, t1, box);
}

void MovingStreak::splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) {
  MovingBox box;
  getBBox(box);
  splitCopy(box, axisCode, position, left, right);
}

}  // namespace NUtils
