// The interfaces a plug-in answers to shade surfaces, hand out BSDFs, light points and write shader
// source for the interactive engine.
#pragma once

#include <cstdint>

#include "core/shading/samplers.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraContext;
class ShaderSource;
class OCLData;

constexpr InterfaceID EXT_MATERIAL = 0x77770002;
constexpr InterfaceID EXT_BSDF = 0x77770020;
constexpr InterfaceID EXT_RTMTL = 0x77C0A07E;
constexpr InterfaceID EXT_RTTEX = 0x77CFFFA6;
constexpr InterfaceID EXT_RTLIGHT = 0x77C0A07D;
// A mesh instance answers with its material interface.
constexpr InterfaceID EXT_INSTANCE_MATERIAL = 0x0000BAD7832AA903ULL;
constexpr InterfaceID EXT_LIGHT = 0x77780005;

class MaterialInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_MATERIAL; }
  const char* getInterfaceName() override { return "EXT_MATERIAL"; }
  // Shades the hit of rc and adds to rc's result.
  virtual void shade(NyraContext& rc) = 0;
  virtual int getMtlID(const NyraContext& rc) = 0;
};

// Whether a hit's material is a light's own surface (its plug-in answers for a light): what such a
// surface sends back is weighed against the density of the ray that found it, and what it lets
// through lies behind it.
inline bool isLightSurface(MaterialInterface* material) {
  PluginBase* owner = material ? material->getPlugin() : nullptr;
  return owner && owner->newInterface(EXT_LIGHT);
}

// A material or BSDF whose surface stops every shadow ray that meets it, whatever the point, side
// or ray: its shading of a shadow ray lets nothing through. The core then takes a surface it has
// shaded so for a blocker from the ray's any-hit search on, without a record or shading.
constexpr InterfaceID EXT_SHADOW_OPACITY = 0x4E59534844570001ULL;

class ShadowOpacityInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SHADOW_OPACITY; }
  const char* getInterfaceName() override { return "EXT_SHADOW_OPACITY"; }
  // True when no shadow ray passes the surface anywhere for the frame (the plug-in's parameters
  // as its frame took them).
  virtual bool blocksEveryShadowRay() = 0;
};

// The interface as a plug-in's member, answered by the plug-in's own stopsEveryShadowRay().
template <class Owner>
class OwnedShadowOpacity : public ShadowOpacityInterface {
 public:
  explicit OwnedShadowOpacity(Owner* owner) : owner(owner) {}
  PluginBase* getPlugin() override { return owner->getPlugin(); }
  bool blocksEveryShadowRay() override { return owner->stopsEveryShadowRay(); }

 private:
  Owner* owner;
};

// Whether the plug-in answers that its surface stops every shadow ray (see ShadowOpacityInterface).
inline bool blocksEveryShadowRay(PluginBase* plugin) {
  auto* o = plugin ? static_cast<ShadowOpacityInterface*>(plugin->newInterface(EXT_SHADOW_OPACITY)) : nullptr;
  return o && o->blocksEveryShadowRay();
}

class BSDFInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_BSDF; }
  const char* getInterfaceName() override { return "EXT_BSDF"; }
  // A sampler set up for rc's shading point, or null; given back with deleteBSDF on the same thread.
  virtual BSDFSampler* newBSDF(const NyraContext& rc, int flags) = 0;
  virtual void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) = 0;
};

class RTMtlInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RTMTL; }
  const char* getInterfaceName() override { return "EXT_RTMTL"; }
  virtual int getRTMtlFlags() = 0;
  virtual void updateRTMtl(void* data) = 0;
  // 1 when the fragment was written, 0 when the plug-in has nothing for the request.
  virtual int getRTMtlSource(const char* function, const char* resultVar, const char* sourceKind,
                             ShaderSource& source, OCLData& oclData) = 0;
};

// RT light record types.
enum RTLightType {
  rtLightDirectional = 1,
  rtLightOmni = 2,
  rtLightSpot = 3,
  rtLightSun = 4,
  rtLightIES = 5,
  rtLightSphere = 6,
  rtLightMesh = 64,
  rtLightDome = 65,
};

// A light as the interactive engine reads it: the type, and a block of little-endian 32-bit
// words whose word 0 repeats the type. Both are allocated by the light that made the record.
struct RTLightData {
  int32_t type = 0;
  uint32_t* data = nullptr;
  int32_t size = 0;  // of the block, in bytes
};

class RTLightInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RTLIGHT; }
  const char* getInterfaceName() override { return "EXT_RTLIGHT"; }
  virtual RTLightData* newRTLightData() { return nullptr; }
  virtual void deleteRTLightData(RTLightData*) {}
};

class RTTexInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RTTEX; }
  const char* getInterfaceName() override { return "EXT_RTTEX"; }
  virtual int getRTTexFlags() { return 0; }
  // Refreshes what the source is written from; nothing by default.
  virtual void updateRTTex() {}
  // 1 when the fragment was written, 0 when the texture has nothing for the request.
  virtual int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                             OCLData& oclData) = 0;
  // The source of the plug-in behind tex (any of its interfaces), asked through its EXT_RTTEX;
  // 0 when tex is null or its plug-in writes no source.
  NYRA_API static int getRTTexInterfaceSource(PluginInterface* tex, const char* output, const char* var,
                                              const char* sourceKind, ShaderSource& source, OCLData& oclData);
};

// The shader-text interface of the plug-in behind a texture interface (of any texture kind), or
// null when there is no texture, no plug-in or the plug-in writes no text.
inline RTTexInterface* findRTTex(PluginInterface* tex) {
  PluginBase* plugin = tex ? tex->getPlugin() : nullptr;
  return plugin ? static_cast<RTTexInterface*>(plugin->newInterface(EXT_RTTEX)) : nullptr;
}

// The irradiance-map sample some lights fill instead of shading (null for ordinary shading): the
// record of core/shading/irradiance_map.h.
struct IrradianceSample;
using IrradSample = IrradianceSample;

// Light flags: diffuse light, specular highlights, shadow rays traced.
constexpr int lightFlagDiffuse = 1;
constexpr int lightFlagSpecular = 2;
constexpr int lightFlagShadows = 8;

// One light sample as the light reports it to the core.
struct LightSampleResult {
  Color shadowedColor{0.0f, 0.0f, 0.0f};
  Color unshadowedColor{0.0f, 0.0f, 0.0f};
  float probLight = 1e18f;
  int flags = 0;
  Vector lightPoint{0.0f, 0.0f, 0.0f};
  float reserved[3] = {0, 0, 0};
  Vector specularDir{0.0f, 0.0f, 0.0f};
  // No reflection ray meets the light (a light that reflections do not see): the BRDF's own rays
  // cannot bring its highlight, so the samples carry it whole.
  bool unreflected = false;
  // No GI ray meets the light (an invisible one that reflections see): the BRDF's gathering rays
  // cannot bring its diffuse light, so the samples carry that whole.
  bool ungathered = false;
  // The light's diffuse_contribution and specular_contribution: what its diffuse light and its
  // highlight are each scaled by.
  float diffuseContribution = 1.0f, specularContribution = 1.0f;
};

// The diffuse and the specular light of a sample, each through the BRDF.
struct LightSampleParts {
  Color diffuse{0.0f, 0.0f, 0.0f}, specular{0.0f, 0.0f, 0.0f};
};

// The parts of a light's light at a shading point that its render channels take: the whole light,
// the raw light (shadowed colour times the cosine to the shading normal) and the diffuse and the
// specular light through the BRDF.
struct LightChannelParts {
  enum Part { all = 1, raw = 2, diffuse = 4, specular = 8 };
  Color whole{0.0f, 0.0f, 0.0f}, rawLight{0.0f, 0.0f, 0.0f}, diffuseLight{0.0f, 0.0f, 0.0f},
      specularLight{0.0f, 0.0f, 0.0f};
};

// A light sample (its colours, density, flags and contributions) from the direction dir through
// the BRDF: weighed by the light's density against the BRDF's own rays, its highlight
// (lightFlagSpecular) whole where no reflection ray meets the light and its diffuse light whole
// where no GI ray does. Where a contribution is not 1,
// or the parts are asked for, the diffuse light and the highlight are evaluated apart, each
// scaled by its contribution. The colours are the BRDF's eval's, which it may scale for the layers
// below.
NYRA_API Color evalLightSample(const NyraContext& rc, BRDFSampler& brdf, const Vector& dir, LightSampleResult& sample,
                               LightSampleParts* parts = nullptr);

// The samples of one light at one shading point.
class NYRA_API LightSampler {
 public:
  virtual ~LightSampler() = default;
  // The core's loop over the samples (sampleLight, then setupSampleDirection, getSampleColor and
  // the BRDF's eval per sample); lights do not override it.
  virtual Color eval(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip);
  // A sample count above 0 replaces the core's own count for this light.
  virtual int getSamplerFlags(const NyraContext& rc, int reserved) = 0;
  // The child context for the shadow rays, or null when the light gives nothing here.
  virtual NyraContext* sampleLight(const NyraContext& rc, void* reserved, int& sequenceId, int& flags) = 0;
  // 1 when a direction and shadow ray were set up (and traced) in the child, 0 to skip the sample.
  virtual float setupSampleDirection(const NyraContext& rc, NyraContext& child, float u) = 0;
  virtual void getSampleColor(const NyraContext& child, LightSampleResult& result) = 0;
  virtual float getPdf(const NyraContext& rc, const Vector& dir) = 0;
  // The parts of the light at rc that its render channels take (LightChannelParts::Part bits); 0,
  // the default, for a light without channels: the core's loop then keeps no parts.
  virtual int channelParts(const NyraContext&) { return 0; }
  // The parts of the loop's run at rc (those channelParts asked for), for the light's channels.
  virtual void storeChannels(const NyraContext&, const LightChannelParts&) {}

  // The quasi-random value of the sampler's current sample in the given dimension.
  float getDMCParam(const NyraContext& rc, int dimension) const;
};

class LightInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_LIGHT; }
  const char* getInterfaceName() override { return "EXT_LIGHT"; }
  // The light's whole direct contribution at rc through the BRDF.
  virtual Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) = 0;
  virtual int getNumPhotons() { return 0; }
  virtual int getNumCausticPhotons() { return 0; }
  virtual void emitPhoton(NyraContext&, float) {}
  virtual void getPhotonBounds(const void* /*photonRay*/, float& first, float& second) {
    first = 1e18f;
    second = 1e18f;
  }
  virtual LightSampler* newLightSampler(const NyraContext&) { return nullptr; }
  virtual void deleteLightSampler(const NyraContext&, LightSampler*) {}
  // What multiplies the power of one of the light's photons where it first meets a surface
  // (rc.point at rc.timeFraction), so that its photons light that point as its direct light does:
  // for a point light with a decay, the squared distance times the decay's attenuation. 1 for a
  // light whose photons already fall off as its light does.
  virtual float photonFalloff(const NyraContext&) { return 1.0f; }
  // True for a light at infinity: its light arrives along directions, not from points of the
  // scene, and the disk its photons start from is no surface a camera could see.
  virtual bool atInfinity() { return false; }
  // True for a light whose direct light in the core's light loop is its own illuminate, though it
  // gives samplers (to the engines that draw one light sample at a time): its rule takes what one
  // sampler's run cannot give (a run of its shadow subdivs over its size, its render channels, a
  // mix with unshadowed light along the normal).
  virtual bool illuminatesItself() { return false; }
  // True for a light that gives no light for the frame (a portal that leaves its opening to the
  // lights beyond it), asked once every plug-in has begun the frame: the core's light loop passes
  // it over.
  virtual bool givesNoLightThisFrame() { return false; }
  // For a light that is on and whose light arrives along one direction from infinity (a direct
  // light, the sun): the unit direction towards it and the colour a surface facing it gets from
  // it (what the BRDF's eval receives), at the frame's start; false for any other light.
  virtual bool parallelLight(Vector& /*towards*/, Color& /*colour*/) { return false; }
};

}  // namespace NUtils
