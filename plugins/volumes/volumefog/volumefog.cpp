// Fog for the inside of objects: an absorbing, emitting fog whose transparency follows a power law
// of the distance, and the same fog with single and multiple scattering by random walk (also usable
// as environment fog).
#include <algorithm>
#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/channels.h"
#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/context.h"

namespace nyra_VolumeFog {
using namespace NUtils;

class VolumeFog : public NyraPlugin, public VolumetricInterface {
 public:
  static constexpr const char* typeName = "VolumeFog";
  static constexpr PluginID pluginID = 2005072420;
  static constexpr InterfaceID mainInterface = EXT_VOLUMETRIC;

  template <class T>
  static void fogParameters(ParamTable<T>& p) {
    p.addParamColor("emission", &VolumeFog::emission, Color(0.0f, 0.0f, 0.0f), -1, "Fog emission color");
    p.addParamColor("color", &VolumeFog::color, Color(0.5f, 0.5f, 0.5f), -1, "Fog color");
    p.addParamFloat("color_mult", &VolumeFog::colorMult, 0.1f, -1, "Fog color multiplier");
    p.addParamFloat("ior", &VolumeFog::ior, 1.0f, -1, "The IOR for the volume");
    p.addParamFloat("bias", &VolumeFog::bias, 0.0f, -1, "Bias for the fogging distance");
  }
  static void parameters(ParamTable<VolumeFog>& p) { fogParameters(p); }

  explicit VolumeFog(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_VOLUMETRIC) return static_cast<VolumetricInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  // The parameters refreshed, the colour becomes the transparency of a unit length and the bias
  // the exponent of the length.
  void frameBegin(NyraRenderer* renderer) override {
    NyraPlugin::frameBegin(renderer);
    color = Color(std::pow(color.r, colorMult), std::pow(color.g, colorMult), std::pow(color.b, colorMult));
    bias = bias > 0.0f ? 1.0f / (bias + 1.0f) : 1.0f - bias;
    if (!std::isfinite(bias)) bias = 1.0f;
  }

  void sampleVolume(NyraContext& rc) override {
    writeTransparency(rc);
    rc.result.color = emission * rc.result.alpha;
    if (rc.channels) rc.channels->store(channelVolume, rc.result.color);
  }
  float getIOR(const NyraContext&) override { return ior; }
  float getMaxDensity(const NyraContext&) override { return color.maxComponentValue(); }

  Color color{0.5f, 0.5f, 0.5f}, emission{0.0f, 0.0f, 0.0f};
  float colorMult = 0.1f, ior = 1.0f, bias = 0.0f;

 protected:
  // For a derived type, which binds the rows of its own table.
  struct Unbound {};
  VolumeFog(NyraPluginDesc* desc, Unbound) : NyraPlugin(desc) {}

  // The transparency of a segment of length l: colour^(l^bias) per channel. A white fog is clear at
  // any length and an exponent of 1 leaves the length, as pow itself would give them.
  Color transparencyOf(float l, float exponent) const {
    if (color.r == 1.0f && color.g == 1.0f && color.b == 1.0f) return Color(1.0f, 1.0f, 1.0f);
    const float k = exponent == 1.0f ? l : std::pow(l, exponent);
    return Color(std::pow(color.r, k), std::pow(color.g, k), std::pow(color.b, k));
  }
  static float segmentLength(const NyraContext& rc) {
    const Vector d(float(rc.segmentEnd.x - rc.segmentStart.x), float(rc.segmentEnd.y - rc.segmentStart.y),
                   float(rc.segmentEnd.z - rc.segmentStart.z));
    return d.length();
  }
  void writeTransparency(NyraContext& rc) const {
    const Color t = transparencyOf(segmentLength(rc), bias);
    rc.result.transparency = t;
    rc.result.alphaTransparency = t;
    rc.result.alpha = Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
  }
};

// A white BRDF for the light that reaches a scattering point: the cosine to the scattering
// direction, without tint.
class MyWhiteBRDF : public BRDFSampler, public BSDFSampler {
 public:
  Color getDiffuseColor(Color& lightMult) override { return takeAndClear(lightMult); }
  Color getLightMult(Color& lightMult) override { return takeAndClear(lightMult); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float, int flags) override {
    Color c(0.0f, 0.0f, 0.0f);
    if (flags & lightFlagDiffuse) c = lightColor * std::max(0.0f, float(dot(dir, rc.normal)));
    lightColor.makeZero();
    origLightColor.makeZero();
    return c;
  }
  Color getTransparency(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getAlpha(const NyraContext&, int) override { return Color(1.0f, 1.0f, 1.0f); }
  Color getSelfIllumination(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }
  BRDFSampler* getBRDF(BSDFSide side) override { return side != 0 ? nullptr : this; }

 private:
  static Color takeAndClear(Color& c) {
    const Color r = c;
    c.makeZero();
    return r;
  }
};

class VolumeScatterFog;

// One scattering sample of a segment: a free flight into the fog, a new direction, and the light
// found there.
class ScatterSampler : public AdaptiveColorSampler {
 public:
  ScatterSampler(const VolumeScatterFog& fog, const NyraContext& rc);
  Color getSample(const NyraContext& rc, NyraContext& nrc, float u, float* weight) override;
  void multResult(float) override {}

 private:
  Vector segment;
  float length;
  const VolumeScatterFog& fog;
  bool environmentFog;
};

class VolumeScatterFog : public VolumeFog {
 public:
  static constexpr const char* typeName = "VolumeScatterFog";
  static constexpr PluginID pluginID = 2007010201;
  static constexpr InterfaceID mainInterface = EXT_VOLUMETRIC;
  static constexpr int kSamplerId = 89213782;

  using T = VolumeScatterFog;
  static void parameters(ParamTable<T>& p) {
    fogParameters(p);
    p.addParamInt("subdivs", &T::subdivs, 8, -1, "Subdivs for the scattering samples");
    p.addParamFloat("thickness", &T::thickness, 1e18f, -1, "Maximum distance to trace into the objects");
    p.addParamFloat("light_mult", &T::lightMult, 1.0f, -1, "Multiplier for the sss effect");
    p.addParamFloat("scatter_coeff", &T::scatterCoeff, 0.0f, -1,
                    "Scatter coefficient (0.0 is full scattering; 1.0 is purely directional)");
    p.addParamFloat("scatter_direction", &T::scatterDirection, 1.0f, -1,
                    "Scatter direction (0.0 is forward away from the viewer; 1.0 is backward towards the viewer)");
    p.addParamInt("scatter_levels", &T::scatterLevels, 1, -1, "Maximum number of scattering bounces");
    p.addParamBool("environment_fog", &T::environmentFog, false, -1,
                   "true if this is environment fog and false if it is inside an object");
  }

  explicit VolumeScatterFog(NyraPluginDesc* desc) : VolumeFog(desc, Unbound{}) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override {
    VolumeFog::frameBegin(renderer);
    maxColor = color.maxComponentValue();
    logColor = maxColor > 0.9999f ? 0.0f : std::log(maxColor);
    inEnvironment = false;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    auto* list = sequence ? static_cast<SequenceDataEnvironmentVolumes*>(
                                sequence->newInterface(EXT_SDATA_ENVIRONMENT_VOLUMES))
                          : nullptr;
    const NyraVolume* self = static_cast<VolumetricInterface*>(this);
    for (int i = 0; list && i < list->count; ++i)
      if (list->items[i] == self) inEnvironment = true;
  }

  void sampleVolume(NyraContext& rc) override {
    if (inEnvironment && (rc.rayFlags & rayFlagNoEnvironmentVolumes)) return;
    writeTransparency(rc);
    rc.result.color.makeZero();
    if (maxColor > 0.9999f || rc.volumeDepth >= scatterLevels || (rc.rayFlags & rayFlagShadow)) return;
    DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
    // None on a pass that suppresses sampling.
    const RunAsk ask = RunAsk::subdivs(subdivs).onPrepass(RunAsk::Prepass::None);
    if (dmc && dmc->size(rc, ask).count > 0) {
      ScatterSampler sampler(*this, rc);
      NyraContext* child = rc.newSpawnContext(3, Color(1.0f, 1.0f, 1.0f), 0x808000, -rc.dir);
      Color scattered(0.0f, 0.0f, 0.0f);
      dmc->sample(scattered, &sampler, rc, *child, ask, kSamplerId);
      child->releaseContext();
      rc.result.color += scattered;
    }
    if (rc.channels) rc.channels->store(channelVolume, rc.result.color);
  }

  int subdivs = 8, scatterLevels = 1, environmentFog = 0;
  float lightMult = 1.0f, thickness = 1e18f, scatterCoeff = 0.0f, scatterDirection = 1.0f;
  // From the frame's colour: its largest component, that component's logarithm (0 for a white
  // fog, which does not scatter) and whether the fog is one of the sequence's environment volumes.
  float maxColor = 0.5f, logColor = 0.0f;
  bool inEnvironment = false;

  friend class ScatterSampler;
};

ScatterSampler::ScatterSampler(const VolumeScatterFog& fog, const NyraContext& rc)
    : segment(float(rc.segmentEnd.x - rc.segmentStart.x), float(rc.segmentEnd.y - rc.segmentStart.y),
              float(rc.segmentEnd.z - rc.segmentStart.z)),
      length(segment.length()),
      fog(fog),
      environmentFog(fog.environmentFog != 0) {}

Color ScatterSampler::getSample(const NyraContext& rc, NyraContext& nrc, float u, float*) {
  const Color black(0.0f, 0.0f, 0.0f);
  const auto value = [&](int dimension) {
    return DMCSampler::value(rc.dmcSeed, uint32_t(nrc.dmcSequence), uint32_t(nrc.dmcSample), uint32_t(dimension));
  };
  // The free flight: exponential in the largest channel's extinction.
  const float t = std::log(value(2)) / fog.logColor;
  if (!(t <= fog.thickness) || !(t <= length) || !(length > 0.0f)) return black;
  const float attenuation = std::pow(t, fog.bias);
  const float scale = fog.lightMult / std::exp(fog.logColor * t);
  const Color w(std::pow(fog.color.r, attenuation) * scale, std::pow(fog.color.g, attenuation) * scale,
                std::pow(fog.color.b, attenuation) * scale);

  // The new direction: backward with the probability scatter_direction, its cosine to the ray
  // spread by scatter_coeff.
  const float phi = 2.0f * float(M_PI) * value(1);
  const float d = fog.scatterDirection, e = 1.0f / (fog.scatterCoeff + 1.0f);
  const bool backward = d > 0.0f && u <= d;
  float c = backward ? std::pow(u / d, e) : std::pow(std::max(0.0f, u - d) / std::max(1e-6f, 1.0f - d), e);
  c = std::min(1.0f, c);
  const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
  const float sign = backward ? -1.0f : 1.0f;
  const Vector D = normalize0(rc.dir);
  Vector a(0.643782f, 0.984320f, 0.324632f);
  if (lengthSqr(crossProduct(D, a)) < 1e-12f) a = Vector(0.432902f, 0.432230f, 0.908953f);
  const Vector U = normalize0(crossProduct(D, a));
  const Vector V = normalize0(crossProduct(D, U));
  const Vector dir = U * (sign * s * std::cos(phi)) + V * (sign * s * std::sin(phi)) + D * (sign * c);

  const double f = double(t) / double(length);
  const TracePoint p(rc.segmentStart.x + double(segment.x) * f, rc.segmentStart.y + double(segment.y) * f,
                     rc.segmentStart.z + double(segment.z) * f);
  const Color keptWeight = nrc.rayWeight;
  nrc.rayWeight = nrc.rayWeight * w;
  Color seen;
  if (environmentFog) {
    // A point in the fog lit like a white surface facing the new direction.
    nrc.origin = p;
    nrc.dir = D;
    nrc.setPseudoHit(p, dir, f);
    MyWhiteBRDF white;
    seen = nrc.evalLight(&white) + nrc.evalDiffuse();
  } else {
    seen = nrc.traceUnitRay(p, dir, 0.0, 1e18);
  }
  nrc.rayWeight = keptWeight;
  return w * seen;
}

}  // namespace nyra_VolumeFog

NYRA_LISTED_PLUGIN(VolumeFogDesc, nyra_VolumeFog::VolumeFog)
NYRA_LISTED_PLUGIN(VolumeScatterFogDesc, nyra_VolumeFog::VolumeScatterFog)
NYRA_PLUGIN_LIST_LIBRARY("VolumeFog", "Volumetric simple and scattering fog plugins for Nyra")
