/*
 * Colours a hit from data stored per mesh vertex or corner, taken from parameter lists, a mapping
 * channel or a colour set. The common scheme is a colour already weighted over the triangle plus a
 * weight for the part without data, and a default texture is added times that weight without
 * renormalising. TexMeshVertexColor reads its lists in frameBegin and offers the weight as its
 * float output; TexMeshVertexColorWithDefault fetches that output in its own frameBegin, so both
 * must have begun the frame before a hit is shaded.
 */
#include "plugins/textures/texmaya/vertex_colors.h"

#include <algorithm>

#include "core/mapped_surface.h"
#include "core/renderer.h"
#include "plugins/textures/base/frame_lists.h"
#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexMaya {

namespace {

// Takes c by value and adds w times d to all four channels, alpha included, with no clamping:
// (0.5, 0, 0, 0.5) plus 0.5 of (0, 1, 0, 1) gives (0.5, 0.5, 0, 1).
AColor plusWeighted(AColor c, float w, const AColor& d) {
  c.color.r += w * d.color.r;
  c.color.g += w * d.color.g;
  c.color.b += w * d.color.b;
  c.alpha += w * d.alpha;
  return c;
}

}  // namespace

// ---- TexMeshVertexColor ----

void TexMeshVertexColor::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  NyraPluginParameter* c = getParameter("colors");
  NyraPluginParameter* a = getParameter("alphas");
  NyraPluginParameter* f = getParameter("faces");
  // An unset parameter leaves an empty list, which the lookups accept: no colours makes each
  // corner uncovered, no alphas makes each alpha 1.
  colors = c ? frameList(c, t, c->getColorList(t), [&](int i) { return c->getColor(i, t); }) : ColorRefList();
  alphas = a ? frameList(a, t, a->getFloatList(t), [&](int i) { return a->getFloat(i, t); }) : FloatRefList();
  faces = f ? frameList(f, t, f->getIntList(t), [&](int i) { return f->getInt(i, t); }) : IntRefList();
}

void TexMeshVertexColor::frameEnd(NyraRenderer* renderer) {
  colors.freeMem();
  alphas.freeMem();
  faces.freeMem();
  NyraTexture::frameEnd(renderer);
}

int TexMeshVertexColor::cornerEntry(int face, int k) const {
  // Corner 1 of face 2 is entry 7. The product is formed in 64 bits so that a large face index
  // cannot wrap round to a valid entry. The returned value is not checked against the colours or
  // alphas, so callers must test its range.
  const long long index = 3LL * face + k;
  if (face < 0 || index >= faces.size()) return -1;
  return faces[int(index)];
}

AColor TexMeshVertexColor::getTexColor(const NyraContext& rc) {
  AColor sum(0.0f, 0.0f, 0.0f, 0.0f);
  for (int k = 0; k < 3; ++k) {
    const float w = rc.isData.weights[k];
    const int e = cornerEntry(rc.isData.faceIndex, k);
    // Colour and alpha are tested against their own lists, so a corner may have one without the
    // other; a missing colour counts as black, a missing alpha as 1.
    const Color c = e >= 0 && e < colors.size() ? colors[e] : Color(0.0f, 0.0f, 0.0f);
    const float alpha = e >= 0 && e < alphas.size() ? alphas[e] : 1.0f;
    sum = plusWeighted(sum, w, AColor(c.r, c.g, c.b, alpha));
  }
  return sum;
}

float TexMeshVertexColor::getTexFloat(const NyraContext& rc) {
  float uncovered = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const int e = cornerEntry(rc.isData.faceIndex, k);
    // Only a missing colour counts here, not a missing alpha. With weights 0.5, 0.3 and 0.2 and no
    // colour at the last corner the result is 0.2.
    if (e < 0 || e >= colors.size()) uncovered += rc.isData.weights[k];
  }
  return uncovered;
}

void TexMeshVertexColor::getTexColorBounds(AColor& low, AColor& high) {
  // Without this exit the loop below would leave the inverted start box, low above high.
  if (faces.size() == 0) {
    low = high = AColor(0.0f, 0.0f, 0.0f, 1.0f);
    return;
  }
  low = AColor(1e18f, 1e18f, 1e18f, 1e18f);
  high = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  for (int i = 0; i < faces.size(); ++i) {
    const int e = faces[i];
    const Color c = e >= 0 && e < colors.size() ? colors[e] : Color(0.0f, 0.0f, 0.0f);
    const float a = e >= 0 && e < alphas.size() ? alphas[e] : 1.0f;
    const AColor corner(c.r, c.g, c.b, a);
    widenBounds(low, high, corner, corner);
  }
}

void TexMeshVertexColor::getTexFloatBounds(float& low, float& high) {
  low = 0.0f;
  // One entry without a colour is enough for 1, as a hit right at that corner gives it the whole
  // weight.
  high = 0.0f;
  for (int i = 0; i < faces.size(); ++i)
    if (faces[i] < 0 || faces[i] >= colors.size()) high = 1.0f;
}

// ---- TexMeshVertexColorWithDefault ----

void TexMeshVertexColorWithDefault::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  PluginBase* owner = vertex_color ? vertex_color->getPlugin() : nullptr;
  uncovered = owner ? static_cast<TextureFloatInterface*>(owner->newInterface(EXT_TEXTURE_FLOAT)) : nullptr;
}

AColor TexMeshVertexColorWithDefault::getTexColor(const NyraContext& rc) {
  if (!vertex_color) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  const AColor c = vertex_color->getTexColor(rc);
  // Without a float part the weight is 0 and the default is never evaluated.
  const float w = uncovered ? uncovered->getTexFloat(rc) : 0.0f;
  // The uncovered corners went into c as black, so adding the default's share completes the sum:
  // red 0.4 with weight 0.2 and a white default gives 0.6.
  if (w > 0.0f && default_color) return plusWeighted(c, w, default_color->getTexColor(rc));
  return c;
}

void TexMeshVertexColorWithDefault::getTexColorBounds(AColor& low, AColor& high) {
  inputBounds(vertex_color, AColor(0.0f, 0.0f, 0.0f, 1.0f), low, high);
  if (!uncovered || !default_color) return;
  float wmin = 0.0f, wmax = 0.0f;
  uncovered->getTexFloatBounds(wmin, wmax);
  AColor dmin, dmax;
  default_color->getTexColorBounds(dmin, dmax);
  auto widen = [](float& lo, float& hi, float dlo, float dhi, float wlo, float whi) {
    const float l = lo, h = hi;
    // The old limits stay within the new ones, since a fully covered hit returns the vertex colour
    // alone. An upper limit of 0.6 with a default up to 0.5 and a weight up to 1 becomes 1.1.
    lo = std::min(l, l + dlo * wlo);
    hi = std::max(h, h + dhi * whi);
  };
  widen(low.color.r, high.color.r, dmin.color.r, dmax.color.r, wmin, wmax);
  widen(low.color.g, high.color.g, dmin.color.g, dmax.color.g, wmin, wmax);
  widen(low.color.b, high.color.b, dmin.color.b, dmax.color.b, wmin, wmax);
  widen(low.alpha, high.alpha, dmin.alpha, dmax.alpha, wmin, wmax);
}

// ---- TexMeshVertexColorChannel ----

AColor TexMeshVertexColorChannel::getTexColor(const NyraContext& rc) {
  PluginBase* shade = rc.hitShadeData();
  auto* surface = shade ? static_cast<MappedSurface*>(shade->newInterface(EXT_MAPPED_SURFACE)) : nullptr;
  // No shade data, or data without a mapped surface, ends in opaque black; the default is not
  // consulted.
  if (!surface) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  Vector uvw;
  surface->getUVW(uvw, rc, channelIndex);
  const AColor c(uvw.x, uvw.y, uvw.z, 1.0f);
  const float w = surface->getLastVertexWeight(rc, channelIndex);
  if (w > 0.0f && default_color) return plusWeighted(c, w, default_color->getTexColor(rc));
  return c;
}

void TexMeshVertexColorChannel::getTexColorBounds(AColor& low, AColor& high) {
  // Mapping coordinates are not confined to 0..1, so the box is left wide open.
  low = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  high = AColor(1e18f, 1e18f, 1e18f, 1e18f);
}

// ---- TexVertexColorDirect ----

void TexVertexColorDirect::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  // The core binds a constant of the default to an unset texture parameter: that one does not count.
  if (!getParameter("default_color")) default_color = nullptr;
  // Tests whether the parameter is there, not what the string holds.
  nameSet = getParameter("color_set_name") != nullptr;
}

AColor TexVertexColorDirect::getTexColor(const NyraContext& rc) {
  PluginBase* shade = rc.hitShadeData();
  auto* sets = shade ? static_cast<VertexColorSetInterface*>(shade->newInterface(EXT_VERTEX_COLOR_SETS)) : nullptr;
  if (!sets) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  // Starts at 0, so the default is added only if the call below raises it.
  float w = 0.0f;
  const AColor c = sets->getColorSetColor(nameSet ? color_set_name.cstr() : nullptr, rc, w);
  if (w > 0.0f && default_color) return plusWeighted(c, w, default_color->getTexColor(rc));
  return c;
}

void TexVertexColorDirect::getTexColorBounds(AColor& low, AColor& high) {
  low = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  high = AColor(1e18f, 1e18f, 1e18f, 1e18f);
}

}  // namespace nyra_TexMaya
