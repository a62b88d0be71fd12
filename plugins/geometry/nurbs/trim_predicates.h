// Planar predicates of the trim geometry: double precision with one tolerance, 1e-12, on
// coordinate differences and cross products alike.
#pragma once

#include <cstdint>

#include "plugins/geometry/nurbs/trim_records.h"

namespace NUtils {

constexpr double kTrimEpsilon = 1e-12;

// 0 within the tolerance band, else the sign.
int tolerantSign(double d);
double cross(const UVPoint& p, const UVPoint& q);

// +1 counter-clockwise, -1 clockwise, 0 collinear.
int orientation(const UVPoint* a, const UVPoint* b, const UVPoint* c);
bool pointStrictlyInTriangle(const UVPoint* a, const UVPoint* b, const UVPoint* c, const UVPoint* p);
// Inside or on the border; a polygon without points contains nothing.
bool pointInPolygon(const UVPolygon* polygon, const UVPoint* p);
// c on the segment a-b, away from both ends.
bool pointStrictlyBetween(const UVPoint* a, const UVPoint* b, const UVPoint* c);
// The intersection of the lines a-b and c-d; false when they are parallel.
bool lineIntersection(const UVPoint* a, const UVPoint* b, const UVPoint* c, const UVPoint* d, UVPoint* out);
// The segments cross at one interior point of both (touching, overlapping, collinear: false).
bool segmentsCrossProperly(const UVPoint* a, const UVPoint* b, const UVPoint* c, const UVPoint* d);
bool pointsCoincide(const UVPoint* a, const UVPoint* b);
// The sides of p and q against the lines b-a and a-c, as the corner test of the clipper decides them.
bool cornerSideTest(const UVPoint* a, const UVPoint* b, const UVPoint* c, const UVPoint* p, const UVPoint* q);
// Twice the signed area, positive for counter-clockwise order; 0 for an empty polygon.
double twiceSignedArea(const UVPolygon* polygon);

// Four indices; -1 marks an unset one.
struct IndexQuad {
  int32_t index[4] = {-1, -1, -1, -1};
  void reset() { index[0] = index[1] = index[2] = index[3] = -1; }
  bool complete() const { return index[0] != -1 && index[1] != -1 && index[2] != -1 && index[3] != -1; }
};

}  // namespace NUtils
