/*
 * Produces texture coordinates either from a mapping channel with per-axis tiling or from a ray
 * direction projected onto a sphere, cylinder or cube. The channel generator picks a base
 * transform and hands each axis to the shared wrap rule, which folds a coordinate into its tile
 * and clears a flag for points outside the image. The environment generator turns the direction by
 * its matrix, projects it, and gets filter widths by projecting neighbouring directions.
 * frameBegin has to run before sampling, because it resolves the source generator and replaces
 * out-of-range mapping types.
 */
#include "plugins/textures/texxsi/xsi_uvwgen.h"

#include <algorithm>
#include <cmath>

#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/renderer.h"
#include "sdk/utils/progress.h"

namespace nyra_TexXSI {

namespace {

// floor rounds down, so negative input also lands in the tile: -0.25 gives 0.75. A tiny negative
// value can round to exactly 1 in the conversion to float.
float frac(float x) { return float(double(x) - std::floor(double(x))); }
bool even(double x) { return std::fmod(std::floor(x), 2.0) == 0.0; }

// (m0 . p, m1 . p, m2 . p) for the matrix's three vectors m0, m1, m2.
Vector rowProduct(const Matrix& m, const Vector& p) { return Vector(dot(m.f[0], p), dot(m.f[1], p), dot(m.f[2], p)); }

}  // namespace

// valid is only cleared here, so the caller sets it beforehand and one flag can gather the results
// of several axes. A coordinate is returned even when it is invalid.
float xsiWrap(float a, float coverage, int crop, int wrap, int wrapMode, bool alternate, bool& valid) {
  const bool whole = std::fabs(coverage - 1.0f) < 1e-6f;
  bool flip;
  if (wrapMode == 0) {
    flip = alternate && even(a);
    if (crop && (a < -0.5f || a > 0.5f)) valid = false;
    if (whole) {
      // The tile is centred on 0, so the half is added before frac and taken off after: 0.7
      // becomes frac(1.2) - 0.5 = -0.3.
      if (wrap != 0) a = frac(a + 0.5f) - 0.5f;
    } else {
      // Coverage above 1 pushes part of each tile off the image: with coverage 2, a = 0.3 gives
      // 0.8 * 2 - 0.5 = 1.1, which is rejected.
      a = frac(a + 0.5f) * coverage - 0.5f;
      if (a < -0.5f || a > 0.5f) valid = false;
    }
    return flip ? -a : a;
  }
  if (whole) {
    flip = alternate;
    if (crop && (a < 0.0f || a > 1.0f)) {
      valid = false;
    } else if (wrap == 1) {
      a = frac(a);
    }
  } else {
    // Parity comes from the repeat inside the unit tile and must be read before a is overwritten.
    // With coverage 3, 0.7 lies in repeat 2, which is even, and ends as 1 - 0.1 = 0.9.
    flip = alternate && even(double(frac(a)) * coverage);
    if (crop && (a < 0.0f || a > 1.0f)) valid = false;
    a = frac(a * coverage);
    if (a < 0.0f || a > 1.0f) valid = false;
  }
  return flip ? 1.0f - a : a;
}

void xsiUVWGenChannel::frameBegin(NyraRenderer* renderer) {
  UVWGenBase::frameBegin(renderer);
  source = uvwgen ? static_cast<UVWGenInterface*>(uvwgen->newInterface(EXT_UVWGEN)) : nullptr;
}

// A connected generator wins over the shaded object's channel, and with neither the identity is
// returned. Only the first path can change valid.
Transform xsiUVWGenChannel::getBaseTransform(const NyraContext& rc, bool& valid) {
  if (source) return source->getUVWTransform(rc, valid);
  if (PluginBase* shade = rc.isData.shadeData)
    if (auto* surface = static_cast<MappedSurface*>(shade->newInterface(EXT_MAPPED_SURFACE))) {
      Transform t;
      surface->getUVWTransform(t, rc, uvw_channel);
      return t;
    }
  return Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f));
}

float xsiUVWGenChannel::wrapAxis(int axis, float x, bool& valid) {
  const bool alternate = (axis == 0 && u_alternate != 0) || (axis == 1 && v_alternate != 0);
  return xsiWrap(x, uvwTex.coverage[axis], uvwTex.crop[axis], uvwTex.wrap[axis], uvwTex.wrapMode, alternate, valid);
}

void xsiUVWGenEnvironment::frameBegin(NyraRenderer* renderer) {
  NyraUVWGen::frameBegin(renderer);
  // The replacement value -1 reaches project's default branch, so lookups come back invalid.
  if (mapping_type < 0 || mapping_type > 5) {
    mapping_type = -1;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (sequence && sequence->progress) sequence->progress->logWarning("%s", "[xsiUVWGenEnvironment] Unknown mapping type");
  }
}

namespace {

// The first face of the unit cube around the origin that the ray from o along p meets, with the
// face coordinates of the hit; false on a miss.
bool boxLookup(const Vector& o, Vector p, int& face, float& fu, float& fv) {
  const float h = 0.5f;
  const float len = p.length();
  // Unit length makes the parallel test below independent of the input's scale. A near-zero vector
  // is left alone and fails that test on all faces, which is a miss.
  if (len > 1e-12f) p = p / len;
  struct Face {
    int axis;
    float c;
    int sign;
    int id;
  };
  const Face faces[6] = {{0, h, 1, 1}, {0, -h, -1, 0}, {1, -h, -1, 5}, {1, h, 1, 4}, {2, h, 1, 2}, {2, -h, -1, 3}};
  for (const Face& f : faces) {
    const float pa = p[f.axis];
    if (std::fabs(pa) < 1e-6f) continue;
    // Only faces whose outward side the ray moves towards count, so the hit is where the ray
    // leaves the cube.
    if ((pa > 0.0f ? 1 : -1) != f.sign) continue;
    const float t = (f.c - o[f.axis]) / pa;
    if (!(t >= 0.0f)) continue;
    const Vector q = o + p * t;
    bool inside = true;
    for (int k = 0; k < 3; ++k)
      if (k != f.axis && (q[k] < -h || q[k] > h)) inside = false;
    if (!inside) continue;
    const float x = q.x, y = q.y, z = q.z;
    face = f.id;
    // Each hit coordinate is mapped from -0.5..0.5 to 0..1, mirrored where 1 - is used. From the
    // origin along (1, 0.5, 0.25) the hit is (0.5, 0.25, 0.125) on face 1, giving fu = 0.625 and
    // fv = 0.75.
    switch (f.id) {
      case 0: fu = 1.0f - (z / h + 1.0f) / 2.0f; fv = (y / h + 1.0f) / 2.0f; break;
      case 1: fu = (z / h + 1.0f) / 2.0f; fv = (y / h + 1.0f) / 2.0f; break;
      case 2: fu = 1.0f - (x / h + 1.0f) / 2.0f; fv = (y / h + 1.0f) / 2.0f; break;
      case 3: fu = (x / h + 1.0f) / 2.0f; fv = (y / h + 1.0f) / 2.0f; break;
      case 4: fu = 1.0f - (x / h + 1.0f) / 2.0f; fv = 1.0f - (z / h + 1.0f) / 2.0f; break;
      default: fu = 1.0f - (x / h + 1.0f) / 2.0f; fv = (z / h + 1.0f) / 2.0f; break;
    }
    return true;
  }
  return false;
}

}  // namespace

Vector xsiUVWGenEnvironment::project(const Vector& d, bool& valid) const {
  const Vector none(0.0f, 0.0f, 0.0f);
  // Overwrites the caller's flag; it turns true only once a projection has found its point.
  valid = false;
  const float len = d.length();
  if (len == 0.0f) return none;
  const Matrix& T = uvw_transform.m;
  const Vector off = uvw_transform.offs.toVector();
  const Vector o = rowProduct(T, off);
  switch (mapping_type) {
    case 0: {
      const Vector p = rowProduct(T, off + d);
      // Straight up or down has no heading, so u is fixed at 0. With identity transforms (1, 0, 0)
      // has angle pi/2, giving frac(-0.25) = 0.75.
      const float u = p.x == 0.0f && p.z == 0.0f ? 0.0f : frac(float(-std::atan2(double(p.x), double(p.z)) / 6.2831854820251465));
      // len belongs to d while p is already transformed, so the ratio can exceed 1; the clamp
      // keeps asin from returning NaN.
      const float v = float(std::asin(std::clamp(double(p.y) / double(len), -1.0, 1.0)) / 3.1415927410125732 + 0.5);
      valid = true;
      return Vector(u, v, 0.0f);
    }
    case 1: {
      // Reorders the axes so that the cylinder's axis, z here, follows the direction's y.
      const Vector p = rowProduct(T, Vector(d.x, -d.z, d.y));
      const float A = p.x * p.x + p.y * p.y;
      if (A == 0.0f) return none;
      // Meeting the unit cylinder is t * t + B * t + C = 0 after division by A, which is zero for
      // a ray parallel to the axis.
      const float B = 2.0f * (p.x * o.x + p.y * o.y) / A, C = (o.x * o.x + o.y * o.y - 1.0f) / A;
      const float disc = B * B / 4.0f - C;
      if (disc < 0.0f) return none;
      const float root = std::sqrt(disc);
      const float t1 = -B / 2.0f + root, t2 = -B / 2.0f - root;
      if (t1 < 0.0f) return none;
      float t = t2 >= 0.0f ? t2 : t1;
      float height = o.z + t * p.z;
      // The nearer wall is missed above or below, so the far wall is tried; if t2 was behind the
      // origin, t1 has been tried already.
      if (height < -1.0f || height > 1.0f) {
        if (t2 < 0.0f) return none;
        t = t1;
        height = o.z + t * p.z;
        if (height < -1.0f || height > 1.0f) return none;
      }
      const float x = o.x + t * p.x, y = o.y + t * p.y;
      double phi;
      if (x == 0.0f) {
        phi = y >= 0.0f ? 3.14159265358979 / 2.0 : 3.0 * 3.14159265358979 / 2.0;
      } else {
        phi = std::atan2(double(y), double(x));
        if (phi < 0.0) phi += 2.0 * 3.14159265358979;
      }
      valid = true;
      return Vector(float(phi * 0.15915493667125702), (height + 1.0f) * 0.5f, 0.0f);
    }
    case 2:
    case 3:
    case 4: {
      int face = 0;
      float fu = 0.0f, fv = 0.0f;
      if (!boxLookup(o, rowProduct(T, d), face, fu, fv)) return none;
      fu = frac(fu);
      fv = frac(fv);
      const float fw = 0.0f;
      float u, v;
      if (mapping_type == 2) {
        u = (float(face) + 1.0f - fu) / 6.0f;
        v = fv;
      } else if (mapping_type == 3) {
        // Four columns by three rows: faces 0, 2, 1, 3 fill the middle row, with 4 above and 5
        // below face 2. Face 1 at fu = 0.2, fv = 0.5 lands at (0.7, 0.5).
        u = (1.0f - fu) * 0.25f;
        v = fv * (1.0f / 3.0f);
        switch (face) {
          case 0: v += 1.0f / 3.0f; break;
          case 1: u += 0.5f; v += 1.0f / 3.0f; break;
          case 2: u += 0.25f; v += 1.0f / 3.0f; break;
          case 3: u += 0.75f; v += 1.0f / 3.0f; break;
          case 4: u += 0.25f; v += 2.0f / 3.0f; break;
          default: u += 0.25f; break;
        }
      } else {
        // In this upright cross face 3 hangs below face 5; the half turn makes their shared edge
        // line up.
        if (face == 3) {
          fu = 1.0f - fu;
          fv = 1.0f - fv;
        }
        u = fu * (1.0f / 3.0f);
        v = fv * 0.25f;
        switch (face) {
          case 0: u += 2.0f / 3.0f; v += 0.5f; break;
          case 1: v += 0.5f; break;
          case 2: u += 1.0f / 3.0f; v += 0.5f; break;
          case 3: u += 1.0f / 3.0f; break;
          case 4: u += 1.0f / 3.0f; v += 0.75f; break;
          default: u += 1.0f / 3.0f; v += 0.25f; break;
        }
      }
      valid = true;
      return Vector(u, v, fw);
    }
    default:
      return none;
  }
}

Vector xsiUVWGenEnvironment::getUVW(const NyraContext& rc, bool& valid) {
  return project(rowProduct(uvw_matrix, rc.dir), valid);
}

Vector xsiUVWGenEnvironment::getUVWDerivs(const NyraContext& rc, bool& valid) {
  const Vector& D = rc.dir;
  const Vector a = project(rowProduct(uvw_matrix, D + rc.dDdx), valid) - project(rowProduct(uvw_matrix, D - rc.dDdx), valid);
  const Vector b = project(rowProduct(uvw_matrix, D + rc.dDdy), valid) - project(rowProduct(uvw_matrix, D - rc.dDdy), valid);
  Vector e;
  // The width is the span of 0 and both differences, so it cannot be negative: 0.02 and -0.01 give
  // 0.03.
  for (int k = 0; k < 3; ++k) e[k] = std::max({0.0f, a[k], b[k]}) - std::min({0.0f, a[k], b[k]});
  return e;
}

}  // namespace nyra_TexXSI
