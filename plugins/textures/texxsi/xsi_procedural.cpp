/*
 * Computes the colours of procedural patterns at a uvw point. An evalUVW method fetches its input
 * colours, or fixed defaults where no texture is bound, derives a scalar from noise, lattice
 * distances or plain geometry, and weights the colours by it. Evaluation writes no members; the
 * frameBegin methods do, and must run first, since texRock divides by a grain size rescaled there.
 * The cell and flagstone patterns share one search table and one hash, so a lattice square holds
 * the same feature point in both. evalUVWBounds repeats the default colours of evalUVW, so a
 * default changed in one must change in the other.
 */
#include "plugins/textures/texxsi/xsi_procedural.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/cellnoise/cell_noise.h"
#include "plugins/textures/texxsi/value_noise.h"

namespace nyra_TexXSI {

// The upper half of a curve that grainValue mirrors about 0.5 for negative arguments. Its 37
// entries bound 36 interpolation steps, so the size and the factor 36 in grainValue must change
// together.
const float kGaussianTable[37] = {0.5f,    0.5398f, 0.5793f, 0.6179f, 0.6554f, 0.6915f, 0.7257f, 0.758f,
                                  0.7881f, 0.8159f, 0.8413f, 0.8643f, 0.8849f, 0.9032f, 0.9192f, 0.9332f,
                                  0.9452f, 0.9554f, 0.9641f, 0.9713f, 0.9772f, 0.9821f, 0.9861f, 0.9893f,
                                  0.9918f, 0.9938f, 0.9953f, 0.9965f, 0.9974f, 0.9981f, 0.9986f, 0.999f,
                                  0.9993f, 0.9995f, 0.9997f, 0.9998f, 0.9998f};

namespace {

// Bounds must never decrease along the table, because a search stops at the first entry whose
// bound is not below the distance found. The four corner squares of the 5 by 5 block are left out:
// they lie at a squared distance of at least 2, and the point in the home square is never farther
// than that.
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
  // Only NaN differs from itself; it must be caught here because clamp would pass it on to the
  // cast.
  if (!(f == f)) return 0;
  // Converting a double outside the int range is undefined, so the clamp has to come before the
  // cast.
  return int32_t(std::clamp(f, -2147483648.0, 2147483647.0));
}

}  // namespace

uint32_t cellHash(int32_t X, int32_t Y) { return cellSeed2(X, Y); }

// Gives the point's offset from the corner of square (X, Y), not its position; callers add X and
// Y. It depends on the square alone, so repeated visits to a square agree exactly, which stoneAt
// relies on when it compares points for equality.
void cellFeaturePoint(int32_t X, int32_t Y, double& fx, double& fy) {
  const uint32_t r1 = cellSeed2(X, Y);
  fx = cellUniform(r1);
  fy = cellUniform(cellNext(r1));
}

// Returns the squared distance to the nearest feature point, measured in squares of side s;
// texCell takes the root itself. With s = 0.04, x = 0.1 becomes 2.5 and falls in column 2.
double cellDistance(double x, double y, double s) {
  // Keeps the divisor positive; a zero, negative or NaN scale fails the comparison and becomes
  // 1e-9.
  const double scale = s > 1e-9 ? s : 1e-9;
  const double c = x / scale, b = y / scale;
  const int32_t cx = latticeIndex(c), cy = latticeIndex(b);
  double best = 1e10;
  for (int i = 0; i < 21; ++i) {
    // The sum is taken unsigned so that it wraps at the ends of the int range, where signed
    // overflow would be undefined: 2147483647 + 1 becomes -2147483648.
    const int32_t X = int32_t(uint32_t(cx) + uint32_t(kCellSearch[i].dx));
    const int32_t Y = int32_t(uint32_t(cy) + uint32_t(kCellSearch[i].dy));
    double fx, fy;
    cellFeaturePoint(X, Y, fx, fy);
    // Feature positions are rounded to float before the distance is taken, unlike in stoneAt,
    // which keeps them in double.
    const double px = double(float(double(X) + fx)), py = double(float(double(Y) + fy));
    best = std::min(best, (px - c) * (px - c) + (py - b) * (py - b));
    // Goes on only while a later square could still hold a nearer point. The first nine bounds are
    // 0, so those squares are all visited unless the distance is exactly 0; a best of 0.3 then
    // stops before the first bound of 1.
    if (!(i + 1 < 21 && best > kCellSearch[i + 1].bound)) break;
  }
  return best;
}

AColor texCell::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor a = inputColor(cells_color_tex, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  const AColor b = inputColor(background_color_tex, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  const double d = cellDistance(uvw.x, uvw.y, 0.04);
  // A squared distance of 1 or more is plain background; below that the root is the blend weight,
  // so d = 0.25 gives 0.5.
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
  // Overwrites the bound value, so evalUVW sees a fifth of it: 1.0 becomes 0.2. The floor keeps
  // the later divisor above zero.
  grain_size = std::max(grain_size, 1e-9f) * 0.2f;
}

AColor texRock::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor a = inputColor(color1_tex, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  const AColor b = inputColor(color2_tex, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  const Vector p = grain_size != 0.0f ? uvw / grain_size : uvw;
  const float e = valueNoise(p.x, p.y, p.z) - mix_ratio;
  float k;
  if (diffusion != 0.0f) {
    // Both branches meet at 0.5 when e is 0, so the transition has no jump. With diffusion 0.1, e
    // = 0.1 gives about 0.82 and e = -0.1 about 0.18; a larger diffusion widens the transition.
    k = e > 0.0f ? 1.0f - 0.5f * std::exp(-e / diffusion) : 0.5f * std::exp(e / diffusion);
  } else {
    // Without diffusion the exponentials would divide by zero, so the noise is simply cut at
    // mix_ratio.
    k = e > 0.0f ? 1.0f : 0.0f;
  }
  return blendColors(a, b, k);
}

void texRock::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{color1_tex, AColor(0.0f, 0.0f, 0.0f, 1.0f)}, {color2_tex, AColor(1.0f, 1.0f, 1.0f, 1.0f)}}, low, high);
}

// Sums octaves of centred noise into an offset for u and v. Whole octaves count fully and the
// fractional part of complexity weights one more, so 2.5 means two full octaves and a third at
// half strength, and the pattern changes gradually as complexity does.
void texWood::wobble(const Vector& p, float& wu, float& wv) const {
  wu = wv = 0.0f;
  if (u_amp == 0.0f && v_amp == 0.0f) return;
  float a = 2.0f * u_amp, b = 2.0f * v_amp;
  const Vector& f = frequency;
  // Q permutes the axes and shifts them, so that the v offset does not simply copy the u offset.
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
      // The totals of the amplitudes used are needed only to recentre the absolute sums at the
      // end.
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
    // For noise from 0 to 1 the absolute deviation runs from 0 to 0.5; taking off a quarter of the
    // summed amplitude centres the offset on zero again.
    wu -= 0.25f * ta;
    wv -= 0.25f * tb;
  }
}

// Turns a radius into a ring number whose whole part counts rings. Inside age * L / 2 it follows a
// square root, outside a straight line, and both value and slope agree at the seam. With age 4 and
// L = 0.1 the seam is at r = 0.2 with index 4; r = 0.05 gives 2 and r = 0.3 gives 5.
float texWood::ringIndex(float r) const {
  const float L = std::max(layer_size, 0.001f);
  if (r < age * L * 0.5f) return std::sqrt(age * r * 2.0f / L);
  return (age * L * 0.5f + r) / L;
}

// Maps noise through the table to a value between 0 and 1. Noise of 0.485 gives 0.5; 0.7 gives s
// of about 0.517, which falls between entries 18 and 19 and yields about 0.968; 0.27 gives the
// mirrored 0.032.
float texWood::grainValue(float u, float v, float z) const {
  float gx, gy, gz;
  // A size of 0 cannot be a divisor; these factors equal those of a size of 0.1.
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
    // Here c is below 1, so j is at most 35 and j + 1 stays inside the table.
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
  // Added before the split into unit tiles, the wobble also moves the tile borders and the grain.
  // Added after it, as below, it bends only the rings inside a tile.
  if (wobbly_struct && wobbly) {
    u += wu;
    v += wv;
  }
  // Each unit square of uv is a tile with its own ring centre: u = 2.3 lies in tile 2 at 0.3. The
  // tile numbers also seed the ring shift below, so neighbouring tiles can differ.
  const float iu = std::floor(u), iv = std::floor(v);
  float su = u - iu, sv = v - iv;
  if (!wobbly_struct && wobbly) {
    su += wu;
    sv += wv;
  }
  const float r = std::sqrt((su - center_u) * (su - center_u) + (sv - center_v) * (sv - center_v));
  float t = ringIndex(r);
  if (randomness != 0.0f) t += valueNoise(iu, iv, t) * randomness;
  // The vein is strongest just where a new ring starts and fades through the ring: with
  // vein_spread 0.25, halfway through gives exp(-2), about 0.14. A spread of 0 would divide by
  // zero and counts as full vein.
  const float k = vein_spread != 0.0f ? std::exp(-(t - std::floor(t)) / vein_spread) : 1.0f;
  AColor result = blendColors(F, N, k);
  if (grain_bias != 0.0f && grain_density != 0.0f) {
    const float q = grainValue(u, v, uvw.z);
    // Only values above 1 - grain_density show grain, and they are rescaled to start from 0:
    // density 0.3 puts the threshold at 0.7, so q = 0.85 gives x = 0.5.
    const float h = 1.0f - grain_density;
    if (q > h) {
      float x = (q - h) / (1.0f - h);
      // The exponent is chosen so that x = 0.5 maps to grain_bias itself: a bias of 0.25 gives
      // exponent 2. The test above keeps a bias of 0 away from the logarithm.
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

void texVein::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  use_3d_mapping = 0;
}

// Returns the amplitude-weighted mean of the octaves. Each step multiplies the amplitude by f1 /
// f0 and the frequency by f2; with f0 = 2 and f1 = 1, three octaves weigh 1, 0.5 and 0.25 and the
// sum is divided by 1.75.
float texVein::octaveMean(const Vector& p, int octaves) const {
  const PerlinNoise* noise = getNoise();
  if (octaves < 1 || !noise) return 0.0f;
  // Octaves beyond the float's precision add nothing: at most 64.
  octaves = std::min(octaves, 64);
  const NoiseParams& n = veinNoise;
  double sum = 0.0, weight = 0.0, amplitude = 1.0, frequency = 1.0;
  for (int i = 0; i < octaves; ++i) {
    double t = noise->noise(n, double(p.x) * frequency, double(p.y) * frequency, double(p.z) * frequency);
    if (n.w9) t = std::fabs(t);
    // For other values of i6 the sum stays 0 while the weight still grows, so the result is 0.
    if (n.i6 >= 1 && n.i6 <= 3) sum += t * amplitude;
    weight += amplitude;
    amplitude = amplitude / double(n.f0) * double(n.f1);
    frequency *= double(n.f2);
  }
  double h = sum / weight;
  // With i6 equal to 2 only the finished mean is folded to positive; w9 has already folded every
  // octave on its own.
  if (n.i6 == 2 || n.w9) h = std::fabs(h);
  return float(h);
}

// Colours a band of half-width 0.1 * thickness whose centre drifts with time. At time 0 and
// thickness 1 it spans 0.35 to 0.55, and within it the colour is the full vein colour K.
AColor texVein::veinColor(float u, const AColor& c1, const AColor& c2) const {
  const float c = 0.45f + 0.0008f * time, w = 0.1f * thickness;
  const float L = c - w, U = c + w;
  const AColor K = blendColors(c1, c2, intensity);
  if (L <= u && u <= U) return K;
  const float s = falloff;
  // The fade weight is 0 at the band's edge and grows with the distance from it. A falloff of 0
  // makes it 1 at once; a falloff of 1 makes it linear, reaching 1 at u = 0 below the band and at
  // u = 2U above it.
  float g = u < L ? (L - u) / (L * s + (1.0f - s) * (L - u)) : (u - U) / (U * s + (1.0f - s) * (u - U));
  // A zero denominator leaves no usable weight, so the point counts as fully faded.
  if (!std::isfinite(g)) g = 1.0f;
  return blendColors(blendColors(K, c1, g), c1, sharpness);
}

AColor texVein::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor c1 = inputColor(color1, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  const AColor c2 = inputColor(color2, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  // The clamp keeps the cast to int within range for huge values; octaveMean applies the tighter
  // limit of 64.
  const int n = int(std::clamp(std::trunc(complexity), -1.0f, 1e9f));
  // Without an octave there is no noise level: the base colour.
  if (n < 1) return c1;
  const float h = octaveMean(uvw / 0.08f, n);
  // Shifts a mean between -1 and 1 to the 0 to 1 scale on which veinColor places its band.
  return veinColor((h + 1.0f) * 0.5f, c1, c2);
}

void texVein::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{color1, AColor(0.0f, 0.0f, 0.0f, 1.0f)}, {color2, AColor(1.0f, 1.0f, 1.0f, 1.0f)}}, low, high);
}

void texFabric::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  use_3d_mapping = 0;
}

// Weaves two sets of threads on a grid of half-unit cells, after scaling uv by 10. It finds the
// cell, decides by parity which thread lies on top, then weights the thread against the gap colour
// by its shading.
AColor texFabric::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor cu = inputColor(uthread_color, rc, AColor(0.0f, 0.0f, 0.1f, 1.0f));
  const AColor cv = inputColor(vthread_color, rc, AColor(0.0f, 1.0f, 0.0f, 1.0f));
  const AColor cg = inputColor(gap_color, rc, AColor(0.0f, 0.0f, 0.5f, 1.0f));
  auto N2 = [](float a, float b) { return valueNoise(a, b, 0.0f); };
  const float x0 = 10.0f * uvw.x, y0 = 10.0f * uvw.y;
  float x = x0, y = y0;
  // Both offsets are computed from the undistorted x0 and y0, so neither axis depends on the
  // other's shift.
  if (randomness != 0.0f) {
    x = (2.0f * N2(y0, x0) - 1.0f) * randomness + x0;
    y = (2.0f * N2(x0, y0) - 1.0f) * randomness + y0;
  }
  if (u_wave != 0.0f) x += std::sin(2.0f * 3.1415927f * y0) * u_wave;
  if (v_wave != 0.0f) y += std::sin(2.0f * 3.1415927f * x0) * v_wave;
  const float fx = std::floor(2.0f * x), fy = std::floor(2.0f * y);
  const float cx = fx / 2.0f, cy = fy / 2.0f;
  // The offset inside the half cell runs from 0 to 0.5. Thread widths are halved to match, so a
  // width of 1 fills the cell and leaves no gap.
  const float du = (2.0f * x - fx) / 2.0f, dv = (2.0f * y - fy) / 2.0f;
  float wu = 0.5f * uthread_width, wv = 0.5f * vthread_width;
  const float k = width_variation;
  if (k != 0.0f) {
    wv = (1.0f - N2(0.1f * x - 13.0f, 1.03f * cy + 5.0f) * k) * wv;
    wu = (1.0f - N2(0.9f * cx + 21.0f, 0.1f * y - 17.0f) * k) * wu;
  }
  if (wu <= du && wv <= dv) return cg;
  // The sign of fmod follows its first argument, so an odd difference may give -1; comparing with
  // 0 works for negative cells too.
  const double parity = std::fmod(double(fx) - double(fy), 2.0);
  const bool even = parity == 0.0;
  float a, s, r = 0.0f;
  AColor thread;
  // Shade grows with the square of the distance from the thread's middle: 0 there and about 0.77
  // at either edge. A zero width would divide by zero and counts as fully shaded.
  auto uShade = [&]() { return wu == 0.0f ? 1.0f : std::pow(std::fabs(x - cx - 0.5f * wu) * 1.75f / wu, 2.0f); };
  auto vShade = [&]() { return wv == 0.0f ? 1.0f : std::pow(std::fabs(y - cy - 0.5f * wv) * 1.75f / wv, 2.0f); };
  const bool bright = bright_variation != 0.0f;
  // Past the gap test one thread at least covers the point. Here it is the u thread alone, and the
  // half unit in a measures from the next crossing in y, where parity puts the u thread on top.
  if (even && wv <= dv) {
    a = y - 0.5f - cy - 0.5f * wv;
    s = uShade();
    thread = cu;
    if (bright) r = N2(cx + 17.0f, 0.1f * y + 13.0f);
  } else if (even) {
    if (k != 0.0f) wu = (1.0f - N2(0.9f * (cx - 0.5f) + 21.0f, 0.1f * y - 17.0f) * k) * 0.5f * uthread_width;
    a = x - cx - 0.5f * wu;
    s = vShade();
    thread = cv;
    if (bright) r = N2(0.11f * x + 11.0f, cy + 77.0f);
  } else if (wu <= du) {
    a = x - 0.5f - cx - 0.5f * wu;
    s = vShade();
    thread = cv;
    if (bright) r = N2(0.11f * x + 11.0f, cy + 77.0f);
  } else {
    if (k != 0.0f) wv = (1.0f - N2(0.1f * x - 13.0f, 1.03f * (cy - 0.5f) + 5.0f) * k) * 0.5f * vthread_width;
    a = y - cy - 0.5f * wv;
    s = uShade();
    thread = cu;
    if (bright) r = N2(cx + 17.0f, 0.1f * y + 13.0f);
  }
  // Darkens the thread away from the crossing where it lies on top: a distance of 0.35 along it
  // adds 0.2.
  if (a < -0.25f || a > 0.25f) s += (std::fabs(a) - 0.25f) * 2.0f;
  s = std::clamp(s, 0.0f, 1.0f);
  // Brightness variation dims only the thread's share, so the weights need not sum to 1: r = 0.2
  // and s = 0.25 give 0.6 thread and 0.25 gap.
  const float t = (1.0f - r) * (1.0f - s);
  return AColor(cg.color.r * s + thread.color.r * t, cg.color.g * s + thread.color.g * t,
                cg.color.b * s + thread.color.b * t, cg.alpha * s + thread.alpha * t);
}

void texFabric::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{uthread_color, AColor(0.0f, 0.0f, 0.1f, 1.0f)},
                     {vthread_color, AColor(0.0f, 1.0f, 0.0f, 1.0f)},
                     {gap_color, AColor(0.0f, 0.0f, 0.5f, 1.0f)}},
                    low, high);
}

void texRipple::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  use_3d_mapping = 0;
}

// Height of a ring-shaped wave packet that leaves origin at time 0. Its centre is at radius R and
// its width s changes with time; outside the ring the surface is flat.
float texRipple::height(float u, float v) const {
  const float t = time;
  if (!(t > 0.0f) || amplitude == 0.0f) return 0.0f;
  const float d = std::sqrt((u - origin.x) * (u - origin.x) + (v - origin.y) * (v - origin.y));
  const float s = spreadRate * t + spreadStart;
  if (s <= 0.0f) return 0.0f;
  const float R = groupVelocity * t;
  if (!(R - s / 2.0f < d && d < R + s / 2.0f)) return 0.0f;
  const float twoPi = 6.2831855f;
  // The envelope derived from this is 1 at d = R and 0 at R plus or minus s / 2, so the height
  // meets the flat surface without a step at the cut-off above.
  const float e = std::cos((twoPi / s) * (d - R));
  const float o = std::cos(((d - t) * frequency + (d - phaseVelocity * t)) * twoPi);
  const float k = std::exp(-decay * t);
  // The wave weakens as the ring spreads and travels: once s is twice spreadStart the height
  // halves, and R = 1 halves it again, before the decay over time.
  return ((0.5f * e + 0.5f) * o * (amplitude * spreadStart / s) / (R + 1.0f)) * k;
}

AColor texRipple::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor c1 = inputColor(color1, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  const AColor c2 = inputColor(color2, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  // Flat surface means height 0 and an even mix of 0.5; a height of 0.2 gives 0.7.
  const float h = height(uvw.x, uvw.y);
  // A front radius of -1 divides by zero: no wave there.
  const float m = std::clamp(std::isfinite(h) ? h + 0.5f : 0.5f, 0.0f, 1.0f);
  return blendColors(c1, c2, m);
}

void texRipple::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{color1, AColor(1.0f, 1.0f, 1.0f, 1.0f)}, {color2, AColor(0.0f, 0.0f, 0.0f, 1.0f)}}, low, high);
}

// Works in two passes: the first finds the nearest feature point, which identifies the stone and
// is returned in px and py, and the second tests whether (x, y) lies in the mortar near a border.
// px and py are set even when the result is false.
bool texFlagstone::stoneAt(double x, double y, double& px, double& py) const {
  const int32_t i = latticeIndex(x), j = latticeIndex(y);
  auto feature = [&](int k, double& qx, double& qy) {
    const int32_t X = int32_t(uint32_t(i) + uint32_t(kCellSearch[k].dx));
    const int32_t Y = int32_t(uint32_t(j) + uint32_t(kCellSearch[k].dy));
    double fx, fy;
    cellFeaturePoint(X, Y, fx, fy);
    qx = double(X) + fx;
    qy = double(Y) + fy;
  };
  double best = 1e10;
  px = py = 0.0;
  for (int k = 0; k < 21; ++k) {
    double qx, qy;
    feature(k, qx, qy);
    const double d = (qx - x) * (qx - x) + (qy - y) * (qy - y);
    // Of equal distances the later entry wins.
    if (best >= d) {
      best = d;
      px = qx;
      py = qy;
    }
    if (!(k + 1 < 21 && best > kCellSearch[k + 1].bound)) break;
  }
  bool inside = true;
  double last = 1e10;
  for (int k = 0; k < 21; ++k) {
    double qx, qy;
    feature(k, qx, qy);
    // The stone's own point must be skipped, as its distance f to itself is 0 and would be a
    // divisor.
    if (!(qx == px && qy == py)) {
      last = (qx - x) * (qx - x) + (qy - y) * (qy - y);
      const double f = std::sqrt((qx - px) * (qx - px) + (qy - py) * (qy - py));
      const double p = ((qx - px) * (x - px) + (qy - py) * (y - py)) / f;
      // p is how far the sample lies towards the neighbour, and the border is halfway, at f / 2.
      // With f = 1 and mortar_width 0.05, mortar starts at p = 0.4.
      if (p > f / 2.0 - 2.0 * double(mortar_width)) inside = false;
    }
    if (!(k + 1 < 21 && last > kCellSearch[k + 1].bound)) break;
  }
  return inside;
}

AColor texFlagstone::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor a = inputColor(color2, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  const AColor b = inputColor(color1, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  double px, py;
  if (!stoneAt(double(uvw.x) / 0.11, double(uvw.y) / 0.11, px, py)) return b;
  // The stone's own shade from its feature point; conversions out of the int range are held at its ends.
  auto word = [](double c) { return uint32_t(int64_t(std::clamp(c, -4294967295.0, 4294967295.0))); };
  // Every sample in a stone has the same feature point and so the same hash, which gives one flat
  // shade per stone. Dividing by 2 to the power 32 brings it into 0 to 1.
  const float g = float(double(cellHash(int32_t(word(px * 200.0)), int32_t(word(py * 300.0)))) / 4294967296.0);
  return blendColors(b, a, g);
}

void texFlagstone::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{color2, AColor(1.0f, 1.0f, 1.0f, 1.0f)}, {color1, AColor(0.0f, 0.0f, 0.0f, 1.0f)}}, low, high);
}

// Snow lies where the normal points up far enough. With threshold 0.3 it starts above normal.y =
// 0.7; at 0.9, d is 0.2, and depth_decay 2 with thickness 0.5 gives a weight of 0.2.
AColor texSnow::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor s = inputColor(snow_col, rc, AColor(0.0f, 0.0f, 1.0f, 1.0f));
  const AColor g = inputColor(surface_col, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  float a = rc.normal.y;
  if (randomness != 0.0f) {
    const float f = 7.0f * rand_freq;
    a -= valueNoise(uvw.x * f, uvw.y * f, uvw.z * f) * randomness;
  }
  const float d = a - 1.0f + threshold;
  const float c = d > 0.0f ? std::min(1.0f, d * depth_decay) * thickness : 0.0f;
  return blendColors(g, s, c);
}

void texSnow::evalUVWBounds(AColor& low, AColor& high) {
  gatherInputBounds({{snow_col, AColor(0.0f, 0.0f, 1.0f, 1.0f)}, {surface_col, AColor(1.0f, 1.0f, 1.0f, 1.0f)}}, low, high);
}

// Returns 1 at the centre falling to 0 at falloffEnd, or the reverse when the start exceeds the
// end. Distances are doubled, so r = 1 is half a unit of uv from the centre. Types outside 1 to 6
// leave the colour unscaled.
float TexParticleShape::falloffFactor(float u, float v) const {
  if (falloff < 1 || falloff > 6) return 1.0f;
  const float dx = 2.0f * (u - falloffX), dy = 2.0f * (v - falloffY);
  const float r = std::sqrt(dx * dx + dy * dy);
  const float S = falloffStart, E = falloffEnd;
  float lo, hi;
  if (S <= E) {
    lo = S;
    hi = E;
  } else {
    lo = E;
    hi = S + 0.001f;
  }
  // Keeps the interval wide enough to divide by when start and end coincide.
  if (std::fabs(lo - hi) < 0.001f) hi += 0.001f;
  const float t = r < lo ? 0.0f : (r > hi ? 1.0f : (r - lo) / (hi - lo));
  float f = std::clamp(1.0f - t, 0.0f, 1.0f);
  // The curves reshape only the part between the ends, which stay exactly 0 and 1. For f = 0.5,
  // type 2 gives 0.75, type 3 about 0.71 and type 5 stays at 0.5; type 1 is linear.
  if (f > 0.0f && f < 1.0f) {
    switch (falloff) {
      case 2: f = 1.0f - (1.0f - f) * (1.0f - f); break;
      case 3: f = std::sqrt(f); break;
      case 4: f = 1.0f - std::pow(1.0f - f, std::max(0.001f, exponent)); break;
      case 5: f = f * f * (3.0f - 2.0f * f); break;
      case 6:
        // A rate near 0 would bring the denominator towards 0, so such rates keep the linear ramp.
        if (gaussRate >= 0.001f) {
          const float g = -4.0f * gaussRate;
          f = (1.0f - std::exp(g * f)) / (1.0f - std::exp(g));
        }
        break;
      default: break;
    }
  }
  return S > E ? 1.0f - f : f;
}

float TexParticleShape::shapeValue(float u, float v) const {
  const float dx = 2.0f * (u - shapeX), dy = 2.0f * (v - shapeY);
  const float r = std::sqrt(dx * dx + dy * dy);
  switch (shape) {
    case 1: {
      if (r > 1.0f) return 0.0f;
      const float w = stepWidth;
      if (!(w >= 0.0f && w < 0.9999f)) return 0.0f;
      if (r < 0.0001f || r < w) return 1.0f;
      // Falls from 1 at r = w to 0 at r = 1: with w = 0.5, r = 0.8 gives 0.25. The range test
      // above keeps w - 1 away from zero.
      return (1.0f - 1.0f / r) * (w / (w - 1.0f));
    }
    case 2:
      if (r > 1.0f) return 0.0f;
      return std::max(0.0f, std::sin(sineScale * 1.5707964f * (1.0f - r)));
    case 3:
      if (r > 1.0f) return 0.0f;
      // The centre has no direction and dy / r would divide by zero, so it is set to the peak.
      if (r == 0.0f) return 1.0f;
      return (1.0f + std::cos(std::atan2(dy / r, dx / r) * starBranches)) * 0.5f;
    case 4: {
      const float a = std::fabs(dx), w = beamWidth;
      if (a > 1.0f || w <= 0.0001f) return 0.0f;
      if (w > a || w >= 1.0f) return 1.0f;
      return (1.0f - 1.0f / a) * (w / (w - 1.0f));
    }
    case 5: {
      if (symmetryWidth < 0.0001f) return 0.0f;
      const float m = std::max(std::fabs(dx), std::fabs(dy)) / symmetryWidth;
      // Uses the larger axis distance, so the shape is a square; it falls from 1 in the middle to
      // about 0.29 at the edge and then drops to 0.
      return m > 1.0f ? 0.0f : 1.0f - m / 1.4142135f;
    }
    case 6: {
      const float k = noiseScale;
      return valueNoise(dx * k, dy * k, noiseTime * k);
    }
    case 7: {
      const float k = turbScale;
      const float lo = std::fabs(turbLoFreq), hi = std::fabs(turbHiFreq);
      float f = std::min(lo, hi);
      const float F = std::max(lo, hi);
      // A low frequency of 0 would never double up to F and would be a divisor; a quarter of the
      // high one gives two octaves.
      if (f == 0.0f) f = 0.25f * F;
      Vector p(dx * k * f, dy * k * f, turbTime * k * f);
      // Equal frequencies take no octave: the noise at the start point stands for the sum.
      if (!(f < F)) return valueNoise(p.x, p.y, p.z);
      double sum = 0.0, weight = 0.0;
      for (int i = 0; f < F && i < 64; ++i) {
        // Each octave weighs 1 / f and the frequency doubles until it reaches F, which is
        // excluded: 1 and 8 give octaves at 1, 2 and 4.
        sum += valueNoise(p.x, p.y, p.z) / f;
        weight += 1.0 / f;
        p = p * 2.0f;
        f *= 2.0f;
      }
      return float(sum / weight);
    }
    case 8: {
      const float k = fracScale;
      Vector p(dx * k, dy * k, fracTime * k);
      double s = valueNoise(p.x, p.y, p.z), weight = 1.0;
      const float g = std::max(0.0f, fracGranular);
      const float q = std::pow(g, fracWeight);
      // A granularity of 0 gives octave weights of 1/0: the first octave stands alone.
      if (!(q > 0.0f) || !std::isfinite(1.0f / q)) return float(s);
      // Octave weights form the series 1, 1/q, 1/q², divided out at the end. Granularity 2 with
      // fracWeight 1 gives 1, 0.5 and 0.25; a fracOctave of 1 or less leaves the first octave
      // alone.
      double a = 1.0 / q;
      for (int i = 1; i < std::min(fracOctave, 64); ++i) {
        p = p * g;
        s += valueNoise(p.x, p.y, p.z) * a;
        weight += a;
        a /= q;
      }
      return float(s / weight);
    }
    default:
      return 1.0f;
  }
}

AColor TexParticleShape::evalUVW(const NyraContext& rc, const Vector& uvw) {
  AColor c = inputColor(clr_txt, rc, AColor(0.5f, 0.5f, 0.5f, 1.0f));
  // Scales colour and alpha independently, each with its own inversion. Falloff and shape both go
  // through here, so their factors multiply when both are on.
  auto apply = [&c](float f, int rgb, int alpha, int rgbInvert, int alphaInvert) {
    const float fc = rgbInvert ? 1.0f - f : f, fa = alphaInvert ? 1.0f - f : f;
    if (rgb) c.color = Color(c.color.r * fc, c.color.g * fc, c.color.b * fc);
    if (alpha) c.alpha *= fa;
  };
  if (falloffRGB || falloffAlpha)
    apply(falloffFactor(uvw.x, uvw.y), falloffRGB, falloffAlpha, falloffRGBInvert, falloffAlphaInvert);
  if (shapeRGB || shapeAlpha) apply(shapeValue(uvw.x, uvw.y), shapeRGB, shapeAlpha, shapeRGBInvert, shapeAlphaInvert);
  return c;
}

void TexParticleShape::evalUVWBounds(AColor& low, AColor& high) {
  // A factor of 0 can bring any channel down to black or clear, so the input's own lower bound is
  // fetched into l and dropped.
  low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  if (clr_txt) {
    AColor l;
    clr_txt->getTexColorBounds(l, high);
  } else {
    high = AColor(0.5f, 0.5f, 0.5f, 1.0f);
  }
}

}  // namespace nyra_TexXSI
