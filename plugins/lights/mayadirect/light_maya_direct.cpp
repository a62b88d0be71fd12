// The directional light with its own shadow sampler: light from the z axis of its transform,
// shadows softened by jittering the shadow rays over a disk of shadowRadius, textures projected
// along the axis, motion-blurred transform, colours and intensity, and four channel lists.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/render_channels.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/common_light.h"
#include "plugins/lights/base/light_motion.h"
#include "plugins/lights/base/nyra_light.h"
#include "plugins/lights/base/point_light.h"
#include "sdk/interfaces/textures.h"

namespace nyra_MayaLightDirect {
using namespace NUtils;

// Declared early because the sampler below points to its light, while the light's pools need the
// complete sampler type.
class MayaDirectLight;

// The fixed DMC sequence id of the light's samples.
constexpr int kSequenceId = int(0x975821A2u);

// What a texture of the light sees as the shading point's surface: (u, v) the point's x and y in
// the light's space, so that textures are projected along the light's axis.
class LightDirectSurface : public MappedSurface, public NyraShadeData {
public:
  PluginBase* getPlugin() override { return static_cast<NyraShadeData*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MAPPED_SURFACE ? static_cast<MappedSurface*>(this) : nullptr;
  }
  // The offset is the mapped point itself and the matrix is the mapping's derivative. Both come
  // from worldToLight, so texture filtering and lookup agree.
  void getUVWTransform(Transform& result, const NyraContext& rc, int channel) override {
    Vector uvw;
    getUVW(uvw, rc, channel);
    result = Transform(worldToLight.m, uvw);
  }
  // Ignores the channel and drops z, so the points on a line along the light's axis share one
  // texture position. Units are those of light space: a point 3 units along x has u = 3.
  void getUVW(Vector& result, const NyraContext& rc, int) override {
    const TracePoint p = worldToLight * rc.point;
    result = Vector(float(p.x), float(p.y), 0.0f);
  }

  // Set by setupAt before any texture is evaluated; the mapping is meaningless until then.
  TraceTransform worldToLight;
};

// The light's sampler at one shading point: the core drives it sample by sample, or the light
// runs it through the DMC sampler in illuminate.
class SoftShadowSampler : public AdaptiveColorSampler, public LightSampler {
public:
  void init(MayaDirectLight& light, const NyraContext& rc);

  int getSamplerFlags(const NyraContext& rc, int flags) override;
  NyraContext* sampleLight(const NyraContext& rc, void* brdf, int& sequenceId, int& flags) override;
  float setupSampleDirection(const NyraContext& rc, NyraContext& child, float u) override;
  void getSampleColor(const NyraContext& child, LightSampleResult& result) override;
  // The same constant that getSampleColor reports as probLight and that getSample passes to the
  // BRDF, so each path weighs the light alike.
  float getPdf(const NyraContext&, const Vector&) override { return 1e18f; }

  Color getSample(const NyraContext& rc, NyraContext& child, float u, float* weight) override;
  void multResult(float factor) override;

  // Sets the child's shadow ray for the sample u (nothing traced); 0 when the sample is below
  // the surface.
  float prepareSample(const NyraContext& rc, NyraContext& child, float u);
  bool tracesShadows(const NyraContext& rc) const;

  // The start of the shadow rays: the shading point moved along its normal by the shadow bias.
  TracePoint origin{0.0, 0.0, 0.0};
  MayaDirectLight* light = nullptr;
  BRDFSampler* brdf = nullptr;
  TraceTransform lightFrame;
  Color lightColor{0.0f, 0.0f, 0.0f};
  Color shadowTint{0.0f, 0.0f, 0.0f};
  Vector centerDir{0.0f, 0.0f, 1.0f};
  // Set by sampleLight, not by init, so sampleLight has to run before the samples are evaluated.
  int flags = 0;
  LightDirectSurface surface;
  bool splitResult = false;
  // Sums over the samples for the raw, diffuse and specular channels. getSample adds to them,
  // multResult scales them with the main result, and illuminate stores them at the end.
  Color rawAccum{0.0f, 0.0f, 0.0f};
  Color diffuseAccum{0.0f, 0.0f, 0.0f};
  Color specularAccum{0.0f, 0.0f, 0.0f};
};

using SoftShadowSamplerElement = PoolElement<SoftShadowSampler>;

// frameBegin resolves the parameters and motion samples, which shading then only reads. What
// varies by shading point lives in a SoftShadowSampler, filled by setupAt. illuminate keeps such a
// sampler on its stack, whereas newLightSampler hands one out from the pool of the calling thread.
// Both routes go through sampleLight and prepareSample, so a change to the sampling there reaches
// both.
class MayaDirectLight : public NyraLight, public RTLightInterface {
public:
  static constexpr const char* typeName = "MayaLightDirect";
  static constexpr PluginID pluginID = 2005030816;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;

  static void parameters(ParamTable<MayaDirectLight>& p) {
    using L = MayaDirectLight;
    p.addParamColor("color", &L::color, Color(1.0f, 1.0f, 1.0f), -1, "Color of the light");
    p.addParamTexture("color_tex", &L::colorTex, -1, "A color texture that if present will override the color parameter");
    p.addParamFloat("intensity", &L::intensity, 1.0f, -1, "Light intensity");
    p.addParamTextureFloat("intensity_tex", &L::intensityTex, -1,
                           "A float texture that if present will override the intensity parameter");
    p.addParamTransform("transform", &L::transform, 1, Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)), -1);
    p.addParamFloat("shadowBias", &L::shadowBias, 0.0f, -1,
                    "Shadow offset from the surface. Helps to prevent polygonal shadow artifacts on low-poly surfaces.");
    p.addParamInt("photonSubdivs", &L::photonSubdivs, 500, -1);
    p.addParamInt("causticSubdivs", &L::causticSubdivs, 1000, -1);
    p.addParamBool("shadows", &L::shadows, true, -1);
    p.addParamFloat("shadowRadius", &L::shadowRadius, 0.0f, -1,
                    "The size of the light; 0.0 is a point light, larger values produces soft (area) shadows");
    p.addParamInt("shadowSubdivs", &L::shadowSubdivs, 8, -1);
    p.addParamColor("shadowColor", &L::shadowColor, Color(0.0f, 0.0f, 0.0f), -1,
                    "The shadow color. Anything but black is not physically accurate.");
    p.addParamTexture("shadowColor_tex", &L::shadowColorTex, -1,
                      "A color texture that if present will override the shadowColor parameter");
    p.addParamBool("enabled", &L::enabled, true, -1,
                   "true if the light is casting light (turned on) and false otherwise; it only makes sense to use "
                   "this parameter if it is animated, or if another object depends on this node but it must not be "
                   "rendered");
    p.addParamBool("affectDiffuse", &L::affectDiffuse, true, -1,
                   "true if the light produces diffuse lighting and false otherwise");
    p.addParamBool("affectSpecular", &L::affectSpecular, true, -1,
                   "true if the light produces specular hilights and false otherwise");
    p.addParamInt("nsamples", &L::nsamples, 0, -1, "Number of parameter samples for motion blur.");
    // The four channel lists are bound to no field; renderBegin collects their ids into
    // channelIds.
    p.addParamPlugin("channels", nullptr, EXT_RENDER_CHANNEL, 0, "Render channels the result of this light will be written to");
    p.addParamPlugin("channels_raw", nullptr, EXT_RENDER_CHANNEL, 0,
                     "Render channels the raw diffuse result of this light will be written to");
    p.addParamPlugin("channels_diffuse", nullptr, EXT_RENDER_CHANNEL, 0,
                     "Render channels the diffuse result of this light will be written to");
    p.addParamPlugin("channels_specular", nullptr, EXT_RENDER_CHANNEL, 0,
                     "Render channels the specular result of this light will be written to");
  }

  explicit MayaDirectLight(NyraPluginDesc* desc) : NyraLight(desc) {
    // The transform gets its identity value before the parameters are bound to the fields.
    transform = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    bindParameters(this);
  }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
    return NyraLight::newInterface(id);
  }
  PluginBase* getPlugin() override { return NyraLight::getPlugin(); }
  using NyraLight::getInterfaceID;
  using NyraLight::getInterfaceName;

  // Sets up what lasts for the whole render: a pool for each render thread, the channel ids, and
  // the notice, reset so that it can be given again. renderEnd frees the pools and ids before it
  // calls the base.
  void renderBegin(NyraRenderer* renderer) override {
    NyraLight::renderBegin(renderer);
    pools.init(getRenderThreadCount(renderer));
    readLightChannelIds(*this, channelIds);
    shadowClampNotice.reset();
  }
  void renderEnd(NyraRenderer* renderer) override {
    pools.free();
    for (std::vector<int>& ids : channelIds) ids.clear();
    NyraLight::renderEnd(renderer);
  }
  void frameEnd(NyraRenderer* renderer) override {
    NyraLight::frameEnd(renderer);
    // Takes back every pooled sampler, so a pointer from newLightSampler must not be kept beyond
    // the frame.
    pools.reclaimAll();
  }

  void frameBegin(NyraRenderer* renderer) override {
    NyraLight::frameBegin(renderer);
    PluginNumbers numbers = checkParameters(renderer, enabled != 0);
    // The shadow disk's radius in direction space (0: hard shadows).
    checkSize(numbers, "shadowRadius", shadowRadius, true);
    textureValues.prepare(renderer ? renderer->getSequenceData() : nullptr, this);
    // The light lives in the frame's scene space, with the geometry and the camera rays.
    const NyraFrameData* frame = renderer ? &renderer->getFrameData() : nullptr;
    if (frame) subtractOffset(transform, frame->sceneOffset);
    direction = normalize0(transform.m.f[2]);
    // A radius up to 1e-6 counts as a point: one sample dimension and a single direction, with no
    // jitter.
    softShadows = shadowRadius > 1e-6f;
    shadowClampNotice.check(renderer, this, "shadowSubdivs", shadowSubdivs);
    contributionFlags = (affectDiffuse ? lightFlagDiffuse : 0) | (affectSpecular ? lightFlagSpecular : 0);
    // Replaces the parameter's value with the count in effect, which setupAt then reads.
    nsamples = determineMotionBlurSamples(renderer ? renderer->getSequenceData() : nullptr, nsamples);
    // Cleared before the early return below, so a frame without motion blur leaves the lists empty
    // and setupAt falls back on the bound values.
    mbTransforms.clear();
    mbColors.clear();
    mbShadowColors.clear();
    mbIntensities.clear();
    if (nsamples <= 1 || !frame) return;
    const int n = nsamples;
    NyraPluginParameter* tp = getParameter("transform");
    NyraPluginParameter* cp = getParameter("color");
    NyraPluginParameter* sp = getParameter("shadowColor");
    NyraPluginParameter* ip = getParameter("intensity");
    for (int i = 0; i < n; ++i) {
      const double t = motionSampleTime(*frame, i, n);
      TraceTransform tm = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
      if (tp) {
        tm = tp->getTransform(0, t);
        // The same shift as for the unblurred transform above; without it the blurred light would
        // sit in another space than the shading points.
        subtractOffset(tm, frame->sceneOffset);
      }
      mbTransforms.push_back(tm);
      // A value overridden by a texture gets no motion samples. Its list stays empty, which
      // setupAt tests for each list separately.
      if (!colorTex) mbColors.push_back(cp ? cp->getColor(0, t) : Color(1.0f, 1.0f, 1.0f));
      if (!shadowColorTex) mbShadowColors.push_back(sp ? sp->getColor(0, t) : Color(0.0f, 0.0f, 0.0f));
      if (!intensityTex) mbIntensities.push_back(ip ? ip->getFloat(0, t) : 1.0f);
    }
  }

  // The light's frame, colour, shadow colour and intensity at the context's time: the bound
  // values, or the motion samples blended.
  void setupAt(const NyraContext& rc, SoftShadowSampler& s) const {
    Color c = color, sc = shadowColor;
    float in = intensity;
    s.lightFrame = transform;
    if (nsamples > 1 && !mbTransforms.empty()) {
      const int n = int(mbTransforms.size());
      s.lightFrame = lightTransformAt(mbTransforms.data(), n, rc.timeFraction);
      const float t = float(rc.timeFraction);
      if (!mbColors.empty()) c = lightColorAt(mbColors.data(), int(mbColors.size()), t);
      if (!mbShadowColors.empty()) sc = lightColorAt(mbShadowColors.data(), int(mbShadowColors.size()), t);
      // At least two samples are needed, since entry k + 1 is read. With neighbours 2 and 4 and w
      // = 0.25 the intensity is 0.75 * 2 + 0.25 * 4 = 2.5.
      if (mbIntensities.size() > 1) {
        double w = 0.0;
        const size_t k = size_t(motionSampleInterval(int(mbIntensities.size()), rc.timeFraction, w));
        in = float((1.0 - w) * mbIntensities[k] + w * mbIntensities[k + 1]);
      }
    }
    // Inverts the frame already blended for this time, and has to come before the texture calls,
    // which project the point through it.
    s.surface.worldToLight = invertLightTransform(s.lightFrame);
    // Textures see the light's surface as the shading point's shade data.
    NyraContext& ctx = const_cast<NyraContext&>(rc);
    PluginBase* savedData = ctx.isData.shadeData;
    PluginBase* savedInterface = ctx.isData.shadeDataInterface;
    // The cast names the base to use, because LightDirectSurface has two. The context belongs to
    // the caller and is only borrowed: both pointers are put back after the last texture call, or
    // later shading would see the light's surface in place of its own.
    ctx.isData.shadeData = ctx.isData.shadeDataInterface = static_cast<NyraShadeData*>(&s.surface);
    if (intensityTex) in = textureValues.finite(intensityTex->getTexFloat(rc), "intensity_tex");
    if (colorTex) c = textureValues.finite(colorTex->getTexColor(rc).color, "color_tex");
    if (shadowColorTex) sc = textureValues.finite(shadowColorTex->getTexColor(rc).color, "shadowColor_tex");
    ctx.isData.shadeData = savedData;
    ctx.isData.shadeDataInterface = savedInterface;
    // Finite values can make a product that is not.
    s.lightColor = c * in;
    // Only textured values are tested here; the product of two plain parameters is left as it is.
    if (colorTex || intensityTex)
      s.lightColor = textureValues.finite(s.lightColor, !intensityTex ? "color_tex times intensity"
                                                        : colorTex    ? "color_tex times intensity_tex"
                                                                      : "intensity_tex times color");
    s.shadowTint = sc;
  }

  bool tracesShadows(const NyraContext& rc) const {
    // A context without services counts as having shadows on. The light's own switch and the
    // global one must both be set.
    const bool global = rc.services ? rc.services->shadowsOn != 0 : true;
    return shadows && global;
  }

  // The light loop takes illuminate: its soft shadows' run and its render channels.
  bool illuminatesItself() override { return true; }
  // Runs the whole soft shadow loop for one shading point: init evaluates the light, sampleLight
  // makes the child context, and the DMC sampler works through getSample and multResult. The
  // result is black when the light is disabled, when an irradiance sample is passed, or when there
  // is no DMC sampler.
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    if (!enabled || skip) return Color(0.0f, 0.0f, 0.0f);
    DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
    if (!dmc) return Color(0.0f, 0.0f, 0.0f);
    SoftShadowSampler sampler;
    sampler.init(*this, rc);
    // Zero flags go in, so no shadow request is added from outside: the light's switch and the
    // global one alone decide whether rays are traced.
    int id = 0, flags = 0;
    NyraContext* child = sampler.sampleLight(rc, &brdf, id, flags);
    if (!child) return Color(0.0f, 0.0f, 0.0f);
    Color result(0.0f, 0.0f, 0.0f);
    dmc->sample(result, &sampler, rc, *child, shadowRunAt(rc, softShadows != 0, shadowSubdivs), id);
    // The child comes from sampleLight and is owned here, so it is released once sampling is over.
    // The channel sums live in the sampler and remain valid after that.
    child->releaseContext();
    storeLightChannels(rc, channelIds, result, sampler.rawAccum, sampler.diffuseAccum, sampler.specularAccum);
    return result;
  }

  // The light emits no photons, so it reports none.
  int getNumPhotons() override { return 0; }
  int getNumCausticPhotons() override { return 0; }

  // Gives null when the thread has no pool. The sampler may have been used before, which is why
  // init resets its sums.
  LightSampler* newLightSampler(const NyraContext& rc) override {
    BlockPool<SoftShadowSamplerElement>* pool = pools.get(rc.threadIndex);
    if (!pool) return nullptr;
    SoftShadowSamplerElement* s = pool->take();
    s->init(*this, rc);
    return static_cast<LightSampler*>(s);
  }
  void deleteLightSampler(const NyraContext& rc, LightSampler* sampler) override {
    if (!sampler) return;
    // The casts go in two steps because LightSampler is the sampler's second base: the first gets
    // back to the whole sampler, the second to its pool element. The element goes to the pool of
    // rc.threadIndex, so it should be returned with the same thread index it was taken with.
    if (BlockPool<SoftShadowSamplerElement>* pool = pools.get(rc.threadIndex))
      pool->giveBack(static_cast<SoftShadowSamplerElement*>(static_cast<SoftShadowSampler*>(sampler)));
  }

  // Describes the light by its parameters alone: textures and motion samples are not consulted.
  // The direction points towards the light, against the way the light travels.
  bool parallelLight(Vector& towards, Color& colour) override {
    if (!enabled) return false;
    towards = direction;
    colour = color * intensity;
    return true;
  }
  RTLightData* newRTLightData() override {
    RTLightData* r = newRTLightRecord(rtLightDirectional, 9);
    const float words[8] = {direction.x, direction.y, direction.z, color.r, color.g, color.b, 1.0f, shadowBias};
    // Fills words 1 to 8 of a nine-word record; word 0 is not written here.
    for (int i = 0; i < 8; ++i) setRTLightWord(*r, i + 1, words[i]);
    return r;
  }
  void deleteRTLightData(RTLightData* record) override { deleteRTLightRecord(record); }

  Color color{1.0f, 1.0f, 1.0f};
  Color shadowColor{0.0f, 0.0f, 0.0f};
  TextureInterface* colorTex = nullptr;
  TextureInterface* shadowColorTex = nullptr;
  float intensity = 1.0f;
  TextureFloatInterface* intensityTex = nullptr;
  TraceTransform transform;
  float shadowBias = 0.0f;
  // The unit z axis of the transform at the frame's start. Samplers use their own centerDir
  // instead, which follows the motion blur.
  Vector direction{0.0f, 0.0f, 1.0f};
  int photonSubdivs = 500, causticSubdivs = 1000, shadows = 1;
  float shadowRadius = 0.0f;
  int shadowSubdivs = 8, enabled = 1, nsamples = 0;
  int softShadows = 0;
  // Whether this render has said that it clamps the shadow subdivs.
  SubdivsNotice shadowClampNotice;
  int affectDiffuse = 1, affectSpecular = 1, contributionFlags = 3;
  // Motion samples at equal indices belong to the same time. An empty list means that the bound
  // value or the texture applies.
  std::vector<TraceTransform> mbTransforms;
  std::vector<Color> mbColors;
  std::vector<Color> mbShadowColors;
  std::vector<float> mbIntensities;
  PerThreadPools<SoftShadowSamplerElement> pools;
  std::vector<int> channelIds[CommonLight::channelKinds];
  // The values the textures give while the render shades, taken as 0 where not finite.
  TextureValues textureValues;
};

// Prepares a fresh or reused sampler for one shading point. setupAt has to run first, because the
// central direction is taken from the frame it fills in.
void SoftShadowSampler::init(MayaDirectLight& l, const NyraContext& rc) {
  light = &l;
  brdf = nullptr;
  l.setupAt(rc, *this);
  centerDir = normalize0(lightFrame.m.f[2]);
  double bias = l.shadowBias;
  // Flips the bias when the light is behind the normal, so that the origin always moves to the
  // light's side: with normal (0, 0, 1), light from (0, 0, -1) and bias 0.1, the point moves by
  // -0.1 in z.
  if (dot(rc.normal, centerDir) < 0.0) bias = -bias;
  origin = TracePoint(rc.point.x + double(rc.normal.x) * bias, rc.point.y + double(rc.normal.y) * bias,
                      rc.point.z + double(rc.normal.z) * bias);
  rawAccum = diffuseAccum = specularAccum = Color(0.0f, 0.0f, 0.0f);
  // Only the diffuse and specular channels need separate BRDF evaluations; the raw channel is
  // computed without the BRDF.
  splitResult = !l.channelIds[CommonLight::channelsDiffuse].empty() || !l.channelIds[CommonLight::channelsSpecular].empty();
}

// Shadows are traced if the light and the globals ask for them, or if the caller of sampleLight
// passed the shadow flag.
bool SoftShadowSampler::tracesShadows(const NyraContext& rc) const {
  return light->tracesShadows(rc) || (flags & lightFlagShadows);
}

int SoftShadowSampler::getSamplerFlags(const NyraContext& rc, int) {
  return shadowSamplerCount(rc, light->softShadows != 0, light->shadowSubdivs);
}

// Gives null for a disabled light; otherwise the caller owns the child and must release it. It
// also stores the BRDF and flags that the sample methods rely on.
NyraContext* SoftShadowSampler::sampleLight(const NyraContext& rc, void* brdf_, int& sequenceId, int& outFlags) {
  if (!light->enabled) return nullptr;
  brdf = static_cast<BRDFSampler*>(brdf_);
  // A soft shadow needs two sample dimensions, radius and angle, while a hard one takes one.
  // prepareSample reads the second by index 1, so the two have to match.
  NyraContext* child = rc.newSpawnContext(light->softShadows ? 2 : 1, lightColor, rayFlagShadow, rc.normal);
  sequenceId = kSequenceId;
  // Highlights stay on GI rays: the sequence record has no switch that drops them.
  flags = (light->contributionFlags & ~lightFlagShadows) | (outFlags & lightFlagShadows);
  outFlags = light->tracesShadows(rc) ? flags : (flags & ~lightFlagShadows);
  return child;
}

float SoftShadowSampler::prepareSample(const NyraContext& rc, NyraContext& child, float u) {
  float v = 0.0f;
  if (light->softShadows) {
    v = getDMCParam(child, 1);
  } else {
    // Makes the radius below 0, which leaves exactly the central direction.
    u = 0.0f;
  }
  // The square root spreads the samples evenly over the disk's area: u = 0.25 gives half the
  // radius, and that inner disk holds a quarter of the area.
  const float r = std::sqrt(std::max(0.0f, u)) * light->shadowRadius;
  const float a = 6.2831855f * v;
  // The disk lies one unit away, across the unit central direction, so shadowRadius is a tangent:
  // 0.1 tilts a ray by up to about 5.7 degrees. The frame's x and y axes are not normalized, so
  // scaling the transform scales the disk too.
  Vector d = centerDir + lightFrame.m.f[0] * (std::cos(a) * r) + lightFrame.m.f[1] * (std::sin(a) * r);
  // Drops directions at or below the surface before any ray is traced. Hits whose low two kind
  // bits equal 2 skip this test and accept light from both sides.
  if ((rc.hitKind & 3) != 2 && dot(rc.normal, d) < 1e-6) return 0.0f;
  d = normalize0(d);
  // Shadow rays start past the core's ray bias, so they do not hit the shading point's surface.
  child.setRay(origin, d, rc.services ? rc.services->rayBias : 1e-4, 1e18);
  // getSampleColor subtracts this value from 1. Clearing it keeps the previous sample's occlusion
  // from carrying over when the child is reused.
  child.result.transparency.makeZero();
  return 1.0f;
}

float SoftShadowSampler::setupSampleDirection(const NyraContext& rc, NyraContext& child, float u) {
  // The core does not trace between this and getSampleColor: the shadow ray is traced here.
  const float w = prepareSample(rc, child, u);
  // A rejected sample has no ray set, so nothing may be traced for it.
  if (w > 0.0f && tracesShadows(rc)) child.traceCurrentRay();
  return w;
}

void SoftShadowSampler::getSampleColor(const NyraContext& child, LightSampleResult& r) {
  Color t(1.0f, 1.0f, 1.0f);
  if (tracesShadows(child)) {
    const Color& tr = child.result.transparency;
    // Clamped at 0, as the accumulated value may exceed 1 and would otherwise yield negative
    // light.
    t = Color(std::max(0.0f, 1.0f - tr.r), std::max(0.0f, 1.0f - tr.g), std::max(0.0f, 1.0f - tr.b));
  }
  const Color blocked(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
  // The tint fills in for the blocked part and is not multiplied by the light's colour: light 2, t
  // = 0.25 and tint 0.1 give 0.5 + 0.075 = 0.575.
  r.shadowedColor = lightColor * t + blocked * shadowTint;
  r.unshadowedColor = light->color;
  r.probLight = 1e18f;
  r.flags = flags;
  // The light has no position, so the point one unit along the shadow ray stands for it.
  r.lightPoint = Vector(float(child.origin.x + child.dir.x), float(child.origin.y + child.dir.y),
                        float(child.origin.z + child.dir.z));
  r.reserved[0] = r.reserved[1] = r.reserved[2] = 0.0f;
  r.specularDir = centerDir;
}

// One sample of the loop run by illuminate: picks a ray, traces it, and evaluates the BRDF. The
// jitter affects only the shadow ray; shading uses centerDir, so a larger radius softens shadows
// without spreading highlights.
Color SoftShadowSampler::getSample(const NyraContext& rc, NyraContext& child, float u, float* weight) {
  const float w = prepareSample(rc, child, u);
  if (weight) *weight = w;
  if (w <= 0.0f || !brdf) return Color(0.0f, 0.0f, 0.0f);
  if (tracesShadows(rc)) child.traceCurrentRay();
  LightSampleResult rec;
  getSampleColor(child, rec);
  // The raw channel holds the light after shadowing times the cosine at the surface, with no BRDF
  // in it; a light behind the normal adds 0.
  if (!light->channelIds[CommonLight::channelsRaw].empty())
    rawAccum += rec.shadowedColor * float(std::max(0.0, dot(rc.normal, centerDir)));
  // Without split channels one evaluation covers both parts. With them each part is evaluated
  // alone, so that it can be stored, and the sum is returned.
  if (!splitResult) return brdf->eval(rc, centerDir, rec.shadowedColor, rec.unshadowedColor, 1e18f, flags);
  Color result(0.0f, 0.0f, 0.0f);
  if (flags & lightFlagDiffuse) {
    // Evaluated on copies, so the specular call below starts from the record's unchanged colours.
    Color lit = rec.shadowedColor, unlit = rec.unshadowedColor;
    const Color diffuse = brdf->eval(rc, centerDir, lit, unlit, 1e18f, lightFlagDiffuse);
    if (!light->channelIds[CommonLight::channelsDiffuse].empty()) diffuseAccum += diffuse;
    result += diffuse;
  }
  if (flags & lightFlagSpecular) {
    const Color specular = brdf->eval(rc, centerDir, rec.shadowedColor, rec.unshadowedColor, 1e18f, lightFlagSpecular);
    if (!light->channelIds[CommonLight::channelsSpecular].empty()) specularAccum += specular;
    result += specular;
  }
  return result;
}

// Scales everything gathered so far by one factor, so that the channels keep matching the main
// result: with factor 0.125, a diffuse sum of 4 becomes 0.5. The BRDF is told as well, since it
// was handed every sample.
void SoftShadowSampler::multResult(float factor) {
  if (brdf) brdf->multiplyLight(factor);
  if (!light->channelIds[CommonLight::channelsRaw].empty()) rawAccum *= factor;
  if (!light->channelIds[CommonLight::channelsDiffuse].empty()) diffuseAccum *= factor;
  if (!light->channelIds[CommonLight::channelsSpecular].empty()) specularAccum *= factor;
}

}  // namespace nyra_MayaLightDirect

// Stands outside the namespace, so the class is named in full.
NYRA_PLUGIN_LIBRARY(nyra_MayaLightDirect::MayaDirectLight, "Maya Direct light plugin for Nyra")
