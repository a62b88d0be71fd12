// The subsurface library as the plug-in manager loads it, and its two types built directly over
// a renderer of the test fixtures: the units factor and tables of a frame, the complex type's
// layers and the shadow rays' transparency.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "core/shading/interfaces.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/materials/brdfsss2/sss2_plugins.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;
using nyra_BRDFSSS2::BRDFSSS2;
using nyra_BRDFSSS2::BRDFSSS2Complex;

namespace {

// Checks the library from outside, through its descriptors alone: names, ids, interfaces and the
// full parameter tables, whose order matters because parameters are also looked up by index.
TEST(BRDFSSS2Library, ListsBothTypesWithTheirTables) {
  RenderFixture f;
  PluginLibDesc* lib = f.load("BRDFSSS2");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "BRDFSSS Plug-ins");
  EXPECT_STREQ(lib->getDescription(), "BRDFSSS2 and BRDFSSS2Complex plug-ins.");
  DescList all;
  // A null list only asks for the count; the second call must report the same number while filling
  // the list.
  EXPECT_EQ(lib->enumDescs(nullptr), 2);
  EXPECT_EQ(lib->enumDescs(&all), 2);
  ASSERT_EQ(all.descs.size(), 2u);
  const int tex = paramtype_texture, ftex = paramtype_texture_float, fl = paramtype_float, in = paramtype_int,
            b = paramtype_bool;
  const char* accuracy = "Interpolation accuracy for the illumination map; normally 1.0 is fine.";
  const char* scale =
      "Values below 1.0 will make the object look as if it is bigger. Values above 1.0 will make it look as if it is "
      "smaller";
  // Rows stand in declaration order, so a parameter inserted in the plug-in must be inserted at
  // the same place here.
  const std::vector<ParamRow> complexRows = {
      {"prepass_rate", in, "Sampling density for the illumination map"},
      {"interpolation_accuracy", fl, accuracy},
      {"scale", fl, scale},
      {"ior", fl, nullptr},
      {"overall_color", tex, nullptr},
      {"diffuse_color", tex, nullptr},
      {"diffuse_amount", ftex, nullptr},
      {"sub_surface_color", tex, nullptr},
      {"scatter_radius", tex, "This is measured in centimeters"},
      {"scatter_radius_mult", ftex, "The scatter radius will be multiplied by this number"},
      {"phase_function", fl, nullptr},
      {"specular_color", tex, nullptr},
      {"specular_amount", ftex, nullptr},
      {"specular_glossiness", ftex, nullptr},
      {"specular_subdivs", in, nullptr},
      {"cutoff_threshold", fl, nullptr},
      {"trace_reflections", b, nullptr},
      {"reflection_depth", in, nullptr},
      {"single_scatter", in, nullptr},
      {"subdivs", in, "Single scatter subdivisions"},
      {"refraction_depth", in, nullptr},
      {"front_scatter", b, nullptr},
      {"back_scatter", b, nullptr},
      {"scatter_gi", b, nullptr},
      {"prepass_blur", fl, nullptr},
      {"channels", paramtype_object, "Render channels the result of this BRDF will be written to", 0},
  };
  const std::vector<ParamRow> plainRows = {
      {"prepass_rate", in, "Sampling density for the illumination map"},
      {"interpolation_accuracy", fl, accuracy},
      {"scale", fl, scale},
      {"ior", fl, nullptr},
      {"diffuse_reflectance", tex, nullptr},
      {"scatter_radius", tex, "This is measured in centimeters"},
      {"scatter_radius_mult", ftex, "The scatter radius will be multiplied by this number"},
      {"subdivs", in, nullptr},
      {"phase_function", fl, nullptr},
      {"single_scatter", in, nullptr},
      {"front_scatter", b, nullptr},
      {"back_scatter", b, nullptr},
      {"scatter_gi", b, nullptr},
      {"prepass_lod_threshold", fl, nullptr},
      {"prepass_blur", fl, nullptr},
  };
  // The complex type is expected first, although brdfsss2.cpp lists the plain one first. The loop
  // pairs descriptors with these entries by index, so the order is part of the test.
  const struct {
    const char* name;
    PluginID id;
    const std::vector<ParamRow>& rows;
  } types[] = {{"BRDFSSS2Complex", 2009061901, complexRows}, {"BRDFSSS2", 2008100201, plainRows}};
  for (size_t i = 0; i < std::size(types); ++i) {
    SCOPED_TRACE(types[i].name);
    PluginDesc* desc = all.descs[i];
    EXPECT_STREQ(desc->getName(), types[i].name);
    EXPECT_EQ(desc->getPluginID(), types[i].id);
    for (InterfaceID id : {EXT_BSDF, EXT_NYRA_PLUGIN}) EXPECT_TRUE(desc->supportsInterface(id)) << id;
    // Only the two ids, with a zero high word.
    for (InterfaceID id : {EXT_RTMTL, EXT_MATERIAL, InterfaceID(0), EXT_BSDF | (InterfaceID(1) << 32),
                           EXT_NYRA_PLUGIN | (InterfaceID(0x10) << 32)})
      EXPECT_FALSE(desc->supportsInterface(id)) << id;
    const NyraParameterListDesc* table = static_cast<NyraPluginDesc*>(desc)->paramListDesc;
    ASSERT_NE(table, nullptr);
    expectParamRows(*table, types[i].rows.data(), int(types[i].rows.size()));
  }
  // A few declared defaults: the plain type's reflectance and radius, the complex type's grey.
  const NyraParameterListDesc& plain = *static_cast<NyraPluginDesc*>(all.descs[1])->paramListDesc;
  // Indices follow the rows above: 4 is diffuse_reflectance, 5 scatter_radius, 0 prepass_rate and
  // 14 prepass_blur.
  EXPECT_EQ(plain.getParamDecl(4).colorValue.color, Color(0.81f, 0.81f, 0.69f));
  EXPECT_EQ(plain.getParamDecl(5).colorValue.color, Color(0.92f, 0.52f, 0.175f));
  EXPECT_EQ(plain.getParamDecl(0).intValue, -1);
  EXPECT_EQ(plain.getParamDecl(14).floatValue, 1.2f);
  const NyraParameterListDesc& complex = *static_cast<NyraPluginDesc*>(all.descs[0])->paramListDesc;
  // In the complex table 7 is sub_surface_color, 15 cutoff_threshold and 17 reflection_depth.
  EXPECT_EQ(complex.getParamDecl(7).colorValue.color, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(complex.getParamDecl(15).floatValue, 0.01f);
  EXPECT_EQ(complex.getParamDecl(17).intValue, 5);
}

template <class P>
struct TypeDesc {
  // The descriptor takes the address of `params`, which is declared before it, and the table is
  // filled afterwards in the constructor body. A copy of this struct would still point at the
  // first one's table.
  TypeDesc() { declareParameters<P>(params); }
  NyraParameterListDesc params;
  UserPluginDesc<P> desc{&params};
};

// A type over a begun renderer and a camera context looking straight down at a +z surface.
template <class P>
struct Point {
  // The order of the members matters: the plug-in is built from the descriptor, so `d` comes
  // before it. Destruction runs backwards, so the fixture and its renderer go last.
  RenderFixture f;
  TypeDesc<P> d;
  P plugin{&d.desc};
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  NyraContext rc;

  // Takes ownership of the parameter and keeps it alive as long as the plug-in might read it. Call
  // it before begin(), so that the values are in place when the frame's tables are worked out.
  void set(NyraPluginParameter* p) {
    params.emplace_back(p);
    plugin.setParameter(p);
  }
  // Gives false when the fixture cannot start, and the plug-in has then seen no begin call.
  // Otherwise the render begins before the frame, and the context is filled last, from the
  // services of the started renderer.
  bool begin() {
    if (!f.begin(1)) return false;
    plugin.renderBegin(&f.renderer);
    plugin.frameBegin(&f.renderer);
    rc.init(f.services(), 0);
    rc.rayFlags = rayFlagCamera;
    rc.hasHit = true;
    // The ray runs from z = 1 to z = 0, which agrees with the hit distance of 1 and the direction
    // -z. The absorption test relies on that length.
    rc.origin = TracePoint(0.0, 0.0, 1.0);
    rc.point = TracePoint(0.0, 0.0, 0.0);
    rc.hitDistance = 1.0;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.dir = rc.viewDir = Vector(0.0f, 0.0f, -1.0f);
    return true;
  }
  ~Point() {
    // Without a started renderer there was no begin to match. Otherwise the end calls mirror
    // begin() in reverse, and they run before the members are destroyed.
    if (!f.started) return;
    plugin.frameEnd(&f.renderer);
    plugin.renderEnd(&f.renderer);
  }
  // Needs a successful begin(). The element must go back through the plug-in's deleteBSDF while
  // the Point still lives; callers test for null first.
  typename P::Element* take() { return static_cast<typename P::Element*>(plugin.newBSDF(rc, 0)); }
};

TEST(BRDFSSS2, UnitsFactorAndTablesOfAFrame) {
  const struct {
    // The factor is 100 / scale: 0.5 gives 200 and 2 gives 50. A scale as small as 1e-6 would give
    // 100 million, and is instead treated like 1.
    float scale, want;
  } cases[] = {{1.0f, 100.0f}, {0.5f, 200.0f}, {1e-6f, 100.0f}, {2.0f, 50.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    Point<BRDFSSS2> p;
    p.set(new DefFloatParam("scale", c.scale));
    p.set(new DefFloatParam("ior", 1.3f));
    ASSERT_TRUE(p.begin());
    EXPECT_FLOAT_EQ(p.plugin.unitsFactor, c.want);
    // The table holds the reciprocal of the factor, so scale 0.5 gives 1 / 200 = 0.005.
    EXPECT_FLOAT_EQ(p.plugin.sss.tables.unitColor.r, 1.0f / c.want);
    EXPECT_FLOAT_EQ(p.plugin.sss.tables.fdr, diffuseFresnelReflectance(1.3f));
    // Both scatterings on: the map is registered with the render.
    EXPECT_GE(p.plugin.sss.mapIndex, 0);
  }
  Point<BRDFSSS2> off;
  off.set(new DefIntParam("front_scatter", 0));
  off.set(new DefIntParam("back_scatter", 0));
  // A rate of 2 differs from the initial -1, so reading -1 afterwards shows that this parameter
  // was not taken over.
  off.set(new DefIntParam("prepass_rate", 2));
  ASSERT_TRUE(off.begin());
  EXPECT_EQ(off.plugin.sss.mapIndex, -1);
  EXPECT_EQ(off.plugin.sss.rate, -1);  // front scattering off keeps the initial settings
}

// A shadow ray through a subsurface point: black from the front unless the volume carries the
// light; from inside, the volume passes everything, otherwise the path inside absorbs it.
TEST(BRDFSSS2, ShadowRaysOnEitherSide) {
  Point<BRDFSSS2Complex> p;
  p.set(new DefIntParam("single_scatter", 3));
  p.set(new DefColorParam("scatter_radius", Color(400.0f, 200.0f, 100.0f)));  // 8, 4 and 2 scene units
  ASSERT_TRUE(p.begin());
  auto* e = p.take();
  ASSERT_NE(e, nullptr);
  // A reference into the element, valid only until deleteBSDF below. The test changes the layer's
  // fields directly to reach each branch.
  FastSSS2BSDF& s = e->subsurfaceLayer;
  // The layer points at the plug-in's own volume and does not own it, which is why the pointer can
  // be set to null further down without freeing anything.
  ASSERT_EQ(s.volume, &p.plugin.volume);
  EXPECT_EQ(p.plugin.sss.mode, 2);
  p.rc.rayFlags = rayFlagShadow;
  EXPECT_EQ(s.getTransparency(p.rc), Color(1.0f, 1.0f, 1.0f));  // front, mode 2 with the volume
  p.rc.passKind = 3;
  EXPECT_EQ(s.getTransparency(p.rc), Color(0.0f, 0.0f, 0.0f));  // not in the prepass
  p.rc.passKind = 0;
  // The side is set by hand; the context still describes a hit from the front.
  s.backSide = 1;
  EXPECT_EQ(s.getTransparency(p.rc), Color(1.0f, 1.0f, 1.0f));
  s.volume = nullptr;
  // From inside without the volume: |d.N| e^(-sigma_t d f), the ray 1 long and along the normal.
  const Color t = s.getTransparency(p.rc);
  // The ray meets the surface head on, so |d.N| is 1 and only the exponential over a length of 1
  // remains.
  EXPECT_NEAR(t.r, std::exp(-s.k.sigmaT.r * 1.0f), 1e-6f);
  EXPECT_LT(t.b, t.r);  // the shorter blue radius absorbs more
  s.backSide = 0;
  EXPECT_EQ(s.getTransparency(p.rc), Color(0.0f, 0.0f, 0.0f));
  p.rc.rayFlags = rayFlagCamera;
  EXPECT_EQ(s.getTransparency(p.rc), Color(0.0f, 0.0f, 0.0f));
  p.plugin.deleteBSDF(p.rc, e);
}

// A light that gives a fixed colour through the BRDF's diffuse eval.
struct FixedLight : LightInterface {
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample*) override {
    // eval takes both colours by non-const reference. Working on copies leaves `light` unchanged
    // for the next call.
    Color l = light, o = light;
    // The light direction is the normal itself, so the light stands straight above the surface and
    // no cosine dims it.
    return brdf.eval(rc, rc.normal, l, o, 1e18f, 1);
  }
  Color light;
};

// A prepass sample: the light the point receives per unit reflectance, packed into the record
// with the hit point; nothing for a sampler without flags, and a zero word for a light too faint
// to pack.
TEST(BRDFSSS2, PrepassSamplesPackTheirLight) {
  Point<BRDFSSS2> p;
  ASSERT_TRUE(p.begin());
  FixedLight light;
  // The manager is given the address of a local object. The light is destroyed before `p`, so the
  // manager has to be cleared at the end of the test, before the scope closes.
  p.f.services()->lightManager->addLight(&light);
  // These coordinates are exact binary fractions, so they survive conversion to float and the
  // record can be compared with exact equality.
  p.rc.point = TracePoint(0.25, -0.5, 2.0);
  const struct {
    Color light, want;
  } cases[] = {{Color(0.6f, 0.3f, 0.15f), Color(0.6f, 0.3f, 0.15f)},
               {Color(-0.2f, 0.05f, 0.0f), Color(-0.2f, 0.05f, 0.0f)},
               {Color(1e-33f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.light.r);
    light.light = c.light;
    // A reflectance of 0.5 makes the division visible: for a light of 0.6, a result not divided by
    // it would read 0.3.
    SSSLightMapSampler sampler(1, Color(0.5f, 0.5f, 0.5f), 0);
    IrradianceSample record{};
    const Color I = sampler.getIrradiance(p.rc, 0, &record);
    EXPECT_NEAR(I.r, c.light.r, 1e-6f);  // the reflectance's diffuse, divided by the reflectance
    const Color packed = unpackIrradiance(record.irradiance);
    // The packed form is coarser than three floats, so the allowed error is about 0.0078 here
    // against 1e-6 for the returned colour.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(channel(packed, k), channel(c.want, k), 1.0f / 128.0f) << k;
    // Only the faint light gets here. The tolerance above would also let a tiny value through, so
    // the packed word itself is compared with zero.
    if (c.want.r == 0.0f) {
      EXPECT_EQ(record.irradiance, 0u);
    }
    EXPECT_EQ(record.point[0], 0.25f);
    EXPECT_EQ(record.point[2], 2.0f);
    // The record's distance is this large constant and not the context's hit distance of 1.
    EXPECT_EQ(record.distance, 1e18f);
    EXPECT_EQ(p.rc.rayLevel, 0);  // the context is given back as it came
    EXPECT_EQ(p.rc.rayFlags, int(rayFlagCamera));
  }
  SSSLightMapSampler none(0, Color(0.5f, 0.5f, 0.5f), 0);
  // With no flags the sampler is also called without a record, so a null pointer has to be
  // accepted on this path.
  EXPECT_EQ(none.getIrradiance(p.rc, 0, nullptr), Color(0.0f, 0.0f, 0.0f));
  p.f.services()->lightManager->clear();
}

// Each case sets a few parameters and a normal, then compares what the diffuse and specular layers
// show and let through, and whether the subsurface layer was given the volume.
TEST(BRDFSSS2Complex, LayersOfAPoint) {
  struct Case {
    const char* what;
    // Raw pointers whose ownership passes to the Point through set(), so each case can be run only
    // once.
    std::vector<NyraPluginParameter*> params;
    Vector normal;
    float diffuseTransparency, diffuseColor, specularTransparency, specularColor;
    bool volume;
  };
  // Looking straight down at an index of 1.5, the textbook value is (0.5 / 2.5)^2 = 0.04. The
  // bounds at the end of the test check this helper against that figure, since the cases take it
  // as given.
  const float F15 = sssFresnelWeight(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), 1.5f);
  const Vector up(0.0f, 0.0f, 1.0f);
  // A ray leaving the medium 60 degrees from the normal: past the critical angle of 1.5.
  const Vector grazing = normalize(Vector(0.0f, 0.866f, -0.5f));
  // In the second case the overall red of 0.5 times the default diffuse red of 0.5 gives 0.25. For
  // the grazing ray 1.5 x sin 60 is about 1.3, above 1, so nothing refracts and the amount 0.4
  // reflects whole, leaving 0.6.
  const Case cases[] = {
      {"the defaults: no diffuse, the Fresnel share of the white specular", {}, up, 1.0f, 0.0f, 1.0f - F15, F15, false},
      {"diffuse_amount 1: opaque, overall x diffuse colour",
       {new DefFloatParam("diffuse_amount", 1.0f), new DefColorParam("overall_color", Color(0.5f, 1.0f, 1.0f))}, up, 0.0f,
       0.25f, 1.0f - F15, F15, false},
      {"ior 1: no specular", {new DefFloatParam("ior", 1.0f)}, up, 1.0f, 0.0f, 1.0f, 0.0f, false},
      {"total reflection: specular_amount itself",
       {new DefFloatParam("specular_amount", 0.4f), new DefIntParam("trace_reflections", 1)}, grazing, 1.0f, 0.0f,
       0.6f, 0.4f, false},
      {"single_scatter 3 hands the volume on", {new DefIntParam("single_scatter", 3)}, up, 1.0f, 0.0f, 1.0f - F15, F15,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point<BRDFSSS2Complex> p;
    // Tracing is off by default, and the specular layer would then pass everything, so the
    // expected 1 - F15 needs it switched on.
    p.set(new DefIntParam("trace_reflections", 1));
    for (NyraPluginParameter* prm : c.params) p.set(prm);
    ASSERT_TRUE(p.begin());
    // Must come after begin(), which sets the normal to +z, and before take(), where the layers
    // are worked out from it.
    p.rc.normal = p.rc.gnormal = c.normal;
    auto* e = p.take();
    ASSERT_NE(e, nullptr);
    // Red is compared because the overall colour of the second case differs from white only in
    // that channel.
    EXPECT_NEAR(e->diffuseLayer.transparency.r, c.diffuseTransparency, 1e-6f);
    EXPECT_NEAR(e->diffuseLayer.diffuse.r, c.diffuseColor, 1e-6f);
    EXPECT_NEAR(e->specularLayer.transparency.g, c.specularTransparency, 1e-5f);
    EXPECT_NEAR(e->specularLayer.reflectionColor.g, c.specularColor, 1e-5f);
    EXPECT_EQ(e->subsurfaceLayer.volume != nullptr, c.volume);
    EXPECT_EQ(p.plugin.sss.mode, c.volume ? 2 : 1);
    EXPECT_EQ(e->getNumBSDFs(), 3);
    p.plugin.deleteBSDF(p.rc, e);
  }
  EXPECT_GT(F15, 0.03f);
  EXPECT_LT(F15, 0.05f);
}

TEST(BRDFSSS2Complex, TracingAndDepth) {
  {
    SCOPED_TRACE("trace_reflections off: the highlight stays, the layer passes everything");
    Point<BRDFSSS2Complex> p;
    ASSERT_TRUE(p.begin());
    auto* e = p.take();
    ASSERT_NE(e, nullptr);
    // With tracing on, the layer would let through only 1 - F15, about 0.96.
    EXPECT_EQ(e->specularLayer.transparency, Color(1.0f, 1.0f, 1.0f));
    EXPECT_GT(e->specularLayer.reflectionColor.r, 0.03f);
    // Off is stored as 2 and not as 0, so a plain truth test on this field would read it as on.
    EXPECT_EQ(e->specularLayer.traceReflections, 2);
    p.plugin.deleteBSDF(p.rc, e);
  }
  // A depth of 3 is used as given, while -1 stands for the renderer's own limit.
  const struct {
    int depth, want;
  } depths[] = {{3, 3}, {-1, -1}};
  for (const auto& c : depths) {
    SCOPED_TRACE(c.depth);
    Point<BRDFSSS2Complex> p;
    p.set(new DefIntParam("reflection_depth", c.depth));
    ASSERT_TRUE(p.begin());
    auto* e = p.take();
    ASSERT_NE(e, nullptr);
    // Read from the running renderer, so the test does not depend on the value of its default
    // limit.
    const int global = p.f.services()->maxRayLevel;
    EXPECT_EQ(e->specularLayer.maxDepth, c.want < 0 ? global : c.want);
    EXPECT_EQ(e->specularLayer.samplerID, 1984141227);
    p.plugin.deleteBSDF(p.rc, e);
  }
}

}  // namespace
