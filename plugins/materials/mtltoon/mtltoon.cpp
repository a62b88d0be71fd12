/*
 * Shades with a base material and blends a line colour over the result where a hit lies on an
 * outline, crease or depth step. frameBegin resolves the base and the textures, newBSDF hands out
 * the base's sampler and marks the context, and deleteBSDF draws the line before it gives that
 * sampler back. The choice comes from lineTest, which fires four slightly shifted copies of the
 * ray and compares what they hit with the context's own hit. DecisionCache keeps the answer per
 * thread, ray level and hit stamp, so it must be built before rendering and reset for each frame.
 */
#include "plugins/materials/mtltoon/mtltoon.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"

namespace nyra_MtlToon {

namespace {

float mean(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

bool hasHit(const NyraContext& rc) { return (rc.isData.flags & 3) != 0; }

// The object a hit record stands for, as the context's hitObject names it.
void* objectOf(const IntersectionData& rec) {
  // The instance wins over the primitive, and the result is only compared as an address with
  // rc.hitObject.
  return rec.shadeInstance ? static_cast<void*>(rec.shadeInstance) : static_cast<void*>(rec.primitive);
}

}  // namespace

// Answers only for the very hit that was stored: thread and level pick the entry, and the stamps
// must match. Stamp 0 marks an empty entry, so a context whose stamp is 0 never finds anything.
bool DecisionCache::find(const NyraContext& rc, int& decision) const {
  if (rc.threadIndex < 0 || rc.threadIndex >= static_cast<int>(tables.size())) return false;
  const std::vector<Entry>& t = tables[static_cast<size_t>(rc.threadIndex)];
  if (rc.rayLevel < 0 || rc.rayLevel >= static_cast<int>(t.size())) return false;
  const Entry& e = t[static_cast<size_t>(rc.rayLevel)];
  if (e.stamp == 0 || e.stamp != rc.hitStamp) return false;
  decision = e.decision;
  return true;
}

void DecisionCache::store(const NyraContext& rc, int decision) {
  if (rc.threadIndex < 0 || rc.threadIndex >= static_cast<int>(tables.size()) || rc.rayLevel < 0) return;
  std::vector<Entry>& t = tables[static_cast<size_t>(rc.threadIndex)];
  // A thread's table grows on demand to the deepest level it has met, which touches no other
  // thread's table. A context with no valid thread index is not cached, so its line test runs
  // again on each call.
  if (rc.rayLevel >= static_cast<int>(t.size())) t.resize(static_cast<size_t>(rc.rayLevel) + 1);
  t[static_cast<size_t>(rc.rayLevel)] = Entry{rc.hitStamp, decision};
}

// Parameters with a member pointer are bound to that field. Those given nullptr are fetched by
// name in renderBegin and frameBegin, so a renamed one must change in both places.
void MtlToon::parameters(ParamTable<MtlToon>& p) {
  p.addParamPlugin("base_mtl", nullptr, EXT_MATERIAL, -1, "The material that should have toon lines added to it");
  p.addParamFloat("lineWidth", &MtlToon::lineWidth, 1.0f, -1);
  p.addParamTextureFloat("lineWidthTex", nullptr, -1);
  p.addParamFloat("lineWidthTexMult", &MtlToon::lineWidthTexMult, 1.0f, -1);
  p.addParamFloat("opacity", &MtlToon::opacity, 1.0f, -1);
  p.addParamTextureFloat("opacityTex", nullptr, -1);
  p.addParamFloat("opacityTexMult", &MtlToon::opacityTexMult, 1.0f, -1);
  p.addParamFloat("distort", &MtlToon::distort, 0.0f, -1);
  p.addParamTextureFloat("distortTex", nullptr, -1);
  p.addParamFloat("distortTexMult", &MtlToon::distortTexMult, 1.0f, -1);
  p.addParamColor("lineColor", &MtlToon::lineColor, Color(0.0f, 0.0f, 0.0f), -1);
  p.addParamTexture("lineColorTex", nullptr, -1);
  p.addParamFloat("lineColorTexMult", &MtlToon::lineColorTexMult, 1.0f, -1);
  p.addParamFloat("zThreshold", &MtlToon::zThreshold, 0.01f, -1);
  p.addParamFloat("traceBias", &MtlToon::traceBias, 0.01f, -1);
  p.addParamFloat("normalThreshold", &MtlToon::normalThreshold, 0.01f, -1);
  p.addParamBool("doSecondary", &MtlToon::doSecondary, true, -1);
  p.addParamBool("divideByDist", &MtlToon::divideByDist, false, -1);
  p.addParamBool("doSilhouetteMult", &MtlToon::doSilhouetteMult, false, -1);
  p.addParamFloat("silhouetteMult", &MtlToon::silhouetteMult, 1.5f, -1);
}

// The material's own interfaces come first and the base answers for the rest, so a query can reach
// features that only the base has. Before renderBegin has resolved baseMtl, only the own ones are
// found.
PluginInterface* MtlToon::newInterface(InterfaceID id) {
  if (id == EXT_TOON_MATERIAL_INTERFACE) return static_cast<ToonMaterialInterface*>(this);
  if (PluginInterface* own = NyraMaterial::newInterface(id)) return own;
  PluginBase* base = baseMtl ? baseMtl->getPlugin() : nullptr;
  return base ? base->newInterface(id) : nullptr;
}

void MtlToon::renderBegin(NyraRenderer* renderer) {
  decisionCache.build(renderer ? getRenderThreadCount(renderer) : 0);
  if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  baseMtl = parameterInterface<MaterialInterface>(this, "base_mtl", EXT_MATERIAL, 0.0);
  baseBSDF = parameterInterface<BSDFInterface>(this, "base_mtl", EXT_BSDF, 0.0);
}

void MtlToon::frameBegin(NyraRenderer* renderer) {
  NyraMaterial::frameBegin(renderer);
  if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  mtlID = sequence ? sequence->newMaterialID() : 0;
  // lineTest multiplies by silhouetteMult without looking at the switch, so an unset switch has to
  // become the factor 1 here.
  if (!doSilhouetteMult) silhouetteMult = 1.0f;
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  baseMtl = parameterInterface<MaterialInterface>(this, "base_mtl", EXT_MATERIAL, t);
  baseBSDF = parameterInterface<BSDFInterface>(this, "base_mtl", EXT_BSDF, t);
  const char* names[4] = {"lineColorTex", "lineWidthTex", "distortTex", "opacityTex"};
  for (int i = 0; i < 4; i++) textures[i] = parameterInterface<TextureInterface>(this, names[i], EXT_TEXTURE, t);
  // Copied after cacheParams into the slots that match textures[], so that meanClamped can use one
  // index for both.
  textureMults[kLineColor] = lineColorTexMult;
  textureMults[kLineWidth] = lineWidthTexMult;
  textureMults[kDistort] = distortTexMult;
  textureMults[kOpacity] = opacityTexMult;
  distanceWidth = 1.0f;
  if (renderer) {
    // Pixels per unit at distance 1: the image width over the span the field of view covers there.
    int width = 0, height = 0;
    NyraPluginRenderer::outputSize(sequence, width, height);
    const float span = 2.0f * std::tan(renderer->getFrameData().fov * 0.5f);
    // For example, an image 640 wide with a field of view of 90 degrees has a span of 2, which
    // gives 320 pixels per unit. A span of zero or less falls back to 1 and avoids a division by
    // zero.
    screenFactor = span > 0.0f ? static_cast<float>(width) / span : 1.0f;
  }
  if (decisionCache.empty()) decisionCache.build(renderer ? getRenderThreadCount(renderer) : 0);
  // Clears the stamps of the previous frame, which could otherwise match a new hit and return its
  // old decision.
  decisionCache.reset();
}

BSDFSampler* MtlToon::newBSDF(const NyraContext& rc, int flags) {
  if (!baseBSDF) return nullptr;
  // Tells a probing toon material that this surface draws lines too; otherObjectLine reads the
  // mark right after it calls newBSDF.
  const_cast<NyraContext&>(rc).toonMark = kToonMark;
  return baseBSDF->newBSDF(rc, flags);
}

void MtlToon::deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) {
  if (!sampler || !baseBSDF) return;
  // applyToon blends over rc.result, so the shading must have filled it by the time the sampler is
  // returned. With a null sampler no line is drawn.
  applyToon(const_cast<NyraContext&>(rc));
  baseBSDF->deleteBSDF(rc, sampler);
}

// The clamp comes before the multiplier, so the result can exceed 1: a mean of 0.5 with a
// multiplier of 3 gives 1.5. The texture must not be null, which the callers check.
float MtlToon::meanClamped(const NyraContext& rc, int index) const {
  return std::clamp(mean(textures[index]->getTexColor(rc).color), 0.0f, 1.0f) * textureMults[index];
}

void MtlToon::applyToon(NyraContext& rc) {
  if (lineTest(rc) != DecisionCache::kLine) return;
  float a = opacity;
  // The texture replaces the constant opacity instead of scaling it; a multiplier of 0 brings the
  // constant back.
  if (textures[kOpacity] && textureMults[kOpacity] != 0.0f) a = meanClamped(rc, kOpacity);
  rc.result.transparency = Color(1.0f - a, 1.0f - a, 1.0f - a);
  Color line = lineColor;
  if (textures[kLineColor] && textureMults[kLineColor] != 0.0f)
    line = textures[kLineColor]->getTexColor(rc).color * textureMults[kLineColor];
  // With an opacity of 0.25, a shaded value of 0.8 and a black line, the colour becomes 0.8 * 0.75
  // = 0.6. The transparency above is overwritten with 0.75, not blended with the base's.
  rc.result.color = rc.result.color * (1.0f - a) + line * a;
}

bool MtlToon::eligible(const NyraContext& rc) const {
  if (rc.passKind == 3) return false;
  if (rc.rayFlags & (rayFlagShadow | rayFlagGI | rayFlagCaustics)) return false;
  if (!doSecondary && rc.rayLevel > 0) return false;
  // The width is divided by the hit distance in this mode, so there must be a hit.
  if (divideByDist && !hasHit(rc)) return false;
  return true;
}

int MtlToon::lineTest(const NyraContext& rc) {
  int decision = DecisionCache::kNotEligible;
  if (decisionCache.find(rc, decision)) return decision;
  decision = DecisionCache::kNotEligible;
  if (hasHit(rc) && eligible(rc) && !(rc.rayFlags & rayFlagShadow)) {
    NyraContext* c = rc.newSameContext(0);
    // otherObjectLine may hand this context to another toon material, whose deleteBSDF runs its
    // own line test. The shadow flag makes that test ineligible, which stops the probes from
    // spawning further probes.
    c->rayFlags |= rayFlagShadow;
    float f = 1.0f;
    if (textures[kLineWidth] && textureMults[kLineWidth] != 0.0f) f = meanClamped(rc, kLineWidth);
    const float distance = static_cast<float>(rc.hitDistance * rc.dir.length());
    // Here the width becomes a pixel count. Dividing by distance, a screenFactor of 320 and f = 1
    // at distance 10 give 320 * 0.5 / 10 = 16 pixels; otherwise lineWidth already counts pixels.
    // Only the test against other objects is widened by silhouetteMult.
    const float w = divideByDist ? distanceWidth * f * screenFactor * 0.5f / std::max(distance, 1e-6f) : lineWidth * f;
    const bool line = otherObjectLine(rc, *c, w * silhouetteMult) || sameObjectLine(rc, *c, w);
    c->releaseContext();
    decision = line ? DecisionCache::kLine : DecisionCache::kNoLine;
  }
  // Stored after the probes, so that this decision replaces anything they wrote to the same thread
  // and level. Ineligible hits are stored as well.
  decisionCache.store(rc, decision);
  return decision;
}

// The four values of k are the corners of a square of side w turned by 45 degrees, so the probes
// lie straight along the image axes, about 0.707 * w pixels away. k = 0 gives (0, -0.707w) and k =
// 1 gives (-0.707w, 0).
bool MtlToon::probe(const NyraContext& rc, NyraContext& c, int k, float w, IntersectionData& rec) {
  const int i = k / 2, j = k % 2;
  const float a = static_cast<float>(i) - 0.5f, b = static_cast<float>(j) - 0.5f;
  const float cs = std::cos(3.1415927f * 45.0f / 180.0f), sn = std::sin(3.1415927f * 45.0f / 180.0f);
  float u = (a * cs - b * sn) * w, v = (b * cs + a * sn) * w;
  float du = distort, dv = distort;
  // With a texture, distortion overwrites both offsets, so the constant distort counts only when
  // there is none.
  if (textures[kDistort]) distortion(rc, du, dv);
  u += du;
  v += dv;
  // The probe rays are rc's offset by (u, v) pixels.
  Vector originDx, originDy;
  rc.originDerivatives(originDx, originDy);
  const Vector offset = originDx * u + originDy * v;
  const Vector dir = rc.dir + rc.dDdx * u + rc.dDdy * v;
  c.tmin = dir.length() * traceBias;
  if (hasHit(rc) && rc.hitKind != 0) c.tmin = (rc.hitDistance - rc.tmin) * 0.5;
  c.tmax = rc.tmax - rc.tmin;
  c.origin = TracePoint(rc.origin.x + offset.x, rc.origin.y + offset.y, rc.origin.z + offset.z);
  c.dir = dir;
  c.viewDir = normalize(dir);
  c.rayInfo = rc.rayInfo;
  // The context is reused for all four probes, so a mark left by an earlier one has to go.
  c.toonMark = 0;
  rec = IntersectionData();
  return rc.findIntersection(c, rec);
}

// A probe that misses everything makes a line, as does one that meets an object without the toon
// mark, whichever is nearer. Between two toon objects only the nearer surface draws it, so the
// shared outline does not appear on both sides.
bool MtlToon::otherObjectLine(const NyraContext& rc, NyraContext& c, float w) {
  for (int k = 0; k < 4; k++) {
    IntersectionData rec;
    const bool hit = probe(rc, c, k, w, rec);
    void* object = hit ? objectOf(rec) : nullptr;
    if (object && object != rc.hitObject && rec.bsdf) {
      // The sampler itself is not used: newBSDF is called for the mark it may leave in c, and the
      // sampler goes straight back.
      if (BSDFSampler* s = rec.bsdf->newBSDF(c, 0)) rec.bsdf->deleteBSDF(c, s);
    }
    const bool different = c.toonMark != kToonMark || rc.hitDistance < rec.distance;
    if (object != rc.hitObject) {
      if (!hit || different) return true;
    }
  }
  return false;
}

bool MtlToon::sameObjectLine(const NyraContext& rc, NyraContext& c, float w) {
  for (int k = 0; k < 4; k++) {
    IntersectionData rec;
    if (!probe(rc, c, k, w, rec) || !hasHit(rc) || objectOf(rec) != rc.hitObject) continue;
    // Only the nearer of the two points carries the line, so a crease or step is not drawn from
    // both sides.
    if (!(rc.hitDistance < rec.distance)) continue;
    float d = static_cast<float>(dot(normalize(rec.normal), rc.normal));
    // rc.normal has been reversed for this hit while the probe's normal has not, so the sign is
    // turned to compare like with like.
    if (rc.normalFlipped) d = -d;
    if (d < normalThreshold) return true;
    const Vector p(static_cast<float>(rec.point.x - rc.point.x), static_cast<float>(rec.point.y - rc.point.y),
                   static_cast<float>(rec.point.z - rc.point.z));
    const float len2 = static_cast<float>(dot(p, p));
    const float e = static_cast<float>(dot(p, rc.gnormal));
    const float l = static_cast<float>(-dot(p, normalize(rec.gnormal)));
    // Compares the step between the two tangent planes with the distance between the points. On a
    // flat face e and l are 0 and there is no line. For parallel faces with p = (1, 0, -0.2) along
    // the normal z, e * l is -0.04 and len2 is 1.04, so a threshold of 0.01 gives a line.
    if (e * l < -zThreshold * len2) return true;
  }
  return false;
}

// Shifts the probes by the texture's slope at the hit, taken as the difference of two look-ups on
// either side along each screen axis. A constant texture therefore shifts nothing.
void MtlToon::distortion(const NyraContext& rc, float& du, float& dv) {
  du = dv = 0.0f;
  if (textureMults[kDistort] == 0.0f) return;
  TextureInterface* tex = textures[kDistort];
  NyraContext* e = rc.newSameContext(0);
  const float distance = std::max(static_cast<float>(rc.hitDistance * rc.dir.length()), 1e-6f);
  const double h = 0.1 / distance;
  // The hit's screen-space derivatives: the ray's footprint at the hit distance.
  Vector sx, sy;
  rc.hitDerivatives(sx, sy);
  const Vector* axes[2] = {&sx, &sy};
  float g[2] = {0.0f, 0.0f};
  // Each point a look-up of its own (a new stamp), which the textures' caches do not answer with
  // the hit's colour; a tenth of a pixel aside on the image too.
  for (int axis = 0; axis < 2; axis++) {
    const Vector& s = *axes[axis];
    e->setRayResult(hasHit(rc), &rc.isData, rc.hitKind);
    e->imagePos[axis] = rc.imagePos[axis] + 0.1;
    e->setLookupPoint(TracePoint(rc.point.x + s.x * h, rc.point.y + s.y * h, rc.point.z + s.z * h));
    const float g1 = mean(tex->getTexColor(*e).color);
    e->setRayResult(hasHit(rc), &rc.isData, rc.hitKind);
    e->imagePos[axis] = rc.imagePos[axis] - 0.1;
    e->setLookupPoint(TracePoint(rc.point.x - s.x * h, rc.point.y - s.y * h, rc.point.z - s.z * h));
    g[axis] = g1 - mean(tex->getTexColor(*e).color);
    // Puts the position back before the other axis is sampled, so that each difference varies one
    // axis only.
    e->imagePos[axis] = rc.imagePos[axis];
    e->point = rc.point;
  }
  du = textureMults[kDistort] * 0.01f / 0.2f * g[0];
  dv = textureMults[kDistort] * 0.01f / 0.2f * g[1];
  e->releaseContext();
}

}  // namespace nyra_MtlToon
