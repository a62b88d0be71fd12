/*
 * Reflects one mirror ray, or the exit colour where the depth limit stops it, and filters what
 * passes to the layers below. init settles everything for a shading point, including noTrace, so
 * it must run before the other calls. getNewContext then hands out the child and keeps it in
 * childContext, setupContext aims it, and adjustLightColor reads the same child to blend by dim
 * distance.
 */
#include "plugins/materials/brdfbases/mirror.h"

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/shading_maths.h"

namespace NUtils {

void MirrorBRDF::init(const NyraContext& rc, const ReflectiveInputs& in, int flags) {
  const ShadingServices::MaterialOptions& mtl = materialOptions(rc);
  reflectiveColors(in, reflectionColor, transparency);
  if (!in.traceReflections) transparency = Color(1.0f, 1.0f, 1.0f);
  // Comes before the cutoff test below, so a caustic ray dimmed by the multiplier can fall under
  // the cutoff and not be traced.
  if (rc.rayFlags & rayFlagCaustics) reflectionColor *= getCausticsMultiplier(rc);
  contextBackSide = rc.backSide;
  answerBySide = (flags & 1) ? 0 : 1;
  traceReflections = in.traceReflections;
  maxDepth = reflectionDepthLimit(rc, in.traceDepth);
  const bool hiddenBackSide = contextBackSide && !in.backSide;
  noTrace = (hiddenBackSide || maxDepth <= rc.rayLevel || !mtl.reflectionRefraction ||
             (reflectionColor * rc.rayWeight).intensity() <= in.cutoff ||
             ((rc.rayFlags & rayFlagGI) && !mtl.reflectCaustics))
                ? 1
                : 0;
  // A hidden back side reflects nothing, so the layers below must get all the light; the other
  // reasons for noTrace keep the filter.
  if (noTrace && hiddenBackSide) transparency = Color(1.0f, 1.0f, 1.0f);
  dimOn = in.dimOn ? 1 : 0;
  dimDistance = dimOn ? in.dimDistance : 1e18f;
  dimFalloff = dimOn ? in.dimFalloff : 0.0f;
  childContext = nullptr;
  exitColor = in.exitColor;
}

Color MirrorBRDF::getDiffuseColor(Color& lightMult) {
  lightMult *= transparency;
  return Color(0.0f, 0.0f, 0.0f);
}

Color MirrorBRDF::eval(const NyraContext&, const Vector&, Color& lightColor, Color& origLightColor, float, int) {
  lightColor *= transparency;
  origLightColor *= transparency;
  return Color(0.0f, 0.0f, 0.0f);
}

void MirrorBRDF::traceForward(NyraContext& rc, int doDiffuse) {
  // With reflections off the base call is harmless at any depth: getNewContext returns null, and
  // no exit colour is written.
  if (!traceReflections || rc.rayLevel < maxDepth) {
    BRDFSampler::traceForward(rc, doDiffuse);
    // The core has given the child back.
    childContext = nullptr;
    return;
  }
  finishAtDepthLimit(rc, *this, getTransparency(rc), reflectionColor, exitColor);
}

NyraContext* MirrorBRDF::getNewContext(const NyraContext& rc, int&, int) {
  if (!traceReflections || noTrace) return nullptr;
  childContext = rc.newSpawnContext(1, reflectionColor, 0x8002, -rc.viewDir);
  return childContext;
}

float MirrorBRDF::setupContext(const NyraContext& rc, NyraContext& nrc, float, int) {
  const Vector r = mirrorReflection(rc.viewDir, rc.normal, rc.gnormal);
  setReflectDerivs(rc, nrc, r, 0, 1e18f);
  // The ray ends at the dim distance, so geometry beyond it counts as a miss.
  nrc.setRay(rc.point, r, rc.services ? rc.services->rayBias : 1e-4, dimOn ? double(dimDistance) : 1e18);
  return 1.0f;
}

Color MirrorBRDF::adjustLightColor(const NyraContext&, const Color& c) {
  return dimOn ? dimDistanceBlend(childContext, dimDistance, dimFalloff, c) : c;
}

RenderChannelsInfo* MirrorBRDF::getRenderChannels() { return reflectChannels(); }

}  // namespace NUtils
