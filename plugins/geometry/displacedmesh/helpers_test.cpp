// The shading helpers of displaced meshes: the frame map, the fixed-uv shade data, the texture
// sampler's values and the bump-bent normal.
#include <gtest/gtest.h>

#include "plugins/geometry/displacedmesh/helpers.h"

namespace {

using namespace NUtils;

void expectVector(const Vector& v, const Vector& e, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, e.x, eps);
  EXPECT_NEAR(v.y, e.y, eps);
  EXPECT_NEAR(v.z, e.z, eps);
}

TEST(DisplacementHelpers, TheTangentFrameMapTakesOnePairOntoTheOther) {
  const Vector a(1.0f, 0.2f, 0.0f), b(0.3f, 2.0f, 0.5f);
  Vector M[3];
  // Parallel source vectors give no frame.
  EXPECT_FALSE(mapTangentFrame(a, a * 2.0f, a, b, M));
  const struct {
    float scale;
  } cases[] = {{1.0f}, {2.0f}};
  for (const auto& c : cases) {
    ASSERT_TRUE(mapTangentFrame(a, b, a * c.scale, b * c.scale, M));
    // c = s a, d = s b: s times the identity (the normals scale by s too).
    for (int j = 0; j < 3; ++j) {
      Vector e(0.0f, 0.0f, 0.0f);
      (&e.x)[j] = c.scale;
      expectVector(M[j], e, 1e-5f);
    }
  }
  // Onto another pair: M a = c and M b = d.
  const Vector cc(0.0f, 1.0f, 1.0f), dd(2.0f, 0.0f, 1.0f);
  ASSERT_TRUE(mapTangentFrame(a, b, cc, dd, M));
  auto apply = [&](const Vector& v) { return M[0] * v.x + M[1] * v.y + M[2] * v.z; };
  expectVector(apply(a), cc);
  expectVector(apply(b), dd);
  // Targets without a normal: still a map of a and b onto them.
  ASSERT_TRUE(mapTangentFrame(a, b, Vector(1.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f), M));
  expectVector(apply(b), Vector(2.0f, 0.0f, 0.0f));
}

class Colour : public TextureInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  AColor getTexColor(const NyraContext& rc) override {
    // Reads the uvw through the hit's mapped surface.
    Vector uvw(0.0f, 0.0f, 0.0f);
    if (PluginBase* sd = rc.hitShadeData())
      if (auto* m = static_cast<MappedSurface*>(sd->newInterface(EXT_MAPPED_SURFACE))) m->getUVW(uvw, rc, 1);
    seen = uvw;
    return AColor(Color(1.0f, 0.0f, 0.5f), 1.0f);
  }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(Color(1.0f, 0.0f, 0.5f), 1.0f); }
  Vector seen{0.0f, 0.0f, 0.0f};
};

TEST(DisplacementHelpers, TheSamplerReadsTheTextureAtItsUV) {
  DisplacementParams p;
  NyraContext rc;
  prepareSamplingContext(rc, p);
  EXPECT_EQ(rc.rayInfo, 0x20001);
  EXPECT_EQ(rc.dPdx.length(), 0.0f);
  EXPECT_EQ(sampleDisplacementTexture(p, rc, 0.25f, 0.75f), 0.0f);
  Colour c;
  p.colorTex = &c;
  EXPECT_FLOAT_EQ(sampleDisplacementTexture(p, rc, 0.25f, 0.75f), 0.5f);
  expectVector(c.seen, Vector(0.25f, 0.75f, 0.0f));
  EXPECT_EQ(rc.hitShadeData(), nullptr);
  p.filterTexture = 1;
  p.filterBlur = 1.0f;
  prepareSamplingContext(rc, p);
  expectVector(rc.dPdx, Vector(1.0f, 0.0f, 0.0f));
  expectVector(rc.dPdy, Vector(0.0f, 1.0f, 0.0f));
  SimpleMappedSurface s(0.5f, 0.125f);
  Transform t;
  s.getUVWTransform(t, rc, 3);
  expectVector(t.offs, Vector(0.5f, 0.125f, 0.0f));
  expectVector(t.m.f[1], Vector(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(s.newInterface(EXT_TEXTURE), nullptr);
}

TEST(DisplacementHelpers, WithoutAmountTheNormalShaderKeepsTheNormal) {
  DisplacementParams p;
  Colour c;
  p.colorTex = &c;
  p.amount = 0.0f;
  NyraContext rc;
  IntersectionData data;
  data.normal = data.gnormal = Vector(0.0f, 0.6f, 0.8f);
  rc.setRayResult(true, &data, 0);
  DisplacementNormalShader shader(&p);
  expectVector(*shader.evaluate(rc), rc.normal);
}

}  // namespace
