/*
 * Blends two colour textures by a weight, and mixes two normal maps and two bump maps into one
 * encoded normal. TexBlend derives its colour, bounds and bump gradient from the same inputs, so
 * the gradient must follow a change to the blend formulas or to the colours used for unset inputs.
 * TexBlendBumpNormal makes four vectors, normalizes them, sums them by weight and stores the sum
 * as a colour.
 */
#include "plugins/textures/blend/texblend.h"

#include <cmath>

#include "core/mapped_surface.h"
#include "core/shading/bump.h"
#include "sdk/interfaces/context.h"

namespace nyra_TexBlend {

namespace {

inline AColor mix(const AColor& a, float wa, const AColor& b, float wb) {
  return AColor(a.color.r * wa + b.color.r * wb, a.color.g * wa + b.color.g * wb, a.color.b * wa + b.color.b * wb,
                a.alpha * wa + b.alpha * wb);
}

inline float intensity(const AColor& c) { return (c.color.r + c.color.g + c.color.b) / 3.0f; }

// The gradient code relies on the intensities of these two being 0 and 1.
const AColor kUnsetA(0.0f, 0.0f, 0.0f, 1.0f), kUnsetB(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace

AColor TexBlend::getTexColor(const NyraContext& rc) {
  return cachedColor(rc, [&] {
    const float w = blend_amount ? blend_amount->getTexFloat(rc) : 0.0f;
    // Evaluated on demand: a weight of about 0 never looks up color_b.
    auto a = [&] { return color_a ? color_a->getTexColor(rc) : kUnsetA; };
    auto b = [&] { return color_b ? color_b->getTexColor(rc) : kUnsetB; };
    if (std::fabs(w) < 1e-6f) return a();
    // Composite mode cannot take this shortcut, because A still shows at weight 1: with B's alpha
    // at 0.75 it keeps a weight of 0.25.
    if (!composite && std::fabs(w - 1.0f) < 1e-6f) return b();
    const AColor A = a(), B = b();
    return composite ? mix(B, w, A, 1.0f - w * B.alpha) : mix(A, 1.0f - w, B, w);
  });
}

void TexBlend::getTexColorBounds(AColor& low, AColor& high) {
  AColor la = kUnsetA, ha = kUnsetA, lb = kUnsetB, hb = kUnsetB;
  if (color_a) color_a->getTexColorBounds(la, ha);
  if (color_b) color_b->getTexColorBounds(lb, hb);
  low = AColor(std::fmin(la.color.r, lb.color.r), std::fmin(la.color.g, lb.color.g), std::fmin(la.color.b, lb.color.b),
               std::fmin(la.alpha, lb.alpha));
  high = AColor(std::fmax(ha.color.r, hb.color.r), std::fmax(ha.color.g, hb.color.g),
                std::fmax(ha.color.b, hb.color.b), std::fmax(ha.alpha, hb.alpha));
}

Vector TexBlend::getColorBumpGradient(const NyraContext& rc) {
  const Vector zero(0.0f, 0.0f, 0.0f);
  const float w = blend_amount ? blend_amount->getTexFloat(rc) : 0.0f;
  const Vector gA = color_a ? color_a->getColorBumpGradient(rc) : zero;
  const Vector gB = color_b ? color_b->getColorBumpGradient(rc) : zero;
  const Vector gW = blend_amount ? blend_amount->getFloatBumpGradient(rc) : zero;
  // Compares the squared length, so the cut lies at a length of 1e-6.
  const bool weightMoves = double(gW.x) * gW.x + double(gW.y) * gW.y + double(gW.z) * gW.z > 1e-12;
  auto intensityA = [&] { return color_a ? intensity(color_a->getTexColor(rc)) : 0.0f; };
  if (!composite) {
    Vector g = gA + (gB - gA) * w;
    if (weightMoves) {
      const float iB = color_b ? intensity(color_b->getTexColor(rc)) : 1.0f;
      // Product rule: a changing weight adds its own gradient times the intensity difference of
      // the two inputs.
      g = g + gW * (iB - intensityA());
    }
    return g;
  }
  const AColor B = color_b ? color_b->getTexColor(rc) : kUnsetB;
  Vector g = gA + (gB - gA * B.alpha) * w;
  if (weightMoves) g = g + gW * (intensity(B) - B.alpha * intensityA());
  return g;
}

AColor TexBlendBumpNormal::getTexColor(const NyraContext& rc) {
  const Vector N = rc.normal;
  const float L = N.length();
  const Vector b1 = getAutoBump(rc, bumpMap1, 0.0f), b2 = getAutoBump(rc, bumpMap2, 0.0f);
  auto tangent = [&](TextureInterface* map) {
    const AColor c = map ? map->getTexColor(rc) : AColor(0.5f, 0.5f, 1.0f, 1.0f);
    return Vector(2.0f * c.color.r - 1.0f, 2.0f * c.color.g - 1.0f, 2.0f * c.color.b - 1.0f);
  };
  auto bumped = [&](const Vector& b) {
    const Vector n = N + crossProduct(N, b);
    const float l = n.length();
    // Keeps the length of N; a vanishing sum falls back to N and avoids the division.
    return l > 1e-6f ? n * (L / l) : N;
  };
  Vector v[4] = {tangent(normalMap1), tangent(normalMap2), bumped(b1), bumped(b2)};
  PluginBase* data = rc.hitShadeData();
  if (auto* surface = data ? static_cast<MappedSurface*>(data->newInterface(EXT_MAPPED_SURFACE)) : nullptr) {
    Transform t(1);
    surface->getUVWTransform(t, rc, 0);
    // Only the bump normals start from rc.normal and need the surface's matrix; the decoded map
    // normals stay as they are.
    v[2] = t.m * v[2];
    v[3] = t.m * v[3];
  }
  TextureFloatInterface* weights[4] = {normalMapWeight1, normalMapWeight2, bumpMapWeight1, bumpMapWeight2};
  Vector S(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 4; ++i) {
    const float l = v[i].length();
    if (l > 1e-12f) v[i] = v[i] / l;
    const float w = weights[i] ? weights[i]->getTexFloat(rc) : 1.0f;
    // When sharpening, a flat normal (0, 0, 1) counts 0 and one with z 0.6 counts 0.4.
    const float f = sharpen ? 1.0f - v[i].z : 1.0f;
    S = S + v[i] * (w * f);
  }
  // Reached with zero weights, or when sharpening drops four flat normals; the result is then the
  // colour (0.5, 0.5, 1).
  if (double(S.x) * S.x + double(S.y) * S.y + double(S.z) * S.z < 1e-6) S = Vector(0.0f, 0.0f, 1.0f);
  return AColor(0.5f * S.x + 0.5f, 0.5f * S.y + 0.5f, 0.5f * S.z + 0.5f, 1.0f);
}

}  // namespace nyra_TexBlend
