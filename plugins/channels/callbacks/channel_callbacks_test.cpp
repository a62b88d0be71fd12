// The region-channel callbacks on their own and inside a region's fragments.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/render_channels.h"
#include "plugins/channels/callbacks/channel_callbacks.h"
#include "plugins/channels/callbacks/render_channel_base.h"
#include "sdk/interfaces/context.h"
#include "sdk/region/region_data.h"

namespace {

using namespace NUtils;

// Checks each class through the base pointer, so the overrides are what answers. Types, aliases
// and flags are written as plain numbers, which makes a changed enumerator value fail here too.
TEST(ChannelCallbacks, ConstantsPerClass) {
  ColorElementChannelCallback color;
  ColorElementChannelCallbackWithAA colorAA;
  NormalChannelCallback normals;
  ZDepthChannelCallback depth;
  RenderIDChannelCallback renderId;
  VelocityChannelCallback velocity;
  CoverageChannelCallback cover;
  NodeIDChannelCallback node;
  DRBucketChannelCallback bucket;
  RGBChannelCallback rgb;
  AlphaChannelCallback alpha;
  struct Row {
    RegionChannelCallback* cb;
    int type, alias, flag;
    const char* name;
  };
  const std::vector<Row> rows = {
      {&color, 2, 1000, 0, "Color element"}, {&colorAA, 2, 1000, 0, "Color element"}, {&normals, 5, 123, 1, "Normals"},
      {&depth, 1, 117, 0, "ZDepth"},         {&renderId, 4, 114, 1, "RenderID"},      {&velocity, 5, 113, 0, "velocity"},
      {&cover, 1, 10, 0, "Coverage"},        {&node, 4, 116, 0, "ObjectID"},          {&bucket, 4, 134, 1, "DR"},
      {&rgb, 2, 126, 1, "RGB color"},        {&alpha, 2, 125, 1, "Alpha"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.cb->getElementType(), r.type);
    EXPECT_EQ(r.cb->getAlias(), r.alias);
    EXPECT_EQ(r.cb->getFlags(), r.flag);
    EXPECT_STREQ(r.cb->getName(), r.name);
  }
  // This has to follow the loop, whose first row still expects "Color element". A null text leaves
  // the callback without a name, so getName answers null and not an empty string.
  color.setName(nullptr);
  EXPECT_EQ(color.getName(), nullptr);
  auto* settings = static_cast<DRBucketChannelSettings*>(bucket.newInterface(EXT_DRBUCKET_CHANNEL_SETTINGS));
  ASSERT_NE(settings, nullptr);
  // Set after the interface was fetched: the settings object reads its owner's field on each call,
  // so the 3 is seen without asking for the interface again.
  bucket.textAlignment = 3;
  EXPECT_EQ(settings->getTextAlignment(), 3);
  EXPECT_EQ(settings->getPlugin(), nullptr);
}

TEST(ChannelCallbacks, ClearedValues) {
  RenderIDChannelCallback renderId;
  NodeIDChannelCallback node;
  NormalChannelCallback normals;
  int ids[3] = {5, 5, 5};
  renderId.fillEmpty(ids, 3);
  for (int v : ids) EXPECT_EQ(v, -1);
  // Overwrites the -1 left by the first clearing, so the node callback has to write it anew. Only
  // two values are reset because its count is 2.
  ids[0] = ids[1] = 7;
  node.fillEmpty(ids, 2);
  EXPECT_EQ(ids[0], -1);
  EXPECT_EQ(ids[1], -1);
  float n[6] = {1, 1, 1, 1, 1, 1};
  // The count is in elements, not floats: two normals cover all six floats.
  normals.fillEmpty(n, 2);
  for (float v : n) EXPECT_EQ(v, 0.0f);
}

// The expected grey is t = (-z - black) / (white - black), with z negative in front of the camera.
// For z = -500 between 0 and 1000 that is 0.5; for z = -2000 it is 2, which only clamping brings
// down to 1. In the filtered case with weight 0.5, 0.25 + 0.5 x 0.5 gives 0.5.
TEST(ChannelCallbacks, ZDepthSamples) {
  struct Case {
    float black, white;
    int clamp, filtering;
    float z, w, before, after;
  };
  const std::vector<Case> cases = {
      {0, 1000, 1, 1, -500, 1, 0, 0.5f},       // the defaults: halfway is grey
      {0, 1000, 1, 1, -2000, 1, 0, 1.0f},      // beyond white clamps to 1
      {0, 1000, 1, 1, -500, 0.5f, 0.25f, 0.5f},  // filtered: t x w is added
      {0, 1000, 0, 0, -2000, 1, 0.7f, 2.0f},   // unfiltered: replaced, unclamped
      {5, 5, 1, 0, -6, 1, 0, 1.0f},            // equal distances: +inf clamps to 1
      {5, 5, 1, 0, -4, 1, 0, 0.0f},            // -inf clamps to 0
      {5, 5, 1, 0, -5, 1, 0.5f, 0.0f},         // 0/0 is NaN, which clamping makes 0
  };
  for (const Case& c : cases) {
    // A new callback for each case, so no setting carries over from the one before.
    ZDepthChannelCallback depth;
    depth.blackDistance = c.black;
    depth.whiteDistance = c.white;
    depth.clamp = c.clamp;
    depth.filtering = c.filtering;
    float value = c.before;
    const float sample[2] = {c.z, c.w};
    depth.setFragmentValue(&value, sample);
    EXPECT_FLOAT_EQ(value, c.after) << c.z << " in " << c.black << ".." << c.white;
  }
  ZDepthChannelCallback unfiltered;
  unfiltered.filtering = 0;
  // Neither start value is -1, so both calls are seen to write.
  float v = -1;
  unfiltered.initFragmentValue(&v, 1);
  EXPECT_EQ(v, 1.0f);  // a fresh sample starts white
  unfiltered.initFragmentValue(&v, 0);
  EXPECT_EQ(v, 0.0f);  // an accumulator starts at 0
}

// With a maximum of 2, x is 3 / 2 = 1.5 and clamps to 1, y is -0.5 / 2 = -0.25, and z is dropped
// because ignoreZ is on by default. The largest component is kept in scene units, before division
// and clamping: 3, and not the 7 of the ignored z.
TEST(ChannelCallbacks, VelocityClampsAndKeepsTheLargestComponent) {
  VelocityChannelCallback velocity;
  velocity.maxVelocity = 2.0f;
  float value[3] = {9, 9, 9};
  const float sample[3] = {3.0f, -0.5f, 7.0f};
  velocity.initFragmentValue(value, 1);
  velocity.setFragmentValue(value, sample);
  EXPECT_FLOAT_EQ(value[0], 1.0f);
  EXPECT_FLOAT_EQ(value[1], -0.25f);
  EXPECT_FLOAT_EQ(value[2], 0.0f);
  EXPECT_FLOAT_EQ(velocity.largestSeen(), 3.0f);

  // Raised from many threads at once, no larger value is lost.
  VelocityChannelCallback shared;
  // Now z counts as well, but it reaches only 31.999 in the last thread. The expected 1999 comes
  // from x, which every thread raises up to that value.
  shared.ignoreZ = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 2000; i++) {
        // The value belongs to the thread; the callback is what the threads share.
        float v[3] = {0, 0, 0};
        const float s[3] = {float(i), 0.0f, float(t * 10000 + i) * 0.001f};
        shared.setFragmentValue(v, s);
      }
    });
  // Joining comes before the read: largestSeen loads with relaxed order, so it is the join that
  // makes the threads' last writes visible.
  for (auto& th : threads) th.join();
  EXPECT_FLOAT_EQ(shared.largestSeen(), 1999.0f);
}

TEST(ChannelCallbacks, MergingAndMapping) {
  NodeIDChannelCallback node;
  int first = 0;
  const int a = 4, b = 9;
  // With nothing taken yet the id is copied, so the 0 becomes 4; the next call passes taken = 1
  // and its 9 is ignored.
  node.addFragmentValue(&first, &a, Color(1, 1, 1), 0, 0);
  node.addFragmentValue(&first, &b, Color(1, 1, 1), 1, 0);
  EXPECT_EQ(first, 4);  // a taken fragment keeps the first sample's id

  ColorElementChannelCallback color;
  Color v(0.5f, 0.25f, 1.0f);
  const Color other(1.0f, 2.0f, 4.0f);
  // Each component has its own weight: 0.5 + 1 x 0.5 = 1, 0.25 + 2 x 0.25 = 0.75, and blue stays 1
  // because its weight is 0.
  color.addFragmentValue(&v, &other, Color(0.5f, 0.25f, 0.0f), 0, 0);
  EXPECT_FLOAT_EQ(v.r, 1.0f);
  EXPECT_FLOAT_EQ(v.g, 0.75f);
  EXPECT_FLOAT_EQ(v.b, 1.0f);
  // Mapping is switched on so that the missing mapper alone is the reason the colour stays as it
  // is.
  color.colorMapping = true;
  color.mapFragmentValue(&v, nullptr, nullptr, 0, 0.0, 0.0);  // no mapper: unchanged
  EXPECT_FLOAT_EQ(v.g, 0.75f);

  ZDepthChannelCallback depth;
  depth.filtering = 0;
  float d = 0.25f;
  const float o = 0.75f;
  depth.addFragmentValue(&d, &o, Color(1, 1, 1), 0, 1);
  EXPECT_FLOAT_EQ(d, 0.75f);  // front-to-back, first hit: taken over
  depth.addFragmentValue(&d, &o, Color(1, 1, 1), 1, 1);
  EXPECT_FLOAT_EQ(d, 0.75f);
  // In mode 0 the value is added although a fragment was already taken: 0.75 + 0.75 x 0.5 = 1.125.
  depth.addFragmentValue(&d, &o, Color(0.5f, 0.5f, 0.5f), 1, 0);
  EXPECT_FLOAT_EQ(d, 1.125f);  // filtering pass: weighted by the mean
}

// Read-outs through a region's fragments.
TEST(ChannelCallbacks, ReadOut) {
  CoverageChannelCallback cover;
  RenderIDChannelCallback renderId;
  NodeIDChannelCallback node;
  AlphaChannelCallback alpha;
  ColorElementChannelCallback unfiltered;
  unfiltered.filtering = 0;
  // Declared after the callbacks, so it is destroyed before them while it still refers to them.
  NRRegionData region;
  // The index answered here is what resolvePixel and setChannel need later. All five channels are
  // added before the buffers are allocated.
  const int coverIndex = region.addChannel(&cover);
  const int idIndex = region.addChannel(&renderId);
  const int nodeIndex = region.addChannel(&node);
  const int alphaIndex = region.addChannel(&alpha);
  const int colorIndex = region.addChannel(&unfiltered);
  region.setRegion(0, 0, 1, 1);
  region.allocateBuffers();

  float c = 0;
  // Without a fragment, coverage and render id read out as -1, but the node id as 0, although
  // clearing sets it to -1.
  cover.resolvePixel(0, 0, &c, nullptr, nullptr, 0, coverIndex);
  EXPECT_EQ(c, -1.0f);
  int id = 0;
  renderId.resolvePixel(0, 0, &id, nullptr, nullptr, 0, idIndex);
  EXPECT_EQ(id, -1);
  id = 5;
  node.resolvePixel(0, 0, &id, nullptr, nullptr, 0, nodeIndex);
  EXPECT_EQ(id, 0);

  Fragment* f = region.newFragment();
  // Red and green lie 5e-7 from 1 and 0, inside the 1e-6 tolerance, so they snap; 0.5 is left
  // alone. Alpha is read from the filtered fragment, the other one being null.
  const Color nearly(0.9999995f, 0.0000005f, 0.5f);
  f->setTriple(kAliasAlpha, &nearly);
  Color a;
  alpha.resolvePixel(0, 0, &a, nullptr, f, 0, alphaIndex);
  EXPECT_EQ(a.r, 1.0f);
  EXPECT_EQ(a.g, 0.0f);
  EXPECT_EQ(a.b, 0.5f);

  // Unfiltered colours are the fragment's value over its coverage.
  const float w = 0.5f;
  f->setTriple(kAliasWeight, &w);
  // Divided by the coverage of 0.5 this gives 0.5, 1 and 2; the result is not limited to 1.
  const Color value(0.25f, 0.5f, 1.0f);
  f->setChannel(colorIndex, &value);
  Color out;
  unfiltered.resolvePixel(0, 0, &out, f, nullptr, 0, colorIndex);
  EXPECT_FLOAT_EQ(out.r, 0.5f);
  EXPECT_FLOAT_EQ(out.b, 2.0f);
  cover.resolvePixel(0, 0, &c, f, nullptr, 0, coverIndex);
  EXPECT_EQ(c, 0.5f);
  region.deleteFragment(f);
}

// A matte hit: the material's published record says so, else the object's, else a shadow ray.
TEST(ShadingChannel, MatteHits) {
  struct Props : PluginBase, DefaultNyraSurfaceProperties {
    PluginInterface* newInterface(InterfaceID id) override {
      return id == EXT_SURFACE_PROPERTIES ? static_cast<DefaultNyraSurfaceProperties*>(this) : nullptr;
    }
    PluginBase* getPlugin() override { return this; }
  };
  struct Case {
    int published;  // -1: no record published
    int object;     // -1: the object has no record
    int flags;
    bool matte;
  };
  // Any one of the three sources is enough. A published record that says 0 does not overrule the
  // object's 1, nor the other way round.
  const Case cases[] = {
      {-1, -1, 0, false}, {1, -1, 0, true}, {0, -1, 0, false}, {-1, 1, 0, true},
      {0, 1, 0, true},    {1, 0, 0, true},  {-1, -1, rayFlagShadow, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.published << " " << c.object << " " << c.flags);
    Props material, object;
    material.matteSurface = c.published;
    object.matteSurface = c.object;
    NyraContext rc;
    rc.rayFlags = c.flags;
    // A record marked -1 is never attached, so its nonzero matteSurface is not read.
    if (c.published >= 0) rc.surfaceProperties = &material;
    if (c.object >= 0) rc.isData.shadeInstance = &object;
    EXPECT_EQ(ShadingChannel::isMatte(rc), c.matte);
  }
}

}  // namespace
