/*
 * Turns shading data, other float textures or colours into single numbers. Most of the nodes work
 * in two stages: frameBegin checks the settings and stores what it settles on, and getTexFloat
 * then reads that stored choice for a point, so an evaluation before the first frame gives 0 in
 * the incidence, maths and multi nodes. Inputs that are not connected fall back to fixed numbers.
 * The bounds methods ask the inputs for their ranges and combine them without a shading context.
 */
#include "plugins/textures/texxsi/xsi_scalar.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"
#include "plugins/geometry/meshbase/shadeiface.h"

namespace nyra_TexXSI {

// Gives -1 both when there is no shade data and when that data offers no surface info. TexXSIMulti
// compares this result with its id list.
int surfaceMaterialID(const NyraContext& rc) {
  PluginBase* shade = rc.isData.shadeData;
  auto* info = shade ? static_cast<SurfaceInfoInterface*>(shade->newInterface(EXT_SURFACE_INFO)) : nullptr;
  return info ? info->getFaceMtlID(rc) : -1;
}

namespace {

float floatOf(TextureFloatInterface* t, const NyraContext& rc, float fallback) {
  return t ? t->getTexFloat(rc) : fallback;
}

// A step c / denominator that is skipped where the denominator is 0 or not finite.
float guardedStep(float c, float numerator, float denominator) {
  // A bias or gain of 0 makes 1 / 0 infinite and brings an infinite or NaN denominator here.
  // Dividing by infinity would turn c into 0, so the step is skipped instead.
  if (denominator == 0.0f || !std::isfinite(denominator)) return c;
  const float r = numerator / denominator;
  return std::isfinite(r) ? r : c;
}

}  // namespace

void TexSurfIncidence::frameBegin(NyraRenderer* renderer) {
  NyraTextureFloat::frameBegin(renderer);
  const float len = custom_vector.length();
  // Normalised in place, so later frames divide by a length of about 1. A zero vector is left
  // alone, which avoids 0 / 0 and makes its dot products 0.
  if (len > 0.0f) custom_vector = custom_vector / len;
  // A mode outside 0 to 11 becomes 1, so the switch in getTexFloat does not have to deal with it.
  function = inc_mode >= 0 && inc_mode <= 11 ? inc_mode : 1;
}

float TexSurfIncidence::getTexFloat(const NyraContext& rc) {
  if (function < 0) return 0.0f;
  const Vector& n = rc.normal;
  const Vector& d = rc.dir;
  const Vector& k = custom_vector;
  float b;
  switch (function) {
    case 0: b = n.x; break;
    case 1: b = -n.x; break;
    case 2: b = n.y; break;
    case 3: b = -n.y; break;
    case 4: b = n.z; break;
    case 5: b = -n.z; break;
    case 6: b = -dot(n, d); break;
    case 7: b = dot(n, k); break;
    case 8:
    case 9: b = -dot(k, n); break;
    // Reached by modes 10 and 11.
    default: b = dot(k, d); break;
  }
  // Maps -1..1 to 0..1 before the clamp. With b = -0.5 this gives 0.25; without it the clamp gives
  // 0.
  if (range != 0) b = b * 0.5f + 0.5f;
  float c = std::clamp(b, 0.0f, 1.0f);
  // Bias and gain; a step whose denominator vanishes or is not finite leaves c as it is.
  c = guardedStep(c, c, (1.0f / bias - 2.0f) * (1.0f - c) + 1.0f);
  const float g = (1.0f / gain - 2.0f) * (1.0f - 2.0f * c);
  // The halves mirror each other around 0.5. With gain 0.25, c = 0.25 gives g = 1 and 0.25 / 2 =
  // 0.125, while c = 0.75 gives g = -1 and -1.75 / -2 = 0.875.
  c = c < 0.5f ? guardedStep(c, c, g + 1.0f) : guardedStep(c, g - c, g - 1.0f);
  return invert != 0 ? 1.0f - c : std::clamp(c, 0.0f, 1.0f);
}

void TexScalarMathBasic::frameBegin(NyraRenderer* renderer) {
  NyraTextureFloat::frameBegin(renderer);
  // An op outside 0 to 5 keeps the operation of the previous frame, or -1 on the first one, for
  // which apply returns 0.
  if (op >= 0 && op <= 5) operation = op;
}

float TexScalarMathBasic::apply(float a, float b) const {
  switch (operation) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    // A divisor closer to 0 than 1e-6 gives 0, which avoids infinities and NaN from 0 / 0.
    case 3: return std::fabs(b) < 1e-6f ? 0.0f : a / b;
    case 4: return a < b ? a : b;
    case 5: return a > b ? a : b;
    default: return 0.0f;
  }
}

float TexScalarMathBasic::getTexFloat(const NyraContext& rc) {
  const float r = apply(floatOf(input1, rc, 0.0f), floatOf(input2, rc, 0.0f));
  // Caps from above alone, and -1 switches the cap off. With a cap of 2, 3.5 becomes 2 and -5
  // stays.
  return max_displacement != -1.0f && r > max_displacement ? max_displacement : r;
}

void TexScalarMathBasic::getTexFloatBounds(float& low, float& high) {
  float l1 = 0.0f, h1 = 0.0f, l2 = 0.0f, h2 = 0.0f;
  if (input1) input1->getTexFloatBounds(l1, h1);
  if (input2) input2->getTexFloatBounds(l2, h2);
  // All four corners are needed because a product can be least at a mixed one: -1..2 times -3..1
  // gives 3, -1, -6 and 2, so the range is -6..3.
  const float r[4] = {apply(l1, l2), apply(l1, h2), apply(h1, l2), apply(h1, h2)};
  low = *std::min_element(r, r + 4);
  high = *std::max_element(r, r + 4);
  if (max_displacement != -1.0f) {
    low = std::min(low, max_displacement);
    high = std::min(high, max_displacement);
  }
}

float TexInterpLinear::getTexFloat(const NyraContext& rc) {
  const float x = floatOf(input, rc, 0.5f), a0 = floatOf(oldrange_min, rc, 0.0f), a1 = floatOf(oldrange_max, rc, 1.0f);
  const float b0 = floatOf(newrange_min, rc, 0.2f), b1 = floatOf(newrange_max, rc, 0.8f);
  if (std::fabs(a1 - a0) < 1e-5f) return 0.0f;
  // Does not clamp. With the fallback ranges 0..1 and 0.2..0.8, an input of 0.5 gives 0.5, and 2
  // gives 0.2 + 0.6 * 2 = 1.4.
  return b0 + (b1 - b0) * (x - a0) / (a1 - a0);
}

void TexInterpLinear::getTexFloatBounds(float& low, float& high) {
  low = 0.0f;
  high = 1.0f;
  if (input) input->getTexFloatBounds(low, high);
  for (TextureFloatInterface* t : {oldrange_min, oldrange_max, newrange_min, newrange_max})
    if (t) {
      float l = 0.0f, h = 0.0f;
      t->getTexFloatBounds(l, h);
      low = std::min(low, l);
      high = std::max(high, h);
    }
}

float TexDisplacacementRestrict::getTexFloat(const NyraContext& rc) {
  const float r = floatOf(input_tex, rc, 0.0f);
  return max_displacement != -1.0f && r > max_displacement ? max_displacement : r;
}

void TexDisplacacementRestrict::getTexFloatBounds(float& low, float& high) {
  low = 0.0f;
  high = 2.0f;
  if (input_tex) input_tex->getTexFloatBounds(low, high);
  if (max_displacement != -1.0f) {
    // Capping both ends keeps them in order: 3..5 with a cap of 2 becomes 2..2.
    low = std::min(low, max_displacement);
    high = std::min(high, max_displacement);
  }
}

float TexColor2Scalar::getTexFloat(const NyraContext& rc) {
  const float m = floatOf(mult, rc, 1.0f);
  if (!clr_txt) return 0.0f;
  const AColor c = clr_txt->getTexColor(rc);
  // The mean is unweighted. For (0.9, 0.6, 0.3) with alpha 1 it is 2.8 / 4 = 0.7, against 0.6
  // without alpha.
  if (use_alpha) return m * (c.color.r + c.color.g + c.color.b + c.alpha) * 0.25f;
  return m * (c.color.r + c.color.g + c.color.b) / 3.0f;
}

void TexXSIMulti::frameBegin(NyraRenderer* renderer) {
  NyraTextureFloat::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  textures.clear();
  ids.clear();
  NyraPluginParameter* list = paramList ? paramList->getParam("textures") : nullptr;
  const int n = list ? std::max(0, list->getCount(t)) : 0;
  for (int i = 0; i < n; ++i) {
    PluginBase* object = list->getObject(i, t);
    // A missing object still adds a null, so that index i means the same entry in textures and
    // ids.
    textures.push_back(object ? static_cast<TextureFloatInterface*>(object->newInterface(EXT_TEXTURE_FLOAT)) : nullptr);
  }
  NyraPluginParameter* idList = paramList ? paramList->getParam("ids_list") : nullptr;
  const int m = idList ? std::max(0, idList->getCount(t)) : 0;
  const int given = std::min(n, m);
  // Sized by the textures, not by the id list: three textures with ids 5 and 7 give 5, 7, -1, and
  // surplus ids are ignored.
  ids.assign(size_t(n), -1);
  disabled = true;
  for (int i = 0; i < given; ++i) {
    ids[size_t(i)] = idList->getInt(i, t);
    if (ids[size_t(i)] != -1) disabled = false;
  }
}

void TexXSIMulti::frameEnd(NyraRenderer* renderer) {
  NyraTextureFloat::frameEnd(renderer);
  textures.clear();
  ids.clear();
  disabled = true;
}

TextureFloatInterface* TexXSIMulti::select(const NyraContext& rc, bool& matched) const {
  matched = false;
  if (disabled) return nullptr;
  const int id = surfaceMaterialID(rc);
  // The first match wins when an id occurs twice. matched can be true with a null result, when the
  // entry has no texture.
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == id) {
      matched = true;
      return textures[i];
    }
  return nullptr;
}

float TexXSIMulti::getTexFloat(const NyraContext& rc) {
  bool matched = false;
  TextureFloatInterface* t = select(rc, matched);
  return t ? t->getTexFloat(rc) : 0.0f;
}

Vector TexXSIMulti::getFloatBumpGradient(const NyraContext& rc) {
  bool matched = false;
  TextureFloatInterface* t = select(rc, matched);
  return t ? t->getFloatBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

void TexXSIMulti::getTexFloatBounds(float& low, float& high) {
  low = high = 0.0f;
  bool first = true;
  for (TextureFloatInterface* t : textures)
    if (t) {
      float l = 0.0f, h = 0.0f;
      t->getTexFloatBounds(l, h);
      low = first ? l : std::min(low, l);
      high = first ? h : std::max(high, h);
      first = false;
    }
}

}  // namespace nyra_TexXSI
