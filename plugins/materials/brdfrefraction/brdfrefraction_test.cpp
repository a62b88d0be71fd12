// The refraction BRDF library as the plug-in manager loads it: its parameter table, the fog it
// makes once per render, the per-thread short-circuit switch and the two samplers it chooses from.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "core/shading/interfaces.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/materials/brdfbases/material_interfaces.h"
#include "plugins/materials/brdfrefraction/refraction_sampler.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// The tests load the library into a render fixture, set parameters on one instance, begin a render
// and inspect the samplers and the fog that come out. Parameters are set before begin because the
// plugin caches them in renderBegin, whereas the services' switches are read at each newBSDF and
// are set after begin. The fog lives from its first request to the end of the render, so several
// tests check what happens before, during and after one. Threads are told apart by the index in
// their context.
TEST(BRDFRefractionLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  PluginLibDesc* lib = f.load("BRDFRefraction");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "BRDFRefraction");
  EXPECT_STREQ(lib->getDescription(), "All purpose refraction shader that wraps Glass, Glossy Glass, and Translucency");
  PluginDesc* desc = f.manager.getPluginDesc("BRDFRefraction");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), PluginID(200906251109));
  EXPECT_TRUE(desc->supportsInterface(0x77770020));
  EXPECT_TRUE(desc->supportsInterface(0x7776FFFF));
  // The descriptor does not announce the volume provider, although an instance hands it out below.
  // To find it, a caller has to ask the instance.
  EXPECT_FALSE(desc->supportsInterface(EXT_KAV_VOLUME_PROVIDER));

  const ParamRow rows[] = {
      {"color", paramtype_color, nullptr},
      {"color_tex", paramtype_texture, nullptr},
      {"color_tex_mult", paramtype_float, nullptr},
      {"transparency", paramtype_color, nullptr},
      {"transparency_tex", paramtype_texture, nullptr},
      {"transparency_tex_mult", paramtype_float, nullptr},
      {"ior", paramtype_float,
       "IOR for the glass; this is ignored if the surface has a volume shader (the volume IOR is used)."},
      {"ior_tex", paramtype_texture, nullptr},
      {"ior_tex_mult", paramtype_float, nullptr},
      {"cutoff", paramtype_float, nullptr},
      {"affect_shadows", paramtype_bool, nullptr},
      {"affect_alpha", paramtype_bool, nullptr},
      {"trace_refractions", paramtype_bool, nullptr},
      {"trace_depth", paramtype_int, "The maximum refraction bounces (-1 is controlled by the global options)"},
      {"exit_color_on", paramtype_bool, nullptr},
      {"reflect_exit_color", paramtype_color, "The color to use when the maximum depth is reached"},
      {"refract_exit_color", paramtype_color, "The color to use when maximum depth is reached when exit_color_on is true"},
      {"fog_color", paramtype_color, "A fog color"},
      {"fog_color_mult", paramtype_float, "A multiplier for the fog plugin"},
      {"glossiness", paramtype_float, nullptr},
      {"glossiness_tex", paramtype_texture_float, nullptr},
      {"glossiness_tex_mult", paramtype_float, nullptr},
      {"subdivs", paramtype_int, nullptr},
      {"dispersion_on", paramtype_bool, "Whether to enable dispersion"},
      {"dispersion", paramtype_float, "The dispersion amount"},
      {"translucency_on", paramtype_bool, "Whether or not transluceny should be turned on"},
      {"translucency", paramtype_color, nullptr},
      {"translucency_tex", paramtype_texture, nullptr},
      {"translucency_tex_mult", paramtype_float, nullptr},
      {"thickness", paramtype_float, nullptr},
      {"scatter_coeff", paramtype_float, nullptr},
      {"scatter_direction", paramtype_float, nullptr},
  };
  auto* nd = static_cast<NyraPluginDesc*>(desc);
  ASSERT_NE(nd->paramListDesc, nullptr);
  expectParamRows(*nd->paramListDesc, rows, int(std::size(rows)));

  Plugin* plugin = f.make("BRDFRefraction");
  ASSERT_NE(plugin, nullptr);
  // Each interface is a different part of the same object. Checking the id catches a cast to the
  // wrong part, and getPlugin must lead from every part back to the one plugin.
  for (InterfaceID id : {InterfaceID(0x77770020), InterfaceID(0x7776FFFF), EXT_KAV_VOLUME_PROVIDER,
                         EXT_SHORT_CIRCUIT_REFLECT_REFRACT}) {
    PluginInterface* i = plugin->newInterface(id);
    ASSERT_NE(i, nullptr) << id;
    EXPECT_EQ(i->getInterfaceID(), id);
    EXPECT_EQ(i->getPlugin(), static_cast<PluginBase*>(plugin));
  }
  EXPECT_EQ(plugin->newInterface(EXT_RTMTL), nullptr);
}

// Views of a single instance, each obtained through newInterface. The struct owns nothing and
// deletes nothing.
struct Refraction {
  Plugin* plugin;
  NyraPluginInterface* np;
  BSDFInterface* bsdf;
  KavVolumeProviderInterface* volumes;
  ShortCircuitReflectRefractInterface* shortCircuit;
};

// The library loaded into the fixture and one instance of it; a plugin of null when either fails.
Refraction makeRefraction(RenderFixture& f) {
  // The type has to be loaded before an instance can be made, so a failed load skips make.
  Plugin* p = f.load("BRDFRefraction") ? f.make("BRDFRefraction") : nullptr;
  // The empty braces set every pointer to null, so a test needs to assert only on plugin before it
  // goes on.
  if (!p) return {};
  return {p, static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)),
          static_cast<BSDFInterface*>(p->newInterface(EXT_BSDF)),
          static_cast<KavVolumeProviderInterface*>(p->newInterface(EXT_KAV_VOLUME_PROVIDER)),
          static_cast<ShortCircuitReflectRefractInterface*>(p->newInterface(EXT_SHORT_CIRCUIT_REFLECT_REFRACT))};
}

TEST(BRDFRefraction, MakesOneFogPerRenderFromAllThreads) {
  RenderFixture f;
  Refraction r = makeRefraction(f);
  ASSERT_NE(r.plugin, nullptr);
  // All three values differ from the defaults (white, 1.55 and 1), so finding them in the fog
  // below proves that they were passed on.
  DefColorParam fogColor("fog_color", Color(0.25f, 0.5f, 0.75f));
  DefFloatParam ior("ior", 1.3f), mult("fog_color_mult", 2.0f);
  r.np->setParameter(&fogColor);
  r.np->setParameter(&ior);
  r.np->setParameter(&mult);
  // This early call must not count as a failed creation. getVolume returns before it touches
  // fogFailed, so the render that follows can still make its fog.
  EXPECT_EQ(r.volumes->getVolume(), nullptr);  // no render: no plug-in manager
  EXPECT_TRUE(r.volumes->hasVolume());

  constexpr int kThreads = 8;
  // The counter is static and outlives the fixture, so it is reset before the render to drop what
  // other tests made.
  TestVolumeFog::made = 0;
  ASSERT_TRUE(f.begin(kThreads));
  // Sized in advance so that the threads need no lock: each writes only its own 50 slots. Thread 3
  // at step 7 writes slot 157, and the vector never reallocates while they run.
  std::vector<PluginBase*> seen(kThreads * 50);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is captured by value because the loop changes it while earlier threads may still
    // be starting.
    threads.emplace_back([&, t] {
      NyraContext rc;
      rc.init(f.services(), t);
      for (int i = 0; i < 50; ++i) {
        // The set-up of the sampler asks for the fog itself, so the race to create it happens
        // here; the call on the next line then reads the finished fog. A null sampler records
        // null, which fails the comparison after the join.
        BSDFSampler* s = r.bsdf->newBSDF(rc, 0);
        seen[size_t(t * 50 + i)] = s ? r.volumes->getVolume() : nullptr;
        r.bsdf->deleteBSDF(rc, s);
      }
    });
  }
  // Joining first makes the plain reads of seen and of the counter below free of data races.
  for (auto& th : threads) th.join();
  // 400 samplers from eight threads share one creation: the first thread to take the lock makes
  // the fog and the others find it on their second look.
  EXPECT_EQ(TestVolumeFog::made, 1);
  PluginBase* fog = r.volumes->getVolume();
  ASSERT_NE(fog, nullptr);
  for (PluginBase* s : seen) EXPECT_EQ(s, fog);
  // The cast goes down through Plugin, step by step, because the pointer was handed out as a
  // PluginBase.
  auto* tf = static_cast<TestVolumeFog*>(static_cast<Plugin*>(fog));
  EXPECT_EQ(tf->ior, 1.3f);
  EXPECT_EQ(tf->colorMult, 2.0f);
  EXPECT_EQ(tf->color, Color(0.25f, 0.5f, 0.75f));
  // The fog is created after the render has begun, so getVolume passes it the begin hook by hand,
  // and exactly once.
  EXPECT_EQ(tf->renderBegins, 1);
  // The sampler's glass travels in the fog.
  NyraContext rc;
  rc.init(f.services(), 0);
  BSDFSampler* s = r.bsdf->newBSDF(rc, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getVolume(rc), static_cast<NyraVolume*>(static_cast<VolumetricInterface*>(tf)));
  r.bsdf->deleteBSDF(rc, s);

  // A new fog colour waits for the next render, which makes a new fog.
  DefColorParam newColor("fog_color", Color(1.0f, 0.0f, 0.0f));
  r.np->setParameter(&newColor);
  // The plugin drops its fog in renderBegin and renderEnd but not in frameBegin, so a new frame
  // keeps both the fog and the colour it was made with.
  r.np->frameBegin(&f.renderer);
  EXPECT_EQ(r.volumes->getVolume(), fog);
  EXPECT_EQ(tf->color, Color(0.25f, 0.5f, 0.75f));
  // The id is read while the fog still exists. The end of the render deletes the fog, and from
  // then on the pointer must not be followed.
  const InstanceID fogID = static_cast<Plugin*>(fog)->getInstanceID();
  f.end();
  EXPECT_EQ(f.manager.findPlugin(fogID), nullptr);  // the render's fog went with it
  ASSERT_TRUE(f.begin(2));
  // No sampler is made in this render: asking for the volume is enough to create the fog, now with
  // the colour cached at this begin.
  PluginBase* second = r.volumes->getVolume();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TestVolumeFog::made, 2);
  EXPECT_EQ(static_cast<TestVolumeFog*>(static_cast<Plugin*>(second))->color, Color(1.0f, 0.0f, 0.0f));
}

// The switch is kept by the thread index in the context, not by the running thread, so a single
// thread can play both parts here.
TEST(BRDFRefraction, ShortCircuitIsKeptPerRenderThread) {
  RenderFixture f;
  Refraction r = makeRefraction(f);
  ASSERT_NE(r.plugin, nullptr);
  // Two render threads give two slots, for the indices 0 and 1.
  ASSERT_TRUE(f.begin(2));
  NyraContext rc0, rc1;
  rc0.init(f.services(), 0);
  rc1.init(f.services(), 1);
  auto* a = static_cast<RefractionBRDF*>(r.bsdf->newBSDF(rc0, 0));
  auto* b = static_cast<RefractionBRDF*>(r.bsdf->newBSDF(rc1, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(a->shortCircuit);
  // Thread 0's switch reaches thread 0's last sampler and its later ones, never thread 1's.
  r.shortCircuit->setShortCircuit(rc0, 1);
  EXPECT_TRUE(a->shortCircuit);
  EXPECT_FALSE(b->shortCircuit);
  // These samplers replace a and b as the last ones of their threads. Each takes its thread's
  // current switch during set-up, so c starts on and d off.
  auto* c = static_cast<RefractionBRDF*>(r.bsdf->newBSDF(rc0, 0));
  auto* d = static_cast<RefractionBRDF*>(r.bsdf->newBSDF(rc1, 0));
  EXPECT_TRUE(c->shortCircuit);
  EXPECT_FALSE(d->shortCircuit);
  // Opposite changes on the two threads: d goes on and c goes off, which would fail if they shared
  // one switch.
  r.shortCircuit->setShortCircuit(rc1, 1);
  r.shortCircuit->setShortCircuit(rc0, 0);
  EXPECT_FALSE(c->shortCircuit);
  EXPECT_TRUE(d->shortCircuit);
  EXPECT_TRUE(a->shortCircuit);  // no longer the last one
  // Each sampler is returned with the context of the thread that made it.
  for (auto* s : {a, c}) r.bsdf->deleteBSDF(rc0, s);
  for (auto* s : {b, d}) r.bsdf->deleteBSDF(rc1, s);
  // A thread index outside the render is ignored.
  NyraContext outside;
  // Index 7 lies beyond the two slots, so the call returns before it touches any state. The test
  // expects no more than that it comes back.
  outside.init(f.services(), 7);
  r.shortCircuit->setShortCircuit(outside, 1);
}

TEST(BRDFRefraction, SamplerSetUp) {
  // The exponent and dispersive columns are compared only where the glass answers; the translucent
  // row fills them with placeholders.
  struct Case {
    const char* what;
    bool translucent, glossyOff, dispersionOn;
    float glossiness, dispersion;
    bool answersGlass;
    float exponent;
    bool dispersive;
  };
  // The exponent for glossiness 0.8 is about 278.5, and -1 is what sharp glass holds. Two rows
  // differ only in the dispersion switch with the same amount 30, so the switch alone must decide.
  const Case cases[] = {
      {"glass", false, false, false, 0.8f, -1.0f, true, 1.0f / std::pow(0.2f, 3.5f) - 1.0f, false},
      {"translucent", true, false, false, 0.8f, -1.0f, false, 0.0f, false},
      {"glossiness 1 is sharp", false, false, false, 1.0f, -1.0f, true, -1.0f, false},
      {"glossy effects off are sharp", false, true, false, 0.5f, -1.0f, true, -1.0f, false},
      {"dispersion off ignores the amount", false, false, false, 1.0f, 30.0f, true, -1.0f, false},
      {"dispersion on", false, false, true, 1.0f, 30.0f, true, -1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderFixture f;
    Refraction r = makeRefraction(f);
    ASSERT_NE(r.plugin, nullptr);
    DefIntParam translucencyOn("translucency_on", c.translucent), dispersionOn("dispersion_on", c.dispersionOn);
    DefFloatParam glossiness("glossiness", c.glossiness), dispersion("dispersion", c.dispersion);
    DefFloatParam thickness("thickness", 2.5f);
    for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{&translucencyOn, &dispersionOn,
                                                                               &glossiness, &dispersion, &thickness})
      r.np->setParameter(p);
    ASSERT_TRUE(f.begin(1));
    // The sharp result for glossiness 0.5 depends on this switch, which the set-up reads in
    // newBSDF below.
    f.services()->mtl.glossy = c.glossyOff ? 0 : 1;
    NyraContext rc;
    rc.init(f.services(), 0);
    auto* s = static_cast<RefractionBRDF*>(r.bsdf->newBSDF(rc, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->translucent, c.translucent);
    BRDFSampler* front = s->getBRDF(bsdfSideFront);
    // The casts give both arms one type, the sampler base, so that the address of either layer can
    // be compared with the answer.
    EXPECT_EQ(front, c.answersGlass ? static_cast<BRDFSampler*>(&s->glass) : static_cast<BRDFSampler*>(&s->sss));
    // Both sides must get the same layer: the choice depends on translucency, not on the side that
    // is hit.
    EXPECT_EQ(s->getBRDF(bsdfSideBack), front);
    if (c.answersGlass) {
      EXPECT_NEAR(s->glass.exponent, c.exponent, std::fabs(c.exponent) * 1e-5f);
      EXPECT_EQ(bool(s->glass.dispersionOn), c.dispersive);
      EXPECT_EQ(s->glass.getSpawnRayKind(rc), 2);
      // No index is set, so this is the default 1.55.
      EXPECT_FLOAT_EQ(s->glass.relativeIor, 1.55f);
      EXPECT_NE(s->glass.glassVolume, nullptr);
    } else {
      // Only the layer in use is filled, so the translucent one is checked by itself. A thickness
      // of 2.5 cannot be mistaken for the default 1e18.
      EXPECT_FLOAT_EQ(s->sss.thickness, 2.5f);
      EXPECT_NEAR(s->sss.exponent, 1.0f / std::pow(0.2f, 3.5f) - 1.0f, 1e-2f);
    }
    r.bsdf->deleteBSDF(rc, s);
  }
}

}  // namespace

namespace {

// The same parameters are set up twice. With maps on, the expected values come from the textures
// and their multipliers; with maps off, from the plain parameters, as if no texture were attached.
TEST(BRDFRefraction, InitBSDFBlendsTexturesUnlessMapsAreOff) {
  for (int maps : {1, 0}) {
    SCOPED_TRACE(maps);
    RenderFixture f;
    Refraction r = makeRefraction(f);
    ASSERT_NE(r.plugin, nullptr);
    DefColorParam color("color", Color(1.0f, 0.0f, 0.0f));
    DefAColorParam colorTex("color_tex", AColor(0.0f, 0.0f, 1.0f, 0.5f));
    DefFloatParam colorMult("color_tex_mult", 0.5f);
    // Float textures replace their base instead of fading it, so the defaults 1.55 and 0.8 should
    // leave no trace while maps are on.
    DefRealParam iorTex("ior_tex", 1.2), glossTex("glossiness_tex", 0.5);
    DefFloatParam iorMult("ior_tex_mult", 1.5f);
    DefColorParam transparencyTex("transparency_tex", Color(0.5f, 0.5f, 0.5f));
    for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{
             &color, &colorTex, &colorMult, &iorTex, &glossTex, &iorMult, &transparencyTex})
      r.np->setParameter(p);
    ASSERT_TRUE(f.begin(1));
    f.services()->mtl.textures = maps;
    NyraContext rc;
    rc.init(f.services(), 0);
    auto* s = static_cast<RefractionBRDF*>(r.bsdf->newBSDF(rc, 0));
    ASSERT_NE(s, nullptr);
    const MyGlossyGlassBRDF& g = s->glass;
    if (maps) {
      // (1, 0, 0) x (1 - 0.5) + 0.5 x (0, 0, 1), times the opacity 0.5 of the transparency texture.
      EXPECT_EQ(g.refractionColor, Color(0.25f, 0.0f, 0.25f));
      // The base transparency is black, so the texture's 0.5 comes through unchanged whatever its
      // alpha.
      EXPECT_EQ(g.transparencyColor, Color(0.5f, 0.5f, 0.5f));
      // 1.5 x 1.2 = 1.8, multiplier times texture.
      EXPECT_FLOAT_EQ(g.relativeIor, 1.8f);
      // Glossiness 0.5 from the texture gives 1 / 0.5^3.5 - 1, the same as 2^3.5 - 1, about 10.3.
      EXPECT_NEAR(g.exponent, std::pow(2.0f, 3.5f) - 1.0f, 1e-4f);
    } else {
      // Black transparency means opacity 1, so the red colour arrives undimmed.
      EXPECT_EQ(g.refractionColor, Color(1.0f, 0.0f, 0.0f));
      EXPECT_EQ(g.transparencyColor, Color(0.0f, 0.0f, 0.0f));
      EXPECT_FLOAT_EQ(g.relativeIor, 1.55f);
      EXPECT_NEAR(g.exponent, 1.0f / std::pow(0.2f, 3.5f) - 1.0f, 1e-2f);
    }
    r.bsdf->deleteBSDF(rc, s);
  }
}

}  // namespace

namespace {

TEST(BRDFRefraction, WithoutAFogTypeTheGlassHasNoVolume) {
  RenderFixture f;
  // The type is removed before the render begins, so the plugin's request for a fog by name finds
  // nothing.
  f.manager.removeSystemPluginDesc(&f.fog.desc, &f.host);
  Refraction r = makeRefraction(f);
  ASSERT_NE(r.plugin, nullptr);
  ASSERT_TRUE(f.begin(1));
  NyraContext rc;
  rc.init(f.services(), 0);
  // The first round tries to make the fog and records the failure; the next two return early on
  // that record. Every round must still deliver a usable sampler, only without a volume.
  for (int i = 0; i < 3; ++i) {
    auto* s = static_cast<RefractionBRDF*>(r.bsdf->newBSDF(rc, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->glass.glassVolume, nullptr);
    EXPECT_EQ(s->getVolume(rc), nullptr);
    r.bsdf->deleteBSDF(rc, s);
  }
  EXPECT_EQ(r.volumes->getVolume(), nullptr);
  // The next render tries again, and finds the type once it is there.
  f.end();
  // The type comes back between the renders, and the recorded failure is cleared when a render
  // ends and again when one begins. Within the failed render, adding it would have changed
  // nothing.
  f.manager.addSystemPluginDesc(&f.fog.desc, &f.host);
  ASSERT_TRUE(f.begin(1));
  EXPECT_NE(r.volumes->getVolume(), nullptr);
}

}  // namespace

namespace {

// The glass says it stops every shadow ray only where a shadow ray's shading lets nothing through
// (the core then takes it for a blocker without shading it again).
TEST(BRDFRefraction, SaysItStopsEveryShadowRayOnlyWhereNoneGetsThrough) {
  // Parameters of one glass, and in stops whether it may claim to block every shadow ray.
  struct Case {
    const char* what;
    int affectShadows, translucencyOn;
    Color transparency;
    bool transparencyTex, stops;
  };
  // Only the first row may make the claim. Each later row changes one thing from it, so each of
  // the four conditions is shown to withdraw the claim by itself.
  const Case cases[] = {
      {"glass that does not affect shadows", 0, 0, Color(0.0f, 0.0f, 0.0f), false, true},
      {"glass that affects shadows", 1, 0, Color(0.0f, 0.0f, 0.0f), false, false},
      {"a transparency", 0, 0, Color(0.0f, 0.25f, 0.0f), false, false},
      {"a transparency texture", 0, 0, Color(0.0f, 0.0f, 0.0f), true, false},
      {"translucency", 0, 1, Color(0.0f, 0.0f, 0.0f), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderFixture f;
    Refraction r = makeRefraction(f);
    ASSERT_NE(r.plugin, nullptr);
    DefIntParam affectShadows("affect_shadows", c.affectShadows), translucencyOn("translucency_on", c.translucencyOn);
    DefColorParam transparency("transparency", c.transparency);
    DefColorParam transparencyTex("transparency_tex", Color(0.5f, 0.5f, 0.5f));
    for (NyraPluginParameter* p :
         std::initializer_list<NyraPluginParameter*>{&affectShadows, &translucencyOn, &transparency})
      r.np->setParameter(p);
    // Attached only where the row asks for it: the mere presence of a texture withdraws the claim,
    // whatever colour it holds.
    if (c.transparencyTex) r.np->setParameter(&transparencyTex);
    ASSERT_TRUE(f.begin(1));
    // Asked after begin, because the answer is worked out from members that receive the parameters
    // in renderBegin.
    EXPECT_EQ(blocksEveryShadowRay(r.plugin), c.stops);
    NyraContext rc;
    rc.init(f.services(), 0);
    // The flag is set before the sampler is made, so set-up and shading both see a shadow ray.
    rc.rayFlags = rayFlagShadow;
    auto* s = static_cast<RefractionBRDF*>(r.bsdf->newBSDF(rc, 0));
    ASSERT_NE(s, nullptr);
    // The check runs one way: a glass that makes the claim must shade to black. One that does not
    // may still stop a ray, at the cost of being shaded.
    if (c.stops) {
      EXPECT_TRUE(s->getBSDFTransparency(rc).isBlack());
    }
    r.bsdf->deleteBSDF(rc, s);
  }
}

}  // namespace
