// The mirror sampler: what it traces, the depth limit with its exit colour, the depth rules, the
// back side, the cutoff, the caustics multiplier and the dim distance.
#include "plugins/materials/brdfbases/mirror.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/render_channels.h"
#include "core/shading/services.h"

using namespace NUtils;

namespace {

// Sine and cosine of 45 degrees, which make the view direction a unit vector.
const float s45 = std::sqrt(0.5f);

// A front hit on a surface facing +z, seen from above at 45 degrees. The reflection colour is the
// colour times one minus the transparency: 0.8 x 0.5 = 0.4 in red.
struct Point {
  ShadingServices services;
  NyraContext rc;
  ReflectiveInputs in;
  Point() {
    // The context refers to this object's own services, so a test may change p.services after
    // construction and init still sees it.
    rc.init(&services, 0);
    rc.viewDir = rc.dir = Vector(s45, 0.0f, -s45);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.hasHit = true;
    in.color = Color(0.8f, 0.6f, 0.4f);
    in.transparency = Color(0.5f, 0.5f, 0.5f);
    in.exitColor = Color(0.5f, 1.0f, 0.0f);
  }
};

TEST(MirrorBRDF, WhatIsTracedAndWhatPasses) {
  // The material's traceDepth competes with the renderer's limitDepth and maxDepth. A ray is
  // traced only while the chosen limit is above rayLevel: at level 2 a limit of 2 stops it and a
  // limit of 3 lets it through.
  struct Case {
    const char* what;
    int traceDepth, limitDepth, maxDepth, rayLevel;
    int backSide, backSideOn;
    float cutoff;
    Color weight;
    bool traces;
    Color transparency;
  };
  const Color half(0.5f, 0.5f, 0.5f), white(1, 1, 1);
  // The reflection colour is (0.4, 0.3, 0.2): its mean 0.3.
  const Case cases[] = {
      {"traced", -1, 0, 5, 0, 0, 0, 0.01f, white, true, half},
      {"-1 uses the global depth", -1, 0, 2, 2, 0, 0, 0.01f, white, false, half},
      {"its own depth", 3, 0, 2, 2, 0, 0, 0.01f, white, true, half},
      {"the global override wins", 3, 1, 2, 2, 0, 0, 0.01f, white, false, half},
      {"a back-side hit without back_side passes everything", -1, 0, 5, 0, 1, 0, 0.01f, white, false, white},
      {"back_side on reflects it", -1, 0, 5, 0, 1, 1, 0.01f, white, true, half},
      // The weighted mean (0.4, 0.3, 0.2) x 0.5 is 0.15.
      {"a weighted mean at the cutoff traces nothing", -1, 0, 5, 0, 0, 0, 0.15f, Color(0.5f, 0.5f, 0.5f), false, half},
      {"just below it traces", -1, 0, 5, 0, 0, 0, 0.1499f, Color(0.5f, 0.5f, 0.5f), true, half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point p;
    p.in.traceDepth = c.traceDepth;
    p.services.mtl.limitDepth = c.limitDepth;
    p.services.mtl.maxDepth = c.maxDepth;
    p.rc.rayLevel = c.rayLevel;
    p.rc.backSide = c.backSide;
    p.in.backSide = c.backSideOn;
    p.in.cutoff = c.cutoff;
    p.rc.rayWeight = c.weight;
    MirrorBRDF s;
    // init copies the parameters into the sampler, so it has to follow all the changes to the
    // point.
    s.init(p.rc, p.in, 0);
    EXPECT_NEAR(s.reflectionColor.r, 0.4f, 1e-6f);
    EXPECT_EQ(s.noTrace, c.traces ? 0 : 1);
    // Hitting the depth limit or the cutoff leaves the transparency at one half; only the hidden
    // back side turns it white.
    EXPECT_EQ(s.getTransparency(p.rc), c.transparency);
    int id = 0;
    NyraContext* child = s.getNewContext(p.rc, id, 1);
    EXPECT_EQ(child != nullptr, c.traces);
    if (child) {
      EXPECT_EQ(child->rayFlags, 0x8002);
      // The reflection colour travels as the child's filter, so the traced light is tinted through
      // the context and not by setupContext, whose weight is plain 1.
      EXPECT_EQ(child->filter, s.reflectionColor);
      EXPECT_EQ(child->rayLevel, c.rayLevel + 1);
      EXPECT_EQ(s.setupContext(p.rc, *child, 0.5f, 1), 1.0f);
      // Reflecting (s45, 0, -s45) about +z flips only the z component.
      EXPECT_NEAR(child->dir.x, s45, 1e-6f);
      EXPECT_NEAR(child->dir.z, s45, 1e-6f);
      // The dim distance is off in these cases, so the ray has no real end.
      EXPECT_EQ(child->tmax, 1e18);
      // The test asks for the child itself instead of going through traceForward, so it must give
      // it back itself.
      child->releaseContext();
    }
    // The light for the layers below passes through the transparency; no direct light reflects.
    Color light(1, 1, 1), orig(1, 1, 1);
    // eval filters both light colours in place; starting from white, they end as the transparency
    // itself.
    EXPECT_EQ(s.eval(p.rc, Vector(0.0f, 0.0f, 1.0f), light, orig, 1.0f, 2), Color(0, 0, 0));
    EXPECT_EQ(light, c.transparency);
    EXPECT_EQ(orig, c.transparency);
  }
}

TEST(MirrorBRDF, AtTheDepthLimitTheExitColourAndNoRay) {
  Point p;
  p.services.mtl.maxDepth = 2;
  // Level 2 is not below the limit of 2, so traceForward takes the exit colour branch and never
  // asks for a child.
  p.rc.rayLevel = 2;
  MirrorBRDF s;
  s.init(p.rc, p.in, 0);
  s.traceForward(p.rc, 1);
  // (0.4, 0.3, 0.2) x (0.5, 1, 0).
  EXPECT_NEAR(p.rc.result.color.r, 0.2f, 1e-6f);
  EXPECT_NEAR(p.rc.result.color.g, 0.3f, 1e-6f);
  EXPECT_EQ(p.rc.result.color.b, 0.0f);
  EXPECT_EQ(p.rc.result.transparency, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(p.rc.result.alpha, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(p.rc.result.alphaTransparency, Color(0.5f, 0.5f, 0.5f));
  // Not traced at all: nothing is written.
  Point q;
  // This point is at level 0, so it is the switch and not the depth that stops the ray. The
  // sampler is reused on purpose: init overwrites every field left from the first point.
  q.in.traceReflections = 0;
  s.init(q.rc, q.in, 0);
  // Without a reflection nothing is held back from the layers below, although the input
  // transparency is one half.
  EXPECT_EQ(s.getTransparency(q.rc), Color(1, 1, 1));
  s.traceForward(q.rc, 1);
  EXPECT_EQ(q.rc.result.color, Color(0, 0, 0));
}

TEST(MirrorBRDF, CausticRaysTakeTheSurfacesCausticsMultiplier) {
  // A plug-in whose surface properties answer the interface query. props points back at its owner,
  // which the constructor sets, and unknown ids go on to the base class.
  struct Surface : PluginBase {
    struct Props : DefaultNyraSurfaceProperties {
      PluginBase* owner = nullptr;
      PluginBase* getPlugin() override { return owner; }
    } props;
    Surface() { props.owner = this; }
    PluginInterface* newInterface(InterfaceID id) override {
      if (id == EXT_SURFACE_PROPERTIES) return &props;
      return PluginBase::newInterface(id);
    }
  } surface;
  // Halves the reflection colour of a caustic ray: 0.4 x 0.5 = 0.2 in red.
  surface.props.generateCaustics = 0.5f;
  PluginBase other;
  struct Case {
    const char* what;
    int rayFlags;
    PluginBase* properties;
    float red;
  };
  // The multiplier applies only when the ray is a caustic one and its properties offer the
  // interface; each of the other rows breaks one of these conditions and expects the full 0.4.
  const Case cases[] = {
      {"a caustic ray", 0x20, &surface, 0.2f},
      {"not a caustic ray", 0, &surface, 0.4f},
      {"properties without the interface", 0x20, &other, 0.4f},
      {"no properties", 0x20, nullptr, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point p;
    p.rc.rayFlags = c.rayFlags;
    p.rc.surfaceProperties = c.properties;
    MirrorBRDF s;
    s.init(p.rc, p.in, 0);
    EXPECT_NEAR(s.reflectionColor.r, c.red, 1e-6f);
  }
}

TEST(MirrorBRDF, DimDistanceBlendsTowardsTheEnvironment) {
  struct Case {
    const char* what;
    float falloff;
    double hit;
    float share;  // of the traced colour; the rest is the environment through the filter
  };
  // With distance 10 and falloff 0.2 the shares fit a blend that starts at 8 and is complete at
  // 10: a hit at 9 is halfway, a hit at 7 is still untouched.
  const Case cases[] = {
      {"beyond the falloff's start", 0.2f, 9.0, 0.5f},
      {"before it", 0.2f, 7.0, 1.0f},
      {"falloff 0 never blends", 0.0f, 9.99, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point p;
    p.in.dimOn = 1;
    p.in.dimDistance = 10.0f;
    p.in.dimFalloff = c.falloff;
    p.services.environmentColor = Color(1.0f, 1.0f, 1.0f);
    MirrorBRDF s;
    s.init(p.rc, p.in, 0);
    int id = 0;
    // Must precede adjustLightColor, which finds the hit distance through the child that
    // getNewContext stored.
    NyraContext* child = s.getNewContext(p.rc, id, 1);
    ASSERT_NE(child, nullptr);
    s.setupContext(p.rc, *child, 0.5f, 1);
    EXPECT_EQ(child->tmax, 10.0);  // the ray ends at the dim distance
    // Nothing is traced here; the hit is written into the child by hand, as a trace would leave
    // it.
    child->hasHit = true;
    child->hitDistance = c.hit;
    const Color traced(0.1f, 0.1f, 0.1f);
    const Color got = s.adjustLightColor(p.rc, traced);
    // The white environment is seen through the filter, so its part is the reflection colour. For
    // the hit at 9, red is 0.5 x 0.1 + 0.5 x 0.4 = 0.25.
    EXPECT_NEAR(got.r, c.share * 0.1f + (1.0f - c.share) * s.reflectionColor.r, 1e-6f);
    EXPECT_NEAR(got.b, c.share * 0.1f + (1.0f - c.share) * s.reflectionColor.b, 1e-6f);
    // A ray that hit nothing keeps its colour.
    child->hasHit = false;
    EXPECT_EQ(s.adjustLightColor(p.rc, traced), traced);
    child->releaseContext();
    // traceForward normally clears this pointer; after a release by hand the sampler must not keep
    // it.
    s.childContext = nullptr;
  }
}

TEST(MirrorBRDF, SidesAndTheGrazingDirection) {
  Point p;
  MirrorBRDF s;
  s.init(p.rc, p.in, 0);
  // Without the flag the sampler answers just for the side that was hit, so the pair swaps when
  // backSide is set.
  EXPECT_EQ(s.getBRDF(bsdfSideFront), &s);
  EXPECT_EQ(s.getBRDF(bsdfSideBack), nullptr);
  p.rc.backSide = 1;
  s.init(p.rc, p.in, 0);
  EXPECT_EQ(s.getBRDF(bsdfSideFront), nullptr);
  EXPECT_EQ(s.getBRDF(bsdfSideBack), &s);
  // With bit 0 set the hit's side no longer matters: this is still a back-side hit, yet the front
  // is answered.
  s.init(p.rc, p.in, 1);
  EXPECT_EQ(s.getBRDF(bsdfSideFront), &s);
  EXPECT_EQ(s.getBRDF(bsdfSideBack), nullptr);
  // A bumped normal that would reflect below the surface reflects about the geometric normal.
  Point g;
  // About this normal the view would reflect to roughly (-0.14, 0, -0.99), into the surface, so
  // the result must equal that of the unbumped normal.
  g.rc.normal = normalize(Vector(0.9f, 0.0f, 0.3f));
  s.init(g.rc, g.in, 0);
  int id = 0;
  NyraContext* child = s.getNewContext(g.rc, id, 1);
  ASSERT_NE(child, nullptr);
  s.setupContext(g.rc, *child, 0.5f, 1);
  EXPECT_NEAR(child->dir.x, s45, 1e-6f);
  EXPECT_NEAR(child->dir.z, s45, 1e-6f);
  child->releaseContext();
}

}  // namespace
