#include "plugins/geometry/displacedmesh/displaced_tri2d.h"

#include <cmath>

namespace NUtils {

namespace {

// a x b with each component rounded to single precision.
Vector crossF(const Vector& a, const Vector& b) {
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

double dotD(const Vector& a, const Vector& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// The three numerators of the weights and their denominator.
float numerators(const Tri2dSurface& t, float U, float V, float w[3]) {
  const float du1 = t.u[1] - t.u[0], du2 = t.u[2] - t.u[0];
  const float dv1 = t.v[1] - t.v[0], dv2 = t.v[2] - t.v[0];
  const float den = du1 * dv2 - du2 * dv1;
  w[1] = dv2 * (U - t.u[0]) - du2 * (V - t.v[0]);
  w[2] = du1 * (V - t.v[0]) - (U - t.u[0]) * dv1;
  w[0] = den - w[1] - w[2];
  return den;
}

bool setFlag(float flag) { return !(flag == 0.0f); }  // NaN counts as set

}  // namespace

namespace {

// Corners 0 to 2 at the lowest height, 3 to 5 at the highest.
void prismCorners(const Tri2dSurface& t, Vector c[6]) {
  for (int k = 0; k < 3; ++k) {
    c[k] = t.p[k] + t.n[k] * t.minHeight;
    c[k + 3] = t.p[k] + t.n[k] * t.maxHeight;
  }
}

}  // namespace

void tri2dBox(const Tri2dSurface& t, StaticBox& box) {
  Vector c[6];
  prismCorners(t, c);
  box.makeEmpty();
  for (const Vector& p : c) box.grow(&p.x);
}

void tri2dSplit(const Tri2dSurface& t, int axis, float position, StaticBox& lower, StaticBox& upper) {
  lower.makeEmpty();
  upper.makeEmpty();
  if (axis < 0 || axis > 2) return;
  Vector c[6];
  prismCorners(t, c);
  float d[6];
  for (int k = 0; k < 6; ++k) {
    d[k] = (&c[k].x)[axis] - position;
    if (d[k] <= 0.0f) lower.grow(&c[k].x);
    if (d[k] >= 0.0f) upper.grow(&c[k].x);
  }
  static const int edges[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  for (const auto& e : edges) {
    const float d0 = d[e[0]], d1 = d[e[1]];
    if (!((d0 < 0.0f && d1 > 0.0f) || (d0 > 0.0f && d1 < 0.0f))) continue;
    const float f = -d0 / (d1 - d0);
    const Vector x = c[e[0]] + (c[e[1]] - c[e[0]]) * f;
    lower.grow(&x.x);
    upper.grow(&x.x);
  }
  lower.pmax[axis] = position;
  upper.pmin[axis] = position;
}

void MovingTri2dSurface::init(const Vector p0[3], const Vector n0[3], const Vector p1[3], const Vector n1[3],
                              float start, float end) {
  t0 = start;
  t1 = end;
  const float span = end - start;
  for (int k = 0; k < 3; ++k) {
    positionVelocity[k] = span > 0.0f ? (p1[k] - p0[k]) / span : Vector(0.0f, 0.0f, 0.0f);
    directionVelocity[k] = span > 0.0f ? (n1[k] - n0[k]) / span : Vector(0.0f, 0.0f, 0.0f);
    basePosition[k] = p0[k] - positionVelocity[k] * start;
    baseDirection[k] = n0[k] - directionVelocity[k] * start;
  }
}

Tri2dSurface MovingTri2dSurface::atTime(float time) const {
  Tri2dSurface s;
  static_cast<Map2dTriangle&>(s) = *this;
  s.mirror = mirror;
  for (int k = 0; k < 3; ++k) {
    s.p[k] = basePosition[k] + positionVelocity[k] * time;
    s.n[k] = baseDirection[k] + directionVelocity[k] * time;
  }
  return s;
}

void MovingTri2dSurface::box(MovingBox& out) const {
  out = MovingBox();
  out.tmin = t0;
  out.tmax = t1;
  for (int k = 0; k < 3; ++k) {
    for (float h : {minHeight, maxHeight}) {
      const Vector base = basePosition[k] + baseDirection[k] * h;
      const Vector velocity = positionVelocity[k] + directionVelocity[k] * h;
      out.base.grow(&base.x);
      out.velocity.grow(&velocity.x);
    }
  }
}

int uvMirrorFlag(const Vector p[3], const float u[3], const float v[3]) {
  const Vector e1 = p[1] - p[0], e2 = p[2] - p[0];
  const float du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
  const float det = du1 * dv2 - du2 * dv1;
  Vector pu(0.0f, 0.0f, 0.0f), pv(0.0f, 0.0f, 0.0f);
  if (std::fabs(det) >= 1e-12f) {
    pu = (e1 * dv2 - e2 * dv1) / det;
    pv = (e2 * du1 - e1 * du2) / det;
  } else {
    if (std::fabs(du1) > 1e-6f)
      pu = e1 / du1;
    else if (std::fabs(du2) > 1e-6f)
      pu = e2 / du2;
    if (std::fabs(dv1) > 1e-6f)
      pv = e1 / dv1;
    else if (std::fabs(dv2) > 1e-6f)
      pv = e2 / dv2;
  }
  return dotD(crossF(e1, e2), crossF(pu, pv)) < 0.0 ? 1 : 0;
}

void tri2dHitPoint(const Tri2dHitData& hit, float& U, float& V) {
  if (setFlag(hit.flag)) {
    U = hit.cu + 1.0f - hit.s;
    V = hit.cv + 1.0f - hit.t;
  } else {
    U = hit.cu + hit.s;
    V = hit.cv + hit.t;
  }
}

void tri2dWeights(const Tri2dSurface& t, float U, float V, float w[3]) {
  const float den = numerators(t, U, V, w);
  if (den == 0.0f) {
    w[0] = w[1] = 0.0f;
    w[2] = 1.0f;
    return;
  }
  w[1] /= den;
  w[2] /= den;
  w[0] = 1.0f - w[1] - w[2];
}

void tri2dScaledWeights(const Tri2dSurface& t, float U, float V, float w[3]) {
  if (numerators(t, U, V, w) == 0.0f) {
    w[0] = w[1] = 0.0f;
    w[2] = 1.0f;
  }
}

Vector tri2dCornerPoint(const Tri2dSurface& t, int x, int y) {
  float w[3];
  tri2dScaledWeights(t, float(x), float(y), w);
  const float h = t.map && t.map->size > 0 ? t.map->height(x, y) : 0.0f;
  const Vector base = t.p[0] * w[0] + t.p[1] * w[1] + t.p[2] * w[2];
  const Vector dir = t.n[0] * w[0] + t.n[1] * w[1] + t.n[2] * w[2];
  return base + dir * h;
}

Vector tri2dGeometricNormal(const Tri2dSurface& t, const Tri2dHitData& hit) {
  const int cu = int(std::floor(hit.cu)), cv = int(std::floor(hit.cv));
  Vector c0, c1, c2;
  if (!setFlag(hit.flag)) {
    c0 = tri2dCornerPoint(t, cu, cv);
    c1 = tri2dCornerPoint(t, cu + 1, cv);
    c2 = tri2dCornerPoint(t, cu, cv + 1);
  } else {
    c0 = tri2dCornerPoint(t, cu + 1, cv + 1);
    c1 = tri2dCornerPoint(t, cu, cv + 1);
    c2 = tri2dCornerPoint(t, cu + 1, cv);
  }
  Vector normal = crossF(c1 - c0, c2 - c0);
  if (normal.lengthSqr() < 1e-12f) normal = crossF(t.p[1] - t.p[0], t.p[2] - t.p[0]);
  return t.mirror ? -normal : normal;
}

Vector tri2dShadingNormal(const Tri2dSurface& t, const Tri2dHitData& hit, int thread) {
  float U, V;
  tri2dHitPoint(hit, U, V);
  float w[3];
  tri2dWeights(t, U, V, w);
  const Vector N = t.n[0] * w[0] + t.n[1] * w[1] + t.n[2] * w[2];
  const Vector Tu = t.dPdu[0] * w[0] + t.dPdu[1] * w[1] + t.dPdu[2] * w[2];
  const Vector Tv = t.dPdv[0] * w[0] + t.dPdv[1] * w[1] + t.dPdv[2] * w[2];
  float gu = 0.0f, gv = 0.0f;
  TextureSampler* sampler = t.map ? t.map->settings.sampler : nullptr;
  if (sampler && t.map->size > 0) {
    const float size = float(t.map->size), a = t.map->settings.amount;
    const float u = U / size, v = V / size, d = 0.5f / size;
    const float right = sampler->sample(u + d, v, thread), left = sampler->sample(u - d, v, thread);
    const float up = sampler->sample(u, v + d, thread), down = sampler->sample(u, v - d, thread);
    gu = a * (right - left);
    gv = a * (up - down);
  }
  const float nn = N.lengthSqr();
  const Vector TuP = nn > 0.0f ? Tu - N * float(dotD(Tu, N) / nn) + N * gu : Tu;
  const Vector TvP = nn > 0.0f ? Tv - N * float(dotD(Tv, N) / nn) + N * gv : Tv;
  Vector normal = crossF(TuP, TvP);
  if (normal.lengthSqr() < 1e-12f) {
    float s[3];
    tri2dScaledWeights(t, U, V, s);
    normal = t.n[0] * s[0] + t.n[1] * s[1] + t.n[2] * s[2];
  }
  return t.mirror ? -normal : normal;
}

}  // namespace NUtils
