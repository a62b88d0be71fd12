// The projector light, the attenuated light with its soft-shadow shapes and the omni light.
#include <algorithm>
#include <cmath>

#include "plugins/lights/max/max_lights.h"

namespace nyra_MaxLights {

namespace {

// The faces of the unit box around the light: the U and V axes of each face and its corner.
struct BoxFace {
  // A point of the face is u * s + v * t + origin with s and t from 0 to 1: in the first entry s =
  // t = 0.5 gives (0, 0, -0.5), the middle of that side.
  Vector u, v, origin;
};
// faceWeights and faceCdf follow this order.
const BoxFace kBoxFaces[6] = {
    {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(-0.5f, -0.5f, -0.5f)},
    {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(-0.5f, -0.5f, 0.5f)},
    {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(-0.5f, -0.5f, -0.5f)},
    {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(-0.5f, 0.5f, -0.5f)},
    {Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(-0.5f, -0.5f, -0.5f)},
    {Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.5f, -0.5f, -0.5f)},
};

// The cube faces of the omni projection: the in-plane axes a and b and the signs of a, b and of
// the major axis.
struct CubeFace {
  int a, b;
  float sa, sb, sc;
};
// Entry 2 * k is for a major axis k with a coordinate of 0 or more, entry 2 * k + 1 for a negative
// one. The sign sc is opposite to that coordinate's, so their product is never positive.
const CubeFace kCubeFaces[6] = {
    {2, 1, 1, 1, -1}, {2, 1, -1, 1, 1}, {0, 2, 1, 1, -1}, {0, 2, 1, -1, 1}, {0, 1, -1, 1, -1}, {0, 1, 1, 1, 1},
};

}  // namespace

float rectangleFalloff(float mx, float my, float r) {
  const int bits = (mx > r ? 1 : 0) + (my > r ? 2 : 0);
  if (bits == 0) return 1.0f;
  // The division is reached only for mx above r; as mx is at most 1, r is then below 1 and the
  // divisor positive.
  const float x = mx > r ? (mx - r) / (1.0f - r) : mx;
  const float y = my > r ? (my - r) / (1.0f - r) : my;
  // Past the hotspot on both axes the two ramps multiply. With r = 0.5, (0.75, 0.25) gives b = 0.5
  // and a factor of 0.5, while (0.75, 0.75) gives b = 0.25 and about 0.156.
  const float b = bits == 1 ? 1.0f - x : bits == 2 ? 1.0f - y : (1.0f - x) * (1.0f - y);
  return smoothBand(b);
}

Vector ProjectorLight::getUVW(const NyraContext& rc, bool& valid) {
  Transform t;
  getProjectionTransform(rc, valid, t);
  return t.offs;
}

Transform ProjectorLight::getUVWTransform(const NyraContext& rc, bool& valid) {
  Transform t;
  getProjectionTransform(rc, valid, t);
  return t;
}

Color ProjectorLight::projected(const NyraContext& rc, float a) const {
  if (!projectorMap) return Color(a, a, a);
  return textureValues.finite(projectorMap->getTexColor(rc).color, "projector_map") * a;
}

TracePoint ProjectorLight::toLightSpace(const NyraContext& rc, const TracePoint& p) const {
  return inverseAt(rc.timeFraction) * p;
}

void AttenLight::frameBegin(NyraRenderer* renderer) {
  ProjectorLight::frameBegin(renderer);
  // Cleared first so that a box of an earlier frame does not linger when the shape or sizes
  // change.
  boxHasArea = false;
  if (shadowShape != 0) return;
  const Vector s(shadowRadius, shadowRadius1, shadowRadius2);
  float total = 0.0f;
  for (int f = 0; f < 6; ++f) {
    // Each dot product picks the size along one axis, so the weight is the face's area. Sizes 2, 3
    // and 4 give 6, 6, 8, 8, 12, 12 and a total of 52.
    faceWeights[f] = dot(kBoxFaces[f].u, s) * dot(kBoxFaces[f].v, s);
    total += faceWeights[f];
    faceCdf[f] = total;
  }
  // A box without area (the default sizes 0) keeps its weights: it samples the light's position.
  if (!(total > 0.0f)) return;
  boxHasArea = true;
  for (int f = 0; f < 6; ++f) {
    faceWeights[f] /= total;
    faceCdf[f] /= total;
  }
}

void AttenLight::prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) {
  ProjectorLight::prepareFrame(renderer, numbers);
  // The sphere reads shadowRadius alone, so the other two sizes are checked only for the box.
  if (shadowShape == 0) {
    checkSize(numbers, "shadowRadius1", shadowRadius1, true);
    checkSize(numbers, "shadowRadius2", shadowRadius2, true);
  }
}

float AttenLight::distanceFactor(float d) const {
  float a = 1.0f;
  if (nearAttenuation) {
    if (d < nearStart) return 0.0f;
    // The divisor is positive here, as d lies from nearStart up to below nearEnd; equal ends make
    // a hard step instead. A range of 10 to 20 gives 0.5 at 15.
    if (d < nearEnd) a = smoothBand((d - nearStart) / (nearEnd - nearStart));
  }
  if (farAttenuation) {
    if (d > farEnd) return 0.0f;
    if (d > farStart) a *= smoothBand((farEnd - d) / (farEnd - farStart));
  }
  // The distance limit keeps the division away from 0. Nearer than decayStart the light is not
  // brightened, as q is then 1 or more. With decayStart 1 and d = 2, type 2 gives 0.25; any other
  // type but 0 gives 0.5.
  if (decayType != 0 && d >= 1e-6f) {
    const float q = decayStart / d;
    if (q < 1.0f) {
      a *= q;
      if (decayType == 2) a *= q;
    }
  }
  return a;
}

void AttenLight::getAttenuation(Color& result, const NyraContext& rc) {
  const TracePoint p = positionAt(rc.timeFraction);
  // The subtraction is done in double and only the difference narrowed, which keeps precision far
  // from the world's origin.
  const Vector d(float(p.x - rc.point.x), float(p.y - rc.point.y), float(p.z - rc.point.z));
  result = projected(rc, distanceFactor(d.length()));
}

TracePoint AttenLight::spherePoint(const TracePoint& c, float u, float v) const {
  // A height uniform in -1 to 1 spreads the points evenly over the sphere's surface. For u = 0.5
  // and v = 0 the point is c moved by shadowRadius along x. The max below guards the root against
  // rounding.
  const float z = 2.0f * u - 1.0f;
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  const float phi = 6.2831855f * v;
  return TracePoint(c.x + double(shadowRadius * r * std::cos(phi)), c.y + double(shadowRadius * r * std::sin(phi)),
                    c.z + double(shadowRadius * z));
}

TracePoint AttenLight::boxPoint(const NyraContext& rc, float u, float v) const {
  const TraceTransform t = transformAt(rc.timeFraction);
  if (!boxHasArea) return t.offs;
  int f = 5;
  while (f > 0 && faceWeights[f] <= 0.0f) --f;  // the last face with area takes u past the sum
  // Faces without area are skipped, which also keeps the division by faceWeights[f] below valid.
  for (int k = 0; k < 6; ++k)
    if (faceWeights[k] > 0.0f && u <= faceCdf[k]) {
      f = k;
      break;
    }
  const BoxFace& face = kBoxFaces[f];
  // The same u that chose the face is stretched over that face's share to give its first
  // coordinate. With two faces of weight 0.5, u = 0.125 picks the first and gives w = 0.75.
  const float w = std::clamp((faceCdf[f] - u) / faceWeights[f], 0.0f, 1.0f);
  const Vector unit = face.u * w + face.v * v + face.origin;
  // The sizes are full widths, as unit runs from -0.5 to 0.5: a shadowRadius of 2 reaches 1 to
  // each side here, but 2 in spherePoint.
  const Vector local(unit.x * shadowRadius, unit.y * shadowRadius1, unit.z * shadowRadius2);
  const Vector off = t.m * local;
  return TracePoint(t.offs.x + double(off.x), t.offs.y + double(off.y), t.offs.z + double(off.z));
}

void AttenLight::samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v,
                             float&, const Vector*) {
  TracePoint p;
  if (!softShadows)
    p = positionAt(rc.timeFraction);
  else if (shadowShape != 0)
    p = spherePoint(positionAt(rc.timeFraction), u, v);
  else
    p = boxPoint(rc, u, v);
  // The result runs from origin to the chosen point and is not normalized.
  result = Vector(float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z));
}

void OmniLightMax::getProjectionTransform(const NyraContext& rc, bool& valid, Transform& result) {
  valid = true;
  const TraceTransform inv = inverseAt(rc.timeFraction);
  const TracePoint lp = inv * rc.point;
  const float p[3] = {float(lp.x), float(lp.y), float(lp.z)};
  int k = 0;
  // The strict comparisons leave ties to the lower axis.
  if (std::fabs(p[1]) > std::fabs(p[0])) k = 1;
  if (std::fabs(p[2]) > std::fabs(p[k])) k = 2;
  const CubeFace& face = kCubeFaces[2 * k + (p[k] < 0.0f ? 1 : 0)];
  // This is minus the largest absolute coordinate, so it is 0 only when all three are.
  const float m = face.sc * p[k];
  if (m == 0.0f) {
    // The light's own position has no face: the middle of one, without derivatives.
    result = Transform(Matrix(0), Vector(0.5f, 0.5f, 0.0f));
    return;
  }
  const float pa = p[face.a], pb = p[face.b];
  Vector col[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  // The columns hold the derivatives of (u, v, w) by each light-space axis. Both u and v divide by
  // m, so the major axis gets a term in 1 / (m * m).
  col[face.a].x = -0.5f * face.sa / m;
  col[face.b].y = -0.5f * face.sb / m;
  col[k].x = 0.5f * face.sa * face.sc * pa / (m * m);
  col[k].y = 0.5f * face.sb * face.sc * pb / (m * m);
  col[k].z = face.sc;
  const Matrix j(col[0], col[1], col[2]);
  // Multiplying by inv.m turns the light-space derivatives into world ones. The light-space point
  // (1, 2, 4) takes entry 4 with m = -4, giving u = 0.375 and v = 0.75. Neither in-plane
  // coordinate exceeds m in size, so u and v stay within 0 to 1.
  result = Transform(j * inv.m, Vector(0.5f - 0.5f * face.sa * pa / m, 0.5f - 0.5f * face.sb * pb / m, 0.0f));
}

void OmniLightMax::emitPhoton(NyraContext& P, float weight) { emitSpherePhoton(P, weight); }

RTLightData* OmniLightMax::newRTLightData() {
  // The record takes the position at time 0 only, so movement within the frame is not in it. It is
  // released through deleteRTLightData.
  RTLightData* r = newVectorRTLightRecord(rtLightOmni, positionAt(0.0).toVector(), frameStartColor(), shadowBias);
  printRTLightRecord(*r);
  return r;
}

}  // namespace nyra_MaxLights
