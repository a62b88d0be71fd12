/*
 * Computes how much of an image covers a default texture at a uv, and returns the blended colour
 * and bump gradient. Both evaluations take the same path: stencilUV finds the uv, stencilEdge
 * turns it into an edge factor, and stencilFactor lowers that by the key and the mask. The colour
 * and gradient paths must keep the same thresholds, or shading and bump would disagree about where
 * the image ends. The projection texture forwards to its base texture and falls back to a no-uvw
 * colour.
 */
#include "plugins/textures/texmaya/stencil.h"

#include <algorithm>
#include <cmath>

#include "core/mapped_surface.h"
#include "core/renderer.h"
#include "plugins/textures/base/hsv.h"
#include "plugins/textures/base/texture_inputs.h"
#include "sdk/utils/progress.h"

namespace nyra_TexMaya {

namespace {

// The distance of x's fractional part (towards zero) from the nearer tile border.
float foldedFraction(float x) {
  const float f = x - std::trunc(x);
  return f <= 0.5f ? f : 1.0f - f;
}

float mean3(const AColor& c) { return (c.color.r + c.color.g + c.color.b) / 3.0f; }

Vector gradientOr(TextureInterface* t, const NyraContext& rc) {
  return t ? t->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

const AColor kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const AColor kBlack(0.0f, 0.0f, 0.0f, 1.0f);

}  // namespace

float stencilEdge(float u, float v, float edgeBlend) {
  if (edgeBlend <= 1e-6f) return 1.0f;
  const float outer = edgeBlend / 2.0f, r = 0.1f * outer, inner = outer - r;
  const float du = foldedFraction(u), dv = foldedFraction(v);
  const float m = std::min(du, dv);
  if (du >= outer || dv >= outer) return m >= inner ? 1.0f : m / inner;
  // Inside the corner square the distance is measured from (outer, outer). With edgeBlend 0.2,
  // outer is 0.1 and inner 0.09, so (0.05, 0.05) gives d = 0.0707 and a factor of about 0.325. At
  // d = r the ramp reaches exactly 1, so it joins the flat part without a step.
  const float q = (du - outer) * (du - outer) + (dv - outer) * (dv - outer);
  if (q <= r * r) return 1.0f;
  const float d = std::sqrt(q);
  return d <= outer ? (outer - d) / inner : 0.0f;
}

void TexStencil::frameBegin(NyraRenderer* renderer) {
  CommonTexture::frameBegin(renderer);
  // Must run before shading, because stencilUV reads the generator. A null generator makes
  // stencilUV use the hit surface's own mapping.
  generator = uvwgen ? static_cast<UVWGenInterface*>(uvwgen->newInterface(EXT_UVWGEN)) : nullptr;
}

bool TexStencil::stencilUV(const NyraContext& rc, float& u, float& v) const {
  if (generator) {
    // Starts as true, so a generator that leaves the flag alone counts as valid.
    bool valid = true;
    const Vector uvw = generator->getUVW(rc, valid);
    u = uvw.x;
    v = uvw.y;
    return valid;
  }
  PluginBase* shade = rc.hitShadeData();
  auto* surface = shade ? static_cast<MappedSurface*>(shade->newInterface(EXT_MAPPED_SURFACE)) : nullptr;
  if (!surface) return false;
  Vector uvw;
  surface->getUVW(uvw, rc, 0);
  u = uvw.x;
  v = uvw.y;
  return true;
}

float TexStencil::stencilFactor(const NyraContext& rc, float e) const {
  if (key_masking) {
    const AColor key = inputColor(color_key, rc, kWhite), im = inputColor(image, rc, kWhite);
    const HSV k = rgbToHsv(key.color.r, key.color.g, key.color.b), c = rgbToHsv(im.color.r, im.color.g, im.color.b);
    const bool inside = std::fabs(c.h - k.h) / 360.0f <= inputFloat(hue_range, rc, 0.0f) &&
                        std::fabs(c.s - k.s) <= inputFloat(sat_range, rc, 0.0f) && std::fabs(c.v - k.v) <= inputFloat(val_range, rc, 0.0f);
    // Since e is at most 1, e - 1 is never positive and the callers show the default texture.
    // Without positive_key the colours inside the ranges are cut out, with it those outside.
    if (inside != (positive_key != 0)) return e - 1.0f;
  }
  const float k = inputFloat(mask, rc, 0.0f);
  return k >= 1e-6f ? e - k : e;
}

AColor TexStencil::getTexColor(const NyraContext& rc) {
  const bool useCache = !resultCaches.empty() && (rc.rayFlags & rayFlagNoCaches) == 0;
  if (useCache)
    if (const ResultEntry* entry = resultCaches.find(rc)) return entry->color;
  AColor c;
  float u = 0.0f, v = 0.0f;
  if (!stencilUV(rc, u, v)) {
    c = inputColor(nouvw_color, rc, AColor(0.5f, 0.5f, 0.5f, 1.0f));
  } else {
    const float f = stencilFactor(rc, stencilEdge(u, v, edge_blend));
    if (f < 1e-6f) {
      c = inputColor(default_color, rc, kBlack);
    } else {
      const AColor im = inputColor(image, rc, kWhite);
      c = f >= 0.999999f ? im : blendColors(inputColor(default_color, rc, kBlack), im, f);
      c = adjustColor(rc, c, 1);
      // Leaves before the store, so this result does not enter the cache that ordinary lookups
      // read.
      if (rc.rayFlags & rayFlagUnadjusted) return c;
    }
  }
  if (useCache)
    if (ResultEntry* entry = resultCaches.store(rc)) entry->color = c;
  return c;
}

void TexStencil::evalColorBounds(AColor& low, AColor& high) {
  gatherInputBounds({{image, kWhite}, {default_color, kBlack}}, low, high);
}

void TexStencil::getTexColorBounds(AColor& low, AColor& high) {
  CommonTexture::getTexColorBounds(low, high);
  // Where the factor is near 0 the default colour is returned without adjustColor, so its raw
  // range has to be included as well.
  AColor dl, dh;
  inputBounds(default_color, kBlack, dl, dh);
  widenBounds(low, high, dl, dh);
}

Vector TexStencil::getColorBumpGradient(const NyraContext& rc) {
  float u = 0.0f, v = 0.0f;
  if (!stencilUV(rc, u, v)) return Vector(0.0f, 0.0f, 0.0f);
  const float f = stencilFactor(rc, stencilEdge(u, v, edge_blend));
  if (f < 1e-6f) return gradientOr(default_color, rc);
  Vector g = f >= 0.999999f ? gradientOr(image, rc) : gradientOr(image, rc) * f + gradientOr(default_color, rc) * (1.0f - f);
  if (invert) g = -g;
  // Product rule on rgb means: the slope of the image times the multiplier, plus the slope of the
  // multiplier times the image.
  if (color_mult)
    g = g * mean3(color_mult->getTexColor(rc)) + color_mult->getColorBumpGradient(rc) * mean3(inputColor(image, rc, kWhite));
  return g;
}

// ---- MayaProjectionTex ----

void MayaProjectionTex::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  if (base_texture) return;
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  if (sequence && sequence->progress) {
    const char* name = getName();
    // A null name is replaced because passing null for %s is undefined.
    sequence->progress->logWarning("MayaProjectionTex %s is missing its base texture parameter !", name ? name : "");
  }
}

AColor MayaProjectionTex::evalUVW(const NyraContext& rc, const Vector&) {
  if (base_texture) return base_texture->getTexColor(rc);
  return inputColor(nouvw_color, rc, AColor(0.5f, 0.5f, 0.5f, 1.0f));
}

void MayaProjectionTex::evalUVWBounds(AColor& low, AColor& high) {
  if (TextureInterface* t = base_texture ? base_texture : nouvw_color) {
    t->getTexColorBounds(low, high);
  } else {
    low = high = AColor(0.5f, 0.5f, 0.5f, 1.0f);
  }
}

}  // namespace nyra_TexMaya
