// The omni light, radiating equally in all directions from the origin of its transform with a
// decay fall-off, and the ambient light, which mixes it with unshadowed light along the normal.
#include <cmath>

#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/light_math.h"
#include "plugins/lights/base/light_motion.h"
#include "plugins/lights/base/point_light.h"

namespace nyra_LightOmni {
using namespace NUtils;

// Attenuation, shadow targets and photon fall-off each ask positionAt for the light's place at the
// ray's own time, so they agree when the light moves. A shadow radius shifts only the sampled
// points; attenuation stays measured from the centre.
class OmniLight : public PhotoPointLight, public RTLightInterface {
public:
  static constexpr const char* typeName = "LightOmni";
  static constexpr PluginID pluginID = 2004102150;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  // A template, so that a derived light can put the same rows in its own table. The base rows come
  // first and decay follows at index 30, which the tests read by number.
  template <class T>
  static void omniParameters(ParamTable<T>& p) {
    pointParameters(p, 0);
    p.addParamFloat("decay", &OmniLight::decay, 2.0f, -1);
  }
  static void parameters(ParamTable<OmniLight>& p) { omniParameters(p); }

  explicit OmniLight(NyraPluginDesc* desc) : PhotoPointLight(desc, 0) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return PhotoPointLight::newInterface(id);
  }
  // Both bases declare getPlugin; this one override makes either interface answer with the same
  // plug-in.
  PluginBase* getPlugin() override { return PhotoPointLight::getPlugin(); }
  using PhotoPointLight::getInterfaceID;
  using PhotoPointLight::getInterfaceName;

  // 4 pi squared, whatever the shadow radius. In lumens, intensity 1 seen from distance 2 gives
  // 0.25 / 39.47842.
  float getEmissionArea(int, double) override { return 39.47842f; }

  // With the light 2 away, decay 2 gives 0.25, decay 1 gives 0.5 and decay 0 gives 1.
  void getAttenuation(Color& result, const NyraContext& rc) override {
    const TracePoint p = positionAt(rc.timeFraction);
    const float dx = float(p.x - rc.point.x), dy = float(p.y - rc.point.y), dz = float(p.z - rc.point.z);
    const float a = decayAttenuation(dx * dx + dy * dy + dz * dz, decay);
    result = Color(a, a, a);
  }

  // Without a frame, the light's position.
  bool samplePointFixed() const override { return true; }

  // The result is the whole vector from origin to the chosen point, not a unit direction, so the
  // light lies at parameter 1. Only frame[0] and frame[1] are read.
  void samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v, float& end,
                   const Vector* frame) override {
    end = 1.0f;
    TracePoint p = positionAt(rc.timeFraction);
    if (frame) {
      // A disk of radius shadowRadius facing the shading point.
      const float r = std::sqrt(u) * shadowRadius;
      // v goes once round the disk. The square root above spreads points evenly by area: u = 0.25
      // gives half the radius, whose circle holds a quarter of the disk.
      const float a = 6.2831855f * v;
      const Vector off = frame[0] * (std::cos(a) * r) + frame[1] * (std::sin(a) * r);
      p = TracePoint(p.x + off.x, p.y + off.y, p.z + off.z);
    }
    result = Vector(float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z));
  }

  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    if (!softShadows) return evalDirect(rc, brdf, skip, nullptr);
    const TracePoint p = positionAt(rc.timeFraction);
    Vector frame[3];
    // The disk's axis is worked out once here, so all samples of this call share one disk.
    frame[2] = normalize0(Vector(float(p.x - rc.point.x), float(p.y - rc.point.y), float(p.z - rc.point.z)));
    makeLightFrame(frame[2], frame[0], frame[1]);
    return evalDirect(rc, brdf, skip, frame);
  }

  void emitPhoton(NyraContext& P, float weight) override { emitSpherePhoton(P, weight); }
  // The photons' inverse square made the decay's attenuation.
  float photonFalloff(const NyraContext& rc) override {
    const TracePoint p = positionAt(rc.timeFraction);
    const float dx = float(p.x - rc.point.x), dy = float(p.y - rc.point.y), dz = float(p.z - rc.point.z);
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Decay 2 leaves photons unchanged (factor 1); at distance 2, decay 0 gives 4. Zero times
    // infinity or an overflow is not finite and becomes 0 below.
    const float f = d2 * decayAttenuation(d2, decay);
    return std::isfinite(f) ? f : 0.0f;
  }

  void getPhotonBounds(const void*, float& first, float& second) override {
    first = 1.0f;
    second = kSphereDirDensity;
  }

  RTLightData* newRTLightData() override {
    // The record holds one position: the first motion sample's, or the transform's offset when
    // there are no samples to blend.
    const TracePoint p = mbSampleCount > 1 && !mbPositions.empty() ? mbPositions[0] : transform.offs;
    return newVectorRTLightRecord(rtLightOmni, p.toVector(), frameStartColor(), shadowBias);
  }
  void deleteRTLightData(RTLightData* record) override { deleteRTLightRecord(record); }

  float decay = 2.0f;

protected:
  // For derived types, which bind their own table.
  struct NoBinding {};
  // The tag skips bindParameters, which would otherwise bind OmniLight's table before the derived
  // constructor binds its own.
  OmniLight(NyraPluginDesc* desc, NoBinding) : PhotoPointLight(desc, 0) {}
};

class AmbientLight : public OmniLight {
public:
  static constexpr const char* typeName = "LightAmbient";
  static constexpr PluginID pluginID = 2005040516;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<AmbientLight>& p) {
    omniParameters(p);
    p.addParamTextureFloat("ambient_shade", &AmbientLight::ambientShade, 0.45f, -1);
  }

  explicit AmbientLight(NyraPluginDesc* desc) : OmniLight(desc, NoBinding{}) { bindParameters(this); }

  // The omni light's result weighted by ambient_shade, plus the BRDF's diffuse answer to the
  // unshadowed light arriving along the normal for the rest.
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    // The ambient part below does not go through the omni light, so a disabled light has to be
    // stopped here.
    if (!enabled || skip) return Color(0.0f, 0.0f, 0.0f);
    const float s = ambientShade ? textureValues.finite(ambientShade->getTexFloat(rc), "ambient_shade") : 0.0f;
    const Color direct = OmniLight::illuminate(rc, brdf, skip);
    Color c = getColorAt(rc);
    Color unshadowed = c;
    const Color ambient = brdf.eval(rc, rc.normal, c, unshadowed, 1e18f, lightFlagDiffuse);
    // With colour 0.8, shade 0.45 and the omni part fully blocked, a white Lambert surface gets 0
    // * 0.45 + 0.8 * 0.55 = 0.44.
    return direct * s + ambient * (1.0f - s);
  }

  TextureFloatInterface* ambientShade = nullptr;
};

}  // namespace nyra_LightOmni

// The tests expect enumeration to give LightAmbient first, the reverse of the order listed here.
NYRA_LISTED_PLUGIN(OmniLightDesc, nyra_LightOmni::OmniLight)
NYRA_LISTED_PLUGIN(AmbientLightDesc, nyra_LightOmni::AmbientLight)
NYRA_PLUGIN_LIST_LIBRARY("LightOmni", "Omni and ambient lights")
