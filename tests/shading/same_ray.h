// What a ray carries that a continuation of it (the same ray traced on) keeps: its kind and
// depths, the density its direction was drawn with and its place in the sample sequence. A test
// gives a context a state of its own and checks it on the context that went on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "sdk/interfaces/context.h"

namespace NyraShadingTest {

struct RayState {
  int flags = NUtils::rayFlagGI;
  int level = 2, giDepth = 1;
  float rayProb = 0.7f;
  uint32_t seed = 1234;
  int sequence = 9, sample = 5, dimension = 2;

  void setOn(NUtils::NyraContext& rc) const {
    rc.rayFlags = flags;
    rc.rayLevel = level;
    rc.giDepth = giDepth;
    rc.rayProb = rayProb;
    rc.dmcSeed = seed;
    rc.dmcSequence = sequence;
    rc.dmcSample = sample;
    rc.dmcDimension = dimension;
  }
  void expectOn(const NUtils::NyraContext& rc) const {
    EXPECT_EQ(rc.rayFlags, flags);
    EXPECT_EQ(rc.rayLevel, level);
    EXPECT_EQ(rc.giDepth, giDepth);
    EXPECT_EQ(rc.rayProb, rayProb);
    EXPECT_EQ(rc.dmcSeed, seed);
    EXPECT_EQ(rc.dmcSequence, sequence);
    EXPECT_EQ(rc.dmcSample, sample);
    EXPECT_EQ(rc.dmcDimension, dimension);
  }
};

}  // namespace NyraShadingTest
