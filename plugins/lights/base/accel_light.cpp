#include "plugins/lights/base/accel_light.h"

#include <algorithm>
#include <cmath>

#include "plugins/lights/base/light_math.h"

namespace NUtils {

namespace {

constexpr double kPi = 3.14159265358979323846;

double angleOf(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

// The plane through p, a and b, oriented so that inside is on its positive side.
LightPlane planeThrough(const Vector& p, const Vector& a, const Vector& b, const Vector& inside) {
  LightPlane plane;
  plane.n = normalize0(crossProduct(a - p, b - p));
  plane.d = -float(dot(plane.n, p));
  if (dot(plane.n, inside) + plane.d < 0.0) {
    plane.n = -plane.n;
    plane.d = -plane.d;
  }
  return plane;
}

}  // namespace

void AcceleratedSpotLightInterface::getBoundingPlanes(Table<LightPlane>& planes) {
  Vector p, d;
  float angle = 0.0f;
  getSpotParams(p, d, angle);
  d = normalize0(d);
  Vector u, w;
  makeLightFrame(d, u, w);
  const Vector front = p + d;
  if (std::fabs(double(angle) - kPi) < 0.001) {
    // A half-space light: the plane through the apex across the axis.
    planes.append(planeThrough(p, p + u, p + w, front));
    return;
  }
  // A hexagonal pyramid around the cone: its edges meet the unit-distance disk's circumscribed
  // hexagon.
  const double r = std::tan(double(angle) * 0.5) / std::cos(kPi / 6.0);
  auto corner = [&](int i) {
    const double a = double(i) * kPi / 3.0;
    return front + (u * float(std::cos(a)) + w * float(std::sin(a))) * float(r);
  };
  for (int i = 0; i < 6; ++i) planes.append(planeThrough(p, corner(i), corner(i + 1), front));
}

int AcceleratedSpotLightInterface::classifyPlane(const LightPlane& plane) {
  Vector p, d;
  float angle = 0.0f;
  getSpotParams(p, d, angle);
  const double s = double(plane.d) + dot(plane.n, p);
  if (std::fabs(s) < 1e-5) return 0;
  const double nd = dot(plane.n, d);
  const double half = double(angle) * 0.5;
  if (s > 0.0) return angleOf(nd) + half <= kPi * 0.5 ? 1 : 0;
  return angleOf(-nd) + half <= kPi * 0.5 ? -1 : 0;
}

void AcceleratedSpotLightInterface::getPlaneRange(float range[2], const LightPlane& plane) {
  Vector p, d;
  float angle = 0.0f;
  getSpotParams(p, d, angle);
  const double s = double(plane.d) + dot(plane.n, p);
  const double nd = dot(plane.n, d);
  const double half = double(angle) * 0.5;
  range[0] = 0.0f;
  range[1] = 1e18f;
  if (std::fabs(s) < 1e-5) return;
  if (s > 0.0) {
    const double a = angleOf(-nd) + half;
    if (a < kPi * 0.5) range[1] = float(s / std::cos(a));
    return;
  }
  // The ray nearest the plane's normal; a normal inside the cone is itself one of its rays.
  const double a = std::max(0.0, angleOf(nd) - half);
  if (a < kPi * 0.5) {
    range[0] = float(-s / std::cos(a));
  } else {
    range[1] = 0.0f;
  }
}

}  // namespace NUtils
