// The spot light: a point light shining along the negative z axis of its transform into a cone
// with a penumbra band, a drop-off toward the rim, a decay by distance, optional decay regions
// and barn doors. Its textures are projected through the cone.
#include <algorithm>
#include <cmath>

#include "plugins/framework/plugin_library.h"
#include "core/mapped_surface.h"
#include "plugins/lights/base/accel_light.h"
#include "plugins/lights/base/light_math.h"
#include "plugins/lights/base/light_motion.h"
#include "plugins/lights/base/point_light.h"

namespace nyra_LightSpot {
using namespace NUtils;

constexpr float kPi = 3.1415927f;

// 1 below the band, 0 above it, falling linearly across it; a band of no width includes its edge.
float bandFactor(float lower, float upper, float x) {
  if (lower > x) return 1.0f;
  if (x > upper) return 0.0f;
  const float width = upper - lower;
  return width > 0.0f ? (upper - x) / width : 1.0f;
}

class SpotLight;

// What a texture of the light sees as the shading point's surface while the light evaluates it:
// (u, v) across the cone, (0.5, 0.5) on its axis. It takes the context's shade-data place for
// its own lifetime.
class MayaSpotLightSurface : public MappedSurface, public NyraShadeData {
public:
  MayaSpotLightSurface(const NyraContext& rc, const TraceTransform& worldToLight_, float halfAngle)
      : worldToLight(worldToLight_), context(const_cast<NyraContext*>(&rc)) {
    tanHalfConeX = tanHalfConeY = std::tan(halfAngle);
    savedShadeData = context->isData.shadeData;
    savedShadeDataInterface = context->isData.shadeDataInterface;
    context->isData.shadeData = static_cast<NyraShadeData*>(this);
    context->isData.shadeDataInterface = static_cast<NyraShadeData*>(this);
  }
  ~MayaSpotLightSurface() override {
    context->isData.shadeData = savedShadeData;
    context->isData.shadeDataInterface = savedShadeDataInterface;
  }
  MayaSpotLightSurface(const MayaSpotLightSurface&) = delete;
  MayaSpotLightSurface& operator=(const MayaSpotLightSurface&) = delete;

  PluginBase* getPlugin() override { return static_cast<NyraShadeData*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MAPPED_SURFACE ? static_cast<MappedSurface*>(this) : nullptr;
  }

  // The offset is (u, v, 0); the matrix the derivatives of (u, v, w) by the world point. A point
  // in the light's z = 0 plane has no projection: it maps to the axis, without derivatives.
  void getUVWTransform(Transform& result, const NyraContext& rc, int) override {
    const TracePoint lp = worldToLight * rc.point;
    const double x = lp.x, y = lp.y, z = lp.z;
    const double sx = double(tanHalfConeX) * z, sy = double(tanHalfConeY) * z;
    const double u = 0.5 + x * 0.5 / sx, v = 0.5 + y * 0.5 / sy;
    if (!std::isfinite(u) || !std::isfinite(v)) {
      result = Transform(Matrix(0), Vector(0.5f, 0.5f, 0.0f));
      return;
    }
    const Matrix j(Vector(float(0.5 / sx), 0.0f, 0.0f), Vector(0.0f, float(0.5 / sy), 0.0f),
                   Vector(float(-0.5 * x / (sx * z)), float(-0.5 * y / (sy * z)), 1.0f));
    result = Transform(j * worldToLight.m, Vector(float(u), float(v), 0.0f));
  }
  void getUVW(Vector& result, const NyraContext& rc, int channel) override {
    Transform t;
    getUVWTransform(t, rc, channel);
    result = t.offs;
  }

  float tanHalfConeX = 0.0f;
  float tanHalfConeY = 0.0f;
  TraceTransform worldToLight;
  NyraContext* context;
  PluginBase* savedShadeData = nullptr;
  PluginBase* savedShadeDataInterface = nullptr;
};

class SpotLight : public PhotoPointLight, public AcceleratedSpotLightInterface, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightSpot";
  static constexpr PluginID pluginID = 2005040411;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<SpotLight>& p) {
    pointParameters(p, 0);
    p.addParamFloat("coneAngle", &SpotLight::coneAngle, 1.0f, -1, "The entire spot cone, in radians");
    p.addParamFloat("penumbraAngle", &SpotLight::penumbraAngle, 0.0f, -1,
                    "The penumbra region, in radians; positive is outside the spot cone; negative is inside");
    p.addParamFloat("dropOff", &SpotLight::dropOff, 0.0f, -1, "The dropOff attribute");
    p.addParamInt("falloffType", &SpotLight::falloffType, 0, -1,
                  "The type of transition in the penumbra region; 0 - linear; 1 - smooth cubic");
    p.addParamFloat("decay", &SpotLight::decay, 2.0f, -1);
    p.addParamBool("barnDoor", &SpotLight::barnDoor, false, -1, "true to produce a barn door effect.");
    p.addParamFloat("barnDoorLeft", &SpotLight::barnDoorLeft, 20.0f, -1,
                    "angle between the light direction and the left barn door");
    p.addParamFloat("barnDoorRight", &SpotLight::barnDoorRight, 20.0f, -1,
                    "angle between the light direction and the right barn door");
    p.addParamFloat("barnDoorTop", &SpotLight::barnDoorTop, 20.0f, -1,
                    "angle between the light direction and the top barn door");
    p.addParamFloat("barnDoorBottom", &SpotLight::barnDoorBottom, 20.0f, -1,
                    "angle between the light direction and the bottom barn door");
    p.addParamBool("useDecayRegions", &SpotLight::useDecayRegions, false, -1, "True to use decay regions.");
    p.addParamFloat("startDistance1", &SpotLight::startDistance1, 1.0f, -1, "Start of first decay region");
    p.addParamFloat("endDistance1", &SpotLight::endDistance1, 2.0f, -1, "End of first decay region");
    p.addParamFloat("startDistance2", &SpotLight::startDistance2, 3.0f, -1, "Start of second decay region");
    p.addParamFloat("endDistance2", &SpotLight::endDistance2, 6.0f, -1, "End of second decay region");
    p.addParamFloat("startDistance3", &SpotLight::startDistance3, 8.0f, -1, "Start of third decay region");
    p.addParamFloat("endDistance3", &SpotLight::endDistance3, 10.0f, -1, "End of third decay region");
  }

  explicit SpotLight(NyraPluginDesc* desc) : PhotoPointLight(desc, 0) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_ACCEL_LIGHT) return static_cast<AcceleratedSpotLightInterface*>(this);
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return PhotoPointLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return PhotoPointLight::getPlugin(); }
  using PhotoPointLight::getInterfaceID;
  using PhotoPointLight::getInterfaceName;

  // The cone's angles are converted in place; the core restores their parameter values at every
  // frame begin, before this runs.
  void frameBegin(NyraRenderer* renderer) override {
    PhotoPointLight::frameBegin(renderer);
    spotPosition = transform.offs.toVector();
    spotAxis = normalize0(transform.m.f[2]);
    totalConeAngle = std::clamp(std::max(coneAngle + penumbraAngle, coneAngle - penumbraAngle), 0.0f, kPi);
    if (penumbraAngle < 0.0f && -penumbraAngle > coneAngle) penumbraAngle = -coneAngle;
    coneAngle *= 0.5f;
    cosHalfCone = std::cos(coneAngle);
    innerAngle = coneAngle;
    outerAngle = coneAngle + penumbraAngle;
    if (innerAngle > outerAngle) std::swap(innerAngle, outerAngle);
    cosInner = std::cos(innerAngle);
    cosOuter = std::cos(outerAngle);
    if (barnDoor) {
      const float doors[4] = {barnDoorLeft, barnDoorRight, barnDoorTop, barnDoorBottom};
      for (int i = 0; i < 4; ++i) {
        doorBands[i][0] = doors[i];
        doorBands[i][1] = doors[i] + penumbraAngle;
        if (doorBands[i][0] > doorBands[i][1]) std::swap(doorBands[i][0], doorBands[i][1]);
      }
    }
    for (float* d : {&startDistance1, &endDistance1, &startDistance2, &endDistance2, &startDistance3, &endDistance3})
      *d *= *d;
  }

  // The cone as the scene gives it (before frame begin halves it): a negative angle would light
  // nothing while its photons take the opposite's cone, and one of 0 lights nothing without a
  // penumbra outside it.
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override {
    PhotoPointLight::prepareFrame(renderer, numbers);
    numbers.require(coneAngle >= 0.0f, "coneAngle", coneAngle, "is negative")
        .require(coneAngle > 0.0f || penumbraAngle > 0.0f, "coneAngle", coneAngle,
                 "lights nothing without a penumbra outside it");
  }

  // pi times the mean solid angle of the cones of full angle c + p and c - p.
  float getEmissionArea(int, double) override {
    const float a = std::cos(std::clamp(coneAngle + penumbraAngle, 0.0f, kPi) * 0.5f);
    const float b = std::cos(std::clamp(coneAngle - penumbraAngle, 0.0f, kPi) * 0.5f);
    return 2.0f * kPi * kPi * (1.0f - (a + b) * 0.5f);
  }

  bool inDecayRegion(float q) const {
    return (startDistance1 <= q && q <= endDistance1) || (startDistance2 <= q && q <= endDistance2) ||
           (startDistance3 <= q && q <= endDistance3);
  }

  // The cone's shape towards d, the vector from a point to the light: band, drop-off, barn doors.
  float getFalloff(double t, const Vector& d) const {
    const Matrix& m = inverseAt(t).m;
    double lx = double(m.f[0].x) * d.x + double(m.f[1].x) * d.y + double(m.f[2].x) * d.z;
    double ly = double(m.f[0].y) * d.x + double(m.f[1].y) * d.y + double(m.f[2].y) * d.z;
    double lz = double(m.f[0].z) * d.x + double(m.f[1].z) * d.y + double(m.f[2].z) * d.z;
    const double len = std::sqrt(lx * lx + ly * ly + lz * lz);
    if (len > 1e-12) lx /= len, ly /= len, lz /= len;
    const float c = float(std::clamp(lz, -1.0, 1.0));
    const float theta = std::acos(c);
    // A negative drop-off has no root: it leaves the cone flat, as 0 does.
    const float e = std::clamp(1.33f * theta * std::sqrt(std::max(0.0f, dropOff)) - 1.57f, -1.57f, 1.57f);
    const float j = 0.5f * std::sin(e) + 0.5f;
    float b;
    if (falloffType != 0) {
      if (cosOuter > c) {
        b = 0.0f;
      } else if (c > cosInner) {
        b = 1.0f;
      } else {
        const float s = (cosOuter - c) / (cosOuter - cosInner);
        b = s * s * (3.0f - 2.0f * s);
      }
    } else {
      b = bandFactor(innerAngle, outerAngle, theta);
    }
    float r = std::clamp(b - j, 0.0f, 1.0f);
    if (barnDoor) {
      float h = 0.0f, v = 0.0f;
      if (lx * lx + lz * lz >= 1e-6) {
        const float a = float(std::atan2(lx, lz));
        h = std::min(bandFactor(doorBands[0][0], doorBands[0][1], -a), bandFactor(doorBands[1][0], doorBands[1][1], a));
      }
      if (ly * ly + lz * lz >= 1e-6) {
        const float a = float(std::atan2(ly, lz));
        v = std::min(bandFactor(doorBands[2][0], doorBands[2][1], -a), bandFactor(doorBands[3][0], doorBands[3][1], a));
      }
      r *= h * v;
    }
    return r;
  }

  void getAttenuation(Color& result, const NyraContext& rc) override {
    const TracePoint p = positionAt(rc.timeFraction);
    const Vector d(float(p.x - rc.point.x), float(p.y - rc.point.y), float(p.z - rc.point.z));
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    if (useDecayRegions && !inDecayRegion(q)) {
      result = Color(0.0f, 0.0f, 0.0f);
      return;
    }
    const float a = getFalloff(rc.timeFraction, d) * decayAttenuation(q, decay);
    result = Color(a, a, a);
  }

  // The photons' inverse square made the decay's attenuation, black outside the decay regions.
  float photonFalloff(const NyraContext& rc) override {
    const TracePoint p = positionAt(rc.timeFraction);
    const float dx = float(p.x - rc.point.x), dy = float(p.y - rc.point.y), dz = float(p.z - rc.point.z);
    const float q = dx * dx + dy * dy + dz * dz;
    if (useDecayRegions && !inDecayRegion(q)) return 0.0f;
    const float f = q * decayAttenuation(q, decay);
    return std::isfinite(f) ? f : 0.0f;
  }

  // The disk has no size: the light's position.
  bool samplePointFixed() const override { return shadowRadius == 0.0f; }

  // A point of the disk of shadowRadius in the light's x-y plane.
  void samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v, float&,
                   const Vector*) override {
    const TraceTransform t = transformAt(rc.timeFraction);
    const float phi = 6.2831855f * v;
    const float rho = std::sqrt(u) * shadowRadius;
    const Vector off = t.m.f[0] * (rho * std::cos(phi)) + t.m.f[1] * (rho * std::sin(phi));
    result = Vector(float(t.offs.x + off.x - origin.x), float(t.offs.y + off.y - origin.y),
                    float(t.offs.z + off.z - origin.z));
  }

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    MayaSpotLightSurface surface(rc, inverseAt(rc.timeFraction), coneAngle);
    return evalDirect(rc, brdf, skip, nullptr);
  }

  LightSampler* newLightSampler(const NyraContext& rc) override {
    MayaSpotLightSurface surface(rc, inverseAt(rc.timeFraction), coneAngle);
    return PhotoPointLight::newLightSampler(rc);
  }

  // Photons leave uniformly over the cap of the cone's half angle.
  void emitPhoton(NyraContext& P, float weight) override { emitConePhoton(P, weight, cosHalfCone); }

  void getPhotonBounds(const void*, float& first, float& second) override {
    first = 1.0f;
    second = coneDirDensity(cosHalfCone);
  }

  void getSpotParams(Vector& position, Vector& direction, float& angle) override {
    position = spotPosition;
    direction = -spotAxis;
    angle = totalConeAngle;
  }

  RTLightData* newRTLightData() override {
    RTLightData* r = newRTLightRecord(rtLightSpot, 24);
    const Color c = frameStartColor();
    const float words[23] = {float(transform.offs.x), float(transform.offs.y), float(transform.offs.z),
                             c.r, c.g, c.b, 1.0f, shadowBias, cosHalfCone, cosHalfCone - 0.035f, 0.0f,
                             inverseTransform.m.f[0].x, inverseTransform.m.f[0].y, inverseTransform.m.f[0].z,
                             inverseTransform.m.f[1].x, inverseTransform.m.f[1].y, inverseTransform.m.f[1].z,
                             inverseTransform.m.f[2].x, inverseTransform.m.f[2].y, inverseTransform.m.f[2].z,
                             spotAxis.x, spotAxis.y, spotAxis.z};
    for (int i = 0; i < 23; ++i) setRTLightWord(*r, i + 1, words[i]);
    printRTLightRecord(*r);
    return r;
  }
  void deleteRTLightData(RTLightData* record) override { deleteRTLightRecord(record); }

  Vector spotAxis{0.0f, 0.0f, 1.0f};
  Vector spotPosition{0.0f, 0.0f, 0.0f};
  float totalConeAngle = 1.0f;
  float coneAngle = 1.0f;
  float penumbraAngle = 0.0f;
  float dropOff = 0.0f;
  float decay = 2.0f;
  float cosHalfCone = 1.0f;
  int barnDoor = 0;
  float barnDoorLeft = 20.0f, barnDoorRight = 20.0f, barnDoorTop = 20.0f, barnDoorBottom = 20.0f;
  int falloffType = 0;
  float innerAngle = 0.0f, outerAngle = 0.0f, cosInner = 1.0f, cosOuter = 1.0f;
  // Left, right, top, bottom: (lower, upper).
  float doorBands[4][2] = {{20.0f, 20.0f}, {20.0f, 20.0f}, {20.0f, 20.0f}, {20.0f, 20.0f}};
  int useDecayRegions = 0;
  float startDistance1 = 1.0f, endDistance1 = 2.0f, startDistance2 = 3.0f, endDistance2 = 6.0f;
  float startDistance3 = 8.0f, endDistance3 = 10.0f;
};

}  // namespace nyra_LightSpot

NYRA_PLUGIN_LIBRARY(nyra_LightSpot::SpotLight, "Spot light plugin for Nyra")
