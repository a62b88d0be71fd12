// The standard material library as the plug-in manager loads it: its parameter table, the models
// by brdf_type, the frame preparation and the set-up of a shading point's BSDF object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <iterator>
#include <memory>
#include <vector>

#include "core/parameters.h"
#include "core/records.h"
#include "core/shading/interfaces.h"
#include "plugins/materials/brdfnyramtl/nyramtl_bsdf.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(BRDFNyraMtlLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  PluginLibDesc* lib = f.load("BRDFNyraMtl");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "BRDFNyraMtl");
  EXPECT_STREQ(lib->getDescription(), "The BRDF of the NyraMtl");
  PluginDesc* desc = f.manager.getPluginDesc("BRDFNyraMtl");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), PluginID(2009042303));
  EXPECT_TRUE(desc->supportsInterface(0x77770020));
  EXPECT_TRUE(desc->supportsInterface(0x7776FFFF));
  EXPECT_FALSE(desc->supportsInterface(0x77C0A07E));

  // name, type, default bits (floats and texture floats) or int value, first words of the text.
  struct Row {
    const char* name;
    int type;
    uint32_t value;
    const char* description;
  };
  const int tf = paramtype_texture_float, tx = paramtype_texture, pi = paramtype_int, pb = paramtype_bool,
            pf = paramtype_float, pc = paramtype_color;
  const Row rows[] = {
      {"opacity", tf, 0x3F800000, "The opacity of the material"},
      {"diffuse", tx, 0, "The diffuse color of the material"},
      {"roughness", tf, 0, "The roughness of the diffuse part of the material"},
      {"brdf_type", pi, 1, "The BRDF type (0 - Phong, 1 - Blinn, 2 - Ward)"},
      {"reflect", tx, 0, "The reflection color of the material"},
      {"reflect_glossiness", tf, 0x3F800000, "The glossiness of the reflections"},
      {"hilight_glossiness", tf, 0x3F800000, "The glossiness of the hilights"},
      {"hilight_glossiness_lock", pb, 1, "true to use the reflection glossiness also for hilights (hilight_glossiness is ignored)"},
      {"fresnel", pb, 0, "true to enable fresnel reflections"},
      {"fresnel_ior", tf, 0x3FCCCCCD, "The ior for calculating the Fresnel term"},
      {"fresnel_ior_lock", pb, 1, "true to use the refraction ior also for the Fresnel term (fresnel_ior is ignored)"},
      {"reflect_subdivs", pi, 8, "Subdivs for glossy reflectons"},
      {"reflect_trace", pb, 1, "true to trace reflections and false to only do hilights"},
      {"reflect_depth", pi, 5, "The maximum depth for reflections"},
      {"reflect_exit_color", pc, 0, "The color to use when the maximum depth is reached"},
      {"hilight_soften", pf, 0, "How much to soften hilights and reflections at grazing light angles"},
      {"reflect_dim_distance", pf, 0x5D5E0B6B, "How much to dim reflection as length of rays increases"},
      {"reflect_dim_distance_on", pb, 0, "True to enable dim distance"},
      {"reflect_dim_distance_falloff", pf, 0, "Fall off for the dim distance"},
      {"anisotropy", tf, 0, "The anisotropy for glossy reflections, from -1 to 1 (0.0 is isotropic reflections)"},
      {"anisotropy_rotation", tf, 0, "The rotation of the anisotropy axes, from 0.0 to 1.0"},
      {"anisotropy_derivation", pi, 0, "What method to use for deriving anisotropy axes (0 - local object axis; 1 - a specified uvw generator)"},
      {"anisotropy_axis", pi, 2, "Which local object axis to use when anisotropy_derivation is 0"},
      {"anisotropy_uvwgen", paramtype_object, 0, "The uvw generator to use for anisotropy when anisotropy_derivation is 1"},
      {"refract", tx, 0, "The refraction color of the material"},
      {"refract_ior", tf, 0x3FCCCCCD, "The IOR for refractions"},
      {"refract_glossiness", tf, 0x3F800000, "Glossiness for refractions"},
      {"refract_subdivs", pi, 8, "Subdivs for glossy refractions"},
      {"refract_trace", pb, 1, "1 to trace refractions; 0 to disable them"},
      {"refract_depth", pi, 5, "The maximum depth for refractions"},
      {"refract_exit_color", pc, 0, "The color to use when maximum depth is reached when refract_exit_color_on is true"},
      {"refract_exit_color_on", pb, 0, "If false, when the maximum refraction depth is reached, the material is assumed transparent, instead of terminating the ray"},
      {"refract_affect_alpha", pi, 0, "Determines how refractions affect the alpha channel (0 - opaque alpha; 1 - alpha is taken from refractions; 2 - all channels are propagated"},
      {"refract_affect_shadows", pb, 0, "true to enable the refraction to affect the shadows cast by the material (as transparent shadows)"},
      {"fog_color", pc, 0, "The absorption (fog) color"},
      {"fog_mult", pf, 0x3F800000, "Multiplier for the absorption"},
      {"fog_bias", pf, 0, "Bias for the absorption"},
      {"fog_unit_scale_on", pb, 1, "Enable unit scale multiplication, when calculating absorption"},
      {"translucency", pi, 0, "Translucency mode (0 - none)"},
      {"translucency_color", tx, 0, "Filter color for the translucency effect"},
      {"translucency_light_mult", pf, 0x3F800000, "A multiplier for the calculated lighting for the translucency effect"},
      {"translucency_scatter_dir", pf, 0x3F000000, "Scatter direction (0.0f is backward, 1.0f is forward)"},
      {"translucency_scatter_coeff", pf, 0, "Scattering cone (0.0f - no scattering, 1.0f - full scattering"},
      {"translucency_thickness", pf, 0x5D5E0B6B, "Maximum distance to trace inside the object"},
      {"option_double_sided", pb, 1, "true if the material is double-sided"},
      {"option_reflect_on_back", pb, 0, "true to compute reflections for back sides of objects"},
      {"option_glossy_rays_as_gi", pi, 1, "Specifies when to treat GI rays as glossy rays (0 - never; 1 - only for rays that are already GI rays; 2 - always"},
      {"option_cutoff", pf, 0x3A83126F, "Specifies a cutoff threshold for tracing reflections/refractions"},
      {"option_use_irradiance_map", pb, 1, "false to perform local brute-force GI calculatons and true to use the current GI engine"},
      {"option_energy_mode", pi, 0, "Energy preservation mode for reflections and refractions (0 - color, 1 - monochrome)"},
      {"option_fix_dark_edges", pi, 1, "true to fix dark edges for glossy reflections with low samples; only set this to false for compatibility with older versions"},
      {"environment_override", tx, 0, "Environment override texture"},
      {"environment_priority", pi, 0, "Environment override priority (used when several materials override it along a ray path)"},
  };
  auto* nd = static_cast<NyraPluginDesc*>(desc);
  ASSERT_NE(nd->paramListDesc, nullptr);
  ASSERT_EQ(nd->paramListDesc->getParamCount(), int(std::size(rows)));
  for (int k = 0; k < int(std::size(rows)); ++k) {
    const NyraParamDecl& d = nd->paramListDesc->getParamDecl(k);
    const Row& r = rows[k];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(d.name, r.name);
    EXPECT_EQ(d.type, r.type);
    EXPECT_EQ(d.count, -1);
    EXPECT_FALSE(d.hasHints);
    EXPECT_EQ(d.description, r.description);
    if (r.type == pf || r.type == tf) {
      EXPECT_EQ(bits(d.floatValue), r.value);
    } else if (r.type == pi || r.type == pb) {
      EXPECT_EQ(uint32_t(d.intValue), r.value);
    } else if (r.type == paramtype_object) {
      EXPECT_EQ(d.interfaceID, InterfaceID(0x77780002));
    }
  }
  // The colour defaults (alpha 1) and the one texture declared without a default.
  auto color = [&](int k) { return nd->paramListDesc->getParamDecl(k).colorValue; };
  EXPECT_EQ(color(1).color, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(color(1).alpha, 1.0f);
  EXPECT_EQ(color(34).color, Color(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(color(39).color, Color(1.0f, 1.0f, 1.0f));
  EXPECT_FALSE(nd->paramListDesc->getParamDecl(51).hasDefault);
}

// A float texture plug-in of a fixed value; `answers` false makes a plug-in without one.
struct FloatTexture : PluginBase, TextureFloatInterface {
  FloatTexture(float v, bool answers) : value(v), answers(answers) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (answers && id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return nullptr;
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext&) override { return value; }
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = value; }
  float value;
  bool answers;
};

// One instance of the material with scene values, begun for one thread.
struct Material {
  RenderFixture f;
  Plugin* plugin = nullptr;
  NyraPluginInterface* np = nullptr;
  BSDFInterface* bsdf = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  struct Units : SequenceDataUnitsInfo {
    PluginBase* getPlugin() override { return nullptr; }
  } units;
  NyraContext rc;

  Material() {
    if (!f.load("BRDFNyraMtl")) return;
    plugin = f.make("BRDFNyraMtl");
    if (!plugin) return;
    np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
  }
  Material& set(NyraPluginParameter* p) {
    params.emplace_back(p);
    np->setParameter(p);
    return *this;
  }
  Material& real(const char* name, double v) { return set(new DefRealParam(name, v)); }
  Material& integer(const char* name, int v) { return set(new DefIntParam(name, v)); }
  Material& color(const char* name, const Color& c) { return set(new DefAColorParam(name, AColor(c, 1.0f))); }
  Material& object(const char* name, PluginBase* p) { return set(new DefPluginParam(name, p)); }
  bool begin(double metersScale = 0.0) {
    if (metersScale > 0.0) {
      units.metersScale = metersScale;
      f.sequence.addInterface(&units, 0);
    }
    if (!f.begin(1)) return false;
    rc.init(f.services(), 0);
    rc.viewDir = rc.dir = Vector(0.0f, 0.0f, -1.0f);
    return true;
  }
  template <class M>
  PoolElement<M>* get(int flags = 0) {
    return static_cast<PoolElement<M>*>(static_cast<M*>(bsdf->newBSDF(rc, flags)));
  }
};

using Blinn = PoolElement<BlinnBRDF>;

TEST(BRDFNyraMtl, BRDFTypeChoosesTheModel) {
  {
    Material m;
    ASSERT_NE(m.bsdf, nullptr);
    NyraContext none;
    EXPECT_EQ(m.bsdf->newBSDF(none, 0), nullptr);  // no render begun
  }
  struct Case {
    int type;
    const char* model;  // null: no BSDF
  } const cases[] = {{0, typeid(PoolElement<PhongBRDF>).name()},  {1, typeid(PoolElement<BlinnBRDF>).name()},
                     {2, typeid(PoolElement<WardBRDF>).name()},   {3, typeid(PoolElement<TheNyraBRDF>).name()},
                     {4, nullptr},                                 {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Material m;
    m.integer("brdf_type", c.type);
    ASSERT_TRUE(m.begin());
    BSDFSampler* s = m.bsdf->newBSDF(m.rc, 0);
    if (!c.model) {
      EXPECT_EQ(s, nullptr);
      m.bsdf->deleteBSDF(m.rc, s);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(typeid(*s).name(), c.model);
    // The pool hands the same object out again once it is given back.
    m.bsdf->deleteBSDF(m.rc, s);
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), s);
    m.bsdf->deleteBSDF(m.rc, s);
  }
}

struct FrameCase {
  const char* what;
  std::function<void(Material&)> setup;
  double metersScale;  // 0: no units information
  int fogOn;
  Color fog;
  float scatterDir, fogBias, refractIOR, fresnelIOR;
  bool volume;
};

TEST(BRDFNyraMtl, FrameBeginPreparesFogScatterIndicesAndVolume) {
  const float scatter05 = 1.0f / std::pow(0.5f, 3.5f) - 1.0f;  // about 10.3137
  const float scatterMax = 1.0f / std::pow(1.0f - 0.99999f, 3.5f) - 1.0f;
  const Color white(1.0f, 1.0f, 1.0f), quarter(1.0f, 1.0f, 0.25f);
  FloatTexture half(0.5f, true), noTexture(0.0f, false);
  auto fog = [](Color c, double mult, bool unitScale) {
    return [=](Material& m) { m.color("fog_color", c).real("fog_mult", mult).integer("fog_unit_scale_on", unitScale); };
  };
  const FrameCase cases[] = {
      {"defaults", [](Material&) {}, 0.0, 0, white, scatter05, 1.0f, 1.6f, 1.6f, true},
      {"white fog stays white and off whatever the power", fog(white, 2.0, true), 1.0, 0, white, scatter05, 1.0f, 1.6f,
       1.6f, true},
      {"fog power without unit scale", fog(Color(1.0f, 1.0f, 0.5f), 2.0, false), 1.0, 1, quarter, scatter05, 1.0f,
       1.6f, 1.6f, true},
      {"a metre scale of 0.01 gives the unit power 1", fog(Color(1.0f, 1.0f, 0.5f), 2.0, true), 0.01, 1, quarter,
       scatter05, 1.0f, 1.6f, 1.6f, true},
      {"a metre scale of 0.02 squares", fog(Color(1.0f, 1.0f, 0.5f), 1.0, true), 0.02, 1, quarter, scatter05, 1.0f,
       1.6f, 1.6f, true},
      {"no units information skips the unit power", fog(Color(1.0f, 1.0f, 0.5f), 2.0, true), 0.0, 1, quarter,
       scatter05, 1.0f, 1.6f, 1.6f, true},
      {"channels above 1 are clamped", fog(Color(2.0f, 1.0f, -0.5f), 1.0, false), 0.0, 1, Color(1.0f, 1.0f, 0.0f),
       scatter05, 1.0f, 1.6f, 1.6f, true},
      {"scatter direction at the limit", [](Material& m) { m.real("translucency_scatter_dir", 0.99999); }, 0.0, 0,
       white, scatterMax, 1.0f, 1.6f, 1.6f, true},
      {"scatter direction above the limit", [](Material& m) { m.real("translucency_scatter_dir", 5.0); }, 0.0, 0,
       white, scatterMax, 1.0f, 1.6f, 1.6f, true},
      {"fog bias 1", [](Material& m) { m.real("fog_bias", 1.0); }, 0.0, 0, white, scatter05, 0.5f, 1.6f, 1.6f, true},
      {"fog bias -1", [](Material& m) { m.real("fog_bias", -1.0); }, 0.0, 0, white, scatter05, 2.0f, 1.6f, 1.6f, true},
      {"locked Fresnel index follows the refraction index",
       [](Material& m) { m.real("refract_ior", 1.33).real("fresnel_ior", 2.0); }, 0.0, 0, white, scatter05, 1.0f,
       1.33f, 1.33f, true},
      {"unlocked Fresnel index",
       [](Material& m) { m.real("refract_ior", 1.33).real("fresnel_ior", 2.0).integer("fresnel_ior_lock", 0); }, 0.0,
       0, white, scatter05, 1.0f, 1.33f, 2.0f, true},
      {"an integer opacity drops the index, keeps the locked Fresnel index, no volume without fog",
       [](Material& m) { m.integer("opacity", 1).real("refract_ior", 1.33); }, 0.0, 0, white, scatter05, 1.0f, 1.0f,
       1.33f, false},
      {"a textured opacity drops the index; fog offers the volume",
       [&](Material& m) {
         m.object("opacity", &half);
         fog(Color(1.0f, 1.0f, 0.5f), 2.0, false)(m);
       },
       0.0, 1, quarter, scatter05, 1.0f, 1.0f, 1.6f, true},
      {"an unlocked Fresnel index that binds no texture takes the point's index",
       [&](Material& m) { m.real("refract_ior", 1.4).integer("fresnel_ior_lock", 0).object("fresnel_ior", &noTexture); },
       0.0, 0, white, scatter05, 1.0f, 1.4f, 1.4f, true},
      {"a locked one whose refraction index binds nothing takes the index 1",
       [&](Material& m) { m.object("refract_ior", &noTexture); }, 0.0, 0, white, scatter05, 1.0f, 1.0f, 1.0f, false},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    Material m;
    ASSERT_NE(m.bsdf, nullptr);
    c.setup(m);
    ASSERT_TRUE(m.begin(c.metersScale));
    Blinn* e = m.get<BlinnBRDF>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->fogOn, c.fogOn);
    EXPECT_NEAR(e->fogColor.r, c.fog.r, 1e-6f);
    EXPECT_NEAR(e->fogColor.g, c.fog.g, 1e-6f);
    EXPECT_NEAR(e->fogColor.b, c.fog.b, 1e-6f);
    EXPECT_FLOAT_EQ(e->translucencyScatterDir, c.scatterDir);
    EXPECT_FLOAT_EQ(e->fogBias, c.fogBias);
    EXPECT_FLOAT_EQ(e->refractIOR, c.refractIOR);
    EXPECT_FLOAT_EQ(e->fresnelIOR, c.fresnelIOR);
    EXPECT_EQ(e->volume != nullptr, c.volume);
    EXPECT_EQ(e->getVolume(m.rc), e->volume);
    EXPECT_EQ(e->clampColors, 1);
    m.bsdf->deleteBSDF(m.rc, e);
  }
}

using Check = std::function<void(const Blinn&)>;
struct PointCase {
  const char* what;
  std::function<void(Material&)> setup;  // parameters
  std::function<void(Material&)> point;  // the context and the switches after begin
  int flags;
  Check check;
};

void expectColor(const Color& a, const Color& b, float tol = 1e-6f) {
  EXPECT_NEAR(a.r, b.r, tol);
  EXPECT_NEAR(a.g, b.g, tol);
  EXPECT_NEAR(a.b, b.b, tol);
}

TEST(BRDFNyraMtl, InitBSDFFillsThePoint) {
  const Color grey(0.8f, 0.8f, 0.8f);
  auto none = [](Material&) {};
  auto shadow = [](Material& m) { m.rc.rayFlags = rayFlagShadow; };
  const PointCase cases[] = {
      {"opacity scales the colours; transparency is its complement",
       [&](Material& m) { m.real("opacity", 0.5).color("diffuse", grey).color("reflect", grey); }, none, 0,
       [](const Blinn& e) {
         expectColor(e.diffuseColor, Color(0.4f, 0.4f, 0.4f));
         expectColor(e.reflectColor, Color(0.4f, 0.4f, 0.4f));
         expectColor(e.transparency, Color(0.5f, 0.5f, 0.5f));
       }},
      {"opacity below 1e-12 gives no diffuse colour",
       [&](Material& m) { m.real("opacity", 1e-13).color("diffuse", grey); }, none, 0,
       [](const Blinn& e) { expectColor(e.diffuseColor, Color(0.0f, 0.0f, 0.0f), 0.0f); }},
      {"refraction of mean 0.001 counts as none: double-sided",
       [](Material& m) { m.color("refract", Color(0.003f, 0.0f, 0.0f)); }, none, 0,
       [](const Blinn& e) { EXPECT_EQ(e.doubleSided, 1); }},
      {"one-sided flag", [](Material& m) { m.color("refract", Color(0.003f, 0.0f, 0.0f)); }, none, 1,
       [](const Blinn& e) { EXPECT_EQ(e.doubleSided, 0); }},
      {"refraction makes the material one-sided", [](Material& m) { m.color("refract", Color(0.004f, 0.0f, 0.0f)); },
       none, 0, [](const Blinn& e) { EXPECT_EQ(e.doubleSided, 0); }},
      {"glossiness clamps",
       [](Material& m) {
         m.color("reflect", Color(1, 1, 1)).real("reflect_glossiness", 1.7).real("hilight_glossiness", -0.2)
             .integer("hilight_glossiness_lock", 0).real("refract_glossiness", -0.2);
       },
       none, 0,
       [](const Blinn& e) {
         EXPECT_EQ(e.reflectGlossiness, 1.0f);
         EXPECT_EQ(e.hilightGlossiness, 0.0f);
         EXPECT_EQ(e.refractGlossiness, 0.0f);
       }},
      {"glossy effects off: reflection and refraction sharp, unlocked highlight follows its texture",
       [](Material& m) {
         m.color("reflect", Color(1, 1, 1)).real("reflect_glossiness", 0.5).real("hilight_glossiness", 0.3)
             .integer("hilight_glossiness_lock", 0).real("refract_glossiness", 0.5);
       },
       [](Material& m) { m.f.services()->mtl.glossy = 0; }, 0,
       [](const Blinn& e) {
         EXPECT_EQ(e.reflectGlossiness, 1.0f);
         EXPECT_FLOAT_EQ(e.hilightGlossiness, 0.3f);
         EXPECT_EQ(e.refractGlossiness, 1.0f);
       }},
      {"locked highlight glossiness",
       [](Material& m) { m.color("reflect", Color(1, 1, 1)).real("reflect_glossiness", 0.6).real("hilight_glossiness", 0.3); },
       none, 0, [](const Blinn& e) { EXPECT_FLOAT_EQ(e.hilightGlossiness, 0.6f); }},
      {"an opaque shadow point skips the reflection",
       [](Material& m) { m.color("reflect", Color(1, 1, 1)).real("reflect_glossiness", 0.6).color("diffuse", Color(1, 1, 1)); },
       shadow, 0,
       [](const Blinn& e) {
         EXPECT_EQ(e.reflectGlossiness, 1.0f);
         EXPECT_EQ(e.hilightGlossiness, 1.0f);
         expectColor(e.reflectColor, Color(0, 0, 0), 0.0f);
         expectColor(e.diffuseColor, Color(0, 0, 0), 0.0f);
       }},
      {"roughness at most 0.999, no lower bound", [](Material& m) { m.real("roughness", 1.0); }, none, 0,
       [](const Blinn& e) { EXPECT_FLOAT_EQ(e.roughness, 0.999f); }},
      {"negative roughness stays", [](Material& m) { m.real("roughness", -0.5); }, none, 0,
       [](const Blinn& e) { EXPECT_FLOAT_EQ(e.roughness, -0.5f); }},
      {"anisotropy rotation in degrees", [](Material& m) { m.real("anisotropy_rotation", 0.25).real("anisotropy", 0.5); },
       none, 0,
       [](const Blinn& e) {
         EXPECT_FLOAT_EQ(e.anisotropyRotation, 90.0f);
         EXPECT_FLOAT_EQ(e.anisotropy, 0.5f);
       }},
      {"no environment override: the lowest priority", [](Material& m) { m.integer("environment_priority", 7); }, none,
       0, [](const Blinn& e) { EXPECT_EQ(e.environmentPriority, int(0x80000000u)); }},
      {"GI ray without reflective caustics", [](Material&) {},
       [](Material& m) {
         m.rc.rayFlags = rayFlagGI;
         m.f.services()->mtl.reflectCaustics = 0;
         m.f.services()->mtl.refractCaustics = 0;
       },
       0,
       [](const Blinn& e) {
         EXPECT_EQ(e.traceReflections, 0);
         EXPECT_EQ(e.doHilights, 0);
         EXPECT_EQ(e.traceRefractions, 0);
         EXPECT_EQ(e.reflectTrace, 1);
       }},
      {"reflections and refractions off", [](Material&) {},
       [](Material& m) {
         m.f.services()->mtl.reflectionRefraction = 0;
         m.f.services()->mtl.limitDepth = 1;
       },
       0,
       [](const Blinn& e) {
         EXPECT_EQ(e.traceReflections, 0);
         EXPECT_EQ(e.traceRefractions, 0);
         EXPECT_EQ(e.reflectMaxDepth, 5);
       }},
      {"the depth override", [](Material& m) { m.integer("reflect_depth", 9); },
       [](Material& m) {
         m.f.services()->mtl.limitDepth = 1;
         m.f.services()->mtl.maxDepth = 2;
       },
       0,
       [](const Blinn& e) {
         EXPECT_EQ(e.reflectMaxDepth, 2);
         EXPECT_EQ(e.refractMaxDepth, 2);
       }},
      {"linear workflow raises colours to the gamma",
       [](Material& m) { m.color("diffuse", Color(0.5f, 0.5f, 0.5f)).color("translucency_color", Color(0.5f, 1, 1)); },
       [](Material& m) {
         m.f.services()->mtl.linearWorkflow = 1;
         m.f.services()->gamma = 2.2f;
       },
       0,
       [](const Blinn& e) {
         EXPECT_NEAR(e.diffuseColor.r, 0.2176f, 1e-4f);
         EXPECT_NEAR(e.translucencyColor.r, 0.2176f, 1e-4f);
       }},
      {"gamma exactly 1 leaves the colours", [](Material& m) { m.color("diffuse", Color(0.5f, 0.5f, 0.5f)); },
       [](Material& m) { m.f.services()->mtl.linearWorkflow = 1; }, 0,
       [](const Blinn& e) { EXPECT_EQ(e.diffuseColor.r, 0.5f); }},
      {"the glossy-highlight override", [](Material&) {},
       [](Material& m) { m.f.services()->mtl.glossyHilightOverride = 1; }, 0,
       [](const Blinn& e) {
         EXPECT_EQ(e.glossyReflectCaustics, 0);
         EXPECT_EQ(e.glossyRefractCaustics, 0);
       }},
      {"glossy rays as GI never: highlights on glossy rays", [](Material& m) { m.integer("option_glossy_rays_as_gi", 0); },
       none, 0, [](const Blinn& e) { EXPECT_EQ(e.glossyReflectCaustics, 1); }},
      {"the GI sample count", [](Material&) {}, [](Material& m) { m.f.services()->mtl.giSubdivs = 33; }, 0,
       [](const Blinn& e) { EXPECT_EQ(e.giSubdivs, 33); }},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.what);
    Material m;
    ASSERT_NE(m.bsdf, nullptr);
    c.setup(m);
    ASSERT_TRUE(m.begin());
    c.point(m);
    Blinn* e = m.get<BlinnBRDF>(c.flags);
    ASSERT_NE(e, nullptr);
    c.check(*e);
    m.bsdf->deleteBSDF(m.rc, e);
  }
}

TEST(BRDFNyraMtl, InitBSDFRestoresAFlippedContext) {
  for (bool refraction : {false, true}) {
    SCOPED_TRACE(refraction);
    Material m;
    ASSERT_NE(m.bsdf, nullptr);
    if (refraction) m.color("refract", Color(1, 1, 1));
    ASSERT_TRUE(m.begin());
    m.rc.normal = m.rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    m.rc.normalFlipped = 1;
    Blinn* e = m.get<BlinnBRDF>();
    ASSERT_NE(e, nullptr);
    // With refraction the flip is undone for the set-up, so the BSDF sees the unflipped normal.
    EXPECT_EQ(e->normal, Vector(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(e->backSide, refraction ? 0 : 1);
    EXPECT_EQ(m.rc.normal, Vector(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(m.rc.normalFlipped, 1);
    m.bsdf->deleteBSDF(m.rc, e);
  }
}

// A hit from behind as the core leaves it: the normals turned to face the ray, backSide set. The
// ray leaves the surface at 30 degrees off its own normal (0, 0, -1). A layer asks for the back.
TEST(BRDFNyraMtl, HitFromBehindKeepsTheSurfacesOwnNormals) {
  struct Case {
    const char* what;
    bool refraction;
    BRDFSampler* (*brdf)(BSDFSampler&);
    float sideZ;
    int sideBackSide;
  } const cases[] = {
      {"one-sided (refractive): no back BRDF, the front one with the outward normal", true,
       [](BSDFSampler& s) { return s.getBRDF(bsdfSideFront); }, -1.0f, 1},
      {"double-sided: the back BRDF with the facing normal", false,
       [](BSDFSampler& s) { return s.getBRDF(bsdfSideBack); }, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material m;
    ASSERT_NE(m.bsdf, nullptr);
    m.integer("option_double_sided", 1);
    if (c.refraction) m.color("refract", Color(1, 1, 1)).real("refract_ior", 1.5);
    ASSERT_TRUE(m.begin());
    m.rc.normal = m.rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    m.rc.backSide = 1;
    m.rc.viewDir = m.rc.dir = Vector(0.5f, 0.0f, -std::sqrt(0.75f));
    Blinn* e = m.get<BlinnBRDF>();
    ASSERT_NE(e, nullptr);
    BSDFSampler& s = *e;
    EXPECT_EQ(s.getBRDF(c.refraction ? bsdfSideBack : bsdfSideFront), nullptr);
    ASSERT_EQ(s.sideBRDF(bsdfSideBack), c.brdf(s));
    EXPECT_EQ(e->sideNormal, Vector(0.0f, 0.0f, c.sideZ));
    EXPECT_EQ(e->sideGNormal, Vector(0.0f, 0.0f, c.sideZ));
    EXPECT_EQ(e->sideBackSide, c.sideBackSide);
    EXPECT_EQ(m.rc.normal, Vector(0.0f, 0.0f, 1.0f));
    if (c.refraction) {
      // Out of glass of index 1.5: the sine grows from 0.5 to 0.75, away from the normal.
      EXPECT_FALSE(e->refractTIR);
      EXPECT_NEAR(e->refractedDir.x, 0.75f, 1e-5f);
      EXPECT_NEAR(e->refractedDir.z, -std::sqrt(1.0f - 0.5625f), 1e-5f);
    }
    m.bsdf->deleteBSDF(m.rc, e);
  }
}

}  // namespace
