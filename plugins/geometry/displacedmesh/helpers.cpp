/*
 * Supplies the numeric side of displaced shading: a bump-bent normal at a hit, raw texture values
 * at a uv, and a linear map between two tangent pairs. For texture values, prepareSamplingContext
 * sets up a context once, then sampleDisplacementTexture can run on it repeatedly, swapping only
 * the shade data. The displacement amount enters in the normal shader alone. The frame map stands
 * apart and builds on the small vector helpers, which take products in double to limit
 * cancellation.
 */
#include "plugins/geometry/displacedmesh/helpers.h"

#include <cmath>

#include "core/camera.h"
#include "core/shading/bump.h"

namespace NUtils {

namespace {

double dotD(const Vector& a, const Vector& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// a x b in double, each component divided by s in single precision.
Vector crossOver(const Vector& a, const Vector& b, float s) {
  const float x = float(double(a.y) * b.z - double(a.z) * b.y);
  const float y = float(double(a.z) * b.x - double(a.x) * b.z);
  const float z = float(double(a.x) * b.y - double(a.y) * b.x);
  return Vector(x / s, y / s, z / s);
}

bool isZero(const Vector& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The normal of a pair scaled by its root mean square length; zero for a zero pair.
Vector scaledNormal(const Vector& a, const Vector& b) {
  // Dividing by s makes the normal grow linearly with the pair, as the vectors do: perpendicular
  // vectors of length 2 give s = 2 and a normal of length 4 / 2 = 2.
  const float s = std::sqrt((a.lengthSqr() + b.lengthSqr()) * 0.5f);
  if (s == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  return crossOver(a, b, s);
}

// v turned a quarter about z, at the length of v (zero when v has no length in the plane).
Vector quarterTurn(const Vector& v) {
  const float L = v.length();
  // (0, 0, L) x v is L(-v.y, v.x, 0), so (2, 0, 0) becomes (0, 4, 0) and ends as (0, 2, 0).
  Vector t = crossOver(Vector(0.0f, 0.0f, L), v, 1.0f);
  const float tl = t.length();
  if (tl >= 1e-6f) t = t / tl;
  return t * L;
}

}  // namespace

// The returned pointer is to the shader's own member, so the next call overwrites the result.
Vector* DisplacementNormalShader::evaluate(NyraContext& rc) {
  const Vector N = rc.normal;
  float footprint = 0.0f;
  if (rc.core) {
    const NyraFrameData& fd = rc.core->getFrameData();
    // The width of one pixel at the hit's distance. Without a core it stays 0 and so do both
    // differentials.
    footprint = float(rc.hitDistance) * frameFovFactor(fd) / float(frameImageWidth(fd));
  }
  Vector* diffs[2] = {&rc.dPdx, &rc.dPdy};
  for (int k = 0; k < 2; ++k) {
    const Vector& T = rc.surfaceTangent(k);
    // Removing the part along N this way relies on N having unit length.
    Vector t = T - N * float(dotD(T, N));
    const float len = t.length();
    if (len >= 1e-6f) t = t / len;
    *diffs[k] = t * footprint;
  }
  rc.dDdx = rc.dDdy = Vector(0.0f, 0.0f, 0.0f);
  Vector b(0.0f, 0.0f, 0.0f);
  if (params->colorTex) {
    b = getAutoBump(rc, params->colorTex, 0.0f);
  } else if (params->floatTex) {
    b = getAutoBump(rc, params->floatTex, 0.0f);
  }
  b = b * params->amount;
  // b x N is perpendicular to N, so the sum is never shorter than N; a zero gradient or amount
  // gives N back.
  Vector n = N + crossOver(b, N, 1.0f);
  const float nl = n.length();
  normal = nl > 1e-6f ? n * (N.length() / nl) : N;
  return &normal;
}

void prepareSamplingContext(NyraContext& rc, const DisplacementParams& params) {
  // The reset comes first, so that the ray, time and differentials set below survive it.
  rc.init(rc.services, rc.threadIndex);
  rc.setRay(TracePoint(0.0, 0.0, 0.0), Vector(0.0f, 0.0f, 1.0f), 0.0, 1e18);
  rc.rayInfo = 0x20001;
  rc.timeFraction = 0.0;
  const float blur = params.filterTexture ? params.filterBlur : 0.0f;
  rc.dPdx = Vector(blur, 0.0f, 0.0f);
  rc.dPdy = Vector(0.0f, blur, 0.0f);
}

float sampleDisplacementTexture(const DisplacementParams& params, NyraContext& rc, float u, float v) {
  SimpleMappedSurface surface(u, v);
  // The surface lives on this stack frame, which is why both pointers are cleared before
  // returning.
  rc.isData.shadeData = &surface;
  rc.isData.shadeDataInterface = &surface;
  float value = 0.0f;
  if (params.colorTex) {
    const AColor c = params.colorTex->getTexColor(rc);
    // Alpha is ignored: (1, 0, 0.5) gives 0.5.
    value = (c.color.r + c.color.g + c.color.b) / 3.0f;
  } else if (params.floatTex) {
    value = params.floatTex->getTexFloat(rc);
  }
  rc.isData.shadeData = nullptr;
  rc.isData.shadeDataInterface = nullptr;
  return value;
}

bool mapTangentFrame(const Vector& a, const Vector& b, const Vector& c, const Vector& d, Vector M[3]) {
  const Vector nab = scaledNormal(a, b);
  if (isZero(nab)) return false;
  // [a b nab]^-1 by cofactors in double.
  const double cols[3][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {nab.x, nab.y, nab.z}};
  auto m = [&](int r, int col) { return cols[col][r]; };
  const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                     m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
  // Nearly parallel or overflowing sources end here. M is written only in the last loop, so a
  // failure leaves it untouched.
  if (det == 0.0 || !std::isfinite(det)) return false;
  float inv[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      // inverse(r, col) = cofactor(col, r) / det.
      const int r1 = (col + 1) % 3, r2 = (col + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      // The cyclic row and column indices already carry the cofactor's sign, so no alternating
      // factor is needed.
      inv[r][col] = float((m(r1, c1) * m(r2, c2) - m(r1, c2) * m(r2, c1)) / det);
    }
  }
  Vector ncd = scaledNormal(c, d);
  // With c and d both zero the quarter turn is zero too, and M becomes the zero matrix.
  if (isZero(ncd)) ncd = !isZero(c) ? quarterTurn(c) : quarterTurn(d);
  const Vector target[3] = {c, d, ncd};
  // M = [c d ncd] inv: column j is sum over k of target[k] inv[k][j].
  for (int j = 0; j < 3; ++j) M[j] = target[0] * inv[0][j] + target[1] * inv[1][j] + target[2] * inv[2][j];
  return true;
}

}  // namespace NUtils
