// MtlAngleBlend: the blend functions' weights, the view angle and which material a hit gets.
#include "plugins/materials/mtlangleblend/mtlangleblend.h"

#include <cmath>

#include "plugins/materials/layering_tests/fakes.h"

namespace layering_test {
namespace {

using nyra_MtlAngleBlend::blend;
using nyra_MtlAngleBlend::MtlAngleBlend;

// Pins each function at points where its value is easy to derive. For function 5, u = 0 gives x =
// -2 and -8 + 1 = -7. Functions 7 and -1 do not exist and must fall to the constant 0.5.
TEST(AngleBlendFunctions, GiveTheirWeights) {
  struct Case {
    int function;
    float u, expected;
  } cases[] = {
      {0, 0.25f, 0.25f},
      {1, 0.0f, 0.2419707f},  // gauss(1)
      {1, 1.0f, 0.6010577f},  // 1 - gauss(0)
      {2, 0.0f, 1.0f / (1.0f + std::exp(4.0f))},
      {3, 1.0f, 2.0f * std::exp(-1.0f)},
      {4, 1.0f, std::pow(4.0f, 0.333333f) / 2.0f},
      {5, 0.0f, -7.0f},
      {5, 0.5f, 1.0f},
      {5, 1.0f, 9.0f},
      {6, 0.0f, 0.0f},
      {6, 1.0f, 1.0f},
      {7, 0.3f, 0.5f},
      {-1, 0.3f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "function " << c.function << " at " << c.u);
    // The tolerance is absolute: near the largest value, 9, neighbouring floats are about 1e-6
    // apart, so this allows roughly two steps.
    EXPECT_NEAR(blend(c.u, c.function), c.expected, 2e-6f);
  }
}

class MtlAngleBlendTest : public MaterialFixture {
protected:
  // No angles are set, so the tests run with the defaults of 25 and 75 degrees.
  void SetUp() override {
    mtl = load<MtlAngleBlend>("nyra_MtlAngleBlend.so", "MtlAngleBlend");
    ASSERT_NE(mtl, nullptr);
    setOn(mtl, std::make_unique<DefPluginParam>("mtl_one", &one));
    setOn(mtl, std::make_unique<DefPluginParam>("mtl_two", &two));
  }
  // A context whose view makes the given angle (degrees) with the normal.
  NyraContext at(float degrees) {
    NyraContext rc = context();
    const float a = degrees * 3.1415927f / 180.0f;
    // The view lies in the xz plane on the same side as the +z normal, so its dot product with the
    // normal is cos(a) and no flip_view_dir is needed.
    rc.viewDir = Vector(std::sin(a), 0.0f, std::cos(a));
    return rc;
  }
  MtlAngleBlend* mtl = nullptr;
  FakeMaterial one, two;
};

// With the blend between 25 and 75 degrees, 10 gives the first material's own sampler, 80 the
// second's, and 50 a layered one with u = (50 - 25) / 50 = 0.5.
TEST_F(MtlAngleBlendTest, TheAngleChoosesOneMaterialTheOtherOrBoth) {
  begin();
  BSDFSampler* below = mtl->newBSDF(at(10.0f), 0);
  EXPECT_EQ(below, static_cast<BSDFSampler*>(&one.sampler));
  // The context is built again at the same angle, since deleteBSDF works out from the angle which
  // material owns the sampler.
  mtl->deleteBSDF(at(10.0f), below);
  EXPECT_EQ(one.takenBack, 1);
  BSDFSampler* above = mtl->newBSDF(at(80.0f), 0);
  EXPECT_EQ(above, static_cast<BSDFSampler*>(&two.sampler));
  mtl->deleteBSDF(at(80.0f), above);
  EXPECT_EQ(two.takenBack, 1);
  // Halfway between the angles the linear blend weighs each material by one half (not the first
  // whole and the second by its half on top).
  one.sampler.glow = Color(1.0f, 0.0f, 0.0f);
  // Red for one and blue for the other, so each channel of the sum shows the share of a single
  // material.
  two.sampler.glow = Color(0.0f, 0.0f, 1.0f);
  BSDFSampler* mixed = mtl->newBSDF(at(50.0f), 0);
  ASSERT_NE(mixed, nullptr);
  auto* layered = static_cast<LayeredBSDF*>(mixed);
  EXPECT_EQ(layered->getNumBSDFs(), 2);
  EXPECT_EQ(layered->getBSDF(0), static_cast<BSDFSampler*>(&one.sampler));
  EXPECT_EQ(layered->getBSDF(1), static_cast<BSDFSampler*>(&two.sampler));
  const NyraContext rc = at(50.0f);
  layered->getBRDF(bsdfSideFront);
  const Color glow = layered->getSelfIllumination(rc);
  EXPECT_NEAR(glow.r, 0.5f, 1e-5f);
  EXPECT_NEAR(glow.b, 0.5f, 1e-5f);
  mtl->deleteBSDF(at(50.0f), mixed);
  // One sampler came back directly and one through the layered sampler, whose layers the pool
  // returns to their owners.
  EXPECT_EQ(one.takenBack, 2);
  EXPECT_EQ(two.takenBack, 2);
}

TEST_F(MtlAngleBlendTest, APerpendicularViewIsNinetyDegrees) {
  begin();
  NyraContext rc = context();
  // The cosine is about 1e-7, below the 1e-6 limit in angle, so the result is the half pi constant
  // itself and not an acos.
  rc.viewDir = Vector(1.0f, 0.0f, 1e-7f);
  EXPECT_FLOAT_EQ(mtl->angle(rc), 3.1415927f / 2.0f);
  EXPECT_NEAR(mtl->angle(at(30.0f)), 30.0f * 3.1415927f / 180.0f, 1e-5f);
}

// The second mtl_two replaces the one from SetUp. At 10 degrees only the first material would be
// used, yet newBSDF wants both and returns null before it looks at the angle.
TEST_F(MtlAngleBlendTest, AMissingMaterialGivesNoBSDF) {
  setOn(mtl, std::make_unique<DefPluginParam>("mtl_two", nullptr));
  begin();
  EXPECT_EQ(mtl->newBSDF(at(10.0f), 0), nullptr);
}

}  // namespace
}  // namespace layering_test
