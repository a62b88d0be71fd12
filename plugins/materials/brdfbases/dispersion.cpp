/*
 * Turns a wavelength into an index of refraction and into RGB weights. spectralWeights runs the
 * chain: spectrumToXYZ interpolates the three tables, xyzToRGB applies the matrix, and the result
 * is clamped and scaled. cauchyIOR stands apart from that chain. Units differ along the way:
 * cauchyIOR and spectralWeights take micrometres, spectrumToXYZ takes nanometres.
 */
#include "plugins/materials/brdfbases/dispersion.h"

#include <algorithm>

namespace NUtils {

namespace {

constexpr float kStart = kColourMatchingStart;
constexpr float kStep = kColourMatchingStep;
// Counts the intervals between samples, 70 for 71 entries, so kSteps is itself a valid index into
// the tables.
constexpr int kSteps = kColourMatchingSamples - 1;

const float kXBar[kSteps + 1] = {
    0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.01f, 0.02f, 0.04f, 0.08f, 0.14f, 0.20f, 0.26f, 0.31f,
    0.36f, 0.38f, 0.39f, 0.37f, 0.34f, 0.30f, 0.25f, 0.20f, 0.13f, 0.08f, 0.04f, 0.02f, 0.01f, 0.00f, 0.02f,
    0.04f, 0.07f, 0.12f, 0.17f, 0.24f, 0.30f, 0.38f, 0.45f, 0.53f, 0.62f, 0.71f, 0.79f, 0.88f, 0.95f, 1.01f,
    1.07f, 1.12f, 1.13f, 1.12f, 1.09f, 1.03f, 0.95f, 0.86f, 0.75f, 0.65f, 0.54f, 0.43f, 0.34f, 0.27f, 0.20f,
    0.15f, 0.11f, 0.08f, 0.06f, 0.04f, 0.03f, 0.02f, 0.01f, 0.01f, 0.01f, 0.00f};
const float kYBar[kSteps + 1] = {
    0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.01f, 0.01f, 0.02f, 0.03f, 0.04f,
    0.05f, 0.06f, 0.07f, 0.09f, 0.11f, 0.13f, 0.15f, 0.19f, 0.22f, 0.25f, 0.30f, 0.34f, 0.40f, 0.46f, 0.53f,
    0.61f, 0.69f, 0.76f, 0.82f, 0.88f, 0.92f, 0.96f, 0.98f, 0.99f, 1.00f, 1.00f, 0.98f, 0.96f, 0.92f, 0.87f,
    0.83f, 0.78f, 0.72f, 0.66f, 0.59f, 0.53f, 0.46f, 0.40f, 0.34f, 0.28f, 0.23f, 0.18f, 0.14f, 0.11f, 0.08f,
    0.06f, 0.04f, 0.03f, 0.02f, 0.02f, 0.01f, 0.01f, 0.01f, 0.00f, 0.00f, 0.00f};
const float kZBar[kSteps + 1] = {
    0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.01f, 0.03f, 0.09f, 0.20f, 0.39f, 0.66f, 0.97f, 1.28f, 1.55f,
    1.80f, 1.97f, 2.03f, 1.99f, 1.90f, 1.75f, 1.55f, 1.32f, 1.03f, 0.77f, 0.57f, 0.42f, 0.30f, 0.22f, 0.16f,
    0.11f, 0.08f, 0.06f, 0.04f, 0.03f, 0.02f, 0.01f, 0.01f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f,
    0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f,
    0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f};

// XYZ to RGB: the inverse of the RGB-to-XYZ matrix with the primaries' XYZ as columns. The R and
// G rows are stored; the B row is its cofactors over the determinant (the B row needs only the
// red and green primaries).
struct XYZToRGB {
  float m[3][3];
  XYZToRGB() {
    const double r[3] = {0.488718, 0.176204, 0.0}, g[3] = {0.31068, 0.812985, 0.0102048};
    const double det = 0.33938813;
    const float rows[2][3] = {{2.3706727f, -0.9000386f, -0.4706343f}, {-0.5138832f, 1.4253021f, 0.0885812f}};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = rows[i][j];
    // With r[2] at 0 this is 0.176204 * 0.0102048 / 0.33938813, about 0.0053.
    m[2][0] = float((r[1] * g[2] - g[1] * r[2]) / det);
    m[2][1] = float(-(r[0] * g[2] - g[0] * r[2]) / det);
    m[2][2] = float((r[0] * g[1] - g[0] * r[1]) / det);
  }
};
const XYZToRGB kXYZToRGB;

}  // namespace

float cauchyIOR(float wavelength, float ior, float abbe) {
  const float s = wavelength * wavelength;
  // 1.9103887 is 1 / 0.4861^2 - 1 / 0.6563^2, so the index differs by (ior - 1) / abbe between
  // those two wavelengths: 0.01 for 1.5 and 50. 0.34715664 is 0.5892^2, which makes the terms in b
  // cancel there and leaves ior.
  const float b = (ior - 1.0f) / abbe / 1.9103887f;
  return b / s + (ior - b / 0.34715664f);
}

Color spectrumToXYZ(float nm) {
  if (nm < kStart || nm >= kStart + kStep * float(kSteps)) return Color(0.0f, 0.0f, 0.0f);
  // 547.5 nm gives f = 37.5, so entries 37 and 38 are blended half and half.
  const float f = (nm - kStart) * float(kSteps) / (kStep * float(kSteps));
  const int i = int(f);
  const float t = f - float(i);
  // Keeps i + 1 inside the tables should rounding bring f up to kSteps.
  if (i < 0 || i >= kSteps) return Color(0.0f, 0.0f, 0.0f);
  return Color((1.0f - t) * kXBar[i] + t * kXBar[i + 1], (1.0f - t) * kYBar[i] + t * kYBar[i + 1],
               (1.0f - t) * kZBar[i] + t * kZBar[i + 1]);
}

Color colourMatchingSample(int i) {
  if (i < 0 || i > kSteps) return Color(0.0f, 0.0f, 0.0f);
  return Color(kXBar[i], kYBar[i], kZBar[i]);
}

Color xyzToRGB(const Color& xyz) {
  const auto& m = kXYZToRGB.m;
  return Color(m[0][0] * xyz.r + m[0][1] * xyz.g + m[0][2] * xyz.b, m[1][0] * xyz.r + m[1][1] * xyz.g + m[1][2] * xyz.b,
               m[2][0] * xyz.r + m[2][1] * xyz.g + m[2][2] * xyz.b);
}

Color spectralWeights(float wavelength) {
  Color c = xyzToRGB(spectrumToXYZ(1000.0f * wavelength));
  // At 0.45 the red is about -0.140, so green and blue each gain 0.070 before red is clamped to 0.
  if (c.r < 0.0f) {
    c.g -= 0.5f * c.r;
    c.b -= 0.5f * c.r;
  }
  // The divisors bring the mean weight over the sampled wavelengths to about 1, so they depend on
  // that range, the tables and the matrix together.
  return Color(std::max(0.0f, c.r) / 0.46042f, std::max(0.0f, c.g) / 0.411175f, std::max(0.0f, c.b) / 0.412001f);
}

}  // namespace NUtils
