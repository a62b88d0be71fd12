/*
 * Maps a direction to a point of a flat environment image. findMappingType turns a scene name into
 * the type number that directionToUVW switches on. The direction is normalised first, the chosen
 * branch computes u and v with v running downwards, and the last step flips v for every type. No
 * state is kept between calls.
 */
#include "plugins/uvw/environment/env_mapping.h"

#include <cmath>
#include <cstring>

namespace nyra_UVWGenEnvironment {

// The order must follow MappingType, because the position found in this table is returned as the
// type.
const char* const mappingNames[mappingCount] = {"angular",       "cubic",          "spherical",
                                                "mirror_ball",   "screen",         "max_spherical",
                                                "spherical_nyra", "max_cylindrical", "max_shrink_wrap"};

int findMappingType(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < mappingCount; ++i)
    if (std::strcmp(name, mappingNames[i]) == 0) return i;
  return -1;
}

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeQuarterPi = 2.3561945f;

// Rounding can leave a normalised component just above 1, where acos would give NaN.
inline float clamp1(float z) { return std::fmin(1.0f, std::fmax(-1.0f, z)); }
inline float atan2f_d(float y, float x) { return float(std::atan2(double(y), double(x))); }

// The angle from +z in radians, or at the poles 0 (z > 0) and pi; a is the azimuth over pi.
void polarFrame(float X, float Y, float z, float& a, float& beta) {
  if (X * X + Y * Y < 1e-12f) {
    a = 0.0f;
    beta = z > 0.0f ? 0.0f : kPi;
    return;
  }
  a = atan2f_d(Y, X) / kPi;
  beta = std::acos(clamp1(z));
}

}  // namespace

Vector directionToUVW(Vector d, int type) {
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (len > 1e-12f) d = Vector(d.x / len, d.y / len, d.z / len);
  const float x = d.x, y = d.y, z = d.z;
  float u = 0.0f, v = 0.0f;
  switch (type) {
    case mappingAngular: {
      const float l = std::sqrt(x * x + z * z);
      if (l < 1e-6f) {
        u = v = 0.5f;
      } else {
        // The factor is 1 / (2 pi), so the distance from the centre grows to 0.5. For +x, acos(0)
        // gives r = 0.25, so u = 0.75 and v = 0.5.
        const float r = std::acos(clamp1(y)) * 0.15915494f / l;
        u = 0.5f + x * r;
        v = 0.5f - z * r;
      }
      break;
    }
    case mappingCubic: {
      const float c[3] = {x, y, z};
      int j = std::fabs(y) > std::fabs(x) ? 1 : 0;
      if (std::fabs(z) > std::fabs(c[j])) j = 2;
      const int side = c[j] < 0.0f ? 2 * j + 1 : 2 * j;
      // Turns the face so that its main axis becomes a positive n.z, which keeps n.x / n.z and n.y
      // / n.z within -1 to 1.
      Vector n;
      switch (side) {
        case 0: n = Vector(-y, -z, x); break;
        case 1: n = Vector(y, -z, -x); break;
        case 2: n = Vector(x, -z, y); break;
        case 3: n = Vector(x, z, -y); break;
        case 4: n = Vector(x, y, z); break;
        default: n = Vector(x, -y, -z); break;
      }
      const float k = 1.0f / n.z;
      const float uc = std::fmax(0.0f, n.x * k * 0.5f + 0.5f) * 0.33333334f;
      const float vc = std::fmax(0.0f, n.y * k * 0.5f + 0.5f) * 0.25f;
      static const float place[6][2] = {{0.6666667f, 0.25f},   {0.0f, 0.25f},        {0.33333334f, 0.25f},
                                        {0.33333334f, 0.75f}, {0.33333334f, 0.0f}, {0.33333334f, 0.5f}};
      // For +x, uc is 0.1667 and vc is 0.125, so u = 0.8333 and v = 0.375.
      u = uc + place[side][0];
      v = vc + place[side][1];
      break;
    }
    case mappingSpherical: {
      float a, b;
      if (x * x + y * y < 1e-12f) {
        a = 0.0f;
        b = z > 0.0f ? 0.0f : 1.0f;
      } else {
        a = atan2f_d(y, x) / kPi * 0.5f;
        if (a < 0.0f) a += 1.0f;
        b = std::acos(clamp1(z)) / kPi;
      }
      u = 1.0f - a;
      v = b;
      break;
    }
    case mappingMirrorBall: {
      Vector h = Vector(-x, -y - 1.0f, z) * 0.5f;
      const float hl = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
      // The half vector of the direction straight back (0, -1, 0) has no length: the rim.
      h = hl > 0.0f ? Vector(h.x / hl, h.y / hl, h.z / hl) : Vector(0.0f, -1.0f, 0.0f);
      u = h.x * 0.5f + 0.5f;
      v = -h.z * 0.5f + 0.5f;
      break;
    }
    case mappingMaxSpherical:
    case mappingSphericalNyra:
    case mappingMaxCylindrical:
    case mappingMaxShrinkWrap: {
      // Three of the four types measure the azimuth in a frame turned by a quarter about z. For
      // +x, max_spherical gets a = 0.5 and u = 0.75, while spherical_nyra gets a = 0 and u = 0.5.
      const bool turned = type != mappingSphericalNyra;
      const float X = turned ? -y : x, Y = turned ? x : y;
      float a, beta;
      polarFrame(X, Y, z, a, beta);
      if (type == mappingMaxCylindrical) {
        // The four pieces meet at v = 0.25, 0.5 and 0.75, for beta at pi/4, pi/2 and 3 pi/4.
        if (beta < kQuarterPi)
          v = 0.25f * std::tan(beta);
        else if (beta < kHalfPi)
          v = 0.5f - 0.25f * std::tan(kHalfPi - beta);
        else if (beta < kThreeQuarterPi)
          v = 0.5f + 0.25f * std::tan(beta - kHalfPi);
        else
          v = 1.0f - 0.25f * std::tan(kPi - beta);
        u = a * 0.5f + 0.5f;
      } else if (type == mappingMaxShrinkWrap) {
        // +z lies in the centre and -z on the rim, at radius 0.5. At the -z pole a = 0 gives phi =
        // pi, so u = 1 and v = 0.5.
        const float phi = (a + 1.0f) * kPi;
        const float h = beta / kPi * 0.5f;
        u = 0.5f - h * float(std::cos(double(phi)));
        v = 0.5f + h * float(std::sin(double(phi)));
      } else {
        u = a * 0.5f + 0.5f;
        v = beta / kPi;
      }
      break;
    }
    default:
      break;
  }
  return Vector(u, 1.0f - v, 0.0f);
}

}  // namespace nyra_UVWGenEnvironment
