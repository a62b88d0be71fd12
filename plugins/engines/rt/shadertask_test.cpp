/*
 * Drives the packet shading stage on hand-built packets and checks the two places its answers go:
 * the sample colours of the lanes and the new rays left in the bins. Stub materials, BRDFs, BSDFs
 * and lights return fixed values and count their calls, so an expected weight can be worked out by
 * hand. A fixture test adds lanes and then either shades the whole packet or calls one stage
 * directly. A direct call that spawns rays through the context needs a callback linked to the lane
 * first. Ordinary rays are read from bin 0, shadow rays from bin 1.
 */
#include "plugins/engines/rt/shadertask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/quasirandom.h"

namespace NUtils {
namespace {

// A material that lets `transparency` through.
struct SeeThrough : MaterialInterface {
  // With no plugin and no BSDF set on the hit, the shading finds no BSDF interface and falls back
  // to calling shade() on the material, which is the path these tests want.
  PluginBase* getPlugin() override { return nullptr; }
  void shade(NyraContext& rc) override {
    // A black surface colour adds nothing to the sample, so whatever a test sees there came from
    // another source.
    rc.result.color = Color(0.0f, 0.0f, 0.0f);
    rc.result.transparency = transparency;
    shaded++;
  }
  int getMtlID(const NyraContext&) override { return 0; }
  Color transparency{0.0f, 0.0f, 0.0f};
  int shaded = 0;
};

// A BRDF that glows with its own colour and records what is asked of it.
struct TestBRDF : BRDFSampler {
  Color getDiffuseColor(Color&) override { return diffuse; }
  Color getLightMult(Color& m) override { return m; }
  // Answers half the light whatever the direction, so a light of 6 gives 3 before the light count
  // and the multiplier are applied.
  Color eval(const NyraContext&, const Vector&, Color& light, Color&, float, int) override { return light * 0.5f; }
  Color getTransparency(const NyraContext&) override { return transparency; }
  Color getSelfIllumination(const NyraContext&) override {
    // Counts the sides that were shaded: shadePacket asks for the self-illumination once for a
    // BRDF it runs on a lane.
    lit++;
    return glow;
  }
  int getNumSubBRDFs() override { return int(subs.size()); }
  // Leaves the caller's weight argument untouched, so the layer weight stays at the white the
  // caller set.
  BRDFSampler* getSubBRDF(int i, Color&) override { return subs[size_t(i)]; }
  NyraContext* getNewContext(const NyraContext& rc, int& counter, int) override {
    counters.push_back(counter);
    // The callback holds the leaf's weight only while this call runs; traceReflectionLeaf sets it
    // back to white right after, so it has to be recorded here.
    if (const RTRayCallback* link = static_cast<const RTRay&>(rc).link) weights.push_back(link->weight);
    return nullptr;
  }
  Color diffuse{0.5f, 0.5f, 0.5f}, transparency{0.0f, 0.0f, 0.0f}, glow{0.0f, 0.0f, 0.0f};
  std::vector<BRDFSampler*> subs;
  std::vector<int> counters;
  std::vector<Color> weights;  // the weight each reflection was asked for with
  int lit = 0;
};

// A mirror of colour `colour`: its reflection is spawned through the context's link, filtered by
// the colour, as the core's reflection BRDFs spawn theirs.
struct TestMirror : TestBRDF {
  NyraContext* getNewContext(const NyraContext& rc, int&, int) override {
    return static_cast<const RTRay&>(rc).newSpawnContext(2, colour, 0x9002, rc.normal);
  }
  // The result must not be 0: traceReflectionLeaf takes 0 as a failed set-up and withdraws the
  // ray.
  float setupContext(const NyraContext&, NyraContext&, float, int) override { return 1.0f; }
  Color colour{0.85f, 0.5f, 0.25f};
};

// A side left null stands for a surface without a BRDF there, which is what makes shadePacket turn
// to the other side.
struct TestBSDF : BSDFSampler {
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? front : back; }
  BRDFSampler* front = nullptr;
  BRDFSampler* back = nullptr;
};

// Hands out its own member as the BSDF, so nothing is allocated and deletion only counts. A lane
// that got a BSDF must give it back exactly once.
struct TestBSDFInterface : BSDFInterface {
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return &bsdf; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override { deleted++; }
  TestBSDF bsdf;
  int deleted = 0;
};

// A light whose sampler asks the context's link for a shadow lane; it may give up after asking.
struct TestLight : LightInterface, LightSampler {
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(0.0f, 0.0f, 0.0f); }
  // The light is its own sampler, so nothing is freed on deletion; comparing the two counters
  // shows whether a sampler was handed back.
  LightSampler* newLightSampler(const NyraContext&) override {
    sampled++;
    return this;
  }
  void deleteLightSampler(const NyraContext&, LightSampler*) override { deleted++; }
  int getSamplerFlags(const NyraContext&, int) override { return 0; }
  NyraContext* sampleLight(const NyraContext& rc, void*, int&, int& flags) override {
    const auto& ray = static_cast<const RTRay&>(rc);
    // The lane is requested before the give-up check, so a null answer leaves an open ray in the
    // bin that the caller has to withdraw.
    RTRay* lane = ray.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, Vector(0.0f, 0.0f, 1.0f));
    if (giveUp) return nullptr;
    // Clearing the flags drops the shadow request, and sampleDirectLight then adds the light at
    // once instead of loading it onto the lane.
    if (!wantsShadow) flags = 0;
    if (lane) lane->rayFlags |= probeFlag;
    return lane;
  }
  float setupSampleDirection(const NyraContext&, NyraContext&, float) override { return 1.0f; }
  void getSampleColor(const NyraContext&, LightSampleResult& r) override { r.shadowedColor = r.unshadowedColor = colour; }
  float getPdf(const NyraContext&, const Vector&) override { return 1.0f; }
  Color colour{2.0f, 4.0f, 6.0f};
  bool giveUp = false, wantsShadow = true;
  int probeFlag = 0;
  int sampled = 0, deleted = 0;
};

// Owns what a shading stage needs, in an order that matters: the pool comes before the bins and
// the packet that refer to it, so it is built before them and destroyed after them.
class ShaderTaskTest : public ::testing::Test {
 protected:
  // The task keeps pointers to the bins and the light list, so lights a test adds later are seen
  // without another init.
  ShaderTaskTest() { task.init(tasks, bins, &lights, nullptr); }
  void SetUp() override { initQuasiRandomTables(); }

  // A lane of the packet: a ray from z = 1 down along -z with flags f, hitting at distance `hit`
  // (a miss below 0), shading into sample `lane`.
  RTRay& addLane(uint32_t f, double hit, double tmax = 10.0) {
    // The count before the append is the new lane's index, and it ties together the ray, its hit
    // record and its sample.
    const int l = int(packet->count);
    RTRay& r = packet->appendLanes(1);
    TraceRay ray;
    ray.p = TracePoint(0.0, 0.0, 1.0);
    ray.dir = Vector(0.0f, 0.0f, -1.0f);
    r.setRay(0.5, 0.5, ray, 0, 0.0, tmax, 0.0, nullptr, Color(1.0f, 1.0f, 1.0f));
    // The flags must be on the ray before copyToLane, because shadePacket reads them from the
    // packet's own arrays as well as from the ray.
    r.rayFlags = int(f);
    // The sample's address travels in the record pointer; the shading casts it back to reach the
    // sample's hash, number, random value and depth limits.
    r.sampleRecord = reinterpret_cast<uint32_t*>(&samples[size_t(l)]);
    r.resultColor = &samples[size_t(l)].colour;
    copyToLane(r, *packet.get(), l);
    packet->hits.hit[l] = hit >= 0.0 ? 1 : 0;
    packet->hits.hitDistance[l] = hit >= 0.0 ? hit : tmax;
    // Both normals point along +z, against the ray; shadePacket builds the hit's normals from
    // these arrays and not from the ray.
    packet->shadeNormal[2][l] = packet->geomNormal[2][l] = 1.0f;
    return r;
  }
  void shade() {
    // This callback lives only for the call, while shadePacket leaves its address in the link of
    // lanes shaded through a BRDF. A test that goes on to call a stage itself must link its own
    // callback first.
    ReflectionPacketRayCallback cb(bins);
    task.shadePacket(packet, cb);
  }
  // Writes the packet's arrays because shadePacket takes the carried light from there; a value set
  // on the ray alone would not be used.
  void setShadowContribution(int lane, const Color& c) {
    packet->shadowContribution[0][lane] = c.r;
    packet->shadowContribution[1][lane] = c.g;
    packet->shadowContribution[2][lane] = c.b;
  }
  RayPacket& shadowBin() { return *bins.bins[1].get(); }

  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins{pool, queue};
  GlobalLightManager lights;
  TaskList tasks;
  PacketShaderTask task;
  RayPacketRef packet{pool.get(), &pool};
  // Lanes hold the addresses of these elements, so the vector must keep its size once a lane has
  // been added.
  std::vector<ImageSample> samples = std::vector<ImageSample>(64);
};

// The index is floor(r n) held to n - 1: 0.2499 of 4 gives 0.9996 and so 0, while 1.0 of 4 gives 4
// and is held to 3. With no lights the answer is -1.
TEST(PacketShaderLights, TheLightIsChosenFromTheRandomValue) {
  const struct {
    float r;
    int n, index;
  } cases[] = {{0.999f, 4, 3}, {1.0f, 4, 3}, {0.0f, 4, 0}, {0.5f, 4, 2}, {0.2499f, 4, 0}, {0.7f, 1, 0}, {0.3f, 0, -1}};
  for (const auto& c : cases) EXPECT_EQ(PacketShaderTask::lightIndex(c.r, c.n), c.index) << c.r << " of " << c.n;
}

// Each case takes one lane through a different end of a shadow ray. The near hit lies 5e-7 short
// of tmax, under the 1e-6 tolerance, so it counts as arrival and its material is not asked; the
// hit at 4 is a true blocker.
TEST_F(ShaderTaskTest, ShadowRaysArriveNearTheirEndAndAreStoppedByOpaqueBlockers) {
  SeeThrough opaque;
  const Color carried(0.25f, 0.5f, 1.0f);
  struct Case {
    const char* what;
    double hit;  // below 0: nothing hit
    uint32_t extraFlags;
    bool material;
    bool adds;
    bool probe;
  } cases[] = {
      {"nothing hit", -1.0, 0, false, true, false},
      {"hit within 1e-6 of tMax", 10.0 - 5e-7, 0, true, true, false},
      {"light sample that hit nothing", -1.0, 0x10000000u, false, false, true},
      {"opaque blocker", 4.0, 0, true, false, false},
  };
  int lane = 0;
  for (const Case& c : cases) {
    RTRay& r = addLane(rayFlagShadow | c.extraFlags, c.hit);
    if (c.material) r.isData.material = &opaque;
    setShadowContribution(lane++, carried);
  }
  shade();
  int probes = 0;
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    const Color got = samples[i].colour;
    EXPECT_EQ(got.g, c.adds ? 0.5f : 0.0f) << c.what;
    probes += c.probe;
  }
  // The probe is requested as a shadow ray and therefore lies in the shadow bin, although its own
  // flags no longer say so.
  ASSERT_EQ(shadowBin().count, uint32_t(probes));
  RTRay& probe = shadowBin().ray(0);
  EXPECT_EQ(probe.rayFlags & (0x10000000 | rayFlagShadow), 0) << "the probe is no shadow ray";
  EXPECT_EQ(probe.tmin, double(1e-4f));
  EXPECT_EQ(probe.tmax, double(1e18f));
  EXPECT_EQ(probe.dir, Vector(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(opaque.shaded, 1) << "only the blocker short of the light is shaded";
}

// Two lanes meet the same glass at depths 3 and 50. A shadow ray goes on only while its depth is
// below 50, so just the first leaves a continuation.
TEST_F(ShaderTaskTest, TransparentBlockersPassTheShadowRayOnUpToTheirDepthLimit) {
  SeeThrough glass;
  // The green value above 1 is there to show the clamp: unclamped, the continuation would carry
  // more light than arrived.
  glass.transparency = Color(0.5f, 2.0f, 0.5f);
  for (int depth : {3, 50}) {
    RTRay& r = addLane(rayFlagShadow, 4.0);
    r.isData.material = &glass;
    r.rayLevel = depth;
    r.rayWeight = Color(1.0f, 1.0f, 1.0f);
    setShadowContribution(int(packet->count) - 1, Color(1.0f, 2.0f, 3.0f));
  }
  shade();
  ASSERT_EQ(shadowBin().count, 1u) << "no continuation at depth 50";
  RTRay& next = shadowBin().ray(0);
  EXPECT_EQ(next.shadowContribution.b, 3.0f) << "the light the ray still carries";
  EXPECT_EQ(next.rayWeight.r, 0.5f);
  EXPECT_EQ(next.rayWeight.g, 1.0f) << "transparency clamped to 1";
  // The comparison is exact, so the factor has to be the float 1.0001 widened to double, as the
  // continuation computes it.
  EXPECT_EQ(next.tmin, 4.0 * double(1.0001f));
  EXPECT_EQ(next.rayLevel, 4);
  EXPECT_NE(next.rayFlags & rayFlagShadow, 0);
  for (int i = 0; i < 2; i++) EXPECT_EQ(samples[size_t(i)].colour.b, 0.0f) << "a blocker adds nothing";
}

// Surface continuations stop at depth 10, much earlier than the 50 of shadow rays, so of the
// depths 3 and 10 only the first goes on. The two escaped lanes differ in nothing but the
// environment flag.
TEST_F(ShaderTaskTest, PlainShadedSurfacesContinueUpToDepthTenAndEscapedRaysTakeTheEnvironment) {
  ShadingServices services;
  services.environmentColor = Color(0.0f, 0.0f, 0.5f);
  SeeThrough glass;
  glass.transparency = Color(0.5f, 0.25f, 0.5f);
  for (int depth : {3, 10}) {
    RTRay& r = addLane(rayFlagCamera | rayFlagEnvironmentWhenSkipped, 2.0);
    r.isData.material = &glass;
    r.rayLevel = depth;
  }
  // Escaped rays: with and without the environment flag.
  addLane(rayFlagEnvironmentWhenSkipped | rayFlagCamera, -1.0).services = &services;
  addLane(rayFlagCamera, -1.0).services = &services;
  shade();
  EXPECT_EQ(glass.shaded, 2);
  ASSERT_EQ(bins.bins[0]->count, 1u) << "no continuation at depth 10";
  RTRay& next = bins.bins[0]->ray(0);
  EXPECT_EQ(next.rayWeight.g, 0.25f);
  // The flag must pass to the continuation, or a ray that escapes behind the glass would add no
  // environment.
  EXPECT_EQ(next.rayFlags & rayFlagEnvironmentWhenSkipped, rayFlagEnvironmentWhenSkipped);
  EXPECT_EQ(next.tmin, 2.0 * double(1.0001f));
  EXPECT_EQ(samples[2].colour.b, 0.5f);
  EXPECT_EQ(samples[3].colour.b, 0.0f) << "an escaped ray without the flag adds nothing";
}

// The first lane has a BRDF on both sides and the second only on its back. The second lane's
// missing front lets everything through, then its normal is flipped and the back shades it in the
// next pass.
TEST_F(ShaderTaskTest, TwoSidedSurfacesShadeTheSideSeenAndTheOtherOnlyWhereTheSeenSideHasNoBRDF) {
  TestBRDF front, back, clear;
  front.transparency = Color(0.5f, 0.0f, 0.0f);
  front.glow = Color(1.0f, 0.0f, 0.0f);
  back.glow = Color(0.0f, 1.0f, 0.0f);
  back.transparency = Color(1.0f, 1.0f, 1.0f);
  TestBSDFInterface layered;
  layered.bsdf.front = &front;
  layered.bsdf.back = &back;
  TestBSDFInterface backOnly;
  backOnly.bsdf.back = &back;
  addLane(rayFlagCamera, 2.0).isData.bsdf = &layered;
  addLane(rayFlagCamera, 2.0).isData.bsdf = &backOnly;
  shade();
  EXPECT_EQ(front.lit, 1);
  // One hit is one sheet: its far side's light and transparency counted again made a sheet of
  // transparency t pass t^2.
  EXPECT_EQ(back.lit, 1) << "the back shades only the lane whose seen side has no BRDF";
  EXPECT_EQ(samples[0].colour.r, 1.0f);
  EXPECT_EQ(samples[0].colour.g, 0.0f) << "the far side of a sheet the front shades adds nothing";
  EXPECT_EQ(samples[1].colour.r, 0.0f) << "no front BRDF: the back one shades the lane";
  EXPECT_EQ(samples[1].colour.g, 1.0f);
  ASSERT_EQ(bins.bins[0]->count, 2u) << "both lanes go on through their surface";
  // Continuations are spawned in lane order, so ray 0 belongs to the first lane. Off a GI path the
  // roulette probability is 1, which leaves the weight at the front's 0.5.
  EXPECT_EQ(bins.bins[0]->ray(0).rayWeight.r, 0.5f) << "the front's transparency, once";
  EXPECT_EQ(layered.deleted, 1);
  EXPECT_EQ(backOnly.deleted, 1);
}

// Calls the stage four times on one lane, changing the light between calls, so the bin count and
// the sample colour build up from step to step.
TEST_F(ShaderTaskTest, DirectLightIsCarriedByAShadowRayOrAddedAtOnce) {
  TestLight a, b;
  lights.addLight(&a);
  lights.addLight(&b);
  TestBRDF brdf;
  RTRay& r = addLane(rayFlagCamera, 2.0);
  shade();  // sets the lane's hit up
  ReflectionPacketRayCallback cb(bins);
  cb.requestFlags = rayFlagCamera | 0x20;
  r.link = &cb;
  task.sampleDirectLight(0.75f, r, brdf, cb, 0.5f, false);
  EXPECT_EQ(a.sampled, 0);
  EXPECT_EQ(b.sampled, 1) << "r = 0.75 of two lights picks the second";
  EXPECT_EQ(b.deleted, 1);
  ASSERT_EQ(shadowBin().count, 1u);
  // eval halves the light; two lights and the multiplier 0.5 weigh it by 1.
  EXPECT_EQ(shadowBin().ray(0).shadowContribution.b, 3.0f);
  // The callback must have no open ray after each call: a lane is either committed or withdrawn
  // before the stage returns.
  EXPECT_EQ(cb.noOpenRay, 1);

  // A sampler that asked for a lane and then gave no shadow context leaves no ray in the bin.
  b.giveUp = true;
  task.sampleDirectLight(0.75f, r, brdf, cb, 0.5f, false);
  EXPECT_EQ(shadowBin().count, 1u);
  EXPECT_EQ(cb.noOpenRay, 1);
  // A light that wants no shadow test adds its light at once and gives the lane back.
  b.giveUp = false;
  b.wantsShadow = false;
  task.sampleDirectLight(0.75f, r, brdf, cb, 0.5f, false);
  EXPECT_EQ(shadowBin().count, 1u);
  EXPECT_EQ(samples[0].colour.b, 3.0f);
  // A light sample that only probes the environment carries its light in the ray's weight.
  b.wantsShadow = true;
  b.probeFlag = 0x10000000;
  task.sampleDirectLight(0.75f, r, brdf, cb, 0.5f, false);
  ASSERT_EQ(shadowBin().count, 2u);
  EXPECT_EQ(shadowBin().ray(1).shadowContribution.b, 0.0f);
  // The contribution moves into the ray's weight: green 4, halved by eval, times two lights and
  // the multiplier 0.5, is 2.
  EXPECT_EQ(shadowBin().ray(1).rayWeight.g, 2.0f);
}

// A light's diffuse and specular contributions scale its diffuse light and its highlight apart.
TEST_F(ShaderTaskTest, ALightsDiffuseAndSpecularContributionsScaleItsDiffuseLightAndHighlightApart) {
  // A quarter of the light as diffuse light, a half as the highlight.
  struct SplitBRDF : TestBRDF {
    Color eval(const NyraContext&, const Vector&, Color& light, Color&, float, int flags) override {
      return light * ((flags & lightFlagDiffuse ? 0.25f : 0.0f) + (flags & lightFlagSpecular ? 0.5f : 0.0f));
    }
  };
  // Added at once (no shadow test), with both parts and the contributions given.
  struct ContributingLight : TestLight {
    NyraContext* sampleLight(const NyraContext& rc, void* p, int& sequence, int& flags) override {
      NyraContext* lane = TestLight::sampleLight(rc, p, sequence, flags);
      // Replacing the flags asks for both parts and drops the shadow request, so the result can be
      // read straight from the sample colour.
      flags = lightFlagDiffuse | lightFlagSpecular;
      return lane;
    }
    void getSampleColor(const NyraContext& rc, LightSampleResult& r) override {
      TestLight::getSampleColor(rc, r);
      r.diffuseContribution = diffuse;
      r.specularContribution = specular;
    }
    float diffuse = 1.0f, specular = 1.0f;
  } light;
  lights.addLight(&light);
  SplitBRDF brdf;
  RTRay& r = addLane(rayFlagCamera, 2.0);
  shade();
  ReflectionPacketRayCallback cb(bins);
  cb.requestFlags = rayFlagCamera | 0x20;
  r.link = &cb;
  const struct {
    float diffuse, specular, parts;
  } cases[] = {{1.0f, 1.0f, 0.75f}, {0.5f, 1.0f, 0.625f}, {1.0f, 0.25f, 0.375f}, {2.0f, 3.0f, 2.0f}, {0.0f, 0.0f, 0.0f}};
  float whole = 0.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.diffuse << " " << c.specular);
    light.diffuse = c.diffuse;
    light.specular = c.specular;
    // Results are added to the sample, so it is cleared before each case.
    samples[0].colour = Color(0.0f, 0.0f, 0.0f);
    task.sampleDirectLight(0.5f, r, brdf, cb, 0.5f, false);
    // The first case, whose parts sum to 0.75, sets the scale of the full light; the later cases
    // are measured against it.
    if (whole == 0.0f) whole = samples[0].colour.b / 0.75f;
    EXPECT_FLOAT_EQ(samples[0].colour.b, whole * c.parts);
  }
  // Had no light arrived, the scale would have stayed 0 and the comparisons would have held as 0 =
  // 0.
  EXPECT_GT(whole, 0.0f);
}

// With a single light the chosen sample equals the sum over all lights, so the light's share
// becomes 1 in each component and the lane carries the environment colour unchanged.
TEST_F(ShaderTaskTest, AMatteSurfaceShowsTheBackgroundWhereTheLightSampleIsTheWholeLight) {
  TestLight light;
  lights.addLight(&light);
  ShadingServices services;
  services.environmentColor = Color(0.2f, 0.4f, 0.8f);
  TestBRDF brdf;
  RTRay& r = addLane(rayFlagCamera, 2.0);
  shade();
  r.services = &services;
  ReflectionPacketRayCallback cb(bins);
  cb.requestFlags = rayFlagCamera | 0x20;
  r.link = &cb;
  task.sampleDirectLight(0.3f, r, brdf, cb, 1.0f, true);
  EXPECT_EQ(light.deleted, 2) << "the sum over all lights takes a sampler of its own";
  ASSERT_EQ(shadowBin().count, 1u) << "the sum traces nothing";
  EXPECT_FLOAT_EQ(shadowBin().ray(0).shadowContribution.r, 0.2f);
  EXPECT_FLOAT_EQ(shadowBin().ray(0).shadowContribution.b, 0.8f);
  // A sampler that gives no shadow context shows the background at once.
  light.giveUp = true;
  task.sampleDirectLight(0.3f, r, brdf, cb, 1.0f, true);
  EXPECT_EQ(shadowBin().count, 1u);
  // One light gives a count of 1, so the environment's 0.4 is added as it is. The earlier call
  // left the sample black, its share being on the shadow lane.
  EXPECT_FLOAT_EQ(samples[0].colour.g, 0.4f);
}

// No callback is linked to the lane here: with an empty list the stage returns before it would ask
// for a ray.
TEST_F(ShaderTaskTest, WithoutLightsNothingIsSampled) {
  TestBRDF brdf;
  RTRay& r = addLane(rayFlagCamera, 2.0);
  ReflectionPacketRayCallback cb(bins);
  task.sampleDirectLight(0.5f, r, brdf, cb, 1.0f, false);
  EXPECT_EQ(shadowBin().count, 0u);
  EXPECT_EQ(samples[0].colour.r, 0.0f);
}

// The counter goes up before a layer is visited, so the first layer gets 1 and the parent BRDF
// itself is not counted.
TEST_F(ShaderTaskTest, SubBRDFsAreCountedBeforeEachLayer) {
  TestBRDF top, first, second;
  top.subs = {&first, &second};
  RTRay& r = addLane(rayFlagCamera, 2.0);
  ReflectionPacketRayCallback cb(bins);
  int counter = 0;
  task.traceReflections(r, top, cb, 0.5f, counter, 1.0f, Color(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(first.counters, std::vector<int>{1});
  EXPECT_EQ(second.counters, std::vector<int>{2});
  EXPECT_EQ(counter, 2);
}

TEST_F(ShaderTaskTest, TheCoresLayeredBSDFTracesEachLayerWithTheWeightItGivesTheLayer) {
  TestBRDF top, below;
  top.transparency = Color(0.25f, 0.5f, 1.0f);
  TestBSDF first, second;
  first.front = &top;
  second.front = &below;
  RTRay& r = addLane(rayFlagCamera, 2.0);
  LayeredBSDF layered;
  layered.setNumBSDFs(r, 2, 0);
  layered.setBSDF(0, &first, Color(0.5f, 0.5f, 0.5f), 0);
  layered.setBSDF(1, &second, Color(0.0f, 0.0f, 0.0f), 0);
  // The layered BSDF is its own BRDF, and traceReflections recognises it by that type to use the
  // layer weights as they are given.
  ASSERT_EQ(layered.getBRDF(bsdfSideFront), static_cast<BRDFSampler*>(&layered));
  layered.getTransparency(r);  // weighs the layers for the context, as shading does first
  ReflectionPacketRayCallback cb(bins);
  r.link = &cb;
  int counter = 0;
  task.traceReflections(r, layered, cb, 0.5f, counter, 1.0f, Color(1.0f, 0.5f, 1.0f));
  ASSERT_EQ(top.weights.size(), 1u);
  ASSERT_EQ(below.weights.size(), 1u);
  // The top layer answers for the half its layer transparency does not pass by; the one below
  // gets that half and what the top's BRDF lets through of the rest.
  EXPECT_EQ(top.weights[0], Color(0.5f, 0.25f, 0.5f));
  // In red the top passes 0.5 by its layer transparency and 0.25 of the other half, 0.625 in
  // total. In green it is 0.5 + 0.25 = 0.75, halved to 0.375 by the weight passed in.
  EXPECT_EQ(below.weights[0], Color(0.625f, 0.375f, 1.0f));
  EXPECT_EQ(counter, 2);
}

TEST_F(ShaderTaskTest, AReflectionIsWeighedByTheMirrorsColourOnce) {
  TestMirror mirror;
  RTRay& r = addLane(rayFlagCamera, 2.0);
  r.rayWeight = Color(1.0f, 1.0f, 0.5f);
  ReflectionPacketRayCallback cb(bins);
  cb.requestFlags = rayFlagCamera | 0x2;
  r.link = &cb;
  int counter = 0;
  task.traceReflections(r, mirror, cb, 0.5f, counter, 1.0f, Color(1.0f, 1.0f, 1.0f));
  ASSERT_EQ(bins.bins[0]->count, 1u);
  const RTRay& reflection = bins.bins[0]->ray(0);
  EXPECT_FLOAT_EQ(reflection.rayWeight.r, 0.85f);
  EXPECT_FLOAT_EQ(reflection.rayWeight.g, 0.5f);
  // The ray's 0.5 times the mirror's 0.25; a second count of the colour would give 0.03125.
  EXPECT_FLOAT_EQ(reflection.rayWeight.b, 0.125f);
}

TEST(PacketShaderBounce, DiffuseDirectionsLieAboveTheNormal) {
  // This normal lies along the first helper axis of diffuseDirection, where the cross product all
  // but vanishes and the second axis has to supply the tangent.
  const Vector parallel = Vector(0.643782f, 0.98432f, 0.324632f) / length(Vector(0.643782f, 0.98432f, 0.324632f));
  for (const Vector& n : {Vector(0.0f, 0.0f, 1.0f), parallel, Vector(-1.0f, 0.0f, 0.0f)}) {
    for (float u : {0.0f, 0.3f, 0.99f})
      for (float v : {0.0f, 0.25f, 0.8f}) {
        const Vector d = PacketShaderTask::diffuseDirection(n, u, v);
        EXPECT_NEAR(length(d), 1.0f, 1e-5f);
        // The cosine to the normal is the square root of u, so u = 0 grazes the surface and 0.3
        // gives about 0.548.
        EXPECT_NEAR(d.x * n.x + d.y * n.y + d.z * n.z, std::sqrt(u), 1e-4f) << "cosine-weighted about n";
      }
  }
}

TEST_F(ShaderTaskTest, GIBouncesBelowTheSurfaceAreDiscardedAndTheRestSpawned) {
  ShadingServices services;
  services.giOn = 1;
  TestBRDF brdf;
  // Both lanes shade with a normal along +z, but the second has its geometric normal turned away,
  // so a direction above the shading normal falls below the real surface and is dropped.
  for (float gz : {1.0f, -1.0f}) {
    RTRay& r = addLane(rayFlagCamera, 2.0);
    r.services = &services;
    r.pathWeight = 1.0f;
    r.normal = Vector(0.0f, 0.0f, 1.0f);
    r.gnormal = Vector(0.0f, 0.0f, gz);
    task.diffuseBounce(0.1f, r, brdf, 1.0f, 1.0f, false);
  }
  ASSERT_EQ(bins.bins[0]->count, 1u) << "one bounce, none below the geometric surface";
  RTRay& bounce = bins.bins[0]->ray(0);
  EXPECT_GT(bounce.dir.z, 0.0f);
  EXPECT_EQ(bounce.rayWeight.r, 0.5f) << "the diffuse colour, kept with probability 1 on the first bounce";
  // It starts off the surface by the ray bias, so it cannot meet the surface it leaves at once.
  const RTRay& from = packet->ray(0);
  const double bias = services.rayBias;
  ASSERT_GT(bias, 0.0);
  EXPECT_NEAR(bounce.origin.x, from.point.x + bias * bounce.dir.x, 1e-9);
  EXPECT_NEAR(bounce.origin.y, from.point.y + bias * bounce.dir.y, 1e-9);
  EXPECT_NEAR(bounce.origin.z, from.point.z + bias * bounce.dir.z, 1e-9);
  // The bias is already in the origin, so the near bound can stay at 0.
  EXPECT_EQ(bounce.tmin, 0.0);
  // The lane holds a pointer to these services, so the change reaches the ray that bounced before.
  services.giOn = 0;
  task.diffuseBounce(0.1f, packet->ray(0), brdf, 1.0f, 1.0f, false);
  EXPECT_EQ(bins.bins[0]->count, 1u) << "GI off";
}

TEST_F(ShaderTaskTest, ContinuationsThroughASurfacePlayRouletteOnGIPaths) {
  const Color c(0.2f, 0.5f, 0.1f);
  for (float r : {0.4f, 0.6f}) {
    RTRay& lane = addLane(rayFlagGI, 2.0);
    lane.pathWeight = 1.0f;
    lane.rayWeight = Color(1.0f, 1.0f, 1.0f);
    // Set by hand because the lane is not shaded first, and the continuation starts from this
    // distance.
    lane.hitDistance = 2.0;
    task.continueThrough(r, lane, c, c);
  }
  ASSERT_EQ(bins.bins[0]->count, 1u) << "kept only for r below 0.5";
  RTRay& next = bins.bins[0]->ray(0);
  EXPECT_FLOAT_EQ(next.rayWeight.r, 0.4f);
  EXPECT_FLOAT_EQ(next.rayWeight.g, 1.0f);
  EXPECT_FLOAT_EQ(next.pathWeight, 0.5f);
  EXPECT_NEAR(next.tmin, 2.0 * double(1.0001f) + 1e-4, 1e-12) << "past the hit by the ray bias";
  // Off a GI path the ray always continues.
  RTRay& camera = addLane(rayFlagCamera, 2.0);
  camera.pathWeight = 1.0f;
  // Off a GI path the chance is 1 whatever the colour, so even 0.99 passes.
  task.continueThrough(0.99f, camera, c, c);
  EXPECT_EQ(bins.bins[0]->count, 2u);
}

TEST(EnvironmentTask, RaysHandedToItTakeTheColourByTheirWeight) {
  TaskList tasks;
  EnvironmentTask environment(tasks, Color(0.5f, 0.6f, 0.7f));
  ASSERT_EQ(tasks.count(), 1);
  // The first result starts with red at 1 to show that the stage adds to it: 1 + 0.5 = 1.5.
  Color results[2] = {Color(1.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f)};
  RTRay rays[2];
  for (int i = 0; i < 2; i++) rays[i].resultColor = &results[i];
  // Weights the colour by component: 2 x 0.5 = 1, 0.5 x 0.6 = 0.3, and the zero weight shuts blue
  // out.
  rays[1].rayWeight = Color(2.0f, 0.5f, 0.0f);
  environment.addRay(&rays[0]);
  environment.addRay(&rays[1]);
  runTaskPipeline(tasks, nullptr, 0);
  EXPECT_FLOAT_EQ(results[0].r, 1.5f);
  EXPECT_FLOAT_EQ(results[0].b, 0.7f);
  EXPECT_FLOAT_EQ(results[1].r, 1.0f);
  EXPECT_FLOAT_EQ(results[1].g, 0.3f);
  EXPECT_FLOAT_EQ(results[1].b, 0.0f);
}

}  // namespace
}  // namespace NUtils
