/*
 * Forwards colour, bounds, bump and shader-source requests to one wrapped texture and alters the
 * answers on the way. Without a texture, each class falls back to a fixed colour, and its bounds
 * collapse to that same colour. The valid flag is set only when the texture was really read;
 * otherwise the caller's value stands.
 */
#include "plugins/textures/texmax/output_textures.h"

#include <cstring>
#include <utility>

#include "core/shading/shader_source.h"

namespace nyra_TexMax {

// ---- TexOutput ----

AColor TexOutput::evalColor(const NyraContext& rc, bool& valid) {
  if (!texmap) return AColor(1.0f, 1.0f, 1.0f, 1.0f);
  valid = true;
  return texmap->getTexColor(rc);
}

void TexOutput::evalColorBounds(AColor& low, AColor& high) {
  if (texmap) {
    texmap->getTexColorBounds(low, high);
  } else {
    low = high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
}

Vector TexOutput::evalBumpGradient(const NyraContext& rc, bool& valid) {
  if (!texmap) return Vector(0.0f, 0.0f, 0.0f);
  valid = true;
  return texmap->getColorBumpGradient(rc) * bump_amount;
}

int TexOutput::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                              OCLData& oclData) {
  return RTTexInterface::getRTTexInterfaceSource(texmap, output, var, sourceKind, source, oclData);
}

// ---- TexNormalMap ----

AColor TexNormalMap::evalColor(const NyraContext& rc, bool& valid) {
  // The usual normal-map decoding 2c - 1 turns this fallback into (0, 0, 1), an undisturbed
  // normal.
  if (!texmap) return AColor(0.5f, 0.5f, 1.0f, 1.0f);
  valid = true;
  AColor c = texmap->getTexColor(rc);
  // Flips act on the channels as stored, before the swap: red 0.2 and green 0.7 with flip_red and
  // swap_redgreen end as red 0.7 and green 0.8.
  if (flip_red) c.color.r = 1.0f - c.color.r;
  if (flip_green) c.color.g = 1.0f - c.color.g;
  if (swap_redgreen) std::swap(c.color.r, c.color.g);
  return c;
}

void TexNormalMap::evalColorBounds(AColor& low, AColor& high) {
  if (texmap) {
    texmap->getTexColorBounds(low, high);
  } else {
    low = high = AColor(0.5f, 0.5f, 1.0f, 1.0f);
  }
}

int TexNormalMap::getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                                 OCLData& oclData) {
  if (!var) return 0;
  const char* asked = nullptr;
  if (output && std::strcmp(output, "color") == 0)
    asked = "color";
  else if (output && std::strcmp(output, "bumpVector") == 0)
    asked = "normalVector";
  else
    return 1;
  RTTexInterface::getRTTexInterfaceSource(texmap, asked, var, sourceKind, source, oclData);
  return 1;
}

}  // namespace nyra_TexMax
