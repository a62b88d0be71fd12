/*
 * Decides on which side of a line a point lies, and builds the containment, crossing and area
 * tests of the trim geometry on that answer. Nearly all of it goes through cross and the band
 * test, so a point within the tolerance of a line counts as on it, and "strict" tests reject it.
 * The tolerance is absolute: cross products grow with the lengths involved, so the band is
 * relatively narrower for long edges. The functions keep no state, and those that take pointers
 * read them without a null check.
 */
#include "plugins/geometry/nurbs/trim_predicates.h"

namespace NUtils {

namespace {

UVPoint minus(const UVPoint& a, const UVPoint& b) { return UVPoint(a.x - b.x, a.y - b.y); }
double squared(const UVPoint& a, const UVPoint& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
// Open at both ends: 5e-13 is in the band, 1e-12 is not. A NaN is not in it either, and
// tolerantSign then returns 1.
bool inBand(double d) { return -kTrimEpsilon < d && d < kTrimEpsilon; }

}  // namespace

UVPolygon controlPolygon(const TrimCurve& curve) {
  UVPolygon polygon;
  polygon.reserve(curve.cvs.size());
  for (const Vector& v : curve.cvs) {
    const float w = v.z != 0.0f ? v.z : 1.0f;
    polygon.emplace_back(double(v.x / w), double(v.y / w));
  }
  return polygon;
}

int tolerantSign(double d) {
  if (inBand(d)) return 0;
  return d < 0.0 ? -1 : 1;
}

double cross(const UVPoint& p, const UVPoint& q) { return p.x * q.y - p.y * q.x; }

int orientation(const UVPoint* a, const UVPoint* b, const UVPoint* c) {
  return tolerantSign(cross(minus(*b, *a), minus(*c, *a)));
}

// Comparing with the triangle's own sign makes the test independent of its winding. A point on an
// edge of a proper triangle gives 0 there and is outside.
bool pointStrictlyInTriangle(const UVPoint* a, const UVPoint* b, const UVPoint* c, const UVPoint* p) {
  const int s = tolerantSign(cross(minus(*b, *a), minus(*c, *a)));
  return tolerantSign(cross(minus(*b, *a), minus(*p, *a))) == s && tolerantSign(cross(minus(*c, *b), minus(*p, *b))) == s &&
         tolerantSign(cross(minus(*a, *c), minus(*p, *c))) == s;
}

bool pointsCoincide(const UVPoint* a, const UVPoint* b) { return inBand(a->x - b->x) && inBand(a->y - b->y); }

bool pointInPolygon(const UVPolygon* polygon, const UVPoint* p) {
  const size_t n = polygon->size();
  if (n == 0) return false;
  // The ray runs to a far point off every axis, so that it rarely meets a vertex.
  const UVPoint far(p->x + 12341341.12345, p->y + 13343434.14541);
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    const UVPoint& a = (*polygon)[i];
    const UVPoint& b = (*polygon)[(i + 1) % n];
    if (pointsCoincide(p, &a)) return true;
    const double c1 = cross(minus(b, a), minus(*p, a));
    if (inBand(c1)) {
      const double l = squared(a, b);
      // On the edge's line, a point lies between the ends when it is nearer to each of them than
      // they are to each other. For an edge from 0 to 2, a point at 3 fails with 4 > 9.
      if (l > squared(a, *p) + kTrimEpsilon && l > squared(b, *p) + kTrimEpsilon) return true;
    }
    const int s1 = tolerantSign(c1), s2 = tolerantSign(cross(minus(b, a), minus(far, a)));
    const int s3 = tolerantSign(cross(minus(far, *p), minus(a, *p))), s4 = tolerantSign(cross(minus(far, *p), minus(b, *p)));
    // Only proper crossings count, and an odd number means inside. From (1, 1) in the square (0,
    // 0) .. (2, 2) the ray leaves once, through the top near x = 1.92.
    if (s1 * s2 < 0 && s3 * s4 < 0) ++count;
  }
  return count % 2 == 1;
}

bool pointStrictlyBetween(const UVPoint* a, const UVPoint* b, const UVPoint* c) {
  if (!inBand(cross(minus(*b, *a), minus(*c, *a)))) return false;
  const double l = squared(*a, *b);
  return l > squared(*a, *c) + kTrimEpsilon && l > squared(*b, *c) + kTrimEpsilon;
}

// Treats a-b and c-d as endless lines, so the point may lie beyond either segment. num / den is
// the position along a-b, 0 at a and 1 at b; `out` is left alone when the lines are parallel.
bool lineIntersection(const UVPoint* a, const UVPoint* b, const UVPoint* c, const UVPoint* d, UVPoint* out) {
  const double den = (b->y - a->y) * (d->x - c->x) - (b->x - a->x) * (d->y - c->y);
  if (inBand(den)) return false;
  const double num = (c->y - a->y) * (d->x - c->x) - (c->x - a->x) * (d->y - c->y);
  *out = UVPoint(a->x + (b->x - a->x) * num / den, a->y + (b->y - a->y) * num / den);
  return true;
}

bool segmentsCrossProperly(const UVPoint* a, const UVPoint* b, const UVPoint* c, const UVPoint* d) {
  const int s0 = tolerantSign(cross(minus(*b, *a), minus(*c, *a))), s1 = tolerantSign(cross(minus(*b, *a), minus(*d, *a)));
  const int s2 = tolerantSign(cross(minus(*d, *c), minus(*a, *c))), s3 = tolerantSign(cross(minus(*d, *c), minus(*b, *c)));
  return s0 * s1 < 0 && s2 * s3 < 0;
}

bool cornerSideTest(const UVPoint* a, const UVPoint* b, const UVPoint* c, const UVPoint* p, const UVPoint* q) {
  const UVPoint ab = minus(*a, *b), ca = minus(*c, *a);
  const int s0 = tolerantSign(cross(ab, minus(*c, *b)));
  const int s1 = tolerantSign(cross(ab, minus(*p, *b))), s2 = tolerantSign(cross(ab, minus(*q, *b)));
  const int s3 = tolerantSign(cross(ca, minus(*p, *a))), s4 = tolerantSign(cross(ca, minus(*q, *a)));
  // s0 is c's side of the line b-a. With p alone on that side, p's side of a-c decides; with both
  // there, exactly one of p and q must be on side s0 of a-c; with p off it, q must pass both
  // tests.
  if (s1 == s0) {
    if (s2 != s0) return s3 == s0;
    return s3 == s0 ? s4 != s0 : s4 == s0;
  }
  return s2 == s0 && s4 == s0;
}

double twiceSignedArea(const UVPolygon* polygon) {
  const size_t n = polygon->size();
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const UVPoint& a = (*polygon)[i];
    const UVPoint& b = (*polygon)[(i + 1) % n];
    // The closing edge comes in through the modulo above, so the first point need not be repeated
    // at the end.
    sum += (a.x + b.x) * (b.y - a.y);
  }
  return sum;
}

}  // namespace NUtils
