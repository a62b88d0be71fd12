// The state every light of the framework shares (CommonLight) and the photometric light that
// converts its colour by intensity units (PhotoLight).
#pragma once

#include <vector>

#include "core/render_channels.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/light_math.h"
#include "plugins/lights/base/light_motion.h"
#include "plugins/lights/base/nyra_light.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/transform.h"

namespace NUtils {

class NyraRenderer;

// Photon-context flags: a diffuse photon; the light stores the photon's densities in the context.
constexpr int photonFlagDiffuse = 0x400;
constexpr int photonFlagStoreBounds = 0x4000000;

// Flags of the light parameter tables and constructors.
enum LightParamFlags {
  // No units, intensity or intensity texture (units 0, intensity 1).
  lightNoPhotometricParams = 1,
  // No shadow radius or area speculars (a point without size, speculars from the sampled point).
  lightNoShadowRadiusParams = 2,
};

// The defaults of common rows that a light type sets otherwise than the others do.
struct LightDefaults {
  float cutoffThreshold = 0.001f;
  float intensity = 1.0f;
};

// The inverse of a light transform: the matrix by cofactors over its determinant (a singular
// matrix gives the zero matrix), the offset -(M^-1 offs) in double precision.
TraceTransform invertLightTransform(const TraceTransform& t);

// The render-channel ids of a light's four channel lists (`channels`, `channels_raw`,
// `channels_diffuse`, `channels_specular`, in that order); entries that are not render channels
// are skipped.
void readLightChannelIds(NyraPlugin& light, std::vector<int> (&ids)[4]);

// Adds a light's light at a shading point to the channels its four lists name, in the context's
// channel sink, each at its index in the output-channel table: the whole light to `channels`, the
// raw, diffuse and specular parts to the others.
void storeLightChannels(const NyraContext& rc, const std::vector<int> (&ids)[4], const Color& all, const Color& raw,
                        const Color& diffuse, const Color& specular);

class CommonLight : public NyraLight {
public:
  explicit CommonLight(NyraPluginDesc* desc);

  // The rows of the common parameter list.
  template <class T>
  static void commonParameters(ParamTable<T>& p, const LightDefaults& defaults = {});

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;

  int getNumPhotons() override { return lightPhotonCount(enabled != 0, photonSubdivs); }
  int getNumCausticPhotons() override { return lightPhotonCount(enabled != 0, causticSubdivs); }

  // The bound parameters and what frame begin derives from them.
  int enabled = 1;
  TraceTransform transform;
  TraceTransform inverseTransform;
  Color color{1.0f, 1.0f, 1.0f};
  Color shadowColor{0.0f, 0.0f, 0.0f};
  TextureInterface* colorTex = nullptr;
  TextureInterface* shadowColorTex = nullptr;
  int shadows = 1;
  float shadowBias = 0.0f;
  int photonSubdivs = 500;
  int causticSubdivs = 1000;
  float diffuseMult = 1.0f;
  float causticMult = 1.0f;
  float cutoffThreshold = 0.001f;
  int affectDiffuse = 1;
  int affectSpecular = 1;
  int bumpedBelowSurfaceCheck = 0;
  float diffuseContribution = 1.0f;
  float specularContribution = 1.0f;
  int useGlobalLightLevel = 1;
  int lightFlags = 0;
  int separateContributions = 0;
  float intensityFactor = 1.0f;
  // Output-channel indices of `channels`, `channels_raw`, `channels_diffuse`, `channels_specular`.
  enum { channelsAll, channelsRaw, channelsDiffuse, channelsSpecular, channelKinds };
  std::vector<int> channelIds[channelKinds];
  int nsamples = 0;
  int mbSampleCount = 1;
  std::vector<TracePoint> mbPositions;
  std::vector<TraceTransform> mbTransforms;
  std::vector<TraceTransform> mbInverseTransforms;
  // The values the light's textures give while the render shades: one that is not finite is
  // taken as 0 (black), the render's first said once. Prepared at frame begin.
  TextureValues textureValues;

  // The light's position, transform and inverse transform at a time of the frame (a fraction in
  // [0, 1]): blended from the motion samples, or the frame's own without motion.
  TracePoint positionAt(double t) const {
    if (mbSampleCount > 1 && !mbPositions.empty()) return lightPositionAt(mbPositions.data(), int(mbPositions.size()), t);
    return transform.offs;
  }
  TraceTransform transformAt(double t) const;
  TraceTransform inverseAt(double t) const;

  // The time of the frame (a fraction in [0, 1]) at which the photon of context P leaves. The
  // sequence record has no photon-time switch: photons leave at the frame's start.
  static float photonTime(NyraContext& P);
  // A count the light clamps to [low, high] (the segments of its mesh, the side of a texture
  // grid), and the render's first clamp of the light says so once:
  // '<label> <parameter> <asked> is clamped to <used>' (logClampedPluginCount).
  int clampCount(NyraRenderer* renderer, const char* parameter, int asked, int low, int high);
  bool countClampSaid = false;

  // Photon power factor of the photon of P: diffuseMult for a diffuse photon, else causticMult;
  // 0 for a disabled light, whose photons carry nothing as it lights nothing.
  float photonMult(const NyraContext& P, float weight) const;
};

class PhotoLight : public CommonLight {
public:
  explicit PhotoLight(NyraPluginDesc* desc) : CommonLight(desc) {}

  // The common rows, then (unless lightNoPhotometricParams) units, intensity and its texture.
  template <class T>
  static void photoParameters(ParamTable<T>& p, int flags, const LightDefaults& defaults = {});

  // The normalisation that turns a total flux into an intensity.
  virtual float getEmissionArea(int motionSample, double time) = 0;
  // Called at frame begin before the units conversion, with the check of the light's numbers
  // (its parameters checked already): a type refuses there the finite numbers it cannot use. A
  // type that overrides it calls its base's first.
  virtual void prepareFrame(NyraRenderer* /*renderer*/, PluginNumbers& /*numbers*/) {}

  void frameBegin(NyraRenderer* renderer) override;

  // The units conversion of one colour sample: factor is the units factor of the colour at the
  // intensity; the shadow colour is multiplied by it, the colour too unless `keepColor`.
  void applyUnits(Color& c, float intensityValue, int motionSample, double time, float scaleFlux,
                  float scaleRadiance, Color& shadow, float& factor, bool keepColor = false);

  // The light's colour at the shading point: the textures, else the converted colour at the
  // context's time, times the global light level when the light uses it.
  Color getColorAt(const NyraContext& rc) const {
    Color c = hasColorTexture || (mbSampleCount > 1 && !mbColors.empty()) ? colorBeforeLevelAt(rc) : color;
    if (useGlobalLightLevel && rc.core) c *= rc.core->getFrameData().globalLightLevel;
    return c;
  }
  // The shadow colour at the shading point (texture unscaled, else converted and interpolated).
  Color getShadowColorAt(const NyraContext& rc) const;
  // The colour at the frame's start: the first motion sample's, else the converted colour.
  Color frameStartColor() const { return mbSampleCount > 1 && !mbColors.empty() ? mbColors[0] : color; }
  // getColorAt before the global light level, for a textured light or one with motion samples.
  Color colorBeforeLevelAt(const NyraContext& rc) const;

  int units = 0;
  float intensity = 1.0f;
  bool hasColorTexture = false;
  TextureFloatInterface* intensityTex = nullptr;
  std::vector<Color> mbColors;
  std::vector<Color> mbShadowColors;
  std::vector<float> mbIntensityFactors;
};

template <class T>
void CommonLight::commonParameters(ParamTable<T>& p, const LightDefaults& defaults) {
  p.addParamBool("enabled", &CommonLight::enabled, true, -1,
                 "true if the light is casting light (turned on) and false otherwise; it only makes sense to use "
                 "this parameter if it is animated, or if another object depends on this node but it must not be "
                 "rendered");
  p.addParamTransform("transform", &CommonLight::transform, 1, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)), -1);
  p.addParamColor("color", &CommonLight::color, Color(1.0f, 1.0f, 1.0f), -1, "Color of the light");
  p.addParamTexture("color_tex", &CommonLight::colorTex, -1,
                    "A color texture that if present will override the color parameter");
  p.addParamBool("shadows", &CommonLight::shadows, true, -1, "true if the light casts shadows and false otherwise");
  p.addParamColor("shadowColor", &CommonLight::shadowColor, Color(0.0f, 0.0f, 0.0f), -1,
                  "The shadow color. Anything but black is not physically accurate.");
  p.addParamTexture("shadowColor_tex", &CommonLight::shadowColorTex, -1,
                    "A color texture that if present will override the shadowColor parameter");
  p.addParamFloat("shadowBias", &CommonLight::shadowBias, 0.0f, -1,
                  "Shadow offset from the surface. Helps to prevent polygonal shadow artifacts on low-poly surfaces.");
  p.addParamInt("photonSubdivs", &CommonLight::photonSubdivs, 500, -1);
  p.addParamInt("causticSubdivs", &CommonLight::causticSubdivs, 1000, -1);
  p.addParamFloat("diffuseMult", &CommonLight::diffuseMult, 1.0f, -1, "Multiplier for the diffuse photons.");
  p.addParamFloat("causticMult", &CommonLight::causticMult, 1.0f, -1, "Multiplier for the caustic photons.");
  p.addParamFloat("cutoffThreshold", &CommonLight::cutoffThreshold, defaults.cutoffThreshold, -1,
                  "Light cut-off threshold (speed optimization). If the light intensity for a point is below this "
                  "threshold, the light will not be computed.");
  p.addParamBool("affectDiffuse", &CommonLight::affectDiffuse, true, -1,
                 "true if the light produces diffuse lighting and false otherwise");
  p.addParamBool("affectSpecular", &CommonLight::affectSpecular, true, -1,
                 "true if the light produces specular hilights and false otherwise");
  p.addParamBool("bumped_below_surface_check", &CommonLight::bumpedBelowSurfaceCheck, false, -1,
                 "true if the bumped normal should be used to check if the light dir is below the surface");
  p.addParamInt("nsamples", &CommonLight::nsamples, 0, -1, "Number of parameter samples for motion blur.");
  p.addParamFloat("diffuse_contribution", &CommonLight::diffuseContribution, 1.0f, -1,
                  "Diffuse contribution for the light");
  p.addParamFloat("specular_contribution", &CommonLight::specularContribution, 1.0f, -1,
                  "Specular contribution for the light");
  p.addParamPlugin("channels", nullptr, EXT_RENDER_CHANNEL, 0,
                   "Render channels the result of this light will be written to");
  p.addParamPlugin("channels_raw", nullptr, EXT_RENDER_CHANNEL, 0,
                   "Render channels the raw diffuse result of this light will be written to");
  p.addParamPlugin("channels_diffuse", nullptr, EXT_RENDER_CHANNEL, 0,
                   "Render channels the diffuse result of this light will be written to");
  p.addParamPlugin("channels_specular", nullptr, EXT_RENDER_CHANNEL, 0,
                   "Render channels the specular result of this light will be written to");
  p.addParamBool("use_global_light_level", &CommonLight::useGlobalLightLevel, true, -1,
                 "true if the light should use the global light level setting");
}

template <class T>
void PhotoLight::photoParameters(ParamTable<T>& p, int flags, const LightDefaults& defaults) {
  commonParameters(p, defaults);
  if (flags & lightNoPhotometricParams) return;
  p.addParamInt("units", &PhotoLight::units, 0, -1,
                "Units for the intensity (0 - default, 1 - lumens, 2 - lm/m/m/sr, 3 - watts, 4 - w/m/m/sr)");
  p.addParamFloat("intensity", &PhotoLight::intensity, defaults.intensity, -1, "Light intensity");
  p.addParamTextureFloat("intensity_tex", &PhotoLight::intensityTex, -1,
                         "A float texture that if present will override the intensity parameter");
}

}  // namespace NUtils
