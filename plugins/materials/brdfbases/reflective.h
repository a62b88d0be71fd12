// The plug-in bases of reflective BRDFs, each adding a block of parameters and members over the
// pooled BSDF base:
//   BRDFReflectiveBase<T>            colour, transparency, cutoff, back side, tracing, depth, exit
//                                    colour, dim distance
//   BRDFGlossyReflectiveBase<T>      glossiness, subdivisions, glossy rays as GI, soft edge, the
//                                    interpolation-map settings; a sampler id per render
//   BRDFAnisoGlossyReflectiveBase<T> anisotropy, its UVW generator and rotation, dark-edge fix
// A plug-in declares the blocks of its layer with reflectiveParameters, glossyParameters or
// anisoParameters in its parameters(), or writes a table of its own over the same members.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfbases/blinn.h"
#include "plugins/materials/brdfbases/glossy_reflective.h"
#include "plugins/materials/brdfbases/interpolation_map.h"
#include "plugins/materials/brdfbases/reflective_source.h"
#include "plugins/materials/brdfbases/texture_blend.h"
#include "sdk/interfaces/textures.h"

namespace NUtils {

template <class T>
class BRDFReflectiveBase : public SimpleBSDF<T> {
 public:
  explicit BRDFReflectiveBase(NyraPluginDesc* desc) : SimpleBSDF<T>(desc) {}

  template <class D>
  static void reflectiveParameters(ParamTable<D>& p) {
    using B = BRDFReflectiveBase;
    p.addParamColor("color", &B::color, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("color_tex", &B::colorTex, -1);
    p.addParamFloat("color_tex_mult", &B::colorTexMult, 1.0f, -1);
    p.addParamColor("transparency", &B::transparency, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamTexture("transparency_tex", &B::transparencyTex, -1);
    p.addParamFloat("transparency_tex_mult", &B::transparencyTexMult, 1.0f, -1);
    p.addParamFloat("cutoff", &B::cutoff, 0.01f, -1);
    p.addParamBool("back_side", &B::backSide, false, -1);
    p.addParamBool("trace_reflections", &B::traceReflections, true, -1);
    p.addParamInt("trace_depth", &B::traceDepth, -1, -1,
                  "The maximum reflection depth (-1 is controlled by the global options)");
    p.addParamTexture("reflect_exit_color", &B::exitColorTex, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1,
                      "The color to use when the maximum depth is reached");
    p.addParamFloat("reflect_dim_distance", &B::dimDistance, 1e18f, -1,
                    "How much to dim reflection as length of rays increases");
    p.addParamBool("reflect_dim_distance_on", &B::dimOn, false, -1, "True to enable dim distance");
    p.addParamFloat("reflect_dim_distance_falloff", &B::dimFalloff, 0.0f, -1, "Fall off for the dim distance");
  }

  // The reflective parameters at rc's shading point, textures applied: the colour skips its
  // texture on shadow rays and, with `gamma`, follows linear workflow; the transparency is
  // blended for every ray.
  void reflectiveInputs(const NyraContext& rc, bool gamma, ReflectiveInputs& in) const {
    const bool shadow = (rc.rayFlags & rayFlagShadow) != 0;
    in.color = shadow ? color : blendTextureColor(rc, color, colorTex, colorTexMult);
    if (gamma) in.color = linearWorkflowColor(rc, in.color);
    in.transparency = blendTextureColor(rc, transparency, transparencyTex, transparencyTexMult);
    in.exitColor = exitColorTex ? exitColorTex->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f);
    in.cutoff = cutoff;
    in.traceReflections = traceReflections;
    in.traceDepth = traceDepth;
    in.backSide = backSide;
    in.dimOn = dimOn;
    in.dimDistance = dimDistance;
    in.dimFalloff = dimFalloff;
  }

  // What the shader text is written from.
  ReflectiveSourceValues sourceValues() {
    ReflectiveSourceValues v;
    v.name = this->getName();
    v.id = uint32_t(this->getInstanceID());
    v.color = color;
    v.transparency = transparency;
    v.colorTex = colorTex;
    v.transparencyTex = transparencyTex;
    v.transparencyTexMult = transparencyTexMult;
    v.traceDepth = traceDepth;
    return v;
  }

  Color color{1.0f, 1.0f, 1.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  TextureInterface* colorTex = nullptr;
  TextureInterface* transparencyTex = nullptr;
  TextureInterface* exitColorTex = nullptr;
  float colorTexMult = 1.0f;
  float transparencyTexMult = 1.0f;
  float cutoff = 0.01f;
  int backSide = 0;
  int traceReflections = 1;
  int traceDepth = -1;
  float dimDistance = 1e18f;
  float dimFalloff = 0.0f;
  int dimOn = 0;
};

template <class T>
class BRDFGlossyReflectiveBase : public BRDFReflectiveBase<T> {
 public:
  explicit BRDFGlossyReflectiveBase(NyraPluginDesc* desc) : BRDFReflectiveBase<T>(desc) {}

  template <class D>
  static void glossyParameters(ParamTable<D>& p) {
    using B = BRDFGlossyReflectiveBase;
    BRDFReflectiveBase<T>::reflectiveParameters(p);
    p.addParamFloat("hilightGlossiness", &B::hilightGlossiness, 0.8f, -1);
    p.addParamTextureFloat("hilightGlossiness_tex", &B::hilightTex, -1);
    p.addParamFloat("hilightGlossiness_tex_mult", &B::hilightTexMult, 1.0f, -1);
    p.addParamFloat("reflectionGlossiness", &B::reflectionGlossiness, 0.8f, -1);
    p.addParamTextureFloat("reflectionGlossiness_tex", &B::reflectionTex, -1);
    p.addParamFloat("reflectionGlossiness_tex_mult", &B::reflectionTexMult, 1.0f, -1);
    p.addParamInt("subdivs", &B::subdivs, 8, -1);
    p.addParamInt("glossyAsGI", &B::glossyAsGI, 1, -1,
                  "Determines if the glossy rays are treated by Nyra as GI rays: 0 - never; 1 - only for rays that "
                  "are already marked as GI rays; 2 - always");
    p.addParamFloat("soften_edge", &B::softenEdge, 0.0f, -1, "Soften edge of the BRDF at light/shadow transition");
    p.addParamInt("interpolation_on", &B::interpolationOn, 0, -1);
    p.addParamInt("imap_min_rate", &B::imapMinRate, -1, -1);
    p.addParamInt("imap_max_rate", &B::imapMaxRate, 1, -1);
    p.addParamFloat("imap_color_thresh", &B::imapColorThresh, 0.25f, -1);
    p.addParamFloat("imap_norm_thresh", &B::imapNormThresh, 0.4f, -1);
    p.addParamInt("imap_samples", &B::imapSamples, 20, -1);
  }

  // The pools, a new sampler id for the render; the map decision is taken again.
  void renderBegin(NyraRenderer* renderer) override {
    SimpleBSDF<T>::renderBegin(renderer);
    ShadingServices* services = getShadingServices(renderer);
    samplerID = (services && services->dmcSampler) ? services->dmcSampler->newSamplerId() : 0;
    mapRegistered = 0;
    // A render that registers nothing must not look up an earlier render's index.
    refIMap.mapIndex = -1;
    subdivsNotice.reset();
  }
  void renderEnd(NyraRenderer* renderer) override {
    SimpleBSDF<T>::renderEnd(renderer);
    mapRegistered = 0;
  }
  // The core refreshes the parameters (a clamped run of the subdivs is said); the
  // interpolation-map decision is taken at the first frame: a map with reflections traced,
  // interpolation on, some glossiness (a texture or a value below 0.999999) and the global
  // reflections and refractions on.
  void frameBegin(NyraRenderer* renderer) override {
    SimpleBSDF<T>::frameBegin(renderer);
    subdivsNotice.check(renderer, this, "subdivs", subdivs);
    if (mapRegistered) return;
    mapRegistered = 1;
    ShadingServices* services = getShadingServices(renderer);
    const int globalOn = services ? services->mtl.reflectionRefraction : 1;
    const bool glossy = hilightTex || reflectionTex || reflectionGlossiness < 0.999999f || hilightGlossiness < 0.999999f;
    if (this->traceReflections && interpolationOn && glossy && globalOn)
      refIMap.registerWith(renderer, "Registering reflection interpolation map for BRDFGlossyReflectiveBase\n");
  }

  // ... and the glossy ones: the two glossinesses skip their textures on shadow rays, glossy
  // effects off make the reflection a mirror.
  GlossyReflectiveInputs glossyInputs(const NyraContext& rc, bool gamma) const {
    static const ShadingServices::MaterialOptions defaults;
    const ShadingServices::MaterialOptions& mtl = rc.services ? rc.services->mtl : defaults;
    const bool shadow = (rc.rayFlags & rayFlagShadow) != 0;
    GlossyReflectiveInputs in;
    this->reflectiveInputs(rc, gamma, in);
    if (!mtl.glossy)
      in.reflectionGlossiness = 1.0f;
    else
      in.reflectionGlossiness =
          shadow ? reflectionGlossiness : blendTextureFloat(rc, reflectionGlossiness, reflectionTex, reflectionTexMult);
    in.hilightGlossiness =
        shadow ? hilightGlossiness : blendTextureFloat(rc, hilightGlossiness, hilightTex, hilightTexMult);
    in.subdivs = subdivs;
    in.softenEdge = softenEdge;
    in.glossyAsGI = glossyAsGI;
    in.samplerID = samplerID;
    in.interpolationMap = refIMap.mapFor(rc);
    return in;
  }

  ReflectiveSourceValues sourceValues() {
    ReflectiveSourceValues v = BRDFReflectiveBase<T>::sourceValues();
    v.hilightGlossiness = hilightGlossiness;
    v.reflectionGlossiness = reflectionGlossiness;
    v.hilightTex = hilightTex;
    v.reflectionTex = reflectionTex;
    v.hilightTexMult = hilightTexMult;
    v.reflectionTexMult = reflectionTexMult;
    return v;
  }

  float hilightGlossiness = 0.8f;
  float reflectionGlossiness = 0.8f;
  int subdivs = 8;
  SubdivsNotice subdivsNotice;
  float softenEdge = 0.0f;
  int glossyAsGI = 1;
  TextureFloatInterface* hilightTex = nullptr;
  TextureFloatInterface* reflectionTex = nullptr;
  float hilightTexMult = 1.0f;
  float reflectionTexMult = 1.0f;
  int samplerID = 0;
  unsigned char mapRegistered = 0;
  int interpolationOn = 0;
  int imapMinRate = -1;
  int imapMaxRate = 1;
  int imapSamples = 20;
  float imapColorThresh = 0.25f;
  float imapNormThresh = 0.4f;
  // The map's owner; its index is -1 until registered and again at every render begin.
  RefIMap<BRDFGlossyReflectiveBase> refIMap{this};
};

template <class T>
class BRDFAnisoGlossyReflectiveBase : public BRDFGlossyReflectiveBase<T> {
 public:
  explicit BRDFAnisoGlossyReflectiveBase(NyraPluginDesc* desc) : BRDFGlossyReflectiveBase<T>(desc) {}

  template <class D>
  static void anisoParameters(ParamTable<D>& p) {
    using B = BRDFAnisoGlossyReflectiveBase;
    BRDFGlossyReflectiveBase<T>::glossyParameters(p);
    p.addParamTextureFloat("anisotropy", &B::anisotropyTex, -1, "Reflection anisotropy in the range (-1, 1)");
    p.addParamPlugin("anisotropy_uvwgen", &B::uvwgenPlugin, EXT_UVWGEN, -1);
    p.addParamTextureFloat("anisotropy_rotation", &B::rotationTex, -1, "Anisotropy rotation in the range [0, 1]");
    p.addParamBool("fix_dark_edges", &B::fixDarkEdges, true, -1,
                   "true to fix dark edges with glossy reflections; only set this to false for compatibility with "
                   "older versions");
  }

  // The glossy layer's frame set-up, then the UVW generator of the anisotropy axes.
  void frameBegin(NyraRenderer* renderer) override {
    BRDFGlossyReflectiveBase<T>::frameBegin(renderer);
    uvwgen = uvwgenPlugin ? static_cast<UVWGenInterface*>(uvwgenPlugin->newInterface(EXT_UVWGEN)) : nullptr;
  }

  // Sets the anisotropy of a Blinn or Ward sampler at rc: the textures' values (0 without them;
  // with `onShadowRays` false, 0 on shadow rays too), the rotation in radians.
  void setAnisotropy(const NyraContext& rc, bool onShadowRays, BlinnBSDF& s) const {
    const bool look = onShadowRays || (rc.rayFlags & rayFlagShadow) == 0;
    const float a = (look && anisotropyTex) ? anisotropyTex->getTexFloat(rc) : 0.0f;
    const float r = (look && rotationTex) ? rotationTex->getTexFloat(rc) * 6.2831855f : 0.0f;
    s.setAnisotropy(a, r, uvwgen, fixDarkEdges);
  }

  TextureFloatInterface* anisotropyTex = nullptr;
  TextureFloatInterface* rotationTex = nullptr;
  PluginBase* uvwgenPlugin = nullptr;
  UVWGenInterface* uvwgen = nullptr;
  int fixDarkEdges = 1;
};

}  // namespace NUtils
