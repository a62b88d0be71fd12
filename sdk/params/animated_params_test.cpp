/*
 * Exercises the animated parameters through the interfaces a renderer would query as well as
 * directly. Each test fills an animated value with keys, builds a parameter that copies it, and
 * reads it back at chosen times. Covered are key listing, blending and holding, conversions, id
 * matching, cached bounds under several threads, and texture lookups whose time comes from a
 * context.
 */
#include "sdk/params/animated_params.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace NUtils;

namespace {

// Two keys, 10 at time 0 and 20 at time 1; the flag decides whether values between them are
// blended or held.
AnimatedInteger intKeys(bool interpolating) {
  AnimatedInteger v(interpolating);
  v.SetValue(10, 0.0);
  v.SetValue(20, 1.0);
  return v;
}

TEST(InterpolatingInterfaceTest, KeyFramesOfTheHeldValue) {
  AnimatedFloat keys(true);
  keys.SetValue(1.0f, 0.0);
  // Keys are set out of time order, yet the parameter must list them ascending as 0, 1, 2.5.
  keys.SetValue(2.0f, 2.5);
  keys.SetValue(3.0f, 1.0);
  DefAnimatedFloatParam p("f", keys);
  keys.SetValue(9.0f, 7.0);  // the parameter holds its own copy
  // The pointer must be cast to the interface that was asked for, since that is the base
  // newInterface returned.
  auto* interp = static_cast<MyInterpolatingInterface*>(p.newInterface(EXT_INTERPOLATING));
  ASSERT_NE(interp, nullptr);
  EXPECT_EQ(interp->getPlugin(), &p);
  EXPECT_STREQ(interp->getInterfaceName(), "EXT_INTERPOLATING");
  EXPECT_EQ(interp->getNumKeyFrames(), 3);
  const double times[] = {0.0, 1.0, 2.5, -1.0, -1.0};
  // Indices 3 and -1 lie just outside the three keys and must both give -1.0.
  const int indices[] = {0, 1, 2, 3, -1};
  for (int k = 0; k < 5; k++) EXPECT_EQ(interp->getKeyFrameTime(indices[k]), times[k]) << indices[k];
  EXPECT_EQ(interp->isIncremental(), 1);

  // The base template used by itself: it names no plugin and does not answer the interpolating id,
  // as the derived classes do.
  BaseAnimatedParamInterface<AnimatedFloat> held("held", AnimatedFloat(false));
  EXPECT_EQ(held.getNumKeyFrames(), 0);
  EXPECT_EQ(held.getKeyFrameTime(0), -1.0);
  EXPECT_EQ(held.isIncremental(), 0);
  EXPECT_EQ(static_cast<MyInterpolatingInterface&>(held).getPlugin(), nullptr);
  EXPECT_EQ(held.newInterface(EXT_INTERPOLATING), nullptr);
  BaseAnimatedParamInterface<AnimatedFloat> copy(held);
  EXPECT_STREQ(copy.getName(), "held");
  // Compares the pointers, not the text: the copy must own separate storage for its name.
  EXPECT_NE(copy.getName(), held.getName());
}

TEST(DefAnimatedIntParamTest, ValuesAtKeysBetweenAndOutside) {
  DefAnimatedIntParam blended("n", intKeys(true));
  DefAnimatedIntParam held("n", intKeys(false));
  struct Case {
    double time;
    int blended, held;
  };
  // Halfway, blending gives 15 while holding keeps the earlier key's 10. Times before the first
  // key or after the last take that key's value.
  const Case cases[] = {{-5.0, 10, 10}, {0.0, 10, 10}, {0.5, 15, 10}, {1.0, 20, 20}, {3.0, 20, 20}};
  for (const Case& c : cases) {
    // The index 5 has no effect: a single animated value answers for any index.
    EXPECT_EQ(blended.getInt(5, c.time), c.blended) << c.time;
    EXPECT_EQ(held.getInt(0, c.time), c.held) << c.time;
  }
  EXPECT_EQ(blended.getBool(0, 0.5), 15);
  EXPECT_EQ(blended.getFloat(0, 0.5), 15.0f);
  EXPECT_EQ(blended.getType(3, 2.0), paramtype_int);
  const char* place = "untouched";
  // The parameter itself is the object, and the output name is left unwritten.
  EXPECT_EQ(blended.getObject(1, 1.0, &place), &blended);
  EXPECT_STREQ(place, "untouched");
  EXPECT_EQ(blended.getCount(0.0), -1);
}

TEST(AnimatedParamTest, InterfaceLookupCoversTheFullId) {
  DefAnimatedIntParam i("i", intKeys(true));
  DefAnimatedFloatParam f("f", AnimatedFloat(true));
  DefAnimatedTransformParam t("t", AnimatedTransform(true));
  EXPECT_NE(i.newInterface(EXT_TEXTURE_INT), nullptr);
  EXPECT_EQ(i.newInterface(EXT_TEXTURE_FLOAT), nullptr);
  // An id that differs only above the low 32 bits must not match, and neither must the low half of
  // a longer id, 0xDED00001 in the next check. A lookup that narrowed ids to 32 bits would fail
  // here.
  EXPECT_EQ(i.newInterface(EXT_TEXTURE_INT | (1ULL << 32)), nullptr);
  EXPECT_EQ(i.newInterface(EXT_INTERPOLATING & 0xFFFFFFFFULL), nullptr);
  // The interface leads back to the parameter it came from.
  EXPECT_EQ(i.newInterface(EXT_TEXTURE_INT)->getPlugin(), &i);
  EXPECT_NE(f.newInterface(EXT_TEXTURE_FLOAT), nullptr);
  EXPECT_EQ(f.newInterface(EXT_SETTABLE_PARAM), nullptr);
  EXPECT_NE(t.newInterface(EXT_TEXTURE_TRANSFORM), nullptr);
  EXPECT_NE(t.newInterface(EXT_INTERPOLATING), nullptr);
  EXPECT_EQ(f.getType(0, 0.0), paramtype_float);
  EXPECT_EQ(t.getType(9, 9.0), paramtype_transform);
}

TEST(DefAnimatedFloatParamTest, ConversionsOfTheValueAtTheTime) {
  struct Case {
    float value;
    int asInt;
    int asBool;
  };
  // The bool test is strictly below 1e-12f in magnitude, so 1e-12f itself counts as true.
  // Conversion to int cuts toward zero: -2.9 gives -2, not -3.
  const Case cases[] = {{1e-13f, 0, 0}, {1e-12f, 0, 1}, {-1e-12f, 0, 1}, {2.9f, 2, 1}, {-2.9f, -2, 1}};
  for (const Case& c : cases) {
    AnimatedFloat v(true);
    v.SetValue(c.value, 0.0);
    DefAnimatedFloatParam p("f", v);
    EXPECT_EQ(p.getInt(0, 0.0), c.asInt) << c.value;
    EXPECT_EQ(p.getBool(0, 0.0), c.asBool) << c.value;
    EXPECT_EQ(p.getDouble(0, 0.0), static_cast<double>(c.value));
  }
}

TEST(DefAnimatedFloatParamTest, BoundsOverTheKeysWithTheirSeeds) {
  struct Case {
    std::vector<float> keys;
    float low, high;
  };
  // Without keys the seeds come back, low above high. Seeds also limit the result: two keys of 2e6
  // never lower the seed of 1e6, and a lone -3e6 never raises the seed of -1e6.
  const Case cases[] = {
      {{2.0f, 5.0f}, 2.0f, 5.0f}, {{}, 1e6f, -1e6f}, {{3.0f}, 3.0f, 3.0f},
      {{2e6f, 2e6f}, 1e6f, 2e6f}, {{-3e6f}, -3e6f, -1e6f},
  };
  for (const Case& c : cases) {
    AnimatedFloat v(true);
    for (size_t k = 0; k < c.keys.size(); k++) v.SetValue(c.keys[k], static_cast<double>(k));
    DefAnimatedFloatParam p("f", v);
    auto* tex = static_cast<TextureFloatInterface*>(p.newInterface(EXT_TEXTURE_FLOAT));
    float low = 0.0f, high = 0.0f;
    tex->getTexFloatBounds(low, high);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    tex->getTexFloatBounds(low, high);  // cached
    EXPECT_EQ(low, c.low);
  }
}

TEST(DefAnimatedFloatParamTest, BoundsFromManyThreadsAgree) {
  AnimatedFloat v(true);
  for (int k = 0; k < 50; k++) v.SetValue(static_cast<float>(k), k);
  DefAnimatedFloatParam p("f", v);
  std::vector<std::thread> threads;
  std::vector<float> lows(8), highs(8);
  // Each thread writes its own slot, with i captured by value because the loop goes on changing
  // it. The bounds have not been read before, so the threads compete for the first computation.
  for (int i = 0; i < 8; i++) threads.emplace_back([&, i] { p.getTexFloatBounds(lows[i], highs[i]); });
  // The results may be read only after every thread has ended.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(lows[i], 0.0f);
    EXPECT_EQ(highs[i], 49.0f);
  }
}

TEST(AnimatedParamTest, TexturesLookUpAtTheContextsTimeInTheFrame) {
  NyraCore core;
  core.getFrameData().frameStart = 10.0;
  core.getFrameData().frameEnd = 11.0;
  NyraContext rc;
  // The context finds the frame's start and end through its core, so this must be set before any
  // lookup.
  rc.core = &core;

  AnimatedFloat fv(true);
  fv.SetValue(0.0f, 10.0);
  fv.SetValue(4.0f, 11.0);
  DefAnimatedFloatParam f("f", fv);
  auto* ftex = static_cast<TextureFloatInterface*>(f.newInterface(EXT_TEXTURE_FLOAT));
  rc.timeFraction = 0.25;
  EXPECT_EQ(ftex->getTexFloat(rc), 1.0f);  // at 10.25
  rc.timeFraction = 0.0;
  EXPECT_EQ(ftex->getTexFloat(rc), 0.0f);
  rc.timeFraction = 1.0;
  EXPECT_EQ(ftex->getTexFloat(rc), 4.0f);

  AnimatedInteger iv(true);
  iv.SetValue(10, 10.0);
  iv.SetValue(20, 11.0);
  DefAnimatedIntParam i("i", iv);
  auto* itex = static_cast<TextureIntInterface*>(i.newInterface(EXT_TEXTURE_INT));
  // Time 10.55 blends to 15.5, which is cut to 15 and not rounded up.
  rc.timeFraction = 0.55;
  EXPECT_EQ(itex->getTexInt(rc), 15);

  AnimatedTransform tv(true);
  tv.SetValue(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)), 10.0);
  tv.SetValue(Transform(Matrix(1), Vector(4.0f, 8.0f, 0.0f)), 11.0);
  DefAnimatedTransformParam t("t", tv);
  auto* ttex = static_cast<TextureTransformInterface*>(t.newInterface(EXT_TEXTURE_TRANSFORM));
  // A quarter of the way, the offset is 0.25 * (4, 8, 0) = (1, 2, 0), and the matrix, equal at
  // both keys, is unchanged.
  rc.timeFraction = 0.25;
  Transform at = ttex->getTexTransform(rc);
  EXPECT_EQ(at.offs.x, 1.0f);
  EXPECT_EQ(at.offs.y, 2.0f);
  EXPECT_EQ(at.m[0][0], 1.0f);
  // This call takes the time directly, without the context: halfway, y is 0.5 * 8 = 4.
  TraceTransform tt = t.getTransform(0, 10.5);
  EXPECT_EQ(tt.offs.y, 4.0);
}

}  // namespace
