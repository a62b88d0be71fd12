// Stand-ins for the tests of the layering materials: a sub-material with a sampler of its own, and
// a renderer that runs one frame of two threads around a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugins/framework/bsdf_plugin.h"
#include "render/renderers.h"
#include "sdk/params/params.h"

namespace layering_test {

using namespace NUtils;

// The directory the plug-in libraries load from. Without NYRA_PLUGIN_DIR it is the relative path
// "plugins", so the result then depends on the directory the tests run in.
inline std::string pluginDir() {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return dir ? dir : "plugins";
}

// One object plays both sampler roles: getBRDF returns the object itself for either side. Its
// diffuse and eval results are black, so glow is the only light a test can see from it, and its
// address tells which material it came from.
struct FixedSampler : BRDFSampler, BSDFSampler {
  Color getSelfIllumination(const NyraContext&) override { return glow; }
  Color glow{0.0f, 0.0f, 0.0f};
  Color getDiffuseColor(Color&) override { return Color(0, 0, 0); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
};

// A material whose samplers record the normal and the flags they were made with.
class FakeMaterial : public Plugin, public MaterialInterface, public BSDFInterface, public TextureInterface {
public:
  // With answersTexture left false the fake returns null for EXT_TEXTURE, so a test can tell which
  // of two sub-materials answered a forwarded request.
  explicit FakeMaterial(bool answersTexture = false) : answersTexture(answersTexture) {}
  PluginInterface* newInterface(InterfaceID id) override {
    // Each interface is a separate base at its own address, so the cast has to name the base that
    // was asked for.
    if (id == EXT_MATERIAL) return static_cast<MaterialInterface*>(this);
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    if (id == EXT_TEXTURE && answersTexture) return static_cast<TextureInterface*>(this);
    return nullptr;
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  void shade(NyraContext&) override {}
  int getMtlID(const NyraContext&) override { return 0; }
  // Flags, normal and count are recorded before givesSampler is looked at, so a request answered
  // with null still counts in handedOut.
  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    lastFlags = flags;
    lastNormal = rc.normal;
    handedOut++;
    return givesSampler ? &sampler : nullptr;
  }
  // A null sampler raises both counters; takenBack minus nullTakenBack is the number of real
  // samplers returned.
  void deleteBSDF(const NyraContext&, BSDFSampler* s) override {
    if (!s) nullTakenBack++;
    takenBack++;
  }
  AColor getTexColor(const NyraContext&) override { return AColor(1, 1, 1, 1); }
  void getTexColorBounds(AColor& l, AColor& h) override { l = h = AColor(1, 1, 1, 1); }

  FixedSampler sampler;
  bool answersTexture;
  bool givesSampler = true;
  int lastFlags = -1;
  Vector lastNormal{0.0f, 0.0f, 0.0f};
  int handedOut = 0, takenBack = 0, nullTakenBack = 0;
};

class MaterialFixture : public ::testing::Test {
protected:
  // The cast to M is unchecked, so type must name the plug-in that M describes. The load is
  // checked with EXPECT because the fatal ASSERT macros need a function returning void; callers
  // assert on the pointer instead.
  template <class M>
  M* load(const char* library, const char* type) {
    EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + library).c_str()));
    return static_cast<M*>(renderer.new_plugin(type, L"/material"));
  }
  // The plug-in is given a raw pointer while params keeps the ownership, so a parameter stays
  // alive until the fixture goes, even when a later one of the same name takes its place.
  void setOn(NyraPlugin* mtl, std::unique_ptr<DefParamBase> p) {
    mtl->setParameter(p.get());
    params.push_back(std::move(p));
  }
  void begin() {
    sequence = renderer.createSequenceData();
    sequence->numThreads = 2;
    if (progress) sequence->progress = progress;
    frame = renderer.createFrameData();
    ASSERT_EQ(renderer.beginSequence(sequence), 1);
    ASSERT_EQ(renderer.beginFrame(frame), 1);
    // Reached only when both begin calls succeeded, since a failed ASSERT returns early; TearDown
    // relies on this flag.
    inFrame = true;
  }
  void end() {
    renderer.endFrame();
    renderer.endSequence();
    inFrame = false;
  }
  // Runs before the members of a derived fixture are destroyed, so the frame ends while the fake
  // sub-materials still exist. A test that called end itself is not ended twice.
  void TearDown() override {
    if (inFrame) end();
  }
  // The view direction runs against the normal, as for a ray that meets the surface head on.
  NyraContext context() {
    NyraContext rc;
    rc.core = &renderer;
    rc.rayLevel = 1;
    rc.normal = Vector(0.0f, 0.0f, 1.0f);
    rc.viewDir = Vector(0.0f, 0.0f, -1.0f);
    return rc;
  }

  AdvancedPluginRenderer renderer;
  SequenceData* sequence = nullptr;
  FrameData* frame = nullptr;
  bool inFrame = false;
  std::vector<std::unique_ptr<DefParamBase>> params;
  // The sequence's progress callback when set before begin.
  ProgressCallback* progress = nullptr;
};

}  // namespace layering_test
