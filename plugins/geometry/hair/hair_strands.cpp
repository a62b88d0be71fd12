#include "plugins/geometry/hair/hair_strands.h"

#include <algorithm>

#include "sdk/interfaces/context.h"

namespace NUtils {

namespace {

// A point of a box: its value at normalised time 0 and its rate (zero for static geometry).
struct BoxPoint {
  Vector base, rate;
};

void addPoint(StaticBox& box, const BoxPoint& p, float, float) {
  const float c[3] = {p.base.x, p.base.y, p.base.z};
  box.grow(c);
}

void addPoint(MovingBox& box, const BoxPoint& p, float t0, float t1) {
  const float b[3] = {p.base.x, p.base.y, p.base.z}, v[3] = {p.rate.x, p.rate.y, p.rate.z};
  box.base.grow(b);
  box.velocity.grow(v);
  box.tmin = std::min(box.tmin, t0);
  box.tmax = std::max(box.tmax, t1);
}

// Clips the line a-b at the split plane of the code (the base or, for moving boxes, the rate
// component): ends at or below the position go to the left box, at or above to the right box, a
// crossing point to both.
template <class Box>
void clipLine(const BoxPoint& a, const BoxPoint& b, int axisCode, float position, float t0, float t1, Box& left,
              Box& right) {
  const bool onRate = (axisCode >> 2) != 0;
  const int axis = axisCode & 3;
  const float da = (onRate ? a.rate : a.base)[axis] - position;
  const float db = (onRate ? b.rate : b.base)[axis] - position;
  if (da <= 0.0f) addPoint(left, a, t0, t1);
  if (da >= 0.0f) addPoint(right, a, t0, t1);
  if (db <= 0.0f) addPoint(left, b, t0, t1);
  if (db >= 0.0f) addPoint(right, b, t0, t1);
  if (da * db < 0.0f) {
    const float s = -da / (db - da);
    const BoxPoint c{a.base + (b.base - a.base) * s, a.rate + (b.rate - a.rate) * s};
    addPoint(left, c, t0, t1);
    addPoint(right, c, t0, t1);
  }
}

template <class Box>
void finishSplit(int axisCode, float position, Box& left, Box& right) {
  cutBox(left, right, axisCode, position);
}

template <class Box>
constexpr bool kMoving = false;
template <>
constexpr bool kMoving<MovingBox> = true;

// The point p + c * r1 + s * r2 of knot k (with its rate for moving knots).
BoxPoint crossSection(const HairKnots& h, bool moving, int k, float c, float s) {
  BoxPoint p{h.p[k] + h.r1[k] * c + h.r2[k] * s, Vector(0.0f, 0.0f, 0.0f)};
  if (moving) p.rate = h.pRate[k] + h.r1Rate[k] * c + h.r2Rate[k] * s;
  return p;
}

// The four corners p +- r1 +- r2 use these signs.
constexpr float kCorners[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};

template <class Box>
void segmentBox(const HairKnots& h, int k, Box& box) {
  box = Box();
  for (int j = k; j <= k + 1; ++j)
    for (const auto& c : kCorners) addPoint(box, crossSection(h, kMoving<Box>, j, c[0], c[1]), h.t0, h.t1);
}

template <class Box>
void segmentSplit(const HairKnots& h, int k, int axisCode, float position, Box& left, Box& right) {
  left = Box();
  right = Box();
  for (const auto& c : kCorners)
    clipLine(crossSection(h, kMoving<Box>, k, c[0], c[1]), crossSection(h, kMoving<Box>, k + 1, c[0], c[1]),
             axisCode, position, h.t0, h.t1, left, right);
  finishSplit(axisCode, position, left, right);
}

void recordHit(RayQuery& ray, RayTreePrimitive* primitive, int id, const RibbonHit& h) {
  ray.hit.distance = h.distance;
  ray.hit.primitive = primitive;
  ray.hit.hitId = id;
  ray.hit.weights[0] = h.u;
  ray.hit.weights[1] = h.v;
  ray.hit.weights[2] = 0.0f;
  ray.hit.param = h.v;
}

RibbonRay ribbonRay(const RayQuery& ray) {
  RibbonRay r;
  for (int k = 0; k < 3; ++k) {
    r.origin[k] = ray.origin[k];
    r.direction[k] = ray.direction[k];
  }
  r.lower = ray.segStart;
  r.upper = ray.segEnd;
  r.nearest = ray.hit.distance;
  return r;
}

Vector rayDirection(const RayQuery& ray) { return Vector(ray.direction[0], ray.direction[1], ray.direction[2]); }

// Whether the ray leaves the segment: the context that casts it shades a hit on the segment. A
// ribbon turns to face each ray, so a ray leaving it in another direction would meet it again past
// the ray's offset; the core gives such rays no skip id of the surface they leave.
bool leaves(const RayQuery& ray, const RayTreePrimitive* segment, int id) {
  const auto* rc = static_cast<const NyraContext*>(ray.context);
  const NyraContext* parent = rc ? rc->parent : nullptr;
  return parent && parent->hasHit && parent->isData.primitive == segment && parent->isData.hitId == id;
}

Vector shadingNormalOf(const RibbonEnds& e, const RayQuery& ray, HairGeneratorBase* generator) {
  RibbonHit h;
  h.u = ray.hit.weights[0];
  h.v = ray.hit.weights[1];
  const Vector d = rayDirection(ray);
  ribbonSideVectors(e, d, h.q0, h.q1);
  return ribbonShadingNormal(e, h, d, generator && generator->getFlatNormals() != 0);
}

}  // namespace

RibbonEnds HairKnots::segmentAt(int k, float t) const {
  RibbonEnds e;
  e.p0 = p[k];
  e.p1 = p[k + 1];
  e.r10 = r1[k];
  e.r20 = r2[k];
  e.r11 = r1[k + 1];
  e.r21 = r2[k + 1];
  if (pRate) {
    e.p0 = e.p0 + pRate[k] * t;
    e.p1 = e.p1 + pRate[k + 1] * t;
    e.r10 = e.r10 + r1Rate[k] * t;
    e.r20 = e.r20 + r2Rate[k] * t;
    e.r11 = e.r11 + r1Rate[k + 1] * t;
    e.r21 = e.r21 + r2Rate[k + 1] * t;
  }
  return e;
}

// ---- strands ----

// Segments still held here were left in a tree that is gone.
template <class Box, class Segment>
HairStrand<Box, Segment>::~HairStrand() {
  while (Segment* s = segments) {
    segments = s->next;
    delete s;
  }
}

template <class Box, class Segment>
int HairStrand<Box, Segment>::expand(DynamicRaycaster<Box>* registry, int thread) {
  const int n = knotCount();
  if (n < 2 || segments) return 0;
  if (segmentBase == -1) segmentBase = registry->reserveRayIds(n - 1);
  for (int k = 0; k < n - 1; ++k) {
    auto* s = new Segment();
    s->strand = static_cast<decltype(s->strand)>(this);
    s->next = segments;
    segments = s;
  }
  int k = n - 2;
  for (Segment* s = segments; s; s = s->next, --k) registry->insert(thread, s, this, segmentBase + k);
  return 16 * (n - 1);
}

template <class Box, class Segment>
int HairStrand<Box, Segment>::collapse(DynamicRaycaster<Box>* registry, int thread) {
  int count = 0;
  while (Segment* s = segments) {
    segments = s->next;
    registry->remove(thread, s);
    delete s;
    ++count;
  }
  return 16 * count;
}

// The box of the corners p +- r1 +- r2 of every knot, which holds the ribbon at any angle (the
// points of the side directions alone would cut off the edges of a ribbon turned between them).
template <class Box, class Segment>
void HairStrand<Box, Segment>::getBBox(Box& box) {
  box = Box();
  const int n = knotCount();
  for (int k = 0; k < n; ++k)
    for (const auto& c : kCorners) addPoint(box, crossSection(knots, kMoving<Box>, k, c[0], c[1]), knots.t0, knots.t1);
}

template <class Box, class Segment>
void HairStrand<Box, Segment>::splitBBox(int axisCode, float position, Box& left, Box& right) {
  left = Box();
  right = Box();
  const int n = knotCount();
  for (int k = 0; k + 1 < n; ++k)
    for (const auto& c : kCorners)
      clipLine(crossSection(knots, kMoving<Box>, k, c[0], c[1]), crossSection(knots, kMoving<Box>, k + 1, c[0], c[1]),
               axisCode, position, knots.t0, knots.t1, left, right);
  finishSplit(axisCode, position, left, right);
}

template class HairStrand<StaticBox, StaticHairSegmentLine>;
template class HairStrand<MovingBox, MovingHairSegmentLine>;

// ---- static segments ----

int StaticHairSegmentLine::intersect(RayQuery& ray) {
  if (id == ray.skipId || leaves(ray, this, id)) return 0;
  RibbonHit h;
  if (!intersectRibbon(endsAt(id, 0.0f), ribbonRay(ray), RibbonShape::Triangles, h)) return 0;
  recordHit(ray, this, id, h);
  return 2;
}

int StaticHairSegmentLine::intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA,
                                          const double* intervalB, const uint8_t* lanes, int count) {
  const RibbonEnds e = endsAt(id, 0.0f);
  int any = 0;
  for (int i = 0; i < count; ++i) {
    const int r = lanes[i];
    if (r >= kBunchLanes || id == rays.skipId[r]) continue;
    RibbonRay ray;
    bunchLaneRay(rays, r, ray.origin, ray.direction);
    ray.lower = intervalA[r];
    ray.upper = intervalB[r];
    ray.nearest = hits.distance[r];
    RibbonHit h;
    if (!intersectRibbon(e, ray, RibbonShape::Triangles, h)) continue;
    hits.hit[r] = 1;
    hits.distance[r] = h.distance;
    hits.primitive[r] = this;
    hits.hitId[r] = id;
    hits.weight0[r] = h.u;
    hits.weight1[r] = h.v;
    hits.weight2[r] = 0.0f;
    any = 1;
  }
  if (any) hits.allMissed = 0;
  return any;
}

void StaticHairSegmentLine::getBBox(StaticBox& box) { segmentBox(strand->knots, segmentIndex(id), box); }

void StaticHairSegmentLine::splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) {
  segmentSplit(strand->knots, segmentIndex(id), axisCode, position, left, right);
}

Vector StaticHairSegmentLine::geometricNormal(const RayQuery& ray) const {
  return ribbonGeometricNormal(endsAt(id, 0.0f), rayDirection(ray));
}

Vector StaticHairSegmentLine::shadingNormal(const RayQuery& ray) const {
  return shadingNormalOf(endsAt(id, 0.0f), ray, strand->generator);
}

// ---- moving segments ----

int MovingHairSegmentLine::intersect(RayQuery& ray) {
  if (id == ray.skipId || leaves(ray, this, id)) return 0;
  const HairKnots& h = strand->knots;
  if (ray.time < h.t0 || ray.time > h.t1) return 0;
  RibbonHit hit;
  if (!intersectRibbon(endsAt(id, ray.time), ribbonRay(ray), RibbonShape::Quad, hit)) return 0;
  recordHit(ray, this, id, hit);
  return 2;
}

void MovingHairSegmentLine::getBBox(MovingBox& box) { segmentBox(strand->knots, segmentIndex(id), box); }

void MovingHairSegmentLine::splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) {
  segmentSplit(strand->knots, segmentIndex(id), axisCode, position, left, right);
}

Vector MovingHairSegmentLine::geometricNormal(const RayQuery& ray) const {
  return ribbonGeometricNormal(endsAt(id, ray.time), rayDirection(ray));
}

Vector MovingHairSegmentLine::shadingNormal(const RayQuery& ray) const {
  return shadingNormalOf(endsAt(id, ray.time), ray, strand->generator);
}

}  // namespace NUtils
