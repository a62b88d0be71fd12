// The direct light: parallel light along the negative z axis of its transform, reaching the
// half-space in front of its origin plane and, with a beam radius, only the cylinder of that
// radius around its axis.
#include <cmath>

#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/point_light.h"

namespace nyra_LightDirect {
using namespace NUtils;

class DirectLight : public PhotoPointLight, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightDirect";
  static constexpr PluginID pluginID = 2004102100;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<DirectLight>& p) {
    pointParameters(p, 0);
    p.addParamFloat("beamRadius", &DirectLight::beamRadius, 0.0f, -1, "0.0 if the light has no beam radius");
  }

  explicit DirectLight(NyraPluginDesc* desc) : PhotoPointLight(desc, 0) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return PhotoPointLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return PhotoPointLight::getPlugin(); }
  using PhotoPointLight::getInterfaceID;
  using PhotoPointLight::getInterfaceName;

  void frameBegin(NyraRenderer* renderer) override {
    PhotoPointLight::frameBegin(renderer);
    beamRadiusSq = beamRadius * beamRadius;
    direction = normalize0(transform.m.f[2]);
    fixCentreDirection(direction);
  }

  // The beam's radius is a size of the light (0: no beam).
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override {
    PhotoPointLight::prepareFrame(renderer, numbers);
    checkSize(numbers, "beamRadius", beamRadius, true);
  }

  float getEmissionArea(int, double) override {
    return beamRadius < 1e-6f ? 1.0f : beamRadius * beamRadius * 9.869605f;
  }

  // A world point in the light's space (double precision).
  TracePoint toLightSpace(const TracePoint& p) const { return inverseTransform * p; }

  void getLightDirection(Vector& result, const NyraContext&) override { result = direction; }

  // White inside the beam (its edge included), black behind the origin plane or outside it.
  void getAttenuation(Color& result, const NyraContext& rc) override {
    const TracePoint l = toLightSpace(rc.point);
    if (float(l.z) > 0.0f || (beamRadiusSq > 0.0f && double(beamRadiusSq) < l.x * l.x + l.y * l.y)) {
      result = Color(0.0f, 0.0f, 0.0f);
      return;
    }
    result = Color(1.0f, 1.0f, 1.0f);
  }

  // The disk has no size: the foot of the axis.
  bool samplePointFixed() const override { return shadowRadius == 0.0f; }

  // A point of the origin plane on the axis through the origin, jittered over a disk of
  // shadowRadius. With a beam the shadow ray ends there, without one it runs on.
  void samplePoint(Vector& result, const NyraContext&, const TracePoint& origin, float u, float v, float& end,
                   const Vector*) override {
    end = beamRadius > 1e-6f ? 1.0f : 1e18f;
    TracePoint l = toLightSpace(origin);
    if (l.z > 0.0) {
      result = Vector(0.0f, 0.0f, 0.0f);
      return;
    }
    const float r = std::sqrt(u) * shadowRadius;
    const float a = 6.2831855f * v;
    // At the angle 0 (every sample of a light without soft shadows) the cosine is 1 and the sine
    // the angle itself, as cos and sin give them.
    l.x += (a == 0.0f ? 1.0f : std::cos(a)) * r;
    l.y += (a == 0.0f ? a : std::sin(a)) * r;
    const Matrix& m = transform.m;
    const TracePoint p(double(m.f[0].x) * l.x + double(m.f[1].x) * l.y + transform.offs.x,
                       double(m.f[0].y) * l.x + double(m.f[1].y) * l.y + transform.offs.y,
                       double(m.f[0].z) * l.x + double(m.f[1].z) * l.y + transform.offs.z);
    result = Vector(float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z));
  }

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    return evalDirect(rc, brdf, skip, nullptr);
  }

  // The density of a photon's origin over the beam's disk; a light without a beam radius has
  // no area to emit from and reports the unreachable 1e18.
  float originDensity() const { return discOriginDensity(beamRadius); }

  void emitPhoton(NyraContext& P, float weight) override {
    const float m = photonMult(P, weight);
    const float u1 = P.getDMCValue();
    const float u2 = P.getDMCValue();
    const float t = photonTime(P);
    const float r = std::sqrt(u1) * beamRadius;
    const float phi = 6.2831855f * u2;
    const Vector x = transform.m.f[0], y = transform.m.f[1];
    const Vector origin = transform.offs.toVector() + x * (std::cos(phi) * r) + y * (std::sin(phi) * r);
    P.setRay(TracePoint(origin), -direction, 0.0, 1e18);
    P.timeFraction = t;
    P.rayWeight = Color(1.0f, 1.0f, 1.0f);
    // The beam's photons together carry what the beam's disk receives (pi R^2 times the colour, in
    // the units of the core's photon weights, which spread 2 pi^2 over the photons of a light).
    P.photonPower = color * (beamRadius * beamRadius * 0.5f * m);
    if (P.rayFlags & photonFlagStoreBounds) {
      P.photonBounds[0] = originDensity();
      P.photonBounds[1] = kDeltaDirDensity;
      P.normal = Vector(0.0f, 0.0f, 0.0f);
    }
  }

  // The record is a ray arriving at the light: only one along the light's axis is ever emitted.
  void getPhotonBounds(const void* record, float& first, float& second) override {
    discPhotonBounds(record, beamRadius, direction, first, second);
  }

  RTLightData* newRTLightData() override {
    return newVectorRTLightRecord(rtLightDirectional, direction, color, shadowBias);
  }
  bool parallelLight(Vector& towards, Color& colour) override {
    if (!enabled) return false;
    towards = direction;
    colour = frameStartColor();
    return true;
  }
  void deleteRTLightData(RTLightData* record) override { deleteRTLightRecord(record); }

  Vector direction{0.0f, 0.0f, 1.0f};
  float beamRadius = 0.0f;
  float beamRadiusSq = 0.0f;
};

}  // namespace nyra_LightDirect

NYRA_PLUGIN_LIBRARY(nyra_LightDirect::DirectLight, "Direct light plugin for Nyra")
