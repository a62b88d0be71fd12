/*
 * Sets up the three layers of the complex material for one hit: glossy specular at index 0,
 * diffuse at 1 and subsurface at 2. Textures are evaluated here once, and each layer gets its
 * colour and what it lets through. The subsurface layer keeps a pointer to the plug-in's sss,
 * whose tables frameBegin must have filled before.
 */
#include "plugins/materials/brdfsss2/sss2_plugins.h"

#include "plugins/materials/brdfbases/glossy_reflective.h"

namespace nyra_BRDFSSS2 {

void BRDFSSS2Complex::initBSDF(const NyraContext& crc, Element* e, int flags) {
  NyraContext& rc = const_cast<NyraContext&>(crc);
  const Color O = colourAt(rc, overallColor, Color(1.0f, 1.0f, 1.0f));
  const Color R = O * colourAt(rc, subSurfaceColor, Color(1.0f, 1.0f, 1.0f));
  const Color radius = colourAt(rc, scatterRadius, Color(0.5f, 0.5f, 0.5f)) * valueAt(rc, scatterRadiusMult, 2.0f);
  // Only mode 3 hands over the volume. sss.mode is 2 for both modes 2 and 3, so this pointer is
  // what tells them apart later.
  e->subsurfaceLayer.init(rc, &sss, R, radius, unitsFactor, prepassRate, singleScatter == 3 ? &volume : nullptr);

  const float a = std::clamp(valueAt(rc, diffuseAmount, 0.0f), 0.0f, 1.0f);
  // A diffuse amount of 0.3 lets 0.7 through to the subsurface layer; the clamp keeps this share
  // from going negative.
  const Color diffuseThrough(1.0f - a, 1.0f - a, 1.0f - a);
  e->diffuseLayer.init(rc, O * colourAt(rc, diffuseColor, Color(0.5f, 0.5f, 0.5f)), diffuseThrough, 0.0f,
                       (flags & 1) ? 0 : 1, 1);

  const float F = sssFresnelWeight(rc.dir, e->diffuseLayer.getDiffuseNormal(rc), ior) * valueAt(rc, specularAmount, 1.0f);
  GlossyReflectiveInputs in;
  in.color = colourAt(rc, specularColor, Color(1.0f, 1.0f, 1.0f));
  // The specular layer passes on what it does not reflect: F = 0.04 leaves 0.96 for the layers
  // below.
  in.transparency = Color(1.0f - F, 1.0f - F, 1.0f - F);
  in.exitColor = Color(0.0f, 0.0f, 0.0f);
  in.cutoff = cutoffThreshold;
  in.traceReflections = traceReflections ? 1 : 2;
  in.traceDepth = reflectionDepth;
  in.backSide = 1;
  in.reflectionGlossiness = in.hilightGlossiness = valueAt(rc, specularGlossiness, 0.6f);
  in.subdivs = specularSubdivs;
  in.softenEdge = 0.0f;
  in.glossyAsGI = 1;
  in.samplerID = kSpecularSamplerID;
  e->specularLayer.initGlossy(rc, in, flags & 1);

  // The layers are opaque as layers: what the specular and diffuse layers' own transparencies let
  // through lights the layers below.
  e->setNumBSDFs(rc, 3, 0);
  e->setRenderChannels(&channelTable);
  e->setTransparency(Color(0.0f, 0.0f, 0.0f));
  e->setBSDF(0, static_cast<BSDFSampler*>(&e->specularLayer), Color(0.0f, 0.0f, 0.0f), 0);
  e->setBSDF(1, static_cast<BSDFSampler*>(&e->diffuseLayer), Color(0.0f, 0.0f, 0.0f), 0);
  e->setBSDF(2, static_cast<BSDFSampler*>(&e->subsurfaceLayer), Color(0.0f, 0.0f, 0.0f), 0);
}

}  // namespace nyra_BRDFSSS2
