// nyra_texparticle as the plug-in manager loads it, and its textures on a particle's shade
// instance (a stand-in answering the per-particle data) and on a hit without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mapped_surface.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/textures.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using plugin_testing::Instance;
using plugin_testing::LoadedLibrary;

// The static local loads the library on the first call and keeps it until the program ends, so all
// tests share one load and their instances never outlast it.
const LoadedLibrary& particleLibrary() {
  static LoadedLibrary lib((render_test::pluginDir() + "/nyra_texparticle.so").c_str());
  return lib;
}

// A particle's shade instance: colour attribute i is (i, 10 i, -i), float attribute i is 100 + i.
struct ParticleInstance : PluginBase, NyraPerParticleDataInterface {
  // The cast picks the per-particle part of this object, which particleData casts back to after
  // asking for the same ID. Other IDs go to the base class.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_NYRA_PER_PARTICLE_DATA ? static_cast<NyraPerParticleDataInterface*>(this)
                                            : PluginBase::newInterface(id);
  }
  // Answers with attribute 1, that is (1, 10, -1), so the diffuse texture and the sampler's rgbPP
  // must agree on this instance.
  void getParticleColor(Color& result, const NyraContext& rc) override { getColorAttribute(result, rc, 1); }
  void getColorAttribute(Color& result, const NyraContext&, int attribute) override {
    // The three channels differ in size and sign, so a swapped channel or a wrong attribute number
    // shows up in the comparison, as does any clamping to [0, 1].
    result = Color(float(attribute), 10.0f * float(attribute), -float(attribute));
  }
  // The offset of 100 keeps attribute 0 apart from the fallback of 0, which age would otherwise
  // match even if nothing had been read.
  float getFloatAttribute(const NyraContext&, int attribute) override { return 100.0f + float(attribute); }
};

// The library's name and description are compared letter for letter, so these strings and those in
// the library have to change together.
TEST(ParticleTextures, LoadWithTheirNamesIdsAndOutputs) {
  PluginLibDesc* lib = particleLibrary().get();
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "MayaParticleTextures");
  EXPECT_STREQ(lib->getDescription(), "Textures for fetching Maya's per-particle attriubtes.");
  const auto descs = particleLibrary().descriptors();
  // Stops the test unless there are exactly two, since both entries are indexed below.
  ASSERT_EQ(descs.size(), 2u);
  EXPECT_STREQ(descs[0]->getName(), "TexParticleSampler");
  EXPECT_EQ(descs[0]->getPluginID(), PluginID(2010051401));
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_FALSE(descs[0]->supportsInterface(EXT_TEXTURE));
  EXPECT_STREQ(descs[1]->getName(), "TexParticleDiffuse");
  EXPECT_EQ(descs[1]->getPluginID(), PluginID(2008062501));
  EXPECT_TRUE(descs[1]->supportsInterface(EXT_TEXTURE));
  EXPECT_EQ(static_cast<NyraPluginDesc*>(descs[1])->paramListDesc->getParamCount(), 0);
  const std::vector<std::string> outputs = {
      "rgbPP",         "incandescencePP", "acceleration",  "userVector1PP", "userVector2PP", "userVector3PP",
      "userVector4PP", "userVector5PP",   "age",           "lifespanPP",    "opacityPP",     "userScalar1PP",
      "userScalar2PP", "userScalar3PP",   "userScalar4PP", "userScalar5PP"};
  NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(descs[0])->paramListDesc;
  // The count is asserted before the loop, which indexes outputs by the parameter number. The
  // names are expected in the order in which the sampler registers them.
  ASSERT_EQ(params->getParamCount(), int(outputs.size()));
  for (int i = 0; i < params->getParamCount(); ++i) EXPECT_EQ(params->getParamDecl(i).name, outputs[size_t(i)]);
  Instance sampler(particleLibrary(), "TexParticleSampler");
  ASSERT_NE(sampler.plugin, nullptr);
  EXPECT_EQ(sampler.as<PluginInterface>(EXT_TEXTURE), nullptr);
}

TEST(ParticleTextures, EachOutputReadsItsAttributeAndFallsBackOffParticles) {
  Instance sampler(particleLibrary(), "TexParticleSampler");
  Instance diffuse(particleLibrary(), "TexParticleDiffuse");
  ASSERT_TRUE(sampler.plugin && diffuse.plugin);
  NyraParameterList* list = sampler.nyra()->getParameterList();
  ParticleInstance particle;
  // Only onParticle is given a shade instance; onMesh keeps its initial state and stands for a hit
  // on anything else.
  NyraContext onParticle, onMesh;
  onParticle.isData.shadeInstance = &particle;
  struct ColorCase {
    const char* output;
    int attribute;
  };
  // The user colours are checked at their first and last number only, 3 and 7.
  for (const ColorCase& c : {ColorCase{"rgbPP", 1}, {"incandescencePP", 2}, {"acceleration", 0}, {"userVector1PP", 3},
                             {"userVector5PP", 7}}) {
    // The cast is unchecked, so its type has to match the way the output was registered:
    // TextureInterface for colours here, TextureFloatInterface for the floats further down.
    auto* tex = static_cast<TextureInterface*>(list->getOutputParam(c.output));
    ASSERT_NE(tex, nullptr) << c.output;
    const AColor got = tex->getTexColor(onParticle);
    // Unclamped: attribute values beyond [0, 1] come through.
    EXPECT_EQ(got.color.r, float(c.attribute)) << c.output;
    // For userVector5PP, attribute 7, the expected colour is (7, 70, -7).
    EXPECT_EQ(got.color.g, 10.0f * float(c.attribute)) << c.output;
    EXPECT_EQ(got.color.b, -float(c.attribute)) << c.output;
    EXPECT_EQ(got.alpha, 1.0f) << c.output;
    const AColor off = tex->getTexColor(onMesh);
    EXPECT_EQ(off.color.r + off.color.g + off.color.b, 0.0f) << c.output;
    EXPECT_EQ(off.alpha, 1.0f) << c.output;
    AColor low, high;
    tex->getTexColorBounds(low, high);
    EXPECT_EQ(low.alpha, 1.0f);
    EXPECT_EQ(high.color.r, 1.0f);
    EXPECT_EQ(tex->getPlugin(), nullptr);
  }
  struct FloatCase {
    const char* output;
    int attribute;
  };
  // The jump from 2 for opacityPP to 4 for userScalar1PP is intended: float attribute 3 has no
  // output.
  for (const FloatCase& c : {FloatCase{"age", 0}, {"lifespanPP", 1}, {"opacityPP", 2}, {"userScalar1PP", 4},
                             {"userScalar5PP", 8}}) {
    auto* tex = static_cast<TextureFloatInterface*>(list->getOutputParam(c.output));
    ASSERT_NE(tex, nullptr) << c.output;
    EXPECT_EQ(tex->getTexFloat(onParticle), 100.0f + float(c.attribute)) << c.output;
    EXPECT_EQ(tex->getTexFloat(onMesh), 0.0f) << c.output;
    // Both start at 1 so that the zeros expected below can only come from the call.
    float low = 1.0f, high = 1.0f;
    tex->getTexFloatBounds(low, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
  }
  // The diffuse colour: rgbPP's on a particle, transparent black elsewhere.
  auto* tex = diffuse.as<TextureInterface>(EXT_TEXTURE);
  ASSERT_NE(tex, nullptr);
  // The expected colour is taken from the sampler's output and not from fixed numbers, which ties
  // the two plug-ins to each other.
  const AColor rgb = static_cast<TextureInterface*>(list->getOutputParam("rgbPP"))->getTexColor(onParticle);
  const AColor got = tex->getTexColor(onParticle);
  EXPECT_EQ(got.color.r, rgb.color.r);
  EXPECT_EQ(got.color.g, rgb.color.g);
  EXPECT_EQ(got.alpha, 1.0f);
  const AColor off = tex->getTexColor(onMesh);
  EXPECT_EQ(off.alpha, 0.0f);
  EXPECT_EQ(off.color.r + off.color.g + off.color.b, 0.0f);
}

// Shows a texture's colour sum in red and its alpha in green, blue marking the surface.
class SumAndAlphaMaterial : public PluginBase, public MaterialInterface {
 public:
  // The object has two base classes, so the material part must be handed out through this cast for
  // the pointer to be right.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MATERIAL ? static_cast<MaterialInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // The texture pointer has to be set before rendering starts, which the scene setup below does.
  void shade(NyraContext& rc) override {
    const AColor c = texture->getTexColor(rc);
    // The fallbacks become plain pixel colours: opaque black gives (0, 1, 1) and transparent black
    // (0, 0, 1). The constant blue of 1 tells both from the background.
    rc.result.color = Color(c.color.r + c.color.g + c.color.b, c.alpha, 1.0f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }
  TextureInterface* texture = nullptr;
};

// A sphere rendered through the core is no particle: the diffuse colour is transparent black and
// the sampler's colour outputs opaque black.
TEST(ParticleTextures, AMeshHitGivesTheFallbacks) {
  for (bool fromSampler : {false, true}) {
    SCOPED_TRACE(fromSampler ? "rgbPP" : "TexParticleDiffuse");
    // Declared before the render call and outside the setup function, because the node keeps using
    // the material while the image is rendered.
    SumAndAlphaMaterial mtl;
    const std::vector<Color> pixels = uvw_render::render(
        {"nyra_texparticle", "nyra_GeomSphere"}, [&](render_test::OriginCamera& renderer, const uvw_render::Setter& set) {
          NyraPlugin* sphere = renderer.new_plugin("GeomSphere", L"/sphere");
          NyraPlugin* node = renderer.new_plugin("Node", L"/node");
          NyraPlugin* tex = renderer.new_plugin(fromSampler ? "TexParticleSampler" : "TexParticleDiffuse", L"/tex");
          // A failed ASSERT leaves only this setup function; the render call and the checks after
          // it still run.
          ASSERT_TRUE(sphere && node && tex);
          set(node, new DefPluginParam("geometry", sphere));
          set(node, new DefPluginParam("material", &mtl));
          set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -4.0f))));
          // The sampler is reached through a named output, the diffuse texture through its own
          // texture interface, matching how each is meant to be connected.
          mtl.texture = fromSampler ? static_cast<TextureInterface*>(tex->getParameterList()->getOutputParam("rgbPP"))
                                    : static_cast<TextureInterface*>(tex->newInterface(EXT_TEXTURE));
          ASSERT_NE(mtl.texture, nullptr);
        });
    ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
    int seen = 0;
    for (const Color& p : pixels) {
      // Pixels without the blue mark missed the sphere and say nothing about the texture.
      if (p.b < 0.5f) continue;
      ++seen;
      EXPECT_EQ(p.r, 0.0f);
      EXPECT_EQ(p.g, fromSampler ? 1.0f : 0.0f);
    }
    // If the sphere were not in view the loop would check no pixel and still pass, so a minimum
    // number of surface pixels is required.
    EXPECT_GT(seen, 50);
  }
}

}  // namespace
