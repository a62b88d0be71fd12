// EnvironmentFog: fog that fills the scene below a height or the inside of its gizmos. Each ray
// segment is cut to the pieces inside the fog, and each piece is shaded in closed form (a
// homogeneous fog) or by marching through it (textures or a fade-out), with the light scattered
// inside it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/plugin_numbers.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/channels.h"
#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/volumes/envfog/envfog.h"
#include "plugins/volumes/envfog/gizmo.h"
#include "sdk/interfaces/textures.h"

namespace nyra_EnvironmentFog {

namespace {

constexpr int kScatterSamplerId = 89213782;
// The stepped march and the single-sample march restart the child's sequence under different ids,
// so the two do not share one sequence.
constexpr int kStepSequenceId = 7635858;
constexpr int kSingleSequenceId = 7635859;
// Two bits: marchPiece tests them with a bitwise and, so either one alone asks for a single
// sample.
constexpr int rayFlagSingleSample = 0x1010;
constexpr int rayFlagNoSimplifiedMarch = 0x20;

const Color kBlack(0.0f, 0.0f, 0.0f);
const Color kWhite(1.0f, 1.0f, 1.0f);

Vector toFloat(const TracePoint& p) { return Vector(float(p.x), float(p.y), float(p.z)); }
// Opacity per channel, floored at zero: a transparency of 0.3 gives 0.7, and one of 1.2 gives 0
// instead of -0.2.
Color clampedAlpha(const Color& t) {
  return Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
}

// The white BRDF a point inside the fog is lit through: the fog colour over every light that
// reaches the point from the side it is seen from.
class MyWhiteBRDF : public BRDFSampler, public BSDFSampler {
 public:
  MyWhiteBRDF(const Color& c, float extinction) : color(c), extinction(extinction) {}
  Color getDiffuseColor(Color& lightMult) override { return takeAndClear(lightMult); }
  Vector getDiffuseNormal(const NyraContext& rc) override { return rc.normal; }
  Color getLightMult(Color& lightMult) override { return takeAndClear(lightMult); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float x,
             int flags) override {
    // Light from behind the normal is refused before anything is cleared, so lightColor and
    // origLightColor keep their values on this path.
    if (dot(dir, rc.normal) < 0.0f) return kBlack;
    Color c = kBlack;
    if (flags & 1) {
      // With combined sampling the constant 0.25 is scaled by x: x = 0.5 gives 0.25 * 0.25 / 0.5 =
      // 0.125, x = 0 gives 0, and a large x comes close to 0.25 again.
      const float w = rc.lightSamplesCombinedWithBRDF() ? 0.25f * x * x / (0.25f + x * x) : 0.25f;
      c = color * lightColor * w;
    }
    // An extinction of 0.1 divides by 0.05, which makes the result 20 times larger. The test on
    // extinction keeps an empty fog from dividing by zero.
    if ((flags & 4) && extinction > 0.0f) c /= 0.5f * extinction;
    // Both colours go back to the caller as zero, so none of this light is left in them. The
    // result must be computed before this point, since it reads lightColor.
    lightColor.makeZero();
    origLightColor.makeZero();
    return c;
  }
  Color getTransparency(const NyraContext&) override { return Color(0.5f, 0.5f, 0.5f); }
  Color getAlpha(const NyraContext&, int) override { return Color(0.5f, 0.5f, 0.5f); }
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

 private:
  // The argument is the caller's own variable, so the product is taken before the clear.
  Color takeAndClear(Color& c) const {
    const Color r = color * c;
    c.makeZero();
    return r;
  }
  Color color;
  float extinction;
};

}  // namespace

class EnvironmentFog;

// A volume of the fog for one binding object (null: the fog's own).
class EnvironmentFogVolume : public NyraVolume {
 public:
  EnvironmentFogVolume(EnvironmentFog* fog, PluginBase* object) : fog(fog), object(object) {}
  void sampleVolume(NyraContext& rc) override;
  float getIOR(const NyraContext&) override { return 1.0f; }
  float getMaxDensity(const NyraContext& rc) override;

 private:
  // A borrowed pointer: the fog must outlive each volume it hands out.
  EnvironmentFog* fog;
  // Used just as a null test: null marks the fog's own volume, which sample() skips for rays that
  // carry rayFlagNoEnvironmentVolumes.
  PluginBase* object;
};

// The order is renderBegin, which drops the lights, then frameBegin, which derives the extinction,
// the light list and the gizmo interfaces, then sample() for the ray segments. shadePiece and the
// methods it calls are const and write their results through c and t.
class EnvironmentFog : public NyraPlugin, public VolumetricInterface {
 public:
  static constexpr const char* typeName = "EnvironmentFog";
  static constexpr PluginID pluginID = 2010030101;
  static constexpr InterfaceID mainInterface = EXT_VOLUMETRIC;

  using T = EnvironmentFog;
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("gizmos", &T::gizmos, EXT_ENVFOG_GIZMO, 0, "List of gizmos");
    p.addParamColor("emission", &T::emission, Color(0.0f, 0.0f, 0.0f), -1, "Fog emission color");
    p.addParamTexture("emission_tex", &T::emissionTex, -1, "Fog emission texture");
    p.addParamFloat("emission_mult", &T::emissionMult, 1.0f, -1, "Fog emission multiplier");
    p.addParamTextureFloat("emission_mult_tex", &T::emissionMultTex, -1, "Fog emission texture multiplier");
    p.addParamColor("color", &T::color, Color(0.0f, 0.0f, 0.0f), -1, "Fog color");
    p.addParamTexture("color_tex", &T::colorTex, -1, "Fog texture");
    p.addParamFloat("distance", &T::distance, 10.0f, -1, "Distance between fog particles");
    p.addParamFloat("density", &T::density, 1.0f, -1, "Fog density");
    p.addParamTextureFloat("density_tex", &T::densityTex, -1, "Texture for fog density");
    p.addParamBool("use_height", &T::useHeight, true, -1, "Whether or not the height should be taken into account.");
    p.addParamFloat("height", &T::height, 100.0f, -1, "Fog starting point along the Z-axis.");
    p.addParamInt("subdivs", &T::subdivs, 8, -1, "Fog subdivision");
    p.addParamBool("affect_background", &T::affectBackground, false, -1, "Affect background");
    p.addParamBool("yup", &T::yup, false, -1, "if true, y is the up axis, not z");
    p.addParamInt("fade_out_mode", &T::fadeOutMode, 0, -1, "fade out mode 0: multiply, 1: substract");
    p.addParamFloat("fade_out_radius", &T::fadeOutRadius, 0.0f, -1, "fade out effect for the edges");
    p.addParamBool("per_object_fade_out_radius", &T::perObjectFadeOutRadius, false, -1,
                   "fade out effect for the edges per object");
    p.addParamBool("use_fade_out_tex", &T::useFadeOutTex, true, -1,
                   "True if the fade_out_tex should be used for fade out computation.");
    p.addParamTextureFloat("fade_out_tex", &T::fadeOutTex, -1,
                           "If use_fade_out_tex is true and this is specified, it will override the default fade "
                           "out computation.");
    p.addParamFloat("edge_fade_out", &T::edgeFadeOut, 0.0f, -1,
                    "Used with the fade_out_tex, mimics Maya fluid's edge dropoff attribute");
    p.addParamInt("fade_out_type", &T::fadeOutType, 0, -1,
                  "0 - used for the gradients and the grid falloff(fadeout);1 - used for the sphere, cone and double "
                  "cone types;2 - used for the cube type, the computations are done in the TexMayaFluidProcedural "
                  "plug-in;");
    p.addParamBool("scatter_gi", &T::scatterGI, false, -1, "Scatter global illumination");
    p.addParamInt("scatter_bounces", &T::scatterBounces, 8, -1, "Number of GI bounces calculated inside the fog");
    p.addParamBool("simplify_gi", &T::simplifyGI, false, -1, "Simplify global illumination");
    p.addParamFloat("step_size", &T::stepSize, 1.0f, -1, "Size of one step through the volume");
    p.addParamInt("max_steps", &T::maxSteps, 1000, -1, "Maximum number of steps through the volume");
    p.addParamInt("tex_samples", &T::texSamples, 4, -1, "Number of texture samples for each step through the volume");
    p.addParamFloat("cutoff_threshold", &T::cutoffThreshold, 0.001f, -1,
                    "Controls when the raymarcher will stop traversing the volume.");
    p.addParamInt("light_mode", &T::lightMode, 1, -1,
                  "light mode 0: no lights, 1: Use per-gizmo lights, 2: Override per-gizmo lights, 3: Intersect with "
                  "per-gizmo lights, 4: Add to per-gizmo lights");
    // Bound to no member: frameBegin fetches this parameter by name and fills ownLights from it.
    p.addParamPlugin("lights", nullptr, EXT_LIGHT, 0);
    p.addParamBool("use_shade_instance", &T::useShadeInstance, false, -1,
                   "True if the shade instance should be used when sampling textures.");
  }

  explicit EnvironmentFog(NyraPluginDesc* desc) : NyraPlugin(desc), ownVolume(this, nullptr) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_VOLUMETRIC) return static_cast<VolumetricInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  NyraVolume* newVolume(PluginBase* object) override { return new EnvironmentFogVolume(this, object); }
  // The fog itself and its ownVolume member can also be passed around as a NyraVolume, but neither
  // was allocated by newVolume, so they are left alone. Null is accepted.
  void deleteVolume(NyraVolume* v) override {
    if (v && v != static_cast<NyraVolume*>(this) && v != &ownVolume) delete v;
  }

  void sampleVolume(NyraContext& rc) override { ownVolume.sampleVolume(rc); }
  float getIOR(const NyraContext&) override { return 1.0f; }
  float getMaxDensity(const NyraContext& rc) override { return ownVolume.getMaxDensity(rc); }

  void renderBegin(NyraRenderer*) override {
    // Lights are looked up again in each render: one of an earlier render may be gone.
    ownShade.setList(nullptr, false);
    // ownShade was given this raw pointer in frameBegin, so it is detached first. An empty pointer
    // is also what makes the next frameBegin build the list again.
    ownLights.reset();
  }

  void frameBegin(NyraRenderer* renderer) override {
    NyraPlugin::frameBegin(renderer);
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    textureValues.prepare(sequence, this);
    // The numbers the fog's extinction and its march are made of: a fog of no distance between
    // its particles, of a negative density or of steps that go nowhere refuses the render.
    PluginNumbers numbers(sequence, this);
    numbers.checkParameters(paramList, renderer ? renderer->getFrameData().t : 0.0)
        .require(distance > 0.0f, "distance", distance, "is not positive")
        .require(densityTex || density >= 0.0f, "density", density, "is negative")
        .require(stepSize > 0.0f, "step_size", stepSize, "is not positive");
    // A distance of 4 and a density of 2 give 0.5 per unit of length. With a density texture the
    // constant density is left out, since densityAt supplies the factor at each point; multiplying
    // here too would count density twice.
    extinction = 1.0f / distance;
    if (!densityTex) extinction *= density;
    numbers.checkMade("extinction", extinction,
                      PluginNumbers::named("distance", distance) +
                          (densityTex ? "" : " and " + PluginNumbers::named("density", density)));
    // Parameters that size the marching: at least one step, one texture sample.
    maxSteps = std::max(1, maxSteps);
    texSamples = std::max(1, texSamples);
    // Zero stays possible here: marchPiece raises it to one itself, while scatterPiece passes it
    // on in its request for samples.
    subdivs = std::max(0, subdivs);
    // A list once built is kept until renderBegin drops it. Mode 0 makes an empty list, which
    // differs from the null that remains when there is no lights parameter; selectLights is handed
    // either one as it is.
    if (!ownLights) {
      if (lightMode == 0) {
        ownLights = std::make_unique<NyraPluginList>();
      } else if (NyraPluginParameter* p = getParameter("lights")) {
        ownLights = std::make_unique<NyraPluginList>();
        fillLightList(p, *ownLights);
      }
    }
    ownShade.setList(ownLights.get(), false);
    frameOrigin = renderer ? renderer->getFrameData().sceneOffset : TracePoint(0.0, 0.0, 0.0);
    // Rebuilt each frame from the gizmos parameter. Null entries and plugins without the gizmo
    // interface are left out, so this list can be shorter than gizmos.
    gizmoParts.clear();
    for (int i = 0; i < gizmos.count(); ++i) {
      PluginBase* g = gizmos[i];
      if (auto* part = g ? static_cast<EnvFogGizmoInterface*>(g->newInterface(EXT_ENVFOG_GIZMO)) : nullptr)
        gizmoParts.push_back(part);
    }
  }

  // The segment of rc through the fog; `ownVolume` for the fog's own volume.
  void sample(NyraContext& rc, bool ownVolume);
  // The larger of the strongest fog colour channel and the strongest emission channel times its
  // multiplier. Colour (0.2, 0.5, 0.1) with emission (1, 0, 0) and a multiplier of 2 gives 2.
  // Extinction and the colour textures play no part.
  float maxDensity(const NyraContext& rc) const {
    const float m = emissionMultTex ? emissionMultTex->getTexFloat(rc) : emissionMult;
    return std::max(color.maxComponentValue(), emission.maxComponentValue() * m);
  }

  // Parameters.
  NyraPluginList gizmos;
  Color color{0.0f, 0.0f, 0.0f}, emission{0.0f, 0.0f, 0.0f};
  TextureInterface* colorTex = nullptr;
  TextureInterface* emissionTex = nullptr;
  TextureFloatInterface* densityTex = nullptr;
  TextureFloatInterface* emissionMultTex = nullptr;
  TextureFloatInterface* fadeOutTex = nullptr;
  int useHeight = 1, scatterGI = 0, scatterBounces = 8, subdivs = 8, affectBackground = 0, simplifyGI = 0;
  int maxSteps = 1000, texSamples = 4, fadeOutMode = 0, lightMode = 1, yup = 0, perObjectFadeOutRadius = 0;
  int useFadeOutTex = 1, fadeOutType = 0, useShadeInstance = 0;
  float distance = 10.0f, density = 1.0f, height = 100.0f, emissionMult = 1.0f, stepSize = 1.0f;
  float cutoffThreshold = 0.001f, fadeOutRadius = 0.0f, edgeFadeOut = 0.0f;

 private:
  // The sampler needs the private extinction, placeChild and lightPoint.
  friend class ScatterSampler;

  // A piece a -> b of the segment from p0, lit through L, into its colour c and transparency t.
  void shadePiece(NyraContext& rc, const Vector& p0, const Vector& a, const Vector& b, FogShadeData* L, Color& c,
                  Color& t) const;
  void scatterPiece(NyraContext& rc, const Vector& a, const Vector& b, float T, FogShadeData* L, Color& c,
                    Color& t) const;
  void marchPiece(NyraContext& rc, const Vector& p0, const Vector& a, const Vector& b, FogShadeData* L, Color& c,
                  Color& t) const;
  void singleSampleMarch(NyraContext& rc, NyraContext& child, const Vector& a, const Vector& b, FogShadeData* L,
                         Color& c, Color& t) const;
  void steppedMarch(NyraContext& rc, NyraContext& child, const Vector& p0, Vector a, Vector b, bool simplified,
                    Color& c, Color& t) const;
  // What walk() met. If found is set, point is where the ray interacts with the fog; if not, point
  // is unused and value is the transparency of the whole walked length.
  struct Walk {
    float value = 1.0f;
    Vector point{0.0f, 0.0f, 0.0f};
    bool found = false;
  };
  Walk walk(NyraContext& rc, NyraContext& child, const Vector& a, const Vector& b, float u1, float u2) const;

  bool needsMarching() const;
  // Both depths must be below scatter_bounces, so 8 admits levels 0 to 7 and 0 turns light
  // scattering off. GI rays also need scatter_gi. Emission does not depend on this test.
  bool scatterAllowed(const NyraContext& rc) const {
    return rc.rayLevel < scatterBounces && rc.volumeDepth < scatterBounces &&
           (scatterGI || !(rc.rayFlags & rayFlagGI));
  }
  // The fade factor at P and the density combined with it.
  float fade(const NyraContext& rc, NyraContext& child, const Vector& P) const;
  // For a density of 0.8 and a fade of 0.5, mode 0 gives 0.4 and mode 1 gives 0.3. The floor in
  // mode 1 keeps a strong fade from making the density negative. Any other mode ignores the fade.
  float combined(float d, float f) const {
    return fadeOutMode == 0 ? d * f : (fadeOutMode == 1 ? std::max(0.0f, d - 1.0f + f) : d);
  }
  // Texture values at P, read through the child (its lookup point moved there).
  float densityAt(NyraContext& child, const Vector& P) const {
    // The constant density is already part of extinction, so the neutral factor is returned.
    if (!densityTex) return 1.0f;
    child.setLookupPoint(P);
    return textureValues.finite(densityTex->getTexFloat(child), "density_tex");
  }
  Color colorAt(NyraContext& child, const Vector& P, TextureInterface* tex, const Color& constant) const {
    if (!tex) return constant;
    child.setLookupPoint(P);
    return tex->getTexColor(child).color;
  }
  float emissionMultAt(NyraContext& child, const Vector& P) const {
    if (!emissionMultTex) return emissionMult;
    child.setLookupPoint(P);
    return emissionMultTex->getTexFloat(child);
  }
  // Moves the child to a pseudo hit at P facing back along the ray, lit through L.
  void placeChild(const NyraContext& rc, NyraContext& child, const Vector& P, FogShadeData* L) const {
    const TracePoint p(P);
    // The distance along the child's ray, as the projection of p on its direction. newPieceContext
    // sets the origin to the start of the piece and a unit direction, so a point 3 units into the
    // piece gets 3.
    const double d = (p.x - child.origin.x) * child.dir.x + (p.y - child.origin.y) * child.dir.y +
                     (p.z - child.origin.z) * child.dir.z;
    child.setPseudoHit(p, -child.dir, d);
    child.isData.shadeData = L;
    child.isData.shadeInstance = useShadeInstance ? rc.isData.shadeInstance : nullptr;
  }
  // The light reaching the child's point, scattered with colour c at the local extinction e.
  static Color lightPoint(NyraContext& child, const Color& c, float e) {
    // The direct light is already coloured and weighted by white, while the diffuse GI comes
    // without the fog colour and is multiplied by c below. The child must have been placed at the
    // point first.
    MyWhiteBRDF white(c, e);
    const Color direct = child.evalLight(&white);
    const Color gi = child.evalDiffuse();
    return c * gi + direct;
  }
  NyraContext* newPieceContext(const NyraContext& rc, const Vector& a, const Vector& b, FogShadeData* L) const;

  float extinction = 0.1f;
  // The density's textures: a value that is not finite is an empty fog there.
  TextureValues textureValues;
  // Owns the list that ownShade points to. It is declared before ownShade and so is destroyed
  // after it.
  std::unique_ptr<NyraPluginList> ownLights;
  FogShadeData ownShade;
  TracePoint frameOrigin{0.0, 0.0, 0.0};
  // Borrowed interfaces of the plugins in gizmos, valid for the frame that collected them; nothing
  // here deletes them.
  std::vector<EnvFogGizmoInterface*> gizmoParts;
  EnvironmentFogVolume ownVolume;
};

void EnvironmentFogVolume::sampleVolume(NyraContext& rc) { fog->sample(rc, object == nullptr); }
float EnvironmentFogVolume::getMaxDensity(const NyraContext& rc) { return fog->maxDensity(rc); }

// True if emission, colour, density or fade can vary along a piece, which the closed form in
// shadePiece cannot express. A fade_out_tex without a fade radius or another texture does not
// switch marching on.
bool EnvironmentFog::needsMarching() const {
  if (emissionTex || emissionMultTex || colorTex || densityTex || fadeOutRadius > 1e-6f) return true;
  if (perObjectFadeOutRadius)
    for (EnvFogGizmoInterface* g : gizmoParts)
      if (g->getFadeOutRadius() > 1e-6f) return true;
  return false;
}

void EnvironmentFog::sample(NyraContext& rc, bool own) {
  // The early returns of this method leave rc.result untouched, as the result is written at the
  // very end.
  if ((rc.rayFlags & rayFlagCamera) && !rc.hasHit && !affectBackground) return;
  if (own && (rc.rayFlags & rayFlagNoEnvironmentVolumes)) return;
  // Working copies, because the height cut below moves these ends while rc keeps the full segment.
  Vector p0 = toFloat(rc.segmentStart), p1 = toFloat(rc.segmentEnd);
  const Vector D = p1 - p0;
  const float len = D.length();
  // A segment of no length gets a zero direction in place of a division by zero; shadePiece then
  // drops its empty pieces.
  const Vector d = len > 0.0f ? D / len : Vector(0.0f, 0.0f, 0.0f);
  Color total = kBlack, through = kWhite;
  FogShadeData scratch;
  // The test is on the parameter list and not on gizmoParts: a fog whose listed gizmos all lack
  // the interface is empty and does not turn into a height fog.
  if (gizmos.count() > 0) {
    GizmoInterval table[kMaxIntervals];
    int n = 0;
    for (EnvFogGizmoInterface* g : gizmoParts) {
      if (n >= kMaxIntervals) break;
      // The return value counts interval ends, two to an interval: 4 adds two entries to the
      // table. Each gizmo writes behind the earlier ones and is told how much room is left.
      const int k = g->getIntervals(rc, p0, p1, table + n, kMaxIntervals - n);
      if (k >= 1) n += k / 2;
    }
    n = mergeIntervals(table, std::min(n, kMaxIntervals), lightMode);
    for (int k = 0; k < n; ++k) {
      const GizmoInterval& r = table[k];
      // Written as a negation so that a NaN length is skipped along with the empty and tiny
      // intervals.
      if (!(r.tOut - r.tIn >= 1e-6)) continue;
      // One scratch object serves the whole loop, so the piece must be shaded before the lights of
      // the next interval are selected.
      FogShadeData* L = selectLights(lightMode, ownShade, ownLights.get(), r.gizmo ? r.gizmo->getLights() : nullptr,
                                     true, scratch);
      const Vector a = p0 + d * float(r.tIn), b = p0 + d * float(r.tOut);
      Color c, t;
      shadePiece(rc, p0, a, b, L, c, t);
      // Pieces are composed front to back, which relies on the merged intervals being in order
      // along the ray. Colours 0.4 and 0.6 behind a first transparency of 0.5 give 0.4 + 0.3 =
      // 0.7. The colour is added before through is updated, so a piece does not dim itself twice.
      total += c * through;
      through *= t;
    }
  } else {
    // Without gizmos, the lights to combine with the fog's own come from the hit object's shade
    // data, if it offers a light list.
    PluginBase* sd = rc.hitShadeData();
    auto* named = sd ? static_cast<LightListInterface*>(sd->newInterface(EXT_LIGHT_LIST)) : nullptr;
    FogShadeData* L =
        selectLights(lightMode, ownShade, ownLights.get(), named ? named->getLightList() : nullptr, false, scratch);
    if (useHeight) {
      const int up = yup ? 1 : 2;
      const double origin = up == 1 ? frameOrigin.y : frameOrigin.z;
      // The height is given in scene coordinates and the ray points are relative to the frame's
      // offset: a height of 100 with an offset of 90 is compared as 10. The subtraction is done in
      // double so that large values do not lose the small difference.
      const float h = float(double(height) - origin);
      const float s0 = p0[up], s1 = p1[up];
      if (s0 > h && s1 > h) return;
      // Cuts off the part above the height. A ray rising from 5 to 15 with h = 10 has the factor
      // 0.5 and ends halfway. One end is above and the other is not, so s1 - s0 cannot be zero.
      if (s0 <= h && h < s1)
        p1 = p0 + (p1 - p0) * ((h - s0) / (s1 - s0));
      else if (s0 > h && h >= s1)
        p0 = p0 + (p1 - p0) * ((h - s0) / (s1 - s0));
    }
    // The uncut segment start goes along as p0, because steppedMarch aligns its steps to it,
    // whereas a and b are the cut ends.
    shadePiece(rc, toFloat(rc.segmentStart), p0, p1, L, total, through);
  }
  // Shadow rays get just the transparency; any colour gathered on the way is dropped.
  rc.result.color = (rc.rayFlags & rayFlagShadow) ? kBlack : total;
  rc.result.transparency = through;
  rc.result.alphaTransparency = through;
  rc.result.alpha = clampedAlpha(through);
  if (rc.channels) rc.channels->store(channelVolume, rc.result.color);
}

void EnvironmentFog::shadePiece(NyraContext& rc, const Vector& p0, const Vector& a, const Vector& b, FogShadeData* L,
                                Color& c, Color& t) const {
  // These defaults mean a clear piece. They are the result for a tiny piece, and the marches rely
  // on them when they return without writing.
  c = kBlack;
  t = kWhite;
  const float len = (b - a).length();
  // Guards the divisions by the length in newPieceContext and steppedMarch. A NaN length fails the
  // test too.
  if (!(len > 1e-6f)) return;
  if (needsMarching()) {
    marchPiece(rc, p0, a, b, L, c, t);
    return;
  }
  // Exponential falloff: an extinction of 0.1 over 10 units leaves exp(-1), about 0.37.
  const float T = std::exp(-extinction * len);
  t = Color(T, T, T);
  if (rc.rayFlags & rayFlagShadow) return;
  if (scatterAllowed(rc)) scatterPiece(rc, a, b, T, L, c, t);
  // Emission uses the closed form T even if scatterPiece has replaced t by a sampled value. It is
  // added after scatterPiece, which receives c as the target of its samples.
  c += emission * emissionMult * (1.0f - T);
}

// The caller must release the returned context and must handle null. The ends a and b must be
// apart, since the direction is divided by their distance.
NyraContext* EnvironmentFog::newPieceContext(const NyraContext& rc, const Vector& a, const Vector& b,
                                             FogShadeData* L) const {
  const Vector dir = (b - a) / (b - a).length();
  NyraContext* child = rc.newSpawnContext(3, kWhite, scatterGI ? 0x808000 : 0xA08000, -dir);
  if (!child) return nullptr;
  child->origin = TracePoint(a);
  child->dir = child->viewDir = dir;
  child->rayWeight = rc.rayWeight;
  child->isData.shadeData = L;
  return child;
}

// The scattering samples of a homogeneous piece: free flights into the piece, each lit where it
// ends.
class ScatterSampler : public AdaptiveColorSampler {
 public:
  ScatterSampler(const EnvironmentFog& fog, const Vector& a, const Vector& b, FogShadeData* L)
      : fog(fog), a(a), piece(b - a), length(piece.length()), sigma(fog.extinction), L(L) {}
  Color getSample(const NyraContext& rc, NyraContext& nrc, float u, float*) override {
    ++calls;
    // Draws a flight length from the exponential distribution: u = 0.5 with sigma = 0.1 gives
    // 6.93, which ends inside a piece of 10 units and leaves one of 5. A u of 0 gives infinity and
    // counts as leaving.
    const float t = -std::log(u) / sigma;
    if (!(t <= length)) return kBlack;
    const Vector P = a + piece * (t / length);
    fog.placeChild(rc, nrc, P, L);
    // No factor for the chance of scattering is applied: flights that leave return black, so the
    // average over all the flights already carries it.
    const Color c = EnvironmentFog::lightPoint(nrc, fog.color, sigma);
    ++scattered;
    return c;
  }
  void multResult(float) override {}

  float scattered = 0.0f;
  int calls = 0;

 private:
  const EnvironmentFog& fog;
  // piece must stay declared before length, whose initializer reads it.
  Vector a, piece;
  float length, sigma;
  FogShadeData* L;
};

void EnvironmentFog::scatterPiece(NyraContext& rc, const Vector& a, const Vector& b, float T, FogShadeData* L,
                                  Color& c, Color& t) const {
  DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
  // None on a pass that suppresses sampling.
  const RunAsk ask = RunAsk::subdivs(subdivs).onPrepass(RunAsk::Prepass::None);
  ScatterSampler sampler(*this, a, b, L);
  // The sampler divides by the extinction, so zero is kept out. Asking for the count first avoids
  // creating a child context when no sample would be taken.
  if (dmc && extinction > 0.0f && dmc->size(rc, ask).count > 0) {
    if (NyraContext* child = newPieceContext(rc, a, b, L)) {
      dmc->sample(c, &sampler, rc, *child, ask, kScatterSamplerId);
      child->releaseContext();
    }
  }
  // A piece that took no sample keeps the closed form's transparency.
  const float through = rc.rayLevel >= 1 && sampler.calls > 0 ? 1.0f - sampler.scattered / float(sampler.calls) : T;
  t = Color(through, through, through);
}

// The result is 1 for no fade and falls towards 0 at an edge. A fade texture in use takes
// precedence over both kinds of radius.
float EnvironmentFog::fade(const NyraContext& rc, NyraContext& child, const Vector& P) const {
  if (useFadeOutTex && fadeOutTex) {
    // An edge value of zero means no fade, and leaving here also keeps x / edgeFadeOut below from
    // dividing by zero.
    if (edgeFadeOut == 0.0f) return 1.0f;
    child.setLookupPoint(P);
    const float x = textureValues.finite(fadeOutTex->getTexFloat(child), "fade_out_tex");
    // The exponent grows with the edge value: 0.5 gives x itself, and 0.8 gives the fourth power,
    // so x = 0.5 becomes 0.0625. Values near 1 would divide by zero and return 0 instead.
    if (fadeOutType == 0) return edgeFadeOut > 0.9999f ? 0.0f : std::pow(x, edgeFadeOut / (1.0f - edgeFadeOut));
    if (fadeOutType == 1) {
      // A smooth sine ramp that reaches 1 where x equals the edge value. With an edge of 0.5, x =
      // 0.25 gives y = 0.5 and a fade of 0.5.
      const float y = std::min(1.0f, std::max(0.0f, x / edgeFadeOut));
      return 0.5f + 0.5f * std::sin((y - 0.5f) * float(M_PI));
    }
    return x;
  }
  if (fadeOutRadius <= 1e-6f && !perObjectFadeOutRadius) return 1.0f;
  if (gizmoParts.empty()) {
    if (!(fadeOutRadius > 1e-6f)) return 1.0f;
    // Without gizmos the fade is measured to the nearer end of the ray's full segment, not to the
    // height plane. With a radius of 2, a point 0.5 from an end gets 0.25.
    const float ds = (P - toFloat(rc.segmentStart)).length(), de = (P - toFloat(rc.segmentEnd)).length();
    return std::min(1.0f, std::min(ds, de) / fadeOutRadius);
  }
  if (!perObjectFadeOutRadius) {
    // The nearest gizmo distance wins, and the shrinking r is the limit for the next query. A
    // radius of 4 with distances 3 and 1 gives 0.25. dist starts at r, so a gizmo that leaves it
    // unchanged has no effect.
    float r = fadeOutRadius;
    for (EnvFogGizmoInterface* g : gizmoParts) {
      float dist = r;
      g->getDistance(P, r, dist);
      r = std::min(r, dist);
    }
    return r / fadeOutRadius;
  }
  // Here each gizmo has its own radius and the largest ratio wins, so overlapping gizmos do not
  // darken each other's inside: 1 of 4 and 3 of 4 give 0.75.
  float g = 0.0f;
  bool counted = false;
  for (EnvFogGizmoInterface* gizmo : gizmoParts) {
    const float R = gizmo->getFadeOutRadius();
    if (!(std::fabs(R) >= 1e-6f)) continue;
    // For a positive radius this start value fails the test below, so a gizmo that reports no
    // distance is not counted.
    float dist = 2.0f * R;
    gizmo->getDistance(P, R, dist);
    if (dist <= R) {
      counted = true;
      g = std::max(g, dist / R);
    }
  }
  return counted ? std::min(1.0f, g) : 1.0f;
}

void EnvironmentFog::marchPiece(NyraContext& rc, const Vector& p0, const Vector& a, const Vector& b, FogShadeData* L,
                                Color& c, Color& t) const {
  const bool single = rc.passKind == 3 || (rc.rayFlags & rayFlagSingleSample);
  // The count selects the kind of march and is not a loop count here: subdivs of 2 and 8 both take
  // the stepped march once.
  const int count = single ? 1 : std::max(1, subdivs);
  NyraContext* child = newPieceContext(rc, a, b, L);
  // Without a child the piece stays clear, as shadePiece set it up.
  if (!child) return;
  placeChild(rc, *child, a, L);
  if (count != 1)
    steppedMarch(rc, *child, p0, a, b, false, c, t);
  else if (rc.rayLevel != 0 && simplifyGI && !(rc.rayFlags & rayFlagNoSimplifiedMarch))
    steppedMarch(rc, *child, p0, a, b, true, c, t);
  else
    singleSampleMarch(rc, *child, a, b, L, c, t);
  child->releaseContext();
}

// Steps from a to b until the transparency falls to u2, which turns a uniform u2 into a random
// interaction point. u1 is the position of the density lookup within each step, the same for all
// steps.
EnvironmentFog::Walk EnvironmentFog::walk(NyraContext& rc, NyraContext& child, const Vector& a, const Vector& b,
                                          float u1, float u2) const {
  Vector delta = b - a;
  float len = delta.length();
  // Rounded up so that no step is longer than step_size: 10 units at step size 3 make 4 steps of
  // 2.5. The count stays a double until it is capped, since a huge value would not fit an int.
  double steps = std::max(1.0, std::ceil(double(len) / double(stepSize)));
  if (steps > double(maxSteps)) {
    steps = double(maxSteps);
    // The walk covers just the first max_steps steps: with 1000 steps of size 1, whatever lies
    // beyond 1000 units does not reduce the transparency.
    const float cut = stepSize * float(maxSteps);
    delta = delta * (cut / len);
    len = cut;
  }
  const int N = int(steps);
  const float stepLength = len / float(N);
  Walk w;
  float T = 1.0f;
  for (int i = 0; i < N; ++i) {
    const Vector P = a + delta * ((u1 + float(i)) / float(N));
    const float dens = combined(densityAt(child, P), fade(rc, child, P));
    const float T2 = T * std::exp(-extinction * dens * stepLength);
    // Stops in the step in which the transparency passes u2, or as soon as it is below the cutoff.
    if ((u2 >= T2 && T > u2) || cutoffThreshold > T2) {
      // Interpolates within the step: falling from 0.8 to 0.6 with u2 = 0.7 gives 0.5, the middle
      // of the step. A stop by the cutoff can have u2 outside that range, hence the clamp, and an
      // unchanged T would divide by zero.
      const float k = T2 != T ? std::clamp((u2 - T) / (T2 - T), 0.0f, 1.0f) : 0.0f;
      w.point = (a + delta * (float(i + 1) / float(N))) * k + (a + delta * (float(i) / float(N))) * (1.0f - k);
      w.found = true;
      w.value = cutoffThreshold > T2 ? 0.0f : u2;
      return w;
    }
    T = T2;
  }
  w.value = T;
  return w;
}

void EnvironmentFog::singleSampleMarch(NyraContext& rc, NyraContext& child, const Vector& a, const Vector& b,
                                       FogShadeData* L, Color& c, Color& t) const {
  if (rc.rayFlags & rayFlagShadow) {
    // With u2 = 0 the walk is not stopped by the random threshold while some light remains, so it
    // returns the transparency of the walked length, or 0 once below the cutoff. The densities are
    // read in the middle of each step.
    const float v = walk(rc, child, a, b, 0.5f, 0.0f).value;
    t = Color(v, v, v);
    return;
  }
  child.restartSequence(kSingleSequenceId, rc.dmcSample);
  const float u2 = child.getDMCParam(1), u1 = child.getDMCParam(0);
  const Walk w = walk(rc, child, a, b, u1, u2);
  // No interaction: the ray passes, with c black and t white from shadePiece.
  if (!w.found) return;
  const Vector P = w.point;
  const float e = extinction * combined(densityAt(child, P), fade(rc, child, P));
  // Where the fog is all but empty the sample lets the ray through.
  if (std::exp(-e) >= 0.999999f) return;
  const float m = emissionMultAt(child, P);
  if (emissionTex && std::fabs(m) > 1e-6f)
    c += colorAt(child, P, emissionTex, emission) * m;
  else
    c += emission * m;
  if (scatterAllowed(rc)) {
    placeChild(rc, child, P, L);
    c += lightPoint(child, colorAt(child, P, colorTex, color), e);
  }
  // A hit in the fog hides everything behind it. Partial transparency appears in the average,
  // because walk() finds a point only in the matching share of the samples.
  t = kBlack;
}

void EnvironmentFog::steppedMarch(NyraContext& rc, NyraContext& child, const Vector& p0, Vector a, Vector b,
                                  bool simplified, Color& c, Color& t) const {
  float len = (b - a).length();
  // A longer piece is cut to what max_steps can cover, and the part beyond adds neither colour nor
  // opacity.
  const float reach = float(maxSteps) * stepSize;
  if (len > reach) {
    b = a + (b - a) * (reach / len);
    len = (b - a).length();
  }
  const Vector piece = b - a;
  const Vector d = piece / len;
  // The size of a step as a fraction of the piece: step size 1 in a piece of 5 units gives 0.2. It
  // exceeds 1 if the piece is shorter than a step. The simplified march takes the piece in one
  // step.
  const float v = simplified ? 1.0f : stepSize / len;
  const int N = int(std::min(std::max(1.0f, 1.0f / v), float(maxSteps)));
  // Successive samples start N numbers apart: with N = 10, sample 3 starts at 30.
  const int firstSample = rc.dmcSample * N;
  child.restartSequence(kStepSequenceId, firstSample);
  // The step grid lies at whole steps from the ray start, so the pieces of one ray share it.
  float start = 0.0f, end = 1.0f;
  if (!simplified) {
    // If a lies 2.3 units from p0 and the step size is 1, the next grid point is at 3. In a piece
    // of 5 units the first step then ends at 0.14 and starts at -0.06; the part before 0 is
    // clipped in the loop.
    const float k = std::ceil(dot(d, a - p0) / stepSize);
    const Vector grid = p0 + d * (k * stepSize);
    float r = (grid - a).length() / len;
    // When a lies on the grid the first step would be empty, so it becomes a whole step.
    if (r < 1e-6f) r = v;
    end = std::min(1.0f, r);
    start = r - v;
  }
  // marchPiece has already placed the child, so the lights of this piece can be read back from it.
  FogShadeData* L = static_cast<FogShadeData*>(child.isData.shadeData);
  const bool strata = densityTex || emissionTex || colorTex;
  const bool shadow = (rc.rayFlags & rayFlagShadow) != 0;
  Vector S = a;
  Color through = kWhite;
  for (int i = 0; i < maxSteps; ++i) {
    const Vector E = a + piece * end;
    // Each step moves to the next sample number so that it draws its own u.
    child.dmcSample = firstSample + i;
    const float u = child.getDMCParam(0);
    const Vector P = S * (1.0f - u) + E * u;
    // The fade is read once per step and shared by the texture samples within it.
    const float f = fade(rc, child, P);
    const float s0 = std::max(0.0f, start), s1 = std::min(1.0f, end);
    float stepT = 1.0f, meanExt = 0.0f, covered = 0.0f;
    Color emitted = emission, tint = color;
    if (strata) {
      float sumExt = 0.0f;
      Color sumEm = kBlack, sumTint = kBlack;
      for (int k = 0; k < texSamples; ++k) {
        // The step is divided evenly before clipping. For a step from -0.06 to 0.14 with 4
        // samples, the first part ends at -0.01 and is skipped, and the second is shortened to 0
        // to 0.04.
        const float a0 = std::max(0.0f, start + float(k) * v / float(texSamples));
        const float a1 = std::min(1.0f, start + float(k + 1) * v / float(texSamples));
        if (!(a1 > a0)) continue;
        const Vector Q = a + piece * (a0 + u * (a1 - a0));
        const float ext = combined(densityAt(child, Q), f) * extinction;
        const float l = (a1 - a0) * len;
        stepT *= std::exp(-ext * l);
        // Extinction and colours are weighted by the length of their part, so clipped parts count
        // less in the averages.
        sumExt += ext * l;
        covered += l;
        if (emissionTex) sumEm += colorAt(child, Q, emissionTex, emission) * l;
        if (colorTex) sumTint += colorAt(child, Q, colorTex, color) * l;
      }
      meanExt = covered > 0.0f ? sumExt / covered : 0.0f;
      // If the parts cover next to nothing, the constant colours stay in place and no division by
      // zero occurs.
      if (covered > 1e-6f) {
        if (emissionTex) emitted = sumEm / covered;
        if (colorTex) tint = sumTint / covered;
      }
    } else {
      // The same rule as combined() with a density of 1, which is right here because there is no
      // density texture.
      const float dens = fadeOutMode == 0 ? f : (fadeOutMode == 1 ? std::max(0.0f, f) : 1.0f);
      meanExt = dens * extinction;
      stepT = s1 > s0 ? std::exp(-meanExt * (s1 - s0) * len) : 1.0f;
    }
    // Steps that absorb almost nothing skip the costly lighting, and shadow rays need just the
    // transparency.
    if (stepT < 0.999999f && !shadow) {
      Color add = kBlack;
      const float m = emissionMultAt(child, P);
      if (m > 1e-6f) add = emitted * m;
      if (scatterAllowed(rc)) {
        const Color kept = child.rayWeight;
        // The child's weight is reduced to what this step can add to the ray: a step transparency
        // of 0.75 behind fog that lets 0.5 through leaves 0.125 of it. It is restored afterwards,
        // otherwise the factors would pile up from step to step.
        child.rayWeight = kept * ((1.0f - stepT) * through.maxComponentValue());
        placeChild(rc, child, P, L);
        add += lightPoint(child, tint, meanExt);
        child.rayWeight = kept;
      }
      // The absorbed share of the step, dimmed by the fog in front of it: 0.8 * 0.25 * 0.5 = 0.1.
      // This must come before through takes in the step's own transparency.
      c += add * (1.0f - stepT) * through;
    }
    through *= stepT;
    if (end >= 0.999999f) break;
    // Once the mean transparency is below the cutoff, the rest counts as opaque, so what lies
    // behind no longer shows.
    if (cutoffThreshold > (through.r + through.g + through.b) / 3.0f) {
      through = kBlack;
      break;
    }
    start += v;
    // The last step is shortened to end exactly at the piece's end, which is what the break above
    // tests for.
    end = std::min(1.0f, end + v);
    S = E;
  }
  t = through;
}

}  // namespace nyra_EnvironmentFog

NYRA_LISTED_PLUGIN(EnvironmentFogDesc, nyra_EnvironmentFog::EnvironmentFog)
NYRA_LISTED_PLUGIN(EnvFogMeshGizmoDesc, nyra_EnvironmentFog::EnvFogMeshGizmo)
NYRA_PLUGIN_LIST_LIBRARY("EnvironmentFog", "Environment plugin for Nyra")
