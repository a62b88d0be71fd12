// The bump module: bump vectors per map type on filled contexts, how the sampler wraps its base,
// the restored context and the "Bump Normal" value.
#include "plugins/materials/bump/bump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/shading/channels.h"

using namespace NUtils;

namespace {

// Returns the same values at every point, so expected bumps can be worked out by hand. One object
// can stand in for the colour and the float texture. The default colour decodes to (0, 0, 1), the
// flat normal.
struct ConstTexture : PluginBase, TextureInterface, TextureFloatInterface {
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return AColor(color, 1.0f); }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(color, 1.0f); }
  Vector getColorBumpGradient(const NyraContext&) override { return gradient; }
  float getTexFloat(const NyraContext&) override { return value; }
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = value; }
  Vector getFloatBumpGradient(const NyraContext&) override { return gradient; }
  Color color{0.5f, 0.5f, 1.0f};
  float value = 0.0f;
  Vector gradient{0.0f, 0.0f, 0.0f};
};

struct FixedUVWGen : PluginBase, UVWGenInterface {
  // tangentBump reaches the generator through a PluginBase pointer and this call, so the interface
  // has to be answered here.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_UVWGEN) return static_cast<UVWGenInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Vector getUVW(const NyraContext&, bool& valid) override {
    valid = false;
    return Vector(0.0f, 0.0f, 0.0f);
  }
  Vector getUVWDerivs(const NyraContext&, bool& valid) override {
    valid = false;
    return Vector(0.0f, 0.0f, 0.0f);
  }
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override {
    // Records the flags during the call, since computeBump has already restored them when the test
    // can look.
    seenFlags = rc.rayFlags;
    valid = true;
    Transform t;
    t.m = m;
    t.offs = Vector(0.0f, 0.0f, 0.0f);
    return t;
  }
  Matrix m{Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
  int seenFlags = 0;
};

void expectVector(const Vector& a, const Vector& b, float tol = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Takes doubles so the tables can mix integers and float expressions without casts.
Vector V(double x, double y, double z) { return Vector(float(x), float(y), float(z)); }

// A ready hit on a plane facing +z, seen from straight above. p.texColor points at this object's
// own tex, so a copied Point would still read the first one's texture; cases therefore receive it
// by reference.
struct Point {
  ConstTexture tex;
  FixedUVWGen uvw;
  BumpParams p;
  NyraContext rc;
  Point() {
    p.mult = 1.0f;
    p.texColor = &tex;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.dir = rc.viewDir = Vector(0.0f, 0.0f, -1.0f);
  }
};

TEST(BumpModule, BumpVectorsByMapType) {
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* what;
    std::function<void(Point&)> setup;
    // The expected return value of computeBump; at 0 the two vectors are not compared.
    int applies;
    Vector B;
    Vector O;
  } const cases[] = {
      {"world normal map of (0.5, 0.5, 1) on +Z: no bump", [](Point& t) { t.p.mapType = 4; }, 1, V(0, 0, 0),
       V(0, 0, 0)},
      {"world normal map tilted 45 degrees, twice", [](Point& t) {
         t.p.mapType = 4;
         t.p.mult = 2.0f;
         // Decodes to (1, 0, 1), which normalizes to (s, 0, s); less the normal (0, 0, 1) and
         // doubled this is (2s, 0, 2s - 2).
         t.tex.color = Color(1.0f, 0.5f, 1.0f);
       },
       1, V(2 * s, 0, 2 * s - 2), V(0, 0, 0)},
      {"tangent map without a uvw generator adds the decoded colour as it is", [](Point& t) {
         t.p.mapType = 1;
         // The multiplier must have no effect: 2 * 0.75 - 1 = 0.5 is expected, not 1.5.
         t.p.mult = 3.0f;
         t.tex.color = Color(0.75f, 0.5f, 1.0f);
       },
       1, V(0.5f, 0, 1), V(0, 0, 0)},
      {"tangent map over an identity uvw transform", [](Point& t) {
         t.p.mapType = 1;
         t.p.normalUVWGen = &t.uvw;
         t.tex.color = Color(1.0f, 0.5f, 1.0f);
       },
       1, V(s, 0, s - 1), V(0, 0, 0)},
      {"a singular uvw transform gives no bump", [](Point& t) {
         t.p.mapType = 1;
         t.p.normalUVWGen = &t.uvw;
         // The second column is twice the first, so the determinant is 0 and no inverse exists.
         t.uvw.m = Matrix(V(1, 0, 0), V(2, 0, 0), V(0, 0, 1));
         t.tex.color = Color(1.0f, 0.5f, 1.0f);
       },
       1, V(0, 0, 0), V(0, 0, 0)},
      {"maya-compatible tangent map on a back-side hit flips the frame's third axis and the bump",
       [](Point& t) {
         t.p.mapType = 1;
         t.p.mayaCompatible = 1;
         t.p.normalUVWGen = &t.uvw;
         // The frame's third axis becomes (0, 0, -1), giving (s, 0, 1 - s), and the back side then
         // negates the whole vector to (-s, 0, s - 1).
         t.rc.backSide = 1;
         t.tex.color = Color(1.0f, 0.5f, 1.0f);
       },
       1, V(-s, 0, s - 1), V(0, 0, 0)},
      {"camera-space map turned by the camera rotation", [](Point& t) {
         t.p.mapType = 3;
         t.p.cameraRotation = Matrix(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1));  // +90 degrees about z
         // Decodes to (1, 0, 0), which the rotation turns into its first column (0, 1, 0); less
         // the normal this is (0, 1, -1).
         t.tex.color = Color(1.0f, 0.5f, 0.5f);
       },
       1, V(0, 1, -1), V(0, 0, 0)},
      {"explicit normal: the colour itself", [](Point& t) {
         t.p.mapType = 6;
         // Zero would erase a scaled bump, so the unchanged colour proves that this type ignores
         // the multiplier.
         t.p.mult = 0.0f;
         t.tex.color = Color(0.2f, 0.4f, 0.6f);
       },
       1, V(0.2f, 0.4f, 0.6f), V(0, 0, 0)},
      {"texture bump output scaled", [](Point& t) {
         t.p.mapType = 5;
         t.p.mult = 0.5f;
         t.tex.gradient = V(0.2f, -0.4f, 0.0f);
       },
       1, V(0.1f, -0.2f, 0), V(0, 0, 0)},
      {"height map with bump_shadows: the point moves back along the ray", [](Point& t) {
         t.p.texColor = nullptr;
         t.p.texFloat = &t.tex;
         t.p.bumpShadows = 1;
         t.p.mult = 2.0f;
         // The offset length is 2 * 0.25 = 0.5, against the direction (0, 0, -1), hence +z.
         t.tex.value = 0.25f;
       },
       1, V(0, 0, 0), V(0, 0, 0.5f)},
      {"height map with bump_shadows and a negative value: offset clamped to 0", [](Point& t) {
         t.p.texColor = nullptr;
         t.p.texFloat = &t.tex;
         t.p.bumpShadows = 1;
         t.tex.value = -0.5f;
       },
       1, V(0, 0, 0), V(0, 0, 0)},
      {"normal map with only a float texture: no bump", [](Point& t) {
         t.p.mapType = 4;
         t.p.texColor = nullptr;
         t.p.texFloat = &t.tex;
       },
       0, V(0, 0, 0), V(0, 0, 0)},
      {"object-space map without an object shade instance: no bump", [](Point& t) { t.p.mapType = 2; }, 0,
       V(0, 0, 0), V(0, 0, 0)},
      {"a shadow ray without compute_bump_for_shadows: no bump", [](Point& t) {
         t.p.mapType = 4;
         t.p.computeBumpForShadows = 0;
         t.rc.rayFlags = rayFlagShadow;
       },
       0, V(0, 0, 0), V(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point t;
    c.setup(t);
    // B starts with a value no case expects, so a type that returns 1 without writing it fails. O
    // starts at zero because the gradient type does not write it.
    Vector B = V(9, 9, 9), O = V(0, 0, 0);
    const int flags = t.rc.rayFlags;
    ASSERT_EQ(computeBump(t.p, t.rc, B, O), c.applies);
    EXPECT_EQ(t.rc.rayFlags, flags);
    if (!c.applies) continue;
    expectVector(B, c.B, 1e-5f);
    expectVector(O, c.O);
  }
  // The uvw generator is asked with bit 31 of the ray flags set.
  Point t;
  t.p.mapType = 1;
  t.p.normalUVWGen = &t.uvw;
  Vector B, O;
  computeBump(t.p, t.rc, B, O);
  // Compares with 0 rather than testing for a positive value, as bit 31 alone is a negative int.
  EXPECT_NE(t.uvw.seenFlags & int(0x80000000u), 0);
}

// A base BSDF whose sampler records the normal it was made and traced with.
struct RecordingBase : BSDFInterface {
  // One sampler is shared by all calls, so its records describe the latest creation and trace
  // only.
  struct Sampler : BRDFSampler, BSDFSampler {
    Color getDiffuseColor(Color& m) override { return m; }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
    void traceForward(NyraContext& rc, int) override {
      tracedNormal = rc.normal;
      tracedPoint = rc.point;
    }
    // Only the front has a BRDF, which lets the test see how the wrapper treats a side without
    // one.
    BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
    Vector madeNormal, tracedNormal;
    TracePoint tracedPoint{0, 0, 0};
  } sampler;
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext& rc, int) override {
    sampler.madeNormal = rc.normal;
    ++made;
    return &sampler;
  }
  void deleteBSDF(const NyraContext&, BSDFSampler* s) override {
    // Counts only the base's own sampler, so handing a wrapper to the base by mistake would leave
    // deleted behind made.
    if (s == &sampler) ++deleted;
  }
  int made = 0, deleted = 0;
};

// Comparing bits is stricter than comparing floats, where 0 and -0 are equal. The copy through
// memcpy avoids reading a float through an integer pointer.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(BumpModule, SamplerWrapsTheBaseAndRestoresTheContext) {
  RecordingBase base;
  BumpPools pools;
  // Initializes the pools directly, because size would need a renderer to ask for the thread
  // count.
  ASSERT_TRUE(pools.pools.init(1));
  {
    SCOPED_TRACE("height and gradient types with multiplier 0 hand out the base's own sampler");
    // These are the two types for which bumpApplies looks at the multiplier.
    for (int type : {0, 5}) {
      Point t;
      t.p.base = &base;
      t.p.mapType = type;
      t.p.mult = 0.0f;
      BSDFSampler* s = pools.newBSDF(t.p, t.rc, 0);
      // The sampler has two base classes, so the cast is needed to compare the pointer of the same
      // base.
      EXPECT_EQ(s, static_cast<BSDFSampler*>(&base.sampler));
      pools.deleteBSDF(t.p, t.rc, s);
      EXPECT_EQ(base.deleted, base.made);
    }
  }
  {
    SCOPED_TRACE("a bumped height map: made and traced with the bumped normal and point, both restored");
    Point t;
    t.p.base = &base;
    t.p.texColor = nullptr;
    t.p.texFloat = &t.tex;
    t.p.bumpShadows = 1;
    t.tex.value = 0.5f;
    t.p.mapType = 4;  // a world normal map tilted towards +x instead of a height map (no gradient here)
    // Brings back the colour texture that was cleared above, since map type 4 gives no bump
    // without one; the float texture then goes unread.
    t.p.texColor = &t.tex;
    t.tex.color = Color(1.0f, 0.5f, 1.0f);
    // A unit normal whose components have no exact float form, so a restore by arithmetic instead
    // of by copy could show up in the bits.
    t.rc.normal = Vector(0.1f, 0.2f, 0.97467943f);
    t.rc.point = TracePoint(0.1, 0.2, 0.3);
    const Vector n0 = t.rc.normal;
    BSDFSampler* s = pools.newBSDF(t.p, t.rc, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s, static_cast<BSDFSampler*>(&base.sampler));
    // With multiplier 1 the bumped normal is the map's own, with x near 0.707; the unbumped x is
    // 0.1.
    EXPECT_GT(base.sampler.madeNormal.x, 0.3f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(t.rc.normal[i]), bitsOf(n0[i]));
    BRDFSampler* b = s->getBRDF(bsdfSideFront);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(s->getBRDF(bsdfSideBack), nullptr);
    // The back-side query above left the wrapper without a base BRDF, so the front is selected
    // again before b is used.
    s->getBRDF(bsdfSideFront);
    b->traceForward(t.rc, 1);
    // The trace repeats the bump from the restored normal and must arrive at the normal the
    // sampler was made with.
    expectVector(base.sampler.tracedNormal, base.sampler.madeNormal);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(t.rc.normal[i]), bitsOf(n0[i]));
    EXPECT_EQ(t.rc.point.x, 0.1);
    EXPECT_EQ(t.rc.point.z, 0.3);
    pools.deleteBSDF(t.p, t.rc, s);
    EXPECT_EQ(base.deleted, base.made);
  }
  {
    SCOPED_TRACE("a height map's offset moves the point during the trace only");
    Point t;
    t.p.base = &base;
    t.p.texColor = nullptr;
    t.p.texFloat = &t.tex;
    t.p.bumpShadows = 1;
    t.p.mult = 2.0f;
    t.tex.value = 0.25f;
    t.rc.point = TracePoint(1.0, 2.0, 3.0);
    BSDFSampler* s = pools.newBSDF(t.p, t.rc, 0);
    ASSERT_NE(s, nullptr);
    s->getBRDF(bsdfSideFront)->traceForward(t.rc, 1);
    // The side has not changed since creation, so the offset 2 * 0.25 = 0.5 is added: 3.0 + 0.5 =
    // 3.5.
    EXPECT_NEAR(base.sampler.tracedPoint.z, 3.5, 1e-9);
    EXPECT_EQ(t.rc.point.z, 3.0);
    pools.deleteBSDF(t.p, t.rc, s);
  }
  // From here on no thread has a pool, which the next block depends on.
  pools.free();
  {
    SCOPED_TRACE("without pools the base sampler goes back to the base");
    Point t;
    t.p.base = &base;
    // A normal map needs a wrapper whatever the multiplier, so this cannot take the path that
    // returns the base's own sampler.
    t.p.mapType = 4;
    const int deleted = base.deleted;
    EXPECT_EQ(pools.newBSDF(t.p, t.rc, 0), nullptr);
    // Counts from a saved value, as base has already served the blocks above.
    EXPECT_EQ(base.deleted, deleted + 1);
  }
}

TEST(BumpModule, ScreenSpaceNormal) {
  NyraContext rc;
  rc.dir = Vector(0.0f, 0.0f, -1.0f);
  expectVector(screenSpaceNormal(rc, Vector(0.0f, 0.0f, 1.0f)), Vector(0.0f, 0.0f, 1.0f));  // no differentials
  // The steps differ in length on purpose: the axes are normalized, so only their directions
  // count.
  rc.dPdx = Vector(0.01f, 0.0f, 0.0f);
  rc.dPdy = Vector(0.0f, 0.02f, 0.0f);
  // N points straight against the ray, so -N is the ray direction itself and has the coordinates
  // (0, 0, 1).
  expectVector(screenSpaceNormal(rc, Vector(0.0f, 0.0f, 1.0f)), Vector(0.0f, 0.0f, 1.0f));
  const float s = std::sqrt(0.5f);
  // N in the frame of the differentials and the ray, negated: N = 0 X + s Y - s D.
  expectVector(screenSpaceNormal(rc, Vector(0.0f, s, s)), Vector(0.0f, -s, s), 1e-6f);
  rc.dPdy = Vector(0.03f, 0.0f, 0.0f);  // both along x: degenerate
  expectVector(screenSpaceNormal(rc, Vector(0.0f, s, s)), Vector(0.0f, 0.0f, 1.0f));
}

}  // namespace
