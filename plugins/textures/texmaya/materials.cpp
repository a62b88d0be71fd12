/*
 * Shades by letting a base material fill the context's result and then altering it.
 * WrappingMaterial::frameBegin looks the base up, so it has to run before shade; without a base
 * each material supplies a result of its own. The matte alters camera hits at level 0 and passes
 * other rays to the base, while the streak fade applies to whatever ray it is given.
 */
#include "plugins/textures/texmaya/materials.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"
#include "sdk/region/output_region.h"

namespace nyra_TexMaya {

namespace {

const Color kBlack(0.0f, 0.0f, 0.0f), kWhite(1.0f, 1.0f, 1.0f);

// Opaque black with a full alpha.
void defaultResult(ShadeResult& r) {
  r.color = r.transparency = r.alphaTransparency = kBlack;
  r.alpha = kWhite;
}

}  // namespace

void WrappingMaterial::frameBegin(NyraRenderer* renderer) {
  NyraMaterial::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  baseMtl = parameterInterface<MaterialInterface>(this, "base_mtl", EXT_MATERIAL, t);
  baseBSDF = parameterInterface<BSDFInterface>(this, "base_mtl", EXT_BSDF, t);
}

void MayaMtlMatte::shade(NyraContext& rc) {
  ShadeResult& r = rc.result;
  auto shadeBase = [&] {
    if (baseMtl)
      baseMtl->shade(rc);
    else
      defaultResult(r);
  };
  if (!(rc.rayFlags & rayFlagCamera) || rc.rayLevel > 0) {
    shadeBase();
    return;
  }
  const float b = matte_opacity ? matte_opacity->getTexFloat(rc) : 1.0f;
  const float c = alpha_transparency ? alpha_transparency->getTexFloat(rc) : 1.0f;
  if (mode == 0) {
    if (baseMtl) {
      const int flags = rc.rayFlags;
      // The base sees a shadow ray for this one call, and of its result just the transparency is
      // kept. The flags must be restored, since the context is used further.
      rc.rayFlags |= rayFlagShadow;
      baseMtl->shade(rc);
      rc.rayFlags = flags;
      r.color = r.alpha = r.alphaTransparency = kBlack;
    } else {
      r.color = r.transparency = r.alpha = r.alphaTransparency = kBlack;
      // The sample's channels start over: a black hole shows nothing of the object.
      if (rc.fragment) rc.fragment->reset(1);
    }
    return;
  }
  shadeBase();
  switch (mode) {
    case 1:
      r.alpha = Color(b, b, b);
      r.alphaTransparency = kBlack;
      break;
    case 2:
      r.alpha *= b;
      // Opacity lost from alpha goes to its transparency: b = 0.4 turns 0.25 into 0.1 + 0.6 = 0.7.
      r.alphaTransparency = r.alphaTransparency * b + Color(1.0f - b, 1.0f - b, 1.0f - b);
      break;
    default:
      r.alpha = Color(b, b, b);
      r.alphaTransparency = c > 0.1f ? kWhite : kBlack;
      break;
  }
}

void MtlStreakFade::frameBegin(NyraRenderer* renderer) {
  WrappingMaterial::frameBegin(renderer);
  fade = std::clamp(fade, 0.0f, 1.0f);
}

void MtlStreakFade::shade(NyraContext& rc) {
  ShadeResult& r = rc.result;
  // Without a base the fully transparent result is the one the fade then scales.
  if (baseMtl)
    baseMtl->shade(rc);
  else
    r.makeTransparent();
  if (!(fade < 1.0f)) return;
  const float b = (1.0f - fade) * rc.fadeCoefficient;
  const float k = std::max(0.0f, 1.0f - b);
  r.color *= k;
  r.transparency *= k;
  r.alpha *= k;
  r.alphaTransparency *= k;
  if (rc.fragment) rc.fragment->scale(Color(k, k, k), 1);
  // Added after the scaling, or k would shrink it too: with b = 0.5 a transparency of 0.25 becomes
  // 0.125 + 0.5 = 0.625.
  r.transparency += Color(b, b, b);
  r.alphaTransparency += Color(b, b, b);
}

}  // namespace nyra_TexMaya
