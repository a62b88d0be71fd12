/*
 * Turns a shading point into the uvw point at which a texture type is evaluated, and calls that
 * type's own lookup there. frameBegin must run first, since it fetches the generator and sets the
 * noise frequency that computeUVW reads. evalColor and evalBumpGradient both start with computeUVW
 * and return zeros where it reports no valid point; the gradient is then turned with the
 * generator's transform.
 */
#include "plugins/textures/base/mapped_texture.h"

#include <cmath>
#include <limits>

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/textures/base/random.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// Whole uv-noise levels beyond this add less than 2^-64 of the first.
constexpr int kMaxNoiseLevels = 64;
// The small slack over 1 keeps coordinates that rounding has pushed just past the border.
constexpr float kWrapLimit = 1.000001f;

// Converting a NaN or out-of-range double to int is undefined in C++, so NaN becomes 0 and large
// values stop at the ends of int.
int floorToInt(double x) {
  if (std::isnan(x)) return 0;
  const double f = std::floor(x);
  if (f <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (f >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(f);
}

}  // namespace

MappedTexture::MappedTexture(NyraPluginDesc* desc, int flags)
    : CommonTexture(desc, flags | commonTextureNeedsNoise), noiseParams(1) {}

void MappedTexture::frameBegin(NyraRenderer* renderer) {
  CommonTexture::frameBegin(renderer);
  noiseParams.frequency = uv_noise_size != 0.0f ? 1.0f / uv_noise_size : 0.0f;
  generator = uvwgen ? static_cast<UVWGenInterface*>(uvwgen->newInterface(EXT_UVWGEN)) : nullptr;
  if (!generator) {
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (sequence && sequence->progress)
      sequence->progress->logWarning("%s", "[CommonMappedTexture] No uvw generator specified.\n");
  }
}

// Each level doubles the frequency and halves the weight. Only whole levels are scaled by
// uv_noise_amount: 2.5 levels give the weights amount, amount / 2 and then 0.5 / 4 for the rest.
double MappedTexture::uvNoiseSum(double coordinate, float phase) const {
  const PerlinNoise* perlin = getNoise();
  if (!perlin) return 0.0;
  float L = uv_noise_levels;
  float s = 1.0f;
  double sum = 0.0;
  auto level = [&]() {
    return perlin->noise(noiseParams, 0.0, double(float(coordinate) * s), double(phase * s));
  };
  for (int n = 0; L >= 1.0f && n < kMaxNoiseLevels; ++n) {
    sum += level() * double(uv_noise_amount) / double(s);
    s *= 2.0f;
    L -= 1.0f;
  }
  if (L > 0.0f && L < 1.0f) sum += double(L) * level() / double(s);
  return sum;
}

void MappedTexture::computeUVW(const NyraContext& rc, Vector& p, Vector& f, bool& valid) {
  valid = true;
  if (!use_3d_mapping) {
    if (!generator) {
      valid = false;
      return;
    }
    p = generator->getUVW(rc, valid);
    // With wrap off, z is tested as well as x and y.
    if (!wrap)
      for (int k = 0; k < 3; ++k)
        if (p[k] < -kWrapLimit || p[k] > kWrapLimit) valid = false;
    if (!valid) return;
  } else if (rc.hasHit) {
    p = rc.point.toVector();
    PluginBase* instance = rc.isData.shadeInstance;
    if (auto* osi = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE))
                             : nullptr) {
      const Vector world = p;
      osi->worldToObjectPoint(p, rc, world);
    }
  } else {
    p = rc.dir;
  }
  if (generator) {
    bool ignored = true;
    f = generator->getUVWDerivs(rc, ignored);
  } else {
    f = Vector(0.0f, 0.0f, 0.0f);
  }

  // v counts down from the top edge: with v = 0.1 and h = 0.5, y = 0 maps to 0.4 and y = 1 to 0.9.
  if (placement_type == 1) {
    p = Vector(float(double(w) * double(p.x) + double(u)), float(double(h) * double(p.y) + (1.0 - double(v) - double(h))),
               p.z);
    f = Vector(float(double(w) * double(f.x)), float(double(h) * double(f.y)), f.z);
  } else if (placement_type == 2) {
    // The tile indices are taken before the subtraction, because they seed the jitter below even
    // where tiling is off.
    const int iu = floorToInt(p.x), iv = floorToInt(p.y);
    if (tile_u) p.x -= float(iu);
    if (tile_v) p.y -= float(iv);
    float r1, r2;
    tileRandom(iu, iv, r1, r2);
    // With jitter up to 1, the factor 1 - w keeps the shifted sector inside its tile: w = 0.5,
    // jitter = 1 and r1 = 0.4 start it at 0.2. A shift of exactly 0, as with jitter 0, falls back
    // to u.
    float uE = (1.0f - w) * jitter * r1;
    if (uE == 0.0f) uE = u;
    float vE = jitter * (1.0f - h) * r2;
    if (vE == 0.0f) vE = v;
    const float invW = 1.0f / w, invH = 1.0f / h;
    // A sector without width or height holds no point.
    if (!std::isfinite(invW) || !std::isfinite(invH) || p.x < uE || p.x > uE + w || p.y > 1.0f - vE ||
        p.y < 1.0f - h - vE) {
      valid = false;
      return;
    }
    p = Vector(float(double(p.x - uE) * double(invW)), float(double(p.y - (1.0f - vE - h)) * double(invH)), p.z);
    f = Vector(float(double(f.x) * double(invW)), float(double(f.y) * double(invH)), f.z);
  }

  // Without a noise size the noise frequency is undefined: the distortion adds nothing.
  if (uv_noise_on && uv_noise_size != 0.0f) {
    const float phase = uv_noise_animate ? un_noise_phase : 0.0f;
    const float vIn = p.y;
    // u is shifted first and v is then shifted by the noise at the new u, so these two lines
    // cannot trade places. The absolute value means neither coordinate decreases before the wrap.
    p.x += float(std::fabs(uvNoiseSum(vIn, phase) / 25.0));
    p.y += float(std::fabs(uvNoiseSum(p.x, phase) / 25.0));
    if (p.x > 1.0f) p.x -= float(std::floor(p.x));
    if (p.y > 1.0f) p.y -= float(std::floor(p.y));
  }
}

AColor MappedTexture::evalColor(const NyraContext& rc, bool& valid) {
  Vector p, f;
  computeUVW(rc, p, f, valid);
  if (!valid) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  return rc.isFilteringRequired() ? evalUVWFiltered(rc, p, f) : evalUVW(rc, p);
}

Vector MappedTexture::evalBumpGradient(const NyraContext& rc, bool& valid) {
  Vector p, f;
  computeUVW(rc, p, f, valid);
  if (!valid) return Vector(0.0f, 0.0f, 0.0f);
  const Vector g = evalUVWBumpGradient(rc, p, f);
  if (!generator) return g;
  bool ok = false;
  const Transform t = generator->getUVWTransform(rc, ok);
  if (!ok) return g;
  const Vector &a0 = t.m.f[0], &a1 = t.m.f[1], &a2 = t.m.f[2];
  auto crossD = [](const Vector& a, const Vector& b, double r[3]) {
    r[0] = double(a.y) * double(b.z) - double(a.z) * double(b.y);
    r[1] = double(a.z) * double(b.x) - double(a.x) * double(b.z);
    r[2] = double(a.x) * double(b.y) - double(a.y) * double(b.x);
  };
  double c01[3], c12[3], c20[3];
  crossD(a0, a1, c01);
  crossD(a1, a2, c12);
  crossD(a2, a0, c20);
  const double det = c01[0] * double(a2.x) + c01[1] * double(a2.y) + c01[2] * double(a2.z);
  // N = M^-1: its rows are (a1 x a2), (a2 x a0), (a0 x a1) over the determinant.
  Matrix n(0);
  // A singular transform leaves n zero, and with it the returned gradient.
  if (det != 0.0) {
    const double* rows[3] = {c12, c20, c01};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) n.f[c][r] = float(float(rows[r][c]) / det);
  }
  // Unit columns drop the scale of the inverse and keep its directions: a column (0.5, 0, 0)
  // becomes (1, 0, 0).
  for (int c = 0; c < 3; ++c) {
    const float len = length(n.f[c]);
    if (len > 1e-12f) n.f[c] = n.f[c] / len;
  }
  return n * g;
}

Vector MappedTexture::bumpGradientByDifferences(const NyraContext& rc, const Vector& p, const Vector& f) {
  const bool filtered = rc.isFilteringRequired();
  auto intensity = [&](const Vector& q) {
    const AColor c = filtered ? evalUVWFiltered(rc, q, f) : evalUVW(rc, q);
    return (c.color.r + c.color.g + c.color.b) / 3.0f;
  };
  const float du = f.x, dv = f.y;
  const float i0 = intensity(p);
  const float iu = intensity(Vector(p.x + du, p.y, p.z));
  const float iv = intensity(Vector(p.x, p.y + dv, p.z));
  float gu = iu - i0, gv = iv - i0;
  // A zero step samples the same point twice, so the difference is 0 already and skipping the
  // division avoids 0 / 0.
  if (du != 0.0f) gu /= du;
  if (dv != 0.0f) gv /= dv;
  return Vector(-gu * 0.01f, -gv * 0.01f, 0.0f);
}

}  // namespace NUtils
