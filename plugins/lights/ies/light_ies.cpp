// The IES lights: point lights whose intensity in every direction comes from a photometric
// profile, with soft shadows from the profile's luminous opening, photons weighted by the
// profile and a beam cone that lets the core treat the light as a spot.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/assets.h"
#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/accel_light.h"
#include "plugins/lights/base/light_motion.h"
#include "plugins/lights/base/point_light.h"
#include "plugins/lights/ies/ies_profile.h"
#include "sdk/utils/progress.h"

namespace nyra_LightIES {
using namespace NUtils;

// A photometric profile is loaded once per render and drives the light's attenuation, sample
// points, photons and interactive record. renderBegin reads it and estimates the beam cone,
// frameBegin prepares colours, units and axis, the shading methods then query the profile, and
// renderEnd empties it. When the core takes the light as a spot, accelHook swaps in the beam's
// scale and offset, which hold until the next frameBegin resets them. The second light class
// differs only in taking its attenuation from the frame's own transform.
constexpr int kAssetBuffer = 512;
// Ray flag of the contexts whose attenuation takes the bilinear lookup.
constexpr int kRayFlagCoarseLookup = 0x1000;

class IESLight : public PhotoPointLight, public AcceleratedSpotLightInterface, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightIES";
  static constexpr PluginID pluginID = 2007040501;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  // A template, so that the derived light can register the same parameters in a table of its own
  // type.
  template <class T>
  static void iesParameters(ParamTable<T>& p) {
    // The same two flags go to the base constructor, so the table and the object leave out the
    // same base parameters.
    pointParameters(p, lightNoPhotometricParams | lightNoShadowRadiusParams);
    p.addParamString("ies_file", &IESLight::iesFile, "", -1, "IES file with luminaire description");
    p.addParamColor("filter_color", &IESLight::filterColor, Color(1.0f, 1.0f, 1.0f), -1);
    p.addParamBool("soft_shadows", &IESLight::iesSoftShadows, false, -1,
                   "true to use the shape of the light as described in the IES profile");
    p.addParamBool("area_speculars", &IESLight::iesAreaSpeculars, true, -1,
                   "true to cause specular highlights produced by the light to match the light shape; false to "
                   "always produce speculars as a point light");
    p.addParamFloat("power", &IESLight::power, 0.0f, -1,
                    "Limuous power (in lm); if zero, the default lumious power from the IES profile is used.");
  }
  static void parameters(ParamTable<IESLight>& p) { iesParameters(p); }

  explicit IESLight(NyraPluginDesc* desc) : PhotoPointLight(desc, lightNoPhotometricParams | lightNoShadowRadiusParams) {
    // Binds the table of this class. The derived class must not pass through here and uses the
    // protected constructor instead.
    bindParameters(this);
  }

  PluginInterface* newInterface(InterfaceID id) override {
    // The spot interface is offered only after a successful load and for cones below 2.8 radians,
    // about 160 degrees. Before renderBegin, after a failed load or for a wider beam the caller
    // gets null.
    if (id == EXT_ACCEL_LIGHT) return beamKnown && beamConeAngle < 2.8f ? static_cast<AcceleratedSpotLightInterface*>(this) : nullptr;
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return PhotoPointLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return PhotoPointLight::getPlugin(); }
  using PhotoPointLight::getInterfaceID;
  using PhotoPointLight::getInterfaceName;

  void renderBegin(NyraRenderer* renderer) override {
    PhotoPointLight::renderBegin(renderer);
    // The parameters are cached at time 0 first, because the file path is needed a few lines
    // further down.
    if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    ProgressCallback* progress = sequence ? sequence->progress : nullptr;
    // The path goes into the asset buffer whole or not at all: a longer path cannot be opened.
    const char* given = iesFile.cstr() ? iesFile.cstr() : "";
    char path[kAssetBuffer] = {};
    ErrorCode result;
    // The terminating zero needs a byte too, so 511 characters are the longest path that fits.
    if (std::strlen(given) >= sizeof(path)) {
      // The reason is chained behind the general message, the same two-part form that loadFile
      // gives for a file it cannot open.
      ErrorCode why(nullptr, ENAMETOOLONG, "the path is longer than %d characters", int(sizeof(path)) - 1);
      result = ErrorCode(why, nullptr, -1, "Cannot open IES profile \"%s\"", given);
      // loadFile is not called on this branch, so a profile from an earlier render has to be
      // dropped here.
      profile.clear();
    } else {
      std::memcpy(path, given, std::strlen(given) + 1);
      checkAssetPath(path, kAssetBuffer, progress);
      result = profile.loadFile(path);
    }
    // Either sign of failure withdraws the spot interface. The render goes on, and a profile
    // without data answers 1 in every direction.
    if (result.getCodeAt(0) != 0 || !profile.hasData()) {
      if (progress) progress->logErrorCode(result);
      beamKnown = false;
      return;
    }
    // Also fills the ratio and the minimum that accelHook later puts to use.
    beamConeAngle = profile.estimateBeam(0.002f, beamRatio, beamMinimum);
    // The estimate is a full angle, hence the half: a cone of 60 degrees gives cos 30, about
    // 0.866.
    beamCosHalfAngle = std::cos(beamConeAngle * 0.5f);
    beamKnown = true;
  }

  void renderEnd(NyraRenderer* renderer) override {
    PhotoPointLight::renderEnd(renderer);
    profile.clear();
  }

  void frameBegin(NyraRenderer* renderer) override {
    // The base has to run first: the colours are rescaled in place below, and without fresh values
    // the factors would pile up from frame to frame.
    PhotoPointLight::frameBegin(renderer);
    softShadows = iesSoftShadows;
    areaSpeculars = iesAreaSpeculars;
    metersScale = 1.0f;
    float a = 1.0f;
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    if (auto* info = sequence ? static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO)) : nullptr) {
      metersScale = float(info->metersScale);
      // The attenuation divides by the squared distance in scene units, and this factor undoes the
      // unit. With centimeters, metersScale 0.01, one meter is 100 units, so the division by 10000
      // is met by a factor of 10000.
      a = float(info->photometricScale / (info->metersScale * info->metersScale));
    }
    const float lumens = profile.getTotalLumens();
    // A power of 2000 on a profile of 1000 lumens doubles the light. A power of zero or less, or a
    // profile without lumens, leaves it as it is and avoids dividing by zero.
    const float powerFactor = power > 0.0f && lumens > 0.0f ? power / lumens : 1.0f;
    // Only the colour's hue is kept: its average is divided out (a black colour gives black light).
    auto scale = [&](const Color& c) {
      // The colour (4, 2, 0) has the average 2 and becomes (2, 1, 0) before the other factors.
      const float average = (c.r + c.g + c.b) / 3.0f;
      return average != 0.0f ? a / average * powerFactor : 0.0f;
    };
    // Taken before color is overwritten. The shadow colour uses the same factor and not its own
    // average, so its brightness relative to the light is kept.
    const float f = scale(color);
    color = Color(color.r * filterColor.r * f, color.g * filterColor.g * f, color.b * filterColor.b * f);
    shadowColor = Color(shadowColor.r * filterColor.r * f, shadowColor.g * filterColor.g * f,
                        shadowColor.b * filterColor.b * f);
    if (mbSampleCount > 1) {
      for (size_t i = 0; i < mbColors.size(); ++i) {
        // Each motion sample is divided by its own average, so brightness changes between the
        // samples are evened out too.
        const float fi = scale(mbColors[i]);
        mbColors[i] = Color(mbColors[i].r * filterColor.r * fi, mbColors[i].g * filterColor.g * fi,
                            mbColors[i].b * filterColor.b * fi);
        // The list of shadow colours may be shorter than that of the colours.
        if (i < mbShadowColors.size())
          mbShadowColors[i] = Color(mbShadowColors[i].r * filterColor.r * fi, mbShadowColors[i].g * filterColor.g * fi,
                                    mbShadowColors[i].b * filterColor.b * fi);
      }
    }
    lightPosition = transform.offs.toVector();
    // The light emits around its -Z axis, hence the minus. accelQuery uses this axis together with
    // the position above.
    beamAxis = -normalize0(transform.m.f[2]);
    // Plain intensities again, which means accelHook has to be called after frameBegin to have an
    // effect.
    intensityScale = 1.0f;
    intensityOffset = 0.0f;
  }

  float getEmissionArea(int, double) override { return 1.0f; }

  // Where the attenuation takes the light at a shading time, and its frame: "LightIESMax" keeps
  // the frame's own.
  virtual TracePoint attenuationPosition(double t) const { return positionAt(t); }
  virtual TraceTransform attenuationInverse(double t) const { return inverseAt(t); }

  void getAttenuation(Color& result, const NyraContext& rc) override {
    const TracePoint p = attenuationPosition(rc.timeFraction);
    // The positions are subtracted before the cast to float, so small distances far from the
    // scene's origin keep their digits.
    const Vector d(float(rc.point.x - p.x), float(rc.point.y - p.y), float(rc.point.z - p.z));
    Vector l = attenuationInverse(rc.timeFraction).m * d;
    const float len = l.length();
    // A point almost on the light is left unnormalized, which avoids a division by zero.
    if (len >= 1e-6f) l = l / len;
    const int mode = rc.giDepth > 0 || (rc.rayFlags & kRayFlagCoarseLookup) ? 1 : 2;
    const float intensity = profile.getIntensity(l, mode, false);
    // The world-space distance is used and not the length of l, so a scale in the transform bends
    // the lookup direction but leaves the falloff alone.
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    // With the default offset 0 and scale 1 this is the inverse square law: intensity 30 at
    // distance 2 gives 7.5. A point exactly on the light gets 0.
    const float att = q > 0.0f ? (intensity - intensityOffset) / q * intensityScale : 0.0f;
    result = Color(att, att, att);
  }

  // Without soft shadows, the centre.
  bool samplePointFixed() const override { return true; }

  // The light's centre, or with soft shadows a point of the profile's luminous opening.
  void samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v, float&,
                   const Vector*) override {
    const TraceTransform t = transformAt(rc.timeFraction);
    TracePoint q = t.offs;
    if (softShadows) {
      // The opening point comes in scene units in the light's frame; the matrix turns it into the
      // world and the offset is added separately.
      const Vector s = t.m * profile.getShapePoint(u, v, metersScale);
      q = TracePoint(q.x + s.x, q.y + s.y, q.z + s.z);
    }
    // The result is relative to origin and not a world position.
    result = Vector(float(q.x - origin.x), float(q.y - origin.y), float(q.z - origin.z));
  }

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    return evalDirect(rc, brdf, skip, nullptr);
  }

  // Photons leave uniformly over the sphere, weighted by the profile.
  void emitPhoton(NyraContext& P, float weight) override {
    const float base = photonMult(P, weight);
    // All four values are drawn even when u3 and u4 go unused, so soft shadows do not change how
    // many samples a photon takes.
    const float u1 = P.getDMCValue(), u2 = P.getDMCValue(), u3 = P.getDMCValue(), u4 = P.getDMCValue();
    const float t = photonTime(P);
    const TraceTransform tm = transformAt(t);
    TracePoint origin = tm.offs;
    if (softShadows) {
      const Vector s = tm.m * profile.getShapePoint(u3, u4, metersScale);
      origin = TracePoint(origin.x + s.x, origin.y + s.y, origin.z + s.z);
    }
    // A uniform z in -1..1 covers the sphere evenly by area: u1 = 0.25 gives z = 0.5 and r about
    // 0.866. The max keeps rounding from putting a negative number under the root.
    const float z = 1.0f - 2.0f * u1, r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vector dir(r * std::cos(6.2831855f * u2), r * std::sin(6.2831855f * u2), z);
    P.setRay(origin, dir, 0.0, 1e18);
    // The photon's time is stored before getColorAt receives the context, and it is the time used
    // for the transforms.
    P.timeFraction = t;
    P.rayWeight = Color(1.0f, 1.0f, 1.0f);
    Vector l = inverseAt(t).m * dir;
    const float len = l.length();
    if (len >= 1e-6f) l = l / len;
    // The profile's intensity is taken directly; the scale and offset of accelHook play no part
    // for photons.
    P.photonPower = getColorAt(P) * (profile.getIntensity(l, 2, false) * 2.0f * base);
  }

  void accelHook(void* flag) override {
    if (flag) *static_cast<unsigned char*>(flag) = 1;
    intensityScale = beamRatio;
    intensityOffset = beamMinimum;
  }
  int accelQuery(void* point) override {
    if (!point) return 0;
    const Vector& p = *static_cast<const Vector*>(point);
    const Vector d = p - lightPosition;
    // Comparing with the length times the cosine tests the angle without a division or an arc
    // cosine. A point exactly on the light compares 0 with 0 and is answered with 0.
    const double along = double(d.x) * beamAxis.x + double(d.y) * beamAxis.y + double(d.z) * beamAxis.z;
    return along > double(d.length()) * beamCosHalfAngle ? 1 : 0;
  }
  void getSpotParams(Vector& position, Vector& direction, float& angle) override {
    position = transform.offs.toVector();
    direction = -normalize0(transform.m.f[2]);
    // The full cone angle, not the half used by accelQuery.
    angle = beamConeAngle;
  }

  RTLightData* newRTLightData() override {
    // Words 0 to 30 belong to the light, and the profile's table follows directly.
    RTLightData* r = newRTLightRecord(rtLightIES, 31 + profile.rtTableWords());
    const bool moving = mbSampleCount > 1;
    // A moving light is described by its first motion sample. If that list is empty, the frame's
    // own transform is taken.
    const TraceTransform& tm = moving && !mbTransforms.empty() ? mbTransforms[0] : transform;
    const TraceTransform& inv = moving && !mbInverseTransforms.empty() ? mbInverseTransforms[0] : inverseTransform;
    const TracePoint pos = moving && !mbPositions.empty() ? mbPositions[0] : transform.offs;
    const Color c = frameStartColor();
    const float head[3] = {float(pos.x), float(pos.y), float(pos.z)};
    for (int i = 0; i < 3; ++i) setRTLightWord(*r, 1 + i, head[i]);
    // The inverse matrix fills words 4 to 12 and the forward one words 22 to 30, just up to the
    // start of the table.
    for (int k = 0; k < 3; ++k) {
      const Vector& col = inv.m.f[k];
      setRTLightWord(*r, 4 + 3 * k, col.x);
      setRTLightWord(*r, 5 + 3 * k, col.y);
      setRTLightWord(*r, 6 + 3 * k, col.z);
      const Vector& fwd = tm.m.f[k];
      setRTLightWord(*r, 22 + 3 * k, fwd.x);
      setRTLightWord(*r, 23 + 3 * k, fwd.y);
      setRTLightWord(*r, 24 + 3 * k, fwd.z);
    }
    // The current values go in, so the record depends on whether accelHook ran before it was
    // built.
    setRTLightWord(*r, 13, intensityOffset);
    setRTLightWord(*r, 14, intensityScale);
    // The start of the table, stored as an integer and not as float bits. It must match the start
    // given to writeRTTable below.
    r->data[15] = 31u;
    setRTLightWord(*r, 16, c.r);
    setRTLightWord(*r, 17, c.g);
    setRTLightWord(*r, 18, c.b);
    setRTLightWord(*r, 19, shadowBias);
    setRTLightWord(*r, 20, useGlobalLightLevel ? 1.0f : 0.0f);
    setRTLightWord(*r, 21, metersScale);
    profile.writeRTTable(*r, 31);
    return r;
  }
  void deleteRTLightData(RTLightData* record) override { deleteRTLightRecord(record); }

  CharString iesFile;
  Color filterColor{1.0f, 1.0f, 1.0f};
  IESProfile profile;
  float metersScale = 1.0f;
  int iesSoftShadows = 0;
  int iesAreaSpeculars = 1;
  float power = 0.0f;
  Vector lightPosition{0.0f, 0.0f, 0.0f};
  Vector beamAxis{0.0f, 0.0f, -1.0f};
  // Set by the last successful profile load; the spot interface is withheld without one.
  bool beamKnown = false;
  // A full sphere until a profile is loaded, in agreement with the cosine of -1 for its half.
  float beamConeAngle = 6.2831855f;
  float beamCosHalfAngle = -1.0f;
  float beamRatio = 1.0f;
  float beamMinimum = 0.0f;
  float intensityScale = 1.0f;
  float intensityOffset = 0.0f;

protected:
  // A tag that selects the constructor without parameter binding, for derived classes that bind a
  // table of their own.
  struct NoBinding {};
  IESLight(NyraPluginDesc* desc, NoBinding)
      : PhotoPointLight(desc, lightNoPhotometricParams | lightNoShadowRadiusParams) {}
};

// The IES light whose attenuation ignores the motion of its transform.
class IESLightMax : public IESLight {
public:
  static constexpr const char* typeName = "LightIESMax";
  static constexpr PluginID pluginID = 2009052201;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<IESLightMax>& p) { iesParameters(p); }
  explicit IESLightMax(NyraPluginDesc* desc) : IESLight(desc, NoBinding{}) { bindParameters(this); }

  // The time is ignored, so attenuation stays with the frame's transform, while sample points and
  // photons still follow the motion.
  TracePoint attenuationPosition(double) const override { return transform.offs; }
  TraceTransform attenuationInverse(double) const override { return inverseTransform; }
};

}  // namespace nyra_LightIES

NYRA_LISTED_PLUGIN(IESLightDesc, nyra_LightIES::IESLight)
NYRA_LISTED_PLUGIN(IESLightMaxDesc, nyra_LightIES::IESLightMax)
NYRA_PLUGIN_LIST_LIBRARY("IES lights", "IES lights for Nyra")
