/*
 * Holds stateless arithmetic for lights: a frame around a direction, unit conversion, distance
 * fall-off, and photon times and counts. Degenerate input such as a black colour or zero distance
 * is mostly turned into 0, so that infinities do not reach the shading.
 */
#include "plugins/lights/base/light_math.h"

#include <cmath>
#include <limits>

namespace NUtils {

namespace {

Vector crossD(double ax, double ay, double az, double bx, double by, double bz) {
  return Vector(float(ay * bz - az * by), float(az * bx - ax * bz), float(ax * by - ay * bx));
}

Vector normalizedOrZero(const Vector& v) {
  const float len = v.length();
  return len > 0.0f ? Vector(v.x / len, v.y / len, v.z / len) : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace

// Crosses d with a fixed helper vector, then d with the result. For d = (0, 0, 1), u is about
// (-0.837, 0.547, 0) and v about (-0.547, -0.837, 0).
void makeLightFrame(const Vector& d, Vector& u, Vector& v) {
  const double dx = d.x, dy = d.y, dz = d.z;
  u = crossD(dx, dy, dz, 0.643782, 0.98432, 0.324632);
  // A d parallel to the first helper gives a cross product near zero, so a second, differently
  // directed helper takes over.
  if (u.lengthSqr() < 1e-12f) u = crossD(dx, dy, dz, 0.432902, 0.43223, 0.908953);
  u = normalizedOrZero(u);
  v = normalizedOrZero(crossD(dx, dy, dz, u.x, u.y, u.z));
}

float lightUnitsFactor(int units, float intensity, const Color& color, float scaleFlux, float scaleRadiance,
                       float emissionArea) {
  if (units < lightUnitsLumens || units > lightUnitsWattsPerArea) return intensity;
  const float avg = (color.r + color.g + color.b) / 3.0f;
  if (units == lightUnitsWatts || units == lightUnitsWattsPerArea) intensity *= 683.0f;
  // Must precede the divisions by avg. Dividing by the average lets intensity alone set the
  // brightness: doubling the colour halves the factor.
  if (avg == 0.0f) return 0.0f;
  if (units == lightUnitsLumensPerArea || units == lightUnitsWattsPerArea) return intensity / avg * scaleRadiance;
  if (emissionArea == 0.0f) return 0.0f;
  return intensity / avg * scaleFlux / emissionArea;
}

float decayAttenuation(float d2, float decay) {
  if (d2 <= 0.0f && decay > 0.0f) return 0.0f;
  // The inverse square (decay 2) needs no pow: d2^1 is d2, as pow gives it.
  const float e = decay * 0.5f;
  const float a = 1.0f / (e == 1.0f ? d2 : std::pow(d2, e));
  // A tiny d2 can overflow the quotient to infinity, which becomes 0.
  return std::isfinite(a) ? a : 0.0f;
}

float photonEmissionTime(bool photonTimes, float shape, float u) {
  if (!photonTimes) return 0.0f;
  if (shape >= 0.999999f) return u;
  const float tri = u < 0.5f ? std::sqrt(0.5f * u) : 1.0f - std::sqrt(0.5f * (1.0f - u));
  if (shape <= 0.5f) return tri;
  // The tent's weight falls from 1 at shape 0.5 to 0 at shape 1, so both ends join smoothly. Shape
  // 0.75 and u 0.125 give 0.125 + 0.125 * 0.5 = 0.1875.
  return u + (tri - u) * (1.0f - shape) * 2.0f;
}

int lightPhotonCount(bool enabled, int subdivs) {
  if (!enabled) return 0;
  // Squared in 64 bits, because 100000 squared would overflow an int before the cap applies.
  const long long n = static_cast<long long>(subdivs) * subdivs;
  return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(n);
}

}  // namespace NUtils
