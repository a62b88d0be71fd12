// The common, photometric and point light through a small point light of the test's own, driven
// by the bucket renderer's services.
#include "plugins/lights/base/point_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/channels.h"
#include "core/shading/services.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/light_table_check.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"

namespace NUtils {
namespace {

// A light at its transform's offset without fall-off; the test reads what the bases derive.
class TestPointLight : public PhotoPointLight {
public:
  static constexpr const char* typeName = "TestPointLight";
  static constexpr PluginID pluginID = 2026121929;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;
  static void parameters(ParamTable<TestPointLight>& p) { pointParameters(p, 0); }
  explicit TestPointLight(NyraPluginDesc* desc) : PhotoPointLight(desc, 0) { bindParameters(this); }

  float getEmissionArea(int motionSample, double time) override {
    areaAsked.push_back({motionSample, time});
    return 2.0f;
  }
  void samplePoint(Vector& result, const NyraContext&, const TracePoint& origin, float, float, float& end,
                   const Vector*) override {
    end = 1.0f;
    result = Vector(float(transform.offs.x - origin.x), float(transform.offs.y - origin.y),
                    float(transform.offs.z - origin.z));
  }
  void getLightDirection(Vector& result, const NyraContext& rc) override {
    result = Vector(float(transform.offs.x - rc.point.x), float(transform.offs.y - rc.point.y),
                    float(transform.offs.z - rc.point.z));
  }
  void getAttenuation(Color& result, const NyraContext&) override { result = Color(1.0f, 1.0f, 1.0f); }
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) override {
    return evalDirect(rc, brdf, skip, nullptr);
  }

  struct Asked {
    int sample;
    double time;
  };
  std::vector<Asked> areaAsked;
};

// A colour and a transform that move with time (light_table_check.h): at time t the colour
// (t, 1, 2t), the offset (t, 0, 1).
using NyraLightTest::MovingColor;
using NyraLightTest::MovingTransform;

using NyraLightTest::RenderChannel;

// Lambert with albedo 1.
struct Lambert : BRDFSampler {
  Color getDiffuseColor(Color&) override { return Color(1.0f, 1.0f, 1.0f); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext& rc, const Vector& dir, Color& light, Color&, float, int flags) override {
    flagsSeen.push_back(flags);
    return light * float(std::max(0.0, dot(rc.normal, dir)));
  }
  std::vector<int> flagsSeen;
};

struct Fixture {
  Fixture() {
    declareParameters<TestPointLight>(params);
    light = std::make_unique<TestPointLight>(&desc);
    renderer.init(nullptr);
    sequence.numThreads = 1;
    renderer.beginSequence(&sequence);
    frame.reset();
  }
  ~Fixture() {
    light->renderEnd(&renderer);
    renderer.endSequence();
  }
  template <class P, class... A>
  void set(A&&... args) {
    values.push_back(std::make_unique<P>(std::forward<A>(args)...));
    ASSERT_EQ(light->setParameter(values.back().get()), 1);
  }
  // The render and frame hooks; the shading point is the origin facing +z.
  NyraContext& begin() {
    light->renderBegin(&renderer);
    renderer.beginFrame(&frame);
    light->frameBegin(&renderer);
    NyraContext& rc = *renderer.getContextAt(0);
    rc.point = TracePoint(0.0, 0.0, 0.0);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.hasHit = true;
    return rc;
  }

  NyraParameterListDesc params;
  UserPluginDesc<TestPointLight> desc{&params};
  std::unique_ptr<TestPointLight> light;
  std::vector<std::unique_ptr<NyraPluginParameter>> values;
  NyraPluginRenderer renderer;
  NyraSequenceData sequence;
  NyraFrameData frame;
};

struct FlagsCase {
  int affectDiffuse, affectSpecular;
  double diffuse, specular;
  int flags;
  int separate;
};

TEST(CommonLight, FrameBeginDerivesTheFlagsAndSeparateContributions) {
  const FlagsCase cases[] = {
      {1, 1, 1.0, 1.0, 3, 0},       {0, 1, 1.0, 1.0, 2, 0},       {1, 0, 1.0, 1.0, 1, 0},
      {1, 1, 0.0, 1.0, 2, 1},       {1, 1, 1.0, 0.0, 1, 1},       {1, 1, 0.9999995, 1.0, 3, 0},
      {1, 1, 0.5, 1.0, 3, 1},       {1, 1, 1e-7, 2.0, 2, 1},
  };
  for (const FlagsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.affectDiffuse << c.affectSpecular << " " << c.diffuse << " " << c.specular);
    Fixture f;
    f.set<DefIntParam>("affectDiffuse", c.affectDiffuse);
    f.set<DefIntParam>("affectSpecular", c.affectSpecular);
    f.set<DefRealParam>("diffuse_contribution", c.diffuse);
    f.set<DefRealParam>("specular_contribution", c.specular);
    f.begin();
    EXPECT_EQ(f.light->lightFlags, c.flags);
    EXPECT_EQ(f.light->separateContributions, c.separate);
  }
}

TEST(PhotoLight, AnIntensityTextureLeavesTheColourUnscaledButNotTheShadowColour) {
  Fixture f;
  f.set<DefColorParam>("color", Color(1.0f, 0.5f, 0.25f));
  f.set<DefColorParam>("shadowColor", Color(0.1f, 0.2f, 0.3f));
  f.set<DefRealParam>("intensity", 3.0);
  f.set<DefRealParam>("intensity_tex", 2.0);  // a plain value: the core binds it as a constant texture
  NyraContext& rc = f.begin();
  EXPECT_TRUE(f.light->hasColorTexture);
  EXPECT_FLOAT_EQ(f.light->color.g, 0.5f);
  EXPECT_FLOAT_EQ(f.light->shadowColor.b, 0.9f);
  const Color c = f.light->getColorAt(rc);  // colour times the texture, no units
  EXPECT_FLOAT_EQ(c.r, 2.0f);
  EXPECT_FLOAT_EQ(c.b, 0.5f);
  EXPECT_FLOAT_EQ(f.light->getShadowColorAt(rc).g, 0.6f);
}

TEST(PhotoLight, MotionSamplesConvertEachColourAtItsTime) {
  Fixture f;
  f.set<MovingColor>("color");
  f.set<MovingTransform>("transform");
  f.set<DefIntParam>("nsamples", 3);
  f.set<DefIntParam>("units", 1);
  f.sequence.motionBlur.on = 1;
  f.frame.frameStart = 0.0;
  f.frame.frameEnd = 1.0;
  f.frame.sceneOffset = TracePoint(0.25, 0.0, -1.0);
  NyraContext& rc = f.begin();
  ASSERT_EQ(f.light->mbSampleCount, 3);
  ASSERT_EQ(f.light->mbColors.size(), 3u);
  // Lumens: the factor is 1 / (average x emission area 2), per sample.
  for (int i = 0; i < 3; ++i) {
    const double t = i * 0.5;
    const float avg = float((t + 1 + 2 * t) / 3);
    SCOPED_TRACE(i);
    EXPECT_NEAR(f.light->mbColors[size_t(i)].g, 1.0f / (avg * 2.0f), 1e-6f);
    EXPECT_NEAR(f.light->mbIntensityFactors[size_t(i)], 1.0f / (avg * 2.0f), 1e-6f);
    // Each sample in the frame's scene space: the scene offset taken off.
    EXPECT_DOUBLE_EQ(f.light->mbPositions[size_t(i)].x, t - 0.25);
    EXPECT_DOUBLE_EQ(f.light->mbPositions[size_t(i)].z, 2.0);
    EXPECT_DOUBLE_EQ(f.light->mbTransforms[size_t(i)].offs.x, t - 0.25);
    EXPECT_DOUBLE_EQ(f.light->mbInverseTransforms[size_t(i)].offs.x, 0.25 - t);
  }
  // The first conversion asks the area of sample 0 at time 0, the samples that of 1 at their time.
  ASSERT_EQ(f.light->areaAsked.size(), 4u);
  EXPECT_EQ(f.light->areaAsked[0].sample, 0);
  EXPECT_EQ(f.light->areaAsked[3].sample, 1);
  EXPECT_DOUBLE_EQ(f.light->areaAsked[3].time, 1.0);
  rc.timeFraction = 1.0;
  EXPECT_FLOAT_EQ(f.light->getColorAt(rc).g, f.light->mbColors[2].g);
  rc.timeFraction = 0.5;
  EXPECT_FLOAT_EQ(f.light->getColorAt(rc).g, f.light->mbColors[1].g);
  rc.timeFraction = 0.25;
  EXPECT_FLOAT_EQ(f.light->getColorAt(rc).g, 0.5f * (f.light->mbColors[0].g + f.light->mbColors[1].g));

}

// The motion samples a light takes: none without motion blur, else nsamples, or the motion-blur
// geometry samples for nsamples 0; a light without a transform parameter stays at the world origin.
TEST(CommonLight, MotionSamplesFollowTheMotionBlurSettingsAndTheSceneOffset) {
  struct Case {
    int blur, nsamples, geomSamples, count;
  };
  for (const Case& c : std::vector<Case>{{0, 3, 2, 1}, {1, 3, 2, 3}, {1, 0, 4, 4}, {1, 0, 0, 1}, {1, 1, 5, 1}}) {
    SCOPED_TRACE(std::to_string(c.blur) + " " + std::to_string(c.nsamples) + " " + std::to_string(c.geomSamples));
    Fixture f;
    f.set<DefIntParam>("nsamples", c.nsamples);
    f.sequence.motionBlur.on = c.blur;
    f.sequence.motionBlur.geom_samples = c.geomSamples;
    f.frame.frameStart = 0.0;
    f.frame.frameEnd = 1.0;
    f.frame.sceneOffset = TracePoint(10.0, 20.0, 30.0);
    f.begin();
    EXPECT_EQ(f.light->mbSampleCount, c.count);
    EXPECT_EQ(f.light->mbPositions.size(), c.count > 1 ? size_t(c.count) : 0u);
    EXPECT_EQ(f.light->mbColors.size(), c.count > 1 ? size_t(c.count) : 0u);
    EXPECT_DOUBLE_EQ(f.light->transform.offs.y, -20.0);
    EXPECT_DOUBLE_EQ(f.light->inverseTransform.offs.y, 20.0);
    for (const TracePoint& p : f.light->mbPositions) EXPECT_DOUBLE_EQ(p.z, -30.0);
  }
}

TEST(CommonLight, ASingularTransformInvertsToZeroNotNaN) {
  TraceTransform t(Transform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                             Vector(1.0f, 2.0f, 3.0f)));
  const TraceTransform z = invertLightTransform(t);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(z.m.f[j].x, 0.0f);
    EXPECT_EQ(z.m.f[j].z, 0.0f);
  }
  EXPECT_EQ(z.offs.x, 0.0);
  const TraceTransform r(Transform(Matrix(Vector(0.0f, 2.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 4.0f)),
                                   Vector(1.0f, 2.0f, 3.0f)));
  const TraceTransform inv = invertLightTransform(r);
  // inv maps the offset to the origin and (0, 2, 0) + offset to (1, 0, 0).
  const Vector o = inv.m * Vector(1.0f, 2.0f, 3.0f);
  EXPECT_NEAR(o.x + inv.offs.x, 0.0, 1e-6);
  EXPECT_NEAR(o.y + inv.offs.y, 0.0, 1e-6);
  const Vector a = inv.m * Vector(1.0f, 4.0f, 3.0f);
  EXPECT_NEAR(a.x + inv.offs.x, 1.0, 1e-6);
  EXPECT_NEAR(a.z + inv.offs.z, 0.0, 1e-6);
}

TEST(PhotoPointLight, EvaluationWritesTheRenderChannelsOfItsLists) {
  Fixture f;
  RenderChannel all(201), raw(202), diffuse(203), specular(204);
  auto list = [&](const char* name, RenderChannel& c) {
    auto* l = new DefPluginListParam(name);
    l->addPlugin(&c);
    l->addPlugin(nullptr);  // skipped
    f.values.emplace_back(l);
    ASSERT_EQ(f.light->setParameter(l), 1);
  };
  list("channels", all);
  list("channels_raw", raw);
  list("channels_diffuse", diffuse);
  list("channels_specular", specular);
  f.set<DefRealParam>("specular_contribution", 0.5);
  f.set<DefTransformParam>("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 2.0f)));
  NyraContext& rc = f.begin();
  ASSERT_EQ(f.light->channelIds[CommonLight::channelsDiffuse], std::vector<int>{203});
  EXPECT_EQ(f.light->separateContributions, 1);
  RenderChannelFragment fragment({}, {201, 202, 203, 204});
  rc.channels = &fragment;
  Lambert brdf;
  const Color c = f.light->illuminate(rc, brdf, nullptr);
  // The diffuse and the specular part are evaluated apart, the specular one at half weight.
  ASSERT_EQ(brdf.flagsSeen, (std::vector<int>{lightFlagDiffuse, lightFlagSpecular}));
  EXPECT_FLOAT_EQ(c.g, 1.5f);
  EXPECT_FLOAT_EQ(fragment.getAt(201).g, 1.5f);
  EXPECT_FLOAT_EQ(fragment.getAt(202).g, 1.0f);
  EXPECT_FLOAT_EQ(fragment.getAt(203).g, 1.0f);
  EXPECT_FLOAT_EQ(fragment.getAt(204).g, 0.5f);
  rc.channels = nullptr;
  f.light->renderEnd(&f.renderer);
  for (const std::vector<int>& ids : f.light->channelIds) EXPECT_TRUE(ids.empty());
}

TEST(PhotoPointLight, SamplersFollowTheShadowAndSpecularRules) {
  Fixture f;
  f.set<DefTransformParam>("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 2.0f)));
  f.set<DefRealParam>("shadowBias", 0.5);
  NyraContext& rc = f.begin();
  LightSampler* s = f.light->newLightSampler(rc);
  ASSERT_NE(s, nullptr);
  int sequence = 0, flags = lightFlagShadows;
  NyraContext* child = s->sampleLight(rc, nullptr, sequence, flags);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(sequence, f.light->dmcSequenceId);
  EXPECT_EQ(flags, lightFlagDiffuse | lightFlagSpecular | lightFlagShadows);
  EXPECT_EQ(child->rayFlags, rayFlagShadow);
  EXPECT_EQ(child->rayLevel, rc.rayLevel + 1);  // a hard-shadow child
  ASSERT_EQ(s->setupSampleDirection(rc, *child, 0.3f), 1.0f);
  // The shadow ray starts off the surface by the bias and ends at the light.
  EXPECT_DOUBLE_EQ(child->origin.z, 0.5);
  EXPECT_NEAR(child->tmax, 1.5, 1e-6);
  LightSampleResult r;
  s->getSampleColor(*child, r);
  EXPECT_FLOAT_EQ(r.unshadowedColor.g, 1.0f);
  EXPECT_FLOAT_EQ(r.shadowedColor.g, 1.0f);
  EXPECT_EQ(r.probLight, 1e18f);
  EXPECT_FLOAT_EQ(r.lightPoint.z, 2.0f);
  EXPECT_FLOAT_EQ(r.specularDir.z, 1.0f);
  EXPECT_EQ(s->getPdf(rc, Vector(0.0f, 0.0f, 1.0f)), 1e18f);
  EXPECT_EQ(s->getSamplerFlags(rc, 0), 0);
  child->releaseContext();
  // Below the surface: the sample is skipped.
  rc.normal = rc.gnormal = Vector(0.0f, 0.0f, -1.0f);
  child = s->sampleLight(rc, nullptr, sequence, flags);
  EXPECT_EQ(s->setupSampleDirection(rc, *child, 0.3f), 0.0f);
  child->releaseContext();
  f.light->deleteLightSampler(rc, s);

  // A disabled light gives no sampler and no light.
  Fixture off;
  off.set<DefIntParam>("enabled", 0);
  NyraContext& orc = off.begin();
  EXPECT_EQ(off.light->newLightSampler(orc), nullptr);
  Lambert brdf;
  EXPECT_TRUE(off.light->illuminate(orc, brdf, nullptr).isBlack());
}

// A light whose direction is the same everywhere fixes it for the frame: every shading point's
// highlights come from it, until the next frame begins.
TEST(PhotoPointLight, AFixedCentreDirectionHoldsForTheFrame) {
  Fixture f;
  f.set<DefTransformParam>("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 2.0f)));
  NyraContext& rc = f.begin();
  f.light->fixCentreDirection(Vector(0.0f, 3.0f, 4.0f));
  auto specularDir = [&](const TracePoint& p) {
    rc.point = p;
    LightSampler* s = f.light->newLightSampler(rc);
    int sequence = 0, flags = 0;
    NyraContext* child = s->sampleLight(rc, nullptr, sequence, flags);
    s->setupSampleDirection(rc, *child, 0.3f);
    LightSampleResult r;
    s->getSampleColor(*child, r);
    child->releaseContext();
    f.light->deleteLightSampler(rc, s);
    return r.specularDir;
  };
  for (const TracePoint& p : {TracePoint(0.0, 0.0, 0.0), TracePoint(5.0, -1.0, 0.0)}) {
    const Vector d = specularDir(p);
    EXPECT_FLOAT_EQ(d.y, 0.6f);
    EXPECT_FLOAT_EQ(d.z, 0.8f);
  }
  // The next frame's direction is the light's own again: towards its centre, 2 above.
  f.light->frameBegin(&f.renderer);
  const Vector d = specularDir(TracePoint(2.0, 0.0, 0.0));
  EXPECT_NEAR(d.x, -2.0f / std::sqrt(8.0f), 1e-6f);
  EXPECT_NEAR(d.z, 2.0f / std::sqrt(8.0f), 1e-6f);
}

// A volume on shadow rays that lets everything through and keeps the differentials of the rays
// it samples.
struct ClearVolume : NyraVolume {
  void sampleVolume(NyraContext& rc) override { seen.push_back({rc.dPdx, rc.dDdx, rc.dDdy}); }
  float getIOR(const NyraContext&) override { return 1.0f; }
  struct Seen {
    Vector dPdx, dDdx, dDdy;
  };
  std::vector<Seen> seen;
};

struct VolumeList : SequenceDataEnvironmentVolumes {
  PluginBase* getPlugin() override { return nullptr; }
};

// Both shadow paths trace rays that converge on the sampled point: the pixel's footprint on the
// surface shrinks to nothing at the light, 1.5 away. A ray that meets nothing takes its
// differentials only where something on it is shaded: here the volume it passes.
TEST(PhotoPointLight, ShadowRaysConvergeOnTheSampledPoint) {
  Fixture f;
  f.set<DefTransformParam>("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 2.0f)));
  f.set<DefRealParam>("shadowBias", 0.5);
  NyraContext& rc = f.begin();
  rc.dPdx = Vector(0.01f, 0.0f, 0.0f);
  rc.dPdy = Vector(0.0f, 0.02f, 0.0f);
  rc.dDdx = rc.dDdy = Vector(0.0f, 0.0f, 0.0f);
  ClearVolume volume;
  VolumeList volumes;
  volumes.append(&volume);
  auto expectConverging = [&] {
    ASSERT_EQ(volume.seen.size(), 1u);
    const ClearVolume::Seen& seen = volume.seen[0];
    EXPECT_FLOAT_EQ(seen.dPdx.x, 0.01f);
    EXPECT_FLOAT_EQ(seen.dDdx.x, -0.01f / 1.5f);
    EXPECT_FLOAT_EQ(seen.dDdy.y, -0.02f / 1.5f);
    EXPECT_EQ(seen.dDdx.z, 0.0f);
    volume.seen.clear();
  };
  {
    SCOPED_TRACE("pooled sampler");
    LightSampler* s = f.light->newLightSampler(rc);
    ASSERT_NE(s, nullptr);
    int sequence = 0, flags = 0;
    NyraContext* child = s->sampleLight(rc, nullptr, sequence, flags);
    ASSERT_NE(child, nullptr);
    child->environmentVolumes = &volumes;
    ASSERT_EQ(s->setupSampleDirection(rc, *child, 0.3f), 1.0f);
    expectConverging();
    child->releaseContext();
    f.light->deleteLightSampler(rc, s);
  }
  {
    SCOPED_TRACE("evaluation");
    Lambert brdf;
    SoftPointShadowSampler sampler(rc, brdf, *f.light, Color(1.0f, 1.0f, 1.0f), nullptr, f.light->lightFlags);
    NyraContext* child = rc.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, rc.normal);
    child->environmentVolumes = &volumes;
    sampler.getSample(rc, *child, 0.0f, nullptr);
    expectConverging();
    child->releaseContext();
  }
}

// A sampler traces its shadow rays when the light and the render both cast shadows, or when
// the caller's flags ask for them; a sample whose ray is not traced is lit whatever its child
// holds.
TEST(PhotoPointLight, SamplersTraceShadowRaysByTheLightTheRenderAndTheCallersFlags) {
  struct Case {
    const char* what;
    int lightShadows, renderShadows, askedFlags;
    bool traced;
  };
  const Case cases[] = {
      {"both on", 1, 1, 0, true},
      {"both on, asked for", 1, 1, lightFlagShadows, true},
      {"light without shadows", 0, 1, 0, false},
      {"render without shadows", 1, 0, 0, false},
      {"both off, asked for", 0, 0, lightFlagShadows, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.set<DefTransformParam>("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 2.0f)));
    f.set<DefIntParam>("shadows", c.lightShadows);
    NyraContext& rc = f.begin();
    ASSERT_NE(rc.services, nullptr);
    rc.services->shadowsOn = c.renderShadows;
    ClearVolume volume;
    VolumeList volumes;
    volumes.append(&volume);
    LightSampler* s = f.light->newLightSampler(rc);
    ASSERT_NE(s, nullptr);
    int sequence = 0, flags = c.askedFlags;
    NyraContext* child = s->sampleLight(rc, nullptr, sequence, flags);
    ASSERT_NE(child, nullptr);
    // The flags handed back keep a requested shadow bit only where shadows are cast.
    EXPECT_EQ(flags & lightFlagShadows, c.lightShadows && c.renderShadows ? c.askedFlags : 0);
    child->environmentVolumes = &volumes;
    ASSERT_EQ(s->setupSampleDirection(rc, *child, 0.3f), 1.0f);
    EXPECT_EQ(volume.seen.size(), c.traced ? 1u : 0u);
    // What a blocker on the ray would have left: only a traced sample reads it.
    child->result.transparency = Color(1.0f, 1.0f, 1.0f);
    LightSampleResult r;
    s->getSampleColor(*child, r);
    EXPECT_EQ(r.unshadowedColor.g, 1.0f);
    EXPECT_EQ(r.shadowedColor.g, c.traced ? 0.0f : 1.0f);
    child->releaseContext();
    f.light->deleteLightSampler(rc, s);
  }
}

}  // namespace
}  // namespace NUtils
