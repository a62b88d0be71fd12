// The double-sided material as the plug-in manager loads it: its table, and the context its base
// material and the base's BRDF see on front and back hits, always restored afterwards.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "core/shading/interfaces.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using namespace NyraMaterialTest;

namespace {

// The parts of a context the turn changes.
struct Seen {
  // Both normals are recorded although the turn leaves them alone: the tests have to prove that
  // the base material receives them unchanged.
  Vector normal, gnormal;
  int backSide, normalFlipped;
};
// Copies the values, so a log entry still shows what the base saw after the wrapper has restored
// the context.
Seen seen(const NyraContext& rc) { return Seen{rc.normal, rc.gnormal, rc.backSide, rc.normalFlipped}; }

// Exact comparison is intended: the normals are handed through and never recomputed, so a rounding
// difference would already be a change.
void expectSeen(const Seen& got, const Seen& want) {
  EXPECT_EQ(got.normal.x, want.normal.x);
  EXPECT_EQ(got.normal.y, want.normal.y);
  EXPECT_EQ(got.normal.z, want.normal.z);
  EXPECT_EQ(got.gnormal.x, want.gnormal.x);
  EXPECT_EQ(got.gnormal.z, want.gnormal.z);
  EXPECT_EQ(got.backSide, want.backSide);
  EXPECT_EQ(got.normalFlipped, want.normalFlipped);
}

// A base material that records what it sees in shade, newBSDF and its BRDF's eval and forward
// trace; it answers EXT_BSDF only when `bsdf` is set.
struct RecordingMaterial : PluginBase, MaterialInterface, BSDFInterface {
  // One object plays both sampler roles and lives inside the material, so the tests can compare
  // its address with what the wrapper returns and gives back.
  struct Sampler : BRDFSampler, BSDFSampler {
    Color getDiffuseColor(Color& m) override { return m; }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext& rc, const Vector&, Color&, Color&, float, int) override {
      owner->log.push_back(seen(rc));
      // Three different channel values, so the test can tell that this very result came back
      // through the wrapper.
      return Color(0.5f, 0.25f, 0.125f);
    }
    void traceForward(NyraContext& rc, int) override { owner->log.push_back(seen(rc)); }
    Color getTransparency(const NyraContext&) override { return Color(0.25f, 0.25f, 0.25f); }
    // Answers itself for either side and notes which one was asked for, to show whether the
    // wrapper swaps the sides on a back hit.
    BRDFSampler* getBRDF(BSDFSide side) override {
      owner->sides.push_back(int(side));
      return this;
    }
    // A non-null marker that nobody may dereference. It exists to show that the wrapper answers
    // null by itself and does not ask the base.
    NyraVolume* getVolume(const NyraContext&) override { return reinterpret_cast<NyraVolume*>(this); }
    RecordingMaterial* owner = nullptr;
  } sampler;
  explicit RecordingMaterial(bool bsdf = true) : bsdf(bsdf) { sampler.owner = this; }
  // Each cast selects the part of the object that belongs to the id. With `bsdf` false the
  // EXT_BSDF request falls through to PluginBase, which makes this a material that can shade but
  // has no BSDF.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MATERIAL) return static_cast<MaterialInterface*>(this);
    if (bsdf && id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  int getMtlID(const NyraContext&) override { return 0; }
  void shade(NyraContext& rc) override {
    log.push_back(seen(rc));
    rc.result.color = Color(0.75f, 0.75f, 0.75f);
  }
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    log.push_back(seen(rc));
    flagWords.push_back(flags);
    return givesSampler ? &sampler : nullptr;
  }
  // Only records the pointer: the sampler is a member, so there is nothing to free.
  void deleteBSDF(const NyraContext&, BSDFSampler* s) override { givenBack.push_back(s); }
  bool bsdf;
  // Set to false to imitate a base that has the interface but declines a particular hit.
  bool givesSampler = true;
  std::vector<Seen> log;
  std::vector<int> flagWords, sides;
  std::vector<BSDFSampler*> givenBack;
};

// Loads the plug-in, connects a base material and prepares a hit. The order is base(), begin(),
// hit(): the material looks up its base when the frame begins, and begin() initialises the context
// that hit() fills.
struct DoubleSided {
  RenderFixture f;
  Plugin* plugin = nullptr;
  MaterialInterface* mtl = nullptr;
  BSDFInterface* bsdf = nullptr;
  std::unique_ptr<DefPluginParam> baseParam;
  NyraContext rc;

  DoubleSided() {
    // When loading fails the interface pointers stay null, which the tests catch with their first
    // assertion.
    if (!f.load("MtlDoubleSided") || !(plugin = f.make("MtlDoubleSided"))) return;
    mtl = static_cast<MaterialInterface*>(plugin->newInterface(EXT_MATERIAL));
    bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
  }
  void base(PluginBase* p) {
    // The plug-in gets a bare pointer to the parameter, so the fixture has to keep it alive while
    // the material may still read it.
    baseParam = std::make_unique<DefPluginParam>("base_mtl", p);
    static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN))->setParameter(baseParam.get());
  }
  bool begin() {
    if (!f.begin(1)) return false;
    // Thread index 0 matches the single render thread started above; the material's pool is chosen
    // by this index.
    rc.init(f.services(), 0);
    rc.hasHit = true;
    return true;
  }
  // A hit with the core's normals (facing the ray) and the flags given.
  void hit(int backSide, int normalFlipped) {
    // Two different unit vectors, so that mixing up the shading normal and the geometric normal
    // would be noticed.
    rc.normal = Vector(0.0f, 0.6f, 0.8f);
    rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.backSide = backSide;
    rc.normalFlipped = normalFlipped;
  }
};

TEST(MtlDoubleSidedLibrary, LoadsWithItsParameterTable) {
  RenderFixture f;
  const NyraParameterListDesc* table = expectLibrary(f, "MtlDoubleSided", "Double-sided material plugin for Nyra",
                                                     PluginID(2005073001), EXT_MATERIAL);
  ASSERT_NE(table, nullptr);
  // As with the other BSDF materials, the interface is found on the instance and not in the
  // description.
  EXPECT_FALSE(f.manager.getPluginDesc("MtlDoubleSided")->supportsInterface(EXT_BSDF));
  const ParamRow rows[] = {{"base_mtl", paramtype_object, "Base material"}};
  expectParamRows(*table, rows, int(std::size(rows)));
  EXPECT_EQ(table->getParamDecl(0).interfaceID, EXT_MATERIAL);
  Plugin* p = f.make("MtlDoubleSided");
  ASSERT_NE(p, nullptr);
  for (InterfaceID id : {EXT_MATERIAL, EXT_BSDF, EXT_NYRA_PLUGIN}) EXPECT_NE(p->newInterface(id), nullptr);
}

TEST(MtlDoubleSided, BackHitsAreTurnedAroundForTheBaseAndRestored) {
  struct Case {
    const char* what;
    int backSide, normalFlipped;
    bool turned;  // the base sees a front hit
    // The restored flag is a truth value: 3 is turned to 0 for the base, and turning again gives
    // 1. Every later call then starts from 1, sees 0 inside and leaves 1 behind. A front hit is
    // never turned, and normalFlipped is carried through in all rows.
    int seenBackSide, seenFlipped, restoredBackSide, restoredFlipped;
  } const cases[] = {
      {"a front hit is the base's own", 0, 0, false, 0, 0, 0, 0},
      {"a front hit keeps a reversal flag of 2", 0, 2, false, 0, 2, 0, 2},
      {"a back hit is a front hit with the normals facing the ray", 1, 0, true, 0, 0, 1, 0},
      {"a reversed back hit keeps its reversal flag", 1, 1, true, 0, 1, 1, 1},
      {"a back-face flag of 3 comes back as 1", 3, 0, true, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoubleSided m;
    ASSERT_NE(m.mtl, nullptr);
    RecordingMaterial base;
    m.base(&base);
    ASSERT_TRUE(m.begin());
    m.hit(c.backSide, c.normalFlipped);
    // Taken before the first call, so the expected normals are those of the untouched hit.
    const Seen want{m.rc.normal, m.rc.gnormal, c.seenBackSide, c.seenFlipped};
    const Seen restored{m.rc.normal, m.rc.gnormal, c.restoredBackSide, c.restoredFlipped};

    m.mtl->shade(m.rc);
    EXPECT_EQ(m.rc.result.color.r, 0.75f);
    BSDFSampler* s = m.bsdf->newBSDF(m.rc, 5);
    ASSERT_NE(s, nullptr);
    // On front hits too the caller gets the wrapper and not the base's own sampler, so deleteBSDF
    // can rely on the type it casts to.
    EXPECT_NE(s, static_cast<BSDFSampler*>(&base.sampler));
    EXPECT_EQ(base.flagWords, std::vector<int>{5});
    BRDFSampler* brdf = s->getBRDF(bsdfSideBack);
    ASSERT_NE(brdf, nullptr);
    EXPECT_EQ(base.sides, std::vector<int>{int(bsdfSideBack)}) << "the side is passed on unchanged";
    Color light(1, 1, 1), orig(1, 1, 1);
    const Color e = brdf->eval(m.rc, Vector(0.0f, 0.0f, 1.0f), light, orig, 1.0f, 3);
    EXPECT_EQ(e.g, 0.25f);
    brdf->traceForward(m.rc, 1);
    EXPECT_EQ(brdf->getTransparency(m.rc).r, 0.25f);
    // The wrapper has no alpha of its own; the inherited one follows from the base's transparency,
    // 1 - 0.25 = 0.75.
    EXPECT_EQ(brdf->getAlpha(m.rc, 0).r, 0.75f);
    EXPECT_EQ(s->getVolume(m.rc), nullptr) << "even when the base has a volume";
    Color w;
    EXPECT_EQ(brdf->getNumSubBRDFs(), 0);
    EXPECT_EQ(brdf->getSubBRDF(0, w), nullptr);
    ASSERT_EQ(base.log.size(), 4u);  // shade, newBSDF, eval, traceForward
    for (const Seen& got : base.log) expectSeen(got, want);
    expectSeen(seen(m.rc), restored);
    m.bsdf->deleteBSDF(m.rc, s);
    // The base must get back its own sampler, not the wrapper that the caller held.
    EXPECT_EQ(base.givenBack, std::vector<BSDFSampler*>{&base.sampler});
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 5), s) << "the pool hands the wrapper out again";
    m.bsdf->deleteBSDF(m.rc, s);
  }
}

TEST(MtlDoubleSided, MissingBasesAndSamplers) {
  {
    DoubleSided m;  // no base material
    ASSERT_NE(m.mtl, nullptr);
    ASSERT_TRUE(m.begin());
    m.hit(1, 0);
    // Preset to grey so that the opaque black checked below must have been written by shade().
    m.rc.result.color = m.rc.result.transparency = Color(0.5f, 0.5f, 0.5f);
    m.mtl->shade(m.rc);
    const ShadeResult& r = m.rc.result;
    EXPECT_TRUE(r.color.isBlack());
    EXPECT_TRUE(r.transparency.isBlack());
    EXPECT_TRUE(r.alphaTransparency.isBlack());
    EXPECT_EQ(r.alpha.g, 1.0f);
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
    // With neither a base nor a sampler deleteBSDF has to return at once.
    m.bsdf->deleteBSDF(m.rc, nullptr);
  }
  {
    DoubleSided m;  // a base without a BSDF
    RecordingMaterial base(false);
    m.base(&base);
    ASSERT_TRUE(m.begin());
    m.hit(1, 0);
    // The wrapper stops before it calls the base, so the log stays empty. Shading needs only the
    // material interface and still reaches the base, which adds the one entry checked below.
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
    EXPECT_TRUE(base.log.empty());
    m.mtl->shade(m.rc);
    EXPECT_EQ(base.log.size(), 1u);
  }
  {
    DoubleSided m;  // a base that gives no sampler: the context is restored all the same
    RecordingMaterial base;
    base.givesSampler = false;
    m.base(&base);
    ASSERT_TRUE(m.begin());
    m.hit(1, 0);
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
    // The flag is 1 again because the turn is tied to a scope that ends before the null sampler is
    // looked at.
    expectSeen(seen(m.rc), Seen{Vector(0.0f, 0.6f, 0.8f), Vector(0.0f, 0.0f, 1.0f), 1, 0});
  }
  {
    DoubleSided m;  // outside a frame there is no pool: the base's sampler goes back
    RecordingMaterial base;
    m.base(&base);
    ASSERT_TRUE(m.begin());
    // Ending the frame frees the pools but leaves the base's interface in place, so the base still
    // creates a sampler that the wrapper then has nowhere to keep.
    m.f.end();
    m.hit(0, 0);
    EXPECT_EQ(m.bsdf->newBSDF(m.rc, 0), nullptr);
    EXPECT_EQ(base.givenBack, std::vector<BSDFSampler*>{&base.sampler});
  }
}

}  // namespace
