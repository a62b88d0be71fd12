// The wrapping and simple materials leave the context as they found it: after shade, newBSDF and
// the handed-out BRDF's light evaluation and forward trace the hit point, the normals and the side
// flags are bit for bit those of before, for every map type of the bump material.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/interfaces.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/recording_material.h"

namespace NyraMaterialTest {
namespace {

// A bump texture: a tilted normal's colour, a height of 0.75 and a gradient along x.
struct BumpTexture : GreyTexture {
  BumpTexture() : GreyTexture(0.75f) {}
  PluginInterface* newInterface(InterfaceID id) override {
    // The colour texture hands out its member `floatPart` for the float interface, so that pointer
    // is valid only while the texture itself lives. Every other id falls through to GreyTexture.
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(&floatPart);
    return GreyTexture::newInterface(id);
  }
  AColor getTexColor(const NyraContext&) override { return AColor(0.8f, 0.4f, 0.9f, 1.0f); }
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(3.0f, 1.0f, 0.5f); }
  struct Float : TextureFloatInterface {
    PluginBase* getPlugin() override { return nullptr; }
    float getTexFloat(const NyraContext&) override { return 0.75f; }
    void getTexFloatBounds(float& lo, float& hi) override { lo = hi = 0.75f; }
    // The float gradient runs along y alone while the colour gradient is largest along x, so the
    // two bump inputs do not feed the material the same slope.
    Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 2.0f, 0.0f); }
  } floatPart;
};

// Shade data whose rounded normal leans along x.
struct RoundedSurface : PluginBase, ChamferedEdgesInterface {
  // The class has two bases, so the cast picks the ChamferedEdgesInterface part of the object; a
  // bare `this` would not convert to the right pointer by itself if the return type were reached
  // through the other base.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_CHAMFERED_EDGES) return static_cast<ChamferedEdgesInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void getChamferedNormal(Vector& result, const NyraContext&, float) override {
    // Unit length, since 0.36 + 0.64 = 1, and different from the (0, 0.6, 0.8) the test puts in
    // the context, so a rounded normal left behind shows up in the comparison.
    result = Vector(0.6f, 0.0f, 0.8f);
  }
};

// One material set-up to run. `type` serves both as the library to load and as the plug-in to make
// from it, so the two names must agree.
struct Case {
  std::string what;
  const char* type;
  // Sets the material's parameters; the base material, the textures and the surface are given.
  std::function<void(const std::function<void(NyraPluginParameter*)>& set, PluginBase* base, PluginBase* tex)> setup;
};

// Builds 21 cases: 8 map types times 2 texture kinds make 16 for the bump material, and five
// single cases follow. Nothing is created here; the lambdas run later, once per combination in the
// test, and allocate fresh parameters each time.
std::vector<Case> cases() {
  std::vector<Case> all;
  // Both loop variables are captured by value because the lambdas are called long after these
  // loops have ended.
  for (int mapType = 0; mapType <= 7; ++mapType)
    for (int floatOnly = 0; floatOnly < 2; ++floatOnly)
      all.push_back(Case{"MtlBump map type " + std::to_string(mapType) + (floatOnly ? " float texture" : ""),
                         "MtlBump", [mapType, floatOnly](auto& set, PluginBase* base, PluginBase* tex) {
                           set(new DefPluginParam("base_mtl", base));
                           set(new DefPluginParam(floatOnly ? "bump_tex_float" : "bump_tex_color", tex));
                           set(new DefIntParam("map_type", mapType));
                           set(new DefIntParam("bump_shadows", 1));
                           set(new DefRealParam("bump_tex_mult", 0.5));
                         }});
  all.push_back(Case{"MtlBump through the deprecated texture", "MtlBump", [](auto& set, PluginBase* base, PluginBase* tex) {
                       set(new DefPluginParam("base_mtl", base));
                       set(new DefPluginParam("bump_tex", tex));
                     }});
  all.push_back(Case{"MtlRoundEdges", "MtlRoundEdges", [](auto& set, PluginBase* base, PluginBase*) {
                       set(new DefPluginParam("base_mtl", base));
                       set(new DefRealParam("radius", 0.1));
                     }});
  all.push_back(Case{"MtlDoubleSided", "MtlDoubleSided", [](auto& set, PluginBase* base, PluginBase*) {
                       set(new DefPluginParam("base_mtl", base));
                     }});
  all.push_back(Case{"MtlLayeredBRDF", "MtlLayeredBRDF", [](auto& set, PluginBase* base, PluginBase*) {
                       // The list is filled before it goes to `set`, which passes it to the
                       // plug-in at once.
                       auto* list = new DefPluginListParam("brdfs");
                       list->addPlugin(base);
                       set(list);
                       set(new DefIntParam("double_sided", 0));
                     }});
  // Wraps nothing, so the base material and the texture are left unused.
  all.push_back(Case{"MtlDiffuse", "MtlDiffuse", [](auto& set, PluginBase*, PluginBase*) {
                       set(new DefColorParam("reflection", Color(0.5f, 0.5f, 0.5f)));
                     }});
  return all;
}

// Runs each case for the 8 combinations of back side, flipped normal and shadow ray, each with its
// own fixture and plug-in, so no state carries over. An ASSERT that fails ends the whole test, not
// just the current combination.
TEST(WrappingMaterials, ContextComesBackBitForBit) {
  for (const Case& c : cases()) {
    for (int backSide = 0; backSide < 2; ++backSide)
      for (int flipped = 0; flipped < 2; ++flipped)
        for (int shadow = 0; shadow < 2; ++shadow) {
          SCOPED_TRACE(testing::Message() << c.what << " back " << backSide << " flipped " << flipped << " shadow "
                                          << shadow);
          RenderFixture f;
          const std::string lib = c.type;
          ASSERT_NE(f.load(lib.c_str()), nullptr);
          Plugin* plugin = f.make(c.type);
          ASSERT_NE(plugin, nullptr);
          auto* np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
          // Owns the parameters that the set-up creates with `new`. The plug-in receives raw
          // pointers, so they stay alive here until the shading calls are done.
          std::vector<std::unique_ptr<NyraPluginParameter>> params;
          RecordingBase base;
          BumpTexture tex;
          RoundedSurface surface;
          c.setup(
              [&](NyraPluginParameter* p) {
                params.emplace_back(p);
                np->setParameter(p);
              },
              &base, &tex);
          // The render begins only after the parameters are set.
          ASSERT_TRUE(f.begin(1));
          NyraContext rc;
          rc.init(f.services(), 0);
          rc.hasHit = true;
          rc.point = TracePoint(0.1, 0.2, 0.3);
          // The shading and geometric normals differ on purpose: a material that overwrote one
          // with the other would otherwise pass unnoticed.
          rc.normal = Vector(0.0f, 0.6f, 0.8f);
          rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
          // The exact opposite of the shading normal, so the ray meets it head on: the dot product
          // is -0.36 - 0.64 = -1.
          rc.dir = rc.viewDir = Vector(0.0f, -0.6f, -0.8f);
          // The side flags are set by hand and independently of the normals, which lets all four
          // pairs be tried with the same geometry.
          rc.backSide = backSide;
          rc.normalFlipped = flipped;
          rc.rayFlags = shadow ? rayFlagShadow : 0;
          rc.isData.shadeData = &surface;
          // Taken after the last field is set; any later write to the context by this test would
          // make the comparisons fail.
          const HitState before = HitState::of(rc);
          auto* mtl = static_cast<MaterialInterface*>(plugin->newInterface(EXT_MATERIAL));
          auto* bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
          ASSERT_TRUE(mtl && bsdf);
          mtl->shade(rc);
          EXPECT_TRUE(HitState::of(rc) == before) << "after shade";
          BSDFSampler* s = bsdf->newBSDF(rc, 0);
          EXPECT_TRUE(HitState::of(rc) == before) << "after newBSDF";
          ASSERT_NE(s, nullptr);
          // A sampler may have no BRDF for the side that was hit; the checks after `shade` and
          // `newBSDF` still count then.
          if (BRDFSampler* brdf = s->getBRDF(backSide ? bsdfSideBack : bsdfSideFront)) {
            Color light(1, 1, 1), orig(1, 1, 1);
            brdf->eval(rc, Vector(0.0f, 0.0f, 1.0f), light, orig, 1.0f, 1);
            brdf->getDiffuseNormal(rc);
            if (!shadow) brdf->traceForward(rc, 0);
            // One comparison covers the light evaluation, the diffuse normal and the forward
            // trace, so a failure here does not tell which of them changed the context. Shadow
            // rays skip the forward trace.
            EXPECT_TRUE(HitState::of(rc) == before) << "after the BRDF's calls";
          }
          // The sampler goes back to the plug-in that made it, while the context and the fixture
          // still exist.
          bsdf->deleteBSDF(rc, s);
        }
  }
}

}  // namespace
}  // namespace NyraMaterialTest
