// The shaped beams: the spot light's cone and the direct light's cylinder, circular or
// rectangular, with their projections, photons and records.
#include <algorithm>
#include <cmath>

#include "plugins/lights/max/max_lights.h"

namespace nyra_MaxLights {

namespace {

constexpr float kPi = 3.1415927f;

// The beam of a rectangle at the extents' ratios (mx, my): outside it 0, else the fall-off from
// the hotspot at the ratio r.
float rectangleBeam(float mx, float my, float r) {
  // The tests are negated so that NaN ratios fail too: 0 / 0, from a point on the axis of a beam
  // with zero extent, gives 0 here instead of reaching the fall-off.
  if (!(mx <= 1.0f) || !(my <= 1.0f)) return 0.0f;
  return rectangleFalloff(mx, my, r);
}

}  // namespace

// Fills in the extents that the beams and projections divide by. At distance type 0 the sizes are
// full angles, halved in place, and the extent is a tangent: fallsize 1.5708 becomes 0.7854 and t
// is 1. Otherwise fallsize is a radius and serves as the extent itself. Derived classes call this
// before they take cosines or squares of the sizes.
template <int Distances>
void ShapedLight<Distances>::frameBegin(NyraRenderer* renderer) {
  AttenLight::frameBegin(renderer);
  float t = fallsize;
  if (Distances == 0) {
    fallsize *= 0.5f;
    hotspot *= 0.5f;
    t = std::tan(fallsize);
  }
  if (shapeType != 0) {
    // The square root keeps the rectangle's area while its aspect changes: with t = 1 and
    // rectAspect = 4 the extents are 2 and 0.5, whose product is still 1. For the direct light the
    // width stays fixed instead: radius 10 at aspect 2 gives 10 by 5.
    extentX = Distances == 0 ? t * std::sqrt(rectAspect) : t;
    extentY = extentX / rectAspect;
  } else {
    extentX = extentY = t;
  }
}

template <int Distances>
void ShapedLight<Distances>::prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) {
  AttenLight::prepareFrame(renderer, numbers);
  // With overshoot a zero fallsize is accepted, since the beam code then never divides hotspot by
  // it. The aspect matters only for rectangles, where extentY is divided by it.
  numbers.require(fallsize >= 0.0f, "fallsize", fallsize, "is negative")
      .require(overshoot || fallsize > 0.0f, "fallsize", fallsize, "is 0")
      .require(hotspot >= 0.0f, "hotspot", hotspot, "is negative")
      .require(shapeType == 0 || overshoot || rectAspect > 0.0f, "rect_aspect", rectAspect, "is not positive");
  // The direct light's are radii, whose squares its beam and photons take.
  if (Distances == 1) checkSize(numbers, "fallsize", fallsize, true);
}

template class ShapedLight<0>;
template class ShapedLight<1>;

PluginInterface* SpotLightMax::newInterface(InterfaceID id) {
  if (id == EXT_ACCEL_LIGHT) {
    // The shape is read from the parameter list and not from the shapeType field, so the answer
    // does not depend on that field being filled in yet. A rectangle gets no accelerated
    // interface; a missing list or parameter counts as circular.
    NyraPluginParameter* shape = paramList ? paramList->getParam("shape_type") : nullptr;
    if (shape && shape->getInt(0, 0.0) != 0) return nullptr;
    return static_cast<AcceleratedSpotLightInterface*>(this);
  }
  if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
  return ShapedLight<0>::newInterface(id);
}

void SpotLightMax::frameBegin(NyraRenderer* renderer) {
  ShapedLight<0>::frameBegin(renderer);
  axis = normalize0(transform.m.f[2]);
  // These must follow the base call, which halves both angles; beamFactor compares them with the
  // cosine of the angle off the axis.
  cosFalloff = std::cos(fallsize);
  cosHotspot = std::cos(hotspot);
}

float SpotLightMax::getEmissionArea(int, double) {
  const float f = std::clamp(fallsize, 0.0f, kPi), h = std::clamp(hotspot, 0.0f, kPi);
  return 2.0f * kPi * kPi * (1.0f - (std::cos(f * 0.5f) + std::cos(h * 0.5f)) * 0.5f);
}

// Takes the vector from the shading point to the light and returns the beam's strength from 0 to
// 1, or -1 behind the light or outside the circular cone. getAttenuation turns the negative value
// straight into black.
float SpotLightMax::beamFactor(const NyraContext& rc, const Vector& toLight) const {
  Vector n = inverseAt(rc.timeFraction).m * toLight;
  if (n.z < 0.0f) return -1.0f;
  const float len = n.length();
  if (len > 1e-12f) n = n / len;
  if (overshoot) return 1.0f;
  if (shapeType != 0) {
    if (!(n.z > 0.0f)) return 0.0f;  // in the light's own plane: outside every rectangle
    // n.x / n.z is the tangent of the angle off the axis, the same measure as the extents: with
    // extentX = 1, a point 45 degrees to the side has ratio 1 and lies on the edge.
    return rectangleBeam(std::fabs(n.x / n.z / extentX), std::fabs(n.y / n.z / extentY), hotspot / fallsize);
  }
  const float c = std::clamp(n.z, -1.0f, 1.0f);
  if (c < cosFalloff) return -1.0f;
  // Cosines fall as angles grow. With cosFalloff 0.5 and cosHotspot 0.866, c = 0.7 gives -0.2 /
  // -0.366, about 0.55 of the way in from the edge. A hotspot as wide as the falloff never gets
  // here, so the divisor is not 0.
  if (c < cosHotspot) return smoothBand((cosFalloff - c) / (cosFalloff - cosHotspot));
  return 1.0f;
}

void SpotLightMax::getAttenuation(Color& result, const NyraContext& rc) {
  const TracePoint p = positionAt(rc.timeFraction);
  // Subtracting before narrowing to float keeps the precision of points far from the origin.
  const Vector d(float(p.x - rc.point.x), float(p.y - rc.point.y), float(p.z - rc.point.z));
  const float a = beamFactor(rc, d);
  if (a < 0.0f) {
    result = Color(0.0f, 0.0f, 0.0f);
    return;
  }
  result = projected(rc, a * distanceFactor(d.length()));
}

void SpotLightMax::getProjectionTransform(const NyraContext& rc, bool& valid, Transform& result) {
  valid = true;
  const TraceTransform inv = inverseAt(rc.timeFraction);
  const TracePoint p = toLightSpace(rc, rc.point);
  // Lit points have negative z in light space, hence the minus signs below: extentX = 1 and p =
  // (2, 0, -2) give sx = -2 and u = 0.5 + 0.5 = 1, the map's edge.
  const double sx = double(extentX) * p.z, sy = double(extentY) * p.z;
  const double u = 0.5 - 0.5 * p.x / sx, v = 0.5 - 0.5 * p.y / sy;
  if (!std::isfinite(u) || !std::isfinite(v)) {
    // In the light's own plane (or a beam of no extent) nothing projects: the map's middle.
    result = Transform(Matrix(0), Vector(0.5f, 0.5f, 0.0f));
    return;
  }
  // The derivatives of u and v by light-space x, y and z, one vector per axis. The third holds the
  // perspective term, since u also changes with depth. Multiplying by inv.m makes them derivatives
  // by scene position.
  const Matrix j(Vector(float(-0.5 / sx), 0.0f, 0.0f), Vector(0.0f, float(-0.5 / sy), 0.0f),
                 Vector(float(0.5 * p.x / (sx * p.z)), float(0.5 * p.y / (sy * p.z)), 1.0f));
  result = Transform(j * inv.m, Vector(float(u), float(v), 0.0f));
}

void SpotLightMax::emitPhoton(NyraContext& P, float weight) { emitConePhoton(P, weight, cosFalloff); }

void SpotLightMax::getSpotParams(Vector& position, Vector& direction, float& coneAngle) {
  position = transform.offs.toVector();
  direction = -axis;
  // Undoes the halving done in frameBegin, as callers get the full angle.
  coneAngle = std::clamp(2.0f * fallsize, 0.0f, kPi);
}

RTLightData* SpotLightMax::newRTLightData() {
  RTLightData* r = newRTLightRecord(rtLightSpot, 24);
  const Vector p = positionAt(0.0).toVector();
  const Color c = frameStartColor();
  const Matrix& m = inverseTransform.m;
  const float words[23] = {p.x,      p.y,      p.z,      c.r,      c.g,       c.b,        1.0f,     shadowBias,
                           cosFalloff, cosHotspot, float(shapeType != 0 ? 1 : 0), m.f[0].x, m.f[0].y, m.f[0].z,
                           m.f[1].x, m.f[1].y, m.f[1].z, m.f[2].x, m.f[2].y,  m.f[2].z,   axis.x,   axis.y,
                           axis.z};
  // Words 1 to 23 are written here, word 0 is not. A new value means changing the record's size,
  // the array's length and this bound together.
  for (int i = 0; i < 23; ++i) setRTLightWord(*r, i + 1, words[i]);
  printRTLightRecord(*r);
  return r;
}

void DirectLightMax::frameBegin(NyraRenderer* renderer) {
  ShapedLight<1>::frameBegin(renderer);
  fallsizeSquared = fallsize * fallsize;
  direction = normalize0(transform.m.f[2]);
}

float DirectLightMax::getEmissionArea(int, double) {
  return fallsize < 1e-6f ? 1.0f : kPi * kPi * fallsize * fallsize;
}

void DirectLightMax::getAttenuation(Color& result, const NyraContext& rc) {
  const TracePoint p = toLightSpace(rc, rc.point);
  result = Color(0.0f, 0.0f, 0.0f);
  if (p.z > 0.0) return;
  float a = 1.0f;
  if (!overshoot) {
    if (shapeType != 0) {
      a = rectangleBeam(float(std::fabs(p.x / extentX)), float(std::fabs(p.y / extentY)), hotspot / fallsize);
    } else {
      const double rho2 = p.x * p.x + p.y * p.y;
      if (rho2 > double(fallsizeSquared)) {
        a = 0.0f;
      } else {
        const float rho = float(std::sqrt(rho2));
        // Here rho lies between hotspot and fallsize, so the divisor is positive: fallsize 10,
        // hotspot 6 and rho 7 give 3 / 4 = 0.75.
        if (rho > hotspot) a = smoothBand((fallsize - rho) / (fallsize - hotspot));
      }
    }
    if (!(a > 0.0f)) return;
  }
  result = projected(rc, a * distanceFactor(float(-p.z)));
}

void DirectLightMax::samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v,
                                 float& end, const Vector*) {
  // The result is not normalized, so an end of 1 stops the ray exactly at the sampled point; a
  // beam of no size gets a practically endless ray.
  end = fallsize > 1e-6f ? 1.0f : 1e18f;
  const TracePoint pos = positionAt(rc.timeFraction);
  // The foot of the origin on the light's plane, along the unit axis.
  const double s = (pos.x - origin.x) * direction.x + (pos.y - origin.y) * direction.y + (pos.z - origin.z) * direction.z;
  const TracePoint c(origin.x + direction.x * s, origin.y + direction.y * s, origin.z + direction.z * s);
  TracePoint p = c;
  if (softShadows) p = shadowShape != 0 ? spherePoint(c, u, v) : boxPoint(rc, u, v);
  result = Vector(float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z));
}

void DirectLightMax::getProjectionTransform(const NyraContext& rc, bool& valid, Transform& result) {
  valid = true;
  const TraceTransform inv = inverseAt(rc.timeFraction);
  const TracePoint p = toLightSpace(rc, rc.point);
  // Parallel projection, so depth plays no part: x = 5 with extentX = 10 gives u = 0.75. The
  // derivatives below are constant for the same reason.
  const double u = 0.5 + 0.5 * p.x / extentX, v = 0.5 + 0.5 * p.y / extentY;
  if (!std::isfinite(u) || !std::isfinite(v)) {
    result = Transform(Matrix(0), Vector(0.5f, 0.5f, 0.0f));
    return;
  }
  const Matrix j(Vector(0.5f / extentX, 0.0f, 0.0f), Vector(0.0f, 0.5f / extentY, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  result = Transform(j * inv.m, Vector(float(u), float(v), 0.0f));
}

void DirectLightMax::emitPhoton(NyraContext& P, float weight) { emitDiscPhoton(P, weight, fallsize, direction); }

// Must use the same radius and direction as emitPhoton, or the bounds would not fit the photons it
// sends.
void DirectLightMax::getPhotonBounds(const void* record, float& first, float& second) {
  discPhotonBounds(record, fallsize, direction, first, second);
}

RTLightData* DirectLightMax::newRTLightData() {
  RTLightData* r = newVectorRTLightRecord(rtLightDirectional, direction, frameStartColor(), shadowBias);
  printRTLightRecord(*r);
  return r;
}

}  // namespace nyra_MaxLights
