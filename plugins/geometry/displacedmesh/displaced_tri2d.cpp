/*
 * Intersects rays with a surface raised over a triangle by a 2D height map, and derives its boxes
 * and normals. The surface lies in a prism where a point with barycentric weights and height h is
 * the weighted sum of the corners' p + n * h. PrismWalk finds where the ray crosses the prism's
 * boundary, turns the stretches inside into paths through texel coordinates and height, cuts them
 * at tile lines and descends a min-max tree to the cells, writing a hit into the ray. The normal
 * functions work later from the cell and cell triangle recorded in that hit.
 */
#include "plugins/geometry/displacedmesh/displaced_tri2d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
  // Cramer's rule in texel space, left undivided. With u = (0,4,0) and v = (0,0,4) the denominator
  // is 16, and the point (1,2) gives 4, 4 and 8, which are the weights 0.25, 0.25 and 0.5 times
  // 16. The denominator is negative when the triangle winds the other way in the map and zero when
  // it has no area there.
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

// Six corners are enough: a point of the prism is a weighted mean of the points p + n * h, and
// each of those lies between its low and high corner. This holds while the heights stay within
// minHeight and maxHeight.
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
    // A corner exactly on the plane goes into both halves.
    if (d[k] <= 0.0f) lower.grow(&c[k].x);
    if (d[k] >= 0.0f) upper.grow(&c[k].x);
  }
  forEachEdgeCrossing(d, [&](int a, int b, float f) {
    const Vector x = c[a] + (c[b] - c[a]) * f;
    lower.grow(&x.x);
    upper.grow(&x.x);
  });
  // Sets the shared side to the plane itself, so rounding in the crossing points does not shift
  // it.
  lower.pmax[axis] = position;
  upper.pmin[axis] = position;
}

// Stores the motion as a value at time 0 plus a velocity, so atTime can use absolute time. A
// coordinate going from 2 at time 0.5 to 3 at time 1 has velocity 2 and base 2 - 2 * 0.5 = 1. An
// interval of no length gives zero velocity and keeps the start pose.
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
  // The map part is copied whole and just p and n depend on time, so the static routines can work
  // on the result.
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
      // At a fixed height a corner moves linearly, because both p and n do. The base box therefore
      // holds positions at time 0, not at t0.
      const Vector base = basePosition[k] + baseDirection[k] * h;
      const Vector velocity = positionVelocity[k] + directionVelocity[k] * h;
      out.base.grow(&base.x);
      out.velocity.grow(&velocity.x);
    }
  }
}

// Solves e1 = pu * du1 + pv * dv1 and e2 = pu * du2 + pv * dv2. With e1 = (2,0,0), e2 = (0,2,0), u
// = (0,4,0) and v = (0,0,4), det is 16, pu is (0.5,0,0) and pv is (0,0.5,0). Where the map
// triangle has almost no area, each derivative comes from the first edge along which its
// coordinate changes, or stays zero.
void uvDerivatives(const Vector p[3], const float u[3], const float v[3], Vector& pu, Vector& pv) {
  const Vector e1 = p[1] - p[0], e2 = p[2] - p[0];
  const float du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
  const float det = du1 * dv2 - du2 * dv1;
  pu = pv = Vector(0.0f, 0.0f, 0.0f);
  if (std::fabs(det) >= 1e-12f) {
    pu = (e1 * dv2 - e2 * dv1) / det;
    pv = (e2 * du1 - e1 * du2) / det;
    return;
  }
  if (std::fabs(du1) > 1e-6f)
    pu = e1 / du1;
  else if (std::fabs(du2) > 1e-6f)
    pu = e2 / du2;
  if (std::fabs(dv1) > 1e-6f)
    pv = e1 / dv1;
  else if (std::fabs(dv2) > 1e-6f)
    pv = e2 / dv2;
}

// The flag is 1 when the triangle winds in the map opposite to the way it winds in space.
// Derivatives that are zero or parallel give 0.
int uvMirrorFlag(const Vector p[3], const float u[3], const float v[3]) {
  Vector pu, pv;
  uvDerivatives(p, u, v, pu, pv);
  return dotD(crossF(p[1] - p[0], p[2] - p[0]), crossF(pu, pv)) < 0.0 ? 1 : 0;
}

// Undoes tri2dHitDataAt. With the flag set, s and t count back from the cell's far corner: cell
// (2,3) with s = 0.25 and t = 0.5 is the point (2.75, 3.5).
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
    // A triangle without area in the map puts the whole weight on corner 2; the other weight
    // functions and the cell test use the same convention.
    w[0] = w[1] = 0.0f;
    w[2] = 1.0f;
    return;
  }
  w[1] /= den;
  w[2] /= den;
  w[0] = 1.0f - w[1] - w[2];
}

// The weights keep the denominator as a factor, so they add up to it and not to 1.
void tri2dScaledWeights(const Tri2dSurface& t, float U, float V, float w[3]) {
  if (numerators(t, U, V, w) == 0.0f) {
    w[0] = w[1] = 0.0f;
    w[2] = 1.0f;
  }
}

// The result carries the factor of the scaled weights. It suits differences between points of the
// same triangle, not use as a world position.
Vector tri2dCornerPoint(const Tri2dSurface& t, int x, int y) {
  float w[3];
  tri2dScaledWeights(t, float(x), float(y), w);
  const float h = t.map && t.map->size > 0 ? t.map->height(x, y) : 0.0f;
  const Vector base = t.p[0] * w[0] + t.p[1] * w[1] + t.p[2] * w[2];
  const Vector dir = t.n[0] * w[0] + t.n[1] * w[1] + t.n[2] * w[2];
  return base + dir * h;
}

// Crosses two sides of the cell triangle that was hit. The corner points share the factor den, so
// the product is scaled by den squared, which is positive and leaves the direction alone. The
// corner order follows the map's axes, hence the turn for a mirrored triangle. The result is not
// normalized.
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

// Tilts the interpolated tangents by the slope of the map and crosses them. Each tangent is first
// made perpendicular to N, then raised along N by the height change in its direction.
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
    // The two samples of a pair lie half a texel either side of the point, so their difference is
    // the change over one texel.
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
    // Falls back to the interpolated normal when the tangents span no area. With a negative
    // denominator the scaled weights turn this sum around, and the mirror flip below turns it
    // back.
    float s[3];
    tri2dScaledWeights(t, U, V, s);
    normal = t.n[0] * s[0] + t.n[1] * s[1] + t.n[2] * s[2];
  }
  return t.mirror ? -normal : normal;
}

}  // namespace NUtils

namespace NUtils {

namespace {

// Single-precision 1 + 2^-20: how far past an end a crossing still counts.
constexpr double kEndSlack = 1.0000009536743164;

// The walk computes in double precision although the triangle is stored in single.
struct V3 {
  double x, y, z;
};
V3 toV3(const Vector& v) { return V3{v.x, v.y, v.z}; }
V3 operator+(const V3& a, const V3& b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(const V3& a, const V3& b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(const V3& a, double s) { return V3{a.x * s, a.y * s, a.z * s}; }
double dot3(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross3(const V3& a, const V3& b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A crossing of the prism's boundary: weights of corners 1 and 2, height, ray distance.
struct Crossing {
  double b1, b2, h, t;
};

// A point of a walk: texel coordinates, height, ray distance.
struct WalkPoint {
  double U, V, h, t;
};
WalkPoint lerp(const WalkPoint& a, const WalkPoint& b, double f) {
  return WalkPoint{a.U + f * (b.U - a.U), a.V + f * (b.V - a.V), a.h + f * (b.h - a.h), a.t + f * (b.t - a.t)};
}

// One ray against one prism. It keeps references to the triangle, the ray and the map, so these
// must outlive it, and tri.map must not be null.
class PrismWalk {
 public:
  PrismWalk(const Tri2dSurface& tri, Tri2dRay& ray)
      : tri(tri), ray(ray), map(*tri.map), o{ray.origin[0], ray.origin[1], ray.origin[2]},
        d{ray.direction[0], ray.direction[1], ray.direction[2]} {}

  bool run() {
    if (map.size <= 0) return false;
    // Room for the worst case: two crossings on each of three sides and one on each of two caps.
    Crossing c[8];
    int n = 0;
    for (int e = 0; e < 3; ++e) side(e, c, n);
    cap(tri.minHeight, c, n);
    cap(tri.maxHeight, c, n);
    if (n < 2) return false;
    // At most eight: an insertion sort by distance.
    for (int i = 1; i < n; ++i) {
      const Crossing x = c[i];
      int j = i;
      for (; j > 0 && c[j - 1].t > x.t; --j) c[j] = c[j - 1];
      c[j] = x;
    }
    for (int k = 0; k + 1 < n; ++k) {
      const Crossing& a = c[k];
      const Crossing& b = c[k + 1];
      if (ray.tmin > b.t || a.t > ray.tmax) continue;
      const double m1 = (a.b1 + b.b1) * 0.5, m2 = (a.b2 + b.b2) * 0.5;
      // The sides can curve inward, so a ray may leave the prism and come back. The midpoint of
      // two neighbouring crossings tells whether the stretch between them lies over the triangle.
      if (!(m1 >= 0.0 && m1 <= 1.0 && m2 >= 0.0 && m1 + m2 <= 1.0)) continue;
      if (segment(point(a.b1, a.b2, a.h, a.t), point(b.b1, b.b2, b.h, b.t))) return true;
    }
    return false;
  }

 private:
  WalkPoint point(double b1, double b2, double h, double t) const {
    const double U = tri.u[0] + (double(tri.u[1]) - tri.u[0]) * b1 + (double(tri.u[2]) - tri.u[0]) * b2;
    const double V = tri.v[0] + (double(tri.v[1]) - tri.v[0]) * b1 + (double(tri.v[2]) - tri.v[0]) * b2;
    return WalkPoint{U, V, h, t};
  }

  // The side over edge e (corner e to corner e + 1): the ray against the ruled surface
  // E(s) + h N(s).
  void side(int e, Crossing* out, int& n) const {
    // A hit needs W + s dP + h (DA + s dD) to be parallel to d. Taking the dot product with (DA +
    // s dD) x d removes h and t and leaves alpha s^2 + beta s + gamma = 0. take then recovers h
    // and t for a root s from the two dot products with N and d.
    const int a = e, b = (e + 1) % 3;
    const V3 PA = toV3(tri.p[a]), DA = toV3(tri.n[a]);
    const V3 dP = toV3(tri.p[b]) - PA, dD = toV3(tri.n[b]) - DA, W = PA - o;
    const V3 dDd = cross3(dD, d), DAd = cross3(DA, d);
    const double alpha = dot3(dP, dDd), beta = dot3(W, dDd) + dot3(dP, DAd), gamma = dot3(W, DAd);
    auto take = [&](double s) {
      if (s < -1e-6 || s > kEndSlack) return;
      const V3 N = DA + dD * s, delta = PA + dP * s - o;
      const double nd = dot3(N, d), NN = dot3(N, N), dd = dot3(d, d), nD = dot3(N, delta), Dd = dot3(delta, d);
      const double den = nd * nd - NN * dd;
      if (std::fabs(den) < 1e-12) return;
      const double h = (dd * nD - Dd * nd) / den, t = (nd * nD - NN * Dd) / den;
      if (!(h >= double(tri.minHeight) - 1e-6 && h <= double(tri.maxHeight) + 1e-6)) return;
      // Turns the position along the edge into weights of corners 1 and 2. On edge 2, which runs
      // from corner 2 to corner 0, s = 0.25 gives b1 = 0 and b2 = 0.75.
      const double b1 = e == 0 ? s : e == 1 ? 1.0 - s : 0.0;
      const double b2 = e == 0 ? 0.0 : e == 1 ? s : 1.0 - s;
      out[n++] = Crossing{b1, b2, h, t};
    };
    // With parallel corner directions the side is flat and the quadratic term vanishes, leaving a
    // linear equation.
    if (std::fabs(alpha) < 1e-12) {
      if (std::fabs(beta) < 1e-6) return;
      take(-gamma / beta);
      return;
    }
    const double disc = beta * beta - 4.0 * alpha * gamma;
    if (disc < 0.0) return;
    const double r = std::sqrt(disc);
    take((-beta - r) / (2.0 * alpha));
    take((r - beta) / (2.0 * alpha));
  }

  // The cap at height h: the triangle of the corners moved to h.
  void cap(double h, Crossing* out, int& n) const {
    const V3 C0 = toV3(tri.p[0]) + toV3(tri.n[0]) * h;
    const V3 e1 = toV3(tri.p[1]) + toV3(tri.n[1]) * h - C0, e2 = toV3(tri.p[2]) + toV3(tri.n[2]) * h - C0;
    const V3 nrm = cross3(e1, e2);
    const double den = dot3(d, nrm);
    // A ray parallel to the cap gives no crossing here; the sides can still supply both ends.
    if (std::fabs(den) < 1e-12) return;
    const V3 W = C0 - o, Wd = cross3(W, d);
    const double b1 = dot3(e2, Wd) / den;
    if (b1 < -1e-6 || b1 > kEndSlack) return;
    const double b2 = -dot3(e1, Wd) / den;
    if (b2 < -1e-6 || b1 + b2 > kEndSlack) return;
    out[n++] = Crossing{b1, b2, h, dot3(nrm, W) / den};
  }

  // The ray's meeting with the plane of the corners moved to h, as a walk point.
  WalkPoint atHeight(double h) const {
    const V3 C0 = toV3(tri.p[0]) + toV3(tri.n[0]) * h;
    const V3 e1 = toV3(tri.p[1]) + toV3(tri.n[1]) * h - C0, e2 = toV3(tri.p[2]) + toV3(tri.n[2]) * h - C0;
    const V3 nrm = cross3(e1, e2);
    const double den = dot3(d, nrm);
    const V3 W = C0 - o, Wd = cross3(W, d);
    return point(dot3(e2, Wd) / den, -dot3(e1, Wd) / den, h, dot3(nrm, W) / den);
  }

  bool segment(const WalkPoint& A, const WalkPoint& B) {
    const int P = map.settings.precision;
    // When the corner directions differ, a straight ray bends in texel space. The piece is
    // therefore cut at equal height steps, so precision 4 from height 0 to 1 cuts at 0.25, 0.5 and
    // 0.75. A piece of almost constant height cannot be cut that way and is taken as straight.
    if (P < 2 || std::fabs(B.h - A.h) < 1e-6) return straight(A, B);
    WalkPoint previous = A;
    for (int k = 1; k < P; ++k) {
      const WalkPoint x = atHeight(A.h + (B.h - A.h) * double(k) / double(P));
      if (straight(previous, x)) return true;
      previous = x;
    }
    return straight(previous, B);
  }

  // Cuts a piece at the tile lines along U (axis 0) or V (axis 1), handing each part on.
  template <class Next>
  bool cutTiles(const WalkPoint& A, const WalkPoint& B, int axis, Next&& next) {
    const double N = map.size;
    const double a = axis ? A.V : A.U, b = axis ? B.V : B.U, delta = b - a;
    const long iA = long(std::floor(a / N)), iB = long(std::floor(b / N));
    if (iA == iB || !(std::fabs(delta) >= 1e-6) || !std::isfinite(delta)) return next(A, B, iA);
    const int step = delta > 0.0 ? 1 : -1;
    long tile = iA;
    // The first tile line ahead. With N = 256, going from 100 to 600 cuts at 256 and 512 through
    // tiles 0, 1 and 2; going back, the first cut is at 512, the lower side of tile 2.
    double cut = double(step > 0 ? iA + 1 : iA) * N;
    WalkPoint start = A;
    // The count bounds the loop even if rounding keeps f below 1. Cuts are interpolated from A and
    // B, not from the previous part, so errors do not build up.
    for (long parts = std::labs(iB - iA) + 1; parts >= 0; --parts) {
      const double f = std::min(1.0, (cut - a) / delta);
      const WalkPoint x = lerp(A, B, f);
      if (next(start, x, tile)) return true;
      if (f >= 1.0) break;
      tile += step;
      start = x;
      cut += double(step) * N;
    }
    return false;
  }

  bool straight(const WalkPoint& A, const WalkPoint& B) {
    return cutTiles(A, B, 0, [&](const WalkPoint& a, const WalkPoint& b, long column) {
      return cutTiles(a, b, 1, [&](const WalkPoint& c, const WalkPoint& e, long row) {
        const double N = map.size;
        // The tile's origin is kept in the ray because cell adds it back to get map-wide
        // coordinates. The piece itself moves into the tile's own range, where the tree and the
        // height lookups work.
        ray.oU = double(column) * N;
        ray.oV = double(row) * N;
        const WalkPoint S{c.U - ray.oU, c.V - ray.oV, c.h, c.t}, E{e.U - ray.oU, e.V - ray.oV, e.h, e.t};
        return traverse(S, E);
      });
    });
  }

  struct Entry {
    const MinMaxNode* node;
    WalkPoint S, E;
    int R[4];
  };

  // Descends from tri.start, nearer half first, with the farther halves on a stack. The first hit
  // found therefore ends the search.
  bool traverse(WalkPoint S, WalkPoint E) {
    constexpr int kStack = 80;
    Entry stack[kStack];
    int top = 0;
    const MinMaxNode* q = tri.start;
    int R[4] = {tri.box.u0, tri.box.v0, tri.box.u1, tri.box.v1};
    for (;;) {
      // Drops a node when the whole piece passes under or over its height range, or lies outside
      // the distances still of interest.
      bool pop = !q || (S.h < q->min && E.h < q->min) || (S.h > q->max && E.h > q->max) || ray.tmin > E.t ||
                 S.t > ray.t;
      if (!pop && q->leaf) {
        const int id = map.cellId(R[0], R[1]);
        // The cell named by ray.identity is skipped, and a hit stores its own cell there.
        if (id != ray.identity && cell(R[0], R[1], S, E, id)) return true;
        pop = true;
      }
      if (!pop) {
        const int a = q->axis ? 1 : 0;
        // The split is computed, not read from the node, so the tree must halve its boxes with the
        // same integer rounding: 0..5 splits at 2 into 0..2 and 2..5.
        const int m = (R[a] + R[a + 2]) / 2;
        const double xS = a ? S.V : S.U, xE = a ? E.V : E.U;
        if (xS <= m && xE <= m) {
          R[a + 2] = m;
          q = q->left;
        } else if (m <= xS && m <= xE) {
          R[a] = m;
          q = q->right;
        } else {
          // The ends lie on opposite sides of m here, so the divisor is not zero.
          const WalkPoint X = lerp(S, E, (m - xS) / (xE - xS));
          if (top < kStack) {
            Entry& later = stack[top++];
            later.S = X;
            later.E = E;
            for (int k = 0; k < 4; ++k) later.R[k] = R[k];
            if (m > xS) {
              later.node = q->right;
              later.R[a] = m;
              R[a + 2] = m;
              q = q->left;
            } else {
              later.node = q->left;
              later.R[a + 2] = m;
              R[a] = m;
              q = q->right;
            }
          } else {
            // Deeper than any tree of 16-bit texel boxes: the far part is left out.
            if (m > xS) {
              R[a + 2] = m;
              q = q->left;
            } else {
              R[a] = m;
              q = q->right;
            }
          }
          // Goes on with the near part; the stacked entry has its own copy of the box because R
          // changes on the way down.
          E = X;
        }
        continue;
      }
      if (top == 0) return false;
      const Entry& next = stack[--top];
      q = next.node;
      S = next.S;
      E = next.E;
      for (int k = 0; k < 4; ++k) R[k] = next.R[k];
    }
  }

  // The piece S -> E against the two planar triangles of cell (a, b).
  bool cell(int a, int b, const WalkPoint& S, const WalkPoint& E, int id) {
    // The heights at the cell's four corners. The diagonal from (a + 1, b) to (a, b + 1) splits it
    // into a triangle at the near corner and one at the far corner.
    const double z00 = map.height(a, b), z10 = map.height(a + 1, b), z01 = map.height(a, b + 1),
                 z11 = map.height(a + 1, b + 1);
    const double U0 = S.U, V0 = S.V, h0 = S.h, dU = E.U - S.U, dV = E.V - S.V, dh = E.h - S.h;
    const bool clip = map.settings.clip != 0;
    const double water = map.settings.waterLevel;
    bool hit0 = false;
    double tau0 = 0.0;
    Tri2dHitData data0;
    // Equates the piece's height with the plane's height at the same U and V, both linear in tau.
    // For heights of 0.5 and a piece falling from 1 to 0 at local (0.75, 0.5), tau is 0.5; as 0.75
    // + 0.5 exceeds 1, the near triangle misses and the far one takes the hit.
    const double den0 = dh - dU * (z10 - z00) - dV * (z01 - z00);
    if (std::fabs(den0) > 1e-12) {
      tau0 = (z00 - h0 + (U0 - a) * (z10 - z00) + (V0 - b) * (z01 - z00)) / den0;
      const float s0 = float((U0 + dU * tau0) - a), t0 = float((V0 + dV * tau0) - b);
      // The descent has already cut the piece at the cell's sides, so the diagonal is what remains
      // to test. With clipping on, points below the water level do not count.
      hit0 = tau0 >= 0.0 && tau0 <= 1.0 && s0 + t0 <= 1.0f && (!clip || h0 + dh * tau0 >= water);
      data0 = Tri2dHitData{s0, t0, 0.0f, float(a + ray.oU), float(b + ray.oV), 0.0f};
    }
    double tau = tau0;
    Tri2dHitData data = data0;
    bool hit = hit0;
    const double den1 = dh - dU * (z11 - z01) - dV * (z11 - z10);
    if (std::fabs(den1) > 1e-12) {
      const double tau1 = (z11 - h0 + (U0 - a - 1) * (z11 - z01) + (V0 - b - 1) * (z11 - z10)) / den1;
      // The far triangle matters when the near one missed or lies behind it; a tie stays with the
      // near one.
      if (!(hit0 && tau0 <= tau1)) {
        const float s1 = float((U0 + dU * tau1) - a), t1 = float((V0 + dV * tau1) - b);
        if (tau1 >= 0.0 && tau1 <= 1.0 && s1 + t1 >= 1.0f && (!clip || h0 + dh * tau1 >= water)) {
          hit = true;
          tau = tau1;
          data = Tri2dHitData{1.0f - s1, 1.0f - t1, 0.0f, float(a + ray.oU), float(b + ray.oV), 1.0f};
        }
      }
    }
    if (!hit) return false;
    const double t = S.t + tau * (E.t - S.t);
    // The ray is written to after this test, so a rejected hit leaves its distance, identity and
    // weights as they were.
    if (!(t >= ray.tmin && t <= ray.tmax)) return false;
    ray.t = t;
    ray.hit = data;
    ray.identity = id;
    const double U = S.U + tau * dU + ray.oU, V = S.V + tau * dV + ray.oV;
    const double u0 = tri.u[0], v0 = tri.v[0];
    const double du1 = tri.u[1] - u0, du2 = tri.u[2] - u0, dv1 = tri.v[1] - v0, dv2 = tri.v[2] - v0;
    const double den = dv2 * du1 - dv1 * du2;
    if (den == 0.0) {
      ray.w[0] = ray.w[1] = 0.0f;
      ray.w[2] = 1.0f;
    } else {
      const double w1 = (dv2 * (U - u0) - du2 * (V - v0)) / den, w2 = (du1 * (V - v0) - dv1 * (U - u0)) / den;
      ray.w[1] = float(w1);
      ray.w[2] = float(w2);
      ray.w[0] = float(1.0 - w1 - w2);
    }
    return true;
  }

  const Tri2dSurface& tri;
  Tri2dRay& ray;
  const DisplacementMap2d& map;
  V3 o, d;
};

}  // namespace

// The null check must come first, because PrismWalk binds a reference to the map.
bool tri2dCrossPrism(const Tri2dSurface& t, Tri2dRay& ray) {
  if (!t.map) return false;
  PrismWalk walk(t, ray);
  return walk.run();
}

Tri2dHitData tri2dHitDataAt(float U, float V) {
  const float cu = std::floor(U), cv = std::floor(V);
  const float s = U - cu, t = V - cv;
  // A point on the diagonal belongs to the near triangle, which matches how cell settles a tie.
  if (s + t <= 1.0f) return Tri2dHitData{s, t, 0.0f, cu, cv, 0.0f};
  return Tri2dHitData{1.0f - s, 1.0f - t, 0.0f, cu, cv, 1.0f};
}

}  // namespace NUtils
