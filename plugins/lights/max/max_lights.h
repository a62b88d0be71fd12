// The Max-style lights: the point lights with decay, near and far ranges, a projector map and
// box or sphere soft shadows (omni, spot, direct), whose projection is a uvw generator, and the
// ambient light that adds a colour to the diffuse light of every point.
#pragma once

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/lights/base/accel_light.h"
#include "plugins/lights/base/nyra_light.h"
#include "plugins/lights/base/point_light.h"
#include "sdk/interfaces/textures.h"

namespace nyra_MaxLights {
using namespace NUtils;

// t^2 (3 - 2t), the smooth step of the fall-off bands.
inline float smoothBand(float t) { return t * t * (3.0f - 2.0f * t); }

// The beam factor of a rectangle at (mx, my), each the ratio to its half extent (at most 1), with
// the hotspot at the ratio r of the fall-off.
float rectangleFalloff(float mx, float my, float r);

// A point light whose projection of the shading point is a uvw generator (EXT_UVWGEN): textures
// that name the light as their generator see the light's projection coordinates.
class ProjectorLight : public PhotoPointLight, public UVWGenInterface {
public:
  explicit ProjectorLight(NyraPluginDesc* desc) : PhotoPointLight(desc, 0) {}

  // The offset of result is the projection (u, v, w) of the shading point, its matrix the
  // derivatives of (u, v, w) by the world point; valid is set.
  virtual void getProjectionTransform(const NyraContext& rc, bool& valid, Transform& result) = 0;

  Vector getUVW(const NyraContext& rc, bool& valid) override;
  Vector getUVWDerivs(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override;
  int queryMapChannel(int, MapChannelQuery*, int, float) override { return 0; }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_UVWGEN) return static_cast<UVWGenInterface*>(this);
    return PhotoPointLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return PhotoPointLight::getPlugin(); }
  using PhotoPointLight::getInterfaceID;
  using PhotoPointLight::getInterfaceName;

  // The projector map's colour at the shading point times a; (a, a, a) without a map.
  Color projected(const NyraContext& rc, float a) const;
  // A world point in the light's space at the context's time (double precision).
  TracePoint toLightSpace(const NyraContext& rc, const TracePoint& p) const;

  TextureInterface* projectorMap = nullptr;
};

// The projector light with decay, near and far attenuation ranges and the shapes of its soft
// shadows: a box of shadowRadius x shadowRadius1 x shadowRadius2 in the light's axes, or a sphere
// of shadowRadius.
class AttenLight : public ProjectorLight {
public:
  explicit AttenLight(NyraPluginDesc* desc) : ProjectorLight(desc) {}

  template <class T>
  static void attenParameters(ParamTable<T>& p);

  void frameBegin(NyraRenderer* renderer) override;
  // The box shadow's other two sizes, as the shadow radius (0: none across that axis).
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override;

  // The near, far and decay factor at distance d from the light.
  float distanceFactor(float d) const;
  // The projector colour times the distance factor at the distance from the light's position.
  void getAttenuation(Color& result, const NyraContext& rc) override;
  // The light's position, or a point of its shadow box or sphere around it; end is left alone.
  void samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v, float& end,
                   const Vector* frame) override;
  // A point of the sphere of shadowRadius around c.
  TracePoint spherePoint(const TracePoint& c, float u, float v) const;
  // A point of the shadow box around the light at the context's time; the light's position when
  // the box has no face of any area.
  TracePoint boxPoint(const NyraContext& rc, float u, float v) const;

  int decayType = 0;
  float decayStart = 1.0f;
  int nearAttenuation = 0;
  float nearStart = 0.0f, nearEnd = 0.0f;
  int farAttenuation = 0;
  float farStart = 0.0f, farEnd = 0.0f;
  int shadowShape = 0;
  float shadowRadius1 = 0.0f, shadowRadius2 = 0.0f;
  float faceWeights[6] = {0, 0, 0, 0, 0, 0};
  float faceCdf[6] = {0, 0, 0, 0, 0, 0};
  bool boxHasArea = false;
};

template <class T>
void AttenLight::attenParameters(ParamTable<T>& p) {
  pointParameters(p, 0);
  p.addParamTexture("projector_map", &ProjectorLight::projectorMap, -1);
  p.addParamInt("decay_type", &AttenLight::decayType, 0, -1, "Decay type (0 - no decay, 1 - linear, 2 - square)");
  p.addParamFloat("decay_start", &AttenLight::decayStart, 1.0f, -1);
  p.addParamBool("near_attenuation", &AttenLight::nearAttenuation, false, -1, "true to use near attenuation");
  p.addParamFloat("near_attenuation_start", &AttenLight::nearStart, 0.0f, -1, "Near attenuation start");
  p.addParamFloat("near_attenuation_end", &AttenLight::nearEnd, 0.0f, -1, "Near attenuation end");
  p.addParamBool("far_attenuation", &AttenLight::farAttenuation, false, -1, "true to use far attenuation");
  p.addParamFloat("far_attenuation_start", &AttenLight::farStart, 0.0f, -1, "far attenuation start");
  p.addParamFloat("far_attenuation_end", &AttenLight::farEnd, 0.0f, -1, "far attenuation end");
  p.addParamInt("shadowShape", &AttenLight::shadowShape, 0, -1, "Shape for soft shadows (0 - box, 1 - sphere)");
  p.addParamFloat("shadowRadius1", &AttenLight::shadowRadius1, 0.0f, -1, "V-size for box shadows");
  p.addParamFloat("shadowRadius2", &AttenLight::shadowRadius2, 0.0f, -1, "W-size for box shadows");
}

class OmniLightMax : public AttenLight, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightOmniMax";
  static constexpr PluginID pluginID = 2009032101;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<OmniLightMax>& p) { attenParameters(p); }
  explicit OmniLightMax(NyraPluginDesc* desc) : AttenLight(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return AttenLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return AttenLight::getPlugin(); }
  using AttenLight::getInterfaceID;
  using AttenLight::getInterfaceName;

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    return evalDirect(rc, brdf, skip, nullptr);
  }
  float getEmissionArea(int, double) override { return 39.47842f; }
  void samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v, float& end,
                   const Vector* frame) override {
    end = 1.0f;
    AttenLight::samplePoint(result, rc, origin, u, v, end, frame);
  }
  // The cube map around the light: the face of the major axis of the light-space point.
  void getProjectionTransform(const NyraContext& rc, bool& valid, Transform& result) override;
  void emitPhoton(NyraContext& P, float weight) override;
  void getPhotonBounds(const void*, float& first, float& second) override {
    first = 1.0f;
    second = kSphereDirDensity;
  }
  RTLightData* newRTLightData() override;
  void deleteRTLightData(RTLightData* record) override { deleteRTLightRecord(record); }
};

// The beam of the spot (Distances 0: fallsize and hotspot are full cone angles) or of the direct
// light (Distances 1: they are radii): circular or a rectangle of rect_aspect, or the whole front
// with overshoot.
template <int Distances>
class ShapedLight : public AttenLight {
public:
  explicit ShapedLight(NyraPluginDesc* desc) : AttenLight(desc) {}

  template <class T>
  static void shapedParameters(ParamTable<T>& p) {
    attenParameters(p);
    p.addParamFloat("fallsize", &ShapedLight::fallsize, 1.0f, -1, "The entire spot cone, in radians");
    p.addParamFloat("hotspot", &ShapedLight::hotspot, 0.0f, -1, "The hotspot");
    p.addParamInt("shape_type", &ShapedLight::shapeType, 0, -1,
                  "The shape of the beam (0 - circular, 1 - rectangular)");
    p.addParamFloat("rect_aspect", &ShapedLight::rectAspect, 1.0f, -1, "Aspect for the rectangle shape");
    p.addParamBool("overshoot", &ShapedLight::overshoot, false, -1, "true if the light is not limited in the beam");
  }

  // The angles are halved in place (the core restores the parameters at every frame begin);
  // radii stay. Then the half extents of the beam at unit distance (angles) or in the plane.
  void frameBegin(NyraRenderer* renderer) override;
  // The beam as the scene gives it: a negative fall-off or hotspot would be taken as its
  // opposite; without overshoot a fall-off of 0 lights nothing, as does a rectangle of no aspect;
  // the direct light's radius has a square that must not overflow.
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override;

  float fallsize = 1.0f;
  float hotspot = 0.0f;
  int shapeType = 0;
  float rectAspect = 1.0f;
  int overshoot = 0;
  float extentX = 0.0f, extentY = 0.0f;
};

class SpotLightMax : public ShapedLight<0>, public RTLightInterface, public AcceleratedSpotLightInterface {
public:
  static constexpr const char* typeName = "LightSpotMax";
  static constexpr PluginID pluginID = 2009032102;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<SpotLightMax>& p) { shapedParameters(p); }
  explicit SpotLightMax(NyraPluginDesc* desc) : ShapedLight<0>(desc) { bindParameters(this); }

  // A rectangular beam has no cone to bound: EXT_ACCEL_LIGHT is withheld.
  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return ShapedLight<0>::getPlugin(); }
  using ShapedLight<0>::getInterfaceID;
  using ShapedLight<0>::getInterfaceName;

  void frameBegin(NyraRenderer* renderer) override;
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    return evalDirect(rc, brdf, skip, nullptr);
  }
  // Called before the angles are halved: they are the full cone's.
  float getEmissionArea(int, double) override;
  void getAttenuation(Color& result, const NyraContext& rc) override;
  // The beam factor towards the light-space direction to the light (black behind it: -1).
  float beamFactor(const NyraContext& rc, const Vector& toLight) const;
  void getProjectionTransform(const NyraContext& rc, bool& valid, Transform& result) override;
  void emitPhoton(NyraContext& P, float weight) override;
  void getPhotonBounds(const void*, float& first, float& second) override {
    first = 1.0f;
    second = coneDirDensity(cosFalloff);
  }
  void getSpotParams(Vector& position, Vector& direction, float& coneAngle) override;
  RTLightData* newRTLightData() override;
  void deleteRTLightData(RTLightData* record) override { deleteRTLightRecord(record); }

  float cosFalloff = 1.0f;
  float cosHotspot = 1.0f;
  Vector axis{0.0f, 0.0f, 1.0f};
};

class DirectLightMax : public ShapedLight<1>, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightDirectMax";
  static constexpr PluginID pluginID = 2009032103;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<DirectLightMax>& p) { shapedParameters(p); }
  explicit DirectLightMax(NyraPluginDesc* desc) : ShapedLight<1>(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return ShapedLight<1>::newInterface(id);
  }
  PluginBase* getPlugin() override { return ShapedLight<1>::getPlugin(); }
  using ShapedLight<1>::getInterfaceID;
  using ShapedLight<1>::getInterfaceName;

  void frameBegin(NyraRenderer* renderer) override;
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    return evalDirect(rc, brdf, skip, nullptr);
  }
  float getEmissionArea(int, double) override;
  void getLightDirection(Vector& result, const NyraContext&) override { result = direction; }
  // The beam and the distance factor counted from the light's plane along the beam.
  void getAttenuation(Color& result, const NyraContext& rc) override;
  // Towards the foot of the origin on the light's plane (or a sphere around it, or the box around
  // the light); a light without a beam traces its shadow rays on past its plane.
  void samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v, float& end,
                   const Vector* frame) override;
  void getProjectionTransform(const NyraContext& rc, bool& valid, Transform& result) override;
  void emitPhoton(NyraContext& P, float weight) override;
  void getPhotonBounds(const void* record, float& first, float& second) override;
  RTLightData* newRTLightData() override;
  void deleteRTLightData(RTLightData* record) override { deleteRTLightRecord(record); }

  Vector direction{0.0f, 0.0f, 1.0f};
  float fallsizeSquared = 0.0f;
};

class LightAmbientMax;

// The sample of the ambient light at one point: its colour from the direction of the normal,
// never shadowed.
class LightAmbientMaxSampler : public LightSampler {
public:
  int getSamplerFlags(const NyraContext&, int) override { return 0; }
  NyraContext* sampleLight(const NyraContext& rc, void* reserved, int& sequenceId, int& flags) override;
  float setupSampleDirection(const NyraContext& rc, NyraContext& child, float u) override;
  void getSampleColor(const NyraContext& child, LightSampleResult& result) override;
  float getPdf(const NyraContext&, const Vector&) override { return 1e18f; }

  Color color{0.0f, 0.0f, 0.0f};
  Vector normal{0.0f, 0.0f, 1.0f};
};

using LightAmbientMaxSamplerElement = PoolElement<LightAmbientMaxSampler>;

class LightAmbientMax : public NyraLight {
public:
  static constexpr const char* typeName = "LightAmbientMax";
  static constexpr PluginID pluginID = 2010050801;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<LightAmbientMax>& p);
  explicit LightAmbientMax(NyraPluginDesc* desc) : NyraLight(desc) { bindParameters(this); }

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  // The ambient colour at the context: black where the mode or the distance keep it off, else
  // the colour texture's divided by the exposure when compensating.
  Color ambientColor(const NyraContext& rc) const;

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override;
  LightSampler* newLightSampler(const NyraContext& rc) override;
  void deleteLightSampler(const NyraContext& rc, LightSampler* sampler) override;

  int enabled = 1;
  int mode = 0;
  float giMinDistance = 0.0f;
  TextureInterface* colorTex = nullptr;
  int compensateExposure = 1;
  PerThreadPools<LightAmbientMaxSamplerElement> samplerPools;
  // The colour texture's values while the render shades, taken as 0 (black) where not finite.
  TextureValues textureValues;
};

}  // namespace nyra_MaxLights
