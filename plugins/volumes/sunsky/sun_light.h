// SunLight: a directional light with the sun's finite disc, soft shadows from it, photons from a
// disc around its target, pooled light samplers, the interactive engine's record, and EXT_SUN, the
// parameter block a TexSky that follows it copies.
#pragma once

#include <memory>

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/nyra_light.h"
#include "plugins/volumes/sunsky/sky_data.h"
#include "plugins/volumes/sunsky/tex_sky.h"
#include "sdk/interfaces/textures.h"

namespace nyra_sunsky {

class SunLight;

// A constant colour texture that is no plug-in: the light's shadow colour.
class SimpleTexture : public TextureInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  AColor getTexColor(const NyraContext&) override { return color; }
  void getTexColorBounds(AColor& low, AColor& high) override { low = high = color; }
  AColor color{0.0f, 0.0f, 0.0f, 1.0f};
};

// The sun's sampler of one shading point, from the pool of its render thread.
class SunLightSampler : public LightSampler {
 public:
  int getSamplerFlags(const NyraContext& rc, int) override;
  NyraContext* sampleLight(const NyraContext& rc, void* reserved, int& sequenceId, int& flags) override;
  float setupSampleDirection(const NyraContext& rc, NyraContext& child, float a) override;
  void getSampleColor(const NyraContext& child, LightSampleResult& result) override;
  float getPdf(const NyraContext& rc, const Vector& dir) override;

  SunLight* light = nullptr;
  Vector u, v, w;
  TracePoint origin{0.0, 0.0, 0.0};
  Color color{0.0f, 0.0f, 0.0f};
  Color shadowColor{0.0f, 0.0f, 0.0f};
  int flags = 0;
};

using SunLightSamplerElement = PoolElement<SunLightSampler>;

class SunLight : public NyraLight, public NyraSunInterface, public RTLightInterface {
 public:
  static constexpr const char* typeName = "SunLight";
  static constexpr PluginID pluginID = 2006030100;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;
  static void parameters(ParamTable<SunLight>& p);

  explicit SunLight(NyraPluginDesc* desc) : NyraLight(desc) { bindParameters(this); }
  ~SunLight() override;

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }
  using NyraLight::getInterfaceID;
  using NyraLight::getInterfaceName;

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;

  void getSunParams(double time, SunSkyParams& block, const TracePoint& point, int cacheFirst) override;

  // The light loop takes illuminate: its soft shadows' run.
  bool illuminatesItself() override { return true; }
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override;
  int getNumPhotons() override;
  int getNumCausticPhotons() override;
  void emitPhoton(NyraContext& P, float factor) override;
  bool atInfinity() override { return true; }
  bool parallelLight(Vector& towards, Color& colour) override;
  LightSampler* newLightSampler(const NyraContext& rc) override;
  void deleteLightSampler(const NyraContext& rc, LightSampler* sampler) override;

  RTLightData* newRTLightData() override;
  void deleteRTLightData(RTLightData* record) override;

  const SkyData* skyData() const { return sky.get(); }

  // What the samplers share: whether the point sees any of the disc above its horizon, the
  // point moved by the shadow bias, the light flags of a context, the density of the disc's
  // samples against the sky's picture of it, a direction of the disc from two numbers, the
  // occlusion a shadow ray met and the shadow colour at a point.
  bool aboveHorizon(const NyraContext& rc) const;
  // Whether the disc has a size: its shadows are then soft.
  bool softShadows() const;
  TracePoint biasedPoint(const NyraContext& rc) const;
  int lightFlags() const;
  float lightPdf(const NyraContext& rc) const;
  Vector discDirection(float a, float b) const;
  // Traces the shadow ray of a sample into child (plain or atmospheric); false without shadows.
  bool traceShadow(const NyraContext& rc, NyraContext& child, const TracePoint& from, const Vector& d) const;
  Color shadowColorAt(const NyraContext& rc) const;

  TraceTransform transform, target_transform;
  float turbidity = 3.0f, ozone = 0.35f, water_vapour = 2.0f, intensity_multiplier = 1.0f, size_multiplier = 1.0f;
  Vector up_vector{0.0f, 0.0f, 1.0f};
  int invisible = 0;
  float horiz_illum = 25000.0f;
  int sky_model = 0;
  int shadows = 1, atmos_shadows = 1;
  float shadowBias = 0.0f;
  int shadow_subdivs = 8;
  Color shadow_color{0.0f, 0.0f, 0.0f};
  TextureInterface* shadow_color_tex = nullptr;
  float photon_radius = 50.0f;
  int photonSubdivs = 500, causticSubdivs = 1000;
  float diffuseMult = 1.0f, causticMult = 1.0f;
  int enabled = 1, affectDiffuse = 1, affectSpecular = 1;
  int dmcSequenceId = 0;
  // Whether this render has said that it clamps the shadow subdivs.
  SubdivsNotice shadowClampNotice;

 private:
  SunSkyParams params;
  std::unique_ptr<SkyData> sky;
  SimpleTexture shadowTexture;
  PerThreadPools<SunLightSamplerElement>* samplerPools = nullptr;
};

}  // namespace nyra_sunsky
