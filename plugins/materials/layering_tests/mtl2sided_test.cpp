// Mtl2Sided: which material each layer holds for a hit on either side, the translucency, the
// one-sided switch and the interfaces it passes on.
#include "plugins/materials/mtl2sided/mtl2sided.h"

#include "plugins/materials/layering_tests/fakes.h"
#include "sdk/params/params.h"

namespace layering_test {
namespace {

using nyra_Mtl2Sided::Mtl2Sided;

class Mtl2SidedTest : public MaterialFixture {
protected:
  // Parameters are only attached here. Each test calls begin itself, so it can change them or the
  // fakes first.
  void SetUp() override {
    mtl = load<Mtl2Sided>("nyra_Mtl2Sided.so", "Mtl2Sided");
    ASSERT_NE(mtl, nullptr);
    setOn(mtl, std::make_unique<DefPluginParam>("front", &front));
    setOn(mtl, std::make_unique<DefPluginParam>("back", &back));
  }
  // Valid only for samplers that came from Mtl2Sided::newBSDF, which are elements of its layered
  // pool.
  LayeredBSDF* layered(BSDFSampler* s) { return static_cast<LayeredBSDF*>(s); }

  Mtl2Sided* mtl = nullptr;
  FakeMaterial front, back{true};
};

// For the back hit, side becomes 1, so the front sampler goes into layer 1 and the back one into
// layer 0. Both cases share the same fakes, so their counters add up over the loop.
TEST_F(Mtl2SidedTest, LayerZeroIsTheMaterialOfTheSideThatWasHit) {
  begin();
  struct Case {
    const char* name;
    int backSide;
    FixedSampler* layer0;
    FixedSampler* layer1;
    int side;
  } cases[] = {
      {"front side", 0, &front.sampler, &back.sampler, 0},
      {"back side", 1, &back.sampler, &front.sampler, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NyraContext rc = context();
    rc.backSide = c.backSide;
    BSDFSampler* s = mtl->newBSDF(rc, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(layered(s)->getNumBSDFs(), 2);
    EXPECT_EQ(layered(s)->getBSDF(0), static_cast<BSDFSampler*>(c.layer0));
    EXPECT_EQ(layered(s)->getBSDF(1), static_cast<BSDFSampler*>(c.layer1));
    EXPECT_EQ(static_cast<nyra_Mtl2Sided::Mtl2SidedLayeredBSDF*>(layered(s))->side, c.side);
    // The back material was asked with the normals flipped, and the context is as it was.
    EXPECT_FLOAT_EQ(back.lastNormal.z, -1.0f);
    // The context's own normal is +z in both cases: backSide alone changes the order of the
    // layers, not the normal the front material sees.
    EXPECT_FLOAT_EQ(front.lastNormal.z, 1.0f);
    EXPECT_FLOAT_EQ(rc.normal.z, 1.0f);
    EXPECT_EQ(rc.normalFlipped, 0);
    mtl->deleteBSDF(rc, s);
  }
  // Two cases with one sampler per material each make 2.
  EXPECT_EQ(front.takenBack, 2);
  EXPECT_EQ(back.takenBack, 2);
}

// The layered sampler is still made when one side gives nothing. Its layer stays null, and
// deleteBSDF has to skip that side rather than pass the null on, which nullTakenBack would show.
TEST_F(Mtl2SidedTest, ASideWithoutASamplerIsNotHandedANullLayer) {
  back.givesSampler = false;
  begin();
  NyraContext rc = context();
  BSDFSampler* s = mtl->newBSDF(rc, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(layered(s)->getBSDF(1), nullptr);
  mtl->deleteBSDF(rc, s);
  EXPECT_EQ(front.takenBack, 1);
  EXPECT_EQ(back.takenBack, 0);
  EXPECT_EQ(back.nullTakenBack, 0);
}

TEST_F(Mtl2SidedTest, ForceOneSidedAsksTheSubMaterialsWithFlagBitZero) {
  // Set before begin, because the plug-in copies its parameters into its members when the render
  // and the frame begin.
  setOn(mtl, std::make_unique<DefIntParam>("force_1sided", 1));
  begin();
  NyraContext rc = context();
  mtl->shade(rc);
  EXPECT_EQ(front.lastFlags & 1, 1);
  EXPECT_EQ(back.lastFlags & 1, 1);
}

// The front fake returns null for EXT_TEXTURE, so the request falls through to the back one.
// EXT_MATERIAL is answered by Mtl2Sided itself, although both fakes offer it too.
TEST_F(Mtl2SidedTest, InterfacesOfTheSubMaterialsArePassedOn) {
  begin();
  // Only the back material answers EXT_TEXTURE here.
  EXPECT_EQ(mtl->newInterface(EXT_TEXTURE), static_cast<PluginInterface*>(static_cast<TextureInterface*>(&back)));
  EXPECT_EQ(mtl->newInterface(EXT_MATERIAL), static_cast<PluginInterface*>(static_cast<MaterialInterface*>(mtl)));
  EXPECT_EQ(mtl->getMtlID(context()), sequence->materialIds);
}

}  // namespace
}  // namespace layering_test
