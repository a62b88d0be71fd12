// The round-edges material as the plug-in manager loads it: its table, when it is its base, how it
// bends the normals its base sees, and the context it leaves.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "core/shading/interfaces.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/recording_material.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// Shade data whose rounded normal is a fixed one (the radius it was asked with is kept).
struct RoundedSurface : PluginBase, ChamferedEdgesInterface {
  explicit RoundedSurface(const Vector& n) : rounded(n) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_CHAMFERED_EDGES) return static_cast<ChamferedEdgesInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void getChamferedNormal(Vector& result, const NyraContext&, float radius) override {
    asked.push_back(radius);
    result = rounded;
  }
  Vector rounded;
  std::vector<float> asked;
};

// Shade data without the interface.
struct PlainSurface : PluginBase {};

struct Round : LoadedMaterial {
  Round() : LoadedMaterial("MtlRoundEdges") {}
  bool begin(PluginBase* shadeData) {
    if (!LoadedMaterial::begin()) return false;
    rc.point = TracePoint(0.5, -0.25, 2.0);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.isData.shadeData = shadeData;
    return true;
  }
};

const float kS = 0.70710678f;

TEST(MtlRoundEdgesLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table = expectLibrary(f, "MtlRoundEdges", "Round edges material plugin for Nyra",
                                                     PluginID(2007041210), EXT_MATERIAL);
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(f.manager.getPluginDesc("MtlRoundEdges")->supportsInterface(EXT_BSDF));
  const ParamRow rows[] = {{"base_mtl", paramtype_object, "Base material"},
                           {"radius", paramtype_texture_float, "Rounding radius"}};
  expectParamRows(*table, rows, int(std::size(rows)));
  EXPECT_EQ(table->getParamDecl(0).interfaceID, EXT_MATERIAL);
  Plugin* p = f.make("MtlRoundEdges");
  ASSERT_NE(p, nullptr);
  for (InterfaceID id : {EXT_MATERIAL, EXT_BSDF, EXT_NYRA_PLUGIN}) EXPECT_NE(p->newInterface(id), nullptr);
}

// The normal the base sees in shade and in newBSDF, and whether the base's sampler is wrapped.
TEST(MtlRoundEdges, BendsTheNormalTowardsTheRoundedOne) {
  struct Case {
    const char* what;
    double radius;  // below 0: none
    bool chamfered;
    int normalFlipped;
    float shadeX, bsdfX;  // the x of the normal the base sees
    bool wrapped;
  } const cases[] = {
      {"no radius: the base itself", -1.0, true, 0, 0.0f, 0.0f, false},
      {"a rounded edge", 0.2, true, 0, kS, kS, true},
      {"a tiny radius shades as the base, but wraps", 1e-7, true, 0, 0.0f, kS, true},
      {"no chamfered edges: no bend, but wraps", 0.2, false, 0, 0.0f, 0.0f, true},
      {"a reversed normal bends the BSDF the other way", 0.2, true, 1, kS, -kS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Round m;
    ASSERT_NE(m.mtl, nullptr);
    RecordingBase base;
    base.mtlID = 7;
    RoundedSurface rounded(Vector(kS, 0.0f, kS));
    PlainSurface plain;
    m.set(new DefPluginParam("base_mtl", &base));
    if (c.radius >= 0.0) m.set(new DefRealParam("radius", c.radius));
    ASSERT_TRUE(m.begin(c.chamfered ? static_cast<PluginBase*>(&rounded) : &plain));
    m.rc.normalFlipped = c.normalFlipped;
    const HitState before = HitState::of(m.rc);
    EXPECT_EQ(m.mtl->getMtlID(m.rc), 7);
    m.mtl->shade(m.rc);
    EXPECT_TRUE(HitState::of(m.rc) == before);
    BSDFSampler* s = m.bsdf->newBSDF(m.rc, 0);
    EXPECT_TRUE(HitState::of(m.rc) == before);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s != static_cast<BSDFSampler*>(&base.sampler), c.wrapped);
    ASSERT_EQ(base.shaded.size(), 1u);
    ASSERT_EQ(base.built.size(), 1u);
    EXPECT_NEAR(base.shaded[0].normal.x, c.shadeX, 1e-6f);
    EXPECT_NEAR(base.built[0].normal.x, c.bsdfX, 1e-6f);
    EXPECT_NEAR(base.built[0].normal.length(), 1.0, 1e-6) << "the bend keeps the length";
    if (c.wrapped) {
      // The sampler bends the normal again for the base BRDF's forward trace, and restores it.
      BRDFSampler* brdf = s->getBRDF(bsdfSideFront);
      ASSERT_NE(brdf, nullptr);
      brdf->traceForward(m.rc, 1);
      ASSERT_EQ(base.log.size(), 1u);
      EXPECT_NEAR(base.log[0].normal.x, c.bsdfX, 1e-6f);
      EXPECT_TRUE(HitState::of(m.rc) == before);
    }
    m.bsdf->deleteBSDF(m.rc, s);
    EXPECT_EQ(base.givenBack, std::vector<BSDFSampler*>{&base.sampler});
    if (c.chamfered && c.radius >= 0.0) {
      ASSERT_FALSE(rounded.asked.empty());
      EXPECT_FLOAT_EQ(rounded.asked.back(), float(c.radius));
    }
  }
}

TEST(MtlRoundEdges, MissingBaseAndPool) {
  {
    Round m;
    ASSERT_NE(m.mtl, nullptr);
    m.set(new DefRealParam("radius", 0.2));
    ASSERT_TRUE(m.begin(nullptr));
    m.mtl->shade(m.rc);
    EXPECT_TRUE(m.rc.result.color.isBlack());
    EXPECT_EQ(m.rc.result.alpha.g, 1.0f);
    EXPECT_EQ(m.mtl->getMtlID(m.rc), 0);
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
    m.bsdf->deleteBSDF(m.rc, nullptr);
  }
  {
    // Outside a frame there is no pool: the base's sampler goes back.
    Round m;
    RecordingBase base;
    m.set(new DefPluginParam("base_mtl", &base));
    m.set(new DefRealParam("radius", 0.2));
    ASSERT_TRUE(m.begin(nullptr));
    m.f.renderer.endFrame();
    const HitState before = HitState::of(m.rc);
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
    EXPECT_TRUE(HitState::of(m.rc) == before);
    EXPECT_EQ(base.givenBack, std::vector<BSDFSampler*>{&base.sampler});
    ASSERT_EQ(m.f.renderer.beginFrame(&m.f.frame), 1);
  }
}

}  // namespace
