// The subsurface BRDF plug-ins: BRDFSSS2 (the dipole BSDF alone) and BRDFSSS2Complex (specular
// and diffuse layers over it, with the subsurface volume of single-scatter mode 3). The library
// lists them (brdfsss2.cpp); the tests build them directly.
#pragma once

#include <algorithm>

#include "core/records.h"
#include "core/render_channels.h"
#include "core/renderer.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfsss2/sss_bsdf.h"
#include "sdk/interfaces/textures.h"
#include "sdk/utils/table.h"

namespace nyra_BRDFSSS2 {
using namespace NUtils;

// The fallback stands in when no texture is connected; a connected one is evaluated at rc, so the
// result can vary from hit to hit.
inline Color colourAt(const NyraContext& rc, TextureInterface* t, const Color& fallback) {
  return t ? t->getTexColor(rc).color : fallback;
}
inline float valueAt(const NyraContext& rc, TextureFloatInterface* t, float fallback) {
  return t ? t->getTexFloat(rc) : fallback;
}

// The units factor of the renderer's sequence and scale.
inline float unitsFactorOf(NyraRenderer* renderer, float scale) {
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  // Without a renderer or sequence the units pointer stays null and is passed on as such, together
  // with the scale.
  auto* units = sequence ? static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO)) : nullptr;
  return sssUnitsFactor(units, scale);
}

// The rows both types share: the map's and the medium's first four, the radius and its
// multiplier, the three scattering switches.
template <class T>
void leadingRows(ParamTable<T>& p) {
  // The rows bind by member pointer, so a type that uses these helpers must declare members with
  // exactly these names.
  p.addParamInt("prepass_rate", &T::prepassRate, -1, -1, "Sampling density for the illumination map");
  p.addParamFloat("interpolation_accuracy", &T::interpolationAccuracy, 1.0f, -1,
                  "Interpolation accuracy for the illumination map; normally 1.0 is fine.");
  p.addParamFloat("scale", &T::scale, 1.0f, -1,
                  "Values below 1.0 will make the object look as if it is bigger. Values above 1.0 will make it "
                  "look as if it is smaller");
  p.addParamFloat("ior", &T::ior, 1.5f, -1);
}
template <class T>
void radiusRows(ParamTable<T>& p) {
  p.addParamTexture("scatter_radius", &T::scatterRadius, AColor(0.92f, 0.52f, 0.175f, 1.0f), -1,
                    "This is measured in centimeters");
  p.addParamTextureFloat("scatter_radius_mult", &T::scatterRadiusMult, 2.0f, -1,
                         "The scatter radius will be multiplied by this number");
}
template <class T>
void scatterRows(ParamTable<T>& p) {
  p.addParamBool("front_scatter", &T::frontScatter, true, -1);
  p.addParamBool("back_scatter", &T::backScatter, true, -1);
  p.addParamBool("scatter_gi", &T::scatterGI, false, -1);
}

// Shares one SSSParams among its hits: renderBegin registers it as the owner of an irradiance map,
// frameBegin fills its settings and tables, and initBSDF hands its address to the BSDF of the hit.
class BRDFSSS2 : public SimpleBSDF<FastSSS2BSDF> {
 public:
  static constexpr const char* typeName = "BRDFSSS2";
  static constexpr PluginID pluginID = 2008100201;
  static constexpr InterfaceID mainInterface = EXT_BSDF;

  using T = BRDFSSS2;
  static void parameters(ParamTable<T>& p) {
    leadingRows(p);
    p.addParamTexture("diffuse_reflectance", &T::diffuseReflectance, AColor(0.81f, 0.81f, 0.69f, 1.0f), -1);
    radiusRows(p);
    p.addParamInt("subdivs", &T::subdivs, 8, -1);
    p.addParamFloat("phase_function", &T::phaseFunction, 0.0f, -1);
    p.addParamInt("single_scatter", &T::singleScatter, 1, -1);
    scatterRows(p);
    p.addParamFloat("prepass_lod_threshold", &T::lodThreshold, 4.0f, -1);
    p.addParamFloat("prepass_blur", &T::prepassBlur, 1.2f, -1);
  }

  // Binding ties the table's rows to this object's members, so it belongs in the constructor,
  // before any value is read.
  explicit BRDFSSS2(NyraPluginDesc* desc) : SimpleBSDF<FastSSS2BSDF>(desc) { bindParameters(this); }
  ~BRDFSSS2() override { sss.tree.clear(); }

  void renderBegin(NyraRenderer* renderer) override {
    SimpleBSDF<FastSSS2BSDF>::renderBegin(renderer);
    subdivsNotice.reset();
    // The parameters are cached for time 0 before the scatter switches are read to decide on the
    // map.
    if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // A negative index means no map, and prepassIrradiance then returns black. Resetting it also
    // drops the index of an earlier render.
    sss.mapIndex = -1;
    sss.tree.clear();
    // With both scatter directions off no map is needed, so none is registered and the tree stays
    // empty.
    if ((frontScatter || backScatter) && renderer) sss.mapIndex = renderer->registerIrradianceMap(&sss);
  }

  // Copies the frame's parameter values into sss, where the hits read them. The order matters at
  // the end: the tables need unitsFactor and sss.mode, so both are set before compute.
  void frameBegin(NyraRenderer* renderer) override {
    SimpleBSDF<FastSSS2BSDF>::frameBegin(renderer);
    subdivsNotice.check(renderer, this, "subdivs", subdivs);
    if (frontScatter) {
      sss.rate = prepassRate;
      sss.threads = getRenderThreadCount(renderer);
      sss.accuracy = interpolationAccuracy;
    }
    sss.ior = ior;
    sss.subdivs = subdivs;
    sss.g = phaseFunction;
    sss.mode = singleScatter;
    sss.front = frontScatter;
    sss.back = backScatter;
    sss.scatterGI = scatterGI;
    sss.lodThreshold = lodThreshold;
    sss.blur = prepassBlur;
    unitsFactor = unitsFactorOf(renderer, scale);
    sss.tables.compute(unitsFactor, ior, phaseFunction, sss.mode);
  }

  void initBSDF(const NyraContext& rc, Element* e, int) override {
    const Color R = colourAt(rc, diffuseReflectance, Color(0.81f, 0.81f, 0.69f));
    const Color radius = colourAt(rc, scatterRadius, Color(0.92f, 0.52f, 0.175f)) * valueAt(rc, scatterRadiusMult, 1.0f);
    // The null volume means that single-scatter mode 2 is sampled along the refracted ray in the
    // BSDF itself, not by tracing through a volume.
    e->init(rc, &sss, R, radius, unitsFactor, prepassRate, nullptr);
  }

  int prepassRate = -1;
  float interpolationAccuracy = 1.0f, scale = 1.0f, ior = 1.5f;
  TextureInterface* diffuseReflectance = nullptr;
  TextureInterface* scatterRadius = nullptr;
  TextureFloatInterface* scatterRadiusMult = nullptr;
  int subdivs = 8;
  SubdivsNotice subdivsNotice;
  float phaseFunction = 0.0f;
  // In the BSDF, single_scatter 0 is none, 1 is a closed formula in eval, and 2 is sampled along
  // the refracted ray. The other three are switches kept as int.
  int singleScatter = 1, frontScatter = 1, backScatter = 1, scatterGI = 0;
  float lodThreshold = 4.0f, prepassBlur = 1.2f;

  // Hits hold a pointer to this, so it must outlive them and must not change while they are
  // shaded.
  SSSParams sss;
  float unitsFactor = 100.0f;
};

// Has the same life cycle as BRDFSSS2, plus a list of render channels and a volume that asks this
// object for its colours through SSSVolumeSource.
class BRDFSSS2Complex : public SimpleBSDF<FastSSS2ComplexBSDF>, public SSSVolumeSource {
 public:
  static constexpr const char* typeName = "BRDFSSS2Complex";
  static constexpr PluginID pluginID = 2009061901;
  static constexpr InterfaceID mainInterface = EXT_BSDF;
  static constexpr int kSpecularSamplerID = 1984141227;

  using T = BRDFSSS2Complex;
  static void parameters(ParamTable<T>& p) {
    leadingRows(p);
    p.addParamTexture("overall_color", &T::overallColor, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1);
    p.addParamTexture("diffuse_color", &T::diffuseColor, AColor(0.5f, 0.5f, 0.5f, 1.0f), -1);
    p.addParamTextureFloat("diffuse_amount", &T::diffuseAmount, 0.0f, -1);
    p.addParamTexture("sub_surface_color", &T::subSurfaceColor, AColor(0.5f, 0.5f, 0.5f, 1.0f), -1);
    radiusRows(p);
    p.addParamFloat("phase_function", &T::phaseFunction, 0.0f, -1);
    p.addParamTexture("specular_color", &T::specularColor, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1);
    p.addParamTextureFloat("specular_amount", &T::specularAmount, 1.0f, -1);
    p.addParamTextureFloat("specular_glossiness", &T::specularGlossiness, 0.6f, -1);
    p.addParamInt("specular_subdivs", &T::specularSubdivs, 8, -1);
    p.addParamFloat("cutoff_threshold", &T::cutoffThreshold, 0.01f, -1);
    p.addParamBool("trace_reflections", &T::traceReflections, false, -1);
    p.addParamInt("reflection_depth", &T::reflectionDepth, 5, -1);
    p.addParamInt("single_scatter", &T::singleScatter, 1, -1);
    p.addParamInt("subdivs", &T::subdivs, 8, -1, "Single scatter subdivisions");
    p.addParamInt("refraction_depth", &T::refractionDepth, 5, -1);
    scatterRows(p);
    p.addParamFloat("prepass_blur", &T::prepassBlur, 1.2f, -1);
    p.addParamPlugin("channels", &T::channels, EXT_RENDER_CHANNEL, 0,
                     "Render channels the result of this BRDF will be written to");
  }

  explicit BRDFSSS2Complex(NyraPluginDesc* desc) : SimpleBSDF<FastSSS2ComplexBSDF>(desc) {
    bindParameters(this);
    // The volume reads its parameters through source, and with a null source it does nothing.
    volume.source = this;
  }
  ~BRDFSSS2Complex() override {
    sss.tree.clear();
    channelTable.setCount(0);
  }

  void renderBegin(NyraRenderer* renderer) override {
    SimpleBSDF<FastSSS2ComplexBSDF>::renderBegin(renderer);
    subdivsNotice.reset();
    specularSubdivsNotice.reset();
    if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    // Rate, threads and accuracy are set before the map is registered, because newIrradianceMap
    // and irradianceMapDone read them from sss.
    sss.rate = prepassRate;
    sss.threads = getRenderThreadCount(renderer);
    sss.accuracy = interpolationAccuracy;
    sss.mapIndex = -1;
    sss.tree.clear();
    if ((frontScatter || backScatter) && renderer) sss.mapIndex = renderer->registerIrradianceMap(&sss);
    // The table is rebuilt from empty, so a second render does not append the same channels again.
    channelTable.setCount(0);
    // Empty entries and plug-ins without the render channel interface are skipped, so the table
    // may be shorter than the list.
    for (int i = 0; i < channels.count(); ++i)
      if (PluginBase* plugin = channels[i])
        if (auto* ch = static_cast<RenderChannelInterface*>(plugin->newInterface(EXT_RENDER_CHANNEL)))
          channelTable.append(ch->getChannelIndex());
  }

  // The table is emptied after the base class has ended the render; the next renderBegin fills it
  // anew.
  void renderEnd(NyraRenderer* renderer) override {
    SimpleBSDF<FastSSS2ComplexBSDF>::renderEnd(renderer);
    channelTable.setCount(0);
  }

  // Refreshes the values that hits read during the frame. The map's rate, threads and accuracy are
  // not among them: they stay as renderBegin set them.
  void frameBegin(NyraRenderer* renderer) override {
    SimpleBSDF<FastSSS2ComplexBSDF>::frameBegin(renderer);
    subdivsNotice.check(renderer, this, "subdivs", subdivs);
    specularSubdivsNotice.check(renderer, this, "specular_subdivs", specularSubdivs);
    sss.ior = ior;
    sss.subdivs = subdivs;
    sss.g = phaseFunction;
    // Mode 3 is stored as 2, the same sampled scattering; initBSDF looks at singleScatter itself
    // to decide whether the volume goes along.
    sss.mode = singleScatter == 3 ? 2 : singleScatter;
    sss.front = frontScatter;
    sss.back = backScatter;
    sss.scatterGI = scatterGI;
    sss.refractionDepth = refractionDepth;
    sss.blur = prepassBlur;
    unitsFactor = unitsFactorOf(renderer, scale);
    // Uses sss.mode and unitsFactor, so it has to follow both assignments.
    sss.tables.compute(unitsFactor, ior, phaseFunction, sss.mode);
    volume.source = this;
  }

  void initBSDF(const NyraContext& rc, Element* e, int flags) override;

  // The volume's colours: the reflectance and the radius in scene units at rc.
  const SSSParams& sssParams() const override { return sss; }
  // Gives the medium the same reflectance and radius as initBSDF gives the surface, but with the
  // division by the units factor done here, since the volume computes its coefficients directly. A
  // radius of 0.5 times 2 with a factor of 100 becomes 0.01. A zero factor gives a zero radius,
  // not a division by zero.
  void volumeColors(const NyraContext& rc, Color& reflectance, Color& radius) override {
    reflectance = colourAt(rc, overallColor, Color(1.0f, 1.0f, 1.0f)) * colourAt(rc, subSurfaceColor, Color(1.0f, 1.0f, 1.0f));
    const float inv = unitsFactor != 0.0f ? 1.0f / unitsFactor : 0.0f;
    radius = colourAt(rc, scatterRadius, Color(0.5f, 0.5f, 0.5f)) * valueAt(rc, scatterRadiusMult, 2.0f) * inv;
  }

  int prepassRate = -1;
  float interpolationAccuracy = 1.0f, scale = 1.0f, ior = 1.5f;
  TextureInterface* overallColor = nullptr;
  TextureInterface* diffuseColor = nullptr;
  TextureFloatInterface* diffuseAmount = nullptr;
  TextureInterface* subSurfaceColor = nullptr;
  TextureInterface* scatterRadius = nullptr;
  TextureFloatInterface* scatterRadiusMult = nullptr;
  float phaseFunction = 0.0f;
  TextureInterface* specularColor = nullptr;
  TextureFloatInterface* specularAmount = nullptr;
  TextureFloatInterface* specularGlossiness = nullptr;
  int specularSubdivs = 8;
  float cutoffThreshold = 0.01f;
  int traceReflections = 0, reflectionDepth = 5, singleScatter = 1, subdivs = 8, refractionDepth = 5;
  SubdivsNotice subdivsNotice, specularSubdivsNotice;
  int frontScatter = 1, backScatter = 1, scatterGI = 0;
  float prepassBlur = 1.2f;
  NyraPluginList channels;

  SSSParams sss;
  // Holds until the first frameBegin, which replaces it with the factor from the sequence's units
  // and the scale.
  float unitsFactor = 100.0f;
  // Hits receive the address of this table, so its contents must stay fixed while they are shaded.
  Table<int> channelTable{100};
  // Handed to the subsurface layer in mode 3 only, and owned by the plug-in so that rays may carry
  // a pointer to it.
  FastSSS2Volume volume;
};

}  // namespace nyra_BRDFSSS2
