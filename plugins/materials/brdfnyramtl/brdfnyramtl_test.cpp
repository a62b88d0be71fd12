// The standard material library as the plug-in manager loads it: its parameter table, the models
// by brdf_type, the frame preparation and the set-up of a shading point's BSDF object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <iterator>
#include <memory>
#include <vector>

#include "core/records.h"
#include "core/shading/channels.h"
#include "core/shading/interfaces.h"
#include "core/shading/irradiance_map.h"
#include "plugins/materials/brdfnyramtl/nyramtl_bsdf.h"
#include "sdk/interfaces/parameters.h"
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

// An environment override that records the rays that see it and answers one colour.
struct RayRecorder : PluginBase, TextureInterface {
  struct Ray {
    int flags, level, giDepth;
    Vector dir;
    float prob;
  };
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext& rc) override {
    rays.push_back({rc.rayFlags, rc.rayLevel, rc.giDepth, rc.dir, rc.rayProb});
    return AColor(color, 1.0f);
  }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(color, 1.0f); }
  Color color{1.0f, 0.5f, 0.25f};
  std::vector<Ray> rays;
};

// A material of reflection 0.5 and refraction 0.5 begun for a ray straight down at a front hit,
// its point set up for the front: reflectFilter 0.5, refractFilter 0.25.
struct TracePoint_ {
  Material m;
  RayRecorder sky;
  Blinn* e = nullptr;
  explicit TracePoint_(std::function<void(Material&)> params = {}) {
    if (!m.bsdf) return;
    m.color("reflect", Color(0.5f, 0.5f, 0.5f)).color("refract", Color(0.5f, 0.5f, 0.5f)).object("environment_override", &sky);
    if (params) params(m);
    if (!m.begin()) return;
    m.rc.hasHit = true;
    m.rc.point = TracePoint(0.0, 0.0, 0.0);
    m.rc.normal = m.rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    e = m.get<BlinnBRDF>();
    if (e) e->getBRDF(bsdfSideFront);
  }
  ~TracePoint_() {
    if (e) m.bsdf->deleteBSDF(m.rc, e);
  }
};

TEST(NyraMtlTraces, DepthLimitsExitColoursCutoffAndRays) {
  const Color black(0, 0, 0), white(1, 1, 1), exit(0.3f, 0.2f, 0.1f), sky(1.0f, 0.5f, 0.25f);
  struct Case {
    const char* what;
    bool reflection;
    std::function<void(Blinn&, NyraContext&)> setup;
    Color result, transparency;
    int rays, flags = 0;  // flags of the one ray
    int dir = 0;          // 0 the incoming direction, 1 the mirror, 2 the refracted direction
  };
  const Case cases[] = {
      {"refraction off, even at the depth limit with the exit colour on", false,
       [&](Blinn& e, NyraContext& rc) {
         e.traceRefractions = 0;
         rc.rayLevel = e.refractMaxDepth;
         e.refractExitColorOn = 1;
         e.refractExitColor = exit;
       },
       black, black, 0},
      {"depth 150 ends every refraction whatever the depth limit", false,
       [&](Blinn& e, NyraContext& rc) {
         rc.rayLevel = 150;
         e.refractMaxDepth = 200;
         e.refractExitColorOn = 1;
         e.refractExitColor = exit;
       },
       black, black, 0},
      {"at the depth limit the exit colour, black or not, leaves the transparency", false,
       [](Blinn& e, NyraContext& rc) {
         rc.rayLevel = e.refractMaxDepth;
         e.refractExitColorOn = 1;
         e.refractExitColor = Color(0, 0, 0);
       },
       black, white, 0},
      {"at the depth limit without the exit colour one straight ray, never a translucent one", false,
       [](Blinn& e, NyraContext& rc) {
         rc.rayLevel = e.refractMaxDepth = 2;
         e.translucencyMode = 1;
       },
       sky, Color(0.25f, 0.25f, 0.25f), 1, 0x8004, 0},
      {"a refraction whose weighted mean equals the cutoff", false,
       [](Blinn& e, NyraContext& rc) {
         rc.rayWeight = Color(1.0f, 0.5f, 0.25f);
         const Color& f = e.refractFilter;
         e.cutoff = (f.r * 1.0f + f.g * 0.5f + f.b * 0.25f) / 3.0f;
       },
       black, black, 0},
      {"a sharp refraction of a translucent material", false, [](Blinn& e, NyraContext&) { e.translucencyMode = 2; },
       sky, Color(0.25f, 0.25f, 0.25f), 1, 0x8044, 2},
      {"a total internal reflection leaves no refraction", false,
       [](Blinn& e, NyraContext& rc) {
         // Leaving the medium through its outward normal at a grazing angle.
         rc.viewDir = rc.dir = normalize(Vector(0.9f, 0.0f, 0.1f));
         e.sideBackSide = e.backSide = 1;
         e.setupPoint();
         EXPECT_TRUE(e.refractTIR);
       },
       black, black, 0},
      {"reflection off, even at the depth limit", true,
       [](Blinn& e, NyraContext& rc) {
         e.reflectActive = 0;
         rc.rayLevel = e.reflectMaxDepth;
       },
       black, white, 0},
      {"at the depth limit the exit colour, even for a black filter", true,
       [&](Blinn& e, NyraContext& rc) {
         rc.rayLevel = e.reflectMaxDepth;
         e.reflectFilter = black;
         e.reflectExitColor = exit;
       },
       exit, white, 0},
      {"a reflection whose weighted mean equals the cutoff", true,
       [](Blinn& e, NyraContext& rc) {
         rc.rayWeight = Color(0.5f, 1.0f, 0.25f);
         const Color& f = e.reflectFilter;
         e.cutoff = (f.r * 0.5f + f.g * 1.0f + f.b * 0.25f) / 3.0f;
       },
       black, white, 0},
      {"a mirror: one fixed ray along the mirror direction", true, [](Blinn&, NyraContext&) {}, sky, white, 1, 0x8002,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TracePoint_ p;
    ASSERT_NE(p.e, nullptr);
    Blinn& e = *p.e;
    c.setup(e, p.m.rc);
    Color T = white;
    const Color got = c.reflection ? e.traceReflection() : e.traceRefraction(T);
    expectColor(got, c.result);
    expectColor(T, c.transparency);
    ASSERT_EQ(int(p.sky.rays.size()), c.rays);
    if (!c.rays) continue;
    const RayRecorder::Ray& r = p.sky.rays[0];
    EXPECT_EQ(r.flags, c.flags);
    // A fixed-direction ray is one level deeper.
    EXPECT_EQ(r.level, p.m.rc.rayLevel + 1);
    const Vector want = c.dir == 0 ? p.m.rc.viewDir : (c.dir == 1 ? e.reflectDir : e.refractedDir);
    EXPECT_NEAR(r.dir.x, want.x, 1e-6f);
    EXPECT_NEAR(r.dir.z, want.z, 1e-6f);
    if (c.reflection) {
      EXPECT_EQ(r.prob, 1e18f);
    }
  }
}

// What a ray with the alpha-compositing switch of 2 adds to the shading point's own record, with
// and without a channel fragment: the colours of the seen sky scaled by the refraction filter.
TEST(NyraMtlTraces, AllChannelsCompositingWithAndWithoutAChannelBuffer) {
  for (bool buffer : {false, true}) {
    SCOPED_TRACE(buffer);
    TracePoint_ p([](Material& m) { m.integer("refract_affect_alpha", 2); });
    ASSERT_NE(p.e, nullptr);
    RenderChannelFragment fragment({channelReflection, channelRefraction});
    NyraContext& rc = p.m.rc;
    rc.channels = buffer ? &fragment : nullptr;
    rc.channelFlags = 1;
    rc.result.color = Color(0.1f, 0.1f, 0.1f);
    rc.result.transparency = Color(0.5f, 0.5f, 0.5f);
    rc.result.alpha = Color(0.2f, 0.2f, 0.2f);
    rc.result.alphaTransparency = Color(0.5f, 0.5f, 0.5f);
    Color T(1, 1, 1);
    p.e->traceRefraction(T);
    // The sky: colour (1, 0.5, 0.25), transparency 1, alpha 0, alpha transparency 1, times 0.25.
    expectColor(rc.result.color, Color(0.1f + 0.125f, 0.1f + 0.0625f, 0.1f + 0.03125f));
    expectColor(rc.result.transparency, Color(0.125f, 0.125f, 0.125f));
    expectColor(rc.result.alpha, Color(0.2f, 0.2f, 0.2f));
    expectColor(rc.result.alphaTransparency, Color(0.125f, 0.125f, 0.125f));
    rc.channels = nullptr;
  }
}

TEST(NyraMtlTraces, ForwardTraceWritesItsChannelsByDepth) {
  struct Case {
    int depth;
    bool buffer;
    std::vector<int> written;
  };
  const std::vector<int> all = {102, 103, 118, 119, 120, 121, 131, 200, 201};
  const Case cases[] = {{0, true, all}, {1, true, {102, 118, 119, 131, 200, 201}}, {0, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << (c.buffer ? "" : ", no channel buffer"));
    TracePoint_ p;
    ASSERT_NE(p.e, nullptr);
    const std::vector<int> list = {200, 201};
    p.e->channelList = &list;
    RenderChannelFragment fragment(all);
    NyraContext& rc = p.m.rc;
    rc.rayLevel = c.depth;
    rc.channels = c.buffer ? &fragment : nullptr;
    p.e->traceForward(rc, 0);
    for (int id : all) {
      const bool want = std::find(c.written.begin(), c.written.end(), id) != c.written.end();
      EXPECT_EQ(fragment.has(id), want) << "channel " << id;
    }
    // The mirror of the sky (0.5) and the refraction (0.25) straight through it.
    expectColor(rc.result.color, Color(0.75f, 0.375f, 0.1875f));
    if (c.buffer) {
      expectColor(fragment.get(102), Color(0.5f, 0.25f, 0.125f));
      expectColor(fragment.get(119), Color(1.0f, 0.5f, 0.25f));
      expectColor(fragment.get(200), rc.result.color);
    }
    rc.channels = nullptr;
  }
}

TEST(NyraMtlTraces, ForwardTraceAlphaFollowsTheTransmissionOrTheOpacity) {
  struct Case {
    int affectAlpha;
    double opacity;
    Color alpha, alphaTransparency;
  };
  // The sky ray sees alpha 0, so the refraction passes its filter 0.25 for the alpha.
  const Case cases[] = {{0, 1.0, Color(1, 1, 1), Color(0, 0, 0)},
                        {0, 0.5, Color(0.5f, 0.5f, 0.5f), Color(0.5f, 0.5f, 0.5f)},
                        {1, 0.5, Color(0.75f, 0.75f, 0.75f), Color(0, 0, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "affect alpha " << c.affectAlpha << ", opacity " << c.opacity);
    TracePoint_ p([&](Material& m) { m.integer("refract_affect_alpha", c.affectAlpha).real("opacity", c.opacity); });
    ASSERT_NE(p.e, nullptr);
    p.e->refractFilter = Color(0.25f, 0.25f, 0.25f);
    p.e->traceForward(p.m.rc, 0);
    expectColor(p.m.rc.result.alpha, c.alpha);
    expectColor(p.m.rc.result.alphaTransparency, c.alphaTransparency);
    expectColor(p.m.rc.result.transparency, Color(1.0f - float(c.opacity), 1.0f - float(c.opacity), 1.0f - float(c.opacity)));
  }
}

TEST(NyraMtlLight, EvalAndTheLightAccumulation) {
  const Vector up(0.0f, 0.0f, 1.0f), below(0.0f, 0.6f, -0.8f);
  struct Case {
    const char* what;
    std::function<void(Blinn&)> setup;
    Vector dir;
    int flags;
    Color result;
  };
  const float c30 = std::sqrt(0.75f);
  const Vector tilted(0.5f, 0.0f, c30);
  const Case cases[] = {
      {"no flags: black", [](Blinn&) {}, up, 0, Color(0, 0, 0)},
      {"plain cosine diffuse", [](Blinn&) {}, tilted, 1, Color(0.25f * c30, 0.25f * c30, 0.25f * c30)},
      {"a rough diffuse flattens towards half", [](Blinn& e) { e.roughness = 0.5f; }, tilted, 1,
       Color(1, 1, 1) * (0.25f * std::pow(c30, 0.5f) * 1.5f * 0.5f)},
      {"a light below the surface gets no diffuse", [](Blinn&) {}, below, 1, Color(0, 0, 0)},
      {"at a gathering point the diffuse is weighed against the light's probability",
       [](Blinn& e) { e.diffuseMIS = 1; }, up, 1, Color(0.25f, 0.25f, 0.25f) * (4.0f / (4.0f + 4.0f))},
      {"a light of probability 0 on a term of 0 gives 0, not 0/0",
       [](Blinn& e) {
         e.diffuseMIS = 1;
         e.roughness = 0.0f;
       },
       below, 1, Color(0, 0, 0)},
      {"glossy refraction from behind",
       [](Blinn& e) {
         e.sideBackSide = 1;
         e.refractGlossyOn = 1;
         e.refractLobeExponent = 2.0f;
         e.refractedDir = Vector(0.0f, 0.0f, 1.0f);
       },
       up, 2, Color(0.25f, 0.25f, 0.25f) * (1.5f * 4.0f / (9.0f + 4.0f))},
      {"glossy refraction fades at grazing light",
       [](Blinn& e) {
         e.sideBackSide = 1;
         e.refractGlossyOn = 1;
         e.refractLobeExponent = 0.0f;
         e.refractedDir = Vector(0.0f, 0.0f, 1.0f);
       },
       Vector(std::sqrt(1.0f - 0.0025f), 0.0f, 0.05f), 2, Color(0.25f, 0.25f, 0.25f) * (0.25f * 4.0f / (0.25f + 4.0f))},
      {"no glossy refraction where the refraction affects shadows",
       [](Blinn& e) {
         e.sideBackSide = 1;
         e.refractGlossyOn = 1;
         e.refractAffectShadows = 1;
         e.refractedDir = Vector(0.0f, 0.0f, 1.0f);
       },
       up, 2, Color(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TracePoint_ p([](Material& m) { m.color("diffuse", Color(1, 1, 1)).real("opacity", 0.5).color("reflect", Color(0, 0, 0)); });
    ASSERT_NE(p.e, nullptr);
    Blinn& e = *p.e;
    e.reflectFilter = Color(0, 0, 0);
    e.diffuseFilter = e.refractFilter = Color(0.25f, 0.25f, 0.25f);
    c.setup(e);
    Color light(1, 1, 1), orig(2, 2, 2);
    const float prob = c.dir == below ? 0.0f : 2.0f;
    const Color got = e.eval(p.m.rc, c.dir, light, orig, prob, c.flags);
    expectColor(got, c.result, 1e-6f);
    // What passes on to what lies behind: the transparency 0.5 of opacity 0.5.
    expectColor(light, Color(0.5f, 0.5f, 0.5f));
    expectColor(orig, Color(1, 1, 1));
    expectColor(e.lightSum, c.result, 1e-6f);
  }
}

TEST(NyraMtlLight, LightMultipliersAndTheLightAccumulation) {
  TracePoint_ p;
  ASSERT_NE(p.e, nullptr);
  Blinn& e = *p.e;
  e.diffuseFilter = Color(0.1f, 0.1f, 0.1f);
  e.reflectFilter = Color(0.2f, 0.2f, 0.2f);
  e.refractFilter = Color(0.4f, 0.4f, 0.4f);
  e.transparency = Color(0.5f, 0.5f, 0.5f);
  struct Case {
    float hilight, refract;
    float sum;
  } const cases[] = {{1.0f, 1.0f, 0.1f}, {0.999998f, 1.0f, 0.3f}, {1.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.7f}};
  for (const Case& c : cases) {
    e.hilightGlossiness = c.hilight;
    e.refractGlossiness = c.refract;
    Color m(2, 2, 2);
    expectColor(e.getLightMult(m), Color(2, 2, 2) * c.sum);
    expectColor(m, Color(1, 1, 1));
  }
  Color m(2, 2, 2);
  expectColor(e.getDiffuseColor(m), Color(0.2f, 0.2f, 0.2f));
  expectColor(m, Color(1, 1, 1));
  EXPECT_EQ(e.getDiffuseNormal(p.m.rc), e.sideNormal);

  // The accumulation, and the point's total into the list's channels after the last light only.
  const std::vector<int> list = {200};
  e.channelList = &list;
  RenderChannelFragment fragment({200});
  p.m.rc.channels = &fragment;
  e.lightSum = Color(1, 1, 1);
  e.lightTotal = Color(0, 0, 0);
  e.multiplyLight(0.5f);
  e.lightFinished(0);
  expectColor(e.lightTotal, Color(0.5f, 0.5f, 0.5f));
  EXPECT_FALSE(fragment.has(200));
  e.lightSum = Color(1, 1, 1);
  e.multiplyLight(0.0f);
  e.lightFinished(0);
  expectColor(e.lightTotal, Color(0.5f, 0.5f, 0.5f));
  e.lightSum = Color(0.25f, 0.25f, 0.25f);
  e.lightFinished(1);
  expectColor(e.lightSum, Color(0, 0, 0));
  expectColor(fragment.get(200), Color(0.75f, 0.75f, 0.75f));
  p.m.rc.channels = nullptr;
}

TEST(NyraMtlLayers, SubBRDFsAndTheirSharedOperations) {
  TracePoint_ p;
  ASSERT_NE(p.e, nullptr);
  Blinn& e = *p.e;
  EXPECT_EQ(e.getNumSubBRDFs(), 2);
  Color w(1, 1, 1);
  BRDFSampler* reflect = e.getSubBRDF(0, w);
  expectColor(w, Color(0, 0, 0));
  BRDFSampler* refract = e.getSubBRDF(1, w);
  BRDFSampler* diffuse = e.getSubBRDF(2, w);
  ASSERT_TRUE(reflect && refract && diffuse);
  for (int i : {-1, 3}) {
    w = Color(1, 1, 1);
    EXPECT_EQ(e.getSubBRDF(i, w), nullptr);
    expectColor(w, Color(0, 0, 0));
  }
  e.diffuseColor = Color(0.3f, 0.3f, 0.3f);
  e.reflectFilter = Color(0.5f, 0.25f, 1.5f);
  e.refractFilter = Color(0.2f, 0.2f, 0.2f);
  e.reflectSubdivs = 3;
  e.refractSubdivs = 4;
  e.giSubdivs = 5;
  struct Case {
    BRDFSampler* layer;
    Color diffuse, mult, multPasses, transparency;
    int samples;  // a glossy layer's: its subdivs squared; the diffuse layer's: the GI count
  } const cases[] = {
      {reflect, Color(0, 0, 0), Color(0.5f, 0.25f, 1.5f), Color(1.0f, 1.5f, 0.0f), Color(0.5f, 0.75f, 0.0f), 9},
      {refract, Color(0, 0, 0), Color(0.2f, 0.2f, 0.2f), Color(1.6f, 1.6f, 1.6f), Color(0.8f, 0.8f, 0.8f), 16},
      // The diffuse layer is linked to its object, though beyond the count, and takes all light.
      {diffuse, Color(0.6f, 0.6f, 0.6f), Color(0.6f, 0.6f, 0.6f), Color(0, 0, 0), Color(0, 0, 0), 5},
  };
  for (const Case& c : cases) {
    Color m(2, 2, 2);
    expectColor(c.layer->getDiffuseColor(m), c.diffuse);
    expectColor(m, c.layer == diffuse ? Color(0, 0, 0) : Color(2, 2, 2));
    m = Color(2, 2, 2);
    expectColor(c.layer->getLightMult(m), c.mult);
    expectColor(m, c.multPasses);
    expectColor(c.layer->getTransparency(p.m.rc), c.transparency);
    EXPECT_EQ(c.layer->getNumSamples(p.m.rc, 0), c.samples);
    EXPECT_EQ(c.layer->getNumSubBRDFs(), 0);
    w = Color(1, 1, 1);
    EXPECT_EQ(c.layer->getSubBRDF(0, w), nullptr);
    expectColor(w, Color(1, 1, 1));
    EXPECT_TRUE(c.layer->useIrradianceMap());
    // A light from below consumes the diffuse layer's light and leaves its term black.
    Color light(1, 1, 1), orig(1, 1, 1);
    expectColor(c.layer->eval(p.m.rc, Vector(0.0f, 0.0f, -1.0f), light, orig, 1.0f, 3), Color(0, 0, 0));
    expectColor(light, c.multPasses * 0.5f);
  }
}

TEST(NyraMtlLayers, DiffuseLayerSamplesTheHemisphereOrTheSphere) {
  struct Case {
    int hitKind;
    Vector gnormal;
    bool rejects, below;
  } const cases[] = {
      {0, normalize(Vector(0.6f, 0.0f, 0.8f)), true, false},
      {2, normalize(Vector(0.6f, 0.0f, 0.8f)), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hitKind);
    TracePoint_ p;
    ASSERT_NE(p.e, nullptr);
    Blinn& e = *p.e;
    e.sideGNormal = c.gnormal;
    NyraContext& rc = p.m.rc;
    rc.hitKind = c.hitKind;
    Color w;
    BRDFSampler* layer = e.getSubBRDF(2, w);
    int id = 0;
    EXPECT_EQ(layer->getNewContext(rc, id, 0), nullptr);
    NyraContext* nrc = layer->getNewContext(rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    EXPECT_EQ(nrc->rayFlags, 0x8010);
    EXPECT_EQ(nrc->spawnVector, c.hitKind == 2 ? rc.normal : -rc.normal);
    int rejected = 0, under = 0;
    for (int i = 0; i < 256; ++i) {
      nrc->dmcSequence = 5;
      nrc->dmcSample = i;
      const float uc = (float(i) + 0.5f) / 256.0f;
      const float got = layer->setupContext(rc, *nrc, uc, 1);
      if (got == 0.0f) {
        ++rejected;
        continue;
      }
      EXPECT_EQ(got, 1.0f);
      if (c.hitKind == 2) {
        EXPECT_EQ(nrc->rayProb, 0.5f);
      } else {
        EXPECT_FLOAT_EQ(nrc->rayProb, 2.0f * std::sqrt(uc));
        EXPECT_GT(dot(nrc->dir, c.gnormal), double(-0.001f));
      }
      under += nrc->dir.z < 0.0f;
    }
    EXPECT_EQ(rejected > 0, c.rejects);
    EXPECT_EQ(under > 0, c.below);
    nrc->releaseContext();
  }
}

TEST(NyraMtlLayers, ReflectionLayerMirrorAndGlossyContexts) {
  // The mirror: differentials reflected about the half vector, a fixed direction.
  {
    TracePoint_ p;
    ASSERT_NE(p.e, nullptr);
    NyraContext& rc = p.m.rc;
    rc.dDdx = Vector(0.1f, 0.0f, 0.0f);
    rc.dDdy = Vector(0.0f, 0.2f, 0.0f);
    Color w;
    BRDFSampler* layer = p.e->getSubBRDF(0, w);
    int id = 0;
    NyraContext* nrc = layer->getNewContext(rc, id, 0);
    ASSERT_NE(nrc, nullptr);
    EXPECT_EQ(nrc->rayFlags, 0x8002);
    EXPECT_EQ(layer->setupContext(rc, *nrc, 0.5f, 0), 1.0f);
    EXPECT_EQ(nrc->rayProb, 1e18f);
    EXPECT_EQ(nrc->dir, Vector(0.0f, 0.0f, 1.0f));
    // The half vector is the normal: differentials in the tangent plane are kept.
    EXPECT_EQ(nrc->dDdx, rc.dDdx);
    EXPECT_EQ(nrc->dDdy, rc.dDdy);
    nrc->releaseContext();
    rc.rayLevel = p.e->reflectMaxDepth;
    EXPECT_EQ(layer->getNewContext(rc, id, 0), nullptr);
  }
  // Glossy: a spawned context per model but TheNyra, GI by the switch and the GI depth.
  // Glossy rays that are never GI rays carry caustics.
  struct Case {
    int type, raysAsGI, giDepth;
    bool context;
    int flags;
  } const cases[] = {{1, 1, 0, true, rayFlagNoCaustics},
                     {1, 1, 1, true, rayFlagNoCaustics | rayFlagGI},
                     {0, 2, 0, true, rayFlagNoCaustics | rayFlagGI},
                     {2, 0, 3, true, 0},
                     {3, 2, 0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "brdf_type " << c.type << ", glossy as GI " << c.raysAsGI << ", GI depth " << c.giDepth);
    Material m;
    ASSERT_NE(m.bsdf, nullptr);
    m.color("reflect", Color(0.5f, 0.5f, 0.5f)).real("reflect_glossiness", 0.7).integer("brdf_type", c.type);
    m.integer("option_glossy_rays_as_gi", c.raysAsGI);
    ASSERT_TRUE(m.begin());
    m.rc.normal = m.rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    m.rc.giDepth = c.giDepth;
    BSDFSampler* s = m.bsdf->newBSDF(m.rc, 0);
    ASSERT_NE(s, nullptr);
    BRDFSampler* brdf = s->getBRDF(bsdfSideFront);
    Color w;
    BRDFSampler* layer = brdf->getSubBRDF(0, w);
    int id = 0;
    NyraContext* nrc = layer->getNewContext(m.rc, id, 0);
    EXPECT_EQ(nrc != nullptr, c.context);
    if (nrc) {
      EXPECT_EQ(nrc->rayFlags, 0x9002 | c.flags);
      EXPECT_EQ(nrc->giDepth, c.giDepth + ((c.flags & rayFlagGI) ? 1 : 0));
      EXPECT_EQ(layer->setupContext(m.rc, *nrc, 0.3f, 0), 1.0f);
      EXPECT_GT(nrc->dir.z, 0.0f);
      nrc->releaseContext();
    } else {
      nrc = m.rc.newSpawnContext(2, Color(1, 1, 1), 0x9002, m.rc.normal);
      EXPECT_EQ(layer->setupContext(m.rc, *nrc, 0.3f, 0), 0.0f);
      nrc->releaseContext();
    }
    m.bsdf->deleteBSDF(m.rc, s);
  }
}

TEST(NyraMtlLayers, RefractionLayerContexts) {
  struct Case {
    const char* what;
    std::function<void(Blinn&, NyraContext&)> setup;
    bool context;
    int flags, kind;  // kind: 0 straight on, 1 refracted, 2 glossy
  };
  const Case cases[] = {
      {"depth 150 gives none whatever the depth limit",
       [](Blinn& e, NyraContext& rc) {
         rc.rayLevel = 150;
         e.refractMaxDepth = 1000;
       },
       false, 0, 0},
      {"the depth limit with the exit colour gives none",
       [](Blinn& e, NyraContext& rc) {
         rc.rayLevel = e.refractMaxDepth;
         e.refractExitColorOn = 1;
       },
       false, 0, 0},
      {"the depth limit without it passes straight on", [](Blinn& e, NyraContext& rc) { rc.rayLevel = e.refractMaxDepth; },
       true, 0x8004, 0},
      {"a translucent sharp refraction", [](Blinn& e, NyraContext&) { e.translucencyMode = 2; }, true, 0x8044, 1},
      {"glossy, translucency 1: about the inward normal with the translucency flag",
       [](Blinn& e, NyraContext&) {
         e.translucencyMode = 1;
         e.refractGlossyOn = 1;
         e.refractLobeExponent = 50.0f;
       },
       true, 0x9004 | rayFlagNoCaustics | rayFlagTranslucent, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TracePoint_ p([](Material& m) { m.integer("refract_affect_alpha", 2); });
    ASSERT_NE(p.e, nullptr);
    Blinn& e = *p.e;
    e.glossyRefractCaustics = 0;
    NyraContext& rc = p.m.rc;
    rc.viewDir = rc.dir = normalize(Vector(0.3f, 0.0f, -1.0f));
    e.setupPoint();
    rc.channelFlags = 1;
    c.setup(e, rc);
    Color w;
    BRDFSampler* layer = e.getSubBRDF(1, w);
    int id = 0;
    NyraContext* nrc = layer->getNewContext(rc, id, 0);
    ASSERT_EQ(nrc != nullptr, c.context);
    if (!nrc) continue;
    EXPECT_EQ(nrc->rayFlags, c.flags);
    EXPECT_EQ(nrc->channelFlags & 1, 1);
    EXPECT_EQ(layer->setupContext(rc, *nrc, 0.5f, 0), 1.0f);
    const Vector want = c.kind == 0 ? rc.viewDir : (c.kind == 1 ? e.refractedDir : Vector(0.0f, 0.0f, -1.0f));
    if (c.kind == 2) {
      EXPECT_GT(dot(nrc->dir, want), 0.9);
    } else {
      EXPECT_EQ(nrc->dir, want);
    }
    nrc->releaseContext();
  }
}

TEST(NyraMtlIrradiance, SampleCountsFlagsAndPackedRecords) {
  struct Case {
    const char* what;
    bool refraction;
    int rayFlags, passKind, giDepth;
    bool record;
    int samples, flags;
  } const cases[] = {
      {"subdivs 3: nine samples", false, 0, 0, 0, false, 9, 0x9002 | rayFlagNoCaustics},
      {"a caustics ray takes none", false, rayFlagCaustics, 0, 0, false, 0, 0},
      {"the prepass without a record takes none", false, 0, 3, 0, false, 0, 0},
      {"the prepass with a record samples and packs", false, 0, 3, 0, true, 9, 0x9002 | rayFlagNoCaustics},
      {"a GI ray's glossy rays are GI rays", false, 0, 0, 2, false, 9, 0x9002 | rayFlagNoCaustics | rayFlagGI},
      {"refraction: its flags", true, 0, 0, 0, true, 9, 0x9004 | rayFlagNoCaustics | rayFlagTranslucent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TracePoint_ p([](Material& m) {
      m.real("reflect_glossiness", 0.6).real("refract_glossiness", 0.6).integer("reflect_subdivs", 3);
      m.integer("refract_subdivs", 3).integer("translucency", 2);
    });
    ASSERT_NE(p.e, nullptr);
    p.m.f.services()->dmcSampler->minSamples = 1000;
    Blinn& e = *p.e;
    e.glossyReflectCaustics = e.glossyRefractCaustics = 0;
    NyraContext& rc = p.m.rc;
    rc.rayFlags = c.rayFlags;
    rc.passKind = c.passKind;
    rc.giDepth = c.giDepth;
    IrradianceSample rec{};
    Color got;
    if (c.refraction) {
      e.initRefractionSamplers(e.refractedDir, e.relativeIOR);
      got = e.refractIrradianceSampler.getIrradiance(rc, 0, c.record ? &rec : nullptr);
      expectColor(e.refractSampler.alphaResult, Color(0, 0, 0));
    } else {
      e.initReflectionSampler(e.reflectSampler);
      got = e.reflectIrradianceSampler.getIrradiance(rc, 0, c.record ? &rec : nullptr);
    }
    ASSERT_EQ(int(p.sky.rays.size()), c.samples);
    for (const RayRecorder::Ray& r : p.sky.rays) EXPECT_EQ(r.flags, c.flags);
    expectColor(got, c.samples ? p.sky.color : Color(0, 0, 0));
    if (c.record) {
      EXPECT_EQ(rec.irradiance, 0x81102040u);
      EXPECT_EQ(rec.distance, 1e18f);
    }
    EXPECT_EQ(e.refractIrradianceSampler.getSampleProbability(), 0.0f);
    EXPECT_EQ(e.reflectIrradianceSampler.getSampleProbability(), 0.0f);
  }
}

TEST(NyraMtlVolume, AbsorptionAndScattering) {
  struct Case {
    const char* what;
    std::function<void(Material&)> params;
    double length;
    int rayFlags;
    Color transparency, colour;
    int scattered;  // -1 no ray, 1 along the segment, 0 back against it
  };
  auto fog = [](Color c) { return [=](Material& m) { m.color("fog_color", c).integer("fog_unit_scale_on", 0); }; };
  auto translucent = [](double coeff, double thickness) {
    return [=](Material& m) {
      m.color("fog_color", Color(0.5f, 0.5f, 0.5f)).integer("fog_unit_scale_on", 0).integer("translucency", 1);
      m.real("translucency_scatter_coeff", coeff).real("translucency_thickness", thickness);
    };
  };
  const Color clear(1, 1, 1), black(0, 0, 0);
  const Case cases[] = {
      {"white fog is clear at any length", [](Material&) {}, 5.0, 0, clear, black, -1},
      {"fog over twice the unit length", fog(Color(0.5f, 0.25f, 1.0f)), 2.0, 0, Color(0.25f, 0.0625f, 1.0f), black, -1},
      {"a zero-length segment with a positive bias",
       [&](Material& m) {
         fog(Color(0.5f, 0.5f, 0.5f))(m);
         m.real("fog_bias", 1.0);
       },
       0.0, 0, clear, black, -1},
      {"a translucent material absorbs rays without the translucency flag", translucent(0.0, 1e18), 2.0, 0,
       Color(0.25f, 0.25f, 0.25f), black, -1},
      {"and shadow rays", translucent(0.0, 1e18), 2.0, rayFlagShadow | rayFlagTranslucent, Color(0.25f, 0.25f, 0.25f),
       black, -1},
      {"a thickness of 0 makes scattering opaque black", translucent(0.0, 0.0), 50.0, rayFlagTranslucent, black, black,
       -1},
      {"coefficient 0 scatters forward", translucent(0.0, 1e18), 50.0, rayFlagTranslucent, black,
       Color(1.0f, 0.5f, 0.25f), 1},
      {"coefficient 1 scatters back", translucent(1.0, 1e18), 50.0, rayFlagTranslucent, black,
       Color(1.0f, 0.5f, 0.25f), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material m;
    ASSERT_NE(m.bsdf, nullptr);
    c.params(m);
    ASSERT_TRUE(m.begin());
    Blinn* e = m.get<BlinnBRDF>();
    ASSERT_NE(e, nullptr);
    NyraVolume* v = e->volume;
    ASSERT_NE(v, nullptr);
    RayRecorder sky;
    NyraContext rc;
    rc.init(m.f.services(), 0);
    rc.envOverride = &sky;
    rc.rayFlags = c.rayFlags;
    rc.dmcSeed = 12345;
    rc.segmentStart = TracePoint(1.0, 2.0, 3.0);
    rc.segmentEnd = TracePoint(1.0, 2.0, 3.0 - c.length);
    rc.result.makeTransparent();
    v->sampleVolume(rc);
    expectColor(rc.result.transparency, c.transparency);
    expectColor(rc.result.color, c.colour);
    const bool absorbing = c.scattered < 0 && !(c.transparency == black);
    expectColor(rc.result.alphaTransparency, absorbing || c.transparency == clear ? c.transparency : black);
    if (c.transparency == black) expectColor(rc.result.alpha, clear);
    ASSERT_EQ(int(sky.rays.size()), c.scattered < 0 ? 0 : 1);
    if (c.scattered >= 0) {
      EXPECT_EQ(sky.rays[0].flags, 0x8000);
      EXPECT_EQ(sky.rays[0].dir.z < 0.0f, c.scattered == 1);
    }
    EXPECT_FLOAT_EQ(v->getMaxDensity(rc), c.transparency == clear && c.length > 0 ? 1.0f : v->getMaxDensity(rc));
    m.bsdf->deleteBSDF(m.rc, e);
  }
}

}  // namespace
