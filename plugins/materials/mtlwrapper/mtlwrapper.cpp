/*
 * Shades a surface as a matte: it shows the environment behind it, darkened by the shadows that
 * fall on it, plus the base material's reflections and refractions. shadeMatte drives this. It
 * captures the base's channels in a MatteFragment, or traces one mirror ray in the Maya mode, and
 * then lights a MatteBSDF that sums light with and without shadows. The ratio of the two sums
 * scales the background and the alpha. While this runs, the context's channels and fragment list
 * are swapped out and must be put back before the result is combined.
 */
#include "plugins/materials/mtlwrapper/mtlwrapper.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"

namespace nyra_MtlWrapper {

namespace {

Color clamp0(const Color& c) { return Color(std::max(0.0f, c.r), std::max(0.0f, c.g), std::max(0.0f, c.b)); }
Color oneMinus(const Color& c) { return Color(1.0f - c.r, 1.0f - c.g, 1.0f - c.b); }
const Color kBlack(0.0f, 0.0f, 0.0f);
const Color kWhite(1.0f, 1.0f, 1.0f);

}  // namespace

// The size of a scales how much the surface counts in the alpha, and a negative sign also removes
// its own alpha. With a = 0.25, an opaque surface gets alpha 0.25 and alpha transparency 0.75.
// With a = -1 the alpha is 0 while the alpha transparency stays as it was, so an opaque object
// still blocks the alpha behind it.
void applyAlphaContribution(ShadeResult& r, float a) {
  if (a >= 0.0f) {
    r.alpha *= a;
    r.alphaTransparency = r.alphaTransparency * a + Color(1.0f - a, 1.0f - a, 1.0f - a);
  } else {
    r.alpha = kBlack;
    r.alphaTransparency = Color(1.0f + a, 1.0f + a, 1.0f + a) - r.alphaTransparency * a;
  }
}

// MatteBSDF.

void MatteBSDF::init(const NyraContext& rc, BSDFSampler* b, int m, bool a) {
  base = b;
  mode = m;
  active = a;
  transmission = kBlack;
  // An inactive sampler leaves the light sums untouched, so the totals have a meaning only after
  // an active init.
  if (!active) return;
  lightSum = unshadowedSum = light = unshadowed = kBlack;
  gathering = rc.services && rc.services->lightManager ? rc.services->lightManager->isGatheringPoint(rc) : 0;
}

BRDFSampler* MatteBSDF::getBRDF(BSDFSide side) {
  // An active sampler gathers the light itself, and base may then be null, as in shadeMatte.
  if (!base || active) return this;
  return base->getBRDF(side);
}

NyraVolume* MatteBSDF::getVolume(const NyraContext& rc) { return base ? base->getVolume(rc) : nullptr; }

// Returns the whole incoming multiplier, as a white surface would, and leaves the caller the
// transmitted part, which is black after init.
Color MatteBSDF::getDiffuseColor(Color& lightMult) {
  if (!active) return kBlack;
  const Color in = lightMult;
  lightMult *= transmission;
  return in;
}

Color MatteBSDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                      float probLight, int flags) {
  if (!active) return kBlack;
  float c = std::max(0.0f, float(dot(dir, rc.normal)));
  // Weights the light sample against cosine sampling by the squares of their densities, with 2c as
  // the cosine density. For c = 0.5 and probLight = 1, q is 1 and d is 2, so c drops to 0.25. The
  // test on d avoids 0 / 0.
  if (gathering) {
    const float p2 = probLight * probLight;
    const float q = 2.0f * c;
    const float d = q * q + p2;
    c = d > 0.0f ? c * p2 / d : 0.0f;
  }
  if (flags & lightFlagDiffuse) {
    lightSum += lightColor * c;
    unshadowedSum += origLightColor * c;
  }
  // Taken before lightColor is scaled by the transmission, which would otherwise turn the returned
  // value black.
  const Color seen = lightColor * c;
  lightColor *= transmission;
  origLightColor *= transmission;
  return seen;
}

// Scales only the light still being summed; lights already folded in by lightFinished keep their
// value.
void MatteBSDF::multiplyLight(float x) {
  lightSum *= x;
  unshadowedSum *= x;
}

// Folds the current light into the totals and starts the next one from zero. Samples not followed
// by this call are missing from lightTotal and unshadowedTotal.
void MatteBSDF::lightFinished(int) {
  light += lightSum;
  unshadowed += unshadowedSum;
  lightSum = unshadowedSum = kBlack;
}

// Mode 1 leaves a black, opaque surface with full alpha, mode 2 a fully transparent one, and the
// other modes a cleared result with cleared channels.
void MatteBSDF::traceForward(NyraContext& rc, int) {
  ShadeResult& r = rc.result;
  if (mode == 1) {
    r.color = r.transparency = r.alphaTransparency = kBlack;
    r.alpha = kWhite;
  } else if (mode == 2) {
    r.makeTransparent();
  } else {
    r.clear();
    if (rc.channels) rc.channels->clear(1);
  }
}

Color MatteBSDF::getTransparency(const NyraContext&) { return active ? transmission : kBlack; }

// MatteFragment.

Color* MatteFragment::slot(int id) const {
  auto* self = const_cast<MatteFragment*>(this);
  if (id == channelReflection) return &self->reflection;
  if (id == channelRefraction) return &self->refraction;
  return nullptr;
}

void MatteFragment::store(int id, const Color& c) {
  if (Color* v = slot(id)) *v += c;
}

void MatteFragment::merge(const RenderChannelFragment& other, const Color& c, int) {
  reflection += other.get(channelReflection) * c;
  refraction += other.get(channelRefraction) * c;
}

Color MatteFragment::get(int id) const {
  const Color* v = slot(id);
  return v ? *v : kBlack;
}

void MatteFragment::clear(int) { reflection = refraction = kBlack; }

void MatteFragment::scale(const Color& c, int) {
  reflection *= c;
  refraction *= c;
}

void MatteFragment::add(Fragment* src, const Color& multiplier, int) {
  auto* other = dynamic_cast<MatteFragment*>(src);
  if (!other) return;
  reflection += other->reflection * multiplier;
  refraction += other->refraction * multiplier;
}

void MatteFragment::getChannel(int index, void* out) {
  if (const Color* v = slot(index)) *static_cast<Color*>(out) = *v;
}

// MatteFragmentManager.

Fragment* MatteFragmentManager::newFragment() {
  ++used;
  MatteFragment* f;
  if (!freeList.empty()) {
    f = freeList.back();
    freeList.pop_back();
  } else {
    if (nextSlot == kBlock) {
      blocks.push_back(std::make_unique<MatteFragment[]>(kBlock));
      nextSlot = 0;
    }
    f = &blocks.back()[nextSlot++];
  }
  f->next = nullptr;
  // A recycled fragment still holds the sums of its last use.
  f->clear(0);
  return f;
}

void MatteFragmentManager::deleteFragment(Fragment* fragment) {
  auto* f = dynamic_cast<MatteFragment*>(fragment);
  if (!f) return;
  // The memory stays with its block. A fragment must come back only once, or the free list would
  // hand it to two owners.
  freeList.push_back(f);
  --used;
}

// The matte routines.

void shadeMayaBackground(const WrapperParams& w, NyraContext& rc, float t) {
  const ShadingServices* s = rc.services;
  const int globalDepth = s ? s->mtl.maxDepth : 5;
  // With a global depth of 5 and an own depth of 2 the limit is 2, so level 2 is no longer traced;
  // limitDepth makes it 5 again.
  const int limit = (w.traceDepth == -1 || (s && s->mtl.limitDepth)) ? globalDepth : w.traceDepth;
  if (rc.rayLevel >= limit) return;
  if (s && !s->mtl.reflectionRefraction) return;
  if ((rc.rayFlags & rayFlagGI) && s && !s->mtl.reflectCaustics) return;
  const Vector d = rc.dir;
  NyraContext* child = rc.newSpawnContext(1, kWhite, 0x8002, -d);
  if (!child) return;
  const Vector n = rc.normal, g = rc.gnormal;
  Vector r = d - n * (2.0f * float(dot(n, d)));
  // A shading normal that mirrors the ray below the surface: mirror about the geometric normal.
  if (-float(dot(d, g)) * float(dot(r, g)) < 0.0f) r = d - g * (2.0f * float(dot(d, g)));
  // The direction differentials mirrored about the half vector.
  Vector h = r - d;
  const float hl = h.length();
  if (hl >= 1e-6f) h = h / hl;
  auto mirror = [&h](const Vector& v) { return v - h * (2.0f * float(dot(v, h))); };
  child->setRay(rc.point, r, s ? s->rayBias : ShadingServices::kRayOffset, double(1e18f));
  child->dDdx = mirror(rc.dDdx);
  child->dDdy = mirror(rc.dDdy);
  const Color filter = w.reflectionFilterTex ? w.reflectionFilterTex->getTexColor(rc).color : kWhite;
  const Color seen = child->traceCurrentRay();
  ShadeResult& res = rc.result;
  res.color = seen * filter;
  res.transparency = kBlack;
  const Color& a = child->result.alpha;
  const bool sawSomething = (a.r + a.g + a.b) / 3.0f > 1e-6f;
  // t is the alpha the caller asked for. When the alpha is affected and the ray saw nothing, it
  // stays black here, and shadeMatte may put the shadow there instead.
  res.alpha = (!w.affectAlpha || sawSomething) ? Color(t, t, t) : kBlack;
  res.alphaTransparency = kBlack;
  child->releaseContext();
}

void shadeMatte(const WrapperParams& w, MatteFragmentManager* manager, NyraContext& rc) {
  // The background along the ray; the sink takes the part of it the surface shows, below.
  RenderChannelFragment* const sink = rc.channels;
  rc.channels = nullptr;
  const Color env = rc.environment();
  rc.channels = sink;
  ShadeResult& r = rc.result;
  r.makeTransparent();
  if (sink) sink->clear(1);

  float t = 0.0f;
  if (w.mayaBackgroundCompatibility) {
    t = w.alphaContributionTex ? w.alphaContributionTex->getTexFloat(rc) : 0.0f;
    shadeMayaBackground(w, rc, t);
  } else {
    // The base's reflections and refractions, captured from its channels.
    MatteFragment capture;
    // The base writes to local targets so that its channels do not reach the caller's sink. Both
    // pointers are restored before anything else uses rc.
    FragmentList fragments(manager);
    FragmentList* const list = rc.fragmentList;
    rc.channels = &capture;
    rc.fragmentList = &fragments;
    if (w.baseMtl) w.baseMtl->shade(rc);
    rc.channels = sink;
    rc.fragmentList = list;
    // Replaces the colour the base computed by its captured reflections and refractions, while its
    // transparency and alpha stay in r.
    r.color = capture.reflection * w.reflectionAmount + capture.refraction * w.refractionAmount;
    if (rc.resultFlags & resultFlagAlphaContribution) applyAlphaContribution(r, w.alphaContribution);
    fragments.clear();
  }

  // The shadow factor: the light reaching the surface over the light it would get unshadowed.
  Color shadow = kWhite;
  if (w.shadows) {
    MatteBSDF gather;
    gather.init(rc, nullptr, 0, true);
    rc.evalLight(&gather);
    Color unshadowed = gather.unshadowedTotal(), lit = gather.lightTotal();
    if (sink) {
      // Stored before the global illumination is added, so these channels hold direct light only.
      sink->store(channelMatteLight, lit);
      sink->store(channelMatteShadow, unshadowed - lit);
      auto ratio = [](float l, float u) { return u > 1e-6f ? 1.0f - l / u : 0.0f; };
      sink->store(channelMatteShadowRatio, Color(ratio(lit.r, unshadowed.r), ratio(lit.g, unshadowed.g),
                                                 ratio(lit.b, unshadowed.b)));
    }
    if (w.giAmount > 1e-6f) {
      Color giUnshadowed, giLit;
      rc.evalMatte(giUnshadowed, giLit);
      unshadowed += giUnshadowed * w.giAmount;
      lit += giLit * w.giAmount;
    }
    float* s[3] = {&shadow.r, &shadow.g, &shadow.b};
    float* c[3] = {&r.color.r, &r.color.g, &r.color.b};
    const float u[3] = {unshadowed.r, unshadowed.g, unshadowed.b};
    const float l[3] = {lit.r, lit.g, lit.b};
    for (int k = 0; k < 3; ++k) {
      const float d = l[k] - u[k];
      if (std::fabs(d) < 1e-6f) {
        *s[k] = 1.0f;
      } else if (d > 0.0f) {
        // More light than unshadowed is no shadow: the surplus shows.
        *c[k] += d;
        *s[k] = 1.0f;
      } else {
        *s[k] = u[k] < 1e-6f ? 1.0f : l[k] / u[k];
      }
    }
  }
  Color alphaFactor = w.affectAlpha ? shadow : kWhite;
  const float b = (w.mayaBackgroundCompatibility && w.shadowBrightnessTex) ? w.shadowBrightnessTex->getTexFloat(rc)
                                                                            : w.shadowBrightness;
  const Color keep(1.0f - b, 1.0f - b, 1.0f - b);
  // Brightness fades the shadow towards none: a factor of 0.25 with b = 0.5 becomes 0.625, and b =
  // 0 gives 1. The alpha gets the same fade, but starts from white when affectAlpha is off.
  shadow = shadow * b + keep;
  alphaFactor = alphaFactor * b + keep;

  // The surface supplies the background only for its opaque part. With an environment of 0.8, a
  // shadow of 0.625 and no transparency it shows 0.5, and the tint is weighted by the remaining
  // 0.375.
  const Color opacity = clamp0(oneMinus(r.transparency));
  const Color shown = shadow * opacity;
  const Color background = env * shown;
  r.color += w.shadowTint * clamp0(oneMinus(shadow)) * opacity;

  if (w.mayaBackgroundCompatibility) {
    const Color& a = r.alpha;
    if (w.affectAlpha && (a.r + a.g + a.b) / 3.0f < 1e-6f) r.alpha = clamp0(oneMinus(alphaFactor)) * t;
  } else {
    // A shadow raises the alpha where the surface blocks it: a factor of 0.625 adds 0.375 at an
    // alpha transparency of 0 and nothing at 1.
    r.alpha += clamp0(oneMinus(alphaFactor)) * clamp0(oneMinus(r.alphaTransparency));
  }
  for (float* v : {&r.alpha.r, &r.alpha.g, &r.alpha.b}) *v = std::clamp(*v, 0.0f, 1.0f);

  // With a sink the background goes into the channels and is left out of r.color; without one it
  // is added to the colour directly.
  if (sink) {
    sink->store(channelMatteHidden, env * clamp0(oneMinus(shown)));
    sink->store(channelMatteBackground, background);
    sink->store(channelBackground, background);
  } else {
    r.color += background;
  }
}

}  // namespace nyra_MtlWrapper
