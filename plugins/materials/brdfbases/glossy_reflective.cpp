/*
 * Turns the evaluated parameters of a shading point into a reflection: highlights from lights, a
 * child context for reflected rays, and the final colour and transparency. initGlossy must run
 * first at each point, since the other methods read the fields it sets. getNewContext then spawns
 * the child, setupContext aims it and adjustLightColor may blend its result, with childContext
 * linking the first and last. traceForward chooses between the depth-limit result, an
 * interpolation map lookup and the base class's sampling.
 */
#include "plugins/materials/brdfbases/glossy_reflective.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/interpolation_map.h"
#include "plugins/materials/brdfbases/shading_maths.h"

namespace NUtils {

namespace {

// getNewContext sets this bit on child rays and eval tests it on the ray being shaded, so a hit by
// such a child adds no highlight through eval.
constexpr int kRayNoHighlights = 0x200;

double rayBias(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

}  // namespace

void reflectiveColors(const ReflectiveInputs& in, Color& reflectionColor, Color& transparency) {
  // Clamped first because the colour is scaled by what it leaves: a green of 0.5 at transparency
  // 0.5 becomes 0.25.
  transparency = clamp01(in.transparency);
  reflectionColor = clamp01(in.color * oneMinusClamped(transparency));
}

const ShadingServices::MaterialOptions& materialOptions(const NyraContext& rc) {
  static const ShadingServices::MaterialOptions defaults;
  return rc.services ? rc.services->mtl : defaults;
}

BRDFSampler* reflectiveSide(BRDFSampler* self, int answerBySide, int contextBackSide, BSDFSide side) {
  if (answerBySide == 1) {
    if (side == bsdfSideFront) return contextBackSide ? nullptr : self;
    return contextBackSide ? self : nullptr;
  }
  return side == bsdfSideBack ? nullptr : self;
}

void finishAtDepthLimit(NyraContext& rc, BRDFSampler& brdf, const Color& transparency, const Color& reflectionColor,
                        const Color& exitColor) {
  rc.result.transparency = transparency;
  // The map path of traceForward passes its lookup as exitColor, so the reflection colour is
  // applied to it here.
  rc.result.color = reflectionColor * exitColor;
  rc.result.alpha = oneMinusClamped(transparency);
  rc.result.alphaTransparency = transparency;
  if (RenderChannelsInfo* info = brdf.getRenderChannels())
    writeRenderChannels(rc, info->reflection, rc.result.color, reflectionColor, exitColor);
}

Color dimDistanceBlend(NyraContext* child, float dimDistance, float dimFalloff, const Color& c) {
  if (!child || !child->hasHit) return c;
  const double d = dimDistance;
  const double f = double(dimFalloff) * d;
  const double hit = child->hitDistance;
  // With distance 10 and falloff 0.2, f is 2 and the blend starts at 8; a hit at 9 gives k = 0.5.
  // A tiny f returns early, before the division.
  if (!(f > 1e-6) || !(hit > d - f)) return c;
  // Has to run before the return, which reads the environment from child->result.color.
  child->environment();
  const float k = float((d - hit) / f);
  return c * k + (child->result.color * child->filter) * (1.0f - k);
}

int reflectionDepthLimit(const NyraContext& rc, int traceDepth) {
  const ShadingServices::MaterialOptions& mtl = materialOptions(rc);
  // A traceDepth of 2 gives 2, but with limitDepth on and a global maxDepth of 7 it gives 7.
  return (traceDepth == -1 || mtl.limitDepth) ? mtl.maxDepth : traceDepth;
}

void GlossyReflectiveBRDF::initGlossy(const NyraContext& rc, const GlossyReflectiveInputs& in, int flags) {
  const ShadingServices::MaterialOptions& mtl = materialOptions(rc);
  reflectiveColors(in, reflectionColor, transparency);
  // Comes after reflectiveColors, so reflectionColor still reflects the given transparency and
  // highlights keep their strength while light from beneath passes undimmed.
  if (in.traceReflections == 0 || in.traceReflections == 2) transparency = Color(1.0f, 1.0f, 1.0f);
  if (rc.rayFlags & rayFlagCaustics) reflectionColor *= getCausticsMultiplier(rc);
  exitColor = in.exitColor;
  contextBackSide = rc.backSide;
  answerBySide = (flags & 1) ? 0 : 1;
  traceReflections = in.traceReflections;
  numSamples = SampleRuns::of(rc).subdivsSamples(in.subdivs);
  softenEdge = in.softenEdge;
  cutoff = in.cutoff;
  glossyAsGI = in.glossyAsGI;
  samplerID = in.samplerID;
  childContext = nullptr;
  edgeLimit = 0.0f;
  maxDepth = reflectionDepthLimit(rc, in.traceDepth);
  // Needs maxDepth and contextBackSide from above. It suppresses highlights in eval as well as
  // reflected rays.
  noTrace = (rc.rayLevel >= maxDepth || !mtl.reflectionRefraction || (contextBackSide && !in.backSide) ||
             ((rc.rayFlags & rayFlagGI) && !mtl.reflectCaustics))
                ? 1
                : 0;
  // Set on every point, traced or not, so that nothing of an earlier point stays in a reused
  // sampler. The core's normals face the ray on either side.
  hilightExponent = convertGlossiness(in.hilightGlossiness);
  reflectionExponent = convertGlossiness(in.reflectionGlossiness);
  normal = rc.normal;
  geomNormal = rc.gnormal;
  setupLobe(rc);
  dimOn = in.dimOn ? 1 : 0;
  dimDistance = dimOn ? in.dimDistance : 1e18f;
  dimFalloff = dimOn ? in.dimFalloff : 0.0f;
  interpolationMap = in.interpolationMap;
}

Color GlossyReflectiveBRDF::getDiffuseColor(Color& lightMult) {
  if (numSamples > 0) lightMult *= transparency;
  return Color(0.0f, 0.0f, 0.0f);
}

Color GlossyReflectiveBRDF::getLightMult(Color& lightMult) {
  // Taken before lightMult is dimmed: reflectionColor already allows for the transparency, which
  // would otherwise count twice.
  const Color r = noTrace ? Color(0.0f, 0.0f, 0.0f) : lightMult * reflectionColor;
  if (numSamples > 0) lightMult *= transparency;
  return r;
}

Color GlossyReflectiveBRDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                                 float probLight, int flags) {
  Color result(0.0f, 0.0f, 0.0f);
  if (!noTrace && hilightExponent >= 0.0f && (flags & 2) && !(rc.rayFlags & kRayNoHighlights)) {
    float k = highlightValue(rc, dir);
    k = misWeighted(k, probLight) * 0.5f;
    // Uses lightColor before it is dimmed below for whatever lies under this layer.
    result = reflectionColor * lightColor * k;
  }
  if (numSamples > 0) {
    lightColor *= transparency;
    origLightColor *= transparency;
  }
  return result;
}

// A mirror reports 0 here, yet getNewContext tests the numSamples field instead, so it still gets
// its single child.
int GlossyReflectiveBRDF::getNumSamples(const NyraContext& rc, int) {
  // The prepass samples only through the map.
  if ((rc.passKind == 3 && !interpolationMap) || (rc.rayFlags & rayFlagCaustics) || reflectionExponent < 0.0f) return 0;
  return numSamples;
}

NyraContext* GlossyReflectiveBRDF::getNewContext(const NyraContext& rc, int& id, int) {
  if (traceReflections != 1 || noTrace || numSamples == 0) return nullptr;
  // The ray's accumulated weight counts too, so a reflection deep in a path is dropped sooner than
  // the same one seen directly.
  if (!(cutoff < (reflectionColor * rc.rayWeight).intensity())) return nullptr;
  int flags = 0x9002;
  if (glossyAsGI != 0) {
    // Mode 1 adds bit 0x10 only when giDepth is above 0; mode 2 adds it at any depth.
    flags = (glossyAsGI == 2 || rc.giDepth > 0) ? 0x9012 : 0x9002;
    if (!materialOptions(rc).reflectCaustics) flags |= kRayNoHighlights;
  }
  // Kept for adjustLightColor but not released by this class, so the pointer must be cleared once
  // the child is given back.
  childContext = rc.newSpawnContext(spawnKind(), reflectionColor, flags, spawnAxis());
  if (!childContext) return nullptr;
  childContext->tmin = rayBias(rc);
  childContext->tmax = dimOn ? double(dimDistance) : 1e18;
  id = samplerID;
  edgeLimit = std::min(float(std::fabs(dot(rc.viewDir, rc.gnormal))), softenEdge);
  return childContext;
}

float GlossyReflectiveBRDF::setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  if (reflectionExponent < 0.0f) {
    const Vector v = rc.viewDir;
    Vector d = v - normal * float(2.0 * dot(v, normal));
    // A negative product means d continues to the far side of the surface, as a strongly bumped
    // normal can cause. Using both dot products makes the test independent of which way geomNormal
    // points.
    if (-dot(v, geomNormal) * dot(d, geomNormal) < 0.0) d = v - geomNormal * float(2.0 * dot(v, geomNormal));
    setReflectDerivs(rc, nrc, d, 0, 1e18f);
    nrc.setRay(rc.point, d, rayBias(rc), dimOn ? double(dimDistance) : 1e18);
    nrc.rayProb = 1e18f;
    return 1.0f;
  }
  const float w = sampleLobe(rc, nrc, uc);
  if (w > 0.0f && dimOn) {
    const float u = getDMCParam(nrc, 2);
    // Varies the ray length per sample so that the fade comes from averaging: distance 10, falloff
    // 0.2 and u = 0.5 end the ray at 9.
    nrc.tmax = double((1.0f - dimFalloff * u) * dimDistance);
  }
  return w;
}

Color GlossyReflectiveBRDF::adjustLightColor(const NyraContext&, const Color& c) {
  // Lobe samples with a positive exponent already fade through their tmax in setupContext, so
  // blending them again would dim twice.
  if (!(reflectionExponent <= 0.0f) || !dimOn) return c;
  return dimDistanceBlend(childContext, dimDistance, dimFalloff, c);
}

RenderChannelsInfo* GlossyReflectiveBRDF::getRenderChannels() { return reflectChannels(); }

void GlossyReflectiveBRDF::traceForward(NyraContext& rc, int doDiffuse) {
  if (traceReflections && rc.rayLevel >= maxDepth) {
    finishAtDepthLimit(rc, *this, getTransparency(rc), reflectionColor, exitColor);
    return;
  }
  if (interpolationMap) {
    GlossyIrrIntegrator<GlossyReflectiveBRDF> integrator(this, doDiffuse, reflectionColor, getNumSamples(rc, doDiffuse));
    Color r = interpolationMap->lookup(rc, &integrator, reflectionExponent, &reflectionColor, 0);
    // The integrator has given its child back.
    childContext = nullptr;
    // childContext is null by now, so the dim-distance blend returns r unchanged.
    r = adjustLightColor(rc, r);
    finishAtDepthLimit(rc, *this, getTransparency(rc), reflectionColor, r);
    return;
  }
  BRDFSampler::traceForward(rc, doDiffuse);
  // The core has given the child back.
  childContext = nullptr;
}

BRDFSampler* GlossyReflectiveBRDF::getBRDF(BSDFSide side) {
  return reflectiveSide(this, answerBySide, contextBackSide, side);
}

}  // namespace NUtils
