#include "core/color_mapping.h"

#include <algorithm>
#include <cmath>

#include "sdk/region/output_region.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// A curve of magnitudes made odd: a negative value (a filter's negative lobe) maps to the opposite
// of its magnitude's image.
template <class Curve>
float odd(float v, Curve curve) {
  return v < 0.0f ? -float(curve(-double(v))) : float(curve(double(v)));
}

template <class Curve>
Color eachComponent(const Color& c, Curve curve) {
  return Color(odd(c.r, curve), odd(c.g, curve), odd(c.b, curve));
}

// The colour scaled by f(x) / x for a measure x of its brightness (itself where x is 0: black).
template <class Curve>
Color scaledBy(const Color& c, double x, Curve f) {
  if (!(x > 0.0)) return c;
  const float s = float(f(x) / x);
  return Color(c.r * s, c.g * s, c.b * s);
}

double intensity(const Color& c) { return (std::fabs(c.r) + std::fabs(c.g) + std::fabs(c.b)) / 3.0; }
double value(const Color& c) { return std::max({std::fabs(c.r), std::fabs(c.g), std::fabs(c.b)}); }

}  // namespace

ImageColorMapping::ImageColorMapping(const NyraParams::ColorMapping& block, float darkMult, float brightMult)
    : type(block.type <= kReinhard ? int(block.type) : kLinear),
      dark(darkMult > 0.0f ? darkMult : 0.0f),
      bright(brightMult > 0.0f ? brightMult : 0.0f),
      gamma(block.gamma > 0.0f ? block.gamma : 1.0f),
      clampLevel(block.clamp_level),
      clamp(block.clamp_output != 0),
      subpixel(block.subpixel_mapping != 0),
      background(block.affect_background != 0),
      adaptationOnly(block.adaptation_only != 0) {
  // The curves with a multiplier and an exponent (or a burn value) of 1 give every colour back.
  const bool plainCurve = type != kExponential && type != kHSVExponential && type != kIntensityExponential &&
                          dark == 1.0f && bright == 1.0f;
  changes = !plainCurve || gamma != 1.0f || clamp;
}

Color ImageColorMapping::mapColor(const Color& c) const {
  const double d = dark, b = bright;
  // The multiplier of a brightness x: the dark multiplier for black, going over to the bright one
  // as x grows (half-way at 1).
  const auto multiplier = [d, b](double x) { return (d + b * x) / (1.0 + x); };
  const auto exponential = [&](double x) { return -std::expm1(-x * multiplier(x)); };
  Color m = c;
  switch (type) {
    case kLinear: {
      const float k = float(multiplier(intensity(c)));
      m = Color(c.r * k, c.g * k, c.b * k);
      break;
    }
    case kExponential: m = eachComponent(c, exponential); break;
    case kHSVExponential: m = scaledBy(c, value(c), exponential); break;
    case kIntensityExponential: m = scaledBy(c, intensity(c), exponential); break;
    case kGammaCorrection: m = eachComponent(c, [d, b](double x) { return std::pow(d * x, b); }); break;
    case kIntensityGamma: m = scaledBy(c, intensity(c), [d, b](double x) { return std::pow(d * x, b); }); break;
    case kReinhard:
      m = eachComponent(c, [d, b](double x) {
        const double u = d * x;
        return b * u + (1.0 - b) * u / (1.0 + u);
      });
      break;
  }
  if (gamma != 1.0f) {
    const double inverse = 1.0 / double(gamma);
    m = eachComponent(m, [inverse](double x) { return std::pow(x, inverse); });
  }
  if (clamp) m = Color(std::min(m.r, clampLevel), std::min(m.g, clampLevel), std::min(m.b, clampLevel));
  return m;
}

void ImageColorMapping::mapInPlace(Color* colors, int count, int) {
  for (int i = 0; colors && i < count; ++i) colors[i] = mapColor(colors[i]);
}

void ImageColorMapping::mapPixel(FragmentList& pixel) {
  Fragment* total = nullptr;
  Fragment* front = nullptr;
  for (Fragment* f = pixel.first; f; f = f->next) {
    if (f->getId() == kFragmentTotalId) total = f;
    if (f->getId() == 0) front = f;
  }
  if (!total || (!background && !front)) return;
  // The hit samples' mean mapped, for their share of the pixel (the hit fragment's weight).
  Color frontBefore(0.0f, 0.0f, 0.0f), frontAfter(0.0f, 0.0f, 0.0f);
  if (front) {
    float share = 0.0f;
    front->getTriple(kAliasWeight, &share);
    front->getTriple(kAliasColor, &frontBefore);
    const bool partial = share > 1e-6f && share != 1.0f;
    if (partial) front->scale(Color(1.0f / share, 1.0f / share, 1.0f / share), 0);
    front->mapColors(this, 0, 0.0, 0.0);
    if (partial) front->scale(Color(share, share, share), 0);
    front->getTriple(kAliasColor, &frontAfter);
  }
  if (background) {
    total->mapColors(this, 0, 0.0, 0.0);
    return;
  }
  // The background's share keeps its colour; the channels are mapped as the pixel's.
  Color colour(0.0f, 0.0f, 0.0f);
  total->getTriple(kAliasColor, &colour);
  total->mapColors(this, 0, 0.0, 0.0);
  const Color kept = colour - frontBefore + frontAfter;
  total->setTriple(kAliasColor, &kept);
}

void logColorMappingType(const NyraParams::ColorMapping& block, ProgressCallback* progress) {
  if (progress && block.type > ImageColorMapping::kReinhard)
    progress->logWarning("SettingsColorMapping type %u is no mapping type; Linear (0) is used", block.type);
}

}  // namespace NUtils
