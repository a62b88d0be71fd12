// The uvw generator base: wrap, crop, coverage and mirror tiling, the pre-transform and its motion
// samples, the final transform and derivative scale, the per-thread map cache.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "plugins/geometry/meshbase/geomgen.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvwgen_base.h"

namespace NyraTextureTest {
namespace {

// A transform parameter whose offset moves along x with time: (x0 + vx t, 0, 0).
class MovingTransform : public DefParamBase {
 public:
  MovingTransform(const char* name, double x0, double vx) : DefParamBase(name), x0(x0), vx(vx) {}
  int getType(int, double) override { return paramtype_transform; }
  // The index is ignored and the offset is linear in time, so a test can read from u the time at
  // which the parameter was sampled.
  TraceTransform getTransform(int, double t) override {
    TraceTransform tm(Transform(1));
    tm.offs = TracePoint(x0 + vx * t, 0.0, 0.0);
    return tm;
  }
  double x0, vx;
};

// A transform texture answering a scale of 2.
struct DoublingTex : PluginBase, TextureTransformInterface {
  // The cast picks the transform-texture base of this object, whose address can differ from that
  // of the PluginBase part; other ids go to PluginBase.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_TRANSFORM ? static_cast<TextureTransformInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // The zero offset makes the result a plain doubling of the base point, easy to tell from a shift
  // by uvw_transform.
  Transform getTexTransform(const NyraContext&) override { return Transform(Matrix(1) * 2.0f, Vector(0.0f, 0.0f, 0.0f)); }
};

TEST(UVWGenBase, WrapCropCoverageAndMirror) {
  struct Case {
    const char* what;
    float x, coverage;
    int crop, wrap, wrapMode;
    float expected;
    bool valid;
  };
  const Case cases[] = {
      {"integer boundary: wrap", 2.25f, 1.0f, 0, 1, 1, 0.25f, true},
      {"integer boundary: wrap of a negative", -0.25f, 1.0f, 0, 1, 1, 0.75f, true},
      {"integer boundary: mirror tile going up", 1.25f, 1.0f, 0, 2, 1, 0.5f, true},
      {"integer boundary: mirror tile coming back", 1.75f, 1.0f, 0, 2, 1, 0.5f, true},
      {"integer boundary: no wrap", 2.25f, 1.0f, 0, 0, 1, 2.25f, true},
      {"integer boundary: crop", 1.5f, 1.0f, 1, 1, 1, 0.5f, false},
      {"integer boundary: crop keeps the inside", 0.5f, 1.0f, 1, 0, 1, 0.5f, true},
      {"integer boundary: coverage always wraps", 1.25f, 0.5f, 0, 0, 1, 0.5f, true},
      {"integer boundary: beyond the coverage", 0.75f, 0.5f, 0, 0, 1, 1.5f, false},
      {"coverage within 1e-6 of 1 counts as whole", 2.25f, 1.0000005f, 0, 0, 1, 2.25f, true},
      {"half boundary: wrap", 0.75f, 1.0f, 0, 1, 0, -0.25f, true},
      {"half boundary: no wrap", 0.75f, 1.0f, 0, 0, 0, 0.75f, true},
      {"half boundary: crop", 0.75f, 1.0f, 1, 1, 0, -0.25f, false},
      {"half boundary: coverage", 0.1f, 0.5f, 0, 0, 0, 0.7f, false},
      {"half boundary: coverage inside", -0.4f, 0.5f, 0, 0, 0, -0.3f, true},
  };
  for (const Case& c : cases) {
    // wrapCoordinate clears the flag but does not set it, so it has to start true.
    bool valid = true;
    EXPECT_NEAR(wrapCoordinate(c.x, c.coverage, c.crop, c.wrap, valid, c.wrapMode), c.expected, 1e-6) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
  }
  // Pairs of input and expected value. 3.0 is the peak of the period: 2 * 0.5 = 1, which is not
  // above 1 and so is not folded.
  const float mirrored[][2] = {{0.25f, 0.25f}, {1.5f, 0.5f}, {2.25f, 0.25f}, {-0.25f, 0.25f}, {3.0f, 1.0f}};
  for (const auto& m : mirrored) EXPECT_NEAR(mirrorCoordinate(m[0]), m[1], 1e-6) << m[0];
}

// Each case places one stage of computeTransform by an input whose result would differ if the
// order changed. In the mirror case, w = 1.5 is first wrapped to -0.5 and then folded to 0.5.
TEST(UVWGenBase, TheMapAroundTheBaseFrame) {
  RecordRenderer renderer;
  DoublingTex doubling;
  struct Case {
    const char* what;
    std::function<void(Made<WorldGenerator>&)> setup;
    TracePoint point;
    Vector uvw;
    bool valid;
  };
  const Case cases[] = {
      {"the base frame alone", [](Made<WorldGenerator>&) {}, TracePoint(0.25, 0.5, 3.0), Vector(0.25f, 0.5f, 3.0f), true},
      {"uvw_transform before the wrap",
       [](Made<WorldGenerator>& g) {
         // The shift takes u to 1.25, which wraps to 0.25; applied after the wrap it would leave
         // 1.25.
         g.set(new MovingTransform("uvw_transform", 1.0, 0.0));
         g.setInt("wrap_u", 1);
         g.setInt("wrap_mode", 1);
       },
       TracePoint(0.25, 0.5, 0.0), Vector(0.25f, 0.5f, 0.0f), true},
      {"tex_transform after the wrap",
       [](Made<WorldGenerator>& g) {
         // Here 2.25 wraps to 0.25 first and then moves to 1.25; applied before the wrap, the
         // shift would be lost and u would be 0.25.
         g.set(new DefTransformParam("tex_transform", Transform(Matrix(1), Vector(1.0f, 0.0f, 0.0f))));
         g.setInt("wrap_u", 1);
         g.setInt("wrap_mode", 1);
       },
       TracePoint(2.25, 0.5, 0.0), Vector(1.25f, 0.5f, 0.0f), true},
      {"crop in v", [](Made<WorldGenerator>& g) { g.setInt("crop_v", 1); }, TracePoint(0.0, 0.75, 0.0),
       Vector(0.0f, 0.75f, 0.0f), false},
      {"mirror on the half boundary after the final transform",
       [](Made<WorldGenerator>& g) { g.setInt("wrap_w", 2); }, TracePoint(0.0, 0.0, 1.5), Vector(0.0f, 0.0f, 0.5f),
       true},
      {"a transform texture in place of uvw_transform",
       [&](Made<WorldGenerator>& g) {
         g.setPlugin("uvw_transform_tex", &doubling);
         // Set as well to show that it is ignored: if it took part, u would be shifted by 5 or
         // more instead of being 0.2.
         g.set(new MovingTransform("uvw_transform", 5.0, 0.0));
       },
       TracePoint(0.1, 0.2, 0.3), Vector(0.2f, 0.4f, 0.6f), true},
  };
  for (const Case& c : cases) {
    Made<WorldGenerator> g;
    c.setup(g);
    g->renderBegin(&renderer);
    // Parameters have to be set before this call, which copies the bound members into uvwTex.
    g->frameBegin(&renderer);
    NyraContext rc;
    rc.point = c.point;
    // With the point on its reference the matrix contributes nothing, and the result is the map's
    // offset alone.
    rc.refPoint = c.point;
    // Key 0 marks an empty cache entry, so a stamp has to be nonzero for the map to be found
    // again.
    rc.hitStamp = 5;
    // Starts as the opposite of the expected value, so the check fails unless getUVW writes the
    // flag.
    bool valid = !c.valid;
    const Vector uvw = g->getUVW(rc, valid);
    EXPECT_NEAR(uvw.x, c.uvw.x, 1e-6) << c.what;
    EXPECT_NEAR(uvw.y, c.uvw.y, 1e-6) << c.what;
    EXPECT_NEAR(uvw.z, c.uvw.z, 1e-6) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
    const Vector out = static_cast<TextureVectorInterface*>(g->getParameterList()->getOutputParam("uvw_coords"))->getTexVector(rc);
    // Exact equality holds because both routes apply the same map to the same point through
    // mapPoint.
    EXPECT_EQ(out.x, uvw.x) << c.what;
    g->frameEnd(&renderer);
    g->renderEnd(&renderer);
  }
}

TEST(UVWGenBase, PointsRelativeToTheReferenceFootprintAndScale) {
  RecordRenderer renderer;
  Made<WorldGenerator> g;
  g.setFloat("duvw_scale", 2.0f);
  g->renderBegin(&renderer);
  g->frameBegin(&renderer);
  NyraContext rc;
  rc.refPoint = TracePoint(1.0, 1.0, 1.0);
  // The step from the reference point is (0.5, 0, -1), so scale 2 moves u by 1 and w by -2.
  rc.point = TracePoint(1.5, 1.0, 0.0);
  rc.dPdx = Vector(0.1f, -0.2f, 0.0f);
  rc.dPdy = Vector(-0.3f, 0.1f, 0.05f);
  bool valid = false;
  // The offset is the hit point; the matrix, scaled by 2, maps point - refPoint.
  const Vector uvw = g->getUVW(rc, valid);
  EXPECT_TRUE(valid);
  EXPECT_NEAR(uvw.x, 1.5f + 2.0f * 0.5f, 1e-6);
  EXPECT_NEAR(uvw.z, 0.0f - 2.0f * 1.0f, 1e-6);
  // The scaled steps in u are 0.2 and -0.6, an extent of 0.8. In w they are 0 and 0.1, an extent
  // of 0.1.
  const Vector f = g->getUVWDerivs(rc, valid);
  EXPECT_NEAR(f.x, 2.0f * (0.1f + 0.3f), 1e-6);
  EXPECT_NEAR(f.y, 2.0f * (0.1f + 0.2f), 1e-6);
  EXPECT_NEAR(f.z, 2.0f * 0.05f, 1e-6);
  EXPECT_EQ(g->queryMapChannel(0, nullptr, 0, 0.0f), 0);
  Vector lo, hi;
  g->uvwTex.getTexVectorBounds(lo, hi);
  EXPECT_EQ(lo.x, -1e18f);
  EXPECT_EQ(hi.z, 1e18f);
  EXPECT_EQ(g->uvwTex.getPlugin(), nullptr);
  g->renderEnd(&renderer);
}

TEST(UVWGenBase, TheMapIsCachedPerSlotAndStamp) {
  RecordRenderer renderer;
  Made<WorldGenerator> g;
  NyraContext rc;
  rc.hitStamp = 9;
  bool valid = true;
  // Before the first render begin there is no base source: invalid, nothing asked.
  g->getUVWTransform(rc, valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(g->calls, 0);
  g->renderBegin(&renderer);
  g->frameBegin(&renderer);
  // The three queries ask for the same slot and stamp, so only the first one reaches the base map.
  g->getUVWTransform(rc, valid);
  g->getUVW(rc, valid);
  g->getUVWDerivs(rc, valid);
  EXPECT_EQ(g->calls, 1);
  // A new stamp in the same slot misses, and the new map replaces the old entry.
  rc.hitStamp = 10;
  g->getUVW(rc, valid);
  EXPECT_EQ(g->calls, 2);
  // An invalid base frame is cached as invalid.
  g->baseValid = false;
  rc.hitStamp = 11;
  g->getUVW(rc, valid);
  g->getUVW(rc, valid);
  // The second query is a cache hit, so this also shows that the stored flag is handed back.
  EXPECT_FALSE(valid);
  EXPECT_EQ(g->calls, 3);
  // The stamp stays 11; the further call below comes from frameBegin clearing the keys.
  g->frameBegin(&renderer);
  g->getUVW(rc, valid);
  EXPECT_EQ(g->calls, 4);
  g->renderEnd(&renderer);
}

// As the offset is 4 times the time, u names the time used: 5 is the frame time 1.25, and 4, 6 and
// 8 are the samples at 1, 1.5 and 2. A fraction of 0.99 gives floor(2.97) = 2, the last sample;
// 1.5 gives 4, which is clamped to 2. With two samples, 0.6 gives floor(1.2) = 1, the end of the
// interval.
TEST(UVWGenBase, MotionSamplesOfTheInitialTransform) {
  struct Case {
    const char* what;
    bool motionBlur;
    int nsamples, geomSamples;
    int sampleCount;
    double time;
    float u;
  };
  // uvw_transform moves x by 4 per frame time; the frame's interval is 1 .. 2 around t = 1.25.
  const Case cases[] = {
      {"no motion blur: the frame time", false, 5, 2, 1, 0.9, 5.0f},
      {"three samples: the first", true, 3, 2, 3, 0.1, 4.0f},
      {"three samples: the middle", true, 3, 2, 3, 0.5, 6.0f},
      {"three samples: the last", true, 3, 2, 3, 0.99, 8.0f},
      {"three samples: past the end", true, 3, 2, 3, 1.5, 8.0f},
      {"the geometry samples for nsamples 0", true, 0, 2, 2, 0.6, 8.0f},
      {"a count below 1 counts as 1", true, -4, 0, 1, 0.5, 5.0f},
  };
  for (const Case& c : cases) {
    RecordRenderer renderer;
    renderer.sequence.motionBlur.on = c.motionBlur;
    renderer.sequence.motionBlur.geom_samples = c.geomSamples;
    renderer.frame.t = 1.25;
    renderer.frame.frameStart = 1.0;
    renderer.frame.frameEnd = 2.0;
    Made<WorldGenerator> g;
    g.setInt("nsamples", c.nsamples);
    g.set(new MovingTransform("uvw_transform", 0.0, 4.0));
    g->renderBegin(&renderer);
    g->frameBegin(&renderer);
    // Read before frameEnd, together with u: the count alone would not show which sample is
    // picked.
    EXPECT_EQ(g->uvwTex.sampleCount, c.sampleCount) << c.what;
    NyraContext rc;
    rc.timeFraction = c.time;
    bool valid = false;
    EXPECT_NEAR(g->getUVW(rc, valid).x, c.u, 1e-6) << c.what;
    g->frameEnd(&renderer);
    // Samples left over would take precedence over the single transform of a later frame without
    // motion blur.
    EXPECT_TRUE(g->uvwTex.samples.empty()) << c.what;
    g->renderEnd(&renderer);
  }

  // The frame's scene offset leaves the samples as the parameter gives them: the transform maps the
  // base transform's points, which a generator in world space gives with the offset added back.
  NyraFrameData frame;
  frame.reset();
  frame.t = 1.0;
  frame.frameStart = 0.0;
  frame.frameEnd = 1.0;
  // Nonzero on each axis, so an offset added or subtracted by mistake would show in x and z below.
  frame.sceneOffset = TracePoint(1.0, 2.0, 3.0);
  MovingTransform moving("uvw_transform", 0.0, 4.0);
  UVWTex tex;
  tex.setupTransformSamples(frame, &moving, 1);
  EXPECT_EQ(tex.uvwTransform.offs.x, 4.0);
  EXPECT_EQ(tex.uvwTransform.offs.z, 0.0);
  // Two samples fall on the ends of the interval, times 0 and 1, hence the offsets 0 and 4.
  tex.setupTransformSamples(frame, &moving, 2);
  ASSERT_EQ(tex.samples.size(), 2u);
  EXPECT_EQ(tex.samples[0].offs.x, 0.0f);
  EXPECT_EQ(tex.samples[1].offs.x, 4.0f);
  EXPECT_EQ(tex.samples[1].offs.y, 0.0f);
  // Done by hand because no frameEnd runs here and the call without a parameter leaves samples as
  // they are.
  tex.samples.clear();
  // Without a parameter the count does not matter: the transform becomes the identity and no
  // samples are made.
  tex.setupTransformSamples(frame, nullptr, 3);
  EXPECT_EQ(tex.uvwTransform.offs.x, 0.0);
  EXPECT_TRUE(tex.samples.empty());
}

}  // namespace
}  // namespace NyraTextureTest
