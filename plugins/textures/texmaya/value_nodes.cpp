/*
 * Computes texture values by pulling from connected inputs: each node samples its inputs at the
 * same context, combines them and returns a colour or a float, with zero, black or the identity
 * standing in for whatever is not connected. Vectors travel as colours, x, y, z in r, g, b, and
 * are not clamped. Sampling changes no member, but the uvw node reads a generator pointer that
 * frameBegin must have set beforehand. Bounds queries are separate from sampling: they work from
 * the inputs' bounds or answer a fixed wide range. A temperature goes from channel mean to kelvin,
 * through blackBodyColor, to a colour whose largest channel is 1.
 */
#include "plugins/textures/texmaya/value_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/materials/brdfbases/dispersion.h"
#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexMaya {

namespace {

// The round trip through asVector and asColor loses the input's alpha: it is dropped here and
// comes back as 1.
Vector asVector(const AColor& c) { return Vector(c.color.r, c.color.g, c.color.b); }
AColor asColor(const Vector& v) { return AColor(v.x, v.y, v.z, 1.0f); }
const AColor kBlack(0.0f, 0.0f, 0.0f, 1.0f);

}  // namespace

// ---- value conversion ----

void FloatToTex::getTexFloatBounds(float& low, float& high) {
  // Cleared first, so an unconnected input reports (0, 0), the same 0 that sampling returns.
  low = high = 0.0f;
  if (input) input->getTexFloatBounds(low, high);
}

AColor TexVectorToColor::getTexColor(const NyraContext& rc) {
  return input ? asColor(input->getTexVector(rc)) : kBlack;
}

void TexVectorToColor::getTexColorBounds(AColor& low, AColor& high) {
  // Zero ends are the fallback without an input; asColor then gives both ends alpha 1, as
  // getTexColor does.
  Vector l(0.0f, 0.0f, 0.0f), h(0.0f, 0.0f, 0.0f);
  if (input) input->getTexVectorBounds(l, h);
  low = asColor(l);
  high = asColor(h);
}

void TexUVWGenToTexture::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  // Resolved once per frame so that sampling needs no lookup. It is null when the input offers no
  // generator, which getTexColor turns into black.
  generator = uvwGeneratorOf(input);
}

AColor TexUVWGenToTexture::getTexColor(const NyraContext& rc) {
  if (!generator) return kBlack;
  // Starts true, so a generator that leaves the flag alone counts as valid; one that clears it
  // makes the sample black.
  bool valid = true;
  const Vector uvw = generator->getUVW(rc, valid);
  return valid ? asColor(uvw) : kBlack;
}

void TexMayaConversion::getTexFloatBounds(float& low, float& high) {
  low = high = 0.0f;
  if (!input) return;
  input->getTexFloatBounds(low, high);
  low *= conversion_factor;
  high *= conversion_factor;
  // A negative factor turns the interval round: -10..100 times -1 gives 10..-100, which is swapped
  // to -100..10.
  if (low > high) std::swap(low, high);
}

// ---- range and vector nodes ----

AColor TexSetRange::getTexColor(const NyraContext& rc) {
  // Unconnected inputs count as zero in each channel. The zero alpha does not reach the result,
  // whose alpha is set to 1 below.
  const AColor zero(0.0f, 0.0f, 0.0f, 0.0f);
  const AColor V = inputColor(value, rc, zero), A = inputColor(oldMin, rc, zero), B = inputColor(oldMax, rc, zero),
               C = inputColor(newMin, rc, zero), D = inputColor(newMax, rc, zero);
  AColor r;
  for (int k = 0; k < 3; ++k) {
    float b = colorChannel(B, k);
    const float a = colorChannel(A, k);
    // An empty old range would divide by zero. Widening it by a million sends a value equal to the
    // old minimum exactly to the new minimum: with value, a and b all 0.5 the quotient is 0,
    // leaving C.
    if (a == b) b += 1e6f;
    // Linear and unclamped: 0.25 from 0..1 into 0..10 gives 2.5, and 2 gives 20.
    colorChannel(r, k) = colorChannel(C, k) + (colorChannel(V, k) - a) / (b - a) * (colorChannel(D, k) - colorChannel(C, k));
  }
  r.alpha = 1.0f;
  return r;
}

void TexSetRange::getTexColorBounds(AColor& low, AColor& high) {
  const AColor zero(0.0f, 0.0f, 0.0f, 0.0f);
  AColor lo[5], hi[5];
  TextureInterface* inputs[5] = {value, oldMin, oldMax, newMin, newMax};
  for (int i = 0; i < 5; ++i) inputBounds(inputs[i], zero, lo[i], hi[i]);
  enum { V, A, B, C, D };
  for (int k = 0; k < 3; ++k) {
    const float alo = colorChannel(lo[A], k), ahi = colorChannel(hi[A], k);
    float& blo = colorChannel(lo[B], k);
    float& bhi = colorChannel(hi[B], k);
    // The loop below divides by every pairing of an old-maximum end with an old-minimum end, so
    // each pair that coincides is pushed apart, like the empty range in getTexColor. blo and bhi
    // are references into the local arrays; the inputs stay untouched.
    if (ahi == bhi) bhi += 1e6f;
    if (alo == bhi) bhi += 1e6f;
    if (ahi == blo) blo += 1e6f;
    if (alo == blo) blo += 1e6f;
    const float v[2] = {colorChannel(lo[V], k), colorChannel(hi[V], k)}, a[2] = {alo, ahi}, b[2] = {blo, bhi},
                c[2] = {colorChannel(lo[C], k), colorChannel(hi[C], k)}, d[2] = {colorChannel(lo[D], k), colorChannel(hi[D], k)};
    float least = 1e18f, most = -1e18f;
    // The six low bits of m each pick one end of one operand, giving 64 corners. The old minimum
    // has two bits, one for the numerator and one for the denominator, so the two may take
    // different ends; this can only widen the result.
    for (int m = 0; m < 64; ++m) {
      const float t = (v[m & 1] - a[(m >> 1) & 1]) / (b[(m >> 2) & 1] - a[(m >> 3) & 1]) * (d[(m >> 4) & 1] - c[(m >> 5) & 1]);
      // The low end adds the lower new minimum and the high end the upper one, independently of
      // the end chosen inside t.
      least = std::min(least, c[0] + t);
      most = std::max(most, c[1] + t);
    }
    colorChannel(low, k) = least;
    colorChannel(high, k) = most;
  }
  low.alpha = high.alpha = 1.0f;
}

namespace {

Vector normalised(const Vector& v) {
  const float l = v.length();
  // Vectors shorter than 1e-12 come back unchanged, so a zero vector stays zero instead of
  // becoming NaN.
  return l > 1e-12f ? v / l : v;
}

// A product of two floats is exact in double, so the subtraction of nearly equal products loses
// less than it would in single precision.
Vector crossDouble(const Vector& a, const Vector& b) {
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

double dotDouble(const Vector& a, const Vector& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

}  // namespace

AColor TexVectorProduct::getTexColor(const NyraContext& rc) {
  const Vector zero(0.0f, 0.0f, 0.0f);
  // The inputs are sampled through lambdas so that an operation evaluates just what it uses:
  // operation 0 never touches input2 or the transform.
  auto a = [&] { return input1 ? asVector(input1->getTexColor(rc)) : zero; };
  auto b = [&] { return input2 ? asVector(input2->getTexColor(rc)) : zero; };
  auto tm = [&] { return transform ? transform->getTexTransform(rc) : Transform(1); };
  Vector r;
  switch (operation) {
    case 0:
      r = a();
      break;
    case 1: {
      Vector x = a(), y = b();
      if (normalize) {
        x = normalised(x);
        y = normalised(y);
      }
      const float d = float(dotDouble(x, y));
      // Returns early to skip the normalisation after the switch. Three equal channels of 1 would
      // otherwise shrink to about 0.577 each.
      return AColor(d, d, d, 1.0f);
    }
    case 2: {
      const Vector x = a();
      // input1 is sampled in its own statement, which fixes the order; as two call arguments, a()
      // and b() could run in either order.
      r = crossDouble(x, b());
      break;
    }
    case 3: {
      const Vector x = a();
      // A direction takes only the matrix; operation 4 treats the input as a point and adds the
      // offset too.
      r = tm().m * x;
      break;
    }
    case 4: {
      const Vector x = a();
      const Transform t = tm();
      r = t.m * x + t.offs;
      break;
    }
    default:
      r = Vector(1.0f, 0.0f, 0.0f);
      break;
  }
  if (normalize && operation != 4) r = normalised(r);
  return asColor(r);
}

void TexVectorProduct::getTexColorBounds(AColor& low, AColor& high) {
  const AColor zero(0.0f, 0.0f, 0.0f, 0.0f);
  AColor al, ah, bl, bh;
  inputBounds(input1, zero, al, ah);
  inputBounds(input2, zero, bl, bh);
  const Vector as[2] = {asVector(al), asVector(ah)}, bs[2] = {asVector(bl), asVector(bh)};
  Vector L, U;
  switch (operation) {
    case 0:
      L = as[0];
      U = as[1];
      break;
    case 1: {
      double lo = 1e300, hi = -1e300;
      // Just the four pairings of the low and high vectors are tried, each taken whole. With
      // (1,0,0)..(2,1,0) and (0,1,0)..(0,3,0) the dots are 0, 0, 1 and 3, so the bounds are 0..3.
      for (const Vector& x : as)
        for (const Vector& y : bs) {
          lo = std::min(lo, dotDouble(x, y));
          hi = std::max(hi, dotDouble(x, y));
        }
      L = Vector(float(lo), float(lo), float(lo));
      U = Vector(float(hi), float(hi), float(hi));
      break;
    }
    case 2: {
      double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
      for (const Vector& x : as)
        for (const Vector& y : bs) {
          const double c[3] = {double(x.y) * y.z - double(x.z) * y.y, double(x.z) * y.x - double(x.x) * y.z,
                               double(x.x) * y.y - double(x.y) * y.x};
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
          }
        }
      L = Vector(float(lo[0]), float(lo[1]), float(lo[2]));
      U = Vector(float(hi[0]), float(hi[1]), float(hi[2]));
      break;
    }
    case 3:
    case 4:
      // The transform is not sampled here, so the range is left practically open.
      L = Vector(-1e18f, -1e18f, -1e18f);
      U = Vector(1e18f, 1e18f, 1e18f);
      break;
    default:
      L = U = Vector(1.0f, 0.0f, 0.0f);
      break;
  }
  // Replaces whatever the switch found: no component of a unit vector, nor the dot product of two,
  // leaves -1..1. Operation 4 is exempt because getTexColor does not normalise it.
  if (normalize && operation != 4) {
    L = Vector(-1.0f, -1.0f, -1.0f);
    U = Vector(1.0f, 1.0f, 1.0f);
  }
  low = asColor(L);
  high = asColor(U);
}

float TexDistanceBetween::getTexFloat(const NyraContext& rc) {
  const Vector zero(0.0f, 0.0f, 0.0f);
  const Vector p1 = point1 ? asVector(point1->getTexColor(rc)) : zero;
  const Vector p2 = point2 ? asVector(point2->getTexColor(rc)) : zero;
  const Transform t1 = transform1 ? transform1->getTexTransform(rc) : Transform(1);
  const Transform t2 = transform2 ? transform2->getTexTransform(rc) : Transform(1);
  // Each point goes through its own transform before the difference is taken. With no points
  // connected, this is the distance between the two offsets.
  const Vector d = (t1.m * p1 + t1.offs) - (t2.m * p2 + t2.offs);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// ---- temperature ----

namespace {

// XYZ to RGB: the inverse of the RGB-to-XYZ matrix of the CIE primaries with equal-energy white,
// its adjugate over its determinant.
struct XYZToRGB {
  float n[3][3];
  XYZToRGB() {
    const double p[3][3] = {{0.488718, 0.310680, 0.200602}, {0.176204, 0.812985, 0.0108109}, {0.0, 0.0102048, 0.989795}};
    const double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                       p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                       p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // The cofactor of p[j][i]: adjugate entry (i, j).
        const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        n[i][j] = float((p[r0][c0] * p[r1][c1] - p[r0][c1] * p[r1][c0]) / det);
      }
  }
};
const XYZToRGB kXYZToRGB;

// Temperatures beyond this give the same normalised colour (the spectrum's shape no longer
// changes), and single-precision exitances stay finite below it.
constexpr float kHottest = 1e7f;

AColor temperatureColor(const AColor& c, float scale) {
  float T = (c.color.r + c.color.g + c.color.b) / 3.0f * scale;
  // Written as a negated comparison so that NaN, which fails every comparison, also becomes 1000
  // K.
  if (!(T >= 1000.0f)) T = 1000.0f;
  T = std::min(T, kHottest);
  const Color rgb = blackBodyColor(T);
  // The channel mean is 1, so the largest is at least about 1 and can divide the others. Negative
  // channels, outside what RGB can show, are cut to 0 afterwards.
  const float m = std::max({rgb.r, rgb.g, rgb.b});
  return AColor(std::max(0.0f, rgb.r / m), std::max(0.0f, rgb.g / m), std::max(0.0f, rgb.b / m), c.alpha);
}

}  // namespace

// Sums Planck's law against the colour matching samples to get XYZ, then converts to RGB. kelvin
// must be positive and is not limited here; temperatureColor keeps it within 1000 to kHottest.
Color blackBodyColor(float kelvin) {
  const double k = 1.3806504e-23, hc = 1.9864455003959036e-25, c1 = 3.7417712843186317e-16;
  const double kT = double(kelvin) * k;
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
  for (int i = 0; i < kColourMatchingSamples; ++i) {
    // Samples lie 5 nm apart from 360 nm up: i = 38 is 550 nm.
    const double lambda = double(float(i * 5 + 360) * 1e-9f);
    const double x = hc / (kT * lambda);
    // Double precision matters at the hot end: at 1e7 K and 550 nm x is about 0.0026, and
    // subtracting 1 from its exponential in single precision would drop most of the digits.
    const float M = float(c1 / std::pow(lambda, 5.0) / (std::exp(x) - 1.0));
    const Color bar = colourMatchingSample(i);
    X += bar.r * M;
    Y += bar.g * M;
    Z += bar.b * M;
  }
  X *= kColourMatchingStep;
  Y *= kColourMatchingStep;
  Z *= kColourMatchingStep;
  const auto& n = kXYZToRGB.n;
  const float R = n[0][0] * X + n[0][1] * Y + n[0][2] * Z, G = n[1][0] * X + n[1][1] * Y + n[1][2] * Z,
              B = n[2][0] * X + n[2][1] * Y + n[2][2] * Z;
  // Dividing by the mean removes the brightness, which grows steeply with temperature, and keeps
  // only the ratios of the channels.
  const float s = (R + G + B) / 3.0f;
  return Color(R / s, G / s, B / s);
}

AColor TexTemperatureToColor::getTexColor(const NyraContext& rc) {
  return input ? temperatureColor(input->getTexColor(rc), temperature) : kBlack;
}

void TexTemperatureToColor::getTexColorBounds(AColor& low, AColor& high) {
  if (!input) {
    low = high = kBlack;
    return;
  }
  // low and high first hold the input's own ends and are then overwritten by their colours, each
  // keeping its alpha.
  input->getTexColorBounds(low, high);
  low = temperatureColor(low, temperature);
  high = temperatureColor(high, temperature);
}

}  // namespace nyra_TexMaya
