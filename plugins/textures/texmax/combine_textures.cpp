/*
 * Blends a constant with a colour texture in three ways, two with a colour result and one with a
 * float, and can write the blend out as text for the interactive engine. Nothing is cached between
 * calls: each method works from the bound fields, and sampling without a texture returns the
 * constant. The bounds methods apply the sampling formula to the ends of the input's range, so a
 * change to a formula has to be carried into the bounds, the gradient and the printed source. The
 * source methods return 1 after writing and 0, with nothing written, when they cannot describe the
 * texture.
 */
#include "plugins/textures/texmax/combine_textures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/shading/shader_source.h"
#include "plugins/textures/texmax/color_math.h"

namespace nyra_TexMax {

namespace {

// The null test comes first because strcmp on a null pointer is undefined. A null kind counts as
// not being a descriptor.
inline bool isMaterialDescriptor(const char* kind) { return kind && std::strcmp(kind, "MaterialDescriptor") == 0; }
inline float clamp01(float x) { return std::min(1.0f, std::max(0.0f, x)); }
inline Color channelMin(const Color& a, const Color& b) {
  return Color(std::min(a.r, b.r), std::min(a.g, b.g), std::min(a.b, b.b));
}
inline Color channelMax(const Color& a, const Color& b) {
  return Color(std::max(a.r, b.r), std::max(a.g, b.g), std::max(a.b, b.b));
}

// The bounds of a blend C(rgb, a) over a texture's bounds [lo, hi]: the lower candidates take the
// low colour with both alphas, the upper ones the high colour with alpha 1 and the high alpha.
template <class Blend>
void blendBounds(const AColor& lo, const AColor& hi, Blend blend, AColor& low, AColor& high) {
  // With a constant of 0.2, a multiplier of 1, low colour 0 at alpha 0 and high colour 1 at alpha
  // 0.5, TexCombineColor gives lower candidates 0.2 and 0.1 and upper candidates 1.0 and 1.1, so
  // the result is 0.1 to 1.1.
  const Color l = channelMin(blend(lo.color, lo.alpha), blend(lo.color, hi.alpha));
  const Color h = channelMax(blend(hi.color, 1.0f), blend(hi.color, hi.alpha));
  // An inverting blend turns the order round, so l can exceed h; the second minimum and maximum
  // put the ends right. Alpha is fixed at 1 because the textures using this helper return alpha 1.
  low = AColor(channelMin(l, h), 1.0f);
  high = AColor(channelMax(l, h), 1.0f);
}

// Keeps the low 32 bits of the instance ID as an int, the type that the %d in the variable name
// expects.
inline int instanceTag(Plugin* plugin) { return static_cast<int>(static_cast<uint32_t>(plugin->getInstanceID())); }

}  // namespace

// ---- TexCombineColor ----

AColor TexCombineColor::getTexColor(const NyraContext& rc) {
  // At multiplier 0 the texture would have no weight, so the possibly costly call to it is
  // skipped.
  if (!texture || texture_multiplier == 0.0f) return AColor(color, 1.0f);
  const AColor t = texture->getTexColor(rc);
  const float m = texture_multiplier;
  // Alpha weakens only the constant; the texture's colour is added without being multiplied by it,
  // as for a premultiplied colour. For example constant 0.5, texture 0.8 with alpha 0.5 and
  // multiplier 0.5 give 0.5 * 0.75 + 0.4 = 0.775.
  Color c = color * (1.0f - clamp01(t.alpha) * m) + t.color * m;
  // The sum can exceed 1, so the inverse is held at 0: 1.3 gives 0 and not -0.3.
  if (result_invert)
    c = Color(std::max(0.0f, 1.0f - c.r), std::max(0.0f, 1.0f - c.g), std::max(0.0f, 1.0f - c.b));
  return AColor(c, 1.0f);
}

void TexCombineColor::getTexColorBounds(AColor& low, AColor& high) {
  if (!texture) {
    low = high = AColor(color, 1.0f);
    return;
  }
  AColor lo, hi;
  texture->getTexColorBounds(lo, hi);
  const float m = texture_multiplier;
  const bool inverted = result_invert != 0;
  // The lambda repeats the formula of getTexColor, including the clamped alpha and the inversion,
  // so that both describe the same blend.
  blendBounds(
      lo, hi,
      [&](const Color& rgb, float a) {
        Color c = color * (1.0f - clamp01(a) * m) + rgb * m;
        if (inverted) c = Color(std::max(0.0f, 1.0f - c.r), std::max(0.0f, 1.0f - c.g), std::max(0.0f, 1.0f - c.b));
        return c;
      },
      low, high);
}

Vector TexCombineColor::getColorBumpGradient(const NyraContext& rc) {
  if (!texture || texture_multiplier == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  const Vector g = texture->getColorBumpGradient(rc) * texture_multiplier;
  // The derivative of 1 - c is the negative of that of c, so inversion flips the direction of the
  // bump. Changes in the texture's alpha are not followed.
  return result_invert ? -g : g;
}

int TexCombineColor::getRTTexSource(const char*, const char* var, const char* sourceKind, ShaderSource& source,
                                    OCLData& oclData) {
  const double r = color.r, g = color.g, b = color.b, m = texture_multiplier;
  if (isMaterialDescriptor(sourceKind)) {
    source.printf("color %f %f %f\n", r, g, b);
    source.printf("bitmap_mult %f\n", m);
    RTTexInterface::getRTTexInterfaceSource(texture, "color", "", sourceKind, source, oclData);
    return 1;
  }
  // Passing a null pointer to %s is undefined, so a missing name becomes an empty string.
  if (!var) var = "";
  if (!texture || texture_multiplier == 0.0f) {
    source.printf("%s = (float4)(%f, %f, %f, 1.0f);\n", var, r, g, b);
    return 1;
  }
  // Looked up before anything is printed, so that returning 0 leaves the source untouched.
  RTTexInterface* rt = findRTTex(texture);
  if (!rt) return 0;
  char temp[32];
  // The instance tag keeps the names of several blends in one generated function apart. The buffer
  // is large enough: 9 letters, at most 11 characters for the number and the terminator make 21
  // bytes.
  std::snprintf(temp, sizeof temp, "tempColor%d", instanceTag(this));
  // Declared outside the braces because it is read after the block closes. The braces confine
  // whatever variables the input declares for itself.
  source.printf("float4 %s;\n", temp);
  source.append("{\n");
  source.indent(1);
  rt->getRTTexSource("color", temp, sourceKind, source, oclData);
  source.deindent(1);
  source.append("}\n");
  source.printf("%s=(float4)(%ff, %ff, %ff, 1.0f)*(1.0f-%ff*%s.w)+%s*%ff;\n", temp, r, g, b, m, temp, temp, m);
  if (result_invert) source.printf("%s=(float4)(1.0f, 1.0f, 1.0f, 1.0f)-%s;\n", temp, temp);
  source.printf("%s=%s;\n", var, temp);
  return 1;
}

// ---- TexCombineColorLightMtl ----

AColor TexCombineColorLightMtl::getTexColor(const NyraContext& rc) {
  if (!texture) return AColor(color, 1.0f);
  const AColor t = texture->getTexColor(rc);
  // Here alpha weighs both sides and is not clamped, unlike in TexCombineColor. Constant 0.2,
  // texture 0.6 with alpha 0.5 and multiplier 2 give (0.1 + 0.3) * 2 = 0.8.
  return AColor((color * (1.0f - t.alpha) + t.color * t.alpha) * result_multiplier, 1.0f);
}

void TexCombineColorLightMtl::getTexColorBounds(AColor& low, AColor& high) {
  if (!texture) {
    low = high = AColor(color, 1.0f);
    return;
  }
  AColor lo, hi;
  texture->getTexColorBounds(lo, hi);
  blendBounds(
      lo, hi, [&](const Color& rgb, float a) { return (color * (1.0f - a) + rgb * a) * result_multiplier; }, low,
      high);
}

Vector TexCombineColorLightMtl::getColorBumpGradient(const NyraContext& rc) {
  return texture ? texture->getColorBumpGradient(rc) * result_multiplier : Vector(0.0f, 0.0f, 0.0f);
}

int TexCombineColorLightMtl::getRTTexSource(const char*, const char*, const char* sourceKind, ShaderSource& source,
                                            OCLData& oclData) {
  // Only the descriptor form exists for this texture; for any other kind the caller gets 0.
  if (!isMaterialDescriptor(sourceKind)) return 0;
  source.printf("color %f %f %f %f\n", double(color.r), double(color.g), double(color.b), 1.0);
  source.printf("float %f\n", double(result_multiplier));
  RTTexInterface::getRTTexInterfaceSource(texture, "color", "", sourceKind, source, oclData);
  return 1;
}

// ---- TexCombineFloat ----

float TexCombineFloat::getTexFloat(const NyraContext& rc) {
  if (!texture || texture_multiplier == 0.0f) return value;
  float i = std::max(0.0f, mean3(texture->getTexColor(rc)));
  if (texture_clamp) i = std::min(1.0f, i);
  const float m = texture_multiplier;
  // A linear mix after the intensity has been limited. With value 0.2, texture colour (3, 0, 0)
  // and multiplier 0.25 the intensity is 1 and the result 0.15 + 0.25 = 0.4.
  return (1.0f - m) * value + i * m;
}

void TexCombineFloat::getTexFloatBounds(float& low, float& high) {
  if (!texture) {
    low = high = value;
    return;
  }
  AColor lo, hi;
  texture->getTexColorBounds(lo, hi);
  // A mean is never below its smallest channel nor above its largest, so the channel extremes
  // enclose the intensity without knowing how the channels vary together.
  float a = std::max(0.0f, std::min({lo.color.r, lo.color.g, lo.color.b}));
  float b = std::max(0.0f, std::max({hi.color.r, hi.color.g, hi.color.b}));
  if (texture_clamp) {
    a = std::min(1.0f, a);
    b = std::min(1.0f, b);
  }
  const float m = texture_multiplier;
  const float l = (1.0f - m) * value + a * m, h = (1.0f - m) * value + b * m;
  // A negative multiplier reverses the ends: value 0, intensity 0 to 1 and multiplier -1 give l =
  // 0 and h = -1.
  low = std::min(l, h);
  high = std::max(l, h);
}

Vector TexCombineFloat::getFloatBumpGradient(const NyraContext& rc) {
  if (!texture || texture_multiplier == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  // value is constant and drops out of the derivative, which leaves only the texture's share.
  return texture->getColorBumpGradient(rc) * texture_multiplier;
}

int TexCombineFloat::getRTTexSource(const char*, const char* var, const char* sourceKind, ShaderSource& source,
                                    OCLData& oclData) {
  const double v = value, m = texture_multiplier;
  if (isMaterialDescriptor(sourceKind)) {
    source.printf("float %f\n", v);
    source.printf("bitmap_mult %f\n", m);
    RTTexInterface::getRTTexInterfaceSource(texture, "color", "", sourceKind, source, oclData);
    return 1;
  }
  if (!var) var = "";
  if (!texture || texture_multiplier == 0.0f) {
    // The constant is written: answer that something was.
    source.printf("%s=%gf;\n", var, v);
    return 1;
  }
  RTTexInterface* rt = findRTTex(texture);
  if (!rt) return 0;
  // The braces keep temp and intens local, so these fixed names can occur again elsewhere in the
  // same generated function.
  source.append("{\n");
  source.append("  float4 temp;\n");
  rt->getRTTexSource("color", "temp", sourceKind, source, oclData);
  source.append("  float intens=(temp.x+temp.y+temp.z)/3.0f;\n");
  source.append("  if (intens<0.0f) intens=0.0f;\n");
  if (texture_clamp) source.append("  if (intens>1.0f) intens=1.0f;\n");
  source.printf("  %s=%ff*(1.0f-%ff)+intens*%ff;\n", var, v, m, m);
  source.append("}\n");
  return 1;
}

}  // namespace nyra_TexMax
