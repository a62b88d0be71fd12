// The rectangle light: the rectangle of plus and minus `u_size` along its transform's x axis and
// plus and minus `v_size` along its y axis emits toward its -z, both ways with `doubleSided`.
// Its samples are points chosen uniformly over the area, weighed as the mesh light weighs the
// points of its faces; the ray server gets its two triangles, whose hits the light's surface shades.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/area_light.h"

namespace nyra_LightRectangle {
using namespace NUtils;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr int kRectangleFlags = areaLightNoDecayParam | areaLightPortalParam | areaLightDoubleSidedParam;

// The rectangle at one time: its centre, its half edges along u and v, the transform's z axis, the
// unit normal of its emitting side and its area. A rectangle without area (or with a value that
// is not finite) has area 0 and emits nothing.
struct Quad {
  Vector centre{0.0f, 0.0f, 0.0f};
  Vector u{0.0f, 0.0f, 0.0f}, v{0.0f, 0.0f, 0.0f};
  Vector z{0.0f, 0.0f, 1.0f};
  Vector normal{0.0f, 0.0f, -1.0f};
  float area = 0.0f;

  static Quad make(const Vector& centre, const Vector& u, const Vector& v, const Vector& z) {
    Quad q;
    q.centre = centre;
    q.u = u;
    q.v = v;
    q.z = z;
    const Vector n = crossProduct(u, v);
    const float len = n.length();
    const float area = 4.0f * len;
    const bool finite = std::isfinite(area) && std::isfinite(centre.x) && std::isfinite(centre.y) &&
                        std::isfinite(centre.z) && std::isfinite(float(dot(n, z)));
    if (!finite || !(len > 0.0f)) return q;
    q.area = area;
    // The side away from the z axis emits.
    q.normal = dot(n, z) >= 0.0 ? -n / len : n / len;
    return q;
  }
  // The point at (s, t) of the unit square.
  Vector at(float s, float t) const { return centre + u * (2.0f * s - 1.0f) + v * (2.0f * t - 1.0f); }
  // Corner k, counter-clockwise about the u x v axis from (-u, -v).
  Vector corner(int k) const {
    const float su = k == 1 || k == 2 ? 1.0f : -1.0f, sv = k >= 2 ? 1.0f : -1.0f;
    return centre + u * su + v * sv;
  }
  // The distance along the unit direction dir at which the ray from p meets the rectangle, or -1.
  double hit(const Vector& p, const Vector& dir) const {
    if (!(area > 0.0f)) return -1.0;
    const double facing = dot(normal, dir);
    if (std::fabs(facing) < 1e-12) return -1.0;
    const double t = dot(normal, centre - p) / facing;
    if (!(t > 0.0)) return -1.0;
    const Vector h = p + dir * float(t) - centre;
    // The coordinates along u and v, through the dual basis of the (possibly skew) edges.
    const Vector du = crossProduct(v, normal), dv = crossProduct(normal, u);
    const double a = dot(h, du) / dot(u, du), b = dot(h, dv) / dot(v, dv);
    return std::fabs(a) <= 1.0 && std::fabs(b) <= 1.0 ? t : -1.0;
  }
  // The distance from p to the nearest point of the rectangle.
  float distance(const Vector& p) const {
    const Vector d = p - centre;
    const float height = float(dot(d, normal));
    const Vector inPlane = d - normal * height;
    const Vector du = crossProduct(v, normal), dv = crossProduct(normal, u);
    const double a = dot(inPlane, du) / dot(u, du), b = dot(inPlane, dv) / dot(v, dv);
    if (std::fabs(a) <= 1.0 && std::fabs(b) <= 1.0) return std::fabs(height);
    float nearest = 1e30f;
    for (int k = 0; k < 4; ++k) {
      const Vector e0 = corner(k), e1 = corner((k + 1) % 4);
      const Vector e = e1 - e0;
      const double l2 = dot(e, e);
      const float f = l2 > 0.0 ? float(std::clamp(dot(p - e0, e) / l2, 0.0, 1.0)) : 0.0f;
      nearest = std::min(nearest, (p - (e0 + e * f)).length());
    }
    return nearest;
  }
};

// The rectangle as the directions from a point see it (its spherical rectangle), for a rectangle
// whose edges are square to each other: directions drawn uniformly over its solid angle. A point
// drawn by area near the rectangle's edge (a window's reveal beside a portal) weighs the light by
// cos / d^2, which grows without bound there; drawn by solid angle each sample weighs the solid
// angle, at most 2 pi.
struct SphericalRectangle {
  double o[3], x[3], y[3], z[3];
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, z0 = 0;
  double b0 = 0, b1 = 0, k = 0;
  // The solid angle; 0 when the point lies in the rectangle's plane or the edges are not square.
  double solidAngle = 0;

  SphericalRectangle(const Quad& q, const Vector& p) {
    if (!(q.area > 0.0f)) return;
    const double lu = q.u.length(), lv = q.v.length();
    if (!(lu > 0.0 && lv > 0.0) || std::fabs(double(dot(q.u, q.v))) > 1e-5 * lu * lv) return;
    const Vector s0 = q.corner(0);
    for (int i = 0; i < 3; ++i) {
      o[i] = p[i];
      x[i] = q.u[i] / lu;
      y[i] = q.v[i] / lv;
    }
    cross(x, y, z);
    const double d[3] = {double(s0.x) - o[0], double(s0.y) - o[1], double(s0.z) - o[2]};
    z0 = dot3(d, z);
    if (z0 > 0.0) {
      for (double& c : z) c = -c;
      z0 = -z0;
    }
    x0 = dot3(d, x);
    y0 = dot3(d, y);
    x1 = x0 + 2.0 * lu;
    y1 = y0 + 2.0 * lv;
    // Far below the rounding of a point a hair off the plane, whose directions all graze it.
    if (!(-z0 > 1e-7 * std::max(std::max(1.0, std::fabs(x0) + std::fabs(x1)), std::fabs(y0) + std::fabs(y1))))
      return;
    const double v00[3] = {x0, y0, z0}, v01[3] = {x0, y1, z0}, v10[3] = {x1, y0, z0}, v11[3] = {x1, y1, z0};
    double n0[3], n1[3], n2[3], n3[3];
    if (!unitCross(v00, v10, n0) || !unitCross(v10, v11, n1) || !unitCross(v11, v01, n2) || !unitCross(v01, v00, n3))
      return;
    const double g0 = std::acos(std::clamp(-dot3(n0, n1), -1.0, 1.0));
    const double g1 = std::acos(std::clamp(-dot3(n1, n2), -1.0, 1.0));
    const double g2 = std::acos(std::clamp(-dot3(n2, n3), -1.0, 1.0));
    const double g3 = std::acos(std::clamp(-dot3(n3, n0), -1.0, 1.0));
    b0 = n0[2];
    b1 = n2[2];
    k = 2.0 * 3.141592653589793 - g2 - g3;
    const double area = g0 + g1 - k;
    solidAngle = area > 0.0 && std::isfinite(area) ? area : 0.0;
  }

  // The point of the rectangle in the direction of (u, v) of the unit square.
  Vector at(double u, double v) const {
    const double au = u * solidAngle + k;
    const double fu = (std::cos(au) * b0 - b1) / std::sin(au);
    double cu = (fu > 0.0 ? 1.0 : -1.0) / std::sqrt(fu * fu + b0 * b0);
    cu = std::clamp(cu, -1.0, 1.0);
    const double xu = std::clamp(-(cu * z0) / std::sqrt(std::max(1e-300, 1.0 - cu * cu)), x0, x1);
    const double dd = std::sqrt(xu * xu + z0 * z0);
    const double h0 = y0 / std::sqrt(dd * dd + y0 * y0), h1 = y1 / std::sqrt(dd * dd + y1 * y1);
    const double hv = h0 + v * (h1 - h0), hv2 = hv * hv;
    const double yv = hv2 < 1.0 - 1e-12 ? std::clamp(hv * dd / std::sqrt(1.0 - hv2), y0, y1) : y1;
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = o[i] + xu * x[i] + yv * y[i] + z0 * z[i];
    return Vector(float(r[0]), float(r[1]), float(r[2]));
  }

 private:
  static double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  static void cross(const double a[3], const double b[3], double r[3]) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
  }
  static bool unitCross(const double a[3], const double b[3], double r[3]) {
    cross(a, b, r);
    const double l = std::sqrt(dot3(r, r));
    if (!(l > 0.0)) return false;
    for (int i = 0; i < 3; ++i) r[i] /= l;
    return true;
  }
};

class RectangleLight;

// The sampler of one shading point: points uniform over the rectangle (a portal's: directions
// uniform over its solid angle where its edges are square).
class RectangleSampler : public PhotoAreaLightSampler {
public:
  float prepareSampling(const NyraContext& rc, float& multiplier) override;
  bool generateSample(const NyraContext& rc, float u, float v, AreaLightSample& sample) override;
  float getMaxShadowDistance(const NyraContext&) override { return 1e18f; }

  RectangleLight* owner = nullptr;
  Quad quad;
  Color lightColor{0.0f, 0.0f, 0.0f};
};

// The light's two triangles in the ray server: their hits lie on the rectangle at the ray's time.
class RectangleLightGeomGen : public AreaLightGeometry {
public:
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
};

class RectangleLight : public PhotoAreaLight {
public:
  static constexpr const char* typeName = "LightRectangle";
  static constexpr PluginID pluginID = 2004102200;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<RectangleLight>& p) {
    areaParameters(p, kRectangleFlags, {.cutoffThreshold = 0.005f, .intensity = 30.0f});
    p.addParamBool("ignoreLightNormals", &RectangleLight::ignoreLightNormals, true, -1);
    p.addParamFloat("u_size", &RectangleLight::uSize, 1.0f, -1, "Half the rectangle's extent along the x axis");
    p.addParamFloat("v_size", &RectangleLight::vSize, 1.0f, -1, "Half the rectangle's extent along the y axis");
  }

  explicit RectangleLight(NyraPluginDesc* desc) : PhotoAreaLight(desc, kRectangleFlags) {
    cutoffThreshold = 0.005f;
    intensity = 30.0f;
    bindParameters(this);
    geomGen.light = this;
    ownSamplerPools = &rectanglePools;
  }

  // The rectangle at a time of the frame (a fraction in [0, 1]): blended between the motion
  // samples, as the light's transform is.
  Quad quadAt(double t) const {
    const int n = int(samples.size());
    if (n <= 1) return n == 1 ? samples[0] : Quad();
    const double x = double(n - 1) * std::clamp(t, 0.0, 1.0);
    const int i = std::min(int(x), n - 2);
    const float f = float(x - i);
    const Quad& a = samples[size_t(i)];
    const Quad& b = samples[size_t(i + 1)];
    auto mix = [f](const Vector& p, const Vector& q) { return p * (1.0f - f) + q * f; };
    return Quad::make(mix(a.centre, b.centre), mix(a.u, b.u), mix(a.v, b.v), mix(a.z, b.z));
  }

  float getEmissionArea(int motionSample, double time) override {
    const float area = (motionSample != 0 ? quadAt(time) : quadAt(0.0)).area * kPi;
    return doubleSided ? 2.0f * area : area;
  }
  // The rectangles of the frame's motion samples, before the units conversion reads their areas.
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override;
  // The density of the point the ray from p along dir meets: points are chosen by area.
  float getDirectionPdf(const Vector& p, const Vector& dir, double time) override {
    double t = 0.0;
    return densityAlong(p, normalize0(dir), time, doubleSided != 0, t);
  }
  float frontDensity(const Vector& p, const Vector& dir, double time, double& distance) override {
    return densityAlong(p, dir, time, false, distance);
  }
  bool emitterBox(Vector& lo, Vector& hi) override {
    const Quad q = quadAt(0.0);
    lo = hi = q.corner(0);
    for (int k = 1; k < 4; ++k) {
      const Vector c = q.corner(k);
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], c[i]);
        hi[i] = std::max(hi[i], c[i]);
      }
    }
    return q.area > 0.0f;
  }
  // The density of the unit d from p where the ray meets the rectangle (its front, or either side
  // with `bothSides`), with the distance there; 0 where it does not.
  float densityAlong(const Vector& p, const Vector& d, double time, bool bothSides, double& t) const {
    const Quad q = quadAt(time);
    t = q.hit(p, d);
    if (t < 0.0) return 0.0f;
    const double c = -dot(q.normal, d);
    if (c < 0.0 && !bothSides) return 0.0f;
    if (isPortal()) {
      const SphericalRectangle sr(q, p);
      if (sr.solidAngle > 0.0) return sr.solidAngle > 1e-12 ? float(kTwoPi / sr.solidAngle) : 1e18f;
    }
    const double k = std::fabs(c) / (t * t) * q.area;
    return k > 1e-6 ? float(kTwoPi / k) : 1e18f;
  }
  Vector getSurfaceNormal(const NyraContext& rc) override { return quadAt(rc.timeFraction).normal; }
  Color getRadiance(const NyraContext& rc, Color& transparency) override {
    transparency = Color(0.0f, 0.0f, 0.0f);
    return getColorAt(rc);
  }
  PhotoAreaLightSampler* newSampler(const NyraContext& rc) override { return rectanglePools.take(rc, this, 1); }
  void deleteSampler(const NyraContext& rc, PhotoAreaLightSampler* s) override { rectanglePools.giveBack(rc, s); }
  // Culls a point farther from the rectangle than the distance at which its light, spread over
  // the area, falls to the threshold.
  bool isBelowCutoff(const NyraContext& rc, float value) override {
    if (cutoffThreshold <= 0.0f) return false;
    const Quad q = quadAt(rc.timeFraction);
    if (!(q.area > 0.0f)) return true;
    const float radius = std::sqrt(float(double(value) * q.area / (double(kPi) * cutoffThreshold)));
    return !(q.distance(rc.point.toVector()) <= radius);
  }

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* irradiance) override {
    if (lendsOpening()) return Color(0.0f, 0.0f, 0.0f);
    RectangleSampler sampler;
    sampler.owner = this;
    sampler.finite = 1;
    return illuminateArea(rc, brdf, irradiance, sampler);
  }
  void emitPhoton(NyraContext& P, float weight) override;
  void getPhotonBounds(const void* record, float& areaDensity, float& dirDensity) override;

  int compileGeometry(NyraRenderer* renderer) override;
  int clearGeometry(NyraRenderer*) override { return 1; }

  int ignoreLightNormals = 1;
  float uSize = 1.0f;
  float vSize = 1.0f;
  // The rectangle of each motion sample (one without motion).
  std::vector<Quad> samples;
  RectangleLightGeomGen geomGen;
  AreaSamplerPools<RectangleSampler> rectanglePools;
};

float RectangleSampler::prepareSampling(const NyraContext& rc, float&) {
  quad = owner->quadAt(rc.timeFraction);
  lightColor = owner->areaColorAt(rc);
  return quad.area > 0.0f ? 1.0f : 0.0f;
}

bool RectangleSampler::generateSample(const NyraContext& rc, float u, float v, AreaLightSample& s) {
  if (owner->isPortal()) {
    const SphericalRectangle sr(quad, origin.toVector());
    if (sr.solidAngle > 0.0) {
      // As flatSample's portal samples, but by solid angle: the density 2 pi / the solid angle,
      // the weight the solid angle over pi.
      if (!flatSample(rc, sr.at(u, v), quad.normal, quad.area, [this] { return lightColor; }, true, s)) return false;
      s.density = sr.solidAngle > 1e-12 ? float(kTwoPi / sr.solidAngle) : 1e18f;
      const float g = float(sr.solidAngle / double(kPi));
      s.color = Color(g, g, g);
      return true;
    }
  }
  return flatSample(
      rc, quad.at(u, v), quad.normal, quad.area, [this] { return lightColor; }, owner->ignoreLightNormals != 0, s);
}

void RectangleLightGeomGen::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  const Quad q = static_cast<const RectangleLight*>(light)->quadAt(ray.time);
  // Face ids run over the motion keys in order, two triangles each.
  const int face = ray.hit.hitId - firstFaceId - 1;
  const Vector p0 = q.corner(0), p1 = q.corner(face % 2 == 0 ? 1 : 2), p2 = q.corner(face % 2 == 0 ? 2 : 3);
  data.gnormal = q.normal;
  data.normal = q.normal;
  data.faceIndex = face;
  data.triangle[0] = p0;
  data.triangle[1] = p1 - p0;
  data.triangle[2] = p2 - p0;
  fillLightHit(data);
}

void RectangleLight::prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) {
  PhotoAreaLight::prepareFrame(renderer, numbers);
  samples.clear();
  // The sizes of each sample: a rectangle without area emits nothing, a negative size would be
  // taken as its opposite, and one whose diagonal's square overflows single precision drops every
  // sample (the squared distances to its points overflow too). A transform that scales the sides
  // to nothing (a scale of 0, an axis of 0, one too small for single precision) leaves no area
  // either.
  auto quadOf = [&numbers](const TraceTransform& t, float u, float v) {
    checkSize(numbers, "u_size", u, false);
    checkSize(numbers, "v_size", v, false);
    const Vector eu = t.m.f[0] * u, ev = t.m.f[1] * v;
    const double diagonal = 4.0 * (dot(eu, eu) + dot(ev, ev));
    const bool uLarger = dot(eu, eu) >= dot(ev, ev);
    numbers.require(diagonal <= double(FLT_MAX), uLarger ? "u_size" : "v_size", uLarger ? u : v,
                    "makes a rectangle whose diagonal has a square that overflows");
    const Quad q = Quad::make(t.offs.toVector(), eu, ev, t.m.f[2]);
    if (!(q.area > 0.0f)) {
      // The side the transform takes to nothing, else (both of a length, but in one line) u.
      const bool vGone = eu.length() > 0.0f && !(ev.length() > 0.0f);
      numbers.require(false, vGone ? "v_size" : "u_size", vGone ? v : u,
                      ("makes a rectangle of no area with its " + PluginNumbers::named("transform", t)).c_str());
    }
    return q;
  };
  const NyraFrameData* frame = renderer ? &renderer->getFrameData() : nullptr;
  if (mbSampleCount <= 1 || mbTransforms.size() != size_t(mbSampleCount) || !frame) {
    samples.push_back(quadOf(transform, uSize, vSize));
    return;
  }
  NyraPluginParameter* u = getParameter("u_size");
  NyraPluginParameter* v = getParameter("v_size");
  for (int i = 0; i < mbSampleCount; ++i) {
    const double t = motionSampleTime(*frame, i, mbSampleCount);
    samples.push_back(quadOf(mbTransforms[size_t(i)], u ? u->getFloat(0, t) : uSize, v ? v->getFloat(0, t) : vSize));
  }
}

int RectangleLight::compileGeometry(NyraRenderer* renderer) {
  // A portal whose opening is lent to the lights beyond is not there for any ray.
  if (!enabled || samples.empty() || lendsOpening()) return 0;
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  RayServerInterface* server = sequence ? sequence->rayServer : nullptr;
  if (!server) return 0;
  const int keys = std::max(1, int(samples.size()) - 1);
  geomGen.firstFaceId = server->newRenderIDs(2 * keys + 1);
  auto* owner = static_cast<GeometryGenerator*>(&geomGen);
  int id = geomGen.firstFaceId + 1;
  if (samples.size() == 1) {
    const Quad& q = samples[0];
    for (int k = 1; k <= 2; ++k) {
      const Vector a = q.corner(0), b = q.corner(k), c = q.corner(k + 1);
      server->addStaticTriangle(owner, id++, &a.x, &b.x, &c.x);
    }
    return 1;
  }
  for (int key = 0; key < keys; ++key) {
    const Quad& s = samples[size_t(key)];
    const Quad& e = samples[size_t(key + 1)];
    const float t0 = float(key) / float(keys), t1 = float(key + 1) / float(keys);
    for (int k = 1; k <= 2; ++k) {
      const Vector sa = s.corner(0), sb = s.corner(k), sc = s.corner(k + 1);
      const Vector ea = e.corner(0), eb = e.corner(k), ec = e.corner(k + 1);
      server->addMovingTriangle(owner, id++, &sa.x, &sb.x, &sc.x, &ea.x, &eb.x, &ec.x, t0, t1);
    }
  }
  return 1;
}

void RectangleLight::emitPhoton(NyraContext& P, float weight) {
  emitFlatPhoton(P, weight, [&](float t, float u, float v) {
    const Quad q = quadAt(t);
    // The colour at the photon's time.
    P.timeFraction = t;
    return FlatPoint{q.at(u, v), q.normal, q.area, getColorAt(P)};
  });
}

void RectangleLight::getPhotonBounds(const void* record, float& areaDensity, float& dirDensity) {
  areaDensity = dirDensity = 0.0f;
  if (!record) return;
  const auto& rc = *static_cast<const NyraContext*>(record);
  flatPhotonBounds(rc, quadAt(rc.timeFraction).area, areaDensity, dirDensity);
}

}  // namespace nyra_LightRectangle

NYRA_PLUGIN_LIBRARY(nyra_LightRectangle::RectangleLight, "Rectangle light plugin for Nyra")
