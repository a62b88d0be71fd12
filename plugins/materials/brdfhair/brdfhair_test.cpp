// The hair BRDF: its library and table, and the strand sampler on stand-in shade data.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "core/shading/interfaces.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/materials/brdfhair/hair_sampler.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// The id and the description are repeated as literals instead of read from the class, so a change
// to either, which would affect how scenes and hosts find the plug-in, fails here.
TEST(BRDFHairLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table = expectBSDFLibrary(
      f, "BRDFHair", "BRDF for shading hair, designed to be used with Maya hair.", PluginID(2010021201));
  ASSERT_NE(table, nullptr);
  const ParamRow rows[] = {{"specular_color_tex", paramtype_texture, nullptr}, {"specular_power", paramtype_float, nullptr}};
  expectParamRows(*table, rows, int(std::size(rows)));
  // No default means a null texture pointer, the case in which the plug-in uses black.
  EXPECT_FALSE(table->getParamDecl(0).hasDefault);
  EXPECT_EQ(table->getParamDecl(1).floatValue, 1.0f);
}

// Shade data answering EXT_MAYA_HAIR_DATA with a fixed strand.
struct HairData : PluginBase, NyraMayaHairDataInterface {
  // The cast picks the hair-data base of this object; returning the pointer of the other base
  // would give the caller the wrong interface. Other ids go to PluginBase.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MAYA_HAIR_DATA) return static_cast<NyraMayaHairDataInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Color getHairColor(const NyraContext&) override { return color; }
  Color getHairIncandescence(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getHairTransparency(const NyraContext&) override { return transparency; }
  // Fills the colour, the transparency and the tangent; the sampler's strand direction comes from
  // the last.
  void getHairShadingData(const NyraContext&, HairShadingRecord& r) override {
    r.color = color;
    r.transparency = transparency;
    r.tangent = direction;
  }
  Color color{0.8f, 0.4f, 0.2f}, transparency{0.0f, 0.0f, 0.0f};
  Vector direction{1.0f, 0.0f, 0.0f};
};

// The context points at the data member of the same object, so a copied Strand would still refer
// to the original's data. Tests change data first and then call s.init, which reads it; light() is
// valid only after that.
struct Strand {
  HairData data;
  NyraContext rc;
  MayaHairBSDF s;
  explicit Strand(const Vector& view = Vector(0.0f, 0.0f, -1.0f)) {
    rc.isData.shadeData = &data;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.viewDir = rc.dir = view;
  }
  // eval with diffuse and specular asked, and the light colours after it.
  Color light(const Vector& L, Color& lc) {
    // Keeps the undimmed light colour, because eval changes lc in place.
    Color orig = lc;
    return s.eval(rc, L, lc, orig, 1.0f, 3);
  }
};

// The expected shares follow the cosine of the difference between the light's and the view's
// angles to the strand, raised to the power 2. Angles of 90 and 0 degrees give 0, 45 and 45 give
// 1, and 90 and 45 give 0.7071 squared = 0.5.
TEST(HairSampler, SpecularOfTheStrandAngles) {
  const float s45 = std::sqrt(0.5f);
  struct Case {
    const char* what;
    Vector view, light;
    float specular;  // the share of the specular colour
  } const cases[] = {
      {"light across the strand, view along it: no highlight", Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f),
       0.0f},
      {"light and view at the same angle to the strand: the full colour", Vector(s45, 0.0f, -s45),
       Vector(s45, 0.0f, s45), 1.0f},
      {"light across the strand, view at 45 degrees to it: cos 45 to the power 2", Vector(s45, 0.0f, -s45),
       Vector(0.0f, 0.0f, 1.0f), 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Strand t(c.view);
    // A black strand removes the diffuse part, leaving the highlight alone in the result.
    t.data.color = Color(0.0f, 0.0f, 0.0f);
    t.s.init(t.rc, Color(0.5f, 1.0f, 2.0f), 2.0f);
    Color lc(1.0f, 1.0f, 1.0f);
    const Color r = t.light(c.light, lc);
    EXPECT_NEAR(r.r, 0.5f * c.specular, 1e-5f);
    EXPECT_NEAR(r.g, 1.0f * c.specular, 1e-5f);
    EXPECT_NEAR(r.b, 1.0f * c.specular, 1e-5f);  // the specular colour is clamped to 1
  }
  // Without the specular texture (black) there is no highlight, whatever the power.
  Strand t(Vector(s45, 0.0f, -s45));
  // A power of 0 turns the angle factor into 1, so only the black colour can make the result zero.
  t.s.init(t.rc, Color(0.0f, 0.0f, 0.0f), 0.0f);
  Color lc(1.0f, 1.0f, 1.0f), orig = lc;
  // Asks for the specular part alone; the strand keeps its default colour here, and its diffuse
  // part would otherwise show.
  const Color r = t.s.eval(t.rc, Vector(s45, 0.0f, s45), lc, orig, 1.0f, 2);
  EXPECT_EQ(r, Color(0.0f, 0.0f, 0.0f));
}

TEST(HairSampler, LightMultiplierAndTransparency) {
  struct Case {
    float t;
    float front, back;
  } const cases[] = {{0.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.75f, 2.0f / 3.0f}, {1.5f, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Strand t;
    t.data.transparency = Color(c.t, c.t, c.t);
    t.s.init(t.rc, Color(1.0f, 1.0f, 1.0f), 1.0f);
    // Before any getBRDF the multiplier is the front side's.
    EXPECT_NEAR(t.s.getTransparency(t.rc).r, c.front, 1e-6f);
    // Choosing a side returns the same sampler but changes its state, so getTransparency depends
    // on the last getBRDF call.
    EXPECT_EQ(t.s.getBRDF(bsdfSideBack), static_cast<BRDFSampler*>(&t.s));
    EXPECT_NEAR(t.s.getTransparency(t.rc).g, c.back, 1e-6f);
    t.s.getBRDF(bsdfSideFront);
    EXPECT_NEAR(t.s.getTransparency(t.rc).b, c.front, 1e-6f);
    // What is not let through scales both colours: t = 0.5 halves the 0.8 red to 0.4, and t = 1.5
    // gives 0, not a negative colour.
    const float pass = std::max(0.0f, 1.0f - std::min(c.t, 1.0f));
    EXPECT_NEAR(t.s.diffuse.r, 0.8f * pass, 1e-6f);
    EXPECT_NEAR(t.s.specular.r, pass, 1e-6f);
  }
  // A new point does not keep the back multiplier of the last one.
  Strand t;
  t.s.init(t.rc, Color(1, 1, 1), 1.0f);
  t.s.getBRDF(bsdfSideBack);
  // Init must reset the side, since a sampler can be set up again for another point.
  t.s.init(t.rc, Color(1, 1, 1), 1.0f);
  EXPECT_NEAR(t.s.getTransparency(t.rc).r, 0.5f, 1e-6f);
}

TEST(HairSampler, LightsAndWithoutHairData) {
  Strand t;
  t.data.transparency = Color(0.0f, 0.0f, 0.0f);
  t.s.init(t.rc, Color(0, 0, 0), 1.0f);
  {
    SCOPED_TRACE("a light behind the normal gives nothing and leaves the light colours");
    Color lc(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(t.light(Vector(0.0f, 0.6f, -0.8f), lc), Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(lc, Color(1.0f, 1.0f, 1.0f));
  }
  {
    SCOPED_TRACE("a light in front: the strand colour, the light colours times M");
    Color lc(2.0f, 2.0f, 2.0f);
    // The result uses the light before dimming: 0.8 * 2 = 1.6 and 0.4 * 2 = 0.8. The cosine to the
    // normal, 0.8, does not scale it. The light itself is then halved by the front multiplier 0.5.
    const Color r = t.light(Vector(0.0f, 0.6f, 0.8f), lc);
    EXPECT_NEAR(r.r, 1.6f, 1e-6f);
    EXPECT_NEAR(r.g, 0.8f, 1e-6f);
    EXPECT_NEAR(lc.r, 1.0f, 1e-6f);
  }
  {
    SCOPED_TRACE("no hair data: opaque white along the shading normal");
    // This context has no shade data, so init must supply its own strand values.
    NyraContext rc;
    rc.normal = Vector(0.0f, 0.6f, 0.8f);
    MayaHairBSDF s;
    s.init(rc, Color(0, 0, 0), 1.0f);
    EXPECT_EQ(s.diffuse, Color(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(s.transparency, Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(s.direction, Vector(0.0f, 0.6f, 0.8f));
    s.traceForward(rc, 0);
    EXPECT_EQ(rc.result.color, Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(rc.result.alpha, Color(1.0f, 1.0f, 1.0f));
  }
}

}  // namespace
