// UVWGenMayaPlace2dTexture: the placement's steps on single uv points, the whole transform over a
// base generator, float textures and motion samples, the per-thread cache, the shared noise, the
// shader texts, and a mesh rendered through the placement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/mapped_surface.h"
#include "core/shading/shader_source.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/texmaya/place2d.h"
#include "plugins/textures/texmaya/texmaya_test_kit.h"
#include "sdk/math/animated.h"
#include "sdk/params/animated_params.h"

namespace {

using namespace NUtils;
using namespace nyra_TexMaya;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::goldenText;
using texmaya_test::Node;
using texmaya_test::point;

// The sine is 1 and the cosine only nearly 0 in float, so the expected values of quarter turns are
// compared with a tolerance.
constexpr float kHalfPi = 1.57079632679f;

struct Placed {
  float u, v;
  bool valid;
};

// These defaults match the plugin's own parameters, so an empty {} in the case table means an
// untouched node.
struct Options {
  bool mirrorU = false, mirrorV = false, wrapU = true, wrapV = true, stagger = false;
};

// Runs placeUV on its own copies of u and v with both noise values at 0, so a result depends on
// nothing but the parameters and the options.
Placed place(const Place2dParams& p, float u, float v, Options o = {}) {
  bool valid = true;
  placeUV(p, Place2dFrame::from(p), o.mirrorU, o.mirrorV, o.wrapU, o.wrapV, o.stagger, 0.0f, 0.0f, u, v, valid);
  return {u, v, valid};
}

// Values that are not listed keep the Place2dParams defaults, which leave a point where it is.
Place2dParams with(std::initializer_list<std::pair<int, float>> values) {
  Place2dParams p;
  for (const auto& [k, x] : values) p[k] = x;
  return p;
}

// Each case changes as few values as possible from a placement that does nothing, so a failure
// points at one step of placeUV.
TEST(Place2d, PlacementSteps) {
  using P = Place2dParams;
  Options noWrapU;
  noWrapU.wrapU = false;
  Options stagger;
  stagger.stagger = true;
  Options mirrorV;
  mirrorV.mirrorV = true;
  Options mirrorU;
  mirrorU.mirrorU = true;
  struct Case {
    const char* what;
    Place2dParams p;
    float u, v;
    Options o;
    Placed want;
  };
  // The expected values follow by hand. Mirror u: 0.6 * 2 = 1.2 lies in an odd column and becomes
  // 1 - 1.2 + 2 = 1.8. Stagger: v = 0.75 * 2 = 1.5 is odd, so u = 0.25 + 0.5 = 0.75. Frame
  // translation is subtracted, giving u = 0.5 - 0.25 = 0.25 and v = 0.5 + 0.5 = 1. For a quarter
  // turn, (1, 0.5) lies 0.5 to the right of the centre and ends 0.5 above it.
  const Case cases[] = {
      {"defaults keep the point", P(), 3.7f, -2.2f, {}, {3.7f, -2.2f, true}},
      {"half coverage without wrap: inside", with({{P::coverageU, 0.5f}}), 0.4f, 0.5f, noWrapU, {0.8f, 0.5f, true}},
      {"half coverage without wrap: beyond", with({{P::coverageU, 0.5f}}), 0.6f, 0.5f, noWrapU, {1.2f, 0.5f, false}},
      {"half coverage with wrap takes the fraction", with({{P::coverageU, 0.5f}}), 1.3f, 0.5f, {}, {0.6f, 0.5f, true}},
      {"half coverage with wrap: beyond", with({{P::coverageU, 0.5f}}), 1.7f, 0.5f, {}, {1.4f, 0.5f, false}},
      {"double coverage with wrap is never invalid", with({{P::coverageU, 2.0f}}), 5.0f, 0.5f, {}, {2.5f, 0.5f, true}},
      {"double coverage without wrap", with({{P::coverageU, 2.0f}}), 5.0f, 0.5f, noWrapU, {2.5f, 0.5f, false}},
      {"stagger shifts odd rows", with({{P::repeatV, 2.0f}}), 0.25f, 0.75f, stagger, {0.75f, 1.5f, true}},
      {"stagger leaves even rows", with({{P::repeatV, 2.0f}}), 0.25f, 0.25f, stagger, {0.25f, 0.5f, true}},
      {"mirror in an odd row", with({{P::offsetV, 1.0f}}), 0.5f, 0.25f, mirrorV, {0.5f, 1.75f, true}},
      {"no mirror in an even row", P(), 0.5f, 0.25f, mirrorV, {0.5f, 0.25f, true}},
      {"mirror u in an odd column", with({{P::repeatU, 2.0f}}), 0.6f, 0.5f, mirrorU, {1.8f, 0.5f, true}},
      {"negative rows count from -2", P(), 0.5f, -0.25f, mirrorV, {0.5f, -0.75f, true}},
      {"frame rotation about the centre", with({{P::rotateFrame, kHalfPi}}), 1.0f, 0.5f, {}, {0.5f, 1.0f, true}},
      {"frame translation", with({{P::translateFrameU, 0.25f}, {P::translateFrameV, -0.5f}}), 0.5f, 0.5f, {},
       {0.25f, 1.0f, true}},
      {"repeat and offset", with({{P::repeatU, 3.0f}, {P::offsetU, 0.1f}}), 0.5f, 0.5f, {}, {1.6f, 0.5f, true}},
      {"uv rotation about the centre", with({{P::rotateUV, kHalfPi}}), 1.0f, 0.5f, {}, {0.5f, 1.0f, true}},
  };
  for (const Case& c : cases) {
    const Placed got = place(c.p, c.u, c.v, c.o);
    EXPECT_NEAR(got.u, c.want.u, 1e-5) << c.what;
    EXPECT_NEAR(got.v, c.want.v, 1e-5) << c.what;
    // u and v are checked for invalid points too, since placeUV goes on placing a point after it
    // has cleared the flag.
    EXPECT_EQ(got.valid, c.want.valid) << c.what;
  }
}

TEST(Place2d, LinearPartScalesAndRotatesTheColumns) {
  using P = Place2dParams;
  // Repeat multiplies and coverage divides: the u column is scaled by 2 and the v column by 1 /
  // 0.5 = 2, so both paths reach the same factor.
  const Place2dFrame f = Place2dFrame::from(with({{P::repeatU, 2.0f}, {P::coverageV, 0.5f}, {P::rotateUV, kHalfPi}}));
  // diag(2, 2) times the quarter turn (rows (0, 1), (-1, 0)).
  const float want[3][3] = {{0.0f, 2.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(f.D[r][c], want[r][c], 1e-6) << r << c;
}

// A base generator with a fixed transform that counts its calls.
struct BaseGenerator : PluginBase, UVWGenInterface {
  // Hands out the generator side for EXT_UVWGEN, which lets the object serve as the uvwgen input.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_UVWGEN ? static_cast<UVWGenInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Vector getUVW(const NyraContext&, bool& v) override {
    v = valid;
    return tm.offs;
  }
  Vector getUVWDerivs(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }
  Transform getUVWTransform(const NyraContext&, bool& v) override {
    // Counting only here is enough, because the placement asks its base for the transform and for
    // nothing else.
    ++calls;
    v = valid;
    return tm;
  }
  // The second row is scaled by 2 and the offsets all differ, so swapped rows or coordinates would
  // show in the results.
  Transform tm{Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
               Vector(0.25f, 0.75f, 0.5f)};
  bool valid = true;
  int calls = 0;
};

TEST(Place2d, TransformOverABaseGenerator) {
  BaseGenerator base;
  Node<UVWGenMayaPlace2dTexture> gen;
  gen.connect("uvwgen", &base).setFloat("repeat_u", 2.0f).setFloat("offset_v", 0.5f).begin();
  bool valid = false;
  // The number identifies the shading point: contexts with the same number meet the same cache
  // entry, and a new number forces a fresh evaluation.
  NyraContext rc = point(7);
  rc.dPdx = Vector(0.1f, 0.0f, 0.0f);
  // The negative step checks that the footprint is an extent without sign.
  rc.dPdy = Vector(0.0f, -0.1f, 0.0f);
  const Transform t = gen->getUVWTransform(rc, valid);
  EXPECT_TRUE(valid);
  // By hand: u = 0.25 * 2 = 0.5, v = 0.75 + 0.5 = 1.25, and w keeps the base's 0.5.
  EXPECT_NEAR(t.offs.x, 0.5f, 1e-6);
  EXPECT_NEAR(t.offs.y, 1.25f, 1e-6);
  EXPECT_NEAR(t.offs.z, 0.5f, 1e-6);
  // Rows of the base times D = diag(2, 1, 1).
  EXPECT_NEAR(t.m.f[0].x, 2.0f, 1e-6);
  EXPECT_NEAR(t.m.f[1].y, 2.0f, 1e-6);
  EXPECT_NEAR(t.m.f[1].x, 0.0f, 1e-6);
  // The footprint of the differentials through the matrix.
  const Vector size = gen->getUVWDerivs(rc, valid);
  // In x the placed matrix scales 0.1 by the repeat of 2; in y the base's own factor of 2 scales
  // the -0.1, so both extents are 0.2.
  EXPECT_NEAR(size.x, 0.2f, 1e-6);
  EXPECT_NEAR(size.y, 0.2f, 1e-6);
  // Cached per thread and shading point: the same hit asks the base once.
  EXPECT_EQ(base.calls, 1);
  gen->getUVWTransform(point(8), valid);
  EXPECT_EQ(base.calls, 2);

  // A base that is not valid passes through unplaced; a coverage of 0 is never valid.
  base.valid = false;
  // A new point number is needed here, as points 7 and 8 would still return their cached valid
  // results.
  const Transform passed = gen->getUVWTransform(point(9), valid);
  EXPECT_FALSE(valid);
  // The offset is the base's 0.25 and not 0.5, which shows that the repeat was not applied.
  EXPECT_EQ(passed.offs.x, 0.25f);
  base.valid = true;
  // A second node is used because its parameters must be set before begin.
  Node<UVWGenMayaPlace2dTexture> none;
  none.connect("uvwgen", &base).setFloat("coverage_v", 0.0f).begin();
  none->getUVWTransform(point(), valid);
  EXPECT_FALSE(valid);
}

TEST(Place2d, MappedChannelOfTheHit) {
  // Records the channel it is asked for; the initial -1 cannot be mistaken for either channel
  // expected below.
  struct Surface : PluginBase, MappedSurface {
    PluginInterface* newInterface(InterfaceID id) override {
      return id == EXT_MAPPED_SURFACE ? static_cast<MappedSurface*>(this) : PluginBase::newInterface(id);
    }
    void getUVWTransform(Transform& result, const NyraContext&, int c) override {
      channel = c;
      result = Transform(Matrix(1), Vector(0.5f, 0.5f, 0.0f));
    }
    int channel = -1;
  } surface;
  struct ChannelTex : PluginBase, TextureIntInterface {
    PluginInterface* newInterface(InterfaceID id) override {
      return id == EXT_TEXTURE_INT ? static_cast<TextureIntInterface*>(this) : PluginBase::newInterface(id);
    }
    PluginBase* getPlugin() override { return this; }
    int getTexInt(const NyraContext&) override { return 4; }
  } channelTex;
  NyraContext rc = point();
  // No uvwgen is connected in this test, so the placement turns to the surface found through the
  // hit's shade data.
  rc.isData.shadeData = &surface;
  bool valid = false;
  Node<UVWGenMayaPlace2dTexture> byNumber;
  byNumber.set("uvw_channel", 2).begin();
  byNumber->getUVWTransform(rc, valid);
  EXPECT_EQ(surface.channel, 2);
  Node<UVWGenMayaPlace2dTexture> byTexture;
  byTexture.set("uvw_channel", 2).connect("uvw_channel_tex", &channelTex).begin();
  // The same context reaches the surface a second time because each node has its own cache.
  byTexture->getUVWTransform(rc, valid);
  EXPECT_EQ(surface.channel, 4);
  // Neither a generator nor a mapped surface: the identity at the origin.
  const Transform t = byNumber->getUVWTransform(point(5), valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(t.offs.x, 0.0f);
  EXPECT_EQ(t.m.f[0].x, 1.0f);
}

TEST(Place2d, FloatTexturesAndMotionSamples) {
  BaseGenerator base;
  base.tm = Transform(Matrix(1), Vector(0.5f, 0.5f, 0.0f));
  // The texture's 2 replaces the constant repeat of 1, so u = 0.5 * 2 = 1.
  ConstFloatTex two(2.0f);
  Node<UVWGenMayaPlace2dTexture> textured;
  textured.connect("uvwgen", &base).connect("repeat_u_tex", &two).begin();
  bool valid = false;
  EXPECT_NEAR(textured->getUVWTransform(point(), valid).offs.x, 1.0f, 1e-6);

  // Three samples over the interval [0, 1]: the repeat animated from 1 to 3 wins over its texture,
  // the offset's texture stays (its constant does not move).
  Node<UVWGenMayaPlace2dTexture> animated;
  // Without this flag nsamples would be ignored and the animation would not be sampled.
  animated.renderer.sequence.motionBlur.on = true;
  animated.renderer.frame.frameStart = 0.0;
  animated.renderer.frame.frameEnd = 1.0;
  // The keys at 0 and 1 make the three samples 1, 2 and 3.
  AnimatedFloat repeat(true);
  repeat.SetValue(1.0f, 0.0);
  repeat.SetValue(3.0f, 1.0);
  animated.node.set(new DefAnimatedFloatParam("repeat_u", repeat));
  ConstFloatTex offset(0.25f);
  animated.connect("uvwgen", &base).connect("repeat_u_tex", &two).connect("offset_u_tex", &offset).set("nsamples", 3);
  animated.begin();
  EXPECT_EQ(animated->sampleCount(), 3);
  struct Case {
    double time;
    float u;
  };
  // At time 0.25 the position is 0.25 * 2 = 0.5 between the repeats 1 and 2, so the repeat is 1.5
  // and u = 0.75 + 0.25 = 1. If the texture's 2 had won, u would be 1.25 at all three times.
  for (const Case& c : {Case{0.0, 0.5f * 1.0f + 0.25f}, Case{0.25, 0.5f * 1.5f + 0.25f}, Case{1.0, 0.5f * 3.0f + 0.25f}}) {
    // Gives the points 1, 26 and 101, so a result cached for one time is not returned for another.
    NyraContext rc = point(int(c.time * 100) + 1);
    rc.timeFraction = c.time;
    EXPECT_NEAR(animated->getUVWTransform(rc, valid).offs.x, c.u, 1e-5) << c.time;
  }
  // Without motion blur one sample, whatever nsamples asks.
  Node<UVWGenMayaPlace2dTexture> still;
  still.connect("uvwgen", &base).set("nsamples", 3).begin();
  EXPECT_EQ(still->sampleCount(), 1);
}

TEST(Place2d, AHugeSampleCountIsRefused) {
  Node<UVWGenMayaPlace2dTexture> gen;
  gen.renderer.sequence.motionBlur.on = true;
  // Far above kMaxPlace2dSamples, so the count is refused before any sample memory is asked for.
  gen.set("nsamples", 2000000000).begin();
  EXPECT_EQ(gen->sampleCount(), 1);
  // This has to stop the test when it fails, since back() on an empty list is undefined.
  ASSERT_FALSE(gen.renderer.progress.lines.empty());
  EXPECT_NE(gen.renderer.progress.lines.back().find("motion-blur samples"), std::string::npos);
  bool valid = false;
  // The node must still work after the refusal; with no generator and no surface it places the
  // identity at the origin.
  gen->getUVWTransform(point(), valid);
  EXPECT_TRUE(valid);
}

TEST(Place2d, NoiseIsSharedAndMovesThePoint) {
  NyraTextureTest::RecordRenderer renderer;
  NyraTextureTest::Made<UVWGenMayaPlace2dTexture> a, b;
  BaseGenerator base;
  a.setPlugin("uvwgen", &base);
  a.setFloat("noise_u", 0.1f);
  a->renderBegin(&renderer);
  // Two nodes on one renderer take one reference each to the same noise object, hence the count of
  // 2 below.
  b->renderBegin(&renderer);
  auto* shared = static_cast<NoiseInterface*>(renderer.newInterface(EXT_COMMON_TEXTURE_NOISE));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->refCount, 2);
  // renderBegin alone leaves the base generator and the parameter values unset, so the frame has
  // to start before a transform is asked for.
  a->frameBegin(&renderer);
  bool valid = false;
  const float u = a->getUVWTransform(point(), valid).offs.x;
  EXPECT_NE(u, 0.25f);
  // The amount 0.1 times the factor 3 gives the 0.3, and the noise is read at the base point
  // scaled by 17, that is at (4.25, 12.75).
  EXPECT_NEAR(u, 0.25f + 0.3f * a->fractalNoise(17.0f * 0.25f, 17.0f * 0.75f, false), 1e-6);
  // The first renderEnd gives back one of two references, so the noise stays registered; it
  // disappears only with the second.
  a->renderEnd(&renderer);
  EXPECT_NE(renderer.newInterface(EXT_COMMON_TEXTURE_NOISE), nullptr);
  b->renderEnd(&renderer);
  EXPECT_EQ(renderer.newInterface(EXT_COMMON_TEXTURE_NOISE), nullptr);
}

TEST(Place2d, ShaderTexts) {
  Node<UVWGenMayaPlace2dTexture> gen;
  // Both values differ from the defaults of 1, so the descriptor text shows that the node's own
  // settings reach it.
  gen.set("wrap_v", 0).set("uvw_channel", 3).begin();
  OCLData data;
  ShaderSource descriptor;
  EXPECT_EQ(gen->getRTTexSource("parameters", "uvw", "MaterialDescriptor", descriptor, data), 1);
  EXPECT_EQ(descriptor.text(), goldenText(NYRA_TEXMAYA_GOLDEN_DIR, "place2d_descriptor.txt"));
  ShaderSource other;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(gen->getRTTexSource("uvw", "uvw", "Shade", other, data), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "UVWGenMayaPlace2dTexture: NO SOURCE IS GENERATED FOR MULTI-KERNEL MODE!\n");
  EXPECT_EQ(other.text(), goldenText(NYRA_TEXMAYA_GOLDEN_DIR, "place2d_other_kernel.txt"));
}

// The plane's uv (u 0..2 across, v 0..1 up) repeated twice each way, staggered and mirrored in u,
// as TexUVWGenToTexture shows it.
TEST(Place2d, APlaneThroughThePlacement) {
  const auto pixels =
      uvw_render::renderPlane({"nyra_TexMaya"}, "TexUVWGenToTexture", [&](const uvw_render::PlaneScene& s) {
        NyraPlugin* place = s.renderer.new_plugin("UVWGenMayaPlace2dTexture", L"/place");
        // An ASSERT inside the lambda leaves only the lambda, not the whole test.
        ASSERT_NE(place, nullptr);
        s.set(place, new DefRealParam("repeat_u", 2.0f));
        s.set(place, new DefRealParam("repeat_v", 2.0f));
        s.set(place, new DefIntParam("stagger", 1));
        s.set(place, new DefIntParam("mirror_u", 1));
        s.set(s.tex, new DefPluginParam("input", place));
      });
  // Guards the indexing below, which reads pixels by their position in the full image.
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  int judged = 0;
  uvw_render::forInnerPlanePixels([&](int x, int y, size_t i) {
    // The repeats bring u to 0..4 and v to 0..2. The expected colour is then worked out here
    // without placeUV, so an error there cannot hide itself.
    float u = 2.0f * uvw_render::planeU(x, y), v = 2.0f * uvw_render::planeV(x, y);
    // Keep away from the row and column borders, where a pixel's centre decides the side.
    if (std::fabs(v - std::round(v)) < 0.1f || std::fabs(u - std::round(u)) < 0.1f ||
        std::fabs(u + 0.5f - std::round(u + 0.5f)) < 0.1f)
      return;
    // fmod is enough to find odd tiles because the plane's coordinates are not negative. For u =
    // 1.2 and v = 1.3 the stagger gives 1.7, and the mirror turns it into 1 - 1.7 + 2 = 1.3.
    if (std::fmod(v, 2.0f) > 1.0f) u += 0.5f;
    if (std::fmod(u, 2.0f) > 1.0f) u = 1.0f - u + 2.0f * std::floor(u);
    EXPECT_NEAR(pixels[i].r, u, 2e-3) << x << "," << y;
    EXPECT_NEAR(pixels[i].g, v, 2e-3) << x << "," << y;
    ++judged;
  });
  // Keeps the test from passing with nothing compared, should the border filter reject nearly all
  // pixels.
  EXPECT_GT(judged, 100);
}

}  // namespace
