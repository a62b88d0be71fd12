#include "plugins/textures/texxsi/xsi_procedural.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/texxsi/value_noise.h"

namespace nyra_TexXSI {

const float kGaussianTable[37] = {0.5f,    0.5398f, 0.5793f, 0.6179f, 0.6554f, 0.6915f, 0.7257f, 0.758f,
                                  0.7881f, 0.8159f, 0.8413f, 0.8643f, 0.8849f, 0.9032f, 0.9192f, 0.9332f,
                                  0.9452f, 0.9554f, 0.9641f, 0.9713f, 0.9772f, 0.9821f, 0.9861f, 0.9893f,
                                  0.9918f, 0.9938f, 0.9953f, 0.9965f, 0.9974f, 0.9981f, 0.9986f, 0.999f,
                                  0.9993f, 0.9995f, 0.9997f, 0.9998f, 0.9998f};

namespace {

struct SearchEntry {
  int dx, dy;
  double bound;
};
// The lattice squares around a point in the order they are searched, each with the squared
// distance below which no point in it can be nearer.
const SearchEntry kCellSearch[21] = {{0, 0, 0},  {-1, 0, 0},  {1, 0, 0},  {0, -1, 0}, {0, 1, 0},  {-1, 1, 0},  {-1, -1, 0},
                                     {1, -1, 0}, {1, 1, 0},   {-1, 2, 1}, {0, 2, 1},  {1, 2, 1},   {-1, -2, 1}, {0, -2, 1},
                                     {1, -2, 1}, {-2, 1, 1},  {-2, 0, 1}, {-2, -1, 1}, {2, 1, 1}, {2, 0, 1},   {2, -1, 1}};

// A coordinate held within the int range (NaN at 0).
int32_t latticeIndex(double c) {
  const double f = std::floor(c);
  if (!(f == f)) return 0;
  return int32_t(std::clamp(f, -2147483648.0, 2147483647.0));
}

}  // namespace

void cellFeaturePoint(int32_t X, int32_t Y, double& fx, double& fy) {
  const uint32_t x = uint32_t(X), y = uint32_t(Y);
  const uint32_t h = x ^ y ^ (x << 3) ^ (y >> 2);
  uint32_t a = (h * 131779u - y + 1299689u) * 19394489u;
  a ^= a << 1;
  const uint32_t r1 = a * 1217u + 179424671u;
  const uint32_t r2 = r1 * 1217u + 179424671u;
  fx = double(r1) / 4294967296.0;
  fy = double(r2) / 4294967296.0;
}

double cellDistance(double x, double y, double s) {
  const double scale = s > 1e-9 ? s : 1e-9;
  const double c = x / scale, b = y / scale;
  const int32_t cx = latticeIndex(c), cy = latticeIndex(b);
  double best = 1e10;
  for (int i = 0; i < 21; ++i) {
    const int32_t X = int32_t(uint32_t(cx) + uint32_t(kCellSearch[i].dx));
    const int32_t Y = int32_t(uint32_t(cy) + uint32_t(kCellSearch[i].dy));
    double fx, fy;
    cellFeaturePoint(X, Y, fx, fy);
    const double px = double(float(double(X) + fx)), py = double(float(double(Y) + fy));
    best = std::min(best, (px - c) * (px - c) + (py - b) * (py - b));
    if (!(i + 1 < 21 && best > kCellSearch[i + 1].bound)) break;
  }
  return best;
}

AColor texCell::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor a = inputColor(cells_color_tex, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  const AColor b = inputColor(background_color_tex, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  const double d = cellDistance(uvw.x, uvw.y, 0.04);
  if (d >= 1.0) return b;
  return blendColors(a, b, float(std::sqrt(d)));
}

void texCell::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{cells_color_tex, AColor(1.0f, 1.0f, 1.0f, 1.0f)}, {background_color_tex, AColor(0.0f, 0.0f, 0.0f, 1.0f)}},
                    low, high);
}

void texRock::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  // The declared use_3d_mapping has no effect: the coordinates come from the uvw generator.
  use_3d_mapping = 0;
  grain_size = std::max(grain_size, 1e-9f) * 0.2f;
}

AColor texRock::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor a = inputColor(color1_tex, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  const AColor b = inputColor(color2_tex, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  const Vector p = grain_size != 0.0f ? uvw / grain_size : uvw;
  const float e = valueNoise(p.x, p.y, p.z) - mix_ratio;
  float k;
  if (diffusion != 0.0f) {
    k = e > 0.0f ? 1.0f - 0.5f * std::exp(-e / diffusion) : 0.5f * std::exp(e / diffusion);
  } else {
    k = e > 0.0f ? 1.0f : 0.0f;
  }
  return blendColors(a, b, k);
}

void texRock::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{color1_tex, AColor(0.0f, 0.0f, 0.0f, 1.0f)}, {color2_tex, AColor(1.0f, 1.0f, 1.0f, 1.0f)}}, low, high);
}

void texWood::wobble(const Vector& p, float& wu, float& wv) const {
  wu = wv = 0.0f;
  if (u_amp == 0.0f && v_amp == 0.0f) return;
  float a = 2.0f * u_amp, b = 2.0f * v_amp;
  const Vector& f = frequency;
  Vector P(p.x * f.x, p.y * f.y, p.z * f.z), Q(p.y * f.x + 111.0f, p.z * f.y - 17.0f, p.x * f.z - 31.0f);
  // Octaves beyond the float's precision add nothing: at most 64.
  const int n = int(std::clamp(std::trunc(complexity), 0.0f, 64.0f));
  const float frac = complexity - std::trunc(complexity);
  float ta = 0.0f, tb = 0.0f;
  auto octave = [&](float weight) {
    const float du = valueNoise(P.x, P.y, P.z) - 0.5f, dv = valueNoise(Q.x, Q.y, Q.z) - 0.5f;
    if (absolute) {
      wu += std::fabs(du) * a * weight;
      wv += std::fabs(dv) * b * weight;
      ta += a * weight;
      tb += b * weight;
    } else {
      wu += du * a * weight;
      wv += dv * b * weight;
    }
  };
  for (int i = 0; i < n; ++i) {
    octave(1.0f);
    a *= ratio;
    b *= ratio;
    P = P * 2.0f;
    Q = Q * 2.0f;
  }
  if (frac != 0.0f) octave(frac);
  if (absolute) {
    wu -= 0.25f * ta;
    wv -= 0.25f * tb;
  }
}

float texWood::ringIndex(float r) const {
  const float L = std::max(layer_size, 0.001f);
  if (r < age * L * 0.5f) return std::sqrt(age * r * 2.0f / L);
  return (age * L * 0.5f + r) / L;
}

float texWood::grainValue(float u, float v, float z) const {
  float gx, gy, gz;
  if (grain_size == 0.0f) {
    gx = u * 1000.0f;
    gy = v * 1000.0f;
    gz = z * 20.0f;
  } else {
    gx = u * 100.0f / grain_size;
    gy = v * 100.0f / grain_size;
    gz = z * 2.0f / grain_size;
  }
  const float n = valueNoise(gx, std::sin(gz * 0.05f) * 3.0f + gy, gz);
  const double s = (double(n) - 0.485) * 2.4036289027722493;
  const double c = std::min(std::fabs(s), 1.0);
  float lookup;
  if (c >= 1.0) {
    lookup = kGaussianTable[36];
  } else if (c <= 0.0) {
    lookup = kGaussianTable[0];
  } else {
    const int j = int(std::floor(36.0 * c));
    lookup = float(kGaussianTable[j] + (36.0 * c - j) * (kGaussianTable[j + 1] - kGaussianTable[j]));
  }
  return s >= 0.0 ? lookup : 1.0f - lookup;
}

AColor texWood::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor F = inputColor(filler_color_tex, rc, AColor(0.82f, 0.62f, 0.47f, 1.0f));
  const AColor N = inputColor(vein_color_tex, rc, AColor(0.15f, 0.07f, 0.03f, 1.0f));
  const AColor R = inputColor(grain_color_tex, rc, AColor(0.11f, 0.03f, 0.0f, 1.0f));
  const bool wobbly = u_amp != 0.0f || v_amp != 0.0f;
  float u = uvw.x, v = uvw.y;
  float wu = 0.0f, wv = 0.0f;
  if (wobbly) wobble(uvw, wu, wv);
  if (wobbly_struct && wobbly) {
    u += wu;
    v += wv;
  }
  const float iu = std::floor(u), iv = std::floor(v);
  float su = u - iu, sv = v - iv;
  if (!wobbly_struct && wobbly) {
    su += wu;
    sv += wv;
  }
  const float r = std::sqrt((su - center_u) * (su - center_u) + (sv - center_v) * (sv - center_v));
  float t = ringIndex(r);
  if (randomness != 0.0f) t += valueNoise(iu, iv, t) * randomness;
  const float k = vein_spread != 0.0f ? std::exp(-(t - std::floor(t)) / vein_spread) : 1.0f;
  AColor result = blendColors(F, N, k);
  if (grain_bias != 0.0f && grain_density != 0.0f) {
    const float q = grainValue(u, v, uvw.z);
    const float h = 1.0f - grain_density;
    if (q > h) {
      float x = (q - h) / (1.0f - h);
      if (grain_bias != 0.5f) x = std::pow(x, std::log(grain_bias) / std::log(0.5f));
      result = blendColors(result, R, x);
    }
  }
  return result;
}

void texWood::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{filler_color_tex, AColor(0.82f, 0.62f, 0.47f, 1.0f)},
                     {vein_color_tex, AColor(0.15f, 0.07f, 0.03f, 1.0f)},
                     {grain_color_tex, AColor(0.11f, 0.03f, 0.0f, 1.0f)}},
                    low, high);
}

}  // namespace nyra_TexXSI
